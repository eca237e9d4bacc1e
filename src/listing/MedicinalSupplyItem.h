#pragma once

#include "listing/CustomCell.h"
#include "platform/overlays/ActionSheet.h"

#include <QPointer>
#include <QUrl>

#include <memory>

class Button;
class QLabel;
struct MedicinalPost;

namespace Ui {
class MedicinalSupplyItem;
}

// The cell of one market post, from the layout "MedicinalSupplyItem":
// material, grade, origin, quantity, price, province, contact and one row per
// mobile number with a dial button; expanded, a detail area with validity,
// posting time, address, company and one row per fixed-line number.
//
// The listing screen keeps which post is expanded: it sets the cell's tag to
// that post's id before setInfo(), and the cell shows its post expanded when
// the tag equals the post's id (kept as the expand button's tag).
class MedicinalSupplyItem : public CustomCell, public ActionSheetDelegate {
    Q_OBJECT
public:
    static constexpr qreal kRowHeight = 25;
    static constexpr qreal kDialSize = 25;
    static constexpr qreal kDialInset = 35;
    static constexpr qreal kBottomGap = 2;
    static constexpr qreal kExpandedExtra = 8;

    explicit MedicinalSupplyItem(QWidget* parent = nullptr);
    ~MedicinalSupplyItem() override;

    // Puts "MedicinalSupplyItem" into the layout registry; its first object
    // is a new cell.
    static void registerNib();

    // Fills the cell from a post record (does not run CustomCell's).
    void setInfo(const QVariantMap& info) override;
    void setInfo(const MedicinalPost& post);

    // The row height of a post while the post with id `which` is expanded,
    // from the record alone and this cell's detail area as laid out (the
    // frame the layout file gives it, whatever a post did to it since).
    qreal contentHeight(const QVariantMap& info, int which) const;
    qreal contentHeight(const MedicinalPost& post, int which) const;
    // CustomCell's height from one value stays callable beside these.
    using CustomCell::contentHeight;

    // The listing screen, not owned; told of taps on the expand button
    // through its invokable btnPressed(Button*).
    void setMainController(QObject* controller) { m_mainController = controller; }
    QObject* mainController() const { return m_mainController; }

    // The expand button's action.
    void btnPressed(Button* sender);
    // A dial button's action: asks "拨打:<number>?" in an action sheet.
    void Mobile(Button* sender);
    void Telephone(const QVariant& any) {}
    void actionSheetDidDismissWithButtonIndex(ActionSheet* sheet, int buttonIndex) override;

    // The "tel:" URL for a number text, built so that no character of the
    // text can change the URL's structure. Invalid for an empty text or one
    // holding white space (several numbers do not make one URL).
    static QUrl telURL(const QString& number);

    // The layout's outlets.
    Ui::MedicinalSupplyItem& ui() const { return *m_ui; }

protected:
    // A number row or dial just shown is repainted as part of its area.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes area hold one row per non-empty piece, stacked from its top, and
    // nothing else; answers the rows placed. `rows` are the area's rows: a
    // reused cell keeps those it needs again and makes only the missing
    // ones, in time linear in the numbers.
    int fillNumberRows(QWidget* area, QList<QLabel*>& rows, const QString& numbers, qreal rowWidth);
    QLabel* makeNumberRow(qreal width, QWidget* area);

    std::unique_ptr<Ui::MedicinalSupplyItem> m_ui;
    QPointer<QObject> m_mainController;
    QList<QLabel*> m_mobileRows;
    QList<QLabel*> m_telephoneRows;
    QRectF m_layoutDetailFrame;
};
