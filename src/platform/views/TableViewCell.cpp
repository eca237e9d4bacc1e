/*
 * Keeps a table row's parts in step with its size, selection and separator. The selected flag, the
 * style and the optional background view meet in updateSelectionDisplay(), which their setters
 * call and which shows or hides that view, recolours the labels and schedules a repaint.
 * paintEvent() then fills the background itself only when no such view was given, and draws the
 * separator after it. resizeEvent() refits the child widgets.
 */
#include "platform/views/TableViewCell.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

namespace {

const QColor kDefaultSelection(10, 95, 215);
const QColor kGraySelection(190, 190, 190);
constexpr int kTextInset = 10;

}  // namespace

TableViewCell::TableViewCell(const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent)
    , m_reuseIdentifier(reuseIdentifier)
{
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    resize(320, 44);
    // A hidden widget gets its resize event only when shown: size the
    // content view now as well.
    m_contentView->setGeometry(0, 0, 320, 43);
}

TableViewCell::~TableViewCell() = default;

QLabel* TableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = new QLabel(m_contentView);
        m_textLabel->setObjectName(QStringLiteral("textLabel"));
        QFont font = m_textLabel->font();
        font.setPixelSize(17);
        m_textLabel->setFont(font);
        // A 320 wide content view gives 320 - 2 * 10 = 300; below 20 the width stops at 0.
        // resizeEvent() repeats this sum, so change both together.
        m_textLabel->setGeometry(kTextInset, 0, qMax(0, m_contentView->width() - 2 * kTextInset),
                                 m_contentView->height());
        // A child made after its parent was shown stays invisible until it is shown itself.
        m_textLabel->show();
    }
    return m_textLabel;
}

void TableViewCell::setSelectionStyle(SelectionStyle style)
{
    m_selectionStyle = style;
    updateSelectionDisplay();
}

void TableViewCell::setSelectedBackgroundView(QWidget* view)
{
    if (m_selectedBackground == view)
        return;
    // The cell owns this view. The check above matters: setting the same view again would
    // otherwise delete it and then use it.
    delete m_selectedBackground;
    m_selectedBackground = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        // stackUnder() works only between siblings, so setParent() has to come first.
        view->stackUnder(m_contentView);
    }
    updateSelectionDisplay();
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateSelectionDisplay();
}

void TableViewCell::prepareForReuse()
{
    // Gives the labels their own palettes back before the cell is configured for its next row.
    setSelected(false);
}

void TableViewCell::setSeparatorBrush(const QBrush& brush)
{
    m_separator = brush;
    update();
}

void TableViewCell::updateSelectionDisplay()
{
    const bool show = m_selected && m_selectionStyle != SelectionStyle::None;
    if (m_selectedBackground)
        m_selectedBackground->setVisible(show);
    setLabelsHighlighted(m_selected && m_selectionStyle == SelectionStyle::Default);
    update();
}

void TableViewCell::setLabelsHighlighted(bool highlighted)
{
    // The saved list doubles as the flag: not empty means highlighted. Without this check a second
    // highlight would save the white palettes as the original ones.
    if (highlighted == !m_highlightedLabels.isEmpty())
        return;
    if (highlighted) {
        for (QLabel* label : findChildren<QLabel*>()) {
            // An empty palette stands for "inherited": setPalette(QPalette())
            // gives that back.
            m_highlightedLabels.append(
                {label, label->testAttribute(Qt::WA_SetPalette) ? label->palette() : QPalette()});
            QPalette white = label->palette();
            white.setColor(QPalette::WindowText, Qt::white);
            white.setColor(QPalette::Text, Qt::white);
            label->setPalette(white);
        }
        return;
    }
    // Back to what each label had, inherited colours staying inherited.
    for (const auto& [label, palette] : std::as_const(m_highlightedLabels))
        if (label)
            label->setPalette(palette);
    m_highlightedLabels.clear();
}

void TableViewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize s = event->size();
    // A 44 high cell gets a 43 high content view, leaving the pixel row at y = 43 to the
    // separator.
    m_contentView->setGeometry(0, 0, s.width(), qMax(0, s.height() - 1));
    if (m_selectedBackground)
        m_selectedBackground->setGeometry(rect());
    if (m_textLabel)
        m_textLabel->setGeometry(kTextInset, 0, qMax(0, s.width() - 2 * kTextInset), m_contentView->height());
}

void TableViewCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_selected && m_selectionStyle != SelectionStyle::None && !m_selectedBackground)
        p.fillRect(rect(), m_selectionStyle == SelectionStyle::Gray ? kGraySelection : kDefaultSelection);
    if (m_separator.style() != Qt::NoBrush && height() > 0)
        p.fillRect(QRect(0, height() - 1, width(), 1), m_separator);
}
