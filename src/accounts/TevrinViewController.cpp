#include "accounts/TevrinViewController.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "platform/windows/ScreenSwitch.h"
#include "service/DSTevrin.h"
#include "service/PhoneRules.h"
#include "shell/Screens.h"
#include "uikit/ActivityView.h"
#include "uikit/Addtions.h"
#include "uikit/Images.h"
#include "uikit/NSUtil.h"

#include "ui_TevrinViewController.h"

#include <QLabel>
#include <QLineEdit>

TevrinViewController::TevrinViewController(const QString& nibName, QObject* parent)
    : AccountForm(nibName,
                  {&DSTevrin::userLogin, &TevrinViewController::replyMessages, QStringLiteral("登录失败"),
                   QStringLiteral("登录成功！"), true},
                  parent)
{
}

// A QPointer turns null once its panel is destroyed, and a panel that still has a parent is left
// to that parent, so neither panel is deleted twice.
TevrinViewController::~TevrinViewController()
{
    // The panel not shown is detached and ours; the shown one goes with the view.
    for (const QPointer<QWidget>& panel : {m_loginPanel, m_accountPanel})
        if (panel && !panel->parent())
            delete panel.data();
}

const QHash<int, QString>& TevrinViewController::replyMessages()
{
    // Codes are particular to the call: 3 means a wrong number or password here, but a wrong old
    // password in ModifyPassword, so each screen brings its own table.
    static const QHash<int, QString> messages = {
        {1, QStringLiteral("手机号码或密码为空！")},
        {2, QStringLiteral("手机号码格式错误！")},
        {3, QStringLiteral("手机号码或密码错误！")},
        {4, QStringLiteral("当前账户不允许登录！")},
    };
    return messages;
}

void TevrinViewController::loadView(QWidget* view)
{
    m_ui = std::make_unique<Ui::TevrinViewController>();
    m_ui->setupUi(view);
    // Held apart from m_ui because the destructor must know whether a panel still exists, which
    // the plain pointers in m_ui cannot tell.
    m_loginPanel = m_ui->view_login;
    m_accountPanel = m_ui->view_account;

    stylePanel(m_ui->view_login);
    stylePanel(m_ui->view_account);
    styleTitleBar(m_ui->view_nav, m_ui->lbl_title);
    styleTitleBar(m_ui->view_nav1, m_ui->lbl_title1);
    styleFieldRow(m_ui->lbl_cellphone, m_ui->txt_Cellphone);
    styleFieldRow(m_ui->lbl_password, m_ui->txt_Password);
    m_ui->btn_select->setImage(Images::named(QStringLiteral("check_off.png")), Button::State::Normal);
    // This picture follows the selected flag, which btn_select_click() flips.
    m_ui->btn_select->setImage(Images::named(QStringLiteral("check_on.png")), Button::State::Selected);
    m_ui->btn_select->setTitleFont(NSUtil::normalFont());
    styleMainButton(m_ui->btn_login);
    styleSecondButton(m_ui->btn_register);
    m_ui->lbl_mobileCaption->setFont(NSUtil::smallFont());
    QPalette caption = m_ui->lbl_mobileCaption->palette();
    caption.setColor(QPalette::WindowText, NSUtil::secondcolor());
    m_ui->lbl_mobileCaption->setPalette(caption);
    QFont number = NSUtil::bigFont();
    number.setBold(true);
    m_ui->lbl_mobile->setFont(number);
    styleMainButton(m_ui->btn_modify);
    styleSecondButton(m_ui->btn_logout);

    connectActions();
}

void TevrinViewController::connectActions()
{
    connect(m_ui->btn_login, &Button::clicked, this, &TevrinViewController::Login);
    connect(m_ui->btn_logout, &Button::clicked, this, &TevrinViewController::btn_Logout);
    connect(m_ui->btn_select, &Button::clicked, this, &TevrinViewController::btn_select_click);
    connect(m_ui->btn_register, &Button::clicked, this, &TevrinViewController::Register);
    connect(m_ui->btn_modify, &Button::clicked, this, &TevrinViewController::btn_ModifyPsd);
    // The password field is last, so Return there logs in.
    connectFields({m_ui->txt_Cellphone, m_ui->txt_Password});
}

void TevrinViewController::viewDidLoad()
{
    TevrinModel::viewDidLoad();
    const QPixmap bar = Images::named(QStringLiteral("A-2.png"));
    const QPixmap frame = Images::named(QStringLiteral("输入框.png"));
    View::setBackgroundPattern(m_ui->view_nav, bar);
    View::setBackgroundPattern(m_ui->view_mobile, frame);
    View::setBackgroundPattern(m_ui->view_passWord, frame);
    View::setBackgroundPattern(m_ui->view_nav1, bar);
    View::setBackgroundPattern(m_ui->view_mobile1, Images::named(QStringLiteral("Mycount.png")));

    const QString mobile = m_userdefauls->stringForKey(QLatin1String(SettingsKeys::mobileRegister));
    // An absent number and one emptied by forgetLogin() both end up at the login panel.
    if (mobile.isEmpty()) {
        showPanel(m_loginPanel);
    } else {
        m_ui->lbl_mobile->setText(mobile);
        showPanel(m_accountPanel);
    }

    if (m_activityView)
        m_activityView->disMiss();
    m_userdefauls->setString(QStringLiteral("1"), QLatin1String(SettingsKeys::LoginState));
}

void TevrinViewController::showPanel(QWidget* panel)
{
    // Must come before addSubview(), or the panel just added would be removed too. The panel taken
    // out is not destroyed, so its fields keep their text until it is shown again.
    Addtions::removeAllSubviews(view());
    View::addSubview(view(), panel);
}

void TevrinViewController::Login()
{
    send();
}

bool TevrinViewController::checkFields()
{
    const QString mobile = m_ui->txt_Cellphone->text();
    // The empty test comes before the format test, so a blank field gets its own message and not
    // the one about a wrong number.
    if (mobile.isEmpty())
        return refuse(m_ui->txt_Cellphone, QStringLiteral("手机号不能为空！"));
    if (!PhoneRules::isMobileNumber(mobile))
        return refuse(m_ui->txt_Cellphone, QStringLiteral("请输入正确的手机号码！"));
    if (m_ui->txt_Password->text().isEmpty())
        return refuse(m_ui->txt_Password, QStringLiteral("密码不能为空！"));
    return true;
}

void TevrinViewController::composeCall()
{
    m_param.setString(QStringLiteral("2"), QStringLiteral("platform"));
    m_param.setString(DSTevrin::accessKey(), QStringLiteral("authkey"));
    // The number and password sent here are what storeAcceptedLogin() later reads back under the
    // same two keys, so a renamed key has to change there as well.
    m_param.setString(m_ui->txt_Cellphone->text(), QStringLiteral("mobile"));
    m_param.setString(m_ui->txt_Password->text(), QStringLiteral("passwd"));
    m_param.setApi(QStringLiteral("登录"));
    // The tick is taken at the moment of sending, so toggling the box while the call is open does
    // not alter what callSucceeded() stores.
    m_keepLogin = m_ui->btn_select->isSelected();
}

void TevrinViewController::callSucceeded(const QVariantMap& sent)
{
    storeAcceptedLogin(m_userdefauls, sent, m_keepLogin);
}

// Works on local state only and sends no request. The fields are blanked because the panel may
// still hold what was typed for the last login.
void TevrinViewController::btn_Logout()
{
    showPanel(m_loginPanel);
    m_ui->txt_Cellphone->setText(QString());
    m_ui->txt_Password->setText(QString());
    forgetLogin(m_userdefauls);
}

void TevrinViewController::btn_select_click()
{
    Button* check = m_ui->btn_select;
    check->setSelected(!check->isSelected());
    // LoginState runs opposite to the tick: "0" while selected, "1" while not. The keepLogin
    // setting, written after a successful login, uses "1" for selected, so the two must not be
    // mixed up.
    m_userdefauls->setString(check->isSelected() ? QStringLiteral("0") : QStringLiteral("1"),
                             QLatin1String(SettingsKeys::LoginState));
}

void TevrinViewController::Register()
{
    ScreenSwitch::replaceContent(this, Screens::create(QStringLiteral("userRegister")));
    m_userdefauls->setString(QStringLiteral("1"), QLatin1String(SettingsKeys::isRegister));
}

void TevrinViewController::btn_ModifyPsd()
{
    // Nothing is handed to the new screen; it reads the number from the settings when it composes
    // its call.
    ScreenSwitch::replaceContent(this, Screens::create(QStringLiteral("ModifyPassword")));
}

Button* TevrinViewController::mainButton() const
{
    return m_ui->btn_login;
}
