#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// How a plain-text answer of the account server (login, registration,
// password change) becomes a reply code and a message.
//
// The body is read as UTF-8. The reply code is the decimal integer at the
// start of the text: leading white space is skipped, then an optional sign
// and the digits that follow are read. Only the code 0 is a success. A
// non-zero code takes its message from the calling screen's table, or the
// reply text itself when the table does not list it. A body that is not
// valid UTF-8 (its text is then empty) or whose text does not begin with a
// number is a failure with the text as its message.
class AccountReply {
public:
    static AccountReply fromBody(const QByteArray& body);

    // The body as text; empty when the body is not valid UTF-8.
    QString text() const { return m_text; }
    // The number the text begins with, if it begins with one.
    std::optional<long long> code() const { return m_code; }
    bool isSuccess() const { return m_code && *m_code == 0; }
    // What a failure shows: the table's message for the code, else the text.
    QString message(const QHash<int, QString>& table) const;

private:
    QString m_text;
    std::optional<long long> m_code;
};
