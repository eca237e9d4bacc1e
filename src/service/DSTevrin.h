#pragma once

#include <QString>
#include <QVariantMap>

class KavoRequest;
class KavoRequestDelegate;

// The endpoint facade: one class operation per service call. Each builds a
// KavoRequest, starts it and returns at once; the answer reaches the delegate
// later. A started request stays alive until its last callback has run and
// is then released, so the returned pointer is valid only until then.
// Server base URLs come from ServiceConfig::current().
class DSTevrin {
public:
    // Account server: ServiceConfig accountServer + "tevrin/api/" + methodName, POST.
    static KavoRequest* postRequestWithMethodName1(const QString& methodName, const QVariantMap& params,
                                                   int postDataType, KavoRequestDelegate* delegate);
    // Market web site: HttpRequestDomain() + methodName, POST.
    static KavoRequest* postRequestWithMethodName(const QString& methodName, const QVariantMap& params,
                                                  int postDataType, KavoRequestDelegate* delegate);
    // baseUrl (HttpRequestDomain() when null or empty) + methodName, with the
    // given method and a form body; the only way to issue a GET.
    static KavoRequest* requestWithUrl(const QString& baseUrl, const QString& methodName,
                                       const QVariantMap& params, const QString& httpMethod,
                                       KavoRequestDelegate* delegate);

    // The six calls; every one a POST with a multipart body.
    static void userLogin(const QVariantMap& params, KavoRequestDelegate* delegate);     // user.php?action=login
    static void userRegister(const QVariantMap& params, KavoRequestDelegate* delegate);  // user.php?action=reg
    static void userPasswd(const QVariantMap& params, KavoRequestDelegate* delegate);    // user.php?action=passwd
    static void posttoKavo(const QVariantMap& params, KavoRequestDelegate* delegate);    // post.php
    static void list(const QVariantMap& params, KavoRequestDelegate* delegate);          // DuzuVavGetInformation.ashx
    static void post(const QVariantMap& params, KavoRequestDelegate* delegate);          // DuzuVavInsertInformation.ashx

    // The settings in force.
    static QString accountServerBaseURL();
    static QString HttpRequestDomain();
    static QString accessKey();
};
