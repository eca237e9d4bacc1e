#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/overlays/ModalBackdrop.h"

class ActionSheet;
class QAbstractButton;
class QLabel;
class QPropertyAnimation;

// What an action sheet tells its delegate; every operation is optional.
// When a button is pressed the delegate first hears
// actionSheetClickedButtonAtIndex, then, once the sheet has gone,
// actionSheetDidDismissWithButtonIndex, both with the same index.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet* actionSheet, int buttonIndex) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet* actionSheet, int buttonIndex) {}
};

// A sheet of buttons that slides up from the bottom of the window of the
// view it is shown in, over a dimmed backdrop that keeps touches away from
// the screen. Buttons are numbered destructive first: with the defaults,
// "确定" (drawn in red) is index 0 and "取消" index 1. An empty destructive
// title leaves the cancel button alone at index 0.
//
// Create it with new: once dismissed it deletes itself. The delegate is not
// owned; a delegate that is a QObject and is deleted meanwhile is not called.
class ActionSheet : public ModalBackdrop {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 200;

    ActionSheet(const QString& title, ActionSheetDelegate* delegate,
                const QString& cancelButtonTitle = QStringLiteral("取消"),
                const QString& destructiveButtonTitle = QStringLiteral("确定"));
    ~ActionSheet() override;

    void showInView(QWidget* view);
    // Presses button `index`: tells the delegate and takes the sheet away,
    // sliding it down when animated.
    void dismissWithClickedButtonIndex(int index, bool animated);

    QString title() const { return m_title; }
    int numberOfButtons() const { return int(m_buttons.size()); }
    QString buttonTitleAtIndex(int index) const;
    QAbstractButton* buttonAtIndex(int index) const { return m_buttons.value(index); }
    int cancelButtonIndex() const { return m_cancelIndex; }
    int destructiveButtonIndex() const { return m_destructiveIndex; }
    // The sliding panel, in the sheet's coordinates.
    QWidget* panel() const { return m_panel; }

    // Sheets shown and not yet dismissed, oldest first (for tests).
    static QList<ActionSheet*> visibleSheets();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int panelHeight() const;
    void layoutPanel();
    ActionSheetDelegate* liveDelegate() const;
    void finish(int index);

    QString m_title;
    ActionSheetDelegate* m_delegate;
    QPointer<QObject> m_delegateObject;  // set when the delegate is a QObject
    bool m_delegateIsObject = false;
    QWidget* m_panel;
    QLabel* m_titleLabel;
    QList<QAbstractButton*> m_buttons;
    int m_cancelIndex = -1;
    int m_destructiveIndex = -1;
    QPropertyAnimation* m_slide;
    bool m_dismissed = false;
};
