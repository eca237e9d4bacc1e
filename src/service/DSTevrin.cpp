#include "service/DSTevrin.h"

#include "service/KavoRequest.h"
#include "service/ServiceConfig.h"
#include "service/SessionToken.h"

#include "foundation/CredentialStore.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"

#include <QTimer>

#include <functional>
#include <memory>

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

// The Idempotency-Key header of a call, none without a key.
QVariantMap keyHeader(const QString& key)
{
    if (key.isEmpty())
        return {};
    return {{QString::fromLatin1(DSTevrin::kIdempotencyHeader), key}};
}

// The headers of a write: the session of the logged-in account and the
// call's key.
QVariantMap writeHeaders(const QString& key)
{
    QVariantMap headers = SessionToken::authorizationHeader();
    headers.insert(keyHeader(key));
    return headers;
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

namespace {

// The login a write waits for; then the write goes, whatever the login's
// answer (a session it brought is kept by the request).
class LoginBeforeWrite : public KavoRequestDelegate {
public:
    LoginBeforeWrite(KavoRequestDelegate* writer, std::function<void()> write)
        : m_writer(writer)
        , m_write(std::move(write))
    {
    }
    void requestDidFailWithError(KavoRequest*, const KavoError&) override { done(); }
    bool requestDidLoadErrorAnswer(KavoRequest*, int, const QByteArray&) override
    {
        done();
        return true;
    }
    bool requestDidLoadRawResponse(KavoRequest*, const QByteArray&) override
    {
        done();
        return true;
    }

private:
    void done()
    {
        if (m_done)
            return;
        m_done = true;
        if (KavoRequestDelegate::isAlive(m_writer))
            m_write();
        // Not while its request still calls it.
        QTimer::singleShot(0, [this] { delete this; });
    }
    KavoRequestDelegate* m_writer;
    std::function<void()> m_write;
    bool m_done = false;
};

// Sends a write with the session of the logged-in account. A login kept
// from before sessions (a number and a password, no session) logs in with
// the stored password first, so that the write goes with a session.
void withSession(KavoRequestDelegate* writer, std::function<void()> write)
{
    const QString mobile = UserDefaults::standardUserDefaults()->stringForKey(SettingsKeys::mobileRegister);
    SessionToken::whenKnown([writer, write, mobile](const QByteArray& token) {
        if (!KavoRequestDelegate::isAlive(writer))
            return;
        if (!token.isEmpty() || mobile.isEmpty()) {
            write();
            return;
        }
        CredentialStore* store = CredentialStore::shared();
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            store, &CredentialStore::passwordRead, store,
            [connection, writer, write, mobile](bool ok, const QString& password) {
                QObject::disconnect(*connection);
                if (!KavoRequestDelegate::isAlive(writer))
                    return;
                if (!ok || password.isEmpty()) {
                    write();
                    return;
                }
                const QVariantMap params = {{QStringLiteral("platform"), QStringLiteral("2")},
                                            {QStringLiteral("authkey"), DSTevrin::accessKey()},
                                            {QStringLiteral("mobile"), mobile},
                                            {QStringLiteral("passwd"), password}};
                DSTevrin::postRequestWithMethodName1(QStringLiteral("user.php?action=login"), params,
                                                     KavoRequest::MultipartBody, new LoginBeforeWrite(writer, write));
            });
        store->readPassword();
    });
}

// An account server call that writes (the mirror, the password change):
// sent once, with the session of the logged-in account. The password
// change proves the account with the old password itself: it takes the
// session as it is and logs in for none.
void writeRequest(const QString& methodName, const QVariantMap& params, KavoRequestDelegate* delegate, bool loginFirst,
                  const QString& key = QString())
{
    auto send = [methodName, params, delegate, key] {
        const QString url = DSTevrin::accountServerBaseURL() + QStringLiteral("tevrin/api/") + methodName;
        KavoRequest* request = KavoRequest::getRequestWithParams(
            params, QStringLiteral("POST"), KavoRequest::MultipartBody, delegate, url, writeHeaders(key));
        request->setSentOnce(true);
        startAndRelease(request);
    };
    if (loginFirst)
        withSession(delegate, send);
    else
        send();
}

}  // namespace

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
    userLogin(params, delegate, QString());
}

void DSTevrin::userRegister(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    userRegister(params, delegate, QString());
}

void DSTevrin::userPasswd(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    userPasswd(params, delegate, QString());
}

void DSTevrin::posttoKavo(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    writeRequest(QStringLiteral("post.php"), params, delegate, true);
}

void DSTevrin::list(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    postRequestWithMethodName(QStringLiteral("DuzuVavGetInformation.ashx"), params, KavoRequest::MultipartBody,
                              delegate);
}

void DSTevrin::trend(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    postRequestWithMethodName(QStringLiteral("DuzuVavGetTrend.ashx"), params, KavoRequest::MultipartBody, delegate);
}

void DSTevrin::post(const QVariantMap& params, KavoRequestDelegate* delegate)
{
    post(params, delegate, QString());
}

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
    writeRequest(QStringLiteral("user.php?action=passwd"), params, delegate, false, key);
}

void DSTevrin::post(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key)
{
    const QString url = HttpRequestDomain() + QStringLiteral("DuzuVavInsertInformation.ashx");
    // The session of the logged-in account says whose post it is.
    withSession(delegate, [params, delegate, url, key] {
        KavoRequest* request = KavoRequest::getRequestWithParams(
            params, QStringLiteral("POST"), KavoRequest::MultipartBody, delegate, url, writeHeaders(key));
        // An insert sent twice is two posts.
        request->setSentOnce(true);
        startAndRelease(request);
    });
}
