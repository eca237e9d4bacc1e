#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

// A transient message box: white text in the system font of 17 points,
// wrapped within 280 x 60 points, on an opaque black box with corners of
// radius 5 that is 10 points wider and 10 points higher than the text. The
// box is centred horizontally on the application's first window; its centre
// lies 30 points above the window's vertical middle (Default), 65 points
// above its bottom edge (Bottom) or 80 points below its top edge (Top).
// It stays long enough to be read, by the length of its text (displayMsFor),
// then fades out and deletes itself; a touch fades it out at once. Every toast is on its own: several may stand on one
// another.
class Toast : public QWidget {
    Q_OBJECT
public:
    enum class Position { Default, Bottom, Top };

    // The shortest and the longest stay, and what each character adds.
    static constexpr int kMinDisplayMs = 1500;
    static constexpr int kMaxDisplayMs = 3500;
    static constexpr int kDisplayMsPerChar = 100;
    static constexpr int kFadeMs = 300;
    static constexpr int kMaxTextWidth = 280;
    static constexpr int kMaxTextHeight = 60;
    static constexpr int kPadding = 5;
    static constexpr int kFontSize = 17;

    // Shows a toast on Window::firstWindow() and returns it (owned by the
    // window; it deletes itself). Without any window nothing is shown and
    // nullptr is returned.
    static Toast* show(const QString& text, Position position = Position::Default);

    // How long a toast with this text stays before it fades: 1 second and
    // kDisplayMsPerChar for each character, within kMinDisplayMs and
    // kMaxDisplayMs.
    static int displayMsFor(const QString& text);

    // Toasts shown and not yet gone (fading ones included), oldest first.
    static QList<Toast*> visibleToasts();

    QString text() const { return m_text; }
    Position position() const { return m_position; }
    bool isFading() const { return m_fading; }

    // Starts the fade now (what a touch does).
    void fadeOut();

    ~Toast() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Toast(const QString& text, Position position, QWidget* window);
    void layoutText();

    QString m_text;
    Position m_position;
    QTextLayout m_layout;
    QSizeF m_textSize;
    QTimer* m_timer;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    bool m_fading = false;
};
