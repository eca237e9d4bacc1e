#pragma once

#include "service/KavoRequest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QStringList>

#include <functional>

// Spins the event loop until pred() holds or the time is up.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return pred();
}

// A delegate that records every callback in order.
class RecordingDelegate : public KavoRequestDelegate {
public:
    QStringList calls;
    QVariant loaded;
    QByteArray raw;
    KavoError error;
    QList<int> statuses;
    bool rawResult = false;
    // What requestDidLoadErrorAnswer answers: true takes the answer as a refusal.
    bool errorAnswerResult = false;
    int errorAnswerStatus = 0;
    // Whether the request was still alive while its last callback ran.
    bool aliveInLastCallback = false;

    void requestLoading(KavoRequest*) override { calls << QStringLiteral("loading"); }
    void requestDidReceiveResponse(KavoRequest*, const KavoURLResponse& response) override
    {
        calls << QStringLiteral("response");
        statuses << response.statusCode;
    }
    void requestDidFailWithError(KavoRequest* request, const KavoError& e) override
    {
        calls << QStringLiteral("fail");
        error = e;
        aliveInLastCallback = QPointer<KavoRequest>(request) && request->loading();
    }
    bool requestDidLoadErrorAnswer(KavoRequest* request, int statusCode, const QByteArray& data) override
    {
        calls << QStringLiteral("errorAnswer");
        errorAnswerStatus = statusCode;
        raw = data;
        aliveInLastCallback = QPointer<KavoRequest>(request) && request->loading();
        return errorAnswerResult;
    }
    bool requestDidLoadRawResponse(KavoRequest* request, const QByteArray& data) override
    {
        calls << QStringLiteral("raw");
        raw = data;
        aliveInLastCallback = QPointer<KavoRequest>(request) && request->loading();
        return rawResult;
    }
    void requestDidLoad(KavoRequest* request, const QVariant& result) override
    {
        calls << QStringLiteral("load");
        loaded = result;
        aliveInLastCallback = QPointer<KavoRequest>(request) && request->loading();
    }

    bool finished() const
    {
        return calls.contains(QStringLiteral("load")) || calls.contains(QStringLiteral("fail"))
            || (rawResult && calls.contains(QStringLiteral("raw")))
            || (errorAnswerResult && calls.contains(QStringLiteral("errorAnswer")));
    }
};
