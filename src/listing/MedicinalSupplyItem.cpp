#include "listing/MedicinalSupplyItem.h"

#include "listing/MedicinalPost.h"
#include "platform/application/Application.h"
#include "platform/overlays/Toast.h"
#include "platform/views/Button.h"
#include "platform/views/LayoutStyle.h"
#include "platform/views/View.h"
#include "platform/windows/Nib.h"
#include "ui_MedicinalSupplyItem.h"
#include "uikit/Addtions.h"
#include "uikit/Images.h"

#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>

namespace {

const QString kDialTitlePrefix = QStringLiteral("拨打:");
const QString kDialTitleSuffix = QStringLiteral("?");
// What a screen reader calls a dial button: the number it dials.
const QString kDialName = QStringLiteral("拨打 %1");
constexpr int kPriceFont = 15;
constexpr int kSmallestPriceFont = 13;

// The text, or as much of it as fits followed by "…": never cut through a
// character. A label that wraps keeps to its height. The whole text stays
// the label's tool tip and what a screen reader reads.
// A text longer than this is cut before it is laid out: no label of a cell
// shows more, and a post of any length costs no more than this to lay out.
constexpr qsizetype kLongestText = 2000;

// The text cut at kLongestText, never through a surrogate pair.
QString bounded(const QString& text)
{
    if (text.size() <= kLongestText)
        return text;
    qsizetype keep = kLongestText;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep);
}

void setFitted(QLabel* label, const QString& whole)
{
    // Shown as it is: a post's text is never markup.
    label->setTextFormat(Qt::PlainText);
    label->ensurePolished();  // measured in the font it is painted in
    const QFontMetrics fm(label->font());
    const QString text = bounded(whole);
    QString shown = text;
    if (label->wordWrap()) {
        auto fits = [&](const QString& t) {
            return fm.boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, t).height()
                <= label->height();
        };
        if (text.size() < whole.size() || !fits(text)) {
            // The longest start that fits with its "…", found by halving:
            // fitting is monotonic in the length kept.
            qsizetype low = 0, high = text.size();
            while (low < high) {
                const qsizetype mid = (low + high + 1) / 2;
                if (fits(text.left(mid) + QChar(0x2026)))
                    low = mid;
                else
                    high = mid - 1;
            }
            qsizetype keep = low;
            if (keep > 0 && text.at(keep - 1).isHighSurrogate())
                --keep;
            shown = text.left(keep) + QChar(0x2026);
        }
    } else if (text.size() < whole.size() || fm.horizontalAdvance(text) > label->width()) {
        shown = fm.elidedText(text.size() < whole.size() ? text + QChar(0x2026) : text, Qt::ElideRight, label->width());
    }
    label->setText(shown);
    label->setToolTip(shown == whole ? QString() : text);
    label->setAccessibleName(shown == whole ? QString() : text);
}

// The price in bold at 15 points; a long one gets a smaller font, down to
// 13 points, and is elided beyond that.
void fitText(QLabel* label, const QString& text)
{
    label->ensurePolished();
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(kPriceFont);
    while (font.pixelSize() > kSmallestPriceFont && QFontMetrics(font).horizontalAdvance(text) > label->width())
        font.setPixelSize(font.pixelSize() - 1);
    label->setFont(font);
    setFitted(label, text);
}

}  // namespace

MedicinalSupplyItem::MedicinalSupplyItem(QWidget* parent)
    : CustomCell(parent)
    , m_ui(std::make_unique<Ui::MedicinalSupplyItem>())
{
    m_ui->setupUi(this);
    LayoutStyle::apply(this);
    m_layoutDetailFrame = View::frame(m_ui->detailView);
    m_ui->showBtn->setImage(Images::named(QStringLiteral("arrow_down.png")), Button::State::Normal);
    m_ui->showBtn->setImage(Images::named(QStringLiteral("arrow_up.png")), Button::State::Selected);
    connect(m_ui->showBtn, &Button::clicked, this, [this] { btnPressed(m_ui->showBtn); });
}

MedicinalSupplyItem::~MedicinalSupplyItem() = default;

void MedicinalSupplyItem::registerNib()
{
    Nib::registerNib(QStringLiteral("MedicinalSupplyItem"),
                     [](QObject*) { return QList<QObject*>{new MedicinalSupplyItem()}; });
}

void MedicinalSupplyItem::setInfo(const QVariantMap& info)
{
    setInfo(MedicinalPost::fromRecord(info));
}

void MedicinalSupplyItem::setInfo(const MedicinalPost& post)
{
    // Collapsed content.
    setFitted(m_ui->lbl_name, post.name);
    setFitted(m_ui->lbl_standard, post.standard);
    setFitted(m_ui->lbl_origin, post.origin == QLatin1String("0") ? QStringLiteral("不限") : post.origin);
    setFitted(m_ui->lbl_quantity,
              post.quantity == QLatin1String("0.0") ? QStringLiteral("大货") : post.quantity + post.unit);
    fitText(m_ui->lbl_unit, post.price);
    setFitted(m_ui->lbl_province, post.province);
    setFitted(m_ui->lbl_contact, post.contact);
    View::setTag(m_ui->showBtn, post.id);
    setAccessibleName(post.name);

    // Mobile rows.
    QWidget* mobile = m_ui->txt_mobile;
    const int m = fillNumberRows(mobile, m_mobileRows, post.mobile, View::frame(mobile).width());
    Addtions::setHeight(mobile, kRowHeight * (m > 0 ? m : 1));

    // Detail content.
    setFitted(m_ui->lbl_deadLine, post.deadline);
    setFitted(m_ui->lbl_medPost, post.posttime);
    setFitted(m_ui->lbl_medAddress, post.address);
    setFitted(m_ui->lbl_medCompany, post.company);
    QWidget* telephone = m_ui->lbl_medTelephone;
    fillNumberRows(telephone, m_telephoneRows, post.telephone, View::frame(mobile).width());
    Addtions::setHeight(telephone, kRowHeight * post.telephonePieces);
    Addtions::setTop(m_ui->bottomView, Addtions::bottom(telephone) + kBottomGap);
    Addtions::setHeight(m_ui->detailView, Addtions::top(m_ui->bottomView) + Addtions::height(m_ui->bottomView));

    // Expanded or collapsed.
    if (View::tag(this) == View::tag(m_ui->showBtn)) {
        View::setHidden(m_ui->detailView, false);
        Addtions::setTop(m_ui->detailView, Addtions::bottom(mobile));
        m_ui->showBtn->setSelected(true);
        m_ui->showBtn->setAccessibleName(QStringLiteral("收起详情"));
    } else {
        m_ui->showBtn->setSelected(false);
        m_ui->showBtn->setAccessibleName(QStringLiteral("展开详情"));
        View::setHidden(m_ui->detailView, true);
    }
}

int MedicinalSupplyItem::fillNumberRows(QWidget* area, QList<QLabel*>& rows, const QString& numbers, qreal rowWidth)
{
    const QStringList pieces = numbers.split(u' ', Qt::SkipEmptyParts);
    // The area holds the rows of the last post, in order: they stay where
    // they are and get the new texts; rows no longer needed are deleted.
    // Moving a row out of the shown cell would cost a walk of the window's
    // whole focus chain for each (Qt's reparenting), and so time that grows
    // with the square of the numbers.
    const QList<QWidget*> present = View::subviews(area);
    bool ours = present.size() == rows.size();
    for (qsizetype k = 0; ours && k < present.size(); ++k)
        ours = present.at(k) == rows.at(k);
    if (!ours) {
        // Something else changed the area: it starts over.
        Addtions::removeAllSubviews(area);
        qDeleteAll(rows);
        rows.clear();
    }
    // Rows shown, deleted or given new texts one by one in a shown area each
    // ask Qt to repaint past every sibling above them; in a hidden area they
    // change unseen, and the area, shown again in one go, repaints them all.
    bool changed = rows.size() != pieces.size();
    for (qsizetype k = 0; !changed && k < rows.size(); ++k)
        changed = rows.at(k)->text() != pieces.at(k);
    const bool regroup = changed && !View::isHidden(area);
    if (regroup)
        View::setHidden(area, true);
    // First to last: Qt finds each near the front of the area's children.
    qDeleteAll(rows.begin() + qMin(rows.size(), pieces.size()), rows.end());
    rows.resize(qMin(rows.size(), pieces.size()));
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        const QString& piece = pieces.at(k);
        if (k == rows.size()) {
            // Made in the area, front-most as it comes: no reparenting, no
            // search among the rows before it.
            rows.append(makeNumberRow(rowWidth, area));
        }
        QLabel* row = rows.at(k);
        if (row->text() != piece) {
            // Told to a screen reader only when it changes.
            row->setText(piece);
            if (auto* dial = row->findChild<Button*>(QStringLiteral("dial")))
                dial->setAccessibleName(kDialName.arg(piece));
        }
        const QRectF frame(0, kRowHeight * k, rowWidth, kRowHeight);
        if (View::frame(row) != frame)
            View::setFrame(row, frame);
        if (View::isHidden(row))
            View::setHidden(row, false);
    }
    if (regroup)
        View::setHidden(area, false);
    return int(pieces.size());
}

QLabel* MedicinalSupplyItem::makeNumberRow(qreal width, QWidget* area)
{
    auto* row = new QLabel(area);
    QFont font = row->font();
    font.setPixelSize(17);
    row->setFont(font);
    View::setBackgroundColor(row, Qt::transparent);
    View::setUserInteractionEnabled(row, true);
    auto* dial = new Button(Button::Type::Custom, row);
    View::setFrame(dial, QRectF(width - kDialInset, 0, kDialSize, kDialSize));
    dial->setImage(Images::named(QStringLiteral("电话")), Button::State::Normal);
    dial->setObjectName(QStringLiteral("dial"));
    connect(dial, &Button::clicked, this, [this, dial] { Mobile(dial); });
    View::setHidden(dial, false);
    row->installEventFilter(this);
    dial->installEventFilter(this);
    return row;
}

bool MedicinalSupplyItem::eventFilter(QObject* watched, QEvent* event)
{
    // A widget shown asks, through this event, to be repainted on its own.
    // Qt paints each widget so marked after looking at every sibling above
    // it, so rows shown together, each on its own, cost the square of their
    // number. Their area repaints the same place with them instead: one
    // widget to paint, however many rows it holds.
    auto* shown = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::UpdateLater || !shown)
        return CustomCell::eventFilter(watched, event);
    QWidget* area = shown->parentWidget();
    if (area && area != m_ui->txt_mobile && area != m_ui->lbl_medTelephone)
        area = area->parentWidget();  // a row's dial
    if (!area)
        return CustomCell::eventFilter(watched, event);
    area->update(QRect(shown->mapTo(area, QPoint()), shown->size()));
    return true;
}

qreal MedicinalSupplyItem::contentHeight(const QVariantMap& info, int which) const
{
    return contentHeight(MedicinalPost::fromRecord(info), which);
}

qreal MedicinalSupplyItem::contentHeight(const MedicinalPost& post, int which) const
{
    const QRectF& detail = m_layoutDetailFrame;
    const int m = post.mobileNumbers;
    const qreal extra = m > 0 ? kRowHeight * (m - 1) : 0;
    if (post.id == which)
        return detail.y() + detail.height() + extra + kRowHeight * (post.telephonePieces - 1) + kExpandedExtra;
    return detail.y() + extra;
}

void MedicinalSupplyItem::btnPressed(Button* sender)
{
    if (m_mainController)
        QMetaObject::invokeMethod(m_mainController, "btnPressed", Qt::DirectConnection, Q_ARG(Button*, sender));
}

void MedicinalSupplyItem::Mobile(Button* sender)
{
    auto* row = qobject_cast<QLabel*>(View::superview(sender));
    const QString number = row ? row->text() : QString();
    auto* sheet = new ActionSheet(kDialTitlePrefix + number + kDialTitleSuffix, this, QStringLiteral("取消"),
                                  QStringLiteral("确定"));
    sheet->showInView(this);
}

void MedicinalSupplyItem::actionSheetDidDismissWithButtonIndex(ActionSheet* sheet, int buttonIndex)
{
    if (buttonIndex != 0 || !sheet)
        return;
    // The title is "拨打:" + number + "?".
    QString number = sheet->title().mid(kDialTitlePrefix.size());
    if (number.endsWith(kDialTitleSuffix))
        number.chop(kDialTitleSuffix.size());
    const QUrl url = telURL(number);
    if (!url.isValid() || Application::openURL(url))
        return;
    // Nothing here dials (a desktop): the number is ready to paste instead.
    QGuiApplication::clipboard()->setText(number);
    Toast::show(QStringLiteral("号码已复制：%1").arg(number));
}

QUrl MedicinalSupplyItem::telURL(const QString& number)
{
    if (number.isEmpty())
        return {};
    for (const QChar c : number)
        if (c.isSpace())
            return {};
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(number, QUrl::DecodedMode);
    return url;
}
