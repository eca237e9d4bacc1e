#include "uikit/Images.h"

#include "uikit/UikitLog.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmapCache>

// The picture resources live in this static library; make sure they are
// registered even when nothing else of the resource unit is referenced.
static void initPictureResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    Q_UNUSED(done);
}

namespace Images {

namespace {

// The file base of a name: without ".png", refused when it could leave the
// pictures folder.
QString baseName(const QString& name)
{
    QString base = name;
    if (base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty() || base.contains(u'/') || base.contains(u'\\'))
        return {};
    return base;
}

QString resourcePath(const QString& base, int scale)
{
    return QStringLiteral(":/images/") + base + (scale > 1 ? QStringLiteral("@2x") : QString())
        + QStringLiteral(".png");
}

// The pictures are PNG: told so, the reader goes straight to its PNG decoder
// instead of loading and asking every image plugin; this cache is the only
// one (a pixmap loaded by file name goes into the pixmap cache again under
// its path).
QPixmap readPng(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};  // no such picture (at this scale)
    QImageReader reader(&file, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImageReader(&reader);
}

}  // namespace

bool exists(const QString& name)
{
    initPictureResources();
    const QString base = baseName(name);
    return !base.isEmpty() && QFile::exists(resourcePath(base, 1));
}

QPixmap named(const QString& name, qreal devicePixelRatio)
{
    initPictureResources();
    const int scale = devicePixelRatio > 1.0 ? 2 : 1;
    const QString key = QStringLiteral("tevrin-picture|%1|").arg(scale) + name;
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;

    const QString base = baseName(name);
    if (!base.isEmpty()) {
        if (scale > 1 && !(pixmap = readPng(resourcePath(base, 2))).isNull())
            pixmap.setDevicePixelRatio(2.0);
        else
            pixmap = readPng(resourcePath(base, 1));
    }
    if (pixmap.isNull())
        qCWarning(lcUikit) << "no picture named" << name;
    else
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap named(const QString& name)
{
    return named(name, qApp ? qApp->devicePixelRatio() : 1.0);
}

QIcon icon(const QString& name)
{
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = named(name, ratio);
        if (!pixmap.isNull())
            result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace Images
