#include "foundation/Paths.h"
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/PropertyList.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

TEST(Paths, DocumentsDirectoryIsUnderHomeAndCreatedOnDemand)
{
    const QString expected = TestHome::path() + "/Documents";
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(Paths::documentsDirectory(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(Paths::documentsDirectory(), expected);  // a second call is harmless

    // The history file can be written there right away after removing the folder.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    const QString file = Paths::documentPath("data.plist");
    EXPECT_EQ(file, expected + "/data.plist");
    EXPECT_TRUE(PropertyList::writeToFile(QVariantList{QString("")}, file));

    // XDG_DATA_HOME must be set for this process; were it empty, the prefix check would ask for no
    // more than a leading slash.
    const QString data = Paths::appDataDirectory();
    EXPECT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME") + "/")) << data.toStdString();
    EXPECT_TRUE(QFileInfo(data).isDir());
}

namespace {

// Writes `bytes` into the FIFO as soon as a reader opens it, until stopped:
// a reader that opened the FIFO gets a whole document, so one that should
// have refused it is seen to read.
class FifoFeeder {
public:
    FifoFeeder(const QString& path, QByteArray bytes)
        : m_thread([this, p = QFile::encodeName(path), b = std::move(bytes)] {
            // A reader that closes before the write must not end the test
            // with SIGPIPE: the write then fails with EPIPE, as it may.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            while (!m_stop) {
                const int fd = ::open(p.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t n = ::write(fd, b.constData(), size_t(b.size()));
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }
    ~FifoFeeder()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

// Only regular files are opened: a FIFO or a device in a file's place is
// refused at once, and opening never waits for a writer.
TEST(Paths, OnlyRegularFilesAreOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regular = dir.filePath(QStringLiteral("data.plist"));
    const QByteArray plist = PropertyList::toXml(QVariantList{QStringLiteral("当归")});
    {
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(plist);
    }
    QFile file;
    ASSERT_TRUE(Paths::openRegularFile(file, regular));
    EXPECT_EQ(file.readAll(), plist);
    file.close();

    const QString fifo = dir.filePath(QStringLiteral("fifo.plist"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FifoFeeder feeder(fifo, plist);
    QFile other;
    EXPECT_FALSE(Paths::openRegularFile(other, fifo));
    EXPECT_FALSE(Paths::openRegularFile(other, QStringLiteral("/dev/zero")));
    EXPECT_FALSE(Paths::openRegularFile(other, dir.filePath(QStringLiteral("missing"))));
    // The readers of the client's files go through it.
    EXPECT_FALSE(PropertyList::arrayWithContentsOfFile(fifo).isValid());
    EXPECT_TRUE(PropertyList::arrayWithContentsOfFile(regular).isValid());
}
