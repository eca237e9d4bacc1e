/*
 * Runs the form for a supply or purchase post: it fills the fields from settings and a draft,
 * checks them, sends them and deals with the answer. The mode is held by which of the two mode
 * buttons is hidden, and the texts on the unit and province buttons are the chosen values
 * themselves. m_sending admits one insert at a time until its answer or failure clears it, while
 * m_sendKey and m_keyedParams let an unchanged retry be recognised. After a successful insert the
 * same parameters go out in a second request, and "operate" tells didLoad which stage it is in.
 */
#include "publishing/MedicinalTrading.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/input/Keyboard.h"
#include "platform/overlays/Alert.h"
#include "platform/overlays/Toast.h"
#include "platform/views/Button.h"
#include "platform/views/LayoutStyle.h"
#include "platform/views/ScrollView.h"
#include "platform/views/View.h"
#include "service/DSTevrin.h"
#include "service/DataAdditions.h"
#include "service/DictionaryAdditions.h"
#include "service/KavoRequest.h"
#include "service/PhoneRules.h"
#include "shell/CallFailure.h"
#include "shell/Screens.h"
#include "uikit/ActivityView.h"
#include "uikit/Images.h"
#include "uikit/SendingState.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

// Counts the numbers that go out, the account's own included.
constexpr int kMaxMobileNumbers = 4;
// The form's frame is the screen's height less these while the keyboard is
// away (at set-up, and after the keyboard hid).
constexpr qreal kSetUpInset = 45;
constexpr qreal kHiddenKeyboardInset = 47;
// Room kept around the field being edited when the form scrolls to it.
constexpr qreal kEditingMargin = 8;

// isInsertRequest compares this with the end of the request's URL, so nothing may follow it there.
const QString kInsertEndpoint = QStringLiteral("DuzuVavInsertInformation.ashx");

const QString kSupply = QStringLiteral("供货");
const QString kPurchase = QStringLiteral("求购");
// These defaults are also markers: showsDefault recognises them by their text, and the amount and
// price are sent differently when they match. A user who types the same words gets the same
// treatment.
const QString kDefaultStandard = QStringLiteral("统货");
const QString kDefaultPrice = QStringLiteral("协商");
const QString kDefaultAmount = QStringLiteral("大货");
const QString kSupplyOrigin = QStringLiteral("较广");
const QString kPurchaseOrigin = QStringLiteral("不限");

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

}  // namespace

MedicinalTrading::MedicinalTrading(const QString& nibName, QObject* parent)
    : TevrinModel(nibName, parent)
{
}

MedicinalTrading::~MedicinalTrading()
{
    // A panel closed by "取消" is off the screen but still ours.
    if (m_comboPickerView && !View::superview(m_comboPickerView))
        delete m_comboPickerView.data();
}

const QStringList& MedicinalTrading::unitList()
{
    // The rows remembered under "num" are indexes into this list, so its order gives them their
    // meaning.
    static const QStringList units = {
        QStringLiteral("吨"), QStringLiteral("公斤"), QStringLiteral("克"), QStringLiteral("条"),
        QStringLiteral("株"), QStringLiteral("只"),   QStringLiteral("个"), QStringLiteral("箱"),
    };
    return units;
}

const QStringList& MedicinalTrading::provinceList()
{
    // The button's title is looked up here by exact text. The titles set by the mode switch, "安徽"
    // at row 1 and "不限" at row 0, must therefore be spelled as in this list.
    static const QStringList provinces = {
        QStringLiteral("不限"), QStringLiteral("安徽"),   QStringLiteral("河北"), QStringLiteral("四川"),
        QStringLiteral("广西"), QStringLiteral("广东"),   QStringLiteral("河南"), QStringLiteral("湖南"),
        QStringLiteral("江西"), QStringLiteral("陕西"),   QStringLiteral("云南"), QStringLiteral("山东"),
        QStringLiteral("湖北"), QStringLiteral("黑龙江"), QStringLiteral("重庆"), QStringLiteral("甘肃"),
        QStringLiteral("贵州"), QStringLiteral("西藏"),   QStringLiteral("青海"), QStringLiteral("宁夏"),
        QStringLiteral("新疆"), QStringLiteral("香港"),   QStringLiteral("澳门"), QStringLiteral("台湾"),
        QStringLiteral("海南"), QStringLiteral("北京"),   QStringLiteral("天津"), QStringLiteral("山西"),
        QStringLiteral("内蒙"), QStringLiteral("辽宁"),   QStringLiteral("吉林"), QStringLiteral("上海"),
        QStringLiteral("江苏"), QStringLiteral("浙江"),   QStringLiteral("福建"),
    };
    return provinces;
}

void MedicinalTrading::loadView(QWidget* view)
{
    m_ui = std::make_unique<Ui::MedicinalTrading>();
    m_ui->setupUi(view);
    // The layout's size is the screen's frame: the window less the listing's
    // bottom bar, which stays in sight below the form.
    View::setFrame(view, QRectF(0, 0, view->width(), view->height()));
    View::setBackgroundColor(view, Qt::white);

    // Pictures of the buttons.
    for (Button* mode : {m_ui->btn_buy, m_ui->btn_sale}) {
        mode->setBackgroundImage(Images::named(QStringLiteral("form_mode.png")), Button::State::Normal);
        mode->setBackgroundImage(Images::named(QStringLiteral("form_mode_pressed.png")), Button::State::Highlighted);
    }
    for (Button* list : {m_ui->btn_unit, m_ui->btn_province}) {
        list->setBackgroundImage(Images::named(QStringLiteral("form_select.png")), Button::State::Normal);
        list->setBackgroundImage(Images::named(QStringLiteral("form_select_pressed.png")), Button::State::Highlighted);
    }
    m_ui->btn_sendMessage->setBackgroundImage(Images::named(QStringLiteral("form_send.png")), Button::State::Normal);
    m_ui->btn_sendMessage->setBackgroundImage(Images::named(QStringLiteral("form_send_pressed.png")),
                                              Button::State::Highlighted);

    // Each row's caption on its field's baseline.
    const QList<QPair<QLabel*, QWidget*>> rows = {
        {m_ui->lbl_medName, m_ui->txt_medName},           {m_ui->lbl_medStandards, m_ui->txt_medStandards},
        {m_ui->lbl_medPlace, m_ui->txt_medPlace},         {m_ui->lbl_medAmount, m_ui->txt_medAmount},
        {m_ui->lbl_medPrice, m_ui->txt_medPrice},         {m_ui->lbl_province, m_ui->btn_province},
        {m_ui->lbl_contact, m_ui->txt_contact},           {m_ui->lbl_medTelephone, m_ui->txt_medTelephone},
        {m_ui->lbl_medCellphone, m_ui->txt_medCellphone}, {m_ui->lbl_medAddress, m_ui->txt_medAddress},
        {m_ui->lbl_company, m_ui->txt_company},
    };
    for (const auto& [caption, field] : rows)
        LayoutStyle::alignToBaseline(caption, field);
    LayoutStyle::alignToBaseline(m_ui->lbl_priceUnit, m_ui->txt_medPrice);
    updatePriceUnit();

    // The filter is what turns focus changes of the fields into textFieldDidBeginEditing and
    // textFieldDidEndEditing.
    for (QLineEdit* field : textFields())
        field->installEventFilter(this);
    connectActions();

    // What the user types and chooses is kept as a draft.
    m_draft = std::make_unique<PostDraft>([this] { return draftOfForm(); });
    // textEdited fires for the user's typing but not for setText, so filling the form from
    // settings or the draft does not count as a change.
    for (QLineEdit* field : textFields())
        connect(field, &QLineEdit::textEdited, m_draft.get(), &PostDraft::changed);
    // Qt calls slots in the order of connection. Connected after connectActions, the draft hears
    // of the click when the mode has already switched.
    for (Button* mode : {m_ui->btn_buy, m_ui->btn_sale})
        connect(mode, &Button::clicked, m_draft.get(), &PostDraft::changed);
}

QVariantMap MedicinalTrading::draftOfForm() const
{
    QVariantMap draft;
    // The object names are the draft's keys, so renaming a field in the layout cuts it off from
    // drafts already kept.
    for (QLineEdit* field : textFields())
        draft.insert(field->objectName(), field->text());
    // These two keys must equal the buttons' object names, because restoreDraft looks the titles
    // up by objectName.
    draft.insert(QStringLiteral("btn_unit"), m_ui->btn_unit->title(Button::State::Normal));
    draft.insert(QStringLiteral("btn_province"), m_ui->btn_province->title(Button::State::Normal));
    draft.insert(QStringLiteral("mode"), isSupplyMode() ? QStringLiteral("supply") : QStringLiteral("purchase"));
    // The key of the post last sent, with what it was sent with.
    if (!m_sendKey.isEmpty()) {
        draft.insert(QStringLiteral("idempotencyKey"), m_sendKey);
        draft.insert(QStringLiteral("keyedPost"), m_keyedParams);
    }
    return draft;
}

void MedicinalTrading::restoreDraft()
{
    const std::optional<QVariantMap> draft = m_draft ? m_draft->load() : std::nullopt;
    if (!draft)
        return;
    const QString mode = draft->value(QStringLiteral("mode")).toString();
    // The mode comes first: switching it overwrites the origin and the province with that mode's
    // defaults, which the draft's own values then replace. If the form is already in the right
    // mode, nothing is reset.
    if (mode == QLatin1String("supply") && !isSupplyMode())
        btn_buy_click();
    else if (mode == QLatin1String("purchase") && isSupplyMode())
        btn_sale_click();
    for (QLineEdit* field : textFields()) {
        const QVariant text = draft->value(field->objectName());
        // An entry that is missing or of another type leaves the field as set-up filled it.
        if (text.typeId() == QMetaType::QString)
            field->setText(text.toString());
    }
    for (Button* choice : {m_ui->btn_unit, m_ui->btn_province}) {
        const QVariant title = draft->value(choice->objectName());
        if (title.typeId() == QMetaType::QString)
            choice->setTitle(title.toString(), Button::State::Normal);
    }
    const QVariant key = draft->value(QStringLiteral("idempotencyKey"));
    const QVariant keyed = draft->value(QStringLiteral("keyedPost"));
    // The key and its parameters are taken only as a pair, since sendMessage reuses a key only
    // after comparing the parameters it belongs to.
    if (key.typeId() == QMetaType::QString && keyed.typeId() == QMetaType::QVariantMap) {
        m_sendKey = key.toString();
        m_keyedParams = keyed.toMap();
    }
    // Setting the unit button's title does not touch the price label, so it is brought up to date
    // here.
    updatePriceUnit();
}

void MedicinalTrading::connectActions()
{
    connect(m_ui->btn_buy, &Button::clicked, this, &MedicinalTrading::btn_buy_click);
    connect(m_ui->btn_sale, &Button::clicked, this, &MedicinalTrading::btn_sale_click);
    connect(m_ui->btn_unit, &Button::clicked, this, [this] { buttonClicked(m_ui->btn_unit); });
    connect(m_ui->btn_province, &Button::clicked, this, [this] { buttonClicked(m_ui->btn_province); });
    connect(m_ui->btn_sendMessage, &Button::clicked, this, &MedicinalTrading::sendMessage);
    for (QLineEdit* field : textFields())
        connect(field, &QLineEdit::returnPressed, this, [this, field] { textFieldShouldReturn(field); });
}

QList<QLineEdit*> MedicinalTrading::textFields() const
{
    // Return walks the fields in this order. The list also decides which fields are watched,
    // drafted and restored, so a new text field has to be added here to take part in that.
    return {m_ui->txt_medName, m_ui->txt_medStandards, m_ui->txt_medPlace,     m_ui->txt_medAmount,  m_ui->txt_medPrice,
            m_ui->txt_contact, m_ui->txt_medTelephone, m_ui->txt_medCellphone, m_ui->txt_medAddress, m_ui->txt_company};
}

void MedicinalTrading::viewDidLoad()
{
    TevrinModel::viewDidLoad();
    // What was typed goes to the draft before set-up refills the form.
    if (m_draft)
        m_draft->flush();

    const QRectF bounds = View::bounds(view());
    ScrollView* scroll = m_ui->scroll_detail;
    scroll->setContentSize(QSizeF(View::frame(scroll).width(), kFormHeight));
    // A view 480 high gives the form 435.
    View::setFrame(scroll, QRectF(0, 0, bounds.width(), bounds.height() - kSetUpInset));

    // "-1" stands for no remembered row, so the first opening of each list goes by the title on
    // its button instead of a row from an earlier visit.
    m_userdefauls->setString(QStringLiteral("-1"), key(SettingsKeys::num));
    m_userdefauls->setString(QStringLiteral("-1"), key(SettingsKeys::num1));

    View::setBackgroundPattern(m_ui->view_nav, Images::named(QStringLiteral("A-2.png")));

    const QList<QPair<const char*, QLineEdit*>> contactFields = {
        {SettingsKeys::contact, m_ui->txt_contact},     {SettingsKeys::telephone, m_ui->txt_medTelephone},
        {SettingsKeys::mobile, m_ui->txt_medCellphone}, {SettingsKeys::address, m_ui->txt_medAddress},
        {SettingsKeys::company, m_ui->txt_company},
    };
    for (const auto& [settingsKey, field] : contactFields) {
        const QString stored = m_userdefauls->stringForKey(key(settingsKey));
        // An empty stored value keeps what the field holds; an absent one
        // empties it.
        if (!stored.isNull() && stored.isEmpty())
            continue;
        field->setText(stored);
    }

    if (m_activityView)
        m_activityView->disMiss();

    registerForKeyBoardNotifications();
    // Restoring comes last so that the draft wins over the stored contact details filled in above.
    restoreDraft();
}

bool MedicinalTrading::isSupplyMode() const
{
    // The hidden button marks the current mode: btn_buy_click hides btn_buy and sets up the supply
    // form. Anything else that hides or shows these buttons changes what is sent.
    return View::isHidden(m_ui->btn_buy);
}

void MedicinalTrading::btn_buy_click()
{
    m_ui->lbl_title->setText(QStringLiteral("填写供货信息"));
    View::setHidden(m_ui->btn_buy, true);
    View::setHidden(m_ui->btn_sale, false);
    // The origin and the province are replaced even if the user had changed them; the other fields
    // keep their content across a switch.
    m_ui->txt_medPlace->setText(kSupplyOrigin);
    m_ui->btn_province->setTitle(QStringLiteral("安徽"), Button::State::Normal);
    m_param.setType(QStringLiteral("1"));
}

void MedicinalTrading::btn_sale_click()
{
    m_ui->lbl_title->setText(QStringLiteral("填写求购信息"));
    View::setHidden(m_ui->btn_sale, true);
    View::setHidden(m_ui->btn_buy, false);
    // The counterpart of btn_buy_click: the origin and the province both become "不限" and the type
    // "0".
    m_ui->txt_medPlace->setText(kPurchaseOrigin);
    m_ui->btn_province->setTitle(QStringLiteral("不限"), Button::State::Normal);
    m_param.setType(QStringLiteral("0"));
}

void MedicinalTrading::buttonClicked(Button* sender)
{
    for (QLineEdit* field : textFields())
        View::endEditing(field);
    const int tag = View::tag(sender);
    // This has to be stored before the panel is built, because both the panel's rowKey and the
    // lookup in showComboPickerView read it to choose between "num" and "num1".
    m_userdefauls->setString(tag == 0 ? QStringLiteral("0") : QStringLiteral("1"), key(SettingsKeys::btn));
    showComboPickerView(tag);
}

void MedicinalTrading::showComboPickerView(int tag)
{
    // A tag other than 0 or 1 gives an empty list, and below it gives no opener and no title to
    // look up.
    const QStringList list = tag == 0 ? unitList() : tag == 1 ? provinceList() : QStringList();

    // At most one panel is kept. The old one may still be on the screen or may have been closed by
    // "取消", and either way it is replaced, as its list and tag belong to the earlier opening.
    if (m_comboPickerView) {
        View::removeFromSuperview(m_comboPickerView);
        m_comboPickerView->deleteLater();
        m_comboPickerView = nullptr;
    }

    const QRectF bounds = View::bounds(view());
    auto* picker = new ComboPickerView(QRectF(0, bounds.height() - kPickerHeight, bounds.width(), kPickerHeight), list);
    // The tag travels with the wheel, and ComboPickerViewOnSelectedItem reads it to know which
    // button the choice is for.
    View::setTag(picker->pickerView(), tag);
    picker->pickerView()->setAccessibleName(tag == 0 ? QStringLiteral("单位") : QStringLiteral("省份"));
    picker->setSELDelegate(this);
    picker->setOpener(tag == 0 ? m_ui->btn_unit : tag == 1 ? m_ui->btn_province : nullptr);
    View::addSubview(view(), picker);
    m_comboPickerView = picker;
    // The keyboard turns the wheel at once.
    picker->pickerView()->setFocus(Qt::PopupFocusReason);

    const bool province = Additions::intValue(m_userdefauls->stringForKey(key(SettingsKeys::btn))) != 0;
    const int row
        = Additions::intValue(m_userdefauls->stringForKey(key(province ? SettingsKeys::num1 : SettingsKeys::num)));
    // A stored "4" for the units opens the wheel on "株"; only -1 falls through to the button's
    // title.
    if (row != -1) {
        picker->pickerView()->selectRow(row, 0, false);
        return;
    }
    // Nothing remembered: the wheel opens on the choice the button shows.
    const Button* shown = tag == 0 ? m_ui->btn_unit : tag == 1 ? m_ui->btn_province : nullptr;
    // With "公斤" on the unit button this finds row 1. A title that is not in the list gives -1 and
    // leaves the wheel where it is.
    const qsizetype current = shown ? list.indexOf(shown->title(Button::State::Normal)) : -1;
    if (current >= 0)
        picker->pickerView()->selectRow(int(current), 0, false);
}

void MedicinalTrading::ComboPickerViewOnSelectedItem(ComboPickerView* picker, const QString& choice, int saveNum)
{
    switch (View::tag(picker->pickerView())) {
    case 0:
        // If no row was remembered, saveNum is -1 and is stored as such, so the next opening again
        // goes by the button's title.
        m_userdefauls->setString(QString::number(saveNum), key(SettingsKeys::num));
        m_ui->btn_unit->setTitle(choice, Button::State::Normal);
        // The price label names the unit, so it follows the new title; the province has no such
        // dependant.
        updatePriceUnit();
        break;
    case 1:
        m_userdefauls->setString(QString::number(saveNum), key(SettingsKeys::num1));
        m_ui->btn_province->setTitle(choice, Button::State::Normal);
        break;
    default:
        break;
    }
    // Changing a button's title emits nothing the draft listens to, so it is told directly.
    if (m_draft)
        m_draft->changed();
    const QPointer<QWidget> opener = picker->opener();
    View::removeFromSuperview(picker);
    // This runs inside the panel's own pickerViewSelectedOK; deleting the panel at once would
    // destroy an object whose method is still on the stack.
    picker->deleteLater();
    if (opener && opener->isVisible())
        opener->setFocus(Qt::PopupFocusReason);
}

bool MedicinalTrading::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        auto* field = qobject_cast<QLineEdit*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The window losing or regaining the focus, or a context menu, is no
        // start or end of editing.
        if (field && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (event->type() == QEvent::FocusIn)
                textFieldDidBeginEditing(field);
            else
                textFieldDidEndEditing(field);
        }
    }
    // The event is passed on, so the field still handles its focus change in the usual way.
    return TevrinModel::eventFilter(watched, event);
}

bool MedicinalTrading::showsDefault(const QLineEdit* field) const
{
    const QString text = field->text();
    if (field == m_ui->txt_medStandards)
        return text == kDefaultStandard;
    if (field == m_ui->txt_medPrice)
        return text == kDefaultPrice;
    if (field == m_ui->txt_medAmount)
        return text == kDefaultAmount;
    if (field == m_ui->txt_medPlace)
        return text == kSupplyOrigin || text == kPurchaseOrigin;
    return false;
}

void MedicinalTrading::textFieldDidBeginEditing(QLineEdit* textField)
{
    // A default makes room for typing; the user's own entry stays.
    if (showsDefault(textField))
        textField->clear();
    showEditingField();
}

// All four fields with defaults are checked, not just the one that was left. Qt sends the
// focus-out of the old field before the focus-in of the new one, so a default cleared by
// textFieldDidBeginEditing is not put back at once.
void MedicinalTrading::textFieldDidEndEditing(QLineEdit*)
{
    if (m_ui->txt_medStandards->text().isEmpty())
        m_ui->txt_medStandards->setText(kDefaultStandard);
    if (m_ui->txt_medPrice->text().isEmpty())
        m_ui->txt_medPrice->setText(kDefaultPrice);
    if (m_ui->txt_medAmount->text().isEmpty())
        m_ui->txt_medAmount->setText(kDefaultAmount);
    if (m_ui->txt_medPlace->text().isEmpty()) {
        if (View::isHidden(m_ui->btn_buy))
            m_ui->txt_medPlace->setText(kSupplyOrigin);
        else if (View::isHidden(m_ui->btn_sale))
            m_ui->txt_medPlace->setText(kPurchaseOrigin);
    }
}

bool MedicinalTrading::textFieldShouldReturn(QLineEdit* textField)
{
    // Typing goes on in the field below; the last one gives up the keyboard.
    const QList<QLineEdit*> fields = textFields();
    const qsizetype at = fields.indexOf(textField);
    // The last of the ten fields is at index 9, where 9 + 1 < 10 fails; the address at index 8
    // still moves on to the company.
    if (at >= 0 && at + 1 < fields.size()) {
        // With the Tab reason a line edit selects its text, so typing replaces it, and the event
        // filter counts it as a start of editing.
        fields.at(at + 1)->setFocus(Qt::TabFocusReason);
        return true;
    }
    View::endEditing(textField);
    return true;
}

void MedicinalTrading::registerForKeyBoardNotifications()
{
    Keyboard* keyboard = Keyboard::instance();
    // viewDidLoad may run more than once for a screen; the unique connection keeps each slot from
    // being called twice per signal.
    connect(keyboard, &Keyboard::keyboardDidShow, this, &MedicinalTrading::keyBoardWasShown, Qt::UniqueConnection);
    connect(keyboard, &Keyboard::keyboardDidHide, this, &MedicinalTrading::keyBoardWasHidden, Qt::UniqueConnection);
}

void MedicinalTrading::keyBoardWasShown(const QRectF& keyboardFrame)
{
    if (!m_ui)
        return;
    ScrollView* scroll = m_ui->scroll_detail;
    QRectF frame = View::frame(scroll);
    // A view 436 high under a keyboard 216 high leaves the form 220.
    frame.setHeight(View::bounds(view()).height() - keyboardFrame.height());
    View::setFrame(scroll, frame);
    // The scrolling comes after the resize because scrollToField measures the form's current
    // height.
    showEditingField();
}

void MedicinalTrading::keyBoardWasHidden()
{
    if (!m_ui)
        return;
    ScrollView* scroll = m_ui->scroll_detail;
    QRectF frame = View::frame(scroll);
    frame.setHeight(View::bounds(view()).height() - kHiddenKeyboardInset);
    View::setFrame(scroll, frame);
}

void MedicinalTrading::showEditingField()
{
    for (QLineEdit* field : textFields())
        if (field->hasFocus())
            return scrollToField(field);
}

void MedicinalTrading::scrollToField(QLineEdit* field)
{
    ScrollView* scroll = m_ui->scroll_detail;
    // A frame is relative to the direct parent, so it can be compared with the scroll offset only
    // for a field placed straight in the form.
    if (!field || View::superview(field) != scroll)
        return;
    const QRectF place = View::frame(field);
    const qreal visible = View::bounds(scroll).height();
    const qreal maxOffset = qMax<qreal>(0, scroll->contentSize().height() - visible);
    qreal y = scroll->contentOffset().y();
    // For a field from 300 to 330 in 220 visible points at offset 0, 330 + 8 exceeds 220, so the
    // offset becomes 118 and the field ends 8 points above the lower edge.
    if (place.bottom() + kEditingMargin > y + visible)
        y = place.bottom() + kEditingMargin - visible;
    // Tested second, so the top edge wins when the field and its margins are taller than the
    // visible part.
    if (place.top() - kEditingMargin < y)
        y = place.top() - kEditingMargin;
    // The margin must not push the offset past either end; content shorter than the form gives a
    // maxOffset of 0 and stays put.
    y = qBound<qreal>(0, y, maxOffset);
    if (y != scroll->contentOffset().y())
        scroll->setContentOffset(QPointF(scroll->contentOffset().x(), y), false);
}

void MedicinalTrading::showFailedField(QLineEdit* field)
{
    // This reason passes the event filter as a start of editing, so a field that newly gets the
    // focus is also scrolled to from there.
    field->setFocus(Qt::OtherFocusReason);
    // A field that had the focus already may still be out of sight.
    scrollToField(field);
}

void MedicinalTrading::toast(const QString& text)
{
    Toast::show(text, Toast::Position::Default);
}

void MedicinalTrading::sendMessage()
{
    // One post per send: the insert on its way is answered first.
    if (m_sending)
        return;

    const bool supply = isSupplyMode();
    const QString name = m_ui->txt_medName->text();
    const QString contact = m_ui->txt_contact->text();
    const QString telephone = m_ui->txt_medTelephone->text();
    const QString mobile = m_ui->txt_medCellphone->text();

    // A check that fails brings its field into sight with the keyboard in
    // it, then says what is wrong.
    auto refuse = [this](QLineEdit* field, const QString& text) {
        showFailedField(field);
        toast(text);
    };
    if (name.isEmpty())
        return refuse(m_ui->txt_medName, QStringLiteral("品名不能为空！"));
    if (contact.isEmpty())
        return refuse(m_ui->txt_contact, QStringLiteral("联系人不能为空！"));
    if (telephone.isEmpty() && mobile.isEmpty())
        return refuse(m_ui->txt_medCellphone, QStringLiteral("手机号码或电话不能为空！"));
    if (mobile.isEmpty())
        return refuse(m_ui->txt_medCellphone, QStringLiteral("请输入正确的手机号码！"));
    const QStringList mobiles = mobilePieces();
    for (const QString& number : mobiles) {
        if (!PhoneRules::isMobileNumber(number))
            return refuse(m_ui->txt_medCellphone, QStringLiteral("请输入正确的手机号码！"));
    }
    // Five numbers are refused here. Four pass only if the account's number is one of them, and
    // three without it become four once composedMobile adds it.
    if (mobiles.size() > kMaxMobileNumbers)
        return refuse(m_ui->txt_medCellphone, QStringLiteral("最多输入4个手机号码！"));
    // The account's own number goes with every post: without it among them,
    // three typed numbers are all that fit.
    if (mobiles.size() == kMaxMobileNumbers && !mobiles.contains(registeredMobile()))
        return refuse(m_ui->txt_medCellphone, QStringLiteral("未含登录手机号码时最多输入3个手机号码！"));
    if (!telephone.isEmpty()) {
        // Empty pieces are kept here, unlike with the mobile numbers, so a doubled space yields an
        // empty piece that has to pass the patterns too.
        const QStringList pieces = telephone.split(QLatin1Char(' '), Qt::KeepEmptyParts);
        for (const QString& piece : pieces) {
            if (!PhoneRules::matches(PhoneRules::kTelephone, piece)
                && !PhoneRules::matches(PhoneRules::kPlainNumber, piece))
                return refuse(m_ui->txt_medTelephone, QStringLiteral("请输入正确的电话号码！"));
        }
    }

    const QString standard = m_ui->txt_medStandards->text();
    const QString origin = m_ui->txt_medPlace->text();
    const QString amount = m_ui->txt_medAmount->text();
    m_param.setApi(supply ? kSupply : kPurchase);
    // The hash covers the name, standard and origin joined in this order with nothing between
    // them. The same three values go into the parameters below, so a change to one has to be made
    // in both places.
    m_md5Str = md5(name + standard + origin);
    m_param.setString(supply ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("type"));
    m_param.setString(m_md5Str, QStringLiteral("authkey"));
    m_param.setString(name, QStringLiteral("name"));
    m_param.setString(standard, QStringLiteral("standard"));
    m_param.setString(origin, QStringLiteral("origin"));
    // The default amount goes out as "0"; a typed one goes as it stands.
    m_param.setString(amount == kDefaultAmount ? QStringLiteral("0") : amount, QStringLiteral("quantity"));
    m_param.setString(m_ui->btn_unit->title(Button::State::Normal), QStringLiteral("unit"));
    m_param.setString(composedPrice(), QStringLiteral("price"));
    m_param.setString(m_ui->btn_province->title(Button::State::Normal), QStringLiteral("province"));
    m_param.setString(contact, QStringLiteral("contact"));
    m_param.setString(telephone, QStringLiteral("telephone"));
    m_param.setString(composedMobile(), QStringLiteral("mobile"));
    m_param.setString(m_ui->txt_medAddress->text(), QStringLiteral("address"));
    m_param.setString(m_ui->txt_company->text(), QStringLiteral("company"));
    // didLoad handles an answer only while this is "0". The success path sets it to "1", so each
    // send has to set it back.
    m_param.setOperate(QStringLiteral("0"));

    m_sending = true;
    // The tap is answered at once: the button says the post is going out.
    SendingState::begin(m_ui->btn_sendMessage);
    // The same post sent again keeps its key, so that the server answers a
    // retry with the first outcome; a changed post is a new one.
    const QVariantMap params = m_param.param();
    // A retry with everything unchanged keeps its key, while a price changed from 10 to 12 makes
    // the maps differ and draws a new one. After a success the key is empty, so even an identical
    // post gets its own.
    if (m_sendKey.isEmpty() || params != m_keyedParams) {
        m_sendKey = DSTevrin::newIdempotencyKey();
        m_keyedParams = params;
    }
    DSTevrin::post(params, this, m_sendKey);
}

QString MedicinalTrading::md5(const QString& text)
{
    // The digest is taken over the UTF-8 bytes and given in upper case.
    return Addtions::md5Hash(text.toUtf8()).toUpper();
}

QString MedicinalTrading::composedPrice() const
{
    const QString unit = m_ui->btn_unit->title(Button::State::Normal);
    const QString price = m_ui->txt_medPrice->text();
    // The default price stands alone, without a unit.
    if (price == kDefaultPrice)
        return kDefaultPrice;
    // A price of 12 becomes "12元/公斤" for "公斤", but "12元/千克" for "吨".
    return price + priceUnitText(unit);
}

QStringList MedicinalTrading::mobilePieces() const
{
    return m_ui->txt_medCellphone->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString MedicinalTrading::composedMobile() const
{
    // Made of the numbers only: a leading, trailing or doubled space is no
    // number of its own.
    const QStringList pieces = mobilePieces();
    const QString registered = registeredMobile();
    // If the account's number was typed, the user's order is kept: with R for it, "A R" stays "A
    // R", while "A B" becomes "R A B".
    if (pieces.contains(registered))
        return pieces.join(QLatin1Char(' '));
    // The account's number comes first; the checks let at most three others
    // through with it.
    return QStringLiteral("%1 %2").arg(registered, pieces.join(QLatin1Char(' ')));
}

QString MedicinalTrading::registeredMobile() const
{
    return m_userdefauls->stringForKey(key(SettingsKeys::mobileRegister));
}

QString MedicinalTrading::priceUnitText(const QString& unit)
{
    // A price by the ton is quoted by the kilogram.
    return unit == QStringLiteral("吨") ? QStringLiteral("元/千克") : QStringLiteral("元/") + unit;
}

void MedicinalTrading::updatePriceUnit()
{
    // The label is not bound to the button, so code that changes the unit's title has to call this
    // afterwards.
    m_ui->lbl_priceUnit->setText(priceUnitText(m_ui->btn_unit->title(Button::State::Normal)));
}

bool MedicinalTrading::isInsertRequest(const KavoRequest* request) const
{
    // A null request counts as no insert.
    return request && request->url().endsWith(kInsertEndpoint);
}

void MedicinalTrading::requestDidLoad(KavoRequest* request, const QVariant& result)
{
    if (isInsertRequest(request)) {
        // Only the insert's own answer frees the send button; an answer to another request leaves
        // the sending state alone.
        m_sending = false;
        SendingState::end(m_ui->btn_sendMessage);
        if (result.typeId() != QMetaType::QVariantMap) {
            // An answer that is no object takes the path of a failure, which keeps the draft and
            // shows its toast, and is not passed on to the base class's requestDidLoad.
            requestDidFailWithError(request, KavoError::undecodable());
            return;
        }
    }
    TevrinModel::requestDidLoad(request, result);
}

bool MedicinalTrading::requestDidLoadErrorAnswer(KavoRequest* request, int, const QByteArray& data)
{
    if (!isInsertRequest(request))
        return false;
    const QVariant answer = KavoRequest::parseJsonData(data);
    // Only a JSON object with a non-zero errno is taken as the server's own refusal and handed on
    // like an ordinary answer. An object with errno 0 or without one, or a body that is no object,
    // returns false and stays unhandled here.
    if (answer.typeId() != QMetaType::QVariantMap
        || Additions::getIntValueForKey(answer.toMap(), QStringLiteral("errno"), 0) == 0)
        return false;
    m_sending = false;
    SendingState::end(m_ui->btn_sendMessage);
    TevrinModel::requestDidLoad(request, answer);
    return true;
}

void MedicinalTrading::requestDidFailWithError(KavoRequest* request, const KavoError& error)
{
    TevrinModel::requestDidFailWithError(request, error);
    // For another request the base class's handling is all there is; the form shows no toast of
    // its own and keeps its state.
    if (!isInsertRequest(request))
        return;
    m_sending = false;
    SendingState::end(m_ui->btn_sendMessage);
    if (m_activityView)
        m_activityView->disMiss();
    // Nothing goes out again without the user's tap; what was typed stays
    // with the post's key, and the one toast says so when it is kept as a
    // draft: not sent when no byte of it left, its outcome unknown when it
    // went out and no readable answer came.
    if (m_draft && m_draft->writeNow())
        Toast::show(CallFailure::outcomeUnknown(error) ? CallFailure::kPostUnknownText : CallFailure::kPostNotSentText,
                    Toast::Position::Default);
    else
        CallFailure::showToastFor(error);
}

void MedicinalTrading::didLoad(const QVariant& result, KavoRequest* request)
{
    // The mirror's answer, or an answer that is no object: nothing to do.
    if (m_param.operate() != QLatin1String("0"))
        return;
    if (result.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap answer = result.toMap();

    // A missing errno reads as 0 and counts as success. A refusal shows the server's message and
    // returns before the key and the draft are cleared, so the user can correct the entries and
    // send again.
    if (Additions::getIntValueForKey(answer, QStringLiteral("errno"), 0) != 0) {
        const QString message = Additions::stringValueForKey(answer, QStringLiteral("error"));
        (new AlertView(QStringLiteral("操作失败"), message, nullptr, QStringLiteral("确定")))->show();
        return;
    }

    // Stored only after a success; viewDidLoad fills the next form from these. The mobile numbers
    // are saved as typed, without the account's number that composedMobile may have added.
    m_userdefauls->setString(m_ui->txt_contact->text(), key(SettingsKeys::contact));
    m_userdefauls->setString(m_ui->txt_medTelephone->text(), key(SettingsKeys::telephone));
    m_userdefauls->setString(m_ui->txt_medCellphone->text(), key(SettingsKeys::mobile));
    m_userdefauls->setString(m_ui->txt_medAddress->text(), key(SettingsKeys::address));
    m_userdefauls->setString(m_ui->txt_company->text(), key(SettingsKeys::company));

    // The post is done, so its key must not serve another one, and the draft must not bring it
    // back into a new form.
    m_sendKey.clear();
    m_keyedParams.clear();
    if (m_draft)
        m_draft->clear();
    Toast::show(QStringLiteral("发布成功！"), Toast::Position::Bottom);

    // Set before the second request goes out, so that its answer ends at the first test of this
    // method. Otherwise m_param still holds what the insert was sent with.
    m_param.setOperate(QStringLiteral("1"));
    DSTevrin::posttoKavo(m_param.param(), this);

    // Comes after the last use of the form's fields and parameters.
    Screens::startOverOnFreshListing(this);
}
