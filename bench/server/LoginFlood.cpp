// The listing's latency with and without a login flood, against a running
// tevrin-server over loopback. First the listing alone (requests from a few
// keep-alive connections, each on its own thread), then the same listing
// while other threads send logins as fast as they are answered.
//
//   tevrin-login-flood --port P [--mobile M] [--password W] [--key K]
//                      [--requests N] [--connections C] [--flooders F]
//
// Prints requests/s, p50 and p99 of the listing for both runs, and how the
// logins of the flood were answered (checked, or busy).

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// post() names this separator in the header and writes it, with two leading dashes, between the
// fields. Both uses must agree, and no field value may contain it.
const QByteArray kBoundary = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og";

// Builds the whole request as bytes. The body comes first because the header has to state its
// length. Names and values go in unescaped, so they must hold no quotes or line breaks that would
// disturb the part headers.
QByteArray post(const QByteArray& path, const QList<QPair<QByteArray, QByteArray>>& fields)
{
    // The first delimiter is written here and the loop adds one after each value, so two fields
    // give three delimiters.
    QByteArray body = "--" + kBoundary + "\r\n";
    for (const auto& [k, v] : fields)
        body += "Content-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n--" + kBoundary + "\r\n";
    // The length must be exact, because on a kept-open connection it tells the server where the
    // next request begins. HTTP/1.1 keeps the connection open unless a header says otherwise.
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + kBoundary
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The status stays 0 until a response head has been parsed, so 0 means that no answer came.
// `closes` notes that the server will end the connection after this answer.
struct Answer {
    int status = 0;
    QByteArray body;
    bool closes = false;
};

// One request on a keep-alive connection, opened (again) when needed.
class Connection {
public:
    // Nothing is connected yet: the first ask() does that, in the thread that uses the socket.
    explicit Connection(quint16 port)
        : m_port(port)
    {
    }
    // Sends one request and blocks until its answer is complete, without an event loop. True means
    // only that a whole answer was read, whatever its status, so callers check the status
    // themselves. False means no connection within 10 s or 30 s of silence.
    bool ask(const QByteArray& request, Answer* a)
    {
        // True on the first call, after the server has closed, and after the abort() below. Here
        // abort() puts the socket back into the unconnected state that connectToHost() needs.
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            m_socket.abort();
            m_socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (!m_socket.waitForConnected(10000))
                return false;
            // Bytes left from the old connection would otherwise be read as the start of the new
            // answer.
            m_buffer.clear();
        }
        m_socket.write(request);
        qsizetype headEnd = -1;
        qsizetype length = -1;
        while (true) {
            // The head is searched for after each read until it is found, then parsed once. In
            // "http/1.1 200 ok" the code starts at offset 9 and has three digits. Lowercasing lets
            // header names match in any case.
            if (headEnd < 0 && (headEnd = m_buffer.indexOf("\r\n\r\n")) >= 0) {
                const QByteArray head = m_buffer.left(headEnd).toLower();
                a->status = head.mid(9, 3).toInt();
                a->closes = head.contains("\r\nconnection: close");
                // The search text is 17 bytes long, hence the offset. The line's end is looked for
                // from at + 2, past the line break that the match itself starts with. Without this
                // header the length is 0, and the answer ends at the blank line.
                const qsizetype at = head.indexOf("\r\ncontent-length:");
                length = at < 0 ? 0 : head.mid(at + 17, head.indexOf("\r\n", at + 2) - at - 17).trimmed().toLongLong();
            }
            // The 4 is the blank line's "\r\n\r\n". With the head ending at 120 and a body of 1
            // byte, the answer is complete at 125 bytes and the body starts at 124.
            if (headEnd >= 0 && m_buffer.size() >= headEnd + 4 + length) {
                a->body = m_buffer.mid(headEnd + 4, length);
                m_buffer.remove(0, headEnd + 4 + length);
                // Leaves the socket unconnected, so the next ask() opens a new connection instead
                // of writing to one that is going away.
                if (a->closes)
                    m_socket.abort();
                return true;
            }
            // The 30 s start again with every arrival of data, so they limit silence and not the
            // whole answer.
            if (!m_socket.waitForReadyRead(30000))
                return false;
            m_buffer += m_socket.readAll();
        }
    }

private:
    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0;
    int failed = 0;
};

// Runs a closed loop: each connection sends its next request only after the last is answered, so a
// slower server also lowers the request rate.
Figures listing(quint16 port, const QByteArray& key, int requests, int connections)
{
    // One vector per thread, all made before the threads start, so each thread appends to its own
    // without a lock.
    std::vector<std::vector<double>> times(static_cast<size_t>(connections));
    std::atomic<int> failed{0};
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    // `c` is captured by value because the loop changes it while threads run. The other locals are
    // captured by reference and outlive the threads thanks to the joins below.
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&, c] {
            Connection conn(port);
            // Deals the requests out by stride: with 8 connections, thread 3 takes 3, 11, 19 and
            // so on, and no index is taken twice.
            for (int i = c; i < requests; i += connections) {
                // The mix depends on i alone and repeats every 30 requests, so runs of equal size
                // ask the same things. Request 7 asks for type 1, order 1, page 3.
                const QByteArray request = post("/AjaxServices/DuzuVavGetInformation.ashx",
                                                {{"authkey", key},
                                                 {"type", i % 3 ? "1" : "0"},
                                                 {"order", i % 2 ? "1" : "2"},
                                                 {"page", QByteArray::number(1 + i % 5)}});
                QElapsedTimer t;
                t.start();
                Answer a;
                if (!conn.ask(request, &a) || a.status != 200)
                    ++failed;
                // Failed requests are timed too, so a timeout shows in the percentiles.
                times[size_t(c)].push_back(double(t.nsecsElapsed()) / 1e6);
            }
        });
    for (auto& t : threads)
        t.join();
    Figures f;
    f.perSecond = requests / (double(wall.nsecsElapsed()) / 1e9);
    std::vector<double> all;
    for (const auto& v : times)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    // With 4,000 sorted times, p50 is element 2000 and p99 element 3960.
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    f.failed = failed;
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"port", "Server port.", "P"},
                  {"key", "Access key.", "K", QStringLiteral("5A3F9C2E7B1D4068")},
                  {"mobile", "The first of the flood's numbers.", "M", QStringLiteral("13912300000")},
                  {"password", "Their password.", "W", QStringLiteral("flood")},
                  {"requests", "Listing requests per run.", "N", QStringLiteral("4000")},
                  {"connections", "Listing connections.", "C", QStringLiteral("8")},
                  {"flooders", "Connections sending logins.", "F", QStringLiteral("32")}});
    p.process(app);
    const quint16 port = quint16(p.value("port").toUInt());
    const QByteArray key = p.value("key").toUtf8();
    const int requests = p.value("requests").toInt();
    const int connections = p.value("connections").toInt();
    const int flooders = p.value("flooders").toInt();
    QTextStream out(stdout);

    // One account per flooding connection (numbers from --mobile on), each
    // registered unless it is already: misses of one number checked side by
    // side would otherwise meet the guessing limit.
    const qint64 firstMobile = p.value("mobile").toLongLong();
    for (int i = 0; i < flooders; ++i) {
        Connection conn(port);
        Answer a;
        if (!conn.ask(post("/tevrin/api/user.php?action=reg",
                           {{"mobile", QByteArray::number(firstMobile + i)}, {"passwd", p.value("password").toUtf8()}}),
                      &a)
            || (a.body != "0" && a.body != "3")) {
            out << "cannot register the flood's accounts: " << a.status << ' ' << a.body << '\n';
            return 1;
        }
    }
    // Its figures are dropped; by default it sends 1,000 requests.
    listing(port, key, requests / 4, connections);  // warm-up
    const Figures alone = listing(port, key, requests, connections);

    std::atomic<bool> stop{false};
    std::atomic<int> checked{0}, busy{0}, other{0};
    std::vector<std::thread> flood;
    QElapsedTimer floodTime;
    floodTime.start();
    // Each thread builds its login once and repeats it, under its own number: with the defaults,
    // 13912300000 to 13912300031.
    for (int i = 0; i < flooders; ++i)
        flood.emplace_back([&, i] {
            const QByteArray login = post("/tevrin/api/user.php?action=login",
                                          {{"authkey", key},
                                           {"mobile", QByteArray::number(firstMobile + i)},
                                           {"passwd", p.value("password").toUtf8()}});
            Connection conn(port);
            // `stop` is looked at only between logins, so a thread still waits for its last answer
            // before it ends.
            while (!stop) {
                Answer a;
                if (!conn.ask(login, &a))
                    ++other;
                else if (a.status == 200 && a.body == "0")
                    ++checked;
                else if (a.status == 503)
                    ++busy;
                else
                    ++other;
            }
        });
    // Let the flood fill the hashing pool first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Figures flooded = listing(port, key, requests, connections);
    // Covers the half second of lead as well as the listing run, since the login counters run
    // through both.
    const double seconds = double(floodTime.nsecsElapsed()) / 1e9;
    stop = true;
    for (auto& t : flood)
        t.join();

    out << QStringLiteral("listing, %1 requests on %2 connections\n").arg(requests).arg(connections);
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg("run", -28)
               .arg("req/s", 9)
               .arg("p50 ms", 9)
               .arg("p99 ms", 9)
               .arg("failed", 7);
    auto row = [&](const QString& name, const Figures& f) {
        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(name, -28)
                   .arg(f.perSecond, 9, 'f', 0)
                   .arg(f.p50, 9, 'f', 2)
                   .arg(f.p99, 9, 'f', 2)
                   .arg(f.failed, 7);
    };
    row(QStringLiteral("alone"), alone);
    row(QStringLiteral("during %1 flooding logins").arg(flooders), flooded);
    out << QStringLiteral("p99 during the flood / alone: %1x\n").arg(flooded.p99 / alone.p99, 0, 'f', 2);
    out << QStringLiteral("logins of the flood (%1 s): %2 checked (%3/s), %4 busy (%5/s), %6 other\n")
               .arg(seconds, 0, 'f', 1)
               .arg(checked.load())
               .arg(checked / seconds, 0, 'f', 1)
               .arg(busy.load())
               .arg(busy / seconds, 0, 'f', 0)
               .arg(other.load());
    // Only failed listing requests decide the exit code; busy or other login answers do not.
    return alone.failed + flooded.failed > 0 ? 1 : 0;
}
