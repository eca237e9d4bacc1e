/*
 * Turns short style names and hex strings into Qt colours, fonts and picture names, and fills a
 * container with a row of buttons. Both createBtns() overloads hand buildBar() a callback, which
 * is the only point where they differ: how a new button is wired. The bar takes its font from
 * normalFont() and its selected background from skin() and Images.
 */
#include "uikit/NSUtil.h"

#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "uikit/Addtions.h"
#include "uikit/Images.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

namespace {

// Marks the buttons a bar made, so that rebuilding the bar can free them.
const char* const kBarButton = "tevrinButtonBar";

// Reads two digits starting at the given offset: in "364B61", offset 2 gives "4B", which is 75.
// Past the end mid() returns less than two characters, which counts as 0.
int hexPair(const QString& hex, int at)
{
    const QString pair = hex.mid(at, 2);
    if (pair.size() != 2)
        return 0;
    bool ok = false;
    const uint value = pair.toUInt(&ok, 16);
    return ok ? int(value) : 0;
}

}  // namespace

QColor NSUtil::click()
{
    return getColor(QStringLiteral("364B61"));
}
QColor NSUtil::gold()
{
    return getColor(QStringLiteral("B89766"));
}
QColor NSUtil::black()
{
    return getColor(QStringLiteral("000000"));
}
QColor NSUtil::listview_item()
{
    return getColor(QStringLiteral("ECECEF"));
}
QColor NSUtil::bluecolor()
{
    return getColor(QStringLiteral("0000FF"));
}
QColor NSUtil::redcolor()
{
    return getColor(QStringLiteral("CD0000"));
}
QColor NSUtil::secondcolor()
{
    return getColor(QStringLiteral("737373"));
}

QColor NSUtil::getColor(const QString& hex)
{
    // Each component in double precision, then narrowed to single precision.
    auto component = [&hex](int at) { return float(double(hexPair(hex, at)) / 255.0); };
    // The offsets 0, 2 and 4 pick red, green and blue; "B8" is 184, which becomes about 0.722.
    return QColor::fromRgbF(component(0), component(2), component(4), 1.0f);
}

QFont NSUtil::systemFontOfSize(const QString& name, int pixelSize)
{
    QFont font = QApplication::font();
    if (!name.isEmpty()) {
        QStringList families = font.families();
        if (families.isEmpty())
            families << font.family();
        // Removing the name before putting it in front keeps it from appearing twice, and the
        // remaining families stay behind it as fallbacks.
        families.removeAll(name);
        families.prepend(name);
        font.setFamilies(families);
    }
    font.setPixelSize(pixelSize);
    return font;
}

QFont NSUtil::smallFont(const QString& name)
{
    return systemFontOfSize(name, 13);
}
QFont NSUtil::normalFont(const QString& name)
{
    return systemFontOfSize(name, 15);
}
QFont NSUtil::bigFont(const QString& name)
{
    return systemFontOfSize(name, 17);
}

bool NSUtil::isEmailAddress(const QString& text)
{
    const qsizetype at = text.indexOf(u'@');
    return at >= 0 && text.indexOf(u'.', at + 1) >= 0;
}

QString NSUtil::skin(const QString& skinName, const QString& imageName)
{
    QString skin = skinName;
    if (skin.isEmpty())
        skin = UserDefaults::standardUserDefaults()->stringForKey(QStringLiteral("skin"));
    if (skin.isEmpty())
        skin = QStringLiteral("orange");

    const qsizetype searched = qMin<qsizetype>(5, imageName.size());
    QString head = imageName.left(searched);
    // Only the head is rewritten, so later underscores survive. With "orange", "logo_xx" splits
    // into "logo_" and "xx" and becomes "logo_orange_xx".
    head.replace(QStringLiteral("_"), QStringLiteral("_%1_").arg(skin), Qt::CaseInsensitive);
    return head + imageName.mid(searched);
}

void NSUtil::buildBar(const QStringList& titles, QWidget* container, const std::function<void(Button*)>& connect)
{
    // Buttons of an earlier bar belong to nobody else once taken out: free them.
    const QList<QWidget*> old = View::subviews(container);
    // The old subviews were listed just before, because after this call the container no longer
    // knows them.
    Addtions::removeAllSubviews(container);
    for (QWidget* w : old) {
        // A view without the mark yields an invalid variant, which reads as false, so foreign
        // views are taken out but not deleted. deleteLater() lets a button's own click handler
        // rebuild the bar, since the button outlives the running signal.
        if (w->property(kBarButton).toBool())
            w->deleteLater();
    }

    qsizetype total = 0;
    for (const QString& title : titles)
        total += title.size();

    const QRectF frame = View::frame(container);
    // Leaves 8 points above and below: a container 44 high gets buttons 28 high.
    const int buttonHeight = int(std::trunc(frame.height() - 16));
    const QPixmap selectedBackground = Images::named(skin(QString(), QStringLiteral("logo_xx")));

    // One point stays free at each side, hence the width less 2 below. In a container 302 wide,
    // titles of 2 and 4 characters get 100 and 200 points, at x 1 and 101. Fractions are cut off,
    // so the row may end short of the right margin but does not pass it. When all titles are empty
    // the width is 0, which avoids dividing by zero.
    qreal x = 1;
    for (const QString& title : titles) {
        auto* button = new Button(Button::Type::Custom);
        button->setProperty(kBarButton, true);
        button->setTitleFont(normalFont());
        button->setAdjustsFontSizeToFitWidth(true);
        // Multiplying before dividing keeps whole shares exact (2 of 6 of 300 is 100).
        const int width = total == 0 ? 0 : int(std::trunc(double(title.size()) * (frame.width() - 2) / double(total)));
        View::setFrame(button, QRectF(x, 8, width, buttonHeight));
        x += width;
        button->setTitle(title, Button::State::Normal);
        button->setTitleColor(Qt::black, Button::State::Normal);
        button->setTitleColor(Qt::white, Button::State::Selected);
        button->setBackgroundImage(selectedBackground, Button::State::Selected);
        connect(button);
        View::addSubview(container, button);
    }
}

void NSUtil::createBtns(const QStringList& titles, QWidget* container, const std::function<void(Button*)>& action)
{
    buildBar(titles, container, [&action](Button* button) {
        // The inner lambda copies action because it outlives this call, while the outer one may
        // hold a reference since buildBar() runs it at once. An empty function leaves the button
        // unconnected. With the button as context, the connection ends with it.
        if (action)
            QObject::connect(button, &Button::clicked, button, [button, action] { action(button); });
    });
}

void NSUtil::createBtns(const QStringList& titles, QWidget* container, QObject* receiver, const char* slot)
{
    buildBar(titles, container, [receiver, slot](Button* button) {
        // The string form of connect() looks the slot up at run time, so a misspelled slot
        // compiles and only gives a warning when the bar is built.
        if (receiver && slot)
            QObject::connect(button, SIGNAL(clicked()), receiver, slot);
    });
}
