#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

namespace QKeychain {
class Job;
}

// Keeps the password of the logged-in account in the desktop keyring (the
// Secret Service, through QtKeychain), under one fixed entry "passwd" of the
// service "tevrin". Never in the settings file, never in the log, and never
// in a plain-text fallback: where no keyring service answers, nothing is
// stored and a warning (without the secret) is logged.
//
// Keychain jobs are asynchronous and run one at a time, in the order asked.
// A write asked while another write is still waiting is folded into it (only
// the latest value matters). Each job is bounded in time (timeout(), 5 s by
// default): QtKeychain itself never gives up, and a keyring that does not
// answer would otherwise leave the job hanging for ever. A job past its
// bound is reported as failed and abandoned, not destroyed (its backend may
// still call back into it); the next job starts only when the abandoned one
// has ended, so a late answer can never overtake a newer value.
//
// Writes still pending when the application quits are finished first
// (QCoreApplication::aboutToQuit of the shared store), within timeout(), so
// that a logout just before the end empties the keyring entry.
//
// Nothing in the client reads the password back; readPassword() exists for
// tests and diagnostics.
class CredentialStore : public QObject {
    Q_OBJECT
public:
    // The store of the application, service name "tevrin".
    static CredentialStore* shared();
    // Beside it, service name "tevrin-session": the account server's
    // session token of the logged-in account (a secret like the password,
    // emptied with it at logout).
    static CredentialStore* sharedSession();

    explicit CredentialStore(const QString& service, QObject* parent = nullptr);
    ~CredentialStore() override;

    QString service() const { return m_service; }

    // Stores the password; the empty string empties the stored value.
    void storePassword(const QString& password);
    // Empties the stored password (logout).
    void clearPassword();
    // Tests and diagnostics only: reads the stored value, answered through
    // passwordRead().
    void readPassword();

    int timeout() const { return m_timeoutMs; }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // A job runs or waits (including an abandoned one that has not ended).
    bool isBusy() const;
    // Runs the event loop until every job asked so far has ended, for at
    // most timeout(); true when none is left.
    bool finishPendingWrites();

    static constexpr const char* entryKey = "passwd";

Q_SIGNALS:
    // One per write job: true when the keyring holds the value.
    void passwordStored(bool ok);
    // One per read: ok false when nothing could be read (no entry, no keyring).
    void passwordRead(bool ok, const QString& password);

private:
    struct Op {
        bool write = true;
        QString value;
    };

    void startNext();
    void jobFinished(QKeychain::Job* job);
    void jobTimedOut();

    QString m_service;
    int m_timeoutMs = 5000;
    std::deque<Op> m_queue;
    QKeychain::Job* m_job = nullptr;  // the job running now, if any
    bool m_jobIsWrite = false;
    bool m_abandoned = false;  // m_job passed its bound, result already reported
    QTimer m_bound;
};
