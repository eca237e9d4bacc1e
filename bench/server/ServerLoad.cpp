// A bounded load on a running tevrin-server over loopback: a fixed number of
// requests from a few keep-alive connections, each on its own thread,
// reporting requests per second and latency percentiles.
//
//   tevrin-server-load --port P --mode health|list|listing|insert [--requests N] [--connections C]
//                      [--seconds S] [--type T] [--order O] [--page P] [--name NAME]
//
// "list" cycles through both categories, both orders, pages 1 to 5 and a
// name filter on two of five requests; "listing" asks one page, the same on
// every request (--type, --order, --page, --name). --seconds ends a run
// early once that much time has passed.
//
// "insert" gives every post a name unique to the run and afterwards checks
// through the listing that every accepted insert is found.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// multipart() writes this into the body and postRequest() names it in the header, so both must use
// the same constant. It must not occur in a field value.
const QByteArray kBoundary = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";
// Replaced from --access-key in main() before any thread starts and only read afterwards, so it
// needs no lock.
QString g_key = QStringLiteral("5A3F9C2E7B1D4068");

// Returns the body alone, with text turned into UTF-8 here, so that postRequest() counts bytes and
// not characters: 供货 is two characters but 6 bytes.
QByteArray multipart(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body = "--" + kBoundary + "\r\n";
    for (const auto& [k, v] : fields)
        body += "Content-Disposition: form-data; name=\"" + k.toUtf8() + "\"\r\n\r\n" + v.toUtf8() + "\r\n--"
            + kBoundary + "\r\n";
    return body;
}

QByteArray postRequest(const QByteArray& path, const QByteArray& body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + kBoundary
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The request depends on i alone, so runs of equal size send the same set whichever thread takes
// which index. For i = 13 it is type 1, order 1, name 当归, page 4. Name and page both follow i % 5,
// so 当归 goes with page 4 and 黄芪 with page 5.
QByteArray listRequest(int i)
{
    static const QStringList names = {QString(), QString(), QString(), QStringLiteral("当归"), QStringLiteral("黄芪")};
    const QString type = i % 3 == 0 ? QStringLiteral("0") : QStringLiteral("1");
    return postRequest("/AjaxServices/DuzuVavGetInformation.ashx",
                       multipart({{"authkey", g_key},
                                  {"t", type},
                                  {"type", type},
                                  {"api", QStringLiteral("供货")},
                                  {"order", i % 2 ? "1" : "2"},
                                  {"name", names[i % names.size()]},
                                  {"page", QString::number(1 + i % 5)}}));
}

// Kept as the option texts and sent unchanged; nothing here checks that they are numbers.
struct Listing {
    QString type = QStringLiteral("1"), order = QStringLiteral("2"), page = QStringLiteral("1"), name;
};

QByteArray fixedListRequest(const Listing& l)
{
    return postRequest("/AjaxServices/DuzuVavGetInformation.ashx",
                       multipart({{"authkey", g_key},
                                  {"t", l.type},
                                  {"type", l.type},
                                  {"api", QStringLiteral("供货")},
                                  {"order", l.order},
                                  {"name", l.name},
                                  {"page", l.page}}));
}

// Gives 32 upper-case hex digits, taken over the UTF-8 bytes of the text.
QString md5(const QString& s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// The name joins the run's tag and the request's index, such as 压测12345678-7, so no two inserts of
// a run share one. The authkey is the digest of name, standard and origin joined; the literal 统货较广
// repeats the two values sent below, so a change to either has to be made in both places.
QByteArray insertRequest(const QString& tag, int i)
{
    const QString name = QStringLiteral("压测%1-%2").arg(tag).arg(i);
    return postRequest("/AjaxServices/DuzuVavInsertInformation.ashx",
                       multipart({{"api", QStringLiteral("供货")},
                                  {"type", "1"},
                                  {"authkey", md5(name + QStringLiteral("统货较广"))},
                                  {"name", name},
                                  {"standard", QStringLiteral("统货")},
                                  {"origin", QStringLiteral("较广")},
                                  {"quantity", "10"},
                                  {"unit", QStringLiteral("公斤")},
                                  {"price", QStringLiteral("35元/公斤")},
                                  {"province", QStringLiteral("甘肃")},
                                  {"contact", QStringLiteral("测试")},
                                  {"telephone", ""},
                                  {"mobile", "13912345678"},
                                  {"address", ""},
                                  {"company", ""},
                                  {"operate", "0"},
                                  {"code", "0"}}));
}

// Sends one request and reads its whole response (Content-Length framed).
bool exchange(QTcpSocket& s, const QByteArray& request, int* status, QByteArray* body)
{
    // write() only queues the bytes; the wait below sends them. The buffer lives for one call, so
    // a connection may have just one request outstanding.
    s.write(request);
    QByteArray buf;
    qsizetype headEnd = -1;
    qsizetype length = -1;
    while (true) {
        // Looks for the end of the head after each read until it is there, then parses it once.
        // Both values stay -1 until then.
        if (headEnd < 0) {
            headEnd = buf.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                // Lowercased so that the header name matches in any case. The status code follows
                // the 9 characters of "http/1.1 ".
                const QByteArray head = buf.left(headEnd).toLower();
                *status = head.mid(9, 3).toInt();
                // The name with its colon is 15 bytes, and the value runs to the end of the line.
                // Without the header the length is 0 and the body is empty.
                const qsizetype cl = head.indexOf("content-length:");
                length = cl < 0 ? 0 : head.mid(cl + 15, head.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
            }
        }
        // A head ending at 100 with a length of 50 needs 154 bytes, 4 of them for the blank line.
        if (headEnd >= 0 && buf.size() >= headEnd + 4 + length) {
            *body = buf.mid(headEnd + 4, length);
            return true;
        }
        // The limit applies to each wait, so a long answer may take more than 30 s as long as data
        // keeps coming.
        if (!s.waitForReadyRead(30000))
            return false;
        buf += s.readAll();
    }
}

// Filled by one thread each and added up after the joins. Latencies are kept only for answers with
// status 200; `accepted` is counted only in insert mode.
struct Result {
    std::vector<double> latenciesMs;
    int errors = 0;
    int accepted = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"port", "Server port on 127.0.0.1.", "PORT", "8080"});
    p.addOption({"mode", "health, list or insert.", "MODE", "list"});
    p.addOption({"requests", "Requests in all.", "N", "20000"});
    p.addOption({"connections", "Concurrent keep-alive connections.", "C", "8"});
    p.addOption({"access-key", "Access key of the listing.", "KEY", g_key});
    p.addOption({"seconds", "End the run after this many seconds (0: when all requests are done).", "S", "0"});
    p.addOption({"type", "listing: category, 1 supply, 0 purchase.", "T", "1"});
    p.addOption({"order", "listing: 1 newest first, 2 by urgency.", "O", "2"});
    p.addOption({"page", "listing: page.", "P", "1"});
    p.addOption({"name", "listing: name filter.", "NAME", ""});
    p.process(app);
    const quint16 port = quint16(p.value("port").toUInt());
    const QString mode = p.value("mode");
    const int total = p.value("requests").toInt();
    // At least one connection, so a 0 or unreadable option still gives a run.
    const int conns = std::max(1, p.value("connections").toInt());
    g_key = p.value("access-key");
    // The last eight digits of the clock in milliseconds. They come round again after 100,000,000
    // ms, about 27.8 hours.
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000);
    const double maxSeconds = p.value("seconds").toDouble();
    Listing listing;
    listing.type = p.value("type");
    listing.order = p.value("order");
    listing.page = p.value("page");
    listing.name = p.value("name");
    // Built once and shared read-only by the threads, so "listing" sends the same bytes every
    // time.
    const QByteArray fixed = fixedListRequest(listing);

    // Hands out request numbers to all threads. A quick connection takes more of them, unlike a
    // fixed share per connection.
    std::atomic<int> next{0};
    // One slot per thread, sized before they start, so the references taken inside the threads
    // stay valid.
    std::vector<Result> results(conns);
    std::vector<std::thread> threads;
    QElapsedTimer wall;
    wall.start();
    for (int c = 0; c < conns; ++c) {
        threads.emplace_back([&, c] {
            // The socket is made inside the thread that uses it, as Qt sockets belong to the
            // thread that creates them.
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (!s.waitForConnected(10000)) {
                results[c].errors = total;
                return;
            }
            Result& r = results[c];
            // The atomic increment gives each number to one thread only. At the end every thread
            // may draw one number past the total, which the condition turns away.
            for (int i = next++; i < total; i = next++) {
                // Checked before each request, so one already sent is still finished and counted.
                // With 0 there is no time limit.
                if (maxSeconds > 0 && double(wall.nsecsElapsed()) / 1e9 > maxSeconds)
                    break;
                // A mode that matches none of the three names gets the list mix.
                const QByteArray req = mode == "health" ? QByteArray("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                    : mode == "insert"                  ? insertRequest(tag, i)
                    : mode == "listing"                 ? fixed
                                                        : listRequest(i);
                // Started after the request is built, so that the digest and the text work of an
                // insert are not part of the latency.
                QElapsedTimer t;
                t.start();
                int status = 0;
                QByteArray body;
                if (!exchange(s, req, &status, &body) || status != 200) {
                    ++r.errors;
                    // There is no reconnecting: a thread whose connection is gone ends, and the
                    // others take the remaining numbers. After an error status on a live
                    // connection it goes on with the next number.
                    if (s.state() != QAbstractSocket::ConnectedState)
                        return;
                    continue;
                }
                r.latenciesMs.push_back(double(t.nsecsElapsed()) / 1e6);
                // Status 200 alone is not acceptance; the body must also report errno 0.
                if (mode == "insert" && body.contains("\"errno\":0"))
                    ++r.accepted;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // The time includes connecting, as the clock started before the threads.
    const double secs = double(wall.nsecsElapsed()) / 1e9;

    std::vector<double> all;
    int errors = 0, accepted = 0;
    for (const Result& r : results) {
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
        errors += r.errors;
        accepted += r.accepted;
    }
    std::sort(all.begin(), all.end());
    // Picks from the sorted latencies: of 200, p50 is element 100. The min() keeps the index
    // inside the list, and an empty list gives 0.
    auto pct
        = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * double(all.size())))]; };
    QTextStream out(stdout);
    const QString label = mode == "listing" ? QStringLiteral("listing type %1 order %2 page %3 name '%4'")
                                                  .arg(listing.type, listing.order, listing.page, listing.name)
                                            : mode;
    // The request count and the rate cover successful requests only; failures appear just under
    // errors.
    out << QStringLiteral(
               "%1: %2 requests, %3 connections, %4 s, %5 req/s, p50 %6 ms, p99 %7 ms, max %8 ms, errors %9\n")
               .arg(label)
               .arg(all.size())
               .arg(conns)
               .arg(secs, 0, 'f', 2)
               .arg(double(all.size()) / secs, 0, 'f', 0)
               .arg(pct(0.50), 0, 'f', 2)
               .arg(pct(0.99), 0, 'f', 2)
               .arg(all.empty() ? 0.0 : all.back(), 0, 'f', 2)
               .arg(errors);

    if (mode == "insert") {
        // Every accepted insert must be listed: the run's tag is in each name.
        QTcpSocket s;
        // A new connection, as the threads' own sockets ended with them.
        s.connectToHost(QHostAddress::LocalHost, port);
        s.waitForConnected(10000);
        int status = 0;
        QByteArray body;
        // The dash after the tag is part of the filter, so a longer tag beginning with the same
        // digits does not match. Page 1 is enough however many posts were inserted, since the
        // total is compared and not the rows.
        exchange(s,
                 postRequest("/AjaxServices/DuzuVavGetInformation.ashx",
                             multipart({{"authkey", g_key},
                                        {"type", "1"},
                                        {"order", "1"},
                                        {"name", QStringLiteral("压测%1-").arg(tag)},
                                        {"page", "1"}})),
                 &status, &body);
        // An unreadable answer or one without a total gives -1, which can never equal the accepted
        // count.
        const int found = QJsonDocument::fromJson(body).object().value("total").toInt(-1);
        out << QStringLiteral("insert: %1 accepted, %2 found by the listing: %3\n")
                   .arg(accepted)
                   .arg(found)
                   .arg(found == accepted && accepted == total ? "all found" : "MISMATCH");
        out.flush();
        // Both conditions count: a post that was accepted but not listed fails the run, and so
        // does one that was not accepted.
        return found == accepted && accepted == total ? 0 : 1;
    }
    return errors == 0 ? 0 : 1;
}
