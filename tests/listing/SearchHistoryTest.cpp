// The search history: "data.plist" in the documents directory, the
// replacement cursor and the drop-down list of earlier names.

#include "listing/SearchHistory.h"
#include "foundation/PropertyList.h"
#include "listing/MedicinalSupplyItem.h"
#include "platform/overlays/ActionSheet.h"
#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "tests/listing/ListingFixture.h"
#include "tests/platform/PointerDrive.h"
#include "tests/support/UserInput.h"
#include "tests/support/Wait.h"
#include "ui_MedicinalSupply.h"
#include "ui_MedicinalSupplyItem.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>

#include <sys/stat.h>

#include <vector>

namespace {

// The mode of a file as chmod sets it (Qt adds the current user's own bits).
constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The rule alone, without a file.
TEST(SearchHistory, GrowsToTenThenReplacesUnderTheCursor)
{
    // Names 药0 to 药9 fill the history to its limit of ten, so the rows built on this list reach
    // the replacing branch instead of the appending one.
    QStringList ten;
    for (int n = 0; n < 10; ++n)
        ten.append(QStringLiteral("药%1").arg(n));
    // Each row gives the list and cursor before a call and both afterwards. Below ten entries the
    // cursor stays at 0, whether the name is appended or already there. At ten it moves on with
    // each call, even one that replaces nothing: cursor 3 with 药5 present gives 4. From slot 9 it
    // wraps, so 9 becomes 0.
    const struct {
        const char* name;
        QStringList entries;
        QString added;
        int cursor;
        QStringList after;
        int cursorAfter;
    } cases[] = {
        {"appended", {"当归"}, "黄芪", 0, {"当归", "黄芪"}, 0},
        {"present", {"当归", "黄芪"}, "当归", 0, {"当归", "黄芪"}, 0},
        {"case counts", {"Dang"}, "dang", 0, {"Dang", "dang"}, 0},
        {"the empty text is a name", {}, "", 0, {""}, 0},
        {"full: slot 0", ten, "新", 0, QStringList{"新"} + ten.mid(1), 1},
        {"full and present: the cursor moves on", ten, "药5", 3, ten, 4},
        {"full: the last slot, then back to 0", ten, "新", 9, ten.mid(0, 9) + QStringList{"新"}, 0},
    };
    for (const auto& c : cases) {
        // recorded() moves the cursor through the pointer, so each row works on its own copy and
        // the expected start value in the const table stays as written.
        int cursor = c.cursor;
        EXPECT_EQ(SearchHistory::recorded(c.entries, c.added, &cursor), c.after) << c.name;
        EXPECT_EQ(cursor, c.cursorAfter) << c.name;
    }
}

// Holding a name and storing it are separate steps: the history has to answer from memory when it
// has no path yet and when its file can't be written.
TEST(SearchHistory, OffersTheFirstTenNonEmptyEntries)
{
    SearchHistory history;
    EXPECT_TRUE(history.offered().isEmpty());
    // The parent directory doesn't exist, so the write has to fail. The name recorded next must
    // still be offered, which keeps the history usable for the session without a file.
    history.setPath(QStringLiteral("/nonexistent-dir/data.plist"));
    history.record("当归");  // not written, still held
    EXPECT_EQ(history.offered(), QStringList{"当归"});
    // A reset drops the held names and puts the cursor back to 0. The entries become unset, which
    // differs from an empty list: unset means that no list is held at all.
    history.reset();
    EXPECT_FALSE(history.entries().has_value());
    EXPECT_EQ(history.cursor(), 0);
}

class SearchHistoryTest : public ListingFixture {
protected:
    // Reads the file itself and not the screen's held list, so a check on stored() shows what was
    // really written. A root that is not a list comes out as an empty QStringList.
    QStringList stored() const { return PropertyList::arrayWithContentsOfFile(screen->dataFilePath()).toStringList(); }
    // Replaces the file without going through the screen, which is how the tests set up a history
    // the screen hasn't seen. A failed assertion in here leaves only this helper; the calling test
    // runs on.
    void store(const QStringList& names) const
    {
        ASSERT_TRUE(PropertyList::writeToFile(names, screen->dataFilePath()));
    }
    // Both ends are included: names(0, 9) gives ten names and names(1, 9) gives nine, the tail
    // that remains once slot 0 of a full list has been replaced.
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
        QLineEdit* field = screen->ui().txt_medicinalName;
        // The order matters. The text goes in first, so that it is already there when editing
        // begins, and the panel is opened so that the field can be tapped. The focus is then
        // cleared, because a field that already has it would get no new focus event from the tap
        // and editing would not begin again.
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
    EXPECT_EQ(screen->dataFilePath(),
              QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/Documents/data.plist");
    // The checks below tell a file that was created from one that was never written, so the test
    // has to start without any.
    ASSERT_FALSE(QFile::exists(screen->dataFilePath()));
    struct Step {
        QString name;
        QStringList file;
        int cursor;
    };
    // An empty name on a missing file leaves both the file and the held list unset. The step with
    // an empty name further down covers the other case, where a list exists and must stay as it
    // is.
    screen->savePlistToFile("");  // no search: no file
    EXPECT_FALSE(QFile::exists(screen->dataFilePath()));
    EXPECT_FALSE(screen->list().has_value());
    // The steps share one screen and one file, each starting from what the one before left. The
    // list stays below ten names throughout, so the cursor is expected at 0 every time.
    const QList<Step> steps = {
        {"当归", {"当归"}, 0},  // created
        {"当归", {"当归"}, 0},  // already present
        {"Dang", {"当归", "Dang"}, 0},  // appended
        {"", {"当归", "Dang"}, 0},  // never an empty name
        {"dang", {"当归", "Dang", "dang"}, 0},  // case counts
    };
    for (const Step& s : steps) {
        screen->savePlistToFile(s.name);
        EXPECT_EQ(stored(), s.file) << s.name.toStdString();
        EXPECT_EQ(screen->i(), s.cursor) << s.name.toStdString();
        EXPECT_EQ(screen->list(), s.file);
    }

    // The file now holds ten names the screen did not write, while its cursor still stands at 0.
    // The next save must therefore read the file again and put 新1 into slot 0 of this list, not
    // add to the three names held before.
    store(names(0, 9));
    screen->savePlistToFile("新1");  // slot 0
    EXPECT_EQ(stored(), QStringList{"新1"} + names(1, 9));
    // The cursor stood at 1 after 新1 and goes to 2 here without a write to slot 1. That is why 新2
    // lands in slot 2 and 药1 survives in slot 1.
    screen->savePlistToFile("药5");  // present: nothing replaced, the cursor moves on
    EXPECT_EQ(stored(), QStringList{"新1"} + names(1, 9));
    EXPECT_EQ(screen->i(), 2);
    screen->savePlistToFile("新2");  // slot 2
    EXPECT_EQ(stored().at(2), "新2");
    EXPECT_EQ(stored().at(1), "药1");
    // Eight more names follow with the cursor at 3: 新3 to 新9 fill slots 3 to 9, the cursor wraps
    // to 0, and 新10 replaces 新1 in slot 0. The cursor ends at 1.
    for (int n = 3; n <= 10; ++n)
        screen->savePlistToFile(QStringLiteral("新%1").arg(n));
    EXPECT_EQ(screen->i(), 1);  // wrapped after slot 9
    EXPECT_EQ(stored().at(0), "新10");
    EXPECT_EQ(stored().size(), 10);
}

// A file that can't be taken as a list of names must not be overwritten by a save, since that
// would destroy content the history doesn't understand.
TEST_F(SearchHistoryTest, AnUnreadableFileIsLeftUntouched)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    // Two ways to fail: bytes that do not parse at all, and a well-formed property list whose root
    // is a dictionary where an array is needed.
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
        // Drawing without a held list still has to create the drop-down, with no rows in it,
        // because the next line uses listView() without a null check.
        screen->drawView();
        EXPECT_EQ(screen->listView()->numberOfRowsInSection(0), 0);
    }
}

// The file is a plain XML property list that other tools read.
TEST_F(SearchHistoryTest, AStandardPlistReaderReadsTheFile)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    // The second name holds characters that XML must escape. The empty third name adds nothing, so
    // the reader below is expected to find two names.
    for (const QString& name : {QStringLiteral("当归"), QStringLiteral("黄芪 & <川芎>"), QStringLiteral("")})
        screen->savePlistToFile(name);
    QFile f(screen->dataFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("<?xml"));

    // The outside reader is optional. When it is not installed the test is skipped at this point,
    // after the check on the XML header has already run.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 (plistlib) is not installed";
    QProcess p;
    // The path travels as an argument, not inside the script text, so it needs no quoting.
    // Escaping the output to ASCII keeps the comparison independent of the console encoding of the
    // machine.
    p.start(python,
            {"-c",
             "import plistlib,sys,json\n"
             "v=plistlib.load(open(sys.argv[1],'rb'))\n"
             "sys.stdout.write(json.dumps(v,ensure_ascii=True))",
             screen->dataFilePath()});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), R"(["\u5f53\u5f52", "\u9ec4\u82aa & <\u5ddd\u828e>"])");
}

TEST_F(SearchHistoryTest, EditingRecordsTheFieldAndOffersTheNamesBelowIt)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    Ui::MedicinalSupply& ui = screen->ui();

    // First edit ever, empty field: nothing recorded, a list with no rows.
    beginEditing("");
    EXPECT_FALSE(QFile::exists(screen->dataFilePath()));
    EXPECT_EQ(screen->listView()->numberOfRowsInSection(0), 0);
    // The drop-down is one field height tall for each row, so an empty history gives a list that
    // exists but has height 0.
    EXPECT_EQ(View::frame(screen->listView()).height(), 0);

    // Typed, searched with 搜索, and the user moves on: the name is kept.
    UserInput::type(ui.txt_medicinalName, QStringLiteral("人参"));
    EXPECT_FALSE(QFile::exists(screen->dataFilePath()));  // typing is no search
    PointerDrive::tap(ui.btn_search, ui.btn_search->rect().center());
    waitForAnswers(2);
    EXPECT_EQ(stored(), QStringList{"人参"});
    EXPECT_TRUE(View::isHidden(screen->listView()));
    // A search for everything records no name.
    ui.txt_medicinalName->clear();
    // An emptied field asks for all materials. The query is sent and answered, yet the stored
    // names stay as they were.
    screen->btn_search_click();
    waitForAnswers(3);
    EXPECT_EQ(stored(), QStringList{"人参"});
    beginEditing("人参");
    EXPECT_EQ(stored(), QStringList{"人参"});  // beginning to edit records nothing
    TableView* drop = screen->listView();
    const QRectF field = View::frame(ui.txt_medicinalName);
    // List and backing view share the left edge at 95 and a top edge 50 plus one field height
    // down. The backing view is 2 wider than the list, 33 against 31 beyond the field. Both are
    // one field height tall here because a single name is offered.
    EXPECT_EQ(View::frame(drop), QRectF(95, 50 + field.height(), field.width() + 31, field.height()));
    EXPECT_EQ(View::frame(ui.view_table), QRectF(95, 50 + field.height(), field.width() + 33, field.height()));
    EXPECT_EQ(View::tag(drop), 1);
    EXPECT_EQ(View::subviews(screen->view()).last(), drop);
    ASSERT_EQ(drop->numberOfRowsInSection(0), 1);
    // The cell may not exist until the list has been laid out, so the test waits for it before
    // reading its label.
    WAIT_UNTIL(drop->cellForRowAtIndexPath(IndexPath{0, 0}));
    EXPECT_EQ(drop->cellForRowAtIndexPath(IndexPath{0, 0})->textLabel()->text(), "人参");
    grabWindow("drop-down");

    // Choosing a row fills the field and searches at once.
    store(QStringList{"", "当归", "黄芪"} + names(1, 8));
    beginEditing("川芎");  // eleven entries stored, an empty one among them: ten are offered
    drop = screen->listView();
    // Eleven entries are stored: the empty one, 当归, 黄芪 and 药1 to 药8. Leaving out the empty one
    // gives exactly ten rows, so the height below is ten field heights.
    EXPECT_EQ(drop->numberOfRowsInSection(0), 10);
    EXPECT_EQ(View::frame(drop).height(), field.height() * 10);
    const int before = http.requestCount();
    // Row numbers count the offered names, not the stored entries. With the empty entry left out,
    // row 1 is 黄芪, which sits at index 2 in the file.
    const QRectF row = drop->rectForRowAtIndexPath(IndexPath{0, 1});
    PointerDrive::tap(drop, row.center().toPoint());
    ASSERT_TRUE(http.waitForRequests(before + 1));
    EXPECT_EQ(ui.txt_medicinalName->text(), "黄芪");
    EXPECT_EQ(lastFields().value("name"), "黄芪");
    EXPECT_EQ(ui.btn_medicinal->title(Button::State::Normal), "黄芪");
    EXPECT_TRUE(View::isHidden(drop));
    EXPECT_FALSE(screen->showList());
}

// A file that is too large, too deep, too many values, binary or not an
// array of strings is left alone and nothing is recorded, at once (no
// crash, no expansion).
TEST_F(SearchHistoryTest, AHostileFileIsLeftAlone)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    // Each content is built to fail for one reason. The nested arrays take 60000 × 7 plus 60000 ×
    // 8 bytes, 900000 in all, which is under 1 MiB, so their size alone does not rule them out.
    // The padded file is the reverse: a valid list of one name, pushed over 1 MiB by 1048576
    // spaces.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"a dictionary among the names",
         head + "<array><string>当归</string><dict><key>a</key><string>b</string></dict></array></plist>"},
        {"a number among the names", head + "<array><string>当归</string><integer>1</integer></array></plist>"},
        {"nested arrays, 900 KB",
         head + QByteArray(60000, 'x').replace("x", "<array>") + QByteArray(60000, 'x').replace("x", "</array>")
             + "</plist>"},
        {"over 1 MiB", head + "<array><string>当归</string></array>" + QByteArray(1 << 20, ' ') + "</plist>"},
        {"binary",
         QByteArray("bplist00\xa1\x01\x51x\x08\x0a", 14) + QByteArray(6, '\0') + QByteArray("\x01\x01", 2)
             + QByteArray(7, '\0') + "\x02" + QByteArray(8, '\0') + QByteArray(7, '\0') + "\x0c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(screen->dataFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        // The name differs from the one in the files, so a save that accepted a file would have to
        // change its bytes, and the comparison below would show it.
        screen->savePlistToFile("黄芪");
        EXPECT_FALSE(screen->list().has_value());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content);
        f.close();
    }
}

TEST_F(SearchHistoryTest, TheFileIsTheOwnersOnlyWhateverTheUmask)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    // With a umask of 0 the system takes no permission bits away, so the owner-only mode has to
    // come from the code that writes the file. The two saves cover creating the file and writing
    // it again. The umask belongs to the whole process, so it is put back before anything is
    // checked.
    const mode_t before = umask(0);
    screen->savePlistToFile("当归");
    screen->savePlistToFile("黄芪");
    umask(before);
    EXPECT_EQ(QFileInfo(screen->dataFilePath()).permissions() & kModeBits, QFile::ReadOwner | QFile::WriteOwner);
}

// The drop-down goes whenever its field leaves the screen or the panel
// closes, and with every new query.
TEST_F(SearchHistoryTest, TheDropDownGoesWithItsField)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    Ui::MedicinalSupply& ui = screen->ui();
    store({"当归", "黄芪"});
    // The undo step brings back the view that holds the name field, so that the next round can tap
    // it. Actions that stay on that view need none, and the double tap is undone by a second one.
    const struct {
        const char* name;
        std::function<void()> action;
        std::function<void()> undo;
    } cases[] = {
        {"double tap", [&] { screen->multiplierTap(); }, [&] { screen->multiplierTap(); }},
        {"publishing tab", [&] { screen->mediTrading_click(); }, [&] { screen->mediSupply_click(); }},
        {"account tab", [&] { screen->myAccount_click(); }, [&] { screen->mediSupply_click(); }},
        {"material button", [&] { screen->btn_medicinal_click(); }, [] {}},
        {"panel closed", [&] { screen->setShowList(false); }, [] {}},
        {"to purchase", [&] { screen->goods_click(); }, [] {}},
        {"to supply", [&] { screen->buyGoods_click(); }, [] {}},
        {"urgency sort", [&] { screen->btn_sortSale_click(); }, [] {}},
        {"time sort", [&] { screen->btn_sortTime_click(); }, [] {}},
        {"show all", [&] { screen->btn_allMedicinal(); }, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        beginEditing("");
        // Confirms that the drop-down is up first; otherwise the checks after the action would
        // pass without the action having hidden anything.
        ASSERT_FALSE(View::isHidden(ui.view_table));
        // Nothing is pumped between the action and the checks, so the hiding has to happen within
        // the call itself and can't wait for the answer to a query.
        c.action();
        EXPECT_TRUE(View::isHidden(screen->listView()));
        EXPECT_TRUE(View::isHidden(ui.view_table));
        c.undo();
        pump(50);
    }
}

// The dial sheet gives the focus back to the name field: that is not the
// user going into it, so nothing is recorded and no drop-down is built.
TEST_F(SearchHistoryTest, TheFocusComingBackFromTheDialSheetIsNotEditing)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    Ui::MedicinalSupply& ui = screen->ui();
    beginEditing("");
    TableView* drop = screen->listView();
    // This text is in neither the file nor the history, so if the returning focus were taken for
    // editing and recorded the field, a file would appear and the check at the end would fail.
    ui.txt_medicinalName->setText("当归");  // typed since editing began
    ASSERT_TRUE(ui.txt_medicinalName->hasFocus());

    auto* c = qobject_cast<MedicinalSupplyItem*>(ui.table_med->cellForRowAtIndexPath(IndexPath{0, 0}));
    ASSERT_TRUE(c);
    // The dial button lies two levels down, as the first subview of the first subview of
    // txt_mobile. A change to how the cell nests its views has to be followed here.
    auto* button = qobject_cast<Button*>(View::subviews(View::subviews(c->ui().txt_mobile).value(0)).value(0));
    ASSERT_TRUE(button);
    button->click();
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    ActionSheet* sheet = ActionSheet::visibleSheets().first();
    // The sheet slides in, and a click during the slide could miss its button. QRect::bottom() is
    // the last row inside the rectangle, so 479 means that the panel's lower edge has come to rest
    // at 480.
    WAIT_EQ(sheet->panel()->geometry().bottom(), 479);
    QTest::mouseClick(sheet->buttonAtIndex(1), Qt::LeftButton);  // 取消
    WAIT_UNTIL(ActionSheet::visibleSheets().isEmpty());
    // The sheet may leave the visible list before its slide is over. Waiting for the slide and a
    // margin gives a late focus event time to arrive, so that its effects would be seen below.
    pump(ActionSheet::kSlideMs + 150);
    EXPECT_TRUE(ui.txt_medicinalName->hasFocus()) << "typing goes on where it was";
    EXPECT_FALSE(QFile::exists(screen->dataFilePath()));
    // The same pointer as before the sheet opened shows that no new drop-down took the place of
    // the old one.
    EXPECT_EQ(screen->listView(), drop);
}

// A long name ends in "…" within its row, and choosing it searches the
// whole name.
TEST_F(SearchHistoryTest, ALongNameIsElidedInTheDropDown)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    const QString name
        = QStringLiteral("新疆维吾尔自治区昌吉回族自治州新疆维吾尔自治区昌吉回族");  // 32, the longest accepted
    store({name});
    beginEditing("");
    TableView* drop = screen->listView();
    ASSERT_EQ(drop->numberOfRowsInSection(0), 1);
    WAIT_UNTIL(drop->cellForRowAtIndexPath(IndexPath{0, 0}));
    QLabel* label = drop->cellForRowAtIndexPath(IndexPath{0, 0})->textLabel();
    // The label's own text is shortened, not just its drawing. A chosen row must therefore take
    // its name from the history and not from the label, or the query would carry the cut text; the
    // last check of this test covers that.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
    grabWindow("long-name");
    const int before = http.requestCount();
    PointerDrive::tap(drop, drop->rectForRowAtIndexPath(IndexPath{0, 0}).center().toPoint());
    ASSERT_TRUE(http.waitForRequests(before + 1));
    EXPECT_EQ(lastFields().value("name"), name);
}

// The drop-down answers the keyboard from the name field: Down goes into
// the list (unfolding it when folded), the arrows move the current row,
// Return chooses it as a tap does, Escape folds the list and Tab stays in
// the field while the list is unfolded.
TEST_F(SearchHistoryTest, TheDropDownAnswersTheKeyboard)
{
    setLoggedIn(true);
    ASSERT_TRUE(openListing());
    Ui::MedicinalSupply& ui = screen->ui();
    QLineEdit* field = ui.txt_medicinalName;
    struct Case {
        const char* what;
        std::vector<Qt::Key> keys;
        const char* searched;  // null: no search
        bool shown;  // the list after the keys
    };
    // The rows are 当归, 黄芪 and 川芎, and no row is current when editing begins. The first Down takes
    // row 0, so four of them stop at row 2. After Escape, the Down that unfolds the list also
    // takes row 0, and the next one reaches 黄芪. Tab neither moves nor clears the current row:
    // Down, Tab, Down also ends on 黄芪.
    const std::vector<Case> cases = {
        {"down chooses the first", {Qt::Key_Down, Qt::Key_Return}, "当归", false},
        {"down stops at the last",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter},
         "川芎",
         false},
        {"up stops at the first", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "当归", false},
        {"up from no row takes the last", {Qt::Key_Up, Qt::Key_Return}, "川芎", false},
        {"return with no row searches the field", {Qt::Key_Return}, "人参", false},
        {"escape folds", {Qt::Key_Down, Qt::Key_Escape}, nullptr, false},
        {"down unfolds", {Qt::Key_Escape, Qt::Key_Down}, nullptr, true},
        {"down after unfolding moves on", {Qt::Key_Escape, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "黄芪", false},
        {"tab stays", {Qt::Key_Down, Qt::Key_Tab}, nullptr, true},
        {"backtab stays", {Qt::Key_Down, Qt::Key_Backtab}, nullptr, true},
        {"tab then return", {Qt::Key_Down, Qt::Key_Tab, Qt::Key_Down, Qt::Key_Return}, "黄芪", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case because searches record names. The case that searches 人参
        // would otherwise leave a fourth row, and 川芎 would no longer be the last.
        store({"当归", "黄芪", "川芎"});
        beginEditing("人参");
        ASSERT_TRUE(field->hasFocus());
        // Both counts are taken before the keys are sent, so the waits below measure this case
        // alone, however many calls the earlier ones made.
        const int before = http.requestCount();
        const int shown = answersShown;
        for (Qt::Key key : c.keys) {
            // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier set, so the simulated
            // key carries it too.
            const Qt::KeyboardModifiers mods = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
            // Keys go to whichever widget has the focus at that moment, as real typing does. If
            // one key moved the focus away, the next would follow it there and the case would
            // fail; sending straight to the field would hide that.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : field, key, mods);
        }
        if (c.searched) {
            ASSERT_TRUE(http.waitForRequests(before + 1));
            EXPECT_EQ(field->text(), QString::fromUtf8(c.searched));
            EXPECT_EQ(lastFields().value("name"), QString::fromUtf8(c.searched));
        } else {
            // A query that should not happen can't be waited for, so the events run for a short
            // while before the request count is compared.
            pump(100);
            EXPECT_EQ(http.requestCount(), before);
            EXPECT_EQ(field->text(), "人参");
            EXPECT_TRUE(field->hasFocus()) << "the focus stays in the name field";
        }
        ASSERT_TRUE(screen->listView());
        // The backing view has to fold and unfold together with the list; if only one of them
        // changed, an empty frame or a list without its backing would remain on the screen.
        EXPECT_EQ(!View::isHidden(screen->listView()), c.shown);
        EXPECT_EQ(!View::isHidden(ui.view_table), c.shown);
        if (c.searched)
            waitForAnswers(shown + 1);  // the answer is in before the next case
    }
}

}  // namespace
