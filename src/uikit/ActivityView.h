#pragma once

#include <QPointer>
#include <QWidget>

#include "foundation/Timer.h"

class ActivityIndicatorView;
class QLabel;

// The loading overlay that a screen lays over its content while a service
// call runs: a large white spinner and the text "载入中，请稍候...". It comes
// from the layout file "ActivityView" (frame, a light film, a dark rounded box
// in the middle and the white text colour); the spinner and the text are
// added when it is read from the file, over the box.
//
// The spinner turns whenever the overlay is on screen, whether or not show()
// was called (the screens only add the overlay to their view), and stops
// when it leaves the screen.
//
// Load it as the layout's first loose object:
//   auto* overlay = qobject_cast<ActivityView*>(Nib::loadNibNamed("ActivityView", owner).value(0));
class ActivityView : public QWidget {
    Q_OBJECT
public:
    // Reads the overlay from its layout file.
    explicit ActivityView(QWidget* parent = nullptr);
    ~ActivityView() override;

    // Puts "ActivityView" into the layout registry (Nib). Done once on first
    // use of this unit as well; calling it again does no harm.
    static void registerNib();

    // Brings the spinner to the front, starts it and arms a one-shot timer
    // that calls disMiss() after 2.0 seconds.
    void show();
    // Stops the spinner and takes the overlay out of its superview. Again,
    // or without a superview, it does nothing further.
    // ("disMiss" is spelled as this system has always spelled it.)
    void disMiss();

    ActivityIndicatorView* activityIndicator() const { return m_activityView; }
    QLabel* label() const { return m_label; }
    // The timer armed by the latest show(); null before it and once it fired.
    Timer* autoDisMissTimer() const { return m_autoDisMiss; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ActivityIndicatorView* m_activityView;
    QLabel* m_label;
    QPointer<Timer> m_autoDisMiss;
};
