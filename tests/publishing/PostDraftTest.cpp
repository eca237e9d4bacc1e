// A post being typed is never lost: the form comes back as it was typed and
// chosen (after a restart, after a send that did not go out, after the
// client was killed), and goes once the post is published.

#include "tests/publishing/FormFixture.h"

#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "publishing/ComboPickerView.h"
#include "publishing/PostDraft.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/UserInput.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>

#include <csignal>
#include <sys/stat.h>

namespace {

class PostDraftTest : public FormTest {
protected:
    // What the user types and chooses, field by field.
    void fill()
    {
        ASSERT_TRUE(UserInput::tap(ui().btn_sale));  // a purchase post
        const QList<QPair<QLineEdit*, QString>> typed = {
            {ui().txt_medName, QStringLiteral("川贝母")},
            {ui().txt_medStandards, QStringLiteral("松贝")},
            {ui().txt_medPlace, QStringLiteral("四川")},
            {ui().txt_medAmount, QStringLiteral("50")},
            {ui().txt_medPrice, QStringLiteral("3200")},
            {ui().txt_contact, QStringLiteral("李先生")},
            {ui().txt_medTelephone, QStringLiteral("028-12345678")},
            {ui().txt_medCellphone, QStringLiteral("13912345678 18612345678")},
            {ui().txt_medAddress, QStringLiteral("成都市荷花池药材市场")},
            {ui().txt_company, QStringLiteral("蜀中药业")},
        };
        for (const auto& [field, text] : typed)
            UserInput::retype(field, text);
        m_typed = typed.size();
        // Both choices, as the picker hands them over (the buttons' action).
        form->buttonClicked(ui().btn_unit);
        ASSERT_NE(form->comboPickerView(), nullptr);
        form->ComboPickerViewOnSelectedItem(form->comboPickerView(), QStringLiteral("公斤"), 1);
        form->buttonClicked(ui().btn_province);
        ASSERT_NE(form->comboPickerView(), nullptr);
        form->ComboPickerViewOnSelectedItem(form->comboPickerView(), QStringLiteral("甘肃"), 15);
        View::endEditing(form->view());
    }

    QStringList texts()
    {
        QStringList t;
        for (QLineEdit* f :
             {ui().txt_medName, ui().txt_medStandards, ui().txt_medPlace, ui().txt_medAmount, ui().txt_medPrice,
              ui().txt_contact, ui().txt_medTelephone, ui().txt_medCellphone, ui().txt_medAddress, ui().txt_company})
            t.append(f->text());
        t.append(ui().btn_unit->title(Button::State::Normal));
        t.append(ui().btn_province->title(Button::State::Normal));
        return t;
    }

    bool isPurchaseMode() { return View::isHidden(ui().btn_sale) && !View::isHidden(ui().btn_buy); }

    static QByteArray draftFile()
    {
        QFile f(PostDraft::defaultPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    int m_typed = 0;
};

}  // namespace

TEST_F(PostDraftTest, TheFormComesBackAsTypedAndChosenInAFreshForm)
{
    ASSERT_NE(showForm(), nullptr);
    fill();
    const QStringList typed = texts();
    ASSERT_EQ(typed.value(0), QStringLiteral("川贝母"));
    // Written as the user types, within half a second, and for the user alone.
    WAIT_UNTIL_MS(form->draft()->load()
                      && form->draft()->load()->value(QStringLiteral("btn_province")) == QStringLiteral("甘肃"),
                  PostDraft::kWriteDelayMs + 2000);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PostDraft::defaultPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new run: other contact details were stored meanwhile, yet the draft
    // is what the form shows, mode included.
    settings()->setString(QStringLiteral("王老板"), QString::fromLatin1(SettingsKeys::contact));
    UserDefaults::resetStandardUserDefaults();
    ASSERT_NE(showForm(), nullptr);
    EXPECT_EQ(texts(), typed);
    EXPECT_TRUE(isPurchaseMode());
    grabWindow(QStringLiteral("restored"));
    EXPECT_EQ(ui().lbl_title->text(), QStringLiteral("填写求购信息"));

    // Shown again in the same run (set-up runs each time): still as typed,
    // the last keystroke included even if its half second had not passed.
    UserInput::type(ui().txt_medAddress, QStringLiteral("3号"));
    const QString address = ui().txt_medAddress->text();
    ASSERT_EQ(address.size(), QStringLiteral("成都市荷花池药材市场3号").size());
    form->runSetUp();
    EXPECT_EQ(ui().txt_medAddress->text(), address);
}

// Steady typing does not hold the draft back: the first change starts the
// clock and the keys after it do not restart it, so the file is there while
// the typing still goes on (a key every 200 ms for 1.5 s, each sooner than
// the write delay after the one before).
TEST_F(PostDraftTest, SteadyTypingIsWrittenWhileItGoesOn)
{
    ASSERT_NE(showForm(), nullptr);
    ASSERT_FALSE(QFile::exists(PostDraft::defaultPath()));
    QLineEdit* field = ui().txt_medAddress;
    ASSERT_TRUE(UserInput::tap(field));
    const QString keys = QStringLiteral("abcdefgh");
    for (const QChar key : keys) {
        UserInput::type(field, QString(key));
        QTest::qWait(200);
    }
    const QByteArray written = draftFile();
    ASSERT_FALSE(written.isEmpty()) << "nothing written while the typing went on";
    // An early state of the field, written on the way.
    const std::optional<QVariantMap> draft = form->draft()->load();
    ASSERT_TRUE(draft);
    const QString kept = draft->value(QStringLiteral("txt_medAddress")).toString();
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_TRUE(keys.startsWith(kept)) << kept.toStdString();
}

TEST_F(PostDraftTest, ASendThatFailsInTransferKeepsTheDraftAndNothingGoesOutUntilTheNextTap)
{
    ASSERT_NE(showForm(), nullptr);
    fill();
    // The market web site cannot be reached.
    QTcpServer dead;
    ASSERT_TRUE(dead.listen(QHostAddress::LocalHost));
    const QString deadUrl = QStringLiteral("http://127.0.0.1:%1/").arg(dead.serverPort());
    dead.close();
    useServer(deadUrl, deadUrl + QStringLiteral("AjaxServices/"));
    QTest::mouseClick(ui().btn_sendMessage, Qt::LeftButton);
    WAIT_UNTIL(toastTexts().contains(QStringLiteral("未发送，已保存草稿")));
    EXPECT_FALSE(form->isSending());
    ASSERT_TRUE(form->draft()->load());
    EXPECT_EQ(form->draft()->load()->value(QStringLiteral("txt_medName")), QStringLiteral("川贝母"));
    EXPECT_EQ(form->draft()->load()->value(QStringLiteral("mode")), QStringLiteral("purchase"));
    grabWindow(QStringLiteral("draft-kept"));
    clearToasts();

    // The network is back: nothing is sent on its own.
    useServer(http.baseUrl(), http.baseUrl() + QStringLiteral("AjaxServices/"));
    http.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Response::json(R"({"errno":0})"); });
    pump(1500);
    EXPECT_TRUE(http.requests().isEmpty());

    // The user taps again: published, and the draft is gone.
    QTest::mouseClick(ui().btn_sendMessage, Qt::LeftButton);
    WAIT_UNTIL(toastTexts().contains(QStringLiteral("发布成功！")));
    EXPECT_FALSE(form->draft()->load());
    EXPECT_FALSE(QFile::exists(PostDraft::defaultPath()));
    pump(PostDraft::kWriteDelayMs + 200);
    EXPECT_FALSE(QFile::exists(PostDraft::defaultPath()));
}

TEST_F(PostDraftTest, ADraftOutlivesTheClientKilledMidPost)
{
    ServerProcess server;
    ASSERT_TRUE(server.start({QStringLiteral("--seed"), QStringLiteral("5")}));
    ASSERT_TRUE(settings()->synchronize());  // the logged-in account, for the client

    // The real client, in this test's home: the publishing tab, three fields
    // typed key by key.
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(TEVRIN_CLIENT),
                 {QStringLiteral("--account-server"), server.baseUrl(), QStringLiteral("--market-server"),
                  server.marketUrl(), QStringLiteral("--tab"), QStringLiteral("publish"), QStringLiteral("--type"),
                  QStringLiteral("txt_medName=川贝母"), QStringLiteral("--type"), QStringLiteral("txt_contact=李先生"),
                  QStringLiteral("--type"), QStringLiteral("txt_medCellphone=13912345678")});
    ASSERT_TRUE(client.waitForStarted(10000));
    QByteArray err;
    WAIT_UNTIL_MS((err += client.readAllStandardError()).contains("tevrin: typed")
                      || client.state() == QProcess::NotRunning,
                  30000);
    ASSERT_TRUE(err.contains("tevrin: typed")) << err.toStdString();
    WAIT_UNTIL_MS(draftFile().contains("13912345678"), PostDraft::kWriteDelayMs + 5000);
    ::kill(pid_t(client.processId()), SIGKILL);
    ASSERT_TRUE(client.waitForFinished(10000));
    EXPECT_EQ(client.exitStatus(), QProcess::CrashExit);

    // The next start shows the form as it was.
    UserDefaults::resetStandardUserDefaults();
    ASSERT_NE(showForm(), nullptr);
    EXPECT_EQ(ui().txt_medName->text(), QStringLiteral("川贝母"));
    EXPECT_EQ(ui().txt_contact->text(), QStringLiteral("李先生"));
    EXPECT_EQ(ui().txt_medCellphone->text(), QStringLiteral("13912345678"));
}
