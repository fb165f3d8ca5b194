/*
 * Checks the main window's track list: which rows the pop-up menu's mark commands and the space
 * key change, how the Master Name and Sub Name boxes and the selected row fill each other, and
 * which folder the tree and the Save To box start in or follow. SetUp puts a disc of five silent
 * tracks in a temporary home and opens the window over a stopped disc, so every test starts from
 * five unmarked rows. The helpers select rows, read and write the marks as strings of 'x' and '.',
 * and emit the list's click signal that the window reacts to.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "player/CdPlayer.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"

namespace kestra {
namespace {

using discimage::Content;

class TrackMarkingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Five tracks of 75 sectors each, all silence; the row count asserted below depends on it.
        home.AddDisc("five", std::vector<discimage::TrackSpec>(5, {75, Content::Silence}));
        window = std::make_unique<TFrmMain>(
            std::make_unique<testing::RecordingWebOpener>(std::make_shared<std::vector<std::string>>()),
            testing::StoppedDiscMci());
        window->FormCreate();
        window->show();
        list = window->ListView1;
        // An ASSERT in SetUp ends the test before its body runs, so no test indexes past a missing
        // row.
        ASSERT_EQ(list->topLevelItemCount(), 5);
    }

    // Rows are zero-based here, while the "Track05" and SelectedTrack values the tests expect
    // count from one.
    QTreeWidgetItem* Row(int i) { return list->topLevelItem(i); }

    void Select(std::initializer_list<int> rows) {
        list->clearSelection();
        for (int i : rows) {
            Row(i)->setSelected(true);
        }
    }

    // The marks as a string, "x" marked and "." not: "x.x.." for rows 1 and 3.
    std::string Marks() {
        std::string marks;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            marks += IsMarked(Row(i)) ? 'x' : '.';
        }
        return marks;
    }

    // The string needs a character for every row; any character but 'x' clears that row's mark.
    void SetMarks(const std::string& marks) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            SetMarked(Row(i), marks[i] == 'x');
        }
    }

    // Emits the click signal directly instead of sending a mouse event, so the window's handler
    // runs on the row just selected without depending on where that row is drawn.
    void Click(int row) {
        Select({row});
        emit list->itemClicked(Row(row), 0);
    }

    testing::TempHome home;
    testing::RecordingDialogs dialogs;
    std::unique_ptr<TFrmMain> window;
    QTreeWidget* list = nullptr;
};

TEST_F(TrackMarkingTest, MenuCommandsChangeTheRightRows) {
    struct Case {
        int item;  // position in the pop-up menu
        std::string before;
        std::initializer_list<int> selected;
        std::string after;
    };
    // Each case sets the marks, selects rows and triggers one menu item. UnMark flips the selected
    // rows: from "x.x.." with rows 0 and 1 selected, row 0 loses its mark and row 1 gains one,
    // giving ".xx..". Mark All and Clear All ignore the selection.
    const Case cases[] = {
        {0, ".....", {1, 2}, ".xx.."},  // Mark
        {0, "x.x..", {}, "x.x.."},      // Mark with no row selected changes nothing
        {1, "xxxxx", {0, 4}, ".xxx."},  // Clear
        {2, "x....", {}, "xxxxx"},      // Mark All
        {3, "xx.xx", {2}, "....."},     // Clear All
        {4, "x.x..", {0, 1}, ".xx.."},  // UnMark
        {5, "x.x..", {}, ".x.xx"},      // UnMark All: rows 1 and 3 marked gives 2, 4 and 5
    };
    for (const Case& c : cases) {
        SetMarks(c.before);
        Select(c.selected);
        window->MarkItems[c.item]->trigger();
        // The failure message names the menu item's text and the marks the case started from.
        EXPECT_EQ(Marks(), c.after) << window->MarkItems[c.item]->text().toStdString() << " on " << c.before;
    }
}

TEST_F(TrackMarkingTest, SpaceTogglesTheMarksOfTheSelectedRowsLikeTheirCheckBox) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Clicks the centre of one cell, optionally with modifier keys held, so the selection and the
    // current row change as they would for a user.
    auto clickCell = [this](int row, int column, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, keys,
                          list->visualRect(list->model()->index(row, column)).center());
    };
    auto space = [this] {
        QTest::keyClick(list, Qt::Key_Space);
        return Marks();
    };
    // A row chosen by a click on its name, not on its check box.
    clickCell(2, kColSubName);
    EXPECT_EQ(space(), "..x..");
    EXPECT_EQ(space(), ".....");
    clickCell(0, kColMasterName);
    EXPECT_EQ(space(), "x....");
    // Rows 1 and 5 selected, row 5 current and unmarked: both become marked, then both cleared.
    clickCell(4, kColFileSize, Qt::ControlModifier);
    EXPECT_EQ(space(), "x...x");
    EXPECT_EQ(space(), ".....");
}

TEST_F(TrackMarkingTest, SelectionCommandsWithoutASelectionAndAnyCommandOnAnEmptyListChangeNothing) {
    // Mark, Clear and UnMark work on the selected rows only; with none selected no mark moves.
    for (int item : {0, 1, 4}) {
        for (const std::string before : {"x.x.x", ".x.x.", "xxxxx", "....."}) {
            SetMarks(before);
            Select({});
            window->MarkItems[item]->trigger();
            EXPECT_EQ(Marks(), before) << window->MarkItems[item]->text().toStdString() << " on " << before;
        }
    }
    // With the list emptied, every menu command, the All ones included, must run on no rows and
    // add none.
    list->clear();
    for (QAction* item : window->MarkItems) {
        item->trigger();
    }
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(TrackMarkingTest, MasterNameGoesToEveryRowTrimmedAndSubNameToTheSelectedRowAsTyped) {
    Click(1);
    // Both boxes get the same padded text: the Master Name is stored trimmed on all five rows, the
    // Sub Name as typed on the clicked row only.
    window->EdtMasterName->setText("  Live ");
    window->EdtSubName->setText("  Live ");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Row(i)->text(kColMasterName), "Live");
    }
    EXPECT_EQ(Row(1)->text(kColSubName), "  Live ");
    // Row 0 was never selected, so it keeps its two-digit number as its Sub Name.
    EXPECT_EQ(Row(0)->text(kColSubName), "01");
}

TEST_F(TrackMarkingTest, EmptyingBothBoxesFallsBackToTrackAndTheId) {
    Click(4);
    window->EdtMasterName->setText("Album");
    window->EdtSubName->setText("Song");
    window->EdtSubName->clear();
    window->EdtMasterName->clear();  // emptied last: the Master Name falls back
    // Row 4 reads "Track05" while row 0 keeps "Album", so this fallback reaches only the selected
    // row, unlike a typed Master Name.
    EXPECT_EQ(Row(4)->text(kColMasterName), "Track05");
    EXPECT_EQ(Row(4)->text(kColSubName), "Song");
    EXPECT_EQ(Row(0)->text(kColMasterName), "Album");

    window->EdtMasterName->setText("Album");
    window->EdtSubName->setText("Song");
    window->EdtMasterName->clear();
    window->EdtSubName->clear();  // emptied last: the Sub Name falls back
    EXPECT_EQ(Row(4)->text(kColSubName), "Track05");
    EXPECT_EQ(Row(4)->text(kColMasterName), "Album");
}

TEST_F(TrackMarkingTest, WithSeveralRowsSelectedTheFirstDecides) {
    // Rows are selected in the order 3, 1, 2 and row 3 is the one clicked, yet row 1, the lowest,
    // fills the Sub Name box and becomes SelectedTrack 2, one more than its index.
    Select({3, 1, 2});
    emit list->itemClicked(Row(3), 0);
    EXPECT_EQ(window->CdPlayer().SelectedTrack, 2);
    EXPECT_EQ(window->EdtSubName->text(), "02");
    // Typing reaches row 1 only; rows 2 and 3 keep their numbers.
    window->EdtSubName->setText("Intro");
    EXPECT_EQ(Row(1)->text(kColSubName), "Intro");
    EXPECT_EQ(Row(2)->text(kColSubName), "03");
    EXPECT_EQ(Row(3)->text(kColSubName), "04");
}

TEST_F(TrackMarkingTest, ClickingARowCopiesItsNamesIntoTheBoxes) {
    // A Sub Name set on the row itself, not through the box, is what the click copies back into
    // the box.
    Row(2)->setText(kColSubName, "Solo");
    Click(2);
    EXPECT_EQ(window->EdtMasterName->text(), "Track");
    EXPECT_EQ(window->EdtSubName->text(), "Solo");
    EXPECT_EQ(window->CdPlayer().SelectedTrack, 3);
}

TEST_F(TrackMarkingTest, ChoosingAFolderInTheTreeFillsSaveTo) {
    QTemporaryDir folder;
    // The tree's model is a QFileSystemModel, so a folder path maps straight to its index.
    auto* model = static_cast<QFileSystemModel*>(window->ShellTV->model());
    window->ShellTV->setCurrentIndex(model->index(folder.path()));
    EXPECT_EQ(window->CboDir->currentText(), folder.path());
}

TEST_F(TrackMarkingTest, TheHomeFolderIsChosenAtStart) {
    auto* model = static_cast<QFileSystemModel*>(window->ShellTV->model());
    // The tree's current folder must be the path QDir reports as home.
    EXPECT_EQ(model->filePath(window->ShellTV->currentIndex()), QDir::homePath());
}

}  // namespace
}  // namespace kestra
