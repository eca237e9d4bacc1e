/*
 * Lays a picture, a text and a retry button over a list whose loading failed. showOver() puts the
 * panel into the list's parent and installs an event filter on the list, so that followList() can
 * copy the list's frame whenever it moves or resizes. Each resize of the panel places its parts
 * again through layoutParts(). dismiss() undoes the filter and the parenting, and leaves the panel
 * ready for another showOver().
 */
#include "listing/ListFailurePanel.h"

#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "uikit/Images.h"
#include "uikit/NSUtil.h"

#include <QEvent>
#include <QLabel>

const QString ListFailurePanel::kText = QStringLiteral("加载失败");
const QString ListFailurePanel::kRetryTitle = QStringLiteral("重新加载");

namespace {

// Where the parts sit, in points from the panel's top: the text below the
// picture's cloud, as the no-result panel has its line, then the button.
constexpr qreal kTextTop = 196;
constexpr qreal kTextHeight = 24;
constexpr qreal kButtonTop = 232;
constexpr qreal kButtonWidth = 140;
constexpr qreal kButtonHeight = 44;
constexpr qreal kSideMargin = 20;

}  // namespace

ListFailurePanel::ListFailurePanel(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(kText);
    View::setBackgroundPattern(this, Images::named(QStringLiteral("load_failed.png")));

    m_text = new QLabel(kText, this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFont(NSUtil::normalFont());
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, NSUtil::secondcolor());
    m_text->setPalette(pal);

    m_retry = new Button(Button::Type::Custom, this);
    m_retry->setTitle(kRetryTitle, Button::State::Normal);
    m_retry->setTitleFont(NSUtil::normalFont());
    m_retry->setTitleColor(Qt::white, Button::State::Normal);
    m_retry->setBackgroundImage(Images::named(QStringLiteral("account_button.png")), Button::State::Normal);
    m_retry->setBackgroundImage(Images::named(QStringLiteral("account_button_pressed.png")),
                                Button::State::Highlighted);
    connect(m_retry, &Button::clicked, this, &ListFailurePanel::retryRequested);
    layoutParts();
    hide();
}

void ListFailurePanel::showOver(QWidget* list)
{
    if (!list)
        return;
    // Going over to another list ends the watch on the former one.
    if (m_list && m_list != list)
        m_list->removeEventFilter(this);
    m_list = list;
    // Qt keeps one entry for a filter installed twice, so calling showOver() again for the same
    // list is harmless.
    m_list->installEventFilter(this);
    QWidget* parent = View::superview(list);
    if (View::superview(this) != parent)
        View::addSubview(parent, this);
    // Comes after the reparenting, because followList() does nothing while the two parents differ.
    followList();
    raise();
    show();
}

void ListFailurePanel::dismiss()
{
    if (m_list)
        m_list->removeEventFilter(this);
    m_list = nullptr;
    View::removeFromSuperview(this);
    hide();
}

bool ListFailurePanel::isShown() const
{
    return m_list && View::superview(this) && !isHidden();
}

// Watches without consuming: the list still gets its own move and resize events.
bool ListFailurePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        followList();
    return QWidget::eventFilter(watched, event);
}

void ListFailurePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

// Frames are relative to the parent, so the list's frame is copied only while both share one.
void ListFailurePanel::followList()
{
    if (m_list && View::superview(m_list) == View::superview(this))
        View::setFrame(this, View::frame(m_list));
}

// At a width of 320 the text gets x 20 and width 280, and the button x 90. Below a width of 40 the
// text's width stays at 0 instead of turning negative.
void ListFailurePanel::layoutParts()
{
    const qreal width = View::bounds(this).width();
    View::setFrame(m_text, QRectF(kSideMargin, kTextTop, qMax<qreal>(0, width - 2 * kSideMargin), kTextHeight));
    View::setFrame(m_retry, QRectF((width - kButtonWidth) / 2, kButtonTop, kButtonWidth, kButtonHeight));
}
