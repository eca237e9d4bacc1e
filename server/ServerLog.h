#pragma once

#include <QString>

// The server's log: every line starts with its time and its level (debug,
// info, warning, error), one line per message, on stderr. Under systemd's
// journal (stderr being the stream JOURNAL_STREAM names) each line also
// carries the journal's priority prefix, so `journalctl -p warning` works.
// The access lines (category tevrin.access) go to a file of their own when
// one is given; reopen() opens it again under its name, after logrotate
// has moved it.
class ServerLog {
public:
    // Installs the message handler. An empty path keeps the access lines
    // on stderr. False with a message when the file cannot be opened.
    static bool install(const QString& accessLogPath, QString* error);
    // Opens the access log file again (appending); the old one stays in
    // use when that fails.
    static bool reopen(QString* error);
    // One formatted line as install() writes it, for `level` (a QtMsgType).
    static QByteArray formatLine(int level, const QString& message, bool journalPrefix);
};
