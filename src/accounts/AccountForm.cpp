#include "accounts/AccountForm.h"

#include "accounts/AccountReply.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/overlays/Alert.h"
#include "platform/overlays/Toast.h"
#include "platform/views/Button.h"
#include "platform/views/LayoutStyle.h"
#include "platform/views/View.h"
#include "service/DSTevrin.h"
#include "service/KavoRequest.h"
#include "service/SessionToken.h"
#include "shell/CallFailure.h"
#include "shell/Screens.h"
#include "uikit/Images.h"
#include "uikit/NSUtil.h"
#include "uikit/SendingState.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>

namespace {

const QColor kPrimaryText(0x22, 0x22, 0x22);
const QColor kGroupedBackground(0xF5, 0xF4, 0xF1);

// Takes the font by value, so setting bold changes a copy and leaves the caller's font as it was.
QFont bold(QFont f)
{
    f.setBold(true);
    return f;
}

QString key(const char* name)
{
    return QLatin1String(name);
}

}  // namespace

AccountForm::AccountForm(const QString& nibName, Call call, QObject* parent)
    : TevrinModel(nibName, parent)
    , m_call(std::move(call))
{
}

AccountForm::~AccountForm() = default;

void AccountForm::send()
{
    if (m_calling || !checkFields())
        return;
    composeCall();
    m_calling = true;
    // The tap is answered at once: the button says the call is going out.
    SendingState::begin(mainButton());
    const QVariantMap params = m_param.param();
    if (m_sendKey.isEmpty() || params != m_keyedParams) {
        m_sendKey = DSTevrin::newIdempotencyKey();
        m_keyedParams = params;
    }
    m_call.endpoint(params, this, m_sendKey);
}

bool AccountForm::requestDidLoadRawResponse(KavoRequest* request, const QByteArray& data)
{
    m_calling = false;
    SendingState::end(mainButton());
    // An answer: the outcome is known, the next call is a new one.
    m_sendKey.clear();
    m_keyedParams.clear();
    const AccountReply reply = AccountReply::fromBody(data);
    m_str = reply.text();
    if (reply.isSuccess()) {
        // What the server accepted is what the call carried.
        callSucceeded(request ? request->params() : QVariantMap());
        Toast::show(m_call.successToast, Toast::Position::Bottom);
        Screens::startOverOnFreshListing(this);
    } else {
        m_str = reply.message(m_call.messages());
        showFailure(m_call.failureTitle, m_str, this);
    }
    return m_call.replyDealtWith;
}

bool AccountForm::requestDidLoadErrorAnswer(KavoRequest* request, int, const QByteArray& data)
{
    // A leading 0 does not count as success under an error status: nothing is stored, and
    // m_calling stays set until requestDidFailWithError() clears it.
    if (AccountReply::fromBody(data).isSuccess())
        return false;
    requestDidLoadRawResponse(request, data);
    return true;
}

void AccountForm::requestDidFailWithError(KavoRequest*, const KavoError& error)
{
    m_calling = false;
    SendingState::end(mainButton());
    // The key stays: a retry of the same call finds the first outcome.
    CallFailure::showToastFor(error);
}

bool AccountForm::textFieldShouldReturn(QLineEdit* field)
{
    const qsizetype at = m_fields.indexOf(field);
    // Typing goes on in the next field; the last one sends.
    if (at >= 0 && at + 1 < m_fields.size()) {
        becomeFirstResponder(m_fields.at(at + 1));
        return true;
    }
    resignFirstResponder(field);
    if (at >= 0)
        send();
    return true;
}

bool AccountForm::textFieldShouldBeginEditing(QLineEdit*)
{
    return true;
}

bool AccountForm::refuse(QLineEdit* field, const QString& toast)
{
    becomeFirstResponder(field);
    Toast::show(toast, Toast::Position::Default);
    return false;
}

void AccountForm::connectFields(const QList<QLineEdit*>& fields)
{
    // Meant to run once for a set of fields: clearing the list does not undo earlier connections,
    // so a field connected twice would handle each Return twice.
    m_fields.clear();
    for (QLineEdit* field : fields) {
        m_fields.append(field);
        // With this as the context object, the connection ends when either the form or the field
        // is destroyed, so the lambda never runs on a dead pointer.
        connect(field, &QLineEdit::returnPressed, this, [this, field] { textFieldShouldReturn(field); });
    }
}

void AccountForm::becomeFirstResponder(QLineEdit* field)
{
    if (!field)
        return;
    field->setFocus(Qt::OtherFocusReason);
    if (auto* im = QGuiApplication::inputMethod())
        im->show();
}

void AccountForm::resignFirstResponder(QLineEdit* field)
{
    if (!field)
        return;
    // Read before clearFocus(), which would make it false. A field without the focus then leaves
    // the soft keyboard up for the field that has it.
    const bool had = field->hasFocus();
    field->clearFocus();
    if (had)
        if (auto* im = QGuiApplication::inputMethod())
            im->hide();
}

void AccountForm::showFailure(const QString& title, const QString& message, QObject* delegate)
{
    auto* alert = new AlertView(title, message, delegate, QStringLiteral("确定"));
    alert->show();
}

void AccountForm::storeAcceptedLogin(UserDefaults* settings, const QVariantMap& sent, bool keep)
{
    // The value comes first and the key second. A key missing from the sent map reads as an empty
    // string, which the login screen treats as nobody logged in.
    settings->setString(sent.value(QStringLiteral("mobile")).toString(), key(SettingsKeys::mobileRegister));
    settings->setString(sent.value(QStringLiteral("passwd")).toString(), key(SettingsKeys::passwd));
    settings->setString(keep ? QStringLiteral("1") : QStringLiteral("0"), key(SettingsKeys::keepLogin));
}

void AccountForm::forgetLogin(UserDefaults* settings)
{
    settings->setString(QStringLiteral(""), key(SettingsKeys::mobileRegister));
    settings->setString(QStringLiteral(""), key(SettingsKeys::passwd));
    SessionToken::forget();
}

void AccountForm::forgetLoginNotKept(UserDefaults* settings)
{
    // Only an exact "0" leads to forgetting; "1" or an absent setting keeps the login.
    if (settings->stringForKey(key(SettingsKeys::keepLogin)) != QLatin1String("0"))
        return;
    if (settings->stringForKey(key(SettingsKeys::mobileRegister)).isEmpty())
        return;
    forgetLogin(settings);
}

void AccountForm::styleTitleBar(QWidget* bar, QLabel* title)
{
    View::setBackgroundPattern(bar, Images::named(QStringLiteral("A-2.png")));
    QFont f = bold(NSUtil::bigFont());
    // Overrides the size that came with bigFont(); its family and the bold weight remain.
    f.setPixelSize(18);
    title->setFont(f);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    title->setAlignment(Qt::AlignCenter);
}

void AccountForm::styleFieldRow(QLabel* caption, QLineEdit* field)
{
    caption->setFont(NSUtil::normalFont());
    QPalette cap = caption->palette();
    cap.setColor(QPalette::WindowText, NSUtil::secondcolor());
    caption->setPalette(cap);

    field->setFont(NSUtil::bigFont());
    field->setFrame(false);
    QPalette pal = field->palette();
    // A transparent base lets whatever lies behind the field show through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, kPrimaryText);
    pal.setColor(QPalette::PlaceholderText, QColor(0xA8, 0xA8, 0xA8));
    field->setPalette(pal);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Comes after both setFont() calls, since a baseline depends on the font.
    LayoutStyle::alignToBaseline(caption, field);
}

void AccountForm::styleMainButton(Button* button)
{
    button->setTitleFont(bold(NSUtil::bigFont()));
    button->setTitleColor(Qt::white, Button::State::Normal);
    button->setBackgroundImage(Images::named(QStringLiteral("account_button.png")), Button::State::Normal);
    button->setBackgroundImage(Images::named(QStringLiteral("account_button_pressed.png")), Button::State::Highlighted);
}

void AccountForm::styleSecondButton(Button* button)
{
    button->setTitleFont(NSUtil::bigFont());
    button->setTitleColor(NSUtil::click(), Button::State::Normal);
    button->setBackgroundImage(Images::named(QStringLiteral("account_button_light.png")), Button::State::Normal);
    button->setBackgroundImage(Images::named(QStringLiteral("account_button_light_pressed.png")),
                               Button::State::Highlighted);
}

void AccountForm::styleBarButton(Button* button)
{
    button->setTitleFont(NSUtil::normalFont());
    button->setTitleColor(Qt::white, Button::State::Normal);
}

void AccountForm::stylePanel(QWidget* panel)
{
    View::setBackgroundColor(panel, kGroupedBackground);
}
