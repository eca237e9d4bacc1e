#pragma once

#include "shell/TevrinModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class Button;
class KavoRequestDelegate;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;
class UserDefaults;

// The base of the three account screens (login, registration, password
// change). They share one call shape, kept here once:
//
//   send()        the busy guard (one call at a time: a send while the
//                 screen's call is unanswered does nothing), then the
//                 screen's checks (checkFields), the bag (composeCall) and
//                 the call (the endpoint of the screen's Call);
//   the reply     requestDidLoadRawResponse applies the account reply rule
//                 (AccountReply) with the screen's table: on 0 the screen
//                 stores what the call carried (callSucceeded), the success
//                 toast shows and a fresh listing starts over; otherwise the
//                 failure alert shows the table's message;
//   an error      requestDidLoadErrorAnswer: an answer with an error status
//                 carrying a refusal code is that refusal; any other one
//                 fails the call;
//   a failure     requestDidFailWithError, the one hook for a call that
//                 failed: the guard is freed and the failure toast shows;
//   Return        in a field moves the keyboard to the next one; in the
//                 form's last field it gives it up and sends the form
//                 (connectFields).
//
// A check that fails puts the keyboard into its field, then shows its toast
// (refuse). Besides, the helpers the screens share: the keyboard, the
// failure alert, what a login stores, and the looks of the forms.
class AccountForm : public TevrinModel {
    Q_OBJECT
public:
    // What tells one screen's call from another's.
    struct Call {
        // Sends the bag's dictionary with the screen as delegate, under an
        // Idempotency-Key.
        void (*endpoint)(const QVariantMap& params, KavoRequestDelegate* delegate, const QString& key) = nullptr;
        // The reply codes' messages.
        const QHash<int, QString>& (*messages)() = nullptr;
        QString failureTitle;
        QString successToast;
        // What the reply hook answers: true when the body is dealt with
        // here; false lets the request go on to decoding and didLoad().
        bool replyDealtWith = true;
    };

    AccountForm(const QString& nibName, Call call, QObject* parent = nullptr);
    ~AccountForm() override;

    // The last reply text, then the message shown for it.
    QString str() const { return m_str; }
    // The screen's call is under way.
    bool isCalling() const { return m_calling; }
    // The Idempotency-Key of the last call sent; kept while its outcome is
    // not known, so a retry of the same call is answered with the first
    // outcome; a changed call gets a new one.
    QString sendKey() const { return m_sendKey; }

    // Checks the fields and sends the call, unless one is under way.
    void send();

    bool requestDidLoadRawResponse(KavoRequest* request, const QByteArray& data) override;
    // An answer with an error status: a refusal code is shown as any
    // refusal; anything else (a "0" too) fails the call.
    bool requestDidLoadErrorAnswer(KavoRequest* request, int statusCode, const QByteArray& data) override;
    // A failed call shows the failure toast; the form may send again.
    void requestDidFailWithError(KavoRequest* request, const KavoError& error) override;

    // The keyboard goes to the next field; the last field gives it up and
    // the form is sent.
    bool textFieldShouldReturn(QLineEdit* field);
    bool textFieldShouldBeginEditing(QLineEdit* field);

    // The field takes the keyboard focus (and the soft keyboard, where there
    // is one).
    static void becomeFirstResponder(QLineEdit* field);
    // The field gives up the keyboard focus; the soft keyboard goes away.
    static void resignFirstResponder(QLineEdit* field);

    // The failure alert of an account screen: the title, the message and the
    // one button "确定"; the screen is its delegate and reacts to nothing.
    static void showFailure(const QString& title, const QString& message, QObject* delegate);

    // Stores the number and password that a successful call carried
    // ("mobile" and "passwd" of its parameters), not what the fields hold
    // now, and whether that login is kept for the next start.
    static void storeAcceptedLogin(UserDefaults* settings, const QVariantMap& sent, bool keep);
    // Logs out: the stored number and password are emptied.
    static void forgetLogin(UserDefaults* settings);
    // At start-up: a login that was not to be kept is forgotten, also when
    // the run that stored it did not end cleanly.
    static void forgetLoginNotKept(UserDefaults* settings);

    // Looks of the form parts.
    static void styleTitleBar(QWidget* bar, QLabel* title);
    // A caption and its field; the caption sits on the field's baseline.
    static void styleFieldRow(QLabel* caption, QLineEdit* field);
    // The main action: one wide button on the accent face, white bold title.
    static void styleMainButton(Button* button);
    // A second action: the light face with the accent title.
    static void styleSecondButton(Button* button);
    // The back or cancel button of a title bar.
    static void styleBarButton(Button* button);
    // A panel's background: the light grey of grouped areas.
    static void stylePanel(QWidget* panel);

protected:
    // The screen's checks, in order; false after the first refusal.
    virtual bool checkFields() = 0;
    // Writes the call's fields into the bag.
    virtual void composeCall() = 0;
    // Stores what a successful call carried.
    virtual void callSucceeded(const QVariantMap& sent) = 0;
    // The button that sends the form: it shows the sending state while the
    // call runs.
    virtual Button* mainButton() const = 0;

    // A check failed: its field takes the keyboard, then the toast shows.
    // Answers false, for `return refuse(...)` in checkFields().
    bool refuse(QLineEdit* field, const QString& toast);
    // Return in each of the fields, in order; the last one sends.
    void connectFields(const QList<QLineEdit*>& fields);

private:
    Call m_call;
    QList<QPointer<QLineEdit>> m_fields;
    QString m_str;
    bool m_calling = false;
    QString m_sendKey;
    QVariantMap m_keyedParams;
};
