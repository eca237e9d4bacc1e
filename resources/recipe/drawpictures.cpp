// Draws every picture of the client with QPainter and writes each one twice
// into the pictures folder: NAME.png at 1x and NAME@2x.png at 2x. Every
// picture is painted in points, so both scales come from the same drawing.
//
//   tevrin_drawpictures [OUTPUT_FOLDER]
//
// Without an argument the pictures go into the source tree's
// resources/images/, where they are committed.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// The palette shared by all pictures.
const QColor kSlate(0x36, 0x4B, 0x61);  // the "click" colour
const QColor kSlateLight(0x4E, 0x69, 0x87);
const QColor kSlateDark(0x22, 0x30, 0x3F);
const QColor kGold(0xB8, 0x97, 0x66);  // the "gold" colour
const QColor kGoldPale(0xF3, 0xE8, 0xD4);
const QColor kPaper(0xFF, 0xFD, 0xF8);
const QColor kLine(0xC9, 0xC1, 0xB2);
const QColor kInk(0x73, 0x73, 0x73);  // the "secondcolor" gray

struct Picture {
    const char* name;  // file name without ".png"
    QSizeF size;  // in points
    std::function<void(QPainter&, const QSizeF&)> paint;
};

QLinearGradient vertical(qreal top, qreal bottom, const QColor& a, const QColor& b)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

// A hairline one device pixel thick at the given y (in points), across the width.
void hairline(QPainter& p, const QSizeF& s, qreal y, const QColor& c)
{
    const qreal px = 1.0 / p.transform().m11();
    p.fillRect(QRectF(0, y, s.width(), px), c);
}

// Navigation bar: slate gradient, a light edge on top, a gold line below.
void navBar(QPainter& p, const QSizeF& s)
{
    p.fillRect(QRectF(QPointF(0, 0), s), vertical(0, s.height(), kSlateLight, kSlate));
    hairline(p, s, 0, QColor(255, 255, 255, 70));
    p.fillRect(QRectF(0, s.height() - 2, s.width(), 1), kSlateDark);
    p.fillRect(QRectF(0, s.height() - 1, s.width(), 1), kGold);
}

// A rounded text-field frame filling the picture.
void fieldFrame(QPainter& p, const QSizeF& s, qreal radius, const QColor& border)
{
    const QRectF r(0.5, 0.5, s.width() - 1, s.height() - 1);
    p.setPen(QPen(border, 1));
    p.setBrush(vertical(0, s.height(), QColor(0xF4, 0xF2, 0xEE), Qt::white));
    p.drawRoundedRect(r, radius, radius);
    // A soft inner shadow along the top edge.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setClipPath(clip);
    p.fillRect(QRectF(0, 0, s.width(), 3), vertical(0, 3, QColor(0, 0, 0, 28), QColor(0, 0, 0, 0)));
    p.restore();
}

// The frame behind the account fields of the login and registration forms.
void inputBox(QPainter& p, const QSizeF& s)
{
    fieldFrame(p, s, 6, kLine);
}

// A magnifier glass centred at c, radius r, in colour col.
void magnifier(QPainter& p, QPointF c, qreal r, const QColor& col, qreal width)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(col, width, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(c, r, r);
    const qreal d = r * 0.7071;
    p.setPen(QPen(col, width * 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() + d + width * 0.4, c.y() + d + width * 0.4), QPointF(c.x() + r * 1.6, c.y() + r * 1.6));
    p.restore();
}

// The search field frame of the listing: a pill with a magnifier at its left.
void searchField(QPainter& p, const QSizeF& s)
{
    fieldFrame(p, s, s.height() / 2 - 0.5, QColor(0xB3, 0xAA, 0x99));
    magnifier(p, QPointF(13, s.height() / 2 - 1.5), 5, kInk, 1.6);
}

// The search panel: a light band with a line below; the category variant
// is a touch cooler with a gold line.
void searchPanel(QPainter& p, const QSizeF& s, const QColor& top, const QColor& bottom, const QColor& line)
{
    p.fillRect(QRectF(QPointF(0, 0), s), vertical(0, s.height(), top, bottom));
    hairline(p, s, 0, QColor(255, 255, 255, 180));
    p.fillRect(QRectF(0, s.height() - 1, s.width(), 1), line);
}

// The "nothing found" panel: a pale page, an empty sheet and a magnifier.
void noResult(QPainter& p, const QSizeF& s)
{
    p.fillRect(QRectF(QPointF(0, 0), s), QColor(0xF5, 0xF4, 0xF1));
    const QPointF c(s.width() / 2, 130);
    // The sheet, with a folded corner.
    const QRectF sheet(c.x() - 34, c.y() - 44, 60, 78);
    QPainterPath page;
    page.moveTo(sheet.topLeft());
    page.lineTo(sheet.right() - 16, sheet.top());
    page.lineTo(sheet.right(), sheet.top() + 16);
    page.lineTo(sheet.bottomRight());
    page.lineTo(sheet.bottomLeft());
    page.closeSubpath();
    p.setPen(QPen(QColor(0xC4, 0xBE, 0xB2), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(sheet.right() - 16, sheet.top());
    fold.lineTo(sheet.right() - 16, sheet.top() + 16);
    fold.lineTo(sheet.right(), sheet.top() + 16);
    p.setBrush(QColor(0xEC, 0xE8, 0xE0));
    p.drawPath(fold);
    // Empty lines of text.
    p.setPen(QPen(QColor(0xDD, 0xD8, 0xCE), 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const qreal y = sheet.top() + 28 + i * 11;
        const qreal right = sheet.right() - (i == 3 ? 26 : 10);
        p.drawLine(QPointF(sheet.left() + 10, y), QPointF(right, y));
    }
    // The magnifier over the lower right corner, with a dash inside.
    const QPointF m(sheet.right() + 2, sheet.bottom() - 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF5, 0xF4, 0xF1, 230));
    p.drawEllipse(m, 17, 17);
    magnifier(p, m, 14, kGold, 4);
    p.setPen(QPen(kGold, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(m.x() - 6, m.y()), QPointF(m.x() + 6, m.y()));
}

// The failure panel: the same sheet colour, a cloud with a break in the
// line below it and a gold exclamation mark.
void loadFailed(QPainter& p, const QSizeF& s)
{
    p.fillRect(QRectF(QPointF(0, 0), s), QColor(0xF5, 0xF4, 0xF1));
    const QPointF c(s.width() / 2, 122);
    QPainterPath cloud;
    cloud.addEllipse(QPointF(c.x() - 22, c.y() + 6), 20, 18);
    cloud.addEllipse(QPointF(c.x() + 2, c.y() - 10), 26, 26);
    cloud.addEllipse(QPointF(c.x() + 26, c.y() + 6), 18, 17);
    cloud.addRoundedRect(QRectF(c.x() - 42, c.y() + 4, 86, 20), 10, 10);
    cloud.setFillRule(Qt::WindingFill);
    cloud = cloud.simplified();
    p.setPen(QPen(QColor(0xC4, 0xBE, 0xB2), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(cloud);
    // The line to the cloud, broken in the middle.
    p.setPen(QPen(QColor(0xC4, 0xBE, 0xB2), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x(), c.y() + 30), QPointF(c.x(), c.y() + 40));
    p.drawLine(QPointF(c.x(), c.y() + 50), QPointF(c.x(), c.y() + 60));
    p.drawLine(QPointF(c.x() - 7, c.y() + 43), QPointF(c.x() + 7, c.y() + 47));
    // The mark inside the cloud.
    p.setPen(QPen(kGold, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() + 2, c.y() - 14), QPointF(c.x() + 2, c.y() + 4));
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    p.drawEllipse(QPointF(c.x() + 2, c.y() + 13), 2.6, 2.6);
}

// The drop-down list of earlier names: warm paper.
void listPaper(QPainter& p, const QSizeF& s)
{
    p.fillRect(QRectF(QPointF(0, 0), s), kPaper);
}

// The separator pattern of the drop-down list: a dotted line.
void dottedLine(QPainter& p, const QSizeF& s)
{
    p.fillRect(QRectF(QPointF(0, 0), s), QColor(0xEA, 0xE4, 0xD7));
    p.fillRect(QRectF(0, 0, s.width() / 2, s.height()), QColor(0xC2, 0xB8, 0xA4));
}

// A telephone handset, white, inside a box of side `side` centred at c.
QPainterPath handset(QPointF c, qreal side)
{
    // Drawn in a 24-unit box: the grip bends from the earpiece at the top
    // left to the mouthpiece at the bottom right.
    QPainterPath grip;
    grip.moveTo(6.2, 5.6);
    grip.cubicTo(3.4, 9.8, 12.0, 20.8, 18.4, 17.8);
    QPainterPathStroker stroker;
    stroker.setWidth(4.2);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath shape = stroker.createStroke(grip);

    auto pad = [](QPointF at, qreal angle) {
        QPainterPath r;
        r.addRoundedRect(QRectF(-3.8, -2.3, 7.6, 4.6), 2.0, 2.0);
        QTransform t;
        t.translate(at.x(), at.y());
        t.rotate(angle);
        return t.map(r);
    };
    shape = shape.united(pad(QPointF(7.7, 4.6), 56));
    shape = shape.united(pad(QPointF(19.4, 16.3), 34));
    shape.setFillRule(Qt::WindingFill);

    QTransform t;
    t.translate(c.x() - side / 2, c.y() - side / 2);
    t.scale(side / 24.0, side / 24.0);
    return t.map(shape.simplified());
}

// The dial button: a green disc with a white handset.
void dialButton(QPainter& p, const QSizeF& s)
{
    const QRectF disc = QRectF(QPointF(0, 0), s).adjusted(1, 1, -1, -1);
    QRadialGradient g(disc.center() - QPointF(3, 4), disc.width() * 0.75);
    g.setColorAt(0, QColor(0x5F, 0xC8, 0x78));
    g.setColorAt(1, QColor(0x2E, 0x93, 0x4B));
    p.setPen(QPen(QColor(0x25, 0x7A, 0x3D), 1));
    p.setBrush(g);
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(handset(disc.center(), s.width() * 0.66));
}

// A rounded button face with a gradient and a light top edge.
void buttonFace(QPainter& p, const QSizeF& s, qreal radius, const QColor& top, const QColor& bottom,
                const QColor& border)
{
    const QRectF r(0.5, 0.5, s.width() - 1, s.height() - 1);
    p.setPen(QPen(border, 1));
    p.setBrush(vertical(0, s.height(), top, bottom));
    p.drawRoundedRect(r, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 110), 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(r.left() + radius, 1.5), QPointF(r.right() - radius, 1.5));
}

// The account card: a pale gold card with a person badge at its left.
void accountCard(QPainter& p, const QSizeF& s)
{
    const QRectF r(0.5, 0.5, s.width() - 1, s.height() - 1);
    p.setPen(QPen(QColor(0xD8, 0xC6, 0xA4), 1));
    p.setBrush(vertical(0, s.height(), QColor(0xFD, 0xF9, 0xF0), kGoldPale));
    p.drawRoundedRect(r, 6, 6);
    const qreal d = s.height() - 20;
    const QRectF badge(10, 10, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    p.drawEllipse(badge);
    // Head and shoulders, clipped to the badge.
    p.save();
    QPainterPath clip;
    clip.addEllipse(badge);
    p.setClipPath(clip);
    p.setBrush(Qt::white);
    const QPointF c = badge.center();
    p.drawEllipse(QPointF(c.x(), c.y() - d * 0.12), d * 0.19, d * 0.19);
    p.drawEllipse(QRectF(c.x() - d * 0.34, c.y() + d * 0.14, d * 0.68, d * 0.6));
    p.restore();
}

// A check box, empty or ticked.
void checkBox(QPainter& p, const QSizeF& s, bool ticked)
{
    const QRectF r = QRectF(QPointF(0, 0), s).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(QPen(ticked ? kSlate : QColor(0x9A, 0x93, 0x86), 1.2));
    p.setBrush(ticked ? QBrush(vertical(0, s.height(), kSlateLight, kSlate)) : QBrush(Qt::white));
    p.drawRoundedRect(r, 3, 3);
    if (ticked) {
        QPainterPath tick;
        tick.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.43, r.top() + r.height() * 0.72);
        tick.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.30);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

// A chevron pointing down or up.
void chevron(QPainter& p, const QSizeF& s, bool down)
{
    const qreal w = s.width(), h = s.height();
    QPainterPath v;
    const qreal yTop = down ? h * 0.36 : h * 0.64;
    const qreal yTip = down ? h * 0.66 : h * 0.34;
    v.moveTo(w * 0.22, yTop);
    v.lineTo(w * 0.5, yTip);
    v.lineTo(w * 0.78, yTop);
    p.setPen(QPen(kSlate, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
}

// The publishing form's pictures.

// A choice button of the form: a white field 36 points high with a light
// border and a chevron at its right end, inside a touch area of 44; pressed,
// the field is tinted.
void formSelect(QPainter& p, const QSizeF& s, bool pressed)
{
    const QRectF r(0.5, 4.5, s.width() - 1, s.height() - 9);
    p.setPen(QPen(pressed ? kGold : QColor(0xC8, 0xC8, 0xCE), 1));
    p.setBrush(pressed ? QColor(0xF6, 0xEF, 0xE2) : QColor(0xFA, 0xFA, 0xFB));
    p.drawRoundedRect(r, 5, 5);
    const qreal cx = s.width() - 14, cy = s.height() / 2;
    QPainterPath v;
    v.moveTo(cx - 4.5, cy - 2.2);
    v.lineTo(cx, cy + 2.6);
    v.lineTo(cx + 4.5, cy - 2.2);
    p.setPen(QPen(kSlate, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
}

// The listing's navigation-bar and bottom-bar pictures.

// A translucent pill in the middle of a bar-high button.
void navPill(QPainter& p, const QSizeF& s)
{
    const QRectF r(2.5, (s.height() - 28) / 2 + 0.5, s.width() - 5, 27);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    p.setBrush(QColor(255, 255, 255, 38));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// Two arrows in opposite directions: the category toggle.
void switchArrows(QPainter& p, const QSizeF& s)
{
    const qreal w = s.width(), h = s.height();
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(w * 0.15, h * 0.32), QPointF(w * 0.85, h * 0.32));
    p.drawPolyline(QPolygonF({QPointF(w * 0.62, h * 0.12), QPointF(w * 0.85, h * 0.32), QPointF(w * 0.62, h * 0.52)}));
    p.drawLine(QPointF(w * 0.85, h * 0.70), QPointF(w * 0.15, h * 0.70));
    p.drawPolyline(QPolygonF({QPointF(w * 0.38, h * 0.50), QPointF(w * 0.15, h * 0.70), QPointF(w * 0.38, h * 0.90)}));
}

// A white chevron for the dark bar.
void whiteChevron(QPainter& p, const QSizeF& s, bool down)
{
    const qreal w = s.width(), h = s.height();
    QPainterPath v;
    const qreal yTop = down ? h * 0.38 : h * 0.62;
    const qreal yTip = down ? h * 0.64 : h * 0.36;
    v.moveTo(w * 0.25, yTop);
    v.lineTo(w * 0.5, yTip);
    v.lineTo(w * 0.75, yTop);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
}

// The mode switch on the navigation bar: a light outlined pill inside a
// touch area of the bar's height.
void formMode(QPainter& p, const QSizeF& s, bool pressed)
{
    const QRectF pill(6.5, 7.5, s.width() - 13, s.height() - 15);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.setBrush(pressed ? QColor(255, 255, 255, 90) : QColor(255, 255, 255, 36));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
}

// The main action of a screen: a face in the accent gold of the bar's line.
void accentFace(QPainter& p, const QSizeF& s, bool pressed)
{
    if (pressed)
        buttonFace(p, s, 6, QColor(0xA8, 0x86, 0x55), QColor(0x8E, 0x6E, 0x41), QColor(0x7A, 0x5D, 0x36));
    else
        buttonFace(p, s, 6, QColor(0xC9, 0xAA, 0x7B), QColor(0xAE, 0x8B, 0x58), QColor(0x96, 0x76, 0x48));
}

// A small round clear button: a gray disc with a white cross.
void clearButton(QPainter& p, const QSizeF& s)
{
    const QPointF c(s.width() / 2, s.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB4, 0xAE, 0xA4));
    p.drawEllipse(c, 7, 7);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
    p.drawLine(c + QPointF(3, -3), c + QPointF(-3, 3));
}

const QColor kTabIdle(0x9A, 0x9A, 0xA0);

// Bottom bar: the market list (a sheet with lines).
void tabMarket(QPainter& p, const QSizeF& s, const QColor& c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 3, s.width() - 8, s.height() - 6), 3, 3);
    for (int i = 0; i < 3; ++i) {
        const qreal y = 8.5 + i * 4.5;
        p.drawPoint(QPointF(8.5, y));
        p.drawLine(QPointF(11.5, y), QPointF(s.width() - 8, y));
    }
}

// Bottom bar: publishing (a pen over a sheet).
void tabPublish(QPainter& p, const QSizeF& s, const QColor& c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath sheet;
    sheet.moveTo(14, 4);
    sheet.lineTo(6, 4);
    sheet.quadTo(4, 4, 4, 6);
    sheet.lineTo(4, 19);
    sheet.quadTo(4, 21, 6, 21);
    sheet.lineTo(18, 21);
    sheet.quadTo(20, 21, 20, 19);
    sheet.lineTo(20, 12);
    p.drawPath(sheet);
    QPainterPath pen;
    pen.moveTo(21.5, 4.5);
    pen.lineTo(12, 14);
    pen.lineTo(10.5, 16);
    pen.lineTo(12.5, 15.5);
    pen.lineTo(22, 6);
    pen.closeSubpath();
    p.setBrush(c);
    p.drawPath(pen);
}

// Bottom bar: the account (head and shoulders).
void tabAccount(QPainter& p, const QSizeF& s, const QColor& c)
{
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(s.width() / 2, 8.5), 4.5, 4.5);
    QPainterPath body;
    body.moveTo(4.5, 21);
    body.cubicTo(5, 14.5, 19, 14.5, 19.5, 21);
    p.drawPath(body);
}

QList<Picture> pictures()
{
    return {
        {"A-2", {320, 44}, navBar},
        {"输入框", {300, 44}, inputBox},
        {"Mycount", {300, 60}, accountCard},
        {"input", {200, 31}, searchField},
        {"B-3",
         {320, 44},
         [](QPainter& p, const QSizeF& s) {
             searchPanel(p, s, QColor(0xF6, 0xF3, 0xEC), QColor(0xE5, 0xDF, 0xD2), QColor(0xCB, 0xC2, 0xB0));
         }},
        {"C-1",
         {320, 44},
         [](QPainter& p, const QSizeF& s) {
             searchPanel(p, s, QColor(0xF1, 0xF3, 0xF6), QColor(0xDE, 0xE3, 0xEA), kGold);
         }},
        {"error", {320, 360}, noResult},
        {"load_failed", {320, 360}, loadFailed},
        {"key_Backround", {32, 32}, listPaper},
        {"key_cell", {4, 1}, dottedLine},
        {"电话", {25, 25}, dialButton},
        {"dialog_button_bg_pressed",
         {80, 30},
         [](QPainter& p, const QSizeF& s) {
             buttonFace(p, s, 5, QColor(0xF8, 0xF0, 0xE0), QColor(0xE0, 0xCB, 0xA3), kGold);
         }},
        {"logo_orange_xx",
         {100, 32},
         [](QPainter& p, const QSizeF& s) {
             buttonFace(p, s, 4, QColor(0xF8, 0xA6, 0x45), QColor(0xDC, 0x74, 0x0E), QColor(0xB9, 0x5E, 0x08));
         }},
        {"logo_blue_xx",
         {100, 32},
         [](QPainter& p, const QSizeF& s) {
             buttonFace(p, s, 4, QColor(0x5A, 0x97, 0xE0), QColor(0x2B, 0x62, 0xB3), QColor(0x21, 0x4E, 0x91));
         }},
        {"logo_green_xx",
         {100, 32},
         [](QPainter& p, const QSizeF& s) {
             buttonFace(p, s, 4, QColor(0x66, 0xC0, 0x6B), QColor(0x2F, 0x8C, 0x3A), QColor(0x25, 0x71, 0x2E));
         }},
        {"check_off", {20, 20}, [](QPainter& p, const QSizeF& s) { checkBox(p, s, false); }},
        {"check_on", {20, 20}, [](QPainter& p, const QSizeF& s) { checkBox(p, s, true); }},
        {"arrow_down", {16, 16}, [](QPainter& p, const QSizeF& s) { chevron(p, s, true); }},
        {"arrow_up", {16, 16}, [](QPainter& p, const QSizeF& s) { chevron(p, s, false); }},
        // The account screens' wide buttons: the main action in the accent
        // gold of the bar's line (as the post form's send button), a second
        // action on a light face; each with a pressed look.
        {"account_button", {300, 44}, [](QPainter& p, const QSizeF& s) { accentFace(p, s, false); }},
        {"account_button_pressed", {300, 44}, [](QPainter& p, const QSizeF& s) { accentFace(p, s, true); }},
        {"account_button_light",
         {300, 44},
         [](QPainter& p, const QSizeF& s) { buttonFace(p, s, 6, Qt::white, QColor(0xF1, 0xEF, 0xEA), kLine); }},
        {"account_button_light_pressed",
         {300, 44},
         [](QPainter& p, const QSizeF& s) {
             buttonFace(p, s, 6, QColor(0xE8, 0xE5, 0xDE), QColor(0xDC, 0xD8, 0xCF), kLine);
         }},
        // The publishing form.
        {"form_select", {100, 44}, [](QPainter& p, const QSizeF& s) { formSelect(p, s, false); }},
        {"form_select_pressed", {100, 44}, [](QPainter& p, const QSizeF& s) { formSelect(p, s, true); }},
        {"form_mode", {80, 44}, [](QPainter& p, const QSizeF& s) { formMode(p, s, false); }},
        {"form_mode_pressed", {80, 44}, [](QPainter& p, const QSizeF& s) { formMode(p, s, true); }},
        {"form_send", {288, 44}, [](QPainter& p, const QSizeF& s) { accentFace(p, s, false); }},
        {"form_send_pressed", {288, 44}, [](QPainter& p, const QSizeF& s) { accentFace(p, s, true); }},
        // The listing's bars.
        {"nav_pill", {72, 44}, navPill},
        {"nav_switch", {14, 14}, switchArrows},
        {"arrow_down_white", {16, 16}, [](QPainter& p, const QSizeF& s) { whiteChevron(p, s, true); }},
        {"arrow_up_white", {16, 16}, [](QPainter& p, const QSizeF& s) { whiteChevron(p, s, false); }},
        {"search_clear", {24, 24}, clearButton},
        {"tab_market", {24, 24}, [](QPainter& p, const QSizeF& s) { tabMarket(p, s, kTabIdle); }},
        {"tab_market_on", {24, 24}, [](QPainter& p, const QSizeF& s) { tabMarket(p, s, kSlate); }},
        {"tab_publish", {24, 24}, [](QPainter& p, const QSizeF& s) { tabPublish(p, s, kTabIdle); }},
        {"tab_publish_on", {24, 24}, [](QPainter& p, const QSizeF& s) { tabPublish(p, s, kSlate); }},
        {"tab_account", {24, 24}, [](QPainter& p, const QSizeF& s) { tabAccount(p, s, kTabIdle); }},
        {"tab_account_on", {24, 24}, [](QPainter& p, const QSizeF& s) { tabAccount(p, s, kSlate); }},
        {"search_button", {44, 31}, [](QPainter& p, const QSizeF& s) { accentFace(p, s, false); }},
    };
}

bool render(const Picture& pic, int scale, const QString& folder)
{
    const QSize px(qRound(pic.size.width() * scale), qRound(pic.size.height() * scale));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        pic.paint(p, pic.size);
    }
    const QString file = QString::fromUtf8(pic.name) + (scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale))
        + QStringLiteral(".png");
    const QString path = QDir(folder).filePath(file);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "drawpictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = QDir::cleanPath(args.size() > 1 ? args.at(1) : QStringLiteral(TEVRIN_PICTURES_DIR));
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "drawpictures: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int written = 0;
    for (const Picture& pic : pictures()) {
        for (int scale : {1, 2}) {
            if (!render(pic, scale, folder))
                return 1;
            ++written;
        }
    }
    std::printf("drawpictures: %d files in %s\n", written, qPrintable(folder));
    return 0;
}
