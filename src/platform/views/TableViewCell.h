#pragma once

#include <QBrush>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

// One row of a TableView. The table keeps cells that scroll out of sight in
// a queue per reuse identifier and hands them out again through
// TableView::dequeueReusableCellWithIdentifier, so a cell is configured
// again for every row it shows.
//
// Own content goes into contentView() (or, for cells built from a layout
// file, directly onto the cell). The table draws a one-point separator line
// along the bottom edge of every cell in its separator colour.
class TableViewCell : public QWidget {
    Q_OBJECT
public:
    enum class SelectionStyle { None, Default, Gray };

    explicit TableViewCell(const QString& reuseIdentifier = QString(), QWidget* parent = nullptr);
    ~TableViewCell() override;

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    // For cells made from a layout file, which get their identifier after
    // construction. Set it before the cell is first handed to a table.
    void setReuseIdentifier(const QString& identifier) { m_reuseIdentifier = identifier; }

    // Fills the cell above its separator line.
    QWidget* contentView() const { return m_contentView; }
    // The standard text label inside the content view, made on first use.
    QLabel* textLabel();

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style);
    // Shown behind the content while the cell is selected (unless the
    // selection style is None); the cell takes it over.
    void setSelectedBackgroundView(QWidget* view);
    QWidget* selectedBackgroundView() const { return m_selectedBackground; }

    bool isSelected() const { return m_selected; }
    // While selected in the Default (blue) style, every label in the cell
    // reads white; each gets its own colours back when the cell is
    // deselected. (A label coloured by a style sheet keeps its colour.)
    void setSelected(bool selected, bool animated = false);

    // Called by the table before the cell is handed out again; resets the
    // selection. Subclasses clear state of the previous row here.
    virtual void prepareForReuse();

    // Set by the table.
    void setSeparatorBrush(const QBrush& brush);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateSelectionDisplay();
    void setLabelsHighlighted(bool highlighted);

    QString m_reuseIdentifier;
    QWidget* m_contentView = nullptr;
    QLabel* m_textLabel = nullptr;
    QWidget* m_selectedBackground = nullptr;
    SelectionStyle m_selectionStyle = SelectionStyle::Default;
    bool m_selected = false;
    QBrush m_separator;
    // The labels turned white, with the palettes they had.
    QList<QPair<QPointer<QLabel>, QPalette>> m_highlightedLabels;
};
