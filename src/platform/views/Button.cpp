/*
 * Paints a button from tables of titles, colours and pictures keyed by state. The setters store a
 * value and request a repaint; nothing is resolved until the current...() methods ask state() for
 * the present state and pass their table to lookup(), which handles the fallback. The normal title
 * lives in the base class's text and a normal image may come from its icon, so these are merged
 * into a copy of the table before the lookup. sizeHint() and paintEvent() both work from the
 * resolved values, which keeps measuring and drawing in step.
 */
#include "platform/views/Button.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
bool stringSet(const QString& s)
{
    // Only a null string counts as unset; an empty string that is not null is a title of its own
    // and stops the fallback.
    return !s.isNull();
}
bool colorSet(const QColor& c)
{
    return c.isValid();
}
bool pixmapSet(const QPixmap& p)
{
    return !p.isNull();
}

constexpr int kDefaultFontSize = 15;
constexpr int kMinimumFontSize = 8;
const QColor kFocusRing(0x36, 0x4B, 0x61);
}  // namespace

Button::Button(Type type, QWidget* parent)
    : QAbstractButton(parent)
    , m_type(type)
{
    // Tab reaches a button (Space presses it); a tap never takes the focus.
    setFocusPolicy(Qt::TabFocus);
    // The size is given in pixels because the shrinking in paintEvent() works on pixelSize(),
    // which is -1 for a font sized in points.
    QFont f = font();
    f.setPixelSize(kDefaultFontSize);
    f.setBold(type == Type::RoundedRect);
    setFont(f);
}

Button::Button(QWidget* parent)
    : Button(Type::Custom, parent)
{
}

// Overwrites the weight of the current font, including one given to setTitleFont(), so choose the
// type before the font. Size and family stay.
void Button::setButtonType(Type type)
{
    m_type = type;
    QFont f = font();
    f.setBold(type == Type::RoundedRect);
    setFont(f);
    update();
}

// An entry that isSet rejects is treated like a missing one, so storing a null or invalid value
// brings the fallback back.
template <typename T> T Button::lookup(const QHash<State, T>& map, State state, bool selected, bool (*isSet)(const T&))
{
    // The state's own value; a pressed selected button tries the selected
    // one next; everything ends at the normal value.
    if (const auto it = map.constFind(state); it != map.constEnd() && isSet(*it))
        return *it;
    if (state == State::Highlighted && selected)
        if (const auto it = map.constFind(State::Selected); it != map.constEnd() && isSet(*it))
            return *it;
    // With no normal entry either, this is a default-constructed T, so callers must cope with a
    // null or invalid result.
    return map.value(State::Normal);
}

Button::State Button::state() const
{
    // The order decides when several conditions hold: a selected button that is pressed reports
    // Highlighted, and lookup() learns of the selection through its separate argument.
    if (!isEnabled())
        return State::Disabled;
    if (isDown())
        return State::Highlighted;
    if (m_selected)
        return State::Selected;
    return State::Normal;
}

void Button::setTitle(const QString& t, State state)
{
    if (state == State::Normal) {
        // The normal title is never put into m_titles; currentTitle() overwrites that key with
        // text() anyway.
        setText(t);
    } else {
        m_titles.insert(state, t);
        updateGeometry();
        update();
    }
}

QString Button::title(State state) const
{
    return state == State::Normal ? text() : m_titles.value(state);
}

QString Button::currentTitle() const
{
    QHash<State, QString> all = m_titles;
    all.insert(State::Normal, text());
    return lookup(all, state(), m_selected, &stringSet);
}

void Button::setTitleColor(const QColor& color, State state)
{
    m_titleColors.insert(state, color);
    update();
}

// Gives the colour for exactly this state and may be invalid, for example for Selected when none
// was set; currentTitleColor() is the one that falls back.
QColor Button::titleColor(State state) const
{
    return m_titleColors.value(state, defaultTitleColor(state));
}

// An invalid colour means that the state has no default of its own and lookup() should go on to
// the next candidate.
QColor Button::defaultTitleColor(State state) const
{
    if (m_type == Type::RoundedRect) {
        if (state == State::Highlighted)
            return Qt::white;
        if (state == State::Normal)
            return QColor(50, 79, 133);
        return QColor();
    }
    return state == State::Normal ? QColor(Qt::white) : QColor();
}

QColor Button::currentTitleColor() const
{
    // Defaults fill only the missing keys. A RoundedRect button therefore has white for
    // Highlighted, and when pressed while selected it shows that white rather than its selected
    // colour.
    QHash<State, QColor> all = m_titleColors;
    for (State s : {State::Normal, State::Highlighted, State::Selected, State::Disabled})
        if (!all.contains(s))
            all.insert(s, defaultTitleColor(s));
    QColor c = lookup(all, state(), m_selected, &colorSet);
    // Without an entry for Disabled the fallback colour is drawn at half its alpha; an explicit
    // disabled colour is used as given.
    if (state() == State::Disabled && !m_titleColors.contains(State::Disabled))
        c.setAlphaF(c.alphaF() * 0.5);
    return c;
}

void Button::setImage(const QPixmap& image, State state)
{
    m_images.insert(state, image);
    updateGeometry();
    update();
}

QPixmap Button::image(State state) const
{
    QPixmap p = m_images.value(state);
    // Lets an icon set through QAbstractButton serve as the normal image; an image set here goes
    // first.
    if (p.isNull() && state == State::Normal && !icon().isNull())
        p = icon().pixmap(iconSize());
    return p;
}

QPixmap Button::currentImage() const
{
    QHash<State, QPixmap> all = m_images;
    all.insert(State::Normal, image(State::Normal));
    return lookup(all, state(), m_selected, &pixmapSet);
}

void Button::setBackgroundImage(const QPixmap& image, State state)
{
    m_backgrounds.insert(state, image);
    update();
}

QPixmap Button::backgroundImage(State state) const
{
    return m_backgrounds.value(state);
}

QPixmap Button::currentBackgroundImage() const
{
    return lookup(m_backgrounds, state(), m_selected, &pixmapSet);
}

void Button::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void Button::setAdjustsFontSizeToFitWidth(bool adjusts)
{
    m_adjustsFontSize = adjusts;
    update();
}

QSize Button::sizeHint() const
{
    const QFontMetrics fm(font());
    const QString t = currentTitle();
    const QPixmap img = currentImage();
    // Sizes are in points, not pixels: a 40-pixel image with a device pixel ratio of 2 counts as
    // 20.
    const QSize imgSize = img.isNull() ? QSize() : img.deviceIndependentSize().toSize();
    const int w = (t.isEmpty() ? 0 : fm.horizontalAdvance(t)) + imgSize.width();
    const int h = qMax(t.isEmpty() ? 0 : fm.height(), imgSize.height());
    // Room for the border around the content: a 20 x 20 image beside a title 40 wide and 18 high
    // gives 60 x 20, so the hint is 84 x 37, the height being raised from 32 to the minimum.
    if (m_type == Type::RoundedRect)
        return QSize(w + 24, qMax(h + 12, 37));
    return QSize(w, h);
}

void Button::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const State s = state();
    const QRectF area = rect();

    const QPixmap background = currentBackgroundImage();
    if (!background.isNull()) {
        // The picture is stretched to the whole button without keeping its proportions, and it
        // replaces the rounded box.
        p.drawPixmap(area, background, QRectF(background.rect()));
    } else if (m_type == Type::RoundedRect) {
        QPainterPath path;
        // The half-point inset keeps the one-point border inside the widget.
        path.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, s == State::Highlighted ? QColor(26, 110, 235) : QColor(Qt::white));
        p.setPen(QColor(160, 160, 160));
        p.drawPath(path);
    }

    QPixmap img = currentImage();
    // A highlighted background also counts, since it already shows the press.
    const bool ownHighlight = m_images.contains(State::Highlighted) || m_backgrounds.contains(State::Highlighted);
    if (!img.isNull() && s == State::Highlighted && !ownHighlight) {
        // A pressed button without a picture of its own darkens its image.
        QPainter dim(&img);
        // Painting detaches img from the stored pixmap, so the original stays undimmed. SourceAtop
        // darkens only where the image has pixels and leaves transparent parts clear.
        dim.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        dim.fillRect(img.rect(), QColor(0, 0, 0, 90));
    }
    QSizeF imgSize = img.isNull() ? QSizeF() : img.deviceIndependentSize();

    QFont f = font();
    QString t = currentTitle();
    const qreal room = area.width() - imgSize.width();
    if (!t.isEmpty() && m_adjustsFontSize && f.pixelSize() > 0) {
        // Shrinks one pixel at a time on a local copy, so the widget's font is unchanged and the
        // title grows back when there is room. At 8 pixels it stops, and a title still too wide is
        // elided below.
        while (f.pixelSize() > kMinimumFontSize && QFontMetricsF(f).horizontalAdvance(t) > room)
            f.setPixelSize(f.pixelSize() - 1);
    }
    const QFontMetricsF fm(f);
    // Measured once; elided (and measured again) only when it does not fit.
    qreal textWidth = t.isEmpty() ? 0 : fm.horizontalAdvance(t);
    if (textWidth > room) {
        t = fm.elidedText(t, Qt::ElideMiddle, qMax<qreal>(0, room));
        textWidth = t.isEmpty() ? 0 : fm.horizontalAdvance(t);
    }

    // Image then title, centred together.
    if (imgSize.width() > area.width() || imgSize.height() > area.height())
        imgSize.scale(area.size(), Qt::KeepAspectRatio);
    // In an area 100 wide, an image of 20 and a title of 40 leave 40 over: the image starts at 20
    // and the title at 40.
    const qreal contentWidth = imgSize.width() + textWidth;
    qreal x = area.left() + (area.width() - contentWidth) / 2;
    if (!img.isNull()) {
        p.drawPixmap(QRectF(QPointF(x, area.top() + (area.height() - imgSize.height()) / 2), imgSize), img,
                     QRectF(img.rect()));
        x += imgSize.width();
    }
    if (!t.isEmpty()) {
        p.setFont(f);
        p.setPen(currentTitleColor());
        // The text is left-aligned, so the extra point widens the rectangle without moving the
        // title.
        p.drawText(QRectF(x, area.top(), textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter, t);
    }
    if (hasFocus() && m_focusRing) {
        // Reached by Tab: a dark ring lined with white shows where Space
        // acts, on light buttons and on the dark bar alike.
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        // The dark stroke covers the outer 2 points, and the white one, centred at 2.5, covers the
        // next; neither is cut off at the widget's edge.
        p.setPen(QPen(kFocusRing, 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        p.setPen(QPen(Qt::white, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
    }
}

void Button::focusInEvent(QFocusEvent* event)
{
    // The ring shows where the keyboard is. The focus a window hands its
    // first control when it opens, or one set by the program, shows none: a
    // tap-driven screen opens without a ring on its first button.
    const Qt::FocusReason reason = event->reason();
    m_focusRing = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void Button::focusOutEvent(QFocusEvent* event)
{
    // Cleared here so that a later focus from another cause starts without the ring.
    m_focusRing = false;
    QAbstractButton::focusOutEvent(event);
    update();
}
