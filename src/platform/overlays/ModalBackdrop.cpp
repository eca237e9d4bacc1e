/*
 * Paints a dimming colour over a window and accepts the mouse, wheel and shortcut events that
 * reach it, so they go no further up to the parent. A static list, filled by markUp() and emptied
 * by markDown(), records which layers are up and in what order. A subclass calls rememberFocus()
 * before it takes the focus and restoreFocus() once it has gone.
 */
#include "platform/overlays/ModalBackdrop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

ModalBackdrop::ModalBackdrop(int dimAlpha, QWidget* parent)
    : QWidget(parent)
    , m_dim(0, 0, 0, dimAlpha)
{
}

ModalBackdrop::~ModalBackdrop()
{
    // Takes a layer deleted while still up off the list, which holds plain pointers.
    markDown();
}

QList<ModalBackdrop*>& ModalBackdrop::up()
{
    static QList<ModalBackdrop*> list;
    return list;
}

bool ModalBackdrop::isUp() const
{
    return up().contains(const_cast<ModalBackdrop*>(this));
}

void ModalBackdrop::markUp()
{
    if (!isUp())
        up().append(this);
}

void ModalBackdrop::markDown()
{
    up().removeAll(this);
}

void ModalBackdrop::rememberFocus()
{
    QWidget* focus = QApplication::focusWidget();
    m_previousFocus = focus && focus != this && !isAncestorOf(focus) ? focus : nullptr;
}

void ModalBackdrop::restoreFocus()
{
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::PopupFocusReason);
    m_previousFocus = nullptr;
}

QFont ModalBackdrop::sizedFont(int pixels, bool bold)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void ModalBackdrop::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_dim);
}

void ModalBackdrop::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}
void ModalBackdrop::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}
void ModalBackdrop::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
void ModalBackdrop::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

bool ModalBackdrop::event(QEvent* event)
{
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of setting
    // off the shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        // Window shortcuts stay quiet while the layer is up.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}
