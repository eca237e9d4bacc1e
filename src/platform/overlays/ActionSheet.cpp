/*
 * Puts a column of buttons on a panel that slides up over a window, and turns a button press,
 * Escape or a direct call into one dismissal. showInView() attaches the sheet through OverlayHost,
 * marks it up and starts the slide; dismissWithClickedButtonIndex() tells the delegate, slides the
 * panel down and leaves the rest to finish(). m_slide serves both directions, and m_dismissed
 * limits a sheet to one dismissal. Either delegate call may delete the sheet, so the code checks
 * before touching it again.
 */
#include "platform/overlays/ActionSheet.h"

#include "platform/PlatformLog.h"
#include "platform/overlays/OverlayHost.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

constexpr int kMargin = 10;
constexpr int kButtonHeight = 44;
constexpr int kButtonGap = 8;
constexpr int kCancelGap = 14;

QPushButton* makeButton(const QString& title, const QString& colour, QWidget* parent)
{
    auto* b = new QPushButton(title, parent);
    b->setFont(ModalBackdrop::sizedFont(19, true));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #ffffff; color: %1; border: 1px solid #b8b8c0;"
                                    " border-radius: 8px; }"
                                    "QPushButton:pressed { background: #d8d8e0; }")
                         .arg(colour));
    return b;
}

}  // namespace

ActionSheet::ActionSheet(const QString& title, ActionSheetDelegate* delegate, const QString& cancelButtonTitle,
                         const QString& destructiveButtonTitle)
    : ModalBackdrop(100, nullptr)
    , m_title(title)
    , m_delegate(delegate)
{
    setObjectName(QStringLiteral("actionSheet"));
    setAccessibleName(title);
    setAttribute(Qt::WA_NoMousePropagation);
    // The delegate interface is no QObject, so a cross-cast finds out whether this delegate is
    // one. If it is, the QPointer notices its deletion; any other delegate must stay alive until
    // the sheet has finished with it.
    if (auto* object = dynamic_cast<QObject*>(delegate)) {
        m_delegateObject = object;
        m_delegateIsObject = true;
    }

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("actionSheetPanel"));
    panel->setStyleSheet(QStringLiteral("#actionSheetPanel { background: #e4e4ea; border-top: 1px solid #9a9aa2; }"));
    m_panel = panel;

    m_titleLabel = new QLabel(panel);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(title);
    m_titleLabel->setFont(sizedFont(14, false));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #5a5a62; background: transparent;"));
    m_titleLabel->setVisible(!title.isEmpty());

    // An index is the button's place in m_buttons, so the order of these two blocks fixes the
    // numbering; an empty title makes no button and leaves its index at -1.
    if (!destructiveButtonTitle.isEmpty()) {
        m_destructiveIndex = int(m_buttons.size());
        m_buttons.append(makeButton(destructiveButtonTitle, QStringLiteral("#d42020"), panel));
    }
    if (!cancelButtonTitle.isEmpty()) {
        m_cancelIndex = int(m_buttons.size());
        m_buttons.append(makeButton(cancelButtonTitle, QStringLiteral("#2a2a30"), panel));
    }
    for (int i = 0; i < m_buttons.size(); ++i)
        connect(m_buttons[i], &QAbstractButton::clicked, this, [this, i] { dismissWithClickedButtonIndex(i, true); });

    m_slide = new QPropertyAnimation(panel, "pos", this);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    QWidget::hide();
}

ActionSheet::~ActionSheet()
{
    OverlayHost::detach(this);
}

QString ActionSheet::buttonTitleAtIndex(int index) const
{
    QAbstractButton* b = m_buttons.value(index);
    return b ? b->text() : QString();
}

QList<ActionSheet*> ActionSheet::visibleSheets()
{
    return layersUp<ActionSheet>();
}

ActionSheetDelegate* ActionSheet::liveDelegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void ActionSheet::showInView(QWidget* view)
{
    if (isUp() || m_dismissed)
        return;
    // The sheet covers the whole window of the view, whatever part of the
    // screen the view itself takes (a table cell, a header).
    QWidget* window = OverlayHost::windowFor(view);
    if (!window) {
        qCWarning(lcPlatform, "no window to show an action sheet in");
        return;
    }
    // Must come before the setFocus() below: rememberFocus() keeps nothing when the focus is
    // already on the sheet or one of its buttons.
    rememberFocus();
    OverlayHost::attach(this, window);
    setGeometry(window->rect());
    markUp();
    layoutPanel();
    const QPoint shown(0, height() - panelHeight());
    m_panel->move(0, height());
    m_slide->stop();
    m_slide->setStartValue(QPoint(0, height()));
    m_slide->setEndValue(shown);
    m_slide->start();
    raise();
    if (m_cancelIndex >= 0)
        m_buttons[m_cancelIndex]->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (m_dismissed)
        return;
    // Set before the delegate is called, so that a delegate that dismisses the sheet again from
    // its callback returns at once.
    m_dismissed = true;
    markDown();
    QPointer<ActionSheet> self(this);
    if (ActionSheetDelegate* d = liveDelegate())
        d->actionSheetClickedButtonAtIndex(this, index);
    if (!self)
        return;
    for (QAbstractButton* b : m_buttons)
        b->setEnabled(false);
    if (!animated || !isVisible()) {
        finish(index);
        return;
    }
    m_slide->stop();
    m_slide->setStartValue(m_panel->pos());
    m_slide->setEndValue(QPoint(0, height()));
    // Connected only now, so the end of the slide up does not reach finish(); stop() above does
    // not emit finished().
    connect(m_slide, &QPropertyAnimation::finished, this, [this, index] { finish(index); });
    m_slide->start();
}

void ActionSheet::finish(int index)
{
    QWidget::hide();
    OverlayHost::detach(this);
    // The focus goes back before the delegate hears of the end, so a delegate that opens another
    // overlay or moves the focus has the last word.
    restoreFocus();
    QPointer<ActionSheet> self(this);
    if (ActionSheetDelegate* d = liveDelegate())
        d->actionSheetDidDismissWithButtonIndex(this, index);
    // deleteLater() rather than delete, as this may be running inside a signal of m_slide or of a
    // button, both owned by the sheet.
    if (self)
        deleteLater();
}

// Repeats the sums of layoutPanel() without moving anything, so a change to the spacing must be
// made in both. Without a title, a destructive and a cancel button give 10 + 44 + 14 + 44 + 10 =
// 122.
int ActionSheet::panelHeight() const
{
    const int inner = width() - 2 * kMargin;
    int h = kMargin;
    if (!m_title.isEmpty())
        h += m_titleLabel->heightForWidth(inner - 2 * kMargin) + kMargin;
    for (int i = 0; i < m_buttons.size(); ++i)
        h += (i == m_cancelIndex && i > 0 ? kCancelGap : (i > 0 ? kButtonGap : 0)) + kButtonHeight;
    return h + kMargin;
}

void ActionSheet::layoutPanel()
{
    const int inner = width() - 2 * kMargin;
    int y = kMargin;
    if (!m_title.isEmpty()) {
        const int th = m_titleLabel->heightForWidth(inner - 2 * kMargin);
        m_titleLabel->setGeometry(2 * kMargin, y, inner - 2 * kMargin, th);
        y += th + kMargin;
    }
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (i > 0)
            y += i == m_cancelIndex ? kCancelGap : kButtonGap;
        m_buttons[i]->setGeometry(kMargin, y, inner, kButtonHeight);
        y += kButtonHeight;
    }
    m_panel->resize(width(), y + kMargin);
}

void ActionSheet::resizeEvent(QResizeEvent*)
{
    layoutPanel();
    // A running slide keeps control of the panel's position, and isUp() is already false during
    // dismissal, so a resize does not pull the leaving panel back up.
    if (m_slide->state() != QAbstractAnimation::Running && isUp())
        m_panel->move(0, height() - panelHeight());
}

void ActionSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_cancelIndex >= 0)
        dismissWithClickedButtonIndex(m_cancelIndex, true);
    event->accept();
}

bool ActionSheet::focusNextPrevChild(bool next)
{
    // Tab moves between the sheet's own buttons only.
    int current = -1;
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->hasFocus())
            current = i;
    if (!m_buttons.isEmpty()) {
        const int n = int(m_buttons.size());
        // Adding n keeps the remainder from going negative: with two buttons, going back from 0
        // gives (0 - 1 + 2) % 2 = 1. With no button focused, the first one is taken.
        const int target = current < 0 ? 0 : (current + (next ? 1 : -1) + n) % n;
        m_buttons[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return true;
}
