// The listing's layouts name their fonts and text colours as properties; the
// screen, its cells and the post views all wear them.

#include "listing/MedicinalSupplyDetail.h"
#include "listing/MedicinalSupplyHeader.h"
#include "platform/views/TableView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "tests/listing/ListingFixture.h"
#include "ui_MedicinalSupply.h"

#include <QColor>
#include <QPalette>

namespace {

// Holds widgets to the looks their properties name: where one carries pixelSize, bold or
// textColor, its font or palette must agree. expectLooksWorn walks a whole widget tree, compares
// each property that is set and returns how many widgets had one. The test runs it over the open
// listing, its visible cells and newly made post views, and asks for a minimum count each time, so
// that a tree whose properties were lost cannot pass with nothing compared.
class LayoutLooksTest : public ListingFixture {
protected:
    // Checks every widget under root that names a look; returns how many.
    static int expectLooksWorn(QWidget* root, const char* what)
    {
        int named = 0;
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        // findChildren gives descendants only, so root has to be added to be checked too.
        widgets.prepend(root);
        for (QWidget* w : std::as_const(widgets)) {
            const QString name = QString::fromLatin1(what) + u'/' + w->objectName();
            const QVariant size = w->property("pixelSize");
            const QVariant bold = w->property("bold");
            const QVariant color = w->property("textColor");
            // An unset property reads as an invalid QVariant, so a look that is not named is
            // skipped rather than compared with zero.
            if (size.isValid()) {
                EXPECT_EQ(w->font().pixelSize(), size.toInt()) << name.toStdString();
            }
            if (bold.isValid()) {
                EXPECT_EQ(w->font().bold(), bold.toBool()) << name.toStdString();
            }
            if (color.isValid()) {
                EXPECT_EQ(w->palette().color(QPalette::WindowText), color.value<QColor>()) << name.toStdString();
            }
            // Counts widgets, not properties: one with both a size and a colour adds 1.
            named += size.isValid() || bold.isValid() || color.isValid();
            EXPECT_TRUE(w->styleSheet().isEmpty() || w->styleSheet().contains(u'{'))
                << name.toStdString() << " keeps a plain style sheet: " << w->styleSheet().toStdString();
        }
        return named;
    }
};

}  // namespace

TEST_F(LayoutLooksTest, TheListingItsCellsAndThePostViewsWearTheirLooks)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    EXPECT_GE(expectLooksWorn(screen->view(), "MedicinalSupply"), 10);
    // Loose parts of the layout, not (yet) in the view.
    EXPECT_GE(expectLooksWorn(screen->ui().view_noList, "view_noList"), 2);

    const QList<TableViewCell*> cells = screen->ui().table_med->visibleCells();
    // With no cells the loop below would compare nothing and still pass.
    ASSERT_FALSE(cells.isEmpty());
    for (TableViewCell* cell : cells)
        EXPECT_GE(expectLooksWorn(cell, "MedicinalSupplyItem"), 20);

    auto* header = new MedicinalSupplyHeader(QRectF(0, 0, 320, 150));
    View::addSubview(window, header);
    EXPECT_GE(expectLooksWorn(header, "MedicinalSupplyHeader"), 10);
    auto* detail = new MedicinalSupplyDetail;
    View::addSubview(window, detail);
    EXPECT_GE(expectLooksWorn(detail, "MedicinalSupplyDetail"), 10);
    grabWindow("looks");
}
