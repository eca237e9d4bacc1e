#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class RefreshTableHeaderView;
class TableView;

// The bar that says the list shows kept pages, not an answer: "离线 · 更新于
// MM-dd HH:mm" (when the page shown was kept) and, at its right, "下拉刷新",
// the way to try again. It lies over the top edge of the list, follows the
// list's frame wherever the screen moves it, and while it shows the list's
// content rests below it (the pull-to-refresh header's resting inset).
class OfflineBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kHeight = 24;

    // A hidden bar over list, in the list's parent view.
    OfflineBar(TableView* list, RefreshTableHeaderView* header);
    ~OfflineBar() override;

    // Shows the bar for a page kept at `keptAt`.
    void showKeptAt(const QDateTime& keptAt);
    // The bar goes and the list's content moves back up.
    void dismiss();
    bool isShown() const { return m_shown; }
    // A row that lies under the bar (or, without it, over the list's top):
    // the list's content rests below both.
    void setRowBelow(qreal height);
    qreal rowBelow() const { return m_rowBelow; }

    // "离线 · 更新于 MM-dd HH:mm".
    QString text() const { return m_text; }
    static QString textFor(const QDateTime& keptAt);
    static QString hint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<TableView> m_list;
    // The list as the object whose events are filtered: compared only.
    const QObject* m_watched = nullptr;
    QPointer<RefreshTableHeaderView> m_header;
    QString m_text;
    bool m_shown = false;
    qreal m_rowBelow = 0;
};
