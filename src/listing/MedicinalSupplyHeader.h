#pragma once

#include "platform/overlays/ActionSheet.h"

#include <QVariantMap>
#include <QWidget>

#include <memory>

namespace Ui {
class MedicinalSupplyHeader;
}

// One market post's summary outside the list (layout
// "MedicinalSupplyHeader"): the values exactly as they come, the mobile
// numbers in one piece, and a dial action for that whole text.
class MedicinalSupplyHeader : public QWidget, public ActionSheetDelegate {
    Q_OBJECT
public:
    explicit MedicinalSupplyHeader(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~MedicinalSupplyHeader() override;

    void setInfo(const QVariantMap& info);
    // Asks "拨打:<mobile text>?" in an action sheet.
    void Telephone();
    void actionSheetDidDismissWithButtonIndex(ActionSheet* sheet, int buttonIndex) override;

    // The layout's outlets.
    Ui::MedicinalSupplyHeader& ui() const { return *m_ui; }

private:
    std::unique_ptr<Ui::MedicinalSupplyHeader> m_ui;
};
