#pragma once

#include <QByteArray>

#include "server/ServerConfig.h"

// Argon2id password hashes through libsodium. Slow on purpose: call it off
// the event loop.
class PasswordHasher {
public:
    explicit PasswordHasher(ServerConfig::HashCost cost = ServerConfig::HashCost::Interactive);

    // The encoded hash string ("$argon2id$..."), empty on failure.
    QByteArray hash(const QByteArray& password) const;
    // Constant-time check of a password against an encoded hash.
    bool verify(const QByteArray& encodedHash, const QByteArray& password) const;
    // True when the hash was made with other costs than the current ones.
    bool needsRehash(const QByteArray& encodedHash) const;

    // A hash of a random password made with the current costs: verified
    // against when a number has no account, so both cases take as long.
    const QByteArray& decoyHash() const { return m_decoy; }
    // Checks the password against the decoy hash: the cost of a check, for
    // an attempt that has nothing to be checked against. Always false.
    bool verifyDecoy(const QByteArray& password) const;
    // How many decoy checks all hashers of the process have made.
    static quint64 decoyVerifications();

private:
    unsigned long long m_ops;
    size_t m_mem;
    QByteArray m_decoy;
};
