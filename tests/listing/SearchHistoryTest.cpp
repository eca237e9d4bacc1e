// The search history: "data.plist" in the documents directory, the
// replacement cursor and the drop-down list of earlier names.

#include "Button.h"
#include "ListingFixture.h"
#include "PointerDrive.h"
#include "PropertyList.h"
#include "TableView.h"
#include "View.h"
#include "Wait.h"
#include "ui_MedicinalSupply.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

namespace {

class SearchHistoryTest : public ListingFixture {
protected:
    QStringList stored() const
    {
        return PropertyList::arrayWithContentsOfFile(screen->dataFilePath()).toStringList();
    }
    void store(const QStringList& names) const
    {
        ASSERT_TRUE(PropertyList::writeToFile(names, screen->dataFilePath()));
    }
    static QStringList names(int from, int to)
    {
        QStringList out;
        for (int n = from; n <= to; ++n)
            out.append(QStringLiteral("药%1").arg(n));
        return out;
    }
    // Begins editing the name field with `text` in it, as a tap does.
    void beginEditing(const QString& text)
    {
        QLineEdit* field = screen->form().txt_medicinalName;
        field->setText(text);
        screen->setShowList(true);
        field->clearFocus();
        pump();
        PointerDrive::tap(field, QPoint(20, 15));
        WAIT_UNTIL(screen->listView() && !View::isHidden(screen->listView()));
    }
};

TEST_F(SearchHistoryTest, TheFileGrowsToTenAndThenReplacesFromSlotZero)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    EXPECT_EQ(screen->dataFilePath(), QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
                                          + "/Documents/data.plist");
    ASSERT_FALSE(QFile::exists(screen->dataFilePath()));
    struct Step {
        QString name;
        QStringList file;
        int cursor;
    };
    const QList<Step> steps = {
        {"", {""}, 0},                                 // created, with the empty text
        {"当归", {"", "当归"}, 0},                       // appended
        {"当归", {"", "当归"}, 0},                       // already present
        {"Dang", {"", "当归", "Dang"}, 0},
        {"dang", {"", "当归", "Dang", "dang"}, 0},       // case counts
    };
    for (const Step& s : steps) {
        screen->savePlistToFile(s.name);
        EXPECT_EQ(stored(), s.file) << s.name.toStdString();
        EXPECT_EQ(screen->i(), s.cursor) << s.name.toStdString();
        EXPECT_EQ(screen->list(), s.file);
    }

    store(names(0, 9));
    screen->savePlistToFile("新1");  // slot 0
    EXPECT_EQ(stored(), QStringList{"新1"} + names(1, 9));
    screen->savePlistToFile("药5");  // present: nothing replaced, the cursor moves on
    EXPECT_EQ(stored(), QStringList{"新1"} + names(1, 9));
    EXPECT_EQ(screen->i(), 2);
    screen->savePlistToFile("新2");  // slot 2
    EXPECT_EQ(stored().at(2), "新2");
    EXPECT_EQ(stored().at(1), "药1");
    for (int n = 3; n <= 10; ++n)
        screen->savePlistToFile(QStringLiteral("新%1").arg(n));
    EXPECT_EQ(screen->i(), 1);  // wrapped after slot 9
    EXPECT_EQ(stored().at(0), "新10");
    EXPECT_EQ(stored().size(), 10);
}

TEST_F(SearchHistoryTest, AnUnreadableFileIsLeftUntouched)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    const QList<QByteArray> contents = {
        "not a property list",
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>a</key><string>b</string></dict></plist>)",
    };
    for (const QByteArray& content : contents) {
        QFile f(screen->dataFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        screen->savePlistToFile("当归");
        EXPECT_FALSE(screen->list().has_value());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content);
        f.close();
        screen->drawView();
        EXPECT_EQ(screen->listView()->numberOfRowsInSection(0), 0);
    }
}

// The file is a plain XML property list that other tools read.
TEST_F(SearchHistoryTest, AStandardPlistReaderReadsTheFile)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    for (const QString& name : {QStringLiteral("当归"), QStringLiteral("黄芪 & <川芎>"), QStringLiteral("")})
        screen->savePlistToFile(name);
    QFile f(screen->dataFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("<?xml"));

    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 (plistlib) is not installed";
    QProcess p;
    p.start(python, {"-c",
                     "import plistlib,sys,json\n"
                     "v=plistlib.load(open(sys.argv[1],'rb'))\n"
                     "sys.stdout.write(json.dumps(v,ensure_ascii=True))",
                     screen->dataFilePath()});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), R"(["\u5f53\u5f52", "\u9ec4\u82aa & <\u5ddd\u828e>", ""])");
}

TEST_F(SearchHistoryTest, EditingRecordsTheFieldAndOffersTheNamesBelowIt)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    Ui::MedicinalSupply& ui = screen->form();

    // First edit ever, empty field: one empty entry, a list with no rows.
    beginEditing("");
    EXPECT_EQ(stored(), QStringList{""});
    EXPECT_EQ(screen->listView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(View::frame(screen->listView()).height(), 0);

    ui.txt_medicinalName->setText("当归");
    screen->btn_search_click();
    waitForAnswers(2);
    EXPECT_TRUE(View::isHidden(screen->listView()));
    beginEditing("当归");
    EXPECT_EQ(stored(), (QStringList{"", "当归"}));
    TableView* drop = screen->listView();
    const QRectF field = View::frame(ui.txt_medicinalName);
    EXPECT_EQ(View::frame(drop), QRectF(95, 50 + field.height(), field.width() + 31, field.height()));
    EXPECT_EQ(View::frame(ui.view_table), QRectF(95, 50 + field.height(), field.width() + 33, field.height()));
    EXPECT_EQ(View::tag(drop), 1);
    EXPECT_EQ(View::subviews(screen->view()).last(), drop);
    ASSERT_EQ(drop->numberOfRowsInSection(0), 1);  // the empty entry is not offered
    WAIT_UNTIL(drop->cellForRowAtIndexPath(IndexPath{0, 0}));
    EXPECT_EQ(drop->cellForRowAtIndexPath(IndexPath{0, 0})->textLabel()->text(), "当归");
    grabWindow("drop-down");

    // Choosing a row fills the field and searches at once.
    store(QStringList{"", "当归", "黄芪"} + names(1, 8));
    beginEditing("川芎");  // eleven entries stored: ten are offered
    drop = screen->listView();
    EXPECT_EQ(drop->numberOfRowsInSection(0), 10);
    EXPECT_EQ(View::frame(drop).height(), field.height() * 10);
    const int before = http.requestCount();
    const QRectF row = drop->rectForRowAtIndexPath(IndexPath{0, 2});  // 川芎 took slot 0
    PointerDrive::tap(drop, row.center().toPoint());
    ASSERT_TRUE(http.waitForRequests(before + 1));
    EXPECT_EQ(ui.txt_medicinalName->text(), "黄芪");
    EXPECT_EQ(lastFields().value("name"), "黄芪");
    EXPECT_EQ(ui.btn_medicinal->title(Button::State::Normal), "黄芪");
    EXPECT_TRUE(View::isHidden(drop));
    EXPECT_FALSE(screen->showList());
}

} // namespace
