// The history window driven as a user drives it: clicks in the tree, on the buttons, on the column
// headers and in the context menu, over a history store in a temporary data folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "app/Frm_History.h"
#include "app/HistoryPlayers.h"
#include "history/HistoryFileOps.h"
#include "history/HistoryStore.h"
#include "platform/error.h"
#include "tests/fixtures/desktop_trash.h"
#include "tests/fixtures/file_text.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/temp_home.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kestra {
namespace {

// Records what the window asked the players for.
class RecordingPlayers : public IHistoryPlayers {
public:
    // Each override appends a fixed word and its argument to the fixture's list, so a test can
    // compare the exact order of player calls. The list is held by reference and must outlive the
    // players the window creates.
    explicit RecordingPlayers(QStringList& calls) : calls_(calls) {}
    void LoadDecoder(const QString& folder) override { calls_ << "load " + folder; }
    void PlayMp3(const QString& path) override { calls_ << "mp3 " + path; }
    void CloseMp3() override { calls_ << "close mp3"; }
    void PlayWav(const QString& path) override { calls_ << "wav " + path; }
    void CloseWav() override { calls_ << "close wav"; }
    void UnloadDecoder() override { calls_ << "unload"; }

private:
    // Not owned: it is the fixture's calls_, shared by every player that this fixture's factories
    // create.
    QStringList& calls_;
};

// Each test gets a fresh temporary home, dialogs_ that record every dialog and answer from queued
// inputs, folders and save names, and calls_ that log player and CD requests.
class HistoryWindowTest : public ::testing::Test {
protected:
    HistoryWindowTest() {
        // Both playback flags start false, so state left by an earlier test does not carry into
        // this one.
        WavPlaybackStarted = false;
        Mp3PlaybackStarted = false;
        // Records in the fixtures point into this folder, and tests write their audio files there
        // before opening the window.
        std::filesystem::create_directories(Music().toStdString());
        // Emptied per test, so Contents() later holds only the files this test sent to the Trash.
        testing::DesktopTrash::Empty();
    }
    // Joined straight on, as Path() ends with a separator; the result ends with "/", the form the
    // Dir column shows.
    QString Music() const { return QString::fromStdString(home_.Path()) + "Music/"; }
    // Replaces both store files whole. The window reads them when it opens, so this must run
    // before Open().
    void WriteStore(const std::string& history, const std::string& categories) {
        testing::WriteAll(home_.File(kHistoryFileName), history);
        testing::WriteAll(home_.File(kCategoryFileName), categories);
    }
    // The fixture store: four records, categories Pop, Rock and a category named "All".
    void WriteFixture() {
        // Four records: b.mp3 with a category padded by blanks, A.wav in Rock, c.MP3 with an empty
        // category, and d.mp3 outside Music with an empty date.
        const std::string m = Music().toStdString();
        WriteStore("[" + m + "b.mp3]\ndate=2004-03-07 10:00 AM\nc= Pop \n" +     //
                       "[" + m + "A.wav]\ndate=2004-03-07 09:00 PM\nc=Rock\n" +  //
                       "[" + m + "c.MP3]\ndate=2004-03-06 11:00 PM\nc=\n" +      //
                       "[/rips/Rips/d.mp3]\ndate=\nc=Pop\n",
                   "[c]\n1=Pop\n2=Rock\n3=All\n");
    }
    // The window gets a factory for RecordingPlayers, a CD-stop callback that logs "stop cd", and
    // the file operations, which default to the real ones.
    std::unique_ptr<TFrmHistory> Open(IHistoryFiles& files = RealHistoryFiles()) {
        auto window = std::make_unique<TFrmHistory>(
            nullptr, [this](QObject*) { return std::make_unique<RecordingPlayers>(calls_); },
            [this] { calls_ << "stop cd"; }, files);
        window->show();
        // Clicks need the window laid out and exposed, or visualItemRect and the header positions
        // are not yet final.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Whatever the window asked for while being built is dropped, so calls_ holds only what
        // the test's own clicks cause.
        calls_.clear();
        return window;
    }
    // Follows Rows(), the window's display order, which header clicks change, so comparisons also
    // check the order.
    static QStringList Column(const TFrmHistory& w, int column) {
        QStringList texts;
        for (const HistoryRow& row : w.Rows()) {
            texts << row.Column(column);
        }
        return texts;
    }
    // findItems without Qt::MatchRecursive looks only at top-level items, and front() takes the
    // first match, so "All" always reaches the built-in node and never the category named "All".
    static void ClickNode(TFrmHistory& w, const QString& name) {
        const auto found = w.TreeView1->findItems(name, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        // A real click on the viewport, so the window's own selection handling runs rather than a
        // direct setCurrentItem.
        QTest::mouseClick(w.TreeView1->viewport(), Qt::LeftButton, {},
                          w.TreeView1->visualItemRect(found.front()).center());
    }
    // The centre of the row's rectangle, in viewport coordinates, as the mouse helpers expect.
    static QPoint RowPoint(const TFrmHistory& w, int row) {
        return w.ListView1->visualItemRect(w.ListView1->topLevelItem(row)).center();
    }
    static void ClickRow(TFrmHistory& w, int row) {
        QTest::mouseClick(w.ListView1->viewport(), Qt::LeftButton, {}, RowPoint(w, row));
    }
    // Ten pixels in from the section's left edge, at half the header's height, so the click stays
    // off the boundary with the previous section, where a press would start a resize instead of a
    // sort.
    static void ClickHeader(TFrmHistory& w, int column) {
        QHeaderView* header = w.ListView1->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    }
    // Clearing first means the typed text is the whole search. Keystrokes go through the line edit
    // as a user's would; an empty text types nothing.
    static void Search(TFrmHistory& w, const QString& text) {
        w.EdtSearch->clear();
        QTest::keyClicks(w.EdtSearch, text);
        QTest::mouseClick(w.BtnSearch, Qt::LeftButton);
    }
    // Opens the list's context menu over `row` with the mouse and clicks `caption` in it.
    static void ContextCommand(TFrmHistory& w, int row, const QString& caption) {
        // Right click on the row, as a user would open the menu.
        QTest::mouseClick(w.ListView1->viewport(), Qt::RightButton, {}, RowPoint(w, row));
        // Fallback: the same request sent as a context-menu event, with the row's point in both
        // viewport and global coordinates.
        if (!w.PopupMenu1->isVisible()) {
            // The offscreen platform may not turn a right click into a context-menu request.
            QContextMenuEvent event(QContextMenuEvent::Mouse, RowPoint(w, row),
                                    w.ListView1->viewport()->mapToGlobal(RowPoint(w, row)));
            QApplication::sendEvent(w.ListView1->viewport(), &event);
        }
        // The menu must be exposed before actionGeometry gives usable positions.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.PopupMenu1));
        QAction* entry = nullptr;
        // No break: when two actions share a caption, the later one is clicked.
        for (QAction* action : w.PopupMenu1->actions()) {
            if (action->text() == caption) {
                entry = action;
            }
        }
        ASSERT_NE(entry, nullptr) << caption.toStdString();
        // Clicking the action's own rectangle triggers it and closes the menu, which the next line
        // checks.
        QTest::mouseClick(w.PopupMenu1, Qt::LeftButton, {}, w.PopupMenu1->actionGeometry(entry).center());
        EXPECT_FALSE(w.PopupMenu1->isVisible());
    }

    // x = 8 falls on the check box at the start of column 0, so the click toggles the row's mark
    // and does not just select the row.
    static void ClickCheckBox(TFrmHistory& w, int row) {
        QTest::mouseClick(w.ListView1->viewport(), Qt::LeftButton, {}, QPoint(8, RowPoint(w, row).y()));
    }
    // A fresh store read from disk, so it shows what the window wrote, not the rows it keeps in
    // memory.
    QStringList StoreKeys() const { return THistoryStore(home_.File(kHistoryFileName)).ListHistoryKeys(); }

    testing::TempHome home_;
    testing::RecordingDialogs dialogs_;
    QStringList calls_;
};

TEST_F(HistoryWindowTest, OpensFixedAndPlacedWithAllFirstAndTheFourColumns) {
    WriteFixture();
    auto w = Open();
    // Minimum equal to maximum means the user cannot resize the window.
    EXPECT_EQ(w->size(), QSize(740, 467));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->windowTitle(), "History");
    const QRect screen = w->screen()->availableGeometry();
    // Centred with a size 10 larger than the window's in each direction; on a 1920 by 1080 area
    // that gives ((1920 - 750) / 2, (1080 - 477) / 2) = (585, 301).
    EXPECT_EQ(w->pos(), QPoint((screen.width() - 750) / 2, (screen.height() - 477) / 2));
    QStringList nodes;
    for (int i = 0; i < w->TreeView1->topLevelItemCount(); ++i) {
        nodes << w->TreeView1->topLevelItem(i)->text(0);
    }
    // The built-in All comes first, then the categories in file order, the last of them also named
    // "All".
    EXPECT_EQ(nodes, (QStringList{"All", "Pop", "Rock", "All"}));
    QStringList headers;
    for (int i = 0; i < 4; ++i) {
        headers << w->ListView1->headerItem()->text(i);
        if (i == 2) {
            // The date column takes the whole stamp, in whatever font the list has.
            EXPECT_GE(w->ListView1->columnWidth(i),
                      std::max(90, w->ListView1->fontMetrics().horizontalAdvance("2004-03-07 10:00 PM")));
        } else {
            // Column 2 is skipped here; its width depends on the font and is checked above.
            EXPECT_EQ(w->ListView1->columnWidth(i), (std::array{150, 250, 0, 100})[i]);
        }
    }
    EXPECT_EQ(headers, (QStringList{"File Name", "Dir", "Converter Date", "Category"}));
    EXPECT_EQ(Column(*w, 0), (QStringList{"b.mp3", "A.wav", "c.MP3", "d.mp3"}));
    // The Dir column ends in "/" and shows d.mp3's folder as stored.
    EXPECT_EQ(Column(*w, 1), (QStringList{Music(), Music(), Music(), "/rips/Rips/"}));
    // Categories show as stored, blanks included.
    EXPECT_EQ(Column(*w, 3), (QStringList{" Pop ", "Rock", "", "Pop"}));
    // The rows are in file order even though SortedColumn says 0; that value only decides that the
    // first click on column 0 sorts descending.
    EXPECT_EQ(w->SortedColumn, 0);
}

TEST_F(HistoryWindowTest, CategoryNodesListTheirRecordsAndANodeNamedAllListsEverything) {
    WriteFixture();
    auto w = Open();
    ClickNode(*w, "Pop");
    EXPECT_EQ(Column(*w, 0), (QStringList{"b.mp3", "d.mp3"}));  // " Pop " counts as Pop
    EXPECT_EQ(Column(*w, 3), (QStringList{" Pop ", "Pop"}));
    ClickNode(*w, "Rock");
    EXPECT_EQ(Column(*w, 0), QStringList{"A.wav"});
    // The category named "All" is clicked by position, since ClickNode would reach the built-in
    // node first. It still lists all four rows.
    QTest::mouseClick(w->TreeView1->viewport(), Qt::LeftButton, {},
                      w->TreeView1->visualItemRect(w->TreeView1->topLevelItem(3)).center());
    EXPECT_EQ(Column(*w, 0).size(), 4);
}

// The category file still gives a Pop node to click. Neither that node nor an empty search finds
// any rows.
TEST_F(HistoryWindowTest, AnEmptyStoreListsNothingAnywhere) {
    WriteStore("", "[c]\n1=Pop\n");
    auto w = Open();
    EXPECT_TRUE(w->Rows().empty());
    ClickNode(*w, "Pop");
    EXPECT_TRUE(w->Rows().empty());
    Search(*w, "");
    EXPECT_TRUE(w->Rows().empty());
}

// Starting under Rock shows that a search lists matches from every category, not only the selected
// node's.
TEST_F(HistoryWindowTest, SearchMatchesTheTypedTextWithCaseAndSpansEveryCategory) {
    WriteFixture();
    auto w = Open();
    ClickNode(*w, "Rock");
    struct Case {
        QString text;
        QStringList names;
    } cases[] = {
        {"rips", {"d.mp3"}},  // "/rips/Rips/d.mp3" holds it; the Music folder does not
        {"Rips/", {"d.mp3"}},
        {".mp3", {"b.mp3", "d.mp3"}},
        {"b.mp3 ", {}},  // blanks as typed count
        {"", {"b.mp3", "A.wav", "c.MP3", "d.mp3"}},
        {"   ", {"b.mp3", "A.wav", "c.MP3", "d.mp3"}},
    };
    for (const Case& c : cases) {
        Search(*w, c.text);
        EXPECT_EQ(Column(*w, 0), c.names) << "'" << c.text.toStdString() << "'";
    }
    // Searching leaves the tree's selection where it was.
    EXPECT_EQ(w->TreeView1->currentItem()->text(0), "Rock");
}

// SortedColumn follows each click: a click on the column it names sorts descending and sets it to
// -1; any other click sorts ascending and sets it to that column. From 0, the clicks go
// descending, ascending, descending.
TEST_F(HistoryWindowTest, HeaderClicksSortAndAlternate) {
    WriteFixture();
    auto w = Open();
    ClickHeader(*w, 0);  // SortedColumn starts at 0: descending first
    EXPECT_EQ(Column(*w, 0), (QStringList{"d.mp3", "c.MP3", "b.mp3", "A.wav"}));
    ClickHeader(*w, 0);
    EXPECT_EQ(Column(*w, 0), (QStringList{"A.wav", "b.mp3", "c.MP3", "d.mp3"}));
    ClickHeader(*w, 0);
    EXPECT_EQ(Column(*w, 0), (QStringList{"d.mp3", "c.MP3", "b.mp3", "A.wav"}));
    // Dates compare as text, so "2004-03-07 09:00 PM" sorts before "2004-03-07 10:00 AM".
    ClickHeader(*w, 2);  // ascending as text: empty last, 09:00 PM before 10:00 AM
    EXPECT_EQ(Column(*w, 0), (QStringList{"c.MP3", "A.wav", "b.mp3", "d.mp3"}));
    ClickHeader(*w, 2);
    EXPECT_EQ(Column(*w, 0), (QStringList{"d.mp3", "b.mp3", "A.wav", "c.MP3"}));
    // Column 1 sorts ascending and then descending, so the last click leaves SortedColumn at -1.
    ClickHeader(*w, 1);
    EXPECT_EQ(Column(*w, 1).front(), "/rips/Rips/");
    ClickHeader(*w, 1);
    EXPECT_EQ(Column(*w, 1).back(), "/rips/Rips/");
    EXPECT_EQ(w->SortedColumn, -1);
}

TEST_F(HistoryWindowTest, ContextMenuMarksAndChangesTheSelectedRowsCategory) {
    WriteFixture();
    auto w = Open();
    // Row 1 is selected first, so Mark acts on it.
    ClickRow(*w, 1);
    ContextCommand(*w, 1, "Mark");
    EXPECT_EQ(w->ListView1->topLevelItem(1)->checkState(0), Qt::Checked);
    // "UnMark All" flips every row's mark: row 1 was the only one marked, so afterwards every row
    // but row 1 is marked.
    ContextCommand(*w, 1, "UnMark All");
    std::vector<bool> marks;
    for (const HistoryRow& row : w->Rows()) {
        marks.push_back(row.marked);
    }
    EXPECT_EQ(marks, (std::vector<bool>{true, false, true, true}));
    // "Clear All" unmarks every row; row 0, marked by the flip, shows it.
    ContextCommand(*w, 1, "Clear All");
    EXPECT_FALSE(w->Rows()[0].marked);

    ClickNode(*w, "Rock");
    ClickRow(*w, 0);
    // Under Rock, the category entry "Pop" changes the selected row's category.
    ContextCommand(*w, 0, "Pop");
    // The row stays in view with its new category; the store has it.
    EXPECT_EQ(Column(*w, 3), QStringList{"Pop"});
    THistoryStore store(home_.File(kHistoryFileName));
    EXPECT_EQ(store.ReadHistoryRecord(Music() + "A.wav").c, "Pop");
    // Under Pop, A.wav now appears between b.mp3 and d.mp3, in file order.
    ClickNode(*w, "Pop");
    EXPECT_EQ(Column(*w, 0), (QStringList{"b.mp3", "A.wav", "d.mp3"}));
}

// Only an exact ".mp3" or ".wav" ending picks a player. Starting one kind first closes the other
// kind, and Stop closes both.
TEST_F(HistoryWindowTest, PlayGoesByTheExactEndingAndSaysWhenTheFileIsMissing) {
    WriteFixture();
    for (const char* name : {"b.mp3", "A.wav", "c.MP3"}) {
        testing::WriteAll((Music() + name).toStdString(), "audio");
    }
    auto w = Open();
    ClickRow(*w, 0);
    // The first playback: no close call comes before it.
    QTest::mouseClick(w->BtnPlay, Qt::LeftButton);
    ClickRow(*w, 2);  // ".MP3": nothing plays, nothing is said
    QTest::mouseClick(w->BtnPlay, Qt::LeftButton);
    ClickRow(*w, 1);
    QTest::mouseClick(w->BtnPlay, Qt::LeftButton);
    // Stop closes the WAV player and then the MP3 player.
    QTest::mouseClick(w->BtnStop, Qt::LeftButton);
    EXPECT_EQ(calls_, (QStringList{"mp3 " + Music() + "b.mp3", "close mp3", "wav " + Music() + "A.wav",
                                   "close wav", "close mp3"}));
    EXPECT_TRUE(dialogs_.shown.empty());

    calls_.clear();
    // d.mp3 is in the store but not on disk.
    ClickRow(*w, 3);  // a missing file
    // A double click also asks for the CD to stop, which the Play button did not.
    QTest::mouseDClick(w->ListView1->viewport(), Qt::LeftButton, {}, RowPoint(*w, 3));
    // The calls still reach PlayMp3 with the absent file's path before the window reports it.
    EXPECT_EQ(calls_, (QStringList{"stop cd", "close wav", "mp3 /rips/Rips/d.mp3"}));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text, "File not exist.");
}

// The window is built directly, not through Open(), so the decoder load in its constructor is
// seen; that load throws.
TEST_F(HistoryWindowTest, PlayersErrorsAreShownAndClosingUnloadsTheDecoder) {
    WriteFixture();
    class FailingPlayers : public RecordingPlayers {
    public:
        using RecordingPlayers::RecordingPlayers;
        void LoadDecoder(const QString&) override { throw EKestraError("Can't load MPEG library"); }
    };
    TFrmHistory w(
        nullptr, [this](QObject*) { return std::make_unique<FailingPlayers>(calls_); }, [] {});
    // The error dialog appears during construction, before the window is shown, and its text gains
    // a closing period.
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "error");
    EXPECT_EQ(dialogs_.shown[0].text, "Can't load MPEG library.");
    EXPECT_EQ(w.Rows().size(), 4u);  // fully built all the same
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Escape closes the window, which unloads the decoder even though loading it failed.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(calls_, QStringList{"unload"});
}

// Each step queues its answers in dialogs_ before clicking, since the dialogs read the queues when
// they open.
TEST_F(HistoryWindowTest, FileButtonsAskAndShowWhatTheOperationsReport) {
    WriteFixture();
    for (const char* name : {"b.mp3", "A.wav"}) {
        testing::WriteAll((Music() + name).toStdString(), "audio");
    }
    const QString keep = QString::fromStdString(home_.Path()) + "keep";
    std::filesystem::create_directories(keep.toStdString());
    auto w = Open();

    // Rename the selected row; the list keeps its place, the row shows the new name.
    ClickRow(*w, 1);
    // The rename dialog takes the new name from this queue.
    dialogs_.inputs.push_back("Z.wav");
    QTest::mouseClick(w->BtnRename, Qt::LeftButton);
    EXPECT_EQ(dialogs_.shown.back().caption, "Rename to ( A.wav )");
    EXPECT_EQ(Column(*w, 0), (QStringList{"b.mp3", "Z.wav", "c.MP3", "d.mp3"}));

    // Move the marked rows after a search: the list shows the selected node again.
    Search(*w, "Music");
    QTest::mouseClick(w->ListView1->viewport(), Qt::LeftButton, {},
                      QPoint(8, RowPoint(*w, 0).y()));  // the check box
    // The queued folder answers the folder picker.
    dialogs_.folders.push_back(keep);
    QTest::mouseClick(w->BtnMove, Qt::LeftButton);
    // The picker's dialog comes just before the "Move OK." summary.
    EXPECT_EQ(dialogs_.shown[dialogs_.shown.size() - 2].caption, "Select directory (Move)");
    EXPECT_EQ(dialogs_.shown.back().text, "Move OK.");
    // File order: a re-keyed record goes to the end.
    EXPECT_EQ(Column(*w, 0), (QStringList{"c.MP3", "d.mp3", "Z.wav", "b.mp3"}));
    EXPECT_EQ(Column(*w, 1), (QStringList{Music(), "/rips/Rips/", Music(), keep + "/"}));

    // Check drops the records of the two missing files and says how many went.
    QTest::mouseClick(w->BtnCheck, Qt::LeftButton);
    EXPECT_EQ(dialogs_.shown.back().text, "Check OK. 2 rows of missing files were removed.");
    EXPECT_EQ(Column(*w, 0), (QStringList{"Z.wav", "b.mp3"}));

    // Export the list twice into one playlist.
    const QString list = QString::fromStdString(home_.Path()) + "list";
    // Both exports get the same name; the ".m3u" is added to it.
    dialogs_.saveNames = {list, list};
    QTest::mouseClick(w->suiImageButton1, Qt::LeftButton);
    QTest::mouseClick(w->suiImageButton1, Qt::LeftButton);
    // Each export writes full paths, one per CRLF-ended line: keep/b.mp3 first, then Z.wav. The
    // second export appends, so the file holds the list twice.
    const std::string once = (keep + "/b.mp3\r\n" + Music() + "Z.wav\r\n").toStdString();
    EXPECT_EQ(testing::ReadAll((list + ".m3u").toStdString()), once + once);

    // Cancelling the folder picker copies nothing and says nothing.
    const std::size_t shown = dialogs_.shown.size();
    // No folder is queued, so the picker returns nothing.
    QTest::mouseClick(w->BtnCopy, Qt::LeftButton);
    // The picker itself is the only new dialog, and no "Copy OK." follows.
    ASSERT_EQ(dialogs_.shown.size(), shown + 1);
    EXPECT_EQ(dialogs_.shown.back().kind, "folder");
}

// The real file system, but no Trash can take a file: it is deleted, as on a file system without a
// trash folder.
class TrashlessFiles final : public IHistoryFiles {
public:
    // Every operation but Trash goes to the real file system.
    bool FileExists(const QString& path) override { return real.FileExists(path); }
    bool NameTaken(const QString& path) override { return real.NameTaken(path); }
    platform::FileIdentity Identity(const QString& path) override { return real.Identity(path); }
    bool Copy(const QString& from, const QString& to, platform::TrashResult& replaced,
              QString& reason) override {
        return real.Copy(from, to, replaced, reason);
    }
    // Removes the file outright and reports it as Deleted, with the reason text the window shows
    // the user.
    platform::TrashResult Trash(const QString& path) override {
        std::filesystem::remove(path.toStdString());
        return {platform::TrashResult::Outcome::Deleted, "the Trash could not take it"};
    }
    bool RemoveIfStill(const platform::FileIdentity& file, const QString& path) override {
        return real.RemoveIfStill(file, path);
    }
    bool Rename(const QString& from, const QString& to, QString& reason) override {
        return real.Rename(from, to, reason);
    }

private:
    // The real operations that the other methods forward to.
    IHistoryFiles& real = RealHistoryFiles();
};

TEST_F(HistoryWindowTest, DeleteSendsTheMarkedFilesToTheTrashWithoutAWord) {
    WriteFixture();
    for (const char* name : {"b.mp3", "A.wav"}) {
        testing::WriteAll((Music() + name).toStdString(), std::string("audio of ") + name);
    }
    auto w = Open();
    // Marks A.wav.
    ClickCheckBox(*w, 1);
    // Marks d.mp3.
    ClickCheckBox(*w, 3);  // a missing file: nothing to delete, the row stays
    QTest::mouseClick(w->BtnDelete, Qt::LeftButton);
    // A.wav's row and record go; d.mp3's row stays, and the unmarked b.mp3 keeps its file.
    EXPECT_EQ(Column(*w, 0), (QStringList{"b.mp3", "c.MP3", "d.mp3"}));
    EXPECT_FALSE(StoreKeys().contains(Music() + "A.wav"));
    // The Trash holds A.wav's content, so the file went there and not out of existence.
    EXPECT_EQ(testing::DesktopTrash::Contents(), std::vector<std::string>{"audio of A.wav"});
    EXPECT_TRUE(std::filesystem::exists((Music() + "b.mp3").toStdString()));
    EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(HistoryWindowTest, DeleteSaysWhenNoTrashCouldTakeAFile) {
    WriteFixture();
    testing::WriteAll((Music() + "b.mp3").toStdString(), "audio");
    TrashlessFiles files;
    // b.mp3 is marked and deleted through TrashlessFiles.
    auto w = Open(files);
    ClickCheckBox(*w, 0);
    QTest::mouseClick(w->BtnDelete, Qt::LeftButton);
    EXPECT_EQ(Column(*w, 0), (QStringList{"A.wav", "c.MP3", "d.mp3"}));
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    // The message gives the count, the reason returned by Trash and, on the next line, each path
    // deleted for good.
    EXPECT_EQ(dialogs_.shown[0].text,
              "1 file was deleted for good: the Trash could not take it.\n" + Music() + "b.mp3");
}

TEST_F(HistoryWindowTest, CopyOverAFileInTheFolderPutsThatFileInTheTrash) {
    WriteFixture();
    testing::WriteAll((Music() + "b.mp3").toStdString(), "the rip");
    const QString keep = QString::fromStdString(home_.Path()) + "keep";
    std::filesystem::create_directories(keep.toStdString());
    // A file of the same name is already in the target folder.
    testing::WriteAll((keep + "/b.mp3").toStdString(), "the user's own b.mp3");
    auto w = Open();
    ClickCheckBox(*w, 0);
    dialogs_.folders.push_back(keep);
    QTest::mouseClick(w->BtnCopy, Qt::LeftButton);
    EXPECT_EQ(dialogs_.shown.back().text, "Copy OK.");
    // The copy replaces it with the rip, and the file it replaced goes to the Trash rather than
    // being overwritten.
    EXPECT_EQ(testing::ReadAll((keep + "/b.mp3").toStdString()), "the rip");
    EXPECT_EQ(testing::DesktopTrash::Contents(), std::vector<std::string>{"the user's own b.mp3"});
}

// Track 01.mp3 of two discs, moved together into one folder: the second is refused, both survive.
TEST_F(HistoryWindowTest, MovingTwoRowsOfOneNameKeepsBothFiles) {
    const QString discA = Music() + "Disc A/";
    const QString discB = Music() + "Disc B/";
    for (const QString& disc : {discA, discB}) {
        std::filesystem::create_directories(disc.toStdString());
        testing::WriteAll((disc + "Track 01.mp3").toStdString(), ("audio of " + disc).toStdString());
    }
    // Two records with the same file name, one in each disc folder, both in Pop.
    WriteStore("[" + (discA + "Track 01.mp3").toStdString() + "]\ndate=\nc=Pop\n[" +
                   (discB + "Track 01.mp3").toStdString() + "]\ndate=\nc=Pop\n",
               "[c]\n1=Pop\n");
    const QString keep = QString::fromStdString(home_.Path()) + "keep";
    std::filesystem::create_directories(keep.toStdString());
    auto w = Open();
    ClickCheckBox(*w, 0);
    ClickCheckBox(*w, 1);
    dialogs_.folders.push_back(keep);
    // Both rows are marked and moved into one folder.
    QTest::mouseClick(w->BtnMove, Qt::LeftButton);

    ASSERT_GE(dialogs_.shown.size(), 2u);
    // The refusal names the Disc A file and the target path, then gives its reason in parentheses.
    // It comes before the "Move OK." summary.
    EXPECT_EQ(dialogs_.shown[dialogs_.shown.size() - 2].text,
              discA + "Track 01.mp3 Move to " + keep +
                  "/Track 01.mp3 Error! (another file of this move has that name)");
    EXPECT_EQ(dialogs_.shown.back().text, "Move OK.");
    // The target holds Disc B's audio, and Disc A's file is still where it was.
    EXPECT_EQ(testing::ReadAll((keep + "/Track 01.mp3").toStdString()), ("audio of " + discB).toStdString());
    EXPECT_EQ(testing::ReadAll((discA + "Track 01.mp3").toStdString()), ("audio of " + discA).toStdString());
    // The store keeps the Disc A key and re-keys only the moved record, so no record points to a
    // file that is not there.
    EXPECT_EQ(StoreKeys(), (QStringList{discA + "Track 01.mp3", keep + "/Track 01.mp3"}));
    EXPECT_EQ(Column(*w, 1), (QStringList{discA, keep + "/"}));
}

// A Sub Name " Intro" gives "/Music/ Intro.mp3": the row shows the name as it is and reaches the
// file through its record's key.
TEST_F(HistoryWindowTest, ANameWithBlanksAtItsEndsIsPlayedChangedCheckedAndDeleted) {
    // The leading blank is part of the file name and of the record's key.
    const QString intro = Music() + " Intro.mp3";
    testing::WriteAll(intro.toStdString(), "intro");
    WriteStore("[" + intro.toStdString() + "]\ndate=2004-03-07 10:00 AM\nc=Pop\n", "[c]\n1=Pop\n2=Rock\n");
    auto w = Open();
    EXPECT_EQ(Column(*w, 0), QStringList{" Intro.mp3"});

    ClickRow(*w, 0);
    // Plays the exact key, with its blank, and no "File not exist." follows.
    QTest::mouseClick(w->BtnPlay, Qt::LeftButton);
    EXPECT_EQ(calls_, QStringList{"mp3 " + intro});
    EXPECT_TRUE(dialogs_.shown.empty());  // no "File not exist."

    // The row is already selected from the click above.
    ContextCommand(*w, 0, "Rock");
    // Changing the category writes to the record under its exact key, so no second key is created.
    EXPECT_EQ(StoreKeys(), QStringList{intro});  // no stray record beside it
    EXPECT_EQ(THistoryStore(home_.File(kHistoryFileName)).ReadHistoryRecord(intro).c, "Rock");

    // Check finds the file under its exact name and keeps the row.
    QTest::mouseClick(w->BtnCheck, Qt::LeftButton);
    EXPECT_EQ(Column(*w, 0), QStringList{" Intro.mp3"});

    ClickCheckBox(*w, 0);
    // The file goes to the Trash, and the row and its record go with it.
    QTest::mouseClick(w->BtnDelete, Qt::LeftButton);
    EXPECT_TRUE(w->Rows().empty());
    EXPECT_TRUE(StoreKeys().isEmpty());
    EXPECT_EQ(testing::DesktopTrash::Contents(), std::vector<std::string>{"intro"});
}

// The columns are the user's to size by dragging a header's edge; the widths come back at the next
// opening, from the options file.
TEST_F(HistoryWindowTest, ColumnWidthsDraggedByTheUserComeBackAtTheNextOpening) {
    // The window in the inner block closes and is destroyed before the second Open().
    WriteFixture();
    int dragged = 0;
    {
        auto w = Open();
        QHeaderView* header = w->ListView1->header();
        // The last pixel inside section 1, where a press grabs the resize handle between columns 1
        // and 2.
        const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        // Sent as a QMouseEvent with the left button held, so the header takes it as a drag;
        // moving 60 pixels left narrows the column from 250 to 190.
        QMouseEvent move(QEvent::MouseMove, QPointF(edge - 60, y),
                         header->viewport()->mapToGlobal(QPointF(edge - 60, y)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 60, y));
        dragged = w->ListView1->columnWidth(1);
        ASSERT_EQ(dragged, 250 - 60);
        // Escape closes the window; the widths are written to the options file by then, which the
        // check below relies on.
        QTest::keyClick(w.get(), Qt::Key_Escape);
    }
    // Width keys count from 1, so column 1's width is saved as Width2.
    EXPECT_NE(testing::ReadAll(home_.File("90zo.ini")).find("Width2=190"), std::string::npos);
    // Only the dragged column changes; column 0 keeps its default of 150.
    auto again = Open();
    EXPECT_EQ(again->ListView1->columnWidth(1), dragged);
    EXPECT_EQ(again->ListView1->columnWidth(0), 150);
}

// Zero, negative, far too large and non-numeric widths all fall back to each column's default.
TEST_F(HistoryWindowTest, WidthsThatNoDragCouldGiveAreIgnored) {
    WriteFixture();
    // One bad value for each column.
    testing::WriteAll(home_.File("90zo.ini"),
                      "[HistoryColumns]\nWidth1=0\nWidth2=-5\nWidth3=99999\nWidth4=abc\n");
    auto w = Open();
    EXPECT_EQ(w->ListView1->columnWidth(0), 150);
    EXPECT_EQ(w->ListView1->columnWidth(1), 250);
    // The date column still gets a width that fits its stamp.
    EXPECT_GE(w->ListView1->columnWidth(2), 90);
    EXPECT_LT(w->ListView1->columnWidth(2), 400);
    EXPECT_EQ(w->ListView1->columnWidth(3), 100);
}

// A copy that fails says why, after the words that name the files.
TEST_F(HistoryWindowTest, AMoveWhoseCopyFailsSaysWhy) {
    // The real b.mp3 is there; only the copy step fails.
    WriteFixture();
    testing::WriteAll((Music() + "b.mp3").toStdString(), "audio");
    class FullDisk final : public IHistoryFiles {
    public:
        bool FileExists(const QString& path) override { return real.FileExists(path); }
        bool NameTaken(const QString& path) override { return real.NameTaken(path); }
        platform::FileIdentity Identity(const QString& path) override { return real.Identity(path); }
        // Every copy fails, with the reason the message must repeat.
        bool Copy(const QString&, const QString&, platform::TrashResult&, QString& reason) override {
            reason = "No space left on device";
            return false;
        }
        platform::TrashResult Trash(const QString& path) override { return real.Trash(path); }
        bool RemoveIfStill(const platform::FileIdentity& file, const QString& path) override {
            return real.RemoveIfStill(file, path);
        }
        bool Rename(const QString& from, const QString& to, QString& reason) override {
            return real.Rename(from, to, reason);
        }

    private:
        // The real operations the other methods forward to.
        IHistoryFiles& real = RealHistoryFiles();
    } files;
    const QString keep = QString::fromStdString(home_.Path()) + "keep";
    std::filesystem::create_directories(keep.toStdString());
    auto w = Open(files);
    ClickCheckBox(*w, 0);
    dialogs_.folders.push_back(keep);
    QTest::mouseClick(w->BtnMove, Qt::LeftButton);
    ASSERT_GE(dialogs_.shown.size(), 2u);
    // The failed move names the source, the target path and, in parentheses, the reason given by
    // Copy.
    EXPECT_EQ(dialogs_.shown[dialogs_.shown.size() - 2].text,
              Music() + "b.mp3 Move to " + keep + "/b.mp3 Error! (No space left on device)");
    // The source file stays, since the move stops when the copy fails.
    EXPECT_TRUE(std::filesystem::exists((Music() + "b.mp3").toStdString()));
}

// The window says the file is missing; the player's own failure would only say it again.
TEST_F(HistoryWindowTest, PlayingAMissingFileSaysSoOnce) {
    // b.mp3 is not written yet, so row 0's file is not on disk at first.
    WriteFixture();
    class RefusingPlayers : public RecordingPlayers {
    public:
        using RecordingPlayers::RecordingPlayers;
        // Records the call first, so the test can see the attempt was made before the throw.
        void PlayMp3(const QString& path) override {
            RecordingPlayers::PlayMp3(path);
            throw EKestraError("Input stream error!");
        }
    };
    // Built directly, so calls_ also holds the construction-time calls; the checks use contains()
    // rather than an exact list.
    TFrmHistory w(
        nullptr, [this](QObject*) { return std::make_unique<RefusingPlayers>(calls_); }, [] {});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ClickRow(w, 0);  // b.mp3, which is not there
    QTest::mouseClick(w.BtnPlay, Qt::LeftButton);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    // Only the window's own notice is shown; the player's thrown error adds no second dialog.
    EXPECT_EQ(dialogs_.shown[0].text, "File not exist.");
    EXPECT_TRUE(calls_.contains("mp3 " + Music() + "b.mp3"));  // the attempt still stops what played

    // A file that is there and fails to play still says why.
    testing::WriteAll((Music() + "b.mp3").toStdString(), "not audio");
    // Only the dialogs from this second play are counted.
    dialogs_.shown.clear();
    // Row 0 is still selected, so Play tries b.mp3 again.
    QTest::mouseClick(w.BtnPlay, Qt::LeftButton);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, "error");
    // The error shows the thrown text as it was thrown.
    EXPECT_EQ(dialogs_.shown[0].text, "Input stream error!");
}

}  // namespace
}  // namespace kestra
