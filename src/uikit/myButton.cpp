#include "uikit/myButton.h"

#include "uikit/UikitLog.h"

#include <QEvent>

myButton::myButton(QWidget* parent)
    : Button(Type::Custom, parent)
{
}

myButton::myButton(Type type, QWidget* parent)
    : Button(type, parent)
{
}

bool myButton::event(QEvent* event)
{
    // A touch reaches the widget either as TouchBegin (when it accepts touch
    // events) or as the mouse press synthesized from it, never both.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)
        qCInfo(lcUikit, "MyButton touch Began");
    return Button::event(event);
}
