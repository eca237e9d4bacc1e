/*
 * Keeps one keyring entry per store in step with the client's password by running QtKeychain jobs
 * one after another. storePassword() and readPassword() put requests in m_queue, startNext() moves
 * the front one into m_job, and jobFinished() or jobTimedOut() reports the result by signal. Only
 * jobFinished() clears m_job, so a job that ran out of time still holds back the queue until it
 * ends. Results arrive through the event loop, which finishPendingWrites() runs itself when the
 * program quits.
 */
#include "foundation/CredentialStore.h"

#include "foundation/FoundationLog.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

CredentialStore* CredentialStore::shared()
{
    // The quit hook is connected on the first call only, so the application object has to exist by
    // then.
    static CredentialStore* store = [] {
        auto* s = new CredentialStore(QStringLiteral("tevrin"));
        // A logout just before the program ends still reaches the keyring.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, s, [s] { s->finishPendingWrites(); });
        return s;
    }();
    return store;
}

CredentialStore* CredentialStore::sharedSession()
{
    // This store has its own queue and time bound. At quit the two stores are waited for in turn,
    // so the waits can add up.
    static CredentialStore* store = [] {
        auto* s = new CredentialStore(QStringLiteral("tevrin-session"));
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, s, [s] { s->finishPendingWrites(); });
        return s;
    }();
    return store;
}

bool CredentialStore::finishPendingWrites()
{
    if (!isBusy())
        return true;
    // Each job is bounded by timeout(); the wait as a whole is too.
    QDeadlineTimer deadline(m_timeoutMs);
    QEventLoop loop;
    // The tick notices what passwordStored does not tell: the deadline, the end of a read, and the
    // end of an abandoned job, which emits nothing.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!isBusy() || deadline.hasExpired())
            loop.quit();
    });
    QObject::connect(this, &CredentialStore::passwordStored, &loop, [&] {
        if (!isBusy())
            loop.quit();
    });
    tick.start(20);
    loop.exec();
    if (isBusy()) {
        qCWarning(lcFoundation, "the keyring has not taken the last password within %d ms; it may keep an old one",
                  m_timeoutMs);
        return false;
    }
    return true;
}

CredentialStore::CredentialStore(const QString& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, &CredentialStore::jobTimedOut);
}

CredentialStore::~CredentialStore()
{
    // A running job is left to end on its own (it deletes itself); it cannot
    // reach this object any more, since its connection ends with it.
}

bool CredentialStore::isBusy() const
{
    return m_job || !m_queue.empty();
}

void CredentialStore::storePassword(const QString& password)
{
    const QString value = password.isNull() ? QStringLiteral("") : password;
    // Only a write at the back of the queue is folded, so order around reads holds: write A, read,
    // write B stay three requests and the read sees A. Waiting writes A and B become one job
    // storing B, with one passwordStored for both.
    if (!m_queue.empty() && m_queue.back().write)
        m_queue.back().value = value;
    else
        m_queue.push_back(Op{true, value});
    if (m_abandoned)
        qCWarning(lcFoundation, "the keyring has not answered an earlier request; password waits");
    startNext();
}

void CredentialStore::clearPassword()
{
    // Logout is a write of empty text, not a deletion, so it keeps its place in the queue and
    // replaces a password still waiting there.
    storePassword(QStringLiteral(""));
}

void CredentialStore::readPassword()
{
    m_queue.push_back(Op{false, QString()});
    startNext();
}

void CredentialStore::startNext()
{
    if (m_job || m_queue.empty())
        return;
    Op op = std::move(m_queue.front());
    m_queue.pop_front();

    QKeychain::Job* job = nullptr;
    if (op.write) {
        auto* w = new QKeychain::WritePasswordJob(m_service);
        w->setTextData(op.value);
        job = w;
    } else {
        job = new QKeychain::ReadPasswordJob(m_service);
    }
    // No parent: the job must outlive this object if its backend is still
    // working on it. It deletes itself once it has finished.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(entryKey));
    // The job's state and connection are in place before start(), because jobFinished() ignores a
    // job that is not m_job.
    m_job = job;
    m_jobIsWrite = op.write;
    m_abandoned = false;
    connect(job, &QKeychain::Job::finished, this, &CredentialStore::jobFinished);
    m_bound.start(m_timeoutMs);
    job->start();
}

void CredentialStore::jobFinished(QKeychain::Job* job)
{
    if (job != m_job)
        return;
    m_bound.stop();
    // The state is copied and cleared before the signals go out, so a slot that calls
    // storePassword() can start the next job at once. The startNext() at the end then finds m_job
    // set and returns.
    const bool wasAbandoned = m_abandoned;
    const bool isWrite = m_jobIsWrite;
    m_job = nullptr;
    m_abandoned = false;

    const QKeychain::Error error = job->error();
    // Reading an entry that does not exist is logged as no failure, though passwordRead still
    // reports false.
    if (error != QKeychain::NoError && !(error == QKeychain::EntryNotFound && !isWrite)) {
        qCWarning(lcFoundation).noquote() << QStringLiteral("%1 (%2)").arg(
            isWrite ? QStringLiteral("password not stored") : QStringLiteral("password not read"), job->errorString());
    }
    if (!wasAbandoned) {
        if (isWrite) {
            Q_EMIT passwordStored(error == QKeychain::NoError);
        } else {
            auto* r = static_cast<QKeychain::ReadPasswordJob*>(job);
            const bool ok = error == QKeychain::NoError;
            Q_EMIT passwordRead(ok, ok ? r->textData() : QString());
        }
    }
    startNext();
}

void CredentialStore::jobTimedOut()
{
    if (!m_job || m_abandoned)
        return;
    // Set before the signal, so that the late finish in jobFinished() does not report the same job
    // twice.
    m_abandoned = true;
    qCWarning(lcFoundation).noquote() << "the keyring did not answer within" << m_timeoutMs << "ms;"
                                      << (m_jobIsWrite ? "password not stored" : "password not read");
    if (m_jobIsWrite)
        Q_EMIT passwordStored(false);
    else
        Q_EMIT passwordRead(false, QString());
    // m_job stays set: the next job waits until this one has really ended.
}
