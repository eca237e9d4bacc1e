/*
 * Checks how the body of an account call is read as a number and as a message for the user. Each
 * case goes through AccountReply::fromBody(), and its success flag, code and message are compared,
 * the message with the login screen's table.
 */
#include "accounts/AccountReply.h"
#include "accounts/TevrinViewController.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ReplyCase {
    QByteArray body;
    bool success;
    // Empty when the body has no readable number, which is not the same as code 0, the success.
    std::optional<long long> code;
    QString message;  // with the login screen's table
};

TEST(AccountReply, TurnsTheBodyIntoACodeAndAMessage)
{
    const QString page = QStringLiteral("<html><body><h1>502 Bad Gateway</h1></body></html>");
    // Blanks and a sign may precede the number, text after it is ignored, and a number too large
    // stops at LLONG_MAX. A code missing from the table, like 7, shows the body itself.
    const ReplyCase cases[] = {
        {"0", true, 0, QStringLiteral("0")},
        {" 2", false, 2, QStringLiteral("手机号码格式错误！")},
        {"\t\n3\n", false, 3, QStringLiteral("手机号码或密码错误！")},
        {"+0", true, 0, QStringLiteral("+0")},
        {"-1", false, -1, QStringLiteral("-1")},
        {"3", false, 3, QStringLiteral("手机号码或密码错误！")},
        {"4", false, 4, QStringLiteral("当前账户不允许登录！")},
        {"7", false, 7, QStringLiteral("7")},
        {"0abc", true, 0, QStringLiteral("0abc")},
        {"99999999999999999999", false, LLONG_MAX, QStringLiteral("99999999999999999999")},
        {"error", false, std::nullopt, QStringLiteral("error")},
        {"", false, std::nullopt, QString()},
        {"\xff\xfe"
         "0",
         false, std::nullopt, QString()},  // not UTF-8
        {"0\xc3", false, std::nullopt, QString()},  // cut inside a character
        {page.toUtf8(), false, std::nullopt, page},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const AccountReply reply = AccountReply::fromBody(c.body);
        EXPECT_EQ(reply.isSuccess(), c.success);
        EXPECT_EQ(reply.code(), c.code);
        EXPECT_EQ(reply.message(TevrinViewController::replyMessages()), c.message);
    }
    // The text is kept exactly as it came, blanks included.
    EXPECT_EQ(AccountReply::fromBody(" 2").text(), QStringLiteral(" 2"));
    EXPECT_EQ(AccountReply::fromBody("当归").text(), QStringLiteral("当归"));
}

}  // namespace
