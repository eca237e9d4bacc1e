#pragma once

#include "platform/views/Button.h"

// A button that writes "MyButton touch Began" to the log whenever a touch
// (or a mouse press) begins on it, then behaves like any other button.
// The lower-case class name is the one this system has always used.
class myButton : public Button {
    Q_OBJECT
public:
    explicit myButton(QWidget* parent = nullptr);
    explicit myButton(Type type, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};
