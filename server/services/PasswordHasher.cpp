/*
 * Hashes and checks passwords with Argon2id. The constructor turns the configured cost into
 * operation and memory limits, which hash() and needsRehash() then read, and hashes random bytes
 * into a decoy. verifyDecoy() sends that decoy through verify(), so an attempt without an account
 * takes the same path as a real one.
 */
#include "server/services/PasswordHasher.h"

#include <sodium.h>

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<quint64> g_decoyVerifications{0};

}  // namespace

PasswordHasher::PasswordHasher(ServerConfig::HashCost cost)
{
    // A repeated sodium_init() returns 1, so later hashers pass; only a negative result is a
    // failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    switch (cost) {
    case ServerConfig::HashCost::Interactive:
        m_ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
        m_mem = crypto_pwhash_MEMLIMIT_INTERACTIVE;
        break;
    case ServerConfig::HashCost::Moderate:
        m_ops = crypto_pwhash_OPSLIMIT_MODERATE;
        m_mem = crypto_pwhash_MEMLIMIT_MODERATE;
        break;
    case ServerConfig::HashCost::Minimum:
        m_ops = crypto_pwhash_OPSLIMIT_MIN;
        m_mem = crypto_pwhash_MEMLIMIT_MIN;
        break;
    }
    unsigned char random[24];
    randombytes_buf(random, sizeof random);
    // Must follow the switch: hash() reads m_ops and m_mem.
    m_decoy = hash(QByteArray(reinterpret_cast<const char*>(random), sizeof random));
    sodium_memzero(random, sizeof random);
}

QByteArray PasswordHasher::hash(const QByteArray& password) const
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.constData(), quint64(password.size()), m_ops, m_mem,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    return QByteArray(out);
}

bool PasswordHasher::verify(const QByteArray& encodedHash, const QByteArray& password) const
{
    // crypto_pwhash_STRBYTES counts the closing zero byte, so an encoded hash is always shorter.
    if (encodedHash.isEmpty() || encodedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(encodedHash.constData(), password.constData(), quint64(password.size())) == 0;
}

bool PasswordHasher::needsRehash(const QByteArray& encodedHash) const
{
    // The call gives 1 for other costs and -1 for a malformed string; both read as true.
    return crypto_pwhash_str_needs_rehash(encodedHash.constData(), m_ops, m_mem) != 0;
}

bool PasswordHasher::verifyDecoy(const QByteArray& password) const
{
    g_decoyVerifications.fetch_add(1, std::memory_order_relaxed);
    // Its answer does not matter: the decoy's password was thrown away.
    verify(m_decoy, password);
    return false;
}

quint64 PasswordHasher::decoyVerifications()
{
    return g_decoyVerifications.load(std::memory_order_relaxed);
}
