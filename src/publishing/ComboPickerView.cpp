/*
 * Feeds a wheel from a fixed list of strings and keeps the row it stops on in the stored settings.
 * The constructor makes the panel the wheel's data source and delegate, so counts and titles are
 * pulled from m_pickerData and a reported stop is written under the key rowKey picks. Confirming
 * reads the row from the wheel and the remembered row from the settings, then hands both to the
 * delegate; cancelling only removes the panel. The stored "btn" must be set before the wheel is
 * used, because rowKey reads it afresh at each call.
 */
#include "publishing/ComboPickerView.h"

#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "service/DictionaryAdditions.h"
#include "uikit/Images.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const char kButtonPicture[] = "dialog_button_bg_pressed.png";

// The button comes back without a parent; the caller places it in the panel with addSubview.
Button* makeButton(const QString& title, const QRectF& frame)
{
    auto* button = new Button(Button::Type::Custom);
    button->setTitle(title, Button::State::Normal);
    button->setTitleColor(Qt::black, Button::State::Normal);
    button->setBackgroundImage(Images::named(QString::fromLatin1(kButtonPicture)), Button::State::Normal);
    View::setFrame(button, frame);
    return button;
}

}  // namespace

ComboPickerView::ComboPickerView(const QRectF& frame, const QStringList& pickerDatas, QWidget* parent)
    : QWidget(parent)
    , m_pickerData(pickerDatas)
    , m_selectValue(QStringLiteral(""))
    , m_userDefaults(UserDefaults::standardUserDefaults())
{
    View::setFrame(this, frame);

    m_btnOK = makeButton(QStringLiteral("完成"), QRectF(2, 2, 80, 30));
    connect(m_btnOK, &Button::clicked, this, &ComboPickerView::pickerViewSelectedOK);
    View::addSubview(this, m_btnOK);

    m_btnCancel = makeButton(QStringLiteral("取消"), QRectF(240, 2, 80, 30));
    connect(m_btnCancel, &Button::clicked, this, &ComboPickerView::pickerViewSelectedCancel);
    View::addSubview(this, m_btnCancel);

    m_pickerView = new PickerView;
    // The wheel gets what the button bar leaves: a panel 200 high puts it at y 32 with a height of
    // 168.
    View::setFrame(m_pickerView, QRectF(0, kButtonBarHeight, frame.width(), frame.height() - kButtonBarHeight));
    m_pickerView->setShowsSelectionIndicator(true);
    m_pickerView->setAccessibleName(QStringLiteral("选择"));
    m_pickerView->setDataSource(this);
    m_pickerView->setDelegate(this);
    View::addSubview(this, m_pickerView);
    // The rows can be counted only once the data source is set, so the reload comes last.
    m_pickerView->reloadAllComponents();
}

ComboPickerView::~ComboPickerView()
{
    // The wheel goes with the panel; it must not call back into a half-gone one.
    m_pickerView->setDelegate(nullptr);
    m_pickerView->setDataSource(nullptr);
}

QString ComboPickerView::rowKey() const
{
    // An absent value is not "0" either and so selects "num1".
    return m_userDefaults->stringForKey(QString::fromLatin1(SettingsKeys::btn)) == QLatin1String("0")
        ? QString::fromLatin1(SettingsKeys::num)
        : QString::fromLatin1(SettingsKeys::num1);
}

void ComboPickerView::pickerViewSelectedOK()
{
    const int row = m_pickerView->selectedRowInComponent(0);
    // The form never opens an empty list; with no row there is nothing to choose.
    if (row < 0 || row >= m_pickerData.size())
        return;
    m_selectValue = m_pickerData.at(row);
    // This is the stored row, not the one just read: with row 3 under the band and "-1" still
    // stored, the delegate gets the fourth text and -1.
    const int saved = Additions::intValue(m_userDefaults->stringForKey(rowKey()));
    if (m_SELDelegate)
        m_SELDelegate->ComboPickerViewOnSelectedItem(this, m_selectValue, saved);
}

void ComboPickerView::pickerViewSelectedCancel()
{
    // The guarded copy turns null if the opener is destroyed while the panel is being taken down.
    const QPointer<QWidget> opener = m_opener;
    View::removeFromSuperview(this);
    if (opener && opener->isVisible())
        opener->setFocus(Qt::PopupFocusReason);
}

void ComboPickerView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return cancels only from the cancel button; with the focus on the wheel or anywhere else
        // it confirms.
        if (m_btnCancel->hasFocus())
            pickerViewSelectedCancel();
        else
            pickerViewSelectedOK();
        break;
    case Qt::Key_Escape:
        pickerViewSelectedCancel();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool ComboPickerView::focusNextPrevChild(bool next)
{
    // The order of the panel: "完成", the wheel, "取消".
    const QList<QWidget*> stops = {m_btnOK, m_pickerView, m_btnCancel};
    const qsizetype n = stops.size();
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    // With three stops, going back from 0 gives (0 + 2) % 3 = 2 and going on from 2 gives 0. A
    // focus outside the panel enters at the first stop, or at the last one going backwards.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // True tells Qt that the focus is dealt with, so it does not look for a widget outside the
    // panel.
    return true;
}

int ComboPickerView::numberOfComponentsInPickerView(PickerView*)
{
    return 1;
}

int ComboPickerView::pickerViewNumberOfRowsInComponent(PickerView*, int)
{
    return int(m_pickerData.size());
}

QString ComboPickerView::pickerViewTitleForRow(PickerView*, int row, int)
{
    return row >= 0 && row < m_pickerData.size() ? m_pickerData.at(row) : QString();
}

void ComboPickerView::pickerViewDidSelectRow(PickerView*, int row, int)
{
    m_userDefaults->setString(QString::number(row), rowKey());
}

void ComboPickerView::paintEvent(QPaintEvent*)
{
    // Gray, a 2-point opaque black border, corners of radius 6.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The 2-point pen is centred on the path; the inset of 1 keeps its outer half inside the
    // widget, where it would otherwise be clipped.
    panel.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    p.fillPath(panel, QColor(Qt::gray));
    p.setPen(QPen(Qt::black, 2));
    p.drawPath(panel);
}
