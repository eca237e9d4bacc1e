#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/overlays/ModalBackdrop.h"

class AlertView;
class QAbstractButton;
class QLabel;
class QScrollArea;

// What an alert's delegate may hear; every operation is optional.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) {}
};

// A modal alert with a title, a message and one cancel button. show() lays
// it over the whole key window: a dimmed backdrop that keeps every touch,
// click and key away from what lies below, and a centred box with the title
// in bold 17 points, the message wrapped below it (scrolling when it is
// long) and the button. The button dismisses it; nothing else happens unless
// the delegate implements AlertViewDelegate.
//
// Create it with new: once dismissed it deletes itself. Title and message are
// shown as plain text, never interpreted as markup.
class AlertView : public ModalBackdrop {
    Q_OBJECT
public:
    AlertView(const QString& title, const QString& message, QObject* delegate, const QString& cancelButtonTitle,
              QWidget* parent = nullptr);
    ~AlertView() override;

    // Shows the alert over the key window (or the first window).
    void show();
    // Presses button `index` (0, the cancel button): tells the delegate and
    // takes the alert away.
    void dismissWithClickedButtonIndex(int index, bool animated);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QObject* delegate() const { return m_delegate; }
    int numberOfButtons() const { return 1; }
    int cancelButtonIndex() const { return 0; }
    QString buttonTitleAtIndex(int index) const;
    QAbstractButton* cancelButton() const { return m_button; }
    // The box in the middle, in the alert's coordinates.
    QWidget* box() const { return m_box; }
    bool isVisibleAlert() const { return isUp(); }

    // Alerts shown and not yet dismissed, oldest first (for tests).
    static QList<AlertView*> visibleAlerts();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void placeBox();

    QString m_title;
    QString m_message;
    QString m_cancelTitle;
    QPointer<QObject> m_delegate;
    QWidget* m_box;
    QLabel* m_titleLabel;
    QLabel* m_messageLabel;
    QScrollArea* m_scroll;
    QWidget* m_separator;
    QAbstractButton* m_button;
    bool m_dismissed = false;
};
