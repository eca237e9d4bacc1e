/*
 * Gives the test process a private home by pointing the home and XDG variables at one temporary
 * folder, made once and shared through dir().
 */
#include "tests/support/TestHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace TestHome {
namespace {
std::unique_ptr<QTemporaryDir>& dir()
{
    static std::unique_ptr<QTemporaryDir> d;
    return d;
}
}  // namespace

void install()
{
    // A second call keeps the folder, since paths under it may already be in use.
    if (dir())
        return;
    dir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tevrin-test-XXXXXX");
    const QByteArray home = dir()->path().toLocal8Bit();
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    QDir().mkpath(dir()->path() + "/.config");
}

QString path()
{
    return dir() ? dir()->path() : QString();
}

}  // namespace TestHome
