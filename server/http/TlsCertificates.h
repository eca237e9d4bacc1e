#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <gnutls/abstract.h>

// The certificate chain and key an HTTPS server hands out, replaceable
// while it runs: libmicrohttpd asks for them at each handshake through
// retrieveFunction() (MHD_OPTION_HTTPS_CERT_CALLBACK), so a reload takes
// effect for the next connection and the open ones carry on. A pair that
// does not load (unreadable, not PEM, a key that is not the certificate's)
// leaves the one in use in place.
class TlsCertificates {
public:
    // ownsSocket tells whether a connection's socket is this server's: the
    // handshake callback is given only the session, whose transport is the
    // socket. With one HTTPS server in the process it is not asked.
    explicit TlsCertificates(std::function<bool(int socket)> ownsSocket);
    ~TlsCertificates();
    TlsCertificates(const TlsCertificates&) = delete;
    TlsCertificates& operator=(const TlsCertificates&) = delete;

    // Reads the PEM chain and key and, when they are a pair, uses them
    // from the next handshake on. The message names the fault, never the key.
    bool load(const QString& certFile, const QString& keyFile, QString* error);
    bool isLoaded() const;

    static gnutls_certificate_retrieve_function2* retrieveFunction();

private:
    struct Pair;
    static int retrieve(gnutls_session_t session, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                        gnutls_pcert_st** certs, unsigned int* count, gnutls_privkey_t* key);

    std::function<bool(int)> m_ownsSocket;
    mutable std::mutex m_mutex;
    std::shared_ptr<Pair> m_current;
    // Pairs handed to handshakes stay alive as long as the server: a
    // session may still refer to them.
    std::vector<std::shared_ptr<Pair>> m_retired;
};
