#include "service/KavoRequest.h"

#include "foundation/NetworkActivity.h"
#include "service/DictionaryAdditions.h"
#include "service/JsonReader.h"
#include "service/PellUtil.h"
#include "service/ServiceAlert.h"
#include "service/ServiceConfig.h"
#include "service/ServiceLog.h"
#include "service/SessionToken.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cstring>

namespace {

constexpr int kMaxNesting = 512;
// What the loader may hold of a body before it is read here.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Errors that Qt derives from an HTTP error status: the body still arrived,
// and the status is not judged here. (Qt names a 407 a proxy error even when
// the server itself sent it.)
bool isStatusError(QNetworkReply::NetworkError e)
{
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
        || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError)
        || e == QNetworkReply::ProtocolInvalidOperationError || e == QNetworkReply::ProxyAuthenticationRequiredError;
}

// Whether the reply's error only names the HTTP error status that arrived.
// Qt gives some faults of the body the same codes (a failed decompression
// is UnknownContentError), so an error counts as the status's only when a
// real error status came with the head.
bool isAnswerWithErrorStatus(QNetworkReply* reply, QNetworkReply::NetworkError e)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 400 && isStatusError(e);
}

const char* errorName(QNetworkReply::NetworkError e)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e);
    return name ? name : "UnknownError";
}

QString describeForLog(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
        return QStringLiteral("object of %1 entries").arg(value.toMap().size());
    case QMetaType::QVariantList:
        return QStringLiteral("array of %1 elements").arg(value.toList().size());
    default:
        return QStringLiteral("nothing decoded");
    }
}

QString tooLargeText(qint64 limit)
{
    return QStringLiteral("The response is larger than %1 bytes").arg(limit);
}

// A body that can be read once only: sequential and never reset, so that
// Qt, told not to keep a copy of it, cannot send the request again.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(const QByteArray& bytes)
        : m_bytes(bytes)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }
    qint64 size() const override { return m_bytes.size(); }
    bool atEnd() const override { return m_read >= m_bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_bytes.size()) - m_read);
        if (n <= 0)
            return m_read >= m_bytes.size() ? -1 : 0;
        std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

}  // namespace

KavoRequest* KavoRequest::getRequestWithParams(const QVariantMap& params, const QString& httpMethod, int postDataType,
                                               KavoRequestDelegate* delegate, const QString& requestURL,
                                               const QVariantMap& headerFieldsInfo)
{
    auto* request = new KavoRequest;
    request->setParams(params);
    request->setHttpMethod(httpMethod);
    request->setPostDataType(postDataType);
    request->setDelegate(delegate);
    request->setUrl(requestURL);
    request->setHeaderFieldsInfo(headerFieldsInfo);
    return request;
}

KavoRequest::KavoRequest(QObject* parent)
    : QObject(parent)
    , m_maxResponseBytes(ServiceConfig::current().maxResponseBytes)
{
}

KavoRequest::~KavoRequest()
{
    setDelegate(nullptr);
    if (m_connection) {
        QNetworkReply* reply = m_connection;
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
        // A cancelled transfer has ended too.
        NetworkActivity::instance()->setNetworkActivityIndicatorVisible(false);
    }
}

namespace {

QPointer<QNetworkAccessManager>& theManager()
{
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

// The manager's HTTP thread may still be closing sockets when the manager
// goes; as a child of the application object it would go while that object
// is half torn down, and the thread's last events would reach a dead
// application (a crash at exit). A post routine runs first, while the
// application is whole.
void deleteManager()
{
    delete theManager().data();
}

}  // namespace

QNetworkAccessManager* KavoRequest::networkAccessManager()
{
    QPointer<QNetworkAccessManager>& manager = theManager();
    if (!manager) {
        manager = new QNetworkAccessManager;
        // Redirects are followed, but never from https down to http.
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        qAddPostRoutine(deleteManager);
    }
    return manager;
}

QString KavoRequest::serializeURL(const QString& url, const QVariantMap& params, const QString& httpMethod)
{
    if (httpMethod.toUpper() != QLatin1String("GET"))
        return url;
    const QString query = stringFromDictionary(params);
    if (query.isEmpty())
        return url;
    const QChar joiner = QUrl(url).hasQuery() ? u'&' : u'?';
    return url + joiner + query;
}

QString KavoRequest::stringFromDictionary(const QVariantMap& dict)
{
    QStringList pairs;
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
        if (it.value().metaType().id() != QMetaType::QString) {
            qCWarning(lcService, "Please Use NSString for this kind of params");
            continue;
        }
        if (it.key() == QLatin1String("api") || it.key() == QLatin1String("urlencode"))
            continue;
        pairs.append(it.key() + u'=' + PellUtil::URLEncodedString(it.value().toString()));
    }
    return pairs.join(u'&');
}

QVariant KavoRequest::parseJsonData(const QByteArray& data)
{
    return JsonReader::read(data, kMaxNesting);
}

void KavoRequest::utfAppendBody(QByteArray& body, const QString& string)
{
    body.append(string.toUtf8());
}

QByteArray KavoRequest::generatePostBody() const
{
    QByteArray body;
    if (m_postDataType != MultipartBody) {
        utfAppendBody(body, stringFromDictionary(m_params));
        return body;
    }
    const QByteArray boundaryLine = QByteArray("--") + kStringBoundary + "\r\n";
    body.append(boundaryLine);
    QVariantMap binaries;
    for (auto it = m_params.constBegin(); it != m_params.constEnd(); ++it) {
        const int id = it.value().metaType().id();
        if (id == QMetaType::QByteArray || it.value().metaType() == QMetaType::fromType<KavoImage>()) {
            binaries.insert(it.key(), it.value());
            continue;
        }
        body.append("Content-Disposition: form-data; name=\"");
        utfAppendBody(body, it.key());
        body.append("\"\r\n\r\n");
        utfAppendBody(body, Additions::stringForm(it.value()));
        body.append("\r\n");
        body.append(boundaryLine);
    }
    for (auto it = binaries.constBegin(); it != binaries.constEnd(); ++it) {
        if (it.value().metaType().id() == QMetaType::QByteArray) {
            body.append("Content-Disposition: form-data; name=\"");
            utfAppendBody(body, it.key());
            body.append("\"\r\nContent-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n");
            body.append(it.value().toByteArray());
        } else {
            body.append("Content-Disposition: form-data; name=\"");
            utfAppendBody(body, it.key());
            body.append("\"; filename=\"");
            utfAppendBody(body, it.key());
            body.append(".png\"\r\nContent-Type: image/*\r\nContent-Transfer-Encoding: binary\r\n\r\n");
            body.append(it.value().value<KavoImage>().png);
        }
        body.append("\r\n");
        body.append(boundaryLine);
    }
    return body;
}

void KavoRequest::setDelegate(KavoRequestDelegate* delegate)
{
    if (delegate == m_delegate)
        return;
    if (m_delegate)
        std::erase(m_delegate->m_requests, this);
    m_delegate = delegate;
    m_delegateGone = false;
    if (m_delegate)
        m_delegate->m_requests.push_back(this);
}

void KavoRequest::delegateWentAway()
{
    setDelegate(nullptr);
    m_delegateGone = true;
    if (!m_connection)
        return;
    qCInfo(lcService, "the delegate went away: transfer cancelled");
    if (!m_finishing)
        NetworkActivity::instance()->setNetworkActivityIndicatorVisible(false);
    endTransfer();
}

void KavoRequest::connect()
{
    if (m_connection || m_delegateGone)
        return;  // a request is started once, and only while its delegate lives
    if (m_delegate)
        m_delegate->requestLoading(this);
    if (m_delegateGone)
        return;
    qCInfo(lcService, "start networkActivityIndicatorVisible");
    NetworkActivity::instance()->setNetworkActivityIndicatorVisible(true);
    const ServiceConfig& config = ServiceConfig::current();
    startAttempt(networkAccessManager(), config.transferTimeoutMs,
                 m_deadlineMs > 0 ? m_deadlineMs : (m_sentOnce ? config.changeDeadlineMs : config.listDeadlineMs));
}

void KavoRequest::startAttempt(QNetworkAccessManager* manager, int idleMs, int deadlineMs)
{
    const QString urlString = serializeURL(m_url, m_params, m_httpMethod);
    const bool isGet = m_httpMethod.toUpper() == QLatin1String("GET");
    // The query of a GET carries parameter values: never logged.
    // QUrl writes an escaped unreserved character as the character itself,
    // so a GB18030 trail byte in the ASCII range (%39 in "%94%39%FC%36")
    // goes on the wire as "9"; the server decodes both to the same bytes.
    const QUrl url(urlString);
    const QUrl shown = url.adjusted(QUrl::RemoveUserInfo | (isGet ? QUrl::RemoveQuery : QUrl::None));
    qCInfo(lcService).noquote() << "url:" + shown.toString();

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(idleMs);
    // A kept connection is not used once it has been idle for long: the
    // server may be closing it as the request is written.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                         ServiceConfig::current().keptConnectionSeconds);

    const bool hasBody = m_httpMethod.toUpper() == QLatin1String("POST");
    QByteArray body;
    if (hasBody) {
        if (m_postDataType == MultipartBody)
            request.setRawHeader("Content-Type", QByteArray("multipart/form-data; boundary=") + kStringBoundary);
        body = generatePostBody();
    }
    // Compressed bodies are decoded here, not by the loader, so that their
    // size is counted and their end checked (see ContentDecoder). An extra
    // header may ask otherwise.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    for (auto it = m_headerFieldsInfo.constBegin(); it != m_headerFieldsInfo.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), Additions::stringForm(it.value()).toUtf8());

    const QByteArray verb = m_httpMethod.toUtf8();
    QNetworkReply* reply = nullptr;
    if (hasBody && m_sentOnce) {
        auto* once = new OneShotBody(body);
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        reply = manager->sendCustomRequest(request, verb, once);
        once->setParent(reply);
    } else {
        reply = hasBody ? manager->sendCustomRequest(request, verb, body) : manager->sendCustomRequest(request, verb);
    }
    reply->setReadBufferSize(kReadBufferBytes);
    m_connection = reply;
    m_responseText.clear();
    m_headReported = false;
    m_decoder = ContentDecoder(ContentDecoder::Coding::Identity, m_maxResponseBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, &KavoRequest::onResponseHead);
    QObject::connect(reply, &QNetworkReply::redirected, this, [this](const QUrl&) { m_responseText.clear(); });
    QObject::connect(reply, &QIODevice::readyRead, this, &KavoRequest::onBodyData);
    QObject::connect(reply, &QNetworkReply::finished, this, &KavoRequest::onFinished);
    QObject::connect(reply, &QNetworkReply::uploadProgress, this,
                     [this](qint64 sent, qint64) { m_bodyBytesSent = qMax(m_bodyBytesSent, sent); });
    if (!m_deadline) {
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        QObject::connect(m_deadline, &QTimer::timeout, this, [this] {
            failTransfer(QNetworkReply::TimeoutError, QStringLiteral("The call did not complete in time"));
        });
    }
    m_deadline->start(qMax(1, deadlineMs));
    qCInfo(lcService, "connect");
}

bool KavoRequest::retryOnFreshConnection(QNetworkReply::NetworkError code)
{
    // Only a call that is safe to repeat, once, and only after a deadline
    // or a reset: the server may never have seen the first.
    const bool deadlineOrReset = code == QNetworkReply::TimeoutError || code == QNetworkReply::OperationCanceledError
        || code == QNetworkReply::RemoteHostClosedError;
    if (m_sentOnce || m_retried || m_delegateGone || !deadlineOrReset)
        return false;
    m_retried = true;
    qCWarning(lcService, "the call is sent again on a new connection: %s", errorName(code));
    dropConnection();
    // A manager of its own has no kept connections: the new attempt cannot
    // land on one that died with the first.
    m_freshManager = new QNetworkAccessManager(this);
    m_freshManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    const ServiceConfig& config = ServiceConfig::current();
    startAttempt(m_freshManager, config.retryTransferTimeoutMs, config.retryDeadlineMs);
    return true;
}

bool KavoRequest::loading() const
{
    return !m_connection.isNull();
}

void KavoRequest::onResponseHead()
{
    QNetworkReply* reply = m_connection;
    if (!reply || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    // Qt may announce a redirect's head twice, the second time under the URL
    // it is about to follow: a head equal to the last one (status and header
    // lines) is not reported again.
    const QList<QNetworkReply::RawHeaderPair> headers = reply->rawHeaderPairs();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A session the account server gives is kept for the writing calls.
    if (const QByteArray session = reply->rawHeader(SessionToken::kHeader); !session.isEmpty())
        SessionToken::remember(session);
    if (m_headReported && m_lastHeadStatus == status && m_lastHeadHeaders == headers)
        return;
    m_headReported = true;
    m_lastHeadStatus = status;
    m_lastHeadHeaders = headers;
    qCDebug(lcService, "didReceiveResponse");
    // A new response head (after a redirect, say) restarts the body.
    m_responseText.clear();
    m_decoder = ContentDecoder(ContentDecoder::codingFor(reply->rawHeader("Content-Encoding")), m_maxResponseBytes);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (m_delegate) {
        KavoURLResponse response;
        response.url = reply->url();
        response.statusCode = status;
        response.contentType = reply->rawHeader("Content-Type");
        response.headers = headers;
        QPointer<KavoRequest> self(this);
        m_delegate->requestDidReceiveResponse(this, response);
        if (!self || m_connection != reply)
            return;
    }
    if (length.isValid() && length.toLongLong() > m_maxResponseBytes) {
        failTransfer(QNetworkReply::UnknownContentError, tooLargeText(m_maxResponseBytes));
        return;
    }
    if (length.isValid() && m_decoder.coding() == ContentDecoder::Coding::Identity)
        m_responseText.reserve(length.toLongLong());
}

void KavoRequest::onBodyData()
{
    QNetworkReply* reply = m_connection;
    if (!reply)
        return;
    qCDebug(lcService, "didReceiveData");
    switch (m_decoder.feed(reply->readAll(), m_responseText)) {
    case ContentDecoder::Result::Ok:
        return;
    case ContentDecoder::Result::TooLarge:
        failTransfer(QNetworkReply::UnknownContentError, tooLargeText(m_maxResponseBytes));
        return;
    case ContentDecoder::Result::Corrupt:
        failTransfer(QNetworkReply::ProtocolFailure, QStringLiteral("The compressed response is corrupt"));
        return;
    }
}

void KavoRequest::onFinished()
{
    QNetworkReply* reply = m_connection;
    if (!reply)
        return;
    onBodyData();  // what is still buffered
    if (m_connection != reply)
        return;  // that ended it
    const QNetworkReply::NetworkError code = reply->error();
    if (code != QNetworkReply::NoError && !isAnswerWithErrorStatus(reply, code)) {
        failTransfer(code, reply->errorString());
        return;
    }
    if (!m_decoder.complete()) {
        failTransfer(QNetworkReply::ProtocolFailure, QStringLiteral("The compressed response was cut short"));
        return;
    }

    m_finishing = true;
    QPointer<KavoRequest> self(this);
    qCInfo(lcService, "connectionDidFinishLoading stop networkActivityIndicatorVisible");
    NetworkActivity::instance()->setNetworkActivityIndicatorVisible(false);
    const QByteArray data = m_responseText;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        handleErrorAnswer(status, code, reply->errorString(), data);
    else
        handleResponseData(data);
    if (!self)
        return;
    endTransfer();
}

void KavoRequest::handleErrorAnswer(int statusCode, QNetworkReply::NetworkError code, const QString& description,
                                    const QByteArray& data)
{
    QPointer<KavoRequest> self(this);
    if (m_delegate && m_delegate->requestDidLoadErrorAnswer(this, statusCode, data))
        return;
    if (!self || m_delegateGone)
        return;
    qCWarning(lcService, "didFailWithError: an answer with the status %d", statusCode);
    KavoError error;
    error.code = code == QNetworkReply::NoError ? QNetworkReply::UnknownServerError : code;
    error.description = description;
    error.kind = KavoError::Kind::ErrorStatus;
    error.statusCode = statusCode;
    error.bodySent = true;
    failWithError(error);
}

void KavoRequest::failTransfer(QNetworkReply::NetworkError code, const QString& description)
{
    QNetworkReply* reply = m_connection;
    if (!reply)
        return;
    // The transfer stops now; the reply's own end no longer reaches here.
    QObject::disconnect(reply, nullptr, this, nullptr);
    if (reply->isRunning())
        reply->abort();
    // Qt ends a transfer that saw no byte move for its timeout as cancelled.
    if (code == QNetworkReply::OperationCanceledError)
        code = QNetworkReply::TimeoutError;
    if (retryOnFreshConnection(code))
        return;

    m_finishing = true;
    QPointer<KavoRequest> self(this);
    qCWarning(lcService, "didFailWithError stop networkActivityIndicatorVisible:%s", errorName(code));
    qCWarning(lcService, "didFailWithError _responseText: %lld bytes", static_cast<long long>(m_responseText.size()));
    NetworkActivity::instance()->setNetworkActivityIndicatorVisible(false);
    KavoError error;
    error.code = code;
    error.description = description;
    // A response head means the request arrived whole.
    error.bodySent = m_bodyBytesSent > 0 || m_headReported;
    failWithError(error);
    if (!self)
        return;
    endTransfer();
}

void KavoRequest::endTransfer()
{
    const bool wasLoading = !m_connection.isNull();
    dropConnection();
    m_finishing = false;
    if (wasLoading)
        Q_EMIT ended();
}

void KavoRequest::dropConnection()
{
    if (m_deadline)
        m_deadline->stop();
    m_responseText = QByteArray();
    m_decoder = ContentDecoder();
    if (m_connection) {
        QNetworkReply* reply = m_connection;
        m_connection = nullptr;
        QObject::disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
}

void KavoRequest::handleResponseData(const QByteArray& data)
{
    QPointer<KavoRequest> self(this);
    if (m_delegate && m_delegate->requestDidLoadRawResponse(this, data))
        return;
    // A delegate that went away in that callback hears nothing more, and
    // its answer is shown nowhere.
    if (!self || m_delegateGone)
        return;
    const QVariant result = parseJsonResponse(data);
    if (m_delegate) {
        m_delegate->requestDidLoad(this, result.isValid() ? result : QVariant(data));
        return;
    }
    QString message;
    if (result.metaType().id() == QMetaType::QVariantMap)
        message = Additions::stringForm(
            Additions::getStringValueForKey(result.toMap(), QStringLiteral("msg"), QStringLiteral("")));
    ServiceAlert::show(QStringLiteral("提示"), message, QStringLiteral("确定"));
    qCInfo(lcService).noquote() << "answer without a delegate:" << describeForLog(result);
}

QVariant KavoRequest::parseJsonResponse(const QByteArray& data) const
{
    return parseJsonData(data);
}

void KavoRequest::failWithError(const KavoError& error)
{
    if (m_delegate)
        m_delegate->requestDidFailWithError(this, error);
}
