#pragma once

#include "publishing/ComboPickerView.h"
#include "publishing/PostDraft.h"
#include "shell/TevrinModel.h"
#include "ui_MedicinalTrading.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

class Button;
class QLineEdit;

// The post form: a logged-in user fills in a supply (供货) or purchase (求购)
// post and sends it to the market web site. The form is in supply mode while
// btn_buy is hidden and in purchase mode otherwise; four fields carry a
// default text that stands for "not specified"; the unit and the province are
// chosen from lists in a ComboPickerView; the contact details of the last
// published post are offered again.
//
// One post per send: while this form's insert call is unanswered a further
// send does nothing; its answer or its failure makes sending possible again.
class MedicinalTrading : public TevrinModel, public PickerViewDelegate {
    Q_OBJECT
public:
    // The Idempotency-Key of the post last sent (empty once answered).
    QString sendKey() const { return m_sendKey; }
    // Height of the scrolling form's content.
    static constexpr qreal kFormHeight = 815;
    // Height of the choice panel at the bottom of the screen.
    static constexpr qreal kPickerHeight = 248;

    explicit MedicinalTrading(const QString& nibName = QStringLiteral("MedicinalTrading"), QObject* parent = nullptr);
    ~MedicinalTrading() override;

    // The two lists, in the order the picker shows them.
    static const QStringList& unitList();
    static const QStringList& provinceList();

    // The layout's outlets (valid once the view is loaded).
    Ui::MedicinalTrading& ui() const { return *m_ui; }
    ComboPickerView* comboPickerView() const { return m_comboPickerView; }
    QString md5Str() const { return m_md5Str; }
    // The post being typed, kept across restarts (valid once the view is
    // loaded).
    PostDraft* draft() const { return m_draft.get(); }
    // An insert call of this form is on its way and unanswered.
    bool isSending() const { return m_sending; }

    // Set-up: sizes the form, forgets the remembered picker rows, prefills the
    // contact details and listens to the keyboard. Runs every time the form
    // is shown.
    void viewDidLoad() override;

    // The two modes.
    void btn_buy_click();
    void btn_sale_click();
    // Opens the list of the sender's tag (0 units, 1 provinces).
    void buttonClicked(Button* sender);
    void showComboPickerView(int tag);
    void ComboPickerViewOnSelectedItem(ComboPickerView* picker, const QString& choice, int saveNum) override;

    // Text field delegate.
    void textFieldDidBeginEditing(QLineEdit* textField);
    void textFieldDidEndEditing(QLineEdit* textField);
    // Return moves to the next field; in the last one it ends editing.
    bool textFieldShouldReturn(QLineEdit* textField);

    void registerForKeyBoardNotifications();
    void keyBoardWasShown(const QRectF& keyboardFrame);
    void keyBoardWasHidden();

    // Checks the form, composes the post into the bag and sends it.
    void sendMessage();
    // What a price carries after its number with the unit chosen: "元/千克"
    // for 吨, "元/" and the unit otherwise.
    static QString priceUnitText(const QString& unit);
    // Upper-case hexadecimal MD5 of the UTF-8 bytes of text.
    static QString md5(const QString& text);

    void didLoad(const QVariant& result, KavoRequest* request) override;
    // The insert's answer that is no JSON object fails the post.
    void requestDidLoad(KavoRequest* request, const QVariant& result) override;
    // The insert's answer with an error status: an object with a non-zero
    // "errno" is the server's refusal (its alert); anything else fails.
    bool requestDidLoadErrorAnswer(KavoRequest* request, int statusCode, const QByteArray& data) override;
    // A failed post shows the failure toast; nothing is stored, mirrored or
    // presented, and the form can send again. The mirror's failure is not
    // shown.
    void requestDidFailWithError(KavoRequest* request, const KavoError& error) override;

protected:
    void loadView(QWidget* view) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectActions();
    // The ten text fields: name, grade, origin, quantity, price,
    // contact, telephone, mobile, address, company.
    QList<QLineEdit*> textFields() const;
    bool isSupplyMode() const;
    // The field holds the text that stands for "not specified".
    bool showsDefault(const QLineEdit* field) const;
    // The caption beside the price follows the unit.
    void updatePriceUnit();
    QString registeredMobile() const;
    void toast(const QString& text);
    // Scrolls the form so that the field being edited is in sight.
    void showEditingField();
    void scrollToField(QLineEdit* field);
    // The insert call's own answer (or failure) frees the send button.
    bool isInsertRequest(const KavoRequest* request) const;
    // The field of a failed check takes the keyboard and comes into sight.
    void showFailedField(QLineEdit* field);
    // The draft: every field, both choices and the mode; and back.
    QVariantMap draftOfForm() const;
    void restoreDraft();
    QString composedPrice() const;
    // The typed mobile numbers, without the empty pieces spaces leave.
    QStringList mobilePieces() const;
    QString composedMobile() const;

    std::unique_ptr<Ui::MedicinalTrading> m_ui;
    QPointer<ComboPickerView> m_comboPickerView;
    QString m_md5Str;
    bool m_sending = false;
    // The Idempotency-Key of the post last sent, and the post it was sent
    // with; kept in the draft until the post is answered.
    QString m_sendKey;
    QVariantMap m_keyedParams;
    std::unique_ptr<PostDraft> m_draft;
};
