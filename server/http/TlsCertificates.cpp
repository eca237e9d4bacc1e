#include "server/http/TlsCertificates.h"

#include <QFile>

#include <algorithm>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

namespace {
std::mutex g_registryMutex;
std::vector<TlsCertificates*> g_registry;

// The chain of one file, at most this many certificates.
constexpr unsigned kMaxChain = 16;

QString gnutlsText(int code)
{
    return QString::fromUtf8(gnutls_strerror(code));
}
}  // namespace

struct TlsCertificates::Pair {
    gnutls_pcert_st certs[kMaxChain] = {};
    unsigned count = 0;
    gnutls_privkey_t key = nullptr;

    ~Pair()
    {
        for (unsigned i = 0; i < count; ++i)
            gnutls_pcert_deinit(&certs[i]);
        if (key)
            gnutls_privkey_deinit(key);
    }
};

TlsCertificates::TlsCertificates(std::function<bool(int)> ownsSocket)
    : m_ownsSocket(std::move(ownsSocket))
{
    std::lock_guard lock(g_registryMutex);
    g_registry.push_back(this);
}

TlsCertificates::~TlsCertificates()
{
    std::lock_guard lock(g_registryMutex);
    g_registry.erase(std::remove(g_registry.begin(), g_registry.end(), this), g_registry.end());
}

bool TlsCertificates::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_current);
}

bool TlsCertificates::load(const QString& certFile, const QString& keyFile, QString* error)
{
    QFile cf(certFile), kf(keyFile);
    if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the TLS certificate or key");
        return false;
    }
    const QByteArray certPem = cf.readAll();
    QByteArray keyPem = kf.readAll();
    if (!certPem.contains("-----BEGIN") || !keyPem.contains("-----BEGIN")) {
        *error = QStringLiteral("the TLS certificate or key is not PEM");
        return false;
    }
    gnutls_datum_t certData{reinterpret_cast<unsigned char*>(const_cast<char*>(certPem.constData())),
                            unsigned(certPem.size())};
    gnutls_datum_t keyData{reinterpret_cast<unsigned char*>(keyPem.data()), unsigned(keyPem.size())};

    // GnuTLS's own check that the key is the certificate's.
    gnutls_certificate_credentials_t check = nullptr;
    int rc = gnutls_certificate_allocate_credentials(&check);
    if (rc >= 0)
        rc = gnutls_certificate_set_x509_key_mem2(check, &certData, &keyData, GNUTLS_X509_FMT_PEM, nullptr, 0);
    if (check)
        gnutls_certificate_free_credentials(check);
    if (rc < 0) {
        *error = QStringLiteral("the TLS certificate and key are not a pair: ") + gnutlsText(rc);
        return false;
    }

    auto pair = std::make_shared<Pair>();
    pair->count = kMaxChain;
    rc = gnutls_pcert_list_import_x509_raw(pair->certs, &pair->count, &certData, GNUTLS_X509_FMT_PEM, 0);
    if (rc < 0) {
        pair->count = 0;
        *error = QStringLiteral("cannot read the TLS certificate: ") + gnutlsText(rc);
        return false;
    }
    rc = gnutls_privkey_init(&pair->key);
    if (rc >= 0)
        rc = gnutls_privkey_import_x509_raw(pair->key, &keyData, GNUTLS_X509_FMT_PEM, nullptr, 0);
    keyPem.fill('\0');
    if (rc < 0) {
        *error = QStringLiteral("cannot read the TLS key: ") + gnutlsText(rc);
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (m_current)
        m_retired.push_back(std::move(m_current));
    m_current = std::move(pair);
    return true;
}

gnutls_certificate_retrieve_function2* TlsCertificates::retrieveFunction()
{
    return &TlsCertificates::retrieve;
}

int TlsCertificates::retrieve(gnutls_session_t session, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                              gnutls_pcert_st** certs, unsigned int* count, gnutls_privkey_t* key)
{
    TlsCertificates* owner = nullptr;
    {
        std::lock_guard lock(g_registryMutex);
        if (g_registry.size() == 1) {
            owner = g_registry.front();
        } else {
            const int socket = gnutls_transport_get_int(session);
            for (TlsCertificates* t : g_registry)
                if (t->m_ownsSocket && t->m_ownsSocket(socket)) {
                    owner = t;
                    break;
                }
        }
    }
    if (!owner)
        return -1;
    std::lock_guard lock(owner->m_mutex);
    if (!owner->m_current)
        return -1;
    *certs = owner->m_current->certs;
    *count = owner->m_current->count;
    *key = owner->m_current->key;
    return 0;
}
