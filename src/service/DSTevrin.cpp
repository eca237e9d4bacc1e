#include "DSTevrin.h"

#include "KavoRequest.h"
#include "ServiceConfig.h"

namespace {

// Starts the request and keeps it until its last callback has run; then it
// is released.
KavoRequest* startAndRelease(KavoRequest* request)
{
    QObject::connect(request, &KavoRequest::ended, request, &QObject::deleteLater);
    request->connect();
    return request;
}

}  // namespace

QString DSTevrin::accountServerBaseURL()
{
    return ServiceConfig::current().accountServer;
}

QString DSTevrin::HttpRequestDomain()
{
    return ServiceConfig::current().marketServer;
}

QString DSTevrin::accessKey()
{
    return ServiceConfig::current().accessKey;
}

KavoRequest* DSTevrin::postRequestWithMethodName1(const QString& methodName, const QVariantMap& params,
                                                  int postDataType, KavoRequestDelegate* delegate)
{
    const QString url = accountServerBaseURL() + QStringLiteral("tevrin/api/") + methodName;
    return startAndRelease(
        KavoRequest::getRequestWithParams(params, QStringLiteral("POST"), postDataType, delegate, url, {}));
}

KavoRequest* DSTevrin::postRequestWithMethodName(const QString& methodName, const QVariantMap& params,
                                                 int postDataType, KavoRequestDelegate* delegate)
{
    const QString url = HttpRequestDomain() + methodName;
    return startAndRelease(
        KavoRequest::getRequestWithParams(params, QStringLiteral("POST"), postDataType, delegate, url, {}));
}

KavoRequest* DSTevrin::requestWithUrl(const QString& baseUrl, const QString& methodName, const QVariantMap& params,
                                      const QString& httpMethod, KavoRequestDelegate* delegate)
{
    const QString url = (baseUrl.isEmpty() ? HttpRequestDomain() : baseUrl) + methodName;
    return startAndRelease(
        KavoRequest::getRequestWithParams(params, httpMethod, KavoRequest::FormBody, delegate, url, {}));
}

void DSTevrin::userLogin(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    postRequestWithMethodName1(QStringLiteral("user.php?action=login"), params, KavoRequest::MultipartBody, delegate);
}

void DSTevrin::userRegister(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    postRequestWithMethodName1(QStringLiteral("user.php?action=reg"), params, KavoRequest::MultipartBody, delegate);
}

void DSTevrin::userPasswd(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    postRequestWithMethodName1(QStringLiteral("user.php?action=passwd"), params, KavoRequest::MultipartBody, delegate);
}

void DSTevrin::posttoKavo(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    postRequestWithMethodName1(QStringLiteral("post.php"), params, KavoRequest::MultipartBody, delegate);
}

void DSTevrin::list(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    postRequestWithMethodName(QStringLiteral("DuzuVavGetInformation.ashx"), params, KavoRequest::MultipartBody,
                              delegate);
}

void DSTevrin::post(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    postRequestWithMethodName(QStringLiteral("DuzuVavInsertInformation.ashx"), params, KavoRequest::MultipartBody,
                              delegate);
}
