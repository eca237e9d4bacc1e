#include "accounts/userRegister.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "platform/windows/ScreenSwitch.h"
#include "service/DSTevrin.h"
#include "service/PhoneRules.h"
#include "shell/Screens.h"
#include "uikit/ActivityView.h"
#include "uikit/Images.h"

#include "ui_userRegister.h"

#include <QLineEdit>

// The base receives the service call and the reply table as function pointers. m_ui is still null
// here; loadView creates it.
userRegister::userRegister(const QString& nibName, QObject* parent)
    : AccountForm(nibName,
                  {&DSTevrin::userRegister, &userRegister::replyMessages, QStringLiteral("注册失败"),
                   QStringLiteral("注册成功！"), false},
                  parent)
{
}

// Defined here because unique_ptr needs the complete Ui::userRegister to delete it, and the header
// only declares that type.
userRegister::~userRegister() = default;

const QHash<int, QString>& userRegister::replyMessages()
{
    // Built once, on the first call, so the returned reference stays valid afterwards. Codes other
    // than 1 to 4 have no entry.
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
    // The outlets are null until setupUi has run, so styling and connecting must follow it.
    m_ui = std::make_unique<Ui::userRegister>();
    m_ui->setupUi(view);

    stylePanel(view);
    styleTitleBar(m_ui->view_nav, m_ui->lbl_title);
    styleBarButton(m_ui->btn_back);
    styleFieldRow(m_ui->lbl_userName, m_ui->txt_userName);
    styleFieldRow(m_ui->lbl_psd, m_ui->txt_psd);
    styleFieldRow(m_ui->lbl_rePsd, m_ui->txt_rePsd);
    styleMainButton(m_ui->btn_register);

    connectActions();
}

void userRegister::connectActions()
{
    // The lambda hands the button over as the sender, which Register accepts but does not use.
    connect(m_ui->btn_register, &Button::clicked, this, [this] { Register(m_ui->btn_register); });
    connect(m_ui->btn_back, &Button::clicked, this, &userRegister::Login);
    connectFields({m_ui->txt_userName, m_ui->txt_psd, m_ui->txt_rePsd});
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

void userRegister::Register(QObject*)
{
    send();
}

bool userRegister::checkFields()
{
    // The first failed check ends the run, so one message is shown at a time. Emptiness is tested
    // before format: an empty number is reported as missing, not as malformed.
    const QString mobile = m_ui->txt_userName->text();
    const QString password = m_ui->txt_psd->text();
    const QString again = m_ui->txt_rePsd->text();
    if (mobile.isEmpty())
        return refuse(m_ui->txt_userName, QStringLiteral("手机号码不能为空！"));
    if (!PhoneRules::isMobileNumber(mobile))
        return refuse(m_ui->txt_userName, QStringLiteral("请输入正确的手机号码！"));
    if (password.isEmpty())
        return refuse(m_ui->txt_psd, QStringLiteral("密码不能为空！"));
    if (again.isEmpty())
        return refuse(m_ui->txt_rePsd, QStringLiteral("确认密码不能为空！"));
    // An exact comparison without trimming: "abc1" and "abc1 " count as different.
    if (again != password)
        return refuse(m_ui->txt_rePsd, QStringLiteral("两次输入的密码不一致！"));
    return true;
}

void userRegister::composeCall()
{
    // After a logout the stored number is there and empty.
    const QString mobileRegister = QLatin1String(SettingsKeys::mobileRegister);
    // A key that is present but empty passes; an absent key or a stored number does not, and then
    // these two parameters are not set here.
    if (m_userdefauls->containsKey(mobileRegister) && m_userdefauls->stringForKey(mobileRegister).isEmpty()) {
        m_param.setString(QStringLiteral("2"), QStringLiteral("platform"));
        m_param.setString(DSTevrin::accessKey(), QStringLiteral("authkey"));
    }
    m_param.setString(m_ui->txt_userName->text(), QStringLiteral("mobile"));
    m_param.setString(m_ui->txt_psd->text(), QStringLiteral("passwd"));
}

void userRegister::callSucceeded(const QVariantMap& sent)
{
    // A new account stays logged in.
    storeAcceptedLogin(m_userdefauls, sent, true);
    m_userdefauls->setBool(true, QLatin1String(SettingsKeys::update));
}

void userRegister::didLoad(const QVariant& result, KavoRequest* request)
{
}

// Writes the same "0" under isRegister that the application writes at launch.
void userRegister::Login()
{
    ScreenSwitch::replaceContent(this, Screens::create(QStringLiteral("TevrinViewController")));
    m_userdefauls->setString(QStringLiteral("0"), QLatin1String(SettingsKeys::isRegister));
}

Button* userRegister::mainButton() const
{
    return m_ui->btn_register;
}
