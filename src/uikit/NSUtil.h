#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class Button;
class QObject;
class QWidget;

// The client's style utility: named colours, the three text sizes, the skin
// rule for picture names, an e-mail check and the button bar. No state: each
// call works on its arguments and the stored "skin" value alone.
class NSUtil {
public:
    NSUtil() = delete;

    // Opaque colours; a new value on every call.
    static QColor click();  // 364B61
    static QColor gold();  // B89766
    static QColor black();  // 000000
    static QColor listview_item();  // ECECEF
    static QColor bluecolor();  // 0000FF
    static QColor redcolor();  // CD0000
    static QColor secondcolor();  // 737373

    // Six hexadecimal digits, two each for red, green and blue, no prefix,
    // either case. A pair that is missing or not hexadecimal reads as 0.
    static QColor getColor(const QString& hex);

    // The font of that family at 13, 15 and 17 points; with no name, the
    // application's font (its family list) at that size. A family the
    // machine lacks is kept as asked; Qt falls back to the application's
    // families when drawing.
    static QFont smallFont(const QString& name = QString());
    static QFont normalFont(const QString& name = QString());
    static QFont bigFont(const QString& name = QString());

    // True when the whole text matches "*@*.*": an "@" with a "." somewhere
    // after it. Case-sensitive.
    static bool isEmailAddress(const QString& text);

    // The picture name for a skin: every "_" among the first five characters
    // of imageName becomes "_" + skin + "_". The skin is skinName when not
    // empty, else the stored "skin" when not empty, else "orange". A name
    // shorter than five characters is searched as far as it goes.
    static QString skin(const QString& skinName, const QString& imageName);

    // Fills container with one button per title, sized in proportion to the
    // titles' lengths (the button bar): everything in container is taken out
    // first. Each button calls action(button) when tapped.
    static void createBtns(const QStringList& titles, QWidget* container, const std::function<void(Button*)>& action);
    // The same with a Qt slot, e.g. SLOT(tabClicked()); the slot may read
    // the button from QObject::sender().
    static void createBtns(const QStringList& titles, QWidget* container, QObject* receiver, const char* slot);

private:
    static QFont systemFontOfSize(const QString& name, int pixelSize);
    static void buildBar(const QStringList& titles, QWidget* container, const std::function<void(Button*)>& connect);
};
