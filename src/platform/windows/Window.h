#pragma once

#include "platform/windows/ViewController.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// The application's one top-level window: portrait, 320 x 480 points, fixed.
// It shows the process-wide network-activity switch as a small spinner in its
// top right corner that stays above every subview and never takes input.
class Window : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 320;
    static constexpr int Height = 480;

    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // The window last made key and still alive, else nullptr.
    static Window* keyWindow();
    // The oldest window still alive (toasts centre on it), else nullptr.
    static Window* firstWindow();

    void makeKeyAndVisible();

    // Puts the first screen's view into the window, front-most, and tells the
    // screen it appears (viewWillAppear, then viewDidAppear, not animated).
    void setRootViewController(ViewController* vc);
    ViewController* rootViewController() const { return m_root; }
    bool isKeyWindow() const { return keyWindow() == this; }

    // The spinner of the network-activity switch.
    QWidget* networkActivityIndicator() const { return m_activity; }

    // Puts the shown controls that take the focus by Tab into the order of
    // the layout: top to bottom, and left to right on a line; the controls
    // of a scrolling view in the order of its content, together, where the
    // view stands. Tab runs it first, so the order holds whatever the
    // screens added, moved or scrolled.
    void orderTabsByLayout();

protected:
    // Tab and Backtab: the order of the layout, among the controls of the
    // screens in front (never one covered by a screen presented over it);
    // the control reached is slid into sight in the scroll views around it.
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void keepIndicatorInFront();
    void bringIntoSight(QWidget* w);
    QList<QWidget*> frontLayers() const;

    QWidget* m_activity = nullptr;
    QPointer<ViewController> m_root;
};
