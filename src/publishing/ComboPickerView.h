#pragma once

#include "platform/views/PickerView.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

class Button;
class ComboPickerView;
class UserDefaults;

// Receives the choice of a ComboPickerView. The receiver takes the choice and
// removes the panel.
class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    // choice is the text under the wheel's band; saveNum the row remembered
    // in the stored settings for the open list (-1 when none is remembered).
    virtual void ComboPickerViewOnSelectedItem(ComboPickerView* picker, const QString& choice, int saveNum) {}
};

// A panel with a one-column wheel of text choices and two buttons, "完成"
// and "取消". Which list is open is read from the stored "btn" ("0" the unit
// list, anything else the province list); every stop of the wheel remembers
// its row under "num" or "num1" accordingly.
//
// From the keyboard: the arrows turn the wheel, Return takes the choice (or
// presses the focused button), Escape cancels; Tab stays among the panel's
// own controls. Closed by "取消", the panel gives the focus to its opener.
class ComboPickerView : public QWidget, public PickerView::DataSource, public PickerView::Delegate {
    Q_OBJECT
public:
    static constexpr int kButtonBarHeight = 32;

    ComboPickerView(const QRectF& frame, const QStringList& pickerDatas, QWidget* parent = nullptr);
    ~ComboPickerView() override;

    QStringList pickerData() const { return m_pickerData; }
    QString selectValue() const { return m_selectValue; }
    UserDefaults* userDefaults() const { return m_userDefaults; }
    PickerViewDelegate* SELDelegate() const { return m_SELDelegate; }
    void setSELDelegate(PickerViewDelegate* delegate) { m_SELDelegate = delegate; }
    Button* btnOK() const { return m_btnOK; }
    PickerView* pickerView() const { return m_pickerView; }
    Button* btnCancel() const { return m_btnCancel; }
    // The control the panel was opened from: it gets the focus back when
    // "取消" closes the panel.
    QWidget* opener() const { return m_opener; }
    void setOpener(QWidget* opener) { m_opener = opener; }

    // "完成": the choice under the band goes to the delegate with the
    // remembered row; the panel stays until the delegate removes it.
    void pickerViewSelectedOK();
    // "取消": the panel takes itself off the screen; no choice is made.
    void pickerViewSelectedCancel();

    // The wheel's data source and delegate.
    int numberOfComponentsInPickerView(PickerView* pickerView) override;
    int pickerViewNumberOfRowsInComponent(PickerView* pickerView, int component) override;
    QString pickerViewTitleForRow(PickerView* pickerView, int row, int component) override;
    void pickerViewDidSelectRow(PickerView* pickerView, int row, int component) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // "num" for the unit list, "num1" for any other.
    QString rowKey() const;

    QStringList m_pickerData;
    QString m_selectValue;
    UserDefaults* m_userDefaults;
    PickerViewDelegate* m_SELDelegate = nullptr;
    Button* m_btnOK;
    PickerView* m_pickerView;
    Button* m_btnCancel;
    QPointer<QWidget> m_opener;
};
