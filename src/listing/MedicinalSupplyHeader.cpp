/*
 * Shows a record's summary fields and offers to dial its mobile text after a confirmation.
 * setInfo() fills the widgets, and txt_mobile then supplies the number both for the question in
 * Telephone() and for the URL built when the sheet reports its answer to this widget.
 */
#include "listing/MedicinalSupplyHeader.h"

#include "listing/MedicinalSupplyItem.h"
#include "platform/application/Application.h"
#include "platform/views/Button.h"
#include "platform/views/LayoutStyle.h"
#include "platform/views/View.h"
#include "service/DictionaryAdditions.h"
#include "ui_MedicinalSupplyHeader.h"
#include "uikit/Images.h"

namespace {

QString text(const QVariantMap& info, const char* key)
{
    return Additions::stringValueForKey(info, QString::fromLatin1(key), QStringLiteral(""));
}

}  // namespace

MedicinalSupplyHeader::MedicinalSupplyHeader(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::MedicinalSupplyHeader>())
{
    m_ui->setupUi(this);
    LayoutStyle::apply(this);
    // A QRectF is null when width and height are both 0, so the default argument keeps the
    // layout's own geometry, and a frame with a position but no size is ignored too.
    if (!frame.isNull())
        View::setFrame(this, frame);
    m_ui->btn_dial->setImage(Images::named(QStringLiteral("电话")), Button::State::Normal);
    connect(m_ui->btn_dial, &Button::clicked, this, &MedicinalSupplyHeader::Telephone);
}

// Must stay in this file, where the Ui type that unique_ptr deletes is complete.
MedicinalSupplyHeader::~MedicinalSupplyHeader() = default;

void MedicinalSupplyHeader::setInfo(const QVariantMap& info)
{
    m_ui->lbl_name->setText(text(info, "name"));
    m_ui->lbl_standard->setText(text(info, "standard"));
    m_ui->lbl_origin->setText(text(info, "origin"));
    m_ui->lbl_quantity->setText(text(info, "quantity"));
    m_ui->lbl_unit->setText(text(info, "unit"));
    m_ui->lbl_province->setText(text(info, "province"));
    m_ui->lbl_contact->setText(text(info, "contact"));
    m_ui->txt_mobile->setPlainText(text(info, "mobile"));
    m_ui->btn_dial->setAccessibleName(QStringLiteral("拨打 %1").arg(text(info, "mobile")));
    // font() returns a copy, so the 17 pixel size takes effect only through setFont().
    QFont font = m_ui->txt_mobile->font();
    font.setPixelSize(17);
    m_ui->txt_mobile->setFont(font);
}

void MedicinalSupplyHeader::Telephone()
{
    auto* sheet = new ActionSheet(QStringLiteral("拨打:%1?").arg(m_ui->txt_mobile->toPlainText()), this,
                                  QStringLiteral("取消"), QStringLiteral("确定"));
    sheet->showInView(this);
}

void MedicinalSupplyHeader::actionSheetDidDismissWithButtonIndex(ActionSheet*, int buttonIndex)
{
    if (buttonIndex != 0)
        return;
    // The whole text becomes one number: a space or line break between two numbers makes the URL
    // invalid, and confirming then does nothing.
    const QUrl url = MedicinalSupplyItem::telURL(m_ui->txt_mobile->toPlainText());
    if (url.isValid())
        Application::openURL(url);
}
