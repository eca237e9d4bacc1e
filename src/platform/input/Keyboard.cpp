/*
 * Turns the changes of Qt's input method into paired show and hide signals, dropping reports that
 * change nothing.
 */
#include "platform/input/Keyboard.h"

#include <QGuiApplication>
#include <QInputMethod>

Keyboard* Keyboard::instance()
{
    // The application must exist before the first call, because the input method is connected
    // once, in the constructor.
    static Keyboard* keyboard = new Keyboard(QCoreApplication::instance());
    return keyboard;
}

Keyboard::Keyboard(QObject* parent)
    : QObject(parent)
{
    QInputMethod* im = QGuiApplication::inputMethod();
    if (!im)
        return;
    auto report = [this, im] { inputPanelChanged(im->isVisible(), im->keyboardRectangle()); };
    connect(im, &QInputMethod::visibleChanged, this, report);
    connect(im, &QInputMethod::keyboardRectangleChanged, this, [this, im] {
        if (im->isVisible())
            inputPanelChanged(true, im->keyboardRectangle());
    });
}

void Keyboard::inputPanelChanged(bool visible, const QRectF& frame)
{
    if (visible) {
        if (m_visible && frame == m_frame)
            return;
        // State is stored before the signals, so slots already read the new values. After hiding,
        // frame() keeps the last rectangle.
        m_visible = true;
        m_frame = frame;
        Q_EMIT keyboardWillShow(frame);
        Q_EMIT keyboardDidShow(frame);
    } else if (m_visible) {
        m_visible = false;
        Q_EMIT keyboardWillHide();
        Q_EMIT keyboardDidHide();
    }
}
