#pragma once

#include <QString>
#include <QVariantMap>

class KavoRequest;
class KavoRequestDelegate;

// The endpoint facade: one class operation per service call. Each builds a
// KavoRequest, starts it and returns at once; the answer reaches the delegate
// later. A started request stays alive until its last callback has run, or
// until its delegate goes away (which cancels it), and is then released, so
// the returned pointer is valid only until then.
// Server base URLs come from ServiceConfig::current().
class DSTevrin {
public:
    // Account server: ServiceConfig accountServer + "tevrin/api/" + methodName,
    // POST, sent once at most (KavoRequest::setSentOnce): every call there
    // changes something or counts a guess. The market insert is sent once
    // too; the listing may be sent again by Qt's HTTP layer, and once more
    // on a new connection after a deadline or a reset (see KavoRequest).
    static KavoRequest* postRequestWithMethodName1(const QString& methodName, const QVariantMap& params,
                                                   int postDataType, KavoRequestDelegate* delegate,
                                                   const QVariantMap& headers = {});
    // Market web site: HttpRequestDomain() + methodName, POST.
    static KavoRequest* postRequestWithMethodName(const QString& methodName, const QVariantMap& params,
                                                  int postDataType, KavoRequestDelegate* delegate);
    // baseUrl (HttpRequestDomain() when null or empty) + methodName, with the
    // given method and a form body; the only way to issue a GET.
    static KavoRequest* requestWithUrl(const QString& baseUrl, const QString& methodName, const QVariantMap& params,
                                       const QString& httpMethod, KavoRequestDelegate* delegate);

    // The six calls; every one a POST with a multipart body carrying every
    // entry of the bag (fields left from earlier calls too; the servers
    // ignore what they do not use). The fields the caller sets, and what it
    // relies on in the answer:
    //
    // Account server, plain text that starts with a decimal reply code:
    //  - user.php?action=login: platform, authkey (access key), mobile,
    //    passwd, api. 0 success; 1 number or password empty; 2 number
    //    malformed; 3 number or password wrong; 4 account may not log in.
    //  - user.php?action=reg: mobile, passwd (platform and authkey after a
    //    logout). 0 success; 1 empty; 2 malformed; 3 already registered;
    //    4 registration closed.
    //  - user.php?action=passwd: platform, authkey, mobile, passwd (old),
    //    newpasswd. 0 success; 1 a field empty; 2 malformed; 3 old password
    //    wrong.
    //  - post.php: the post fields, operate and code "1". The answer is only
    //    logged.
    // A reply that does not start with a number is a failure.
    //
    // Market web site, JSON:
    //  - DuzuVavGetInformation.ashx: authkey, t, type, api, order, name,
    //    page. An object with "result" (array of post records) and "total"
    //    (count of matching posts).
    //  - DuzuVavInsertInformation.ashx: the post fields, authkey (the post's
    //    content digest), operate and code "0". An object with "errno" (0 or
    //    absent: stored) and "error" (the message otherwise).
    //  - DuzuVavGetTrend.ashx: authkey, name, type, days. An object with the
    //    material's per-day counts and prices ("points"; see the server's
    //    README).
    static void userLogin(const QVariantMap& params, KavoRequestDelegate* delegate);  // user.php?action=login
    static void userRegister(const QVariantMap& params, KavoRequestDelegate* delegate);  // user.php?action=reg
    static void userPasswd(const QVariantMap& params, KavoRequestDelegate* delegate);  // user.php?action=passwd
    static void posttoKavo(const QVariantMap& params, KavoRequestDelegate* delegate);  // post.php
    static void list(const QVariantMap& params, KavoRequestDelegate* delegate);  // DuzuVavGetInformation.ashx
    static void post(const QVariantMap& params, KavoRequestDelegate* delegate);  // DuzuVavInsertInformation.ashx
    static void trend(const QVariantMap& params, KavoRequestDelegate* delegate);  // DuzuVavGetTrend.ashx

    // The calls that change something, carrying an Idempotency-Key header:
    // a random id made when the user taps (newIdempotencyKey()) and sent
    // again with a retry of the same call, so that the server answers the
    // retry with the first outcome.
    static void userLogin(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key);
    static void userRegister(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key);
    static void userPasswd(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key);
    static void post(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key);
    static QString newIdempotencyKey();
    static constexpr char kIdempotencyHeader[] = "Idempotency-Key";

    // The settings in force.
    static QString accountServerBaseURL();
    static QString HttpRequestDomain();
    static QString accessKey();
};
