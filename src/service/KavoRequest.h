#pragma once

#include "service/ContentDecoder.h"
#include "service/KavoRequestDelegate.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// A picture to send as an image part of a multipart body, already encoded
// as PNG (the widget layer makes one from a QImage). Put it into the
// parameters as QVariant::fromValue(KavoImage{png}).
struct KavoImage {
    QByteArray png;
};
Q_DECLARE_METATYPE(KavoImage)

// The multipart boundary.
inline constexpr char kStringBoundary[] = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";

// One HTTP exchange with one of the servers. Built with the parameters, the
// method, the body type, extra headers and a delegate; started with
// connect(). Runs on the thread's event loop (the main thread); reports
// through the delegate (see KavoRequestDelegate) and then emits ended().
// Destroying a request that is still transferring cancels the transfer
// without callbacks; so does destroying its delegate.
//
// The response body is read as it arrives, through a bounded read buffer,
// and decompressed here (gzip or deflate; the request asks for them): a
// body larger than maxResponseBytes(), as announced, as sent or once
// decompressed, ends the transfer as a failure as soon as that is known,
// and so does a compressed body that is corrupt or whose stream does not
// end. Such transfer faults reach requestDidFailWithError; so does an
// answer with an HTTP error status (400 or more) unless the delegate takes
// it as a refusal (requestDidLoadErrorAnswer). Such an answer never reaches
// requestDidLoadRawResponse or requestDidLoad.
class KavoRequest : public QObject {
    Q_OBJECT
public:
    // Body types of a POST.
    enum : int { FormBody = 0, MultipartBody = 1 };

    // A new request holding these values; not started. The caller owns it.
    static KavoRequest* getRequestWithParams(const QVariantMap& params, const QString& httpMethod, int postDataType,
                                             KavoRequestDelegate* delegate, const QString& requestURL,
                                             const QVariantMap& headerFieldsInfo = {});

    explicit KavoRequest(QObject* parent = nullptr);
    ~KavoRequest() override;

    // The URL requested: unchanged unless the method is GET (in any case),
    // where the non-empty query of stringFromDictionary() is appended after
    // "?" or, when url already has a query part, after "&".
    static QString serializeURL(const QString& url, const QVariantMap& params, const QString& httpMethod);

    // key=encoded-value pairs joined by "&", in the dictionary's order; keys
    // "api" and "urlencode" and values that are not strings are left out.
    static QString stringFromDictionary(const QVariantMap& dict);

    // The decoded JSON: a QVariantMap or QVariantList holding QString,
    // qint64 (integral numbers), double, bool, lists, maps and the JSON null
    // (std::nullptr_t). An invalid QVariant for invalid UTF-8, invalid JSON,
    // a top-level scalar, an empty body or more than 512 levels of nesting.
    static QVariant parseJsonData(const QByteArray& data);

    // Appends the UTF-8 bytes of string.
    static void utfAppendBody(QByteArray& body, const QString& string);

    // Starts the transfer.
    void connect();
    // True from connect() until the transfer has finished or failed.
    bool loading() const;

    // The body: form text (body type != 1) or the multipart body (type 1).
    QByteArray generatePostBody() const;

    // The response path, as the transfer drives it.
    void handleResponseData(const QByteArray& data);
    // An answer with an error status: the delegate's refusal, or a failure.
    void handleErrorAnswer(int statusCode, QNetworkReply::NetworkError code, const QString& description,
                           const QByteArray& data);
    QVariant parseJsonResponse(const QByteArray& data) const;
    void failWithError(const KavoError& error);

    KavoRequestDelegate* delegate() const { return m_delegate; }
    void setDelegate(KavoRequestDelegate* delegate);
    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    QString httpMethod() const { return m_httpMethod; }
    void setHttpMethod(const QString& method) { m_httpMethod = method; }
    // The parameters are taken as they are when set (a copy of the bag's
    // dictionary); the request serialises them when it starts.
    const QVariantMap& params() const { return m_params; }
    void setParams(const QVariantMap& params) { m_params = params; }
    int postDataType() const { return m_postDataType; }
    void setPostDataType(int type) { m_postDataType = type; }
    QVariantMap headerFieldsInfo() const { return m_headerFieldsInfo; }
    void setHeaderFieldsInfo(const QVariantMap& headers) { m_headerFieldsInfo = headers; }
    // The largest body taken; ServiceConfig::current().maxResponseBytes when
    // the request is made.
    qint64 maxResponseBytes() const { return m_maxResponseBytes; }
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }

    // Whether the body goes out once at most. Qt's HTTP layer sends a
    // request again, whatever its method, when the connection closes after
    // the request was written and before an answer came; a call that
    // changes something (a login, a post) must not reach the server twice.
    // Such a request gives Qt a body it cannot read a second time, so a
    // resend ends the call as a failure (ContentReSendError) instead.
    // Default false. Set before connect().
    bool sentOnce() const { return m_sentOnce; }
    void setSentOnce(bool once) { m_sentOnce = once; }

    // How long the whole call may take before it fails, in milliseconds; 0
    // (the default) for the setting of its kind (ServiceConfig
    // listDeadlineMs, or changeDeadlineMs for a call sent once). A call that
    // is not sent once and fails by a deadline or a reset is sent once more
    // on a new connection (ServiceConfig retryTransferTimeoutMs and
    // retryDeadlineMs) before its failure is reported. Set before connect().
    int deadlineMs() const { return m_deadlineMs; }
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    // Whether the call was sent a second time, on a new connection.
    bool retried() const { return m_retried; }
    // Bytes of the body written to the connection so far.
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }

    // The manager every request sends through (one per process, on the main
    // thread).
    static QNetworkAccessManager* networkAccessManager();

Q_SIGNALS:
    // After the last callback of the transfer (finished or failed).
    void ended();

private:
    friend class KavoRequestDelegate;

    void startAttempt(QNetworkAccessManager* manager, int idleMs, int deadlineMs);
    // Sends the call again on a new connection when that is safe; true when
    // it did.
    bool retryOnFreshConnection(QNetworkReply::NetworkError code);
    void onResponseHead();
    void onBodyData();
    void onFinished();
    // Ends the transfer here (past the limit, a corrupt body): the
    // connection is dropped and the failure reported.
    void failTransfer(QNetworkReply::NetworkError code, const QString& description);
    void dropConnection();
    void endTransfer();
    // Called by the delegate's destructor.
    void delegateWentAway();

    KavoRequestDelegate* m_delegate = nullptr;
    bool m_delegateGone = false;
    bool m_finishing = false;  // the last callbacks run
    QString m_url;
    QString m_httpMethod;
    QVariantMap m_params;
    int m_postDataType = FormBody;
    QVariantMap m_headerFieldsInfo;
    qint64 m_maxResponseBytes;
    bool m_sentOnce = false;
    int m_deadlineMs = 0;
    bool m_retried = false;
    qint64 m_bodyBytesSent = 0;
    QTimer* m_deadline = nullptr;
    QNetworkAccessManager* m_freshManager = nullptr;
    QPointer<QNetworkReply> m_connection;
    QByteArray m_responseText;
    ContentDecoder m_decoder;
    // The response head last handed to the delegate.
    bool m_headReported = false;
    int m_lastHeadStatus = 0;
    QList<QNetworkReply::RawHeaderPair> m_lastHeadHeaders;
};
