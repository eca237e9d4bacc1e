#include "AccountForm.h"

#include "Alert.h"
#include "Button.h"
#include "Images.h"
#include "NSUtil.h"
#include "SettingsKeys.h"
#include "UserDefaults.h"
#include "View.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>

namespace AccountForm {

namespace {

const QColor kPrimaryText(0x22, 0x22, 0x22);
const QColor kGroupedBackground(0xF5, 0xF4, 0xF1);

QFont bold(QFont f)
{
    f.setBold(true);
    return f;
}

} // namespace

void becomeFirstResponder(QLineEdit* field)
{
    if (!field)
        return;
    field->setFocus(Qt::OtherFocusReason);
    if (auto* im = QGuiApplication::inputMethod())
        im->show();
}

void resignFirstResponder(QLineEdit* field)
{
    if (!field)
        return;
    const bool had = field->hasFocus();
    field->clearFocus();
    if (had)
        if (auto* im = QGuiApplication::inputMethod())
            im->hide();
}

void showFailure(const QString& title, const QString& message, QObject* delegate)
{
    auto* alert = new AlertView(title, message, delegate, QStringLiteral("确定"));
    alert->show();
}

void storeAcceptedLogin(UserDefaults* settings, const QVariantMap& sent)
{
    settings->setString(sent.value(QStringLiteral("mobile")).toString(), QLatin1String(SettingsKeys::mobileRegister));
    settings->setString(sent.value(QStringLiteral("passwd")).toString(), QLatin1String(SettingsKeys::passwd));
}

void styleTitleBar(QWidget* bar, QLabel* title)
{
    View::setBackgroundPattern(bar, Images::named(QStringLiteral("A-2.png")));
    QFont f = bold(NSUtil::bigFont());
    f.setPixelSize(18);
    title->setFont(f);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    title->setAlignment(Qt::AlignCenter);
}

void styleFieldRow(QLabel* caption, QLineEdit* field)
{
    caption->setFont(NSUtil::normalFont());
    QPalette cap = caption->palette();
    cap.setColor(QPalette::WindowText, NSUtil::secondcolor());
    caption->setPalette(cap);

    field->setFont(NSUtil::bigFont());
    field->setFrame(false);
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, kPrimaryText);
    pal.setColor(QPalette::PlaceholderText, QColor(0xA8, 0xA8, 0xA8));
    field->setPalette(pal);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
}

void styleMainButton(Button* button)
{
    button->setTitleFont(bold(NSUtil::bigFont()));
    button->setTitleColor(Qt::white, Button::State::Normal);
    button->setBackgroundImage(Images::named(QStringLiteral("account_button.png")), Button::State::Normal);
    button->setBackgroundImage(Images::named(QStringLiteral("account_button_pressed.png")),
                               Button::State::Highlighted);
}

void styleSecondButton(Button* button)
{
    button->setTitleFont(NSUtil::bigFont());
    button->setTitleColor(NSUtil::click(), Button::State::Normal);
    button->setBackgroundImage(Images::named(QStringLiteral("account_button_light.png")), Button::State::Normal);
    button->setBackgroundImage(Images::named(QStringLiteral("account_button_light_pressed.png")),
                               Button::State::Highlighted);
}

void styleBarButton(Button* button)
{
    button->setTitleFont(NSUtil::normalFont());
    button->setTitleColor(Qt::white, Button::State::Normal);
}

void stylePanel(QWidget* panel)
{
    View::setBackgroundColor(panel, kGroupedBackground);
}

} // namespace AccountForm
