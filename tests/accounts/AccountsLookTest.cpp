/*
 * Checks the drawn look of the account screens: texts and widgets fit, captions share a baseline
 * with their fields, and the alert button has the right colour. Sizes are taken from widget
 * geometry and font metrics, while baselines and colour are read from rendered pixels, so
 * tolerances depend on the window's pixel ratio. The walk through the screens steers which panel
 * appears by changing the stored number before a screen sets itself up.
 */
#include "accounts/ModifyPassword.h"
#include "accounts/TevrinViewController.h"
#include "accounts/userRegister.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/InkLine.h"
#include "ui_ModifyPassword.h"
#include "ui_TevrinViewController.h"
#include "ui_userRegister.h"
#include "uikit/NSUtil.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>

namespace {

// Each screen drawn into a PNG (at the scale the run uses: plain or
// QT_SCALE_FACTOR=2), and every text of it within its widget and every
// widget within its parent.
class AccountsLook : public AccountsFixture {
protected:
    // Goes through the descendants at any depth. Geometry is in the parent's coordinates, so
    // comparing it with the parent's own rect catches a child that sticks out at its level.
    void expectNothingClipped(QWidget* root)
    {
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // Asks about visibility relative to the root, so the check does not depend on the root
            // itself being on screen.
            if (!w->isVisibleTo(root))
                continue;
            const std::string name = w->objectName().toStdString();
            if (QWidget* parent = w->parentWidget()) {
                EXPECT_TRUE(parent->rect().contains(w->geometry())) << name << " sticks out of its parent";
            }
            QString text;
            qreal room = w->width();
            if (auto* label = qobject_cast<QLabel*>(w))
                text = label->text();
            else if (auto* button = qobject_cast<Button*>(w)) {
                text = button->currentTitle();
                // Image and title share the width. The image size is taken in device-independent
                // units: a 40-pixel image at ratio 2 takes 20, leaving 80 of a 100-wide button.
                room -= button->currentImage().deviceIndependentSize().width();
            } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
                text = field->placeholderText();
                room -= 4;  // the field's own text margins
            }
            if (!text.isEmpty()) {
                EXPECT_LE(QFontMetricsF(w->font()).horizontalAdvance(text), room) << name << " cuts its text";
            }
            // Buttons need at least 44 units of height; text fields and zero-height widgets are
            // left out.
            if (!qobject_cast<QLineEdit*>(w) && w->height() > 0 && (qobject_cast<Button*>(w))) {
                EXPECT_GE(w->height(), 44) << name << " is too small to hit";
            }
        }
    }

    void grab(const QString& name)
    {
        const QImage shot(grabWindow(name));
        // The picture is in device pixels, so ratio 1 expects 320 by 480 and ratio 2 expects 640
        // by 960.
        EXPECT_EQ(shot.size(), QSize(320, 480) * window->devicePixelRatio());
    }
};

// Each caption stands on the line its field's text stands on, read from
// what the screen draws (at the scale of the run).
TEST_F(AccountsLook, CaptionsSitOnTheirFieldsBaseline)
{
    // An empty number makes the first screen show its login panel, where the two captioned fields
    // are.
    store(SettingsKeys::mobileRegister, QStringLiteral(""));
    // A row is caption name, colon, field name, without prefixes: "cellphone:Cellphone" leads to
    // lbl_cellphone and txt_Cellphone, which differ in case and so cannot share one name.
    const QList<QPair<QString, QStringList>> screens = {
        {QStringLiteral("TevrinViewController"), {"cellphone:Cellphone", "password:Password"}},
        {QStringLiteral("userRegister"), {"userName:userName", "psd:psd", "rePsd:rePsd"}},
        {QStringLiteral("ModifyPassword"), {"oldPsd:oldPsd", "newPsd:newPsd", "rePsd:rePsd"}},
    };
    for (const auto& [name, rows] : screens) {
        auto* screen = showScreen<TevrinModel>(name);
        ASSERT_NE(screen, nullptr);
        pump();
        for (const QString& row : rows) {
            SCOPED_TRACE((name + QLatin1Char(' ') + row).toStdString());
            auto* caption = screen->view()->findChild<QLabel*>(QStringLiteral("lbl_") + row.section(':', 0, 0));
            auto* field = screen->view()->findChild<QLineEdit*>(QStringLiteral("txt_") + row.section(':', 1, 1));
            ASSERT_TRUE(caption && field);
            // Both ink positions are measured in one host widget, so they can be compared only if
            // caption and field have the same parent.
            ASSERT_EQ(caption->parentWidget(), field->parentWidget());
            // Written out, and the same glyphs in both, so that only the
            // line they stand on differs.
            field->setEchoMode(QLineEdit::Normal);
            field->setText(QStringLiteral("HH"));
            caption->setText(QStringLiteral("HH"));
            QWidget* host = caption->parentWidget();
            const std::optional<qreal> captionInk = InkLine::lowestInkOf(host, caption);
            const std::optional<qreal> fieldInk = InkLine::lowestInkOf(host, field);
            // Checked before the values are dereferenced below; an empty optional has no position
            // to compare.
            ASSERT_TRUE(captionInk && fieldInk);
            // Within a pixel of the screen: a caption placed in whole points
            // may round to the row next to its field's at one scale.
            EXPECT_NEAR(*captionInk, *fieldInk, 1.0 / window->devicePixelRatio());
        }
    }
}

TEST_F(AccountsLook, EveryScreenFitsItsWindow)
{
    auto* login = showScreen<TevrinViewController>(QStringLiteral("TevrinViewController"));
    ASSERT_NE(login, nullptr);
    expectNothingClipped(login->view());
    grab(QStringLiteral("login"));
    // Both fields are still empty, so the tap ends in a toast without a server answer being
    // queued.
    tap(login->ui().btn_login);
    grab(QStringLiteral("login-toast"));
    // Keeps this toast out of the pictures that follow.
    clearToasts();

    store(SettingsKeys::mobileRegister, QStringLiteral("13912345678"));
    // The same screen swaps its login panel for the account panel once a number is stored and the
    // set-up runs again.
    login->runSetUp();
    expectNothingClipped(login->view());
    grab(QStringLiteral("account"));

    tap(login->ui().btn_modify);
    auto* change
        = qobject_cast<ModifyPassword*>(ViewController::controllerOfView(View::subviews(login->view()).value(0)));
    ASSERT_NE(change, nullptr);
    expectNothingClipped(change->view());
    retype(change->ui().txt_oldPsd, QStringLiteral("secret"));
    grab(QStringLiteral("change"));

    // Emptied before going back, because the new login screen picks its panel from this value.
    // With the number still stored it would show the account panel, and the register button could
    // not be tapped.
    store(SettingsKeys::mobileRegister, QStringLiteral(""));
    tap(change->ui().btn_back);
    // Going back opens a new login screen inside the change screen's view, so the search starts
    // there and not in the first login view.
    auto* fresh = qobject_cast<TevrinViewController*>(
        ViewController::controllerOfView(View::subviews(change->view()).value(0)));
    ASSERT_NE(fresh, nullptr);
    tap(fresh->ui().btn_register);
    auto* reg = qobject_cast<userRegister*>(ViewController::controllerOfView(View::subviews(fresh->view()).value(0)));
    ASSERT_NE(reg, nullptr);
    expectNothingClipped(reg->view());
    retype(reg->ui().txt_userName, QStringLiteral("13912345678"));
    grab(QStringLiteral("register"));

    // A refusal code is needed here: "0" would count as success and bring a listing instead of the
    // alert.
    http.enqueue(TestHttpServer::Response::text("3"));
    retype(reg->ui().txt_psd, QStringLiteral("pw"));
    retype(reg->ui().txt_rePsd, QStringLiteral("pw"));
    tap(reg->ui().btn_register);
    WAIT_UNTIL(alert() != nullptr);
    grab(QStringLiteral("register-alert"));

    // "确定" is written in the accent gold: the strongest ink of the button
    // is that colour.
    QAbstractButton* ok = alert()->cancelButton();
    // The button's geometry is used below to cut a piece out of the box, which is right only if
    // the box is its direct parent.
    ASSERT_EQ(ok->parentWidget(), alert()->box());
    const QImage button = alert()->box()->grab(ok->geometry()).toImage();
    // Starts at white and keeps the darkest pixel. Smoothed glyph edges are blends with the
    // lighter ground, so the darkest pixel comes nearest to the pure text colour.
    QColor ink = Qt::white;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x) {
            const QColor c = button.pixelColor(x, y);
            if (c.lightness() < ink.lightness())
                ink = c;
        }
    const QColor gold = NSUtil::gold();
    // Adds up the differences of the three channels: 8 off in each gives 24 and still passes, 9 in
    // each gives 27 and fails.
    EXPECT_LE(qAbs(ink.red() - gold.red()) + qAbs(ink.green() - gold.green()) + qAbs(ink.blue() - gold.blue()), 24)
        << ink.name().toStdString();
}

}  // namespace
