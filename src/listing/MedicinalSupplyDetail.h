#pragma once

#include "platform/overlays/ActionSheet.h"

#include <QVariantMap>
#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class MedicinalSupplyDetail;
}

// One market post's details outside the list (layout
// "MedicinalSupplyDetail"): validity in days, telephone, posting time,
// address, company and province, and a dial action for the telephone text.
class MedicinalSupplyDetail : public QWidget, public ActionSheetDelegate {
    Q_OBJECT
public:
    explicit MedicinalSupplyDetail(QWidget* parent = nullptr);
    ~MedicinalSupplyDetail() override;

    void setInfo(const QVariantMap& info);
    // Asks "拨打:<telephone text>?" in an action sheet.
    void Telephone();
    void actionSheetDidDismissWithButtonIndex(ActionSheet* sheet, int buttonIndex) override;

    // The layout's outlets.
    Ui::MedicinalSupplyDetail& ui() const { return *m_ui; }

    QLabel* lbl_deadLine() const;
    void setLbl_deadLine(QLabel* label);
    QLabel* lbl_medTelephone() const;
    void setLbl_medTelephone(QLabel* label);
    QLabel* lbl_medPost() const;
    void setLbl_medPost(QLabel* label);
    QLabel* lbl_medAddress() const;
    void setLbl_medAddress(QLabel* label);
    QLabel* lbl_medCompany() const;
    void setLbl_medCompany(QLabel* label);
    QLabel* lbl_medProvince() const;
    void setLbl_medProvince(QLabel* label);

private:
    std::unique_ptr<Ui::MedicinalSupplyDetail> m_ui;
};
