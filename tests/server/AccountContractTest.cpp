#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QSqlQuery>
#include <QStringList>
#include <QTcpSocket>

#include <algorithm>
#include <optional>
#include <utility>

#include "server/services/PasswordHasher.h"
#include "tests/server/ServerHarness.h"
#include "tests/support/LogCapture.h"

namespace {

const QString kNumber = QStringLiteral("13912345678");
const QString kPassword = QStringLiteral("secret-1");

class AccountContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
        ASSERT_EQ(reg(kNumber, kPassword).text(), "0");
    }
    ServerHarness::Response reg(const QString& mobile, const QString& passwd)
    {
        return h.postFields(ServerHarness::kRegister, {{"mobile", mobile}, {"passwd", passwd}});
    }
    ServerHarness::Response login(const QString& mobile, const QString& passwd, const QString& key = kKey)
    {
        return h.postFields(ServerHarness::kLogin,
                            {{"platform", "2"},
                             {"authkey", key},
                             {"mobile", mobile},
                             {"passwd", passwd},
                             {"api", QStringLiteral("登录")}});
    }
    ServerHarness h;
};

struct CodeCase {
    const char* label;
    const QString* path;
    FieldList fields;
    QString reply;
};

TEST_F(AccountContract, EveryReplyCode)
{
    const QString fullWidthTail = QStringLiteral("139１２３４５６７８");
    const QString fullWidthHead = QStringLiteral("１３９12345678");
    const QList<CodeCase> cases = {
        // Registration.
        {"first registration, no key", &ServerHarness::kRegister, {{"mobile", "18612345678"}, {"passwd", "p"}}, "0"},
        {"registration after logout, right key",
         &ServerHarness::kRegister,
         {{"platform", "2"}, {"authkey", kKey}, {"mobile", "14712345678"}, {"passwd", "p"}},
         "0"},
        {"registration, wrong key",
         &ServerHarness::kRegister,
         {{"platform", "2"}, {"authkey", "0000000000000000"}, {"mobile", "14412345678"}, {"passwd", "p"}},
         "4"},
        {"registration, empty key",
         &ServerHarness::kRegister,
         {{"authkey", ""}, {"mobile", "14412345678"}, {"passwd", "p"}},
         "4"},
        {"already registered", &ServerHarness::kRegister, {{"mobile", kNumber}, {"passwd", "other"}}, "3"},
        {"registration, empty number", &ServerHarness::kRegister, {{"mobile", ""}, {"passwd", "p"}}, "1"},
        {"registration, no password", &ServerHarness::kRegister, {{"mobile", "13512345678"}}, "1"},
        {"registration, 145 prefix", &ServerHarness::kRegister, {{"mobile", "14512345678"}, {"passwd", "p"}}, "2"},
        {"registration, ten digits", &ServerHarness::kRegister, {{"mobile", "1391234567"}, {"passwd", "p"}}, "2"},
        // A number is ASCII digits: full-width ones are malformed.
        {"registration, full-width tail", &ServerHarness::kRegister, {{"mobile", fullWidthTail}, {"passwd", "p"}}, "2"},
        {"registration, full-width head", &ServerHarness::kRegister, {{"mobile", fullWidthHead}, {"passwd", "p"}}, "2"},
        // Login.
        {"login", &ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", kPassword}}, "0"},
        {"login, wrong password",
         &ServerHarness::kLogin,
         {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", "x"}},
         "3"},
        {"login, unknown number",
         &ServerHarness::kLogin,
         {{"authkey", kKey}, {"mobile", "13812345678"}, {"passwd", kPassword}},
         "3"},
        {"login, empty password",
         &ServerHarness::kLogin,
         {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", ""}},
         "1"},
        {"login, empty number", &ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", ""}, {"passwd", "x"}}, "1"},
        {"login, malformed number",
         &ServerHarness::kLogin,
         {{"authkey", kKey}, {"mobile", "12345678901"}, {"passwd", "x"}},
         "2"},
        {"login, wrong key",
         &ServerHarness::kLogin,
         {{"authkey", "5A3F9C2E7B1D4069"}, {"mobile", kNumber}, {"passwd", kPassword}},
         "4"},
        {"login, no key", &ServerHarness::kLogin, {{"mobile", kNumber}, {"passwd", kPassword}}, "4"},
        // Password change.
        {"passwd, wrong old",
         &ServerHarness::kPasswd,
         {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", "nope"}, {"newpasswd", "n"}},
         "3"},
        {"passwd, empty new",
         &ServerHarness::kPasswd,
         {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", kPassword}, {"newpasswd", ""}},
         "1"},
        {"passwd, no number",
         &ServerHarness::kPasswd,
         {{"authkey", kKey}, {"passwd", kPassword}, {"newpasswd", "n"}},
         "1"},
        {"passwd, malformed number",
         &ServerHarness::kPasswd,
         {{"authkey", kKey}, {"mobile", "1391234567x"}, {"passwd", kPassword}, {"newpasswd", "n"}},
         "2"},
        {"passwd, wrong key",
         &ServerHarness::kPasswd,
         {{"authkey", "nope"}, {"mobile", kNumber}, {"passwd", kPassword}, {"newpasswd", "n"}},
         "4"},
    };
    for (const CodeCase& c : cases) {
        const auto r = h.postFields(*c.path, c.fields);
        EXPECT_EQ(r.text(), c.reply) << c.label;
        EXPECT_EQ(r.contentType, "text/plain; charset=utf-8") << c.label;
    }
    EXPECT_EQ(login(fullWidthTail, kPassword).text(), "2");
}

TEST_F(AccountContract, PasswordChangeTakesEffect)
{
    const FieldList change = {{"platform", "2"},
                              {"authkey", kKey},
                              {"mobile", kNumber},
                              {"passwd", kPassword},
                              {"newpasswd", QStringLiteral("新密码-2")}};
    ASSERT_EQ(h.postFields(ServerHarness::kPasswd, change).text(), "0");
    EXPECT_EQ(login(kNumber, kPassword).text(), "3");
    EXPECT_EQ(login(kNumber, QStringLiteral("新密码-2")).text(), "0");
}

TEST_F(AccountContract, AccountThatMayNotLogIn)
{
    QSqlQuery q(h.server()->store().connection());
    ASSERT_TRUE(q.prepare(QStringLiteral("UPDATE accounts SET allowed = 0 WHERE mobile = ?")));
    q.addBindValue(kNumber);
    ASSERT_TRUE(q.exec());
    EXPECT_EQ(login(kNumber, kPassword).text(), "4");
    // A wrong password still reads as wrong: the refusal says nothing more.
    EXPECT_EQ(login(kNumber, "wrong").text(), "3");
}

TEST(AccountRegistration, ClosedRegistrationAnswers4)
{
    ServerHarness h;
    h.config.registrationOpen = false;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    EXPECT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", kNumber}, {"passwd", "p"}}).text(), "4");
    EXPECT_EQ(h.postFields(ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", "p"}}).text(),
              "3");
}

TEST_F(AccountContract, GuessingLimit)
{
    auto& clock = *h.clock;
    // Four misses, then the window passes: they no longer count.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(login(kNumber, "guess").text(), "3");
    clock += 601;
    ASSERT_EQ(login(kNumber, "guess").text(), "3");
    EXPECT_EQ(login(kNumber, kPassword).text(), "0");

    // Five misses within ten minutes close the number, right password or not.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(login(kNumber, "guess").text(), "3");
        clock += 60;
    }
    EXPECT_EQ(login(kNumber, kPassword).text(), "3");
    // The password change is closed too; other numbers are not.
    EXPECT_EQ(h.postFields(ServerHarness::kPasswd,
                           {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", kPassword}, {"newpasswd", "n"}})
                  .text(),
              "3");
    ASSERT_EQ(reg("18912345678", "other-pw").text(), "0");
    EXPECT_EQ(login("18912345678", "other-pw").text(), "0");
    // The first miss was 300 s ago; once it is over ten minutes old, the
    // number opens again.
    clock += 240;
    EXPECT_EQ(login(kNumber, kPassword).text(), "3");
    clock += 62;
    EXPECT_EQ(login(kNumber, kPassword).text(), "0");
}

// A login from a given loopback address (127.0.0.0/8 is all ours), its
// reply code.
QString loginFrom(ServerHarness& h, const QString& source, const QString& passwd)
{
    const QByteArray body = clientMultipart({{"authkey", kKey}, {"mobile", kNumber}, {"passwd", passwd}});
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(source)))
        return QStringLiteral("cannot bind");
    socket.connectToHost(QHostAddress::LocalHost, h.port());
    socket.write("POST /" + ServerHarness::kLogin.toLatin1()
                 + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                   "Content-Type: "
                 + clientContentType() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray got;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && socket.state() != QAbstractSocket::UnconnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        got += socket.readAll();
    }
    got += socket.readAll();
    const qsizetype head = got.indexOf("\r\n\r\n");
    return head < 0 ? QString::fromLatin1(got) : QString::fromUtf8(got.mid(head + 4));
}

// Guesses from one address close the number for that address only; many
// addresses together meet a bound ten times higher.
TEST(AccountGuessing, MissesCountPerNumberAndClientAddress)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", kNumber}, {"passwd", kPassword}}).text(), "0");
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(loginFrom(h, "127.0.0.2", "guess"), "3");
    EXPECT_EQ(loginFrom(h, "127.0.0.2", kPassword), "3");
    // The owner elsewhere is not locked out, and does not open the door
    // for the guesser.
    EXPECT_EQ(loginFrom(h, "127.0.0.3", kPassword), "0");
    EXPECT_EQ(loginFrom(h, "127.0.0.2", kPassword), "3");
    // Fifty misses in all, five from each of nine more addresses: the
    // number is closed for every address but one it has logged in from
    // before, the owner's, whose right password is still taken.
    for (int a = 4; a < 13; ++a)
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(loginFrom(h, QStringLiteral("127.0.0.%1").arg(a), "guess"), "3") << a;
    EXPECT_EQ(loginFrom(h, "127.0.0.13", kPassword), "3");
    EXPECT_EQ(loginFrom(h, "127.0.0.3", kPassword), "0");
    // There, too, a guesser gets no more than the address's own limit.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(loginFrom(h, "127.0.0.3", "guess"), "3");
    EXPECT_EQ(loginFrom(h, "127.0.0.3", kPassword), "3");
    *h.clock += 601;
    EXPECT_EQ(loginFrom(h, "127.0.0.13", kPassword), "0");
}

// A refused attempt costs what a checked one does, so its time does not tell
// that the limit is on: it is checked against the decoy hash, as an attempt
// on a number without an account is. (bench/server measures both times.)
TEST(AccountGuessing, RefusedAttemptsAreCheckedAgainstTheDecoy)
{
    ServerHarness h;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", kNumber}, {"passwd", kPassword}}).text(), "0");
    auto attempt = [&](const QString& mobile, const QString& password) {
        const quint64 before = PasswordHasher::decoyVerifications();
        const QString reply
            = h.postFields(ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", mobile}, {"passwd", password}}).text();
        return std::make_pair(reply, PasswordHasher::decoyVerifications() - before);
    };
    // Checked misses go against the account's own hash.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(attempt(kNumber, "guess"), std::make_pair(QString("3"), quint64(0))) << i;
    // The limit is on: refused, the right password too, each after a decoy check.
    EXPECT_EQ(attempt(kNumber, "guess"), std::make_pair(QString("3"), quint64(1)));
    EXPECT_EQ(attempt(kNumber, kPassword), std::make_pair(QString("3"), quint64(1)));
    // As a number without an account.
    EXPECT_EQ(attempt("18612345678", "guess"), std::make_pair(QString("3"), quint64(1)));
    // The password change guesses the old password the same way.
    const quint64 before = PasswordHasher::decoyVerifications();
    EXPECT_EQ(h.postFields(ServerHarness::kPasswd,
                           {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", kPassword}, {"newpasswd", "other"}})
                  .text(),
              "3");
    EXPECT_EQ(PasswordHasher::decoyVerifications() - before, 1u);
}

TEST(AccountGuessing, GuessesCheckedSideBySideStayWithinTheLimit)
{
    ServerHarness h;
    // Slow hashes on four workers: the guesses overlap while they are checked.
    h.config.hashCost = ServerConfig::HashCost::Interactive;
    h.config.accountWorkers = 4;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", kNumber}, {"passwd", kPassword}}).text(), "0");
    QList<QNetworkReply*> replies;
    for (int i = 0; i < 12; ++i)
        replies << h.postFieldsAsync(
            ServerHarness::kLogin,
            {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", QStringLiteral("guess-%1").arg(i)}});
    for (QNetworkReply* r : replies)
        EXPECT_EQ(h.finish(r).body, "3");
    // Only five of the twelve were checked, and they close the number.
    QSqlQuery q(h.server()->store().connection());
    ASSERT_TRUE(q.prepare(QStringLiteral("SELECT COUNT(*) FROM login_misses WHERE mobile = ?")));
    q.addBindValue(kNumber);
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), 5);
    EXPECT_EQ(
        h.postFields(ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", kPassword}}).text(),
        "3");
}

// A number is its ASCII digits and nothing else: another script's digits,
// or anything around the digits, is malformed, so no two spellings show as
// one number.
TEST_F(AccountContract, OneNumberOneAccount)
{
    const QString ascii = QStringLiteral("13812345678");
    ASSERT_EQ(reg(ascii, "first").text(), "0");
    auto digits = [&](char16_t zero) {
        QString s;
        for (QChar c : ascii)
            s += QChar(char16_t(zero + (c.unicode() - '0')));
        return s;
    };
    const QStringList otherDigits = {
        digits(u'\uFF10'),  // full-width
        digits(u'\u0660'),  // Arabic-Indic
        digits(u'\u0966'),  // Devanagari
        QStringLiteral("138") + digits(u'\u06F0').mid(3),  // mixed with extended Arabic-Indic
        QString::fromUcs4(U"\U0001D7CF\U0001D7D1\U0001D7D6") + ascii.mid(3),  // mathematical bold, outside the BMP
    };
    for (const QString& typed : otherDigits) {
        EXPECT_EQ(reg(typed, "second").text(), "2") << typed.toStdString();
        EXPECT_EQ(login(typed, "first").text(), "2") << typed.toStdString();
    }
    EXPECT_EQ(login(ascii, "first").text(), "0");
    const QStringList malformed = {
        ascii + "\n",
        ascii + "\r\n",
        ascii + QChar(0x2028),
        ascii + QChar(0x2029),
        " " + ascii,
        ascii + QChar(0x200B),
        QStringLiteral("138-1234-5678"),
        QStringLiteral("\u00B9") + ascii.mid(1),  // superscript one is no decimal digit
    };
    for (const QString& typed : malformed) {
        EXPECT_EQ(reg(typed, "other").text(), "2") << typed.toStdString();
        EXPECT_EQ(login(typed, "first").text(), "2") << typed.toStdString();
    }
    EXPECT_EQ(
        h.postFields(ServerHarness::kPasswd,
                     {{"authkey", kKey}, {"mobile", digits(u'\uFF10')}, {"passwd", "first"}, {"newpasswd", "third"}})
            .text(),
        "2");
    EXPECT_EQ(h.postFields(ServerHarness::kPasswd,
                           {{"authkey", kKey}, {"mobile", ascii}, {"passwd", "first"}, {"newpasswd", "third"}})
                  .text(),
              "0");
    EXPECT_EQ(login(ascii, "third").text(), "0");
    QSqlQuery q(h.server()->store().connection());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT mobile FROM accounts WHERE mobile <> '13912345678'")));
    QStringList kept;
    while (q.next())
        kept << q.value(0).toString();
    EXPECT_EQ(kept, QStringList{ascii});
}

TEST_F(AccountContract, NoPasswordReadableInTheStore)
{
    const QString password = QStringLiteral("Zq9-unique-口令-4711");
    ASSERT_EQ(reg("13312345678", password).text(), "0");
    QSqlQuery q(h.server()->store().connection());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT pwhash FROM accounts")));
    int rows = 0;
    while (q.next()) {
        ++rows;
        EXPECT_TRUE(q.value(0).toString().startsWith(QStringLiteral("$argon2id$")));
        EXPECT_FALSE(q.value(0).toString().contains(password));
    }
    EXPECT_EQ(rows, 2);
    if (!h.isPostgres()) {
        // The file and its write-ahead log, as raw bytes.
        QByteArray bytes;
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile f(h.sqlitePath() + suffix);
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll();
        }
        ASSERT_TRUE(bytes.contains("$argon2id$"));
        EXPECT_FALSE(bytes.contains(password.toUtf8()));
        EXPECT_FALSE(bytes.contains(kPassword.toUtf8()));
    }
}

// A login rehashes the password exactly when the stored hash was made with
// other costs than the server's: {stored cost, server cost, changed}.
TEST(AccountRehash, ALoginRehashesOnlyAHashOfOtherCosts)
{
    using Cost = ServerConfig::HashCost;
    const struct {
        const char* what;
        Cost stored, server;
        bool changes;
    } cases[] = {
        {"minimum, still minimum", Cost::Minimum, Cost::Minimum, false},
        {"minimum, now interactive", Cost::Minimum, Cost::Interactive, true},
        {"interactive, now minimum", Cost::Interactive, Cost::Minimum, true},
        {"interactive, still interactive", Cost::Interactive, Cost::Interactive, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerHarness h;
        h.config.hashCost = c.stored;
        ASSERT_TRUE(h.start()) << h.startError().toStdString();
        const auto storedHash = [&] {
            QSqlQuery q(h.server()->store().connection());
            q.prepare(QStringLiteral("SELECT pwhash FROM accounts WHERE mobile = ?"));
            q.addBindValue(kNumber);
            return q.exec() && q.next() ? q.value(0).toString() : QString();
        };
        ASSERT_EQ(h.postFields(ServerHarness::kRegister, {{"mobile", kNumber}, {"passwd", kPassword}}).text(), "0");
        const QString before = storedHash();
        ASSERT_TRUE(before.startsWith(QStringLiteral("$argon2id$")));

        h.config.hashCost = c.server;
        ASSERT_TRUE(h.restart()) << h.startError().toStdString();
        ASSERT_EQ(h.postFields(ServerHarness::kLogin,
                               {{"platform", "2"},
                                {"authkey", kKey},
                                {"mobile", kNumber},
                                {"passwd", kPassword},
                                {"api", QStringLiteral("登录")}})
                      .text(),
                  "0");
        const QString after = storedHash();
        EXPECT_EQ(after != before, c.changes) << before.toStdString() << " -> " << after.toStdString();
        // Whatever it holds, the password still opens the account.
        EXPECT_EQ(h.postFields(ServerHarness::kLogin,
                               {{"platform", "2"},
                                {"authkey", kKey},
                                {"mobile", kNumber},
                                {"passwd", kPassword},
                                {"api", QStringLiteral("登录")}})
                      .text(),
                  "0");
    }
}

TEST(AccountLog, OneLinePerRequestWithoutValues)
{
    ServerHarness h;
    h.config.accessLog = true;
    ASSERT_TRUE(h.start()) << h.startError().toStdString();
    std::optional<LogCapture> capture(std::in_place);
    const QString password = QStringLiteral("LogMe-Not-99");
    h.postFields(ServerHarness::kRegister, {{"mobile", kNumber}, {"passwd", password}});
    h.postFields(ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", password}});
    h.postFields(ServerHarness::kLogin, {{"authkey", kKey}, {"mobile", kNumber}, {"passwd", "wrong-" + password}});
    h.postFields(ServerHarness::kList, {{"authkey", kKey}, {"name", QStringLiteral("当归")}, {"page", "1"}});
    // A path is logged as sent: an escaped line break cannot start a line.
    h.get("no/such%0Aforged%20200");
    // A method holding a terminal's escape sequence reaches the log escaped.
    h.rawExchange("G\x1b[2JET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const QStringList lines = capture->captured();
    capture.reset();
    const QString all = lines.join('\n');
    EXPECT_EQ(lines.filter(QStringLiteral("POST /tevrin/api/user.php?action=login 200")).size(), 2)
        << all.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("POST /tevrin/api/user.php?action=reg 200")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("POST /AjaxServices/DuzuVavGetInformation.ashx 200")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("GET /no/such%0Aforged%20200 404")).size(), 1) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("\nforged")));
    EXPECT_EQ(lines.filter(QStringLiteral("G\\x1b[2JET /healthz 405")).size(), 1) << all.toStdString();
    EXPECT_FALSE(all.contains(QChar(0x1b)));
    // A path of kilobytes is logged shortened (a request line over 8 KiB is
    // refused before it is routed).
    {
        LogCapture longPath;
        EXPECT_EQ(h.get(QStringLiteral("x").repeated(7000)).status, 404);
        const QStringList logged = longPath.captured().filter(QStringLiteral("GET /xxx"));
        ASSERT_EQ(logged.size(), 1) << longPath.joined().left(300).toStdString();
        EXPECT_LT(logged[0].size(), 1200);
        EXPECT_TRUE(logged[0].contains(QStringLiteral("(7001 characters) 404"))) << logged[0].right(60).toStdString();
    }
    for (const QString& secret : {password, kKey, kNumber, QStringLiteral("当归")})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
}

}  // namespace
