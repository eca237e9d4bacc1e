#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class Button;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;
class UserDefaults;

// What the three account screens share besides the reply rule: the field
// that takes or gives up the keyboard, the failure alert, what a successful
// login stores, and the look of
// their forms (fonts and colours of the house; the layouts give places and
// texts).
namespace AccountForm {

// The field takes the keyboard focus (and the soft keyboard, where there is
// one).
void becomeFirstResponder(QLineEdit* field);
// The field gives up the keyboard focus; the soft keyboard goes away.
void resignFirstResponder(QLineEdit* field);

// The failure alert of an account screen: the title, the message and the
// one button "确定"; the screen is its delegate and reacts to nothing.
void showFailure(const QString& title, const QString& message, QObject* delegate);

// Stores the number and password that a successful call carried ("mobile"
// and "passwd" of its parameters), not what the fields hold now.
void storeAcceptedLogin(UserDefaults* settings, const QVariantMap& sent);

// Looks of the form parts.
void styleTitleBar(QWidget* bar, QLabel* title);
void styleFieldRow(QLabel* caption, QLineEdit* field);
// The main action: one wide button on the accent face, white bold title.
void styleMainButton(Button* button);
// A second action: the light face with the accent title.
void styleSecondButton(Button* button);
// The back or cancel button of a title bar.
void styleBarButton(Button* button);
// A panel's background: the light grey of grouped areas.
void stylePanel(QWidget* panel);

} // namespace AccountForm
