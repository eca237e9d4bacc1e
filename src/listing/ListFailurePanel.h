#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class Button;
class QLabel;

// What the listing shows in place of its list when a call failed and no
// posts are held: the failure picture, "加载失败" and the button "重新加载".
// It lies over the list, in the list's parent, and keeps to the list's frame
// while it is shown (the search panel and full screen move the list).
class ListFailurePanel : public QWidget {
    Q_OBJECT
public:
    static const QString kText;  // "加载失败"
    static const QString kRetryTitle;  // "重新加载"

    explicit ListFailurePanel(QWidget* parent = nullptr);

    // Lays the panel over `list` and shows it.
    void showOver(QWidget* list);
    // Takes the panel away; it is kept for the next failure.
    void dismiss();
    bool isShown() const;

    QLabel* textLabel() const { return m_text; }
    Button* retryButton() const { return m_retry; }

Q_SIGNALS:
    // The user asked for the failed call again.
    void retryRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followList();
    void layoutParts();

    QLabel* m_text = nullptr;
    Button* m_retry = nullptr;
    QPointer<QWidget> m_list;
};
