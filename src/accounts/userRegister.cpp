#include "userRegister.h"

#include "AccountForm.h"
#include "AccountReply.h"
#include "Button.h"
#include "CallFailure.h"
#include "DSTevrin.h"
#include "Images.h"
#include "KavoRequest.h"
#include "PhoneRules.h"
#include "ScreenSwitch.h"
#include "Screens.h"
#include "SettingsKeys.h"
#include "Toast.h"
#include "UserDefaults.h"
#include "View.h"

#include "ui_userRegister.h"

#include <QLineEdit>

userRegister::userRegister(const QString& nibName, QObject* parent)
    : TevrinModel(nibName, parent)
{
}

userRegister::~userRegister() = default;

QLineEdit* userRegister::txt_userName() const { return m_ui ? m_ui->txt_userName : nullptr; }
QLineEdit* userRegister::txt_psd() const { return m_ui ? m_ui->txt_psd : nullptr; }
QLineEdit* userRegister::txt_rePsd() const { return m_ui ? m_ui->txt_rePsd : nullptr; }
QWidget* userRegister::view_nav() const { return m_ui ? m_ui->view_nav : nullptr; }
QWidget* userRegister::view_mobile() const { return m_ui ? m_ui->view_mobile : nullptr; }
QWidget* userRegister::view_psd() const { return m_ui ? m_ui->view_psd : nullptr; }
QWidget* userRegister::view_rePsd() const { return m_ui ? m_ui->view_rePsd : nullptr; }
Button* userRegister::btn_register() const { return m_ui ? m_ui->btn_register : nullptr; }
Button* userRegister::btn_back() const { return m_ui ? m_ui->btn_back : nullptr; }

const QHash<int, QString>& userRegister::replyMessages()
{
    static const QHash<int, QString> messages = {
        {1, QStringLiteral("手机号码或密码为空！")},
        {2, QStringLiteral("手机号码格式错误！")},
        {3, QStringLiteral("手机号码已被注册！")},
        {4, QStringLiteral("当前系统设置为不允许注册！")},
    };
    return messages;
}

void userRegister::loadView(QWidget* view)
{
    m_ui = std::make_unique<Ui::userRegister>();
    m_ui->setupUi(view);

    AccountForm::stylePanel(view);
    AccountForm::styleTitleBar(m_ui->view_nav, m_ui->lbl_title);
    AccountForm::styleBarButton(m_ui->btn_back);
    AccountForm::styleFieldRow(m_ui->lbl_userName, m_ui->txt_userName);
    AccountForm::styleFieldRow(m_ui->lbl_psd, m_ui->txt_psd);
    AccountForm::styleFieldRow(m_ui->lbl_rePsd, m_ui->txt_rePsd);
    AccountForm::styleMainButton(m_ui->btn_register);

    connectActions();
}

void userRegister::connectActions()
{
    connect(m_ui->btn_register, &Button::clicked, this, [this] { Register(m_ui->btn_register); });
    connect(m_ui->btn_back, &Button::clicked, this, &userRegister::Login);
    for (QLineEdit* field : {m_ui->txt_userName, m_ui->txt_psd, m_ui->txt_rePsd})
        connect(field, &QLineEdit::returnPressed, this, [this, field] { textFieldShouldReturn(field); });
}

void userRegister::viewDidLoad()
{
    TevrinModel::viewDidLoad();
    const QPixmap frame = Images::named(QStringLiteral("输入框.png"));
    View::setBackgroundPattern(m_ui->view_nav, Images::named(QStringLiteral("A-2.png")));
    View::setBackgroundPattern(m_ui->view_mobile, frame);
    View::setBackgroundPattern(m_ui->view_psd, frame);
    View::setBackgroundPattern(m_ui->view_rePsd, frame);
    if (m_activityView)
        m_activityView->disMiss();
}

void userRegister::Register(QObject* sender)
{
    if (m_calling)
        return;
    const QString mobile = m_ui->txt_userName->text();
    const QString password = m_ui->txt_psd->text();
    const QString again = m_ui->txt_rePsd->text();

    auto refuse = [](const QString& toast) { Toast::show(toast, Toast::Position::Default); };
    if (mobile.isEmpty()) {
        AccountForm::becomeFirstResponder(m_ui->txt_userName);
        return refuse(QStringLiteral("手机号码不能为空！"));
    }
    if (!PhoneRules::isMobileNumber(mobile)) {
        AccountForm::resignFirstResponder(m_ui->txt_userName);
        return refuse(QStringLiteral("请输入正确的手机号码！"));
    }
    if (password.isEmpty()) {
        AccountForm::becomeFirstResponder(m_ui->txt_psd);
        return refuse(QStringLiteral("密码不能为空！"));
    }
    if (again.isEmpty()) {
        AccountForm::becomeFirstResponder(m_ui->txt_rePsd);
        return refuse(QStringLiteral("确认密码不能为空！"));
    }
    if (again != password) {
        AccountForm::becomeFirstResponder(m_ui->txt_rePsd);
        return refuse(QStringLiteral("两次输入的密码不一致！"));
    }

    // After a logout the stored number is there and empty.
    const QString mobileRegister = QLatin1String(SettingsKeys::mobileRegister);
    if (m_userdefauls->containsKey(mobileRegister) && m_userdefauls->stringForKey(mobileRegister).isEmpty()) {
        m_param.setString(QStringLiteral("2"), QStringLiteral("platform"));
        m_param.setString(DSTevrin::accessKey(), QStringLiteral("authkey"));
    }
    m_param.setString(mobile, QStringLiteral("mobile"));
    m_param.setString(password, QStringLiteral("passwd"));
    m_calling = true;
    DSTevrin::userRegister(m_param.param(), this);
}

bool userRegister::requestDidLoadRawResponse(KavoRequest* request, const QByteArray& data)
{
    m_calling = false;
    const AccountReply reply = AccountReply::fromBody(data);
    m_str = reply.text();
    if (reply.isSuccess()) {
        // What the server accepted is what the call carried.
        AccountForm::storeAcceptedLogin(m_userdefauls, request ? request->params() : QVariantMap());
        m_userdefauls->setBool(true, QLatin1String(SettingsKeys::update));
        Toast::show(QStringLiteral("注册成功！"), Toast::Position::Bottom);
        Screens::startOverOnFreshListing(this);
    } else {
        m_str = reply.message(replyMessages());
        AccountForm::showFailure(QStringLiteral("注册失败"), m_str, this);
    }
    return false;
}

bool userRegister::requestDidLoadErrorAnswer(KavoRequest* request, int, const QByteArray& data)
{
    if (AccountReply::fromBody(data).isSuccess())
        return false;
    requestDidLoadRawResponse(request, data);
    return true;
}

void userRegister::requestDidFailWithError(KavoRequest* request, const KavoError& error)
{
    m_calling = false;
    CallFailure::showToast();
}

void userRegister::didLoad(const QVariant& result, KavoRequest* request)
{
}

void userRegister::Login()
{
    ScreenSwitch::replaceContent(this, Screens::create(QStringLiteral("TevrinViewController")));
    m_userdefauls->setString(QStringLiteral("0"), QLatin1String(SettingsKeys::isRegister));
}

bool userRegister::textFieldShouldReturn(QLineEdit* field)
{
    AccountForm::resignFirstResponder(field);
    return true;
}
