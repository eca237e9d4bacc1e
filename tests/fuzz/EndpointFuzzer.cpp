// The server's six endpoints in process, on a SQLite store of their own:
// the first byte picks the endpoint and the body's encoding, the rest is the
// request body, read by the server's body parser and handed to the endpoint
// as the network path would.
#include "server/ServerConfig.h"
#include "server/http/FormParser.h"
#include "server/services/AccountService.h"
#include "server/services/MarketService.h"
#include "server/services/Reply.h"
#include "server/store/Store.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Members are destroyed in reverse order: the services go first, then the store, and the temporary
// directory that holds the database file last.
struct Servers {
    QTemporaryDir dir;
    ServerConfig config;
    std::unique_ptr<Store> store;
    std::unique_ptr<AccountService> accounts;
    std::unique_ptr<MarketService> market;
};

Servers* servers = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Static, because the application object has to outlive this call; Qt also needs argc and argv
    // to stay valid as long as it exists.
    static QCoreApplication app(*argc, *argv);
    servers = new Servers;
    servers->config.database = QStringLiteral("sqlite:") + servers->dir.path() + QStringLiteral("/fuzz.db");
    servers->config.accessKey = QStringLiteral("5A323E8C0CC7310D");
    servers->config.hashCost = ServerConfig::HashCost::Minimum;
    servers->store = std::make_unique<Store>(servers->config.database);
    QString error;
    if (!servers->store->open(&error)) {
        std::fprintf(stderr, "fuzz_endpoints: %s\n", qPrintable(error));
        std::abort();
    }
    servers->accounts = std::make_unique<AccountService>(servers->config, *servers->store);
    servers->market = std::make_unique<MarketService>(servers->config, *servers->store);
    // Registered after `app` was constructed, so at exit this runs before the application object
    // is destroyed.
    std::atexit([] {
        servers->store->releaseThreadConnection();
        delete servers;
        servers = nullptr;
    });
    return 0;
}

// One store serves the whole process, so what an input writes can still be there for later ones,
// and a result may depend on the inputs before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is nothing to choose by, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QByteArray type = (data[0] & 8) ? QByteArrayLiteral("multipart/form-data; boundary=0xKhTmLbOuNdArY")
                                          : QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8");
    const FormParser::Result form = FormParser::parse(type, body);
    if (form.status != FormParser::Status::Ok)
        return 0;
    const QHostAddress client(QStringLiteral("127.0.0.%1").arg(1 + (data[0] >> 4)));
    Reply reply;
    switch (data[0] % 6) {
    case 0:
        reply = servers->accounts->login(form.fields, client);
        break;
    case 1:
        reply = servers->accounts->registerAccount(form.fields, QHostAddress::LocalHost);
        break;
    case 2:
        reply = servers->accounts->changePassword(form.fields, client);
        break;
    case 3:
        reply = servers->accounts->mirrorPost(form.fields);
        break;
    case 4:
        reply = servers->market->list(form.fields);
        break;
    default:
        reply = servers->market->insert(form.fields);
        break;
    }
    // The trap makes the fuzzer report a status outside 100 to 599 as a crash.
    if (reply.status < 100 || reply.status > 599)
        __builtin_trap();
    return 0;
}
