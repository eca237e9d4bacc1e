#include "ModifyPassword.h"

#include "AccountForm.h"
#include "AccountReply.h"
#include "Button.h"
#include "CallFailure.h"
#include "DSTevrin.h"
#include "Images.h"
#include "KavoRequest.h"
#include "ScreenSwitch.h"
#include "Screens.h"
#include "SettingsKeys.h"
#include "Toast.h"
#include "UserDefaults.h"
#include "View.h"

#include "ui_ModifyPassword.h"

#include <QLineEdit>

ModifyPassword::ModifyPassword(const QString& nibName, QObject* parent)
    : TevrinModel(nibName, parent)
{
}

ModifyPassword::~ModifyPassword() = default;

QWidget* ModifyPassword::view_ModifyPsd() const { return m_ui ? m_ui->view_ModifyPsd : nullptr; }
QWidget* ModifyPassword::view_nav2() const { return m_ui ? m_ui->view_nav2 : nullptr; }
QWidget* ModifyPassword::view_oldPsd() const { return m_ui ? m_ui->view_oldPsd : nullptr; }
QWidget* ModifyPassword::view_newPsd() const { return m_ui ? m_ui->view_newPsd : nullptr; }
QWidget* ModifyPassword::view_rePsd() const { return m_ui ? m_ui->view_rePsd : nullptr; }
QLineEdit* ModifyPassword::txt_oldPsd() const { return m_ui ? m_ui->txt_oldPsd : nullptr; }
QLineEdit* ModifyPassword::txt_newPsd() const { return m_ui ? m_ui->txt_newPsd : nullptr; }
QLineEdit* ModifyPassword::txt_rePsd() const { return m_ui ? m_ui->txt_rePsd : nullptr; }
Button* ModifyPassword::btn_modify() const { return m_ui ? m_ui->btn_modify : nullptr; }
Button* ModifyPassword::btn_back() const { return m_ui ? m_ui->btn_back : nullptr; }

const QHash<int, QString>& ModifyPassword::replyMessages()
{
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

    AccountForm::stylePanel(m_ui->view_ModifyPsd);
    AccountForm::styleTitleBar(m_ui->view_nav2, m_ui->lbl_title);
    AccountForm::styleBarButton(m_ui->btn_back);
    AccountForm::styleFieldRow(m_ui->lbl_oldPsd, m_ui->txt_oldPsd);
    AccountForm::styleFieldRow(m_ui->lbl_newPsd, m_ui->txt_newPsd);
    AccountForm::styleFieldRow(m_ui->lbl_rePsd, m_ui->txt_rePsd);
    AccountForm::styleMainButton(m_ui->btn_modify);

    connectActions();
}

void ModifyPassword::connectActions()
{
    connect(m_ui->btn_modify, &Button::clicked, this, &ModifyPassword::btn_ModifyPsd);
    connect(m_ui->btn_back, &Button::clicked, this, &ModifyPassword::btn_cancel);
    for (QLineEdit* field : {m_ui->txt_oldPsd, m_ui->txt_newPsd, m_ui->txt_rePsd})
        connect(field, &QLineEdit::returnPressed, this, [this, field] { textFieldShouldReturn(field); });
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
    if (m_calling)
        return;
    const QString oldPassword = m_ui->txt_oldPsd->text();
    const QString newPassword = m_ui->txt_newPsd->text();
    const QString again = m_ui->txt_rePsd->text();

    auto refuse = [](QLineEdit* field, const QString& toast) {
        AccountForm::becomeFirstResponder(field);
        Toast::show(toast, Toast::Position::Default);
    };
    if (oldPassword.isEmpty())
        return refuse(m_ui->txt_oldPsd, QStringLiteral("原密码不能为空！"));
    if (newPassword.isEmpty())
        return refuse(m_ui->txt_newPsd, QStringLiteral("新密码不能为空！"));
    if (again.isEmpty())
        return refuse(m_ui->txt_rePsd, QStringLiteral("确认密码不能为空！"));
    if (again != newPassword)
        return refuse(m_ui->txt_rePsd, QStringLiteral("两次输入的密码不一致！"));

    m_param.setString(QStringLiteral("2"), QStringLiteral("platform"));
    m_param.setString(DSTevrin::accessKey(), QStringLiteral("authkey"));
    // Absent when nobody is logged in: the bag then takes no "mobile".
    m_param.setString(m_userdefauls->stringForKey(QLatin1String(SettingsKeys::mobileRegister)),
                      QStringLiteral("mobile"));
    m_param.setString(oldPassword, QStringLiteral("passwd"));
    m_param.setString(newPassword, QStringLiteral("newpasswd"));
    m_calling = true;
    DSTevrin::userPasswd(m_param.param(), this);
}

bool ModifyPassword::requestDidLoadRawResponse(KavoRequest* request, const QByteArray& data)
{
    m_calling = false;
    const AccountReply reply = AccountReply::fromBody(data);
    m_str = reply.text();
    if (reply.isSuccess()) {
        // The new password the call carried, not what the field holds now.
        const QVariantMap sent = request ? request->params() : QVariantMap();
        m_userdefauls->setString(sent.value(QStringLiteral("newpasswd")).toString(),
                                 QLatin1String(SettingsKeys::passwd));
        Toast::show(QStringLiteral("密码修改成功！"), Toast::Position::Bottom);
        Screens::startOverOnFreshListing(this);
    } else {
        m_str = reply.message(replyMessages());
        AccountForm::showFailure(QStringLiteral("修改密码失败"), m_str, this);
    }
    return true;
}

bool ModifyPassword::requestDidLoadErrorAnswer(KavoRequest* request, int, const QByteArray& data)
{
    if (AccountReply::fromBody(data).isSuccess())
        return false;
    requestDidLoadRawResponse(request, data);
    return true;
}

void ModifyPassword::requestDidFailWithError(KavoRequest* request, const KavoError& error)
{
    m_calling = false;
    CallFailure::showToast();
}

void ModifyPassword::btn_cancel()
{
    ScreenSwitch::replaceContent(this, Screens::create(QStringLiteral("TevrinViewController")));
}

bool ModifyPassword::textFieldShouldReturn(QLineEdit* field)
{
    AccountForm::resignFirstResponder(field);
    return true;
}

bool ModifyPassword::textFieldShouldBeginEditing(QLineEdit* field)
{
    return true;
}
