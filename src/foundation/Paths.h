#pragma once

#include <QString>

class QFile;

// Where the client keeps its files.
class Paths {
public:
    // The user's documents directory ($HOME/Documents unless the desktop's
    // user-dirs say otherwise), created if it does not exist yet. The path
    // is returned even when it cannot be created; a write there then fails.
    static QString documentsDirectory();
    // fileName inside the documents directory (which is created on demand).
    static QString documentPath(const QString& fileName);
    // The application's private data directory ($XDG_DATA_HOME/tevrin/tevrin),
    // created on demand.
    static QString appDataDirectory();
    // The application's cache directory ($XDG_CACHE_HOME/tevrin), created on
    // demand: what is kept there may be lost at any time.
    static QString cacheDirectory();

    // Opens path for reading only when it is a regular file: a FIFO, a
    // device or a socket in its place is refused, and opening never blocks
    // (the file is opened without waiting, then checked). False, with the
    // file closed, otherwise.
    static bool openRegularFile(QFile& file, const QString& path);

    Paths() = delete;
};
