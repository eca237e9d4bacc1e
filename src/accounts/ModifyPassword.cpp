#include "accounts/ModifyPassword.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "platform/windows/ScreenSwitch.h"
#include "service/DSTevrin.h"
#include "shell/Screens.h"
#include "uikit/ActivityView.h"
#include "uikit/Images.h"

#include "ui_ModifyPassword.h"

#include <QLineEdit>

ModifyPassword::ModifyPassword(const QString& nibName, QObject* parent)
    : AccountForm(nibName,
                  {&DSTevrin::userPasswd, &ModifyPassword::replyMessages, QStringLiteral("修改密码失败"),
                   QStringLiteral("密码修改成功！"), true},
                  parent)
{
}

ModifyPassword::~ModifyPassword() = default;

const QHash<int, QString>& ModifyPassword::replyMessages()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for AccountForm, which reaches it through Call::messages.
    static const QHash<int, QString> messages = {
        {1, QStringLiteral("手机号码、原密码或新密码为空！")},
        {2, QStringLiteral("手机号码格式错误！")},
        {3, QStringLiteral("原密码错误！")},
    };
    return messages;
}

void ModifyPassword::loadView(QWidget* view)
{
    m_ui = std::make_unique<Ui::ModifyPassword>();
    m_ui->setupUi(view);

    stylePanel(m_ui->view_ModifyPsd);
    styleTitleBar(m_ui->view_nav2, m_ui->lbl_title);
    styleBarButton(m_ui->btn_back);
    styleFieldRow(m_ui->lbl_oldPsd, m_ui->txt_oldPsd);
    styleFieldRow(m_ui->lbl_newPsd, m_ui->txt_newPsd);
    styleFieldRow(m_ui->lbl_rePsd, m_ui->txt_rePsd);
    styleMainButton(m_ui->btn_modify);

    connectActions();
}

void ModifyPassword::connectActions()
{
    connect(m_ui->btn_modify, &Button::clicked, this, &ModifyPassword::btn_ModifyPsd);
    connect(m_ui->btn_back, &Button::clicked, this, &ModifyPassword::btn_cancel);
    // The order matters: txt_rePsd comes last, so Return there sends the form, while in the other
    // two it only gives up the keyboard.
    connectFields({m_ui->txt_oldPsd, m_ui->txt_newPsd, m_ui->txt_rePsd});
}

void ModifyPassword::viewDidLoad()
{
    TevrinModel::viewDidLoad();
    const QPixmap frame = Images::named(QStringLiteral("输入框.png"));
    View::setBackgroundPattern(m_ui->view_nav2, Images::named(QStringLiteral("A-2.png")));
    View::setBackgroundPattern(m_ui->view_oldPsd, frame);
    View::setBackgroundPattern(m_ui->view_newPsd, frame);
    View::setBackgroundPattern(m_ui->view_rePsd, frame);
    if (m_activityView)
        m_activityView->disMiss();
}

void ModifyPassword::btn_ModifyPsd()
{
    send();
}

bool ModifyPassword::checkFields()
{
    const QString newPassword = m_ui->txt_newPsd->text();
    const QString again = m_ui->txt_rePsd->text();
    // Empty fields are refused from top to bottom before the two entries are compared, so a blank
    // repeat gets its own message. New "abc1" with repeat "abc2" passes the empty tests and is
    // refused as a mismatch, with the focus on the repeat field.
    if (m_ui->txt_oldPsd->text().isEmpty())
        return refuse(m_ui->txt_oldPsd, QStringLiteral("原密码不能为空！"));
    if (newPassword.isEmpty())
        return refuse(m_ui->txt_newPsd, QStringLiteral("新密码不能为空！"));
    if (again.isEmpty())
        return refuse(m_ui->txt_rePsd, QStringLiteral("确认密码不能为空！"));
    if (again != newPassword)
        return refuse(m_ui->txt_rePsd, QStringLiteral("两次输入的密码不一致！"));
    return true;
}

void ModifyPassword::composeCall()
{
    m_param.setString(QStringLiteral("2"), QStringLiteral("platform"));
    m_param.setString(DSTevrin::accessKey(), QStringLiteral("authkey"));
    // Absent when nobody is logged in: the bag then takes no "mobile".
    m_param.setString(m_userdefauls->stringForKey(QLatin1String(SettingsKeys::mobileRegister)),
                      QStringLiteral("mobile"));
    // Here "passwd" carries the old password, unlike in the login call, where it is the one to
    // store. That is why callSucceeded() reads "newpasswd" and does not use storeAcceptedLogin().
    m_param.setString(m_ui->txt_oldPsd->text(), QStringLiteral("passwd"));
    m_param.setString(m_ui->txt_newPsd->text(), QStringLiteral("newpasswd"));
}

// Only the stored password changes; the number and the keep setting stay, so the account remains
// logged in.
void ModifyPassword::callSucceeded(const QVariantMap& sent)
{
    // The new password the call carried, not what the field holds now.
    m_userdefauls->setString(sent.value(QStringLiteral("newpasswd")).toString(), QLatin1String(SettingsKeys::passwd));
}

void ModifyPassword::btn_cancel()
{
    // The new login screen chooses its panel from the stored number, so a logged-in user comes
    // back to the account panel.
    ScreenSwitch::replaceContent(this, Screens::create(QStringLiteral("TevrinViewController")));
}

Button* ModifyPassword::mainButton() const
{
    return m_ui->btn_modify;
}
