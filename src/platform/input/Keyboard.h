#pragma once

#include <QObject>
#include <QRectF>

// Shown and hidden notifications of the soft keyboard, where the platform has
// one (QInputMethod). The frame is the keyboard's rectangle in window
// coordinates; it may be empty where the platform cannot tell it.
class Keyboard : public QObject {
    Q_OBJECT
public:
    static Keyboard* instance();

    bool isVisible() const { return m_visible; }
    QRectF frame() const { return m_frame; }

    // What the input method reports. Exposed so that a platform without a
    // soft keyboard (and a test) can feed a keyboard of its own.
    void inputPanelChanged(bool visible, const QRectF& frame);

Q_SIGNALS:
    // Emitted when the keyboard comes up and again when its frame changes
    // while up.
    void keyboardWillShow(const QRectF& frame);
    void keyboardDidShow(const QRectF& frame);
    void keyboardWillHide();
    void keyboardDidHide();

private:
    explicit Keyboard(QObject* parent);

    bool m_visible = false;
    QRectF m_frame;
};
