/*
 * Fills a panel of labels from a record map and dials the telephone number it shows once the user
 * confirms. The labels hold the state: setInfo() writes the values into them, and dialling takes
 * the number from the telephone label. A click on the dial button runs Telephone(), which puts up
 * a sheet with this widget as delegate; the answer arrives in
 * actionSheetDidDismissWithButtonIndex(), which opens a tel: URL.
 */
#include "listing/MedicinalSupplyDetail.h"

#include "listing/MedicinalSupplyItem.h"
#include "platform/application/Application.h"
#include "platform/views/Button.h"
#include "platform/views/LayoutStyle.h"
#include "service/DictionaryAdditions.h"
#include "ui_MedicinalSupplyDetail.h"
#include "uikit/Images.h"

namespace {

QString text(const QVariantMap& info, const char* key)
{
    return Additions::stringValueForKey(info, QString::fromLatin1(key), QStringLiteral(""));
}

}  // namespace

MedicinalSupplyDetail::MedicinalSupplyDetail(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::MedicinalSupplyDetail>())
{
    m_ui->setupUi(this);
    LayoutStyle::apply(this);
    m_ui->btn_dial->setImage(Images::named(QStringLiteral("电话")), Button::State::Normal);
    connect(m_ui->btn_dial, &Button::clicked, this, &MedicinalSupplyDetail::Telephone);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// forward-declares that type.
MedicinalSupplyDetail::~MedicinalSupplyDetail() = default;

void MedicinalSupplyDetail::setInfo(const QVariantMap& info)
{
    // The unit is added here, so "30" shows as "30天" and an empty value leaves "天" alone.
    m_ui->lbl_deadLine->setText(QStringLiteral("%1天").arg(text(info, "deadline")));
    m_ui->lbl_medTelephone->setText(text(info, "telephone"));
    m_ui->btn_dial->setAccessibleName(QStringLiteral("拨打 %1").arg(text(info, "telephone")));
    m_ui->lbl_medPost->setText(text(info, "posttime"));
    m_ui->lbl_medAddress->setText(text(info, "address"));
    m_ui->lbl_medCompany->setText(text(info, "company"));
    m_ui->lbl_medProvince->setText(text(info, "province"));
}

void MedicinalSupplyDetail::Telephone()
{
    auto* sheet = new ActionSheet(QStringLiteral("拨打:%1?").arg(m_ui->lbl_medTelephone->text()), this,
                                  QStringLiteral("取消"), QStringLiteral("确定"));
    sheet->showInView(this);
}

void MedicinalSupplyDetail::actionSheetDidDismissWithButtonIndex(ActionSheet*, int buttonIndex)
{
    // Index 0 is the answer that dials; any other index ends here.
    if (buttonIndex != 0)
        return;
    // telURL() gives an invalid URL for an empty text or one with white space, so two numbers
    // separated by a space open nothing.
    const QUrl url = MedicinalSupplyItem::telURL(m_ui->lbl_medTelephone->text());
    if (url.isValid())
        Application::openURL(url);
}

QLabel* MedicinalSupplyDetail::lbl_deadLine() const
{
    return m_ui->lbl_deadLine;
}
void MedicinalSupplyDetail::setLbl_deadLine(QLabel* label)
{
    // Swaps the pointer only: the former label keeps its place and last text, and the next
    // setInfo() writes to the new one, which must not be null.
    m_ui->lbl_deadLine = label;
}
QLabel* MedicinalSupplyDetail::lbl_medTelephone() const
{
    return m_ui->lbl_medTelephone;
}
void MedicinalSupplyDetail::setLbl_medTelephone(QLabel* label)
{
    // Also changes where Telephone() and the dialling step read the number from.
    m_ui->lbl_medTelephone = label;
}
QLabel* MedicinalSupplyDetail::lbl_medPost() const
{
    return m_ui->lbl_medPost;
}
void MedicinalSupplyDetail::setLbl_medPost(QLabel* label)
{
    m_ui->lbl_medPost = label;
}
QLabel* MedicinalSupplyDetail::lbl_medAddress() const
{
    return m_ui->lbl_medAddress;
}
void MedicinalSupplyDetail::setLbl_medAddress(QLabel* label)
{
    m_ui->lbl_medAddress = label;
}
QLabel* MedicinalSupplyDetail::lbl_medCompany() const
{
    return m_ui->lbl_medCompany;
}
void MedicinalSupplyDetail::setLbl_medCompany(QLabel* label)
{
    m_ui->lbl_medCompany = label;
}
QLabel* MedicinalSupplyDetail::lbl_medProvince() const
{
    return m_ui->lbl_medProvince;
}
void MedicinalSupplyDetail::setLbl_medProvince(QLabel* label)
{
    m_ui->lbl_medProvince = label;
}
