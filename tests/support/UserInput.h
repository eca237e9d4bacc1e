#pragma once

// What a user does with the fingers and the keyboard: taps through the
// window (so that the widget under the pointer, the mouse grab and the
// application's event filters see them as they see a real tap) and typing
// into a text field.

#include <QApplication>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace UserInput {

// A tap at p in w's coordinates (the middle of w by default), through the
// window w is shown in. A widget that is not shown is not tapped.
inline bool tap(QWidget* w, QPoint p = QPoint(-1, -1))
{
    if (!w || !w->isVisible() || !w->window()->windowHandle())
        return false;
    if (p == QPoint(-1, -1))
        p = w->rect().center();
    const QPoint at = w->mapTo(w->window(), p);
    QWindow* window = w->window()->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    return true;
}

// Types the text after what the field holds, with the focus in the field:
// ASCII as key clicks, anything else committed the way an input method
// commits it.
inline void type(QLineEdit* field, const QString& text)
{
    if (!field)
        return;
    if (!field->hasFocus())
        QTest::mouseClick(field, Qt::LeftButton);
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(field, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(field, &commit);
        }
    }
    QCoreApplication::processEvents();
}

// Empties the field and types the text.
inline void retype(QLineEdit* field, const QString& text)
{
    if (!field)
        return;
    field->clear();
    type(field, text);
}

}  // namespace UserInput
