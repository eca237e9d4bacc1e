#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <vector>

class KavoRequest;

// The head of a response as the request received it.
struct KavoURLResponse {
    QUrl url;
    int statusCode = 0;  // HTTP status; not judged by the request
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// A failed call. Most are transfer failures: connection refused, closed
// early, timed out, a body larger than the limit (UnknownContentError), a
// compressed body that is corrupt or cut short (ProtocolFailure), ... An
// answer with an HTTP error status (400 or more) that its delegate did not
// take as a refusal is one too (kind ErrorStatus, with Qt's code for that
// status). A screen that finds a whole answer unreadable reports it to
// itself as kind Undecodable.
struct KavoError {
    enum class Kind { Transfer, ErrorStatus, Undecodable };
    QNetworkReply::NetworkError code = QNetworkReply::NoError;
    QString description;  // Qt's text; may name the URL, so never log it
    Kind kind = Kind::Transfer;
    int statusCode = 0;  // the HTTP status of an ErrorStatus failure
    // Whether any byte of the request's body left the client (always true
    // once an answer came). A call that changes something and failed with
    // no byte of its body sent did not reach the server; otherwise its
    // outcome is unknown.
    bool bodySent = false;

    // An answer that arrived whole but is not what the call understands (no
    // JSON, or JSON of the wrong shape): a screen that finds one fails its
    // call with this.
    static KavoError undecodable()
    {
        KavoError error;
        error.kind = Kind::Undecodable;
        error.code = QNetworkReply::ProtocolFailure;
        error.bodySent = true;
        return error;
    }
};

// Receiver of a request's callbacks. Every operation has a default that does
// nothing, so a delegate overrides only what it needs:
//  - requestLoading: first step of connect();
//  - requestDidReceiveResponse: on every response head (a redirect gives more
//    than one; the body restarts with each);
//  - requestDidFailWithError: on a failure (see KavoError), the only way a
//    failure is reported; once per call;
//  - requestDidLoadErrorAnswer: once the whole body of an answer with an
//    HTTP error status (400 or more) is in, instead of the two operations
//    below; return true when it is a refusal the delegate understands and
//    has dealt with (say an account server's reply code), false (the
//    default) to have it reported as a failure;
//  - requestDidLoadRawResponse: first step once the whole body of any other
//    answer is in; return true to say the body has been dealt with, and the
//    request stops there;
//  - requestDidLoad: then, with the decoded JSON (a QVariantMap or
//    QVariantList) or, when the body does not decode, the raw QByteArray.
// The delegate is not owned by the request. A delegate that goes away
// cancels the requests that still report to it: their transfers stop, no
// callback runs and no alert is shown (each request still emits ended(), so
// that its owner releases it).
class KavoRequestDelegate {
public:
    KavoRequestDelegate();
    // A copy reports no requests of its own.
    KavoRequestDelegate(const KavoRequestDelegate&);
    KavoRequestDelegate& operator=(const KavoRequestDelegate&) { return *this; }
    virtual ~KavoRequestDelegate();

    // Whether the delegate has not been destroyed (main thread only).
    static bool isAlive(const KavoRequestDelegate* delegate);

    virtual void requestLoading(KavoRequest* request) {}
    virtual void requestDidReceiveResponse(KavoRequest* request, const KavoURLResponse& response) {}
    virtual void requestDidFailWithError(KavoRequest* request, const KavoError& error) {}
    virtual bool requestDidLoadErrorAnswer(KavoRequest* request, int statusCode, const QByteArray& data)
    {
        return false;
    }
    virtual bool requestDidLoadRawResponse(KavoRequest* request, const QByteArray& data) { return false; }
    virtual void requestDidLoad(KavoRequest* request, const QVariant& result) {}

private:
    friend class KavoRequest;
    // The requests whose delegate this is (kept by KavoRequest::setDelegate).
    std::vector<KavoRequest*> m_requests;
};
