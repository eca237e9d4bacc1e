#include "service/DSTevrin.h"

#include "service/KavoRequest.h"
#include "service/ServiceConfig.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

namespace {

// What holds the requests started here. A request is let go of by a
// deferred delete after its last callback; one still running when the
// program ends (or cancelled as its delegate goes, after the event loop has
// stopped) would never be: the holder goes at the end with what it holds.
QPointer<QObject>& holder()
{
    static QPointer<QObject> object;
    return object;
}

void deleteHolder()
{
    delete holder().data();
}

QObject* requestHolder()
{
    QPointer<QObject>& object = holder();
    if (!object) {
        object = new QObject;
        qAddPostRoutine(deleteHolder);
    }
    return object;
}

// Starts the request and keeps it until its last callback has run; then it
// is released.
KavoRequest* startAndRelease(KavoRequest* request)
{
    request->setParent(requestHolder());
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
                                                  int postDataType, KavoRequestDelegate* delegate,
                                                  const QVariantMap& headers)
{
    const QString url = accountServerBaseURL() + QStringLiteral("tevrin/api/") + methodName;
    KavoRequest* request
        = KavoRequest::getRequestWithParams(params, QStringLiteral("POST"), postDataType, delegate, url, headers);
    // Every account server call changes something, or counts a guess.
    request->setSentOnce(true);
    return startAndRelease(request);
}

KavoRequest* DSTevrin::postRequestWithMethodName(const QString& methodName, const QVariantMap& params, int postDataType,
                                                 KavoRequestDelegate* delegate)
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
    post(params, delegate, QString());
}

namespace {

QVariantMap keyHeader(const QString& key)
{
    if (key.isEmpty())
        return {};
    return {{QString::fromLatin1(DSTevrin::kIdempotencyHeader), key}};
}

}  // namespace

QString DSTevrin::newIdempotencyKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void DSTevrin::userLogin(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key)
{
    postRequestWithMethodName1(QStringLiteral("user.php?action=login"), params, KavoRequest::MultipartBody, delegate,
                               keyHeader(key));
}

void DSTevrin::userRegister(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key)
{
    postRequestWithMethodName1(QStringLiteral("user.php?action=reg"), params, KavoRequest::MultipartBody, delegate,
                               keyHeader(key));
}

void DSTevrin::userPasswd(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key)
{
    postRequestWithMethodName1(QStringLiteral("user.php?action=passwd"), params, KavoRequest::MultipartBody, delegate,
                               keyHeader(key));
}

void DSTevrin::post(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key)
{
    const QString url = HttpRequestDomain() + QStringLiteral("DuzuVavInsertInformation.ashx");
    KavoRequest* request = KavoRequest::getRequestWithParams(params, QStringLiteral("POST"), KavoRequest::MultipartBody,
                                                             delegate, url, keyHeader(key));
    // An insert sent twice is two posts.
    request->setSentOnce(true);
    startAndRelease(request);
}
