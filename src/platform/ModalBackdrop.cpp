/*
 * Paints a translucent black layer over its whole area and accepts mouse and wheel events, which
 * Qt would otherwise hand on to the parent widget.
 */
#include "ModalBackdrop.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

ModalBackdrop::ModalBackdrop(int dimAlpha, QWidget* parent)
    : QWidget(parent)
    , m_dim(0, 0, 0, dimAlpha)
{
}

void ModalBackdrop::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_dim);
}

void ModalBackdrop::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ModalBackdrop::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ModalBackdrop::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ModalBackdrop::wheelEvent(QWheelEvent* event) { event->accept(); }

bool ModalBackdrop::event(QEvent* event)
{
    // Once this is accepted, Qt delivers the key as an ordinary key press instead of triggering a
    // shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        // Window shortcuts stay quiet while the layer is up.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}
