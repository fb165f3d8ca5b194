// The track list's marking and naming rules on rows as data.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "disc/TrackList.h"

namespace kestra {
namespace {

// Rows "01".."05" from two strings: marks ("x" marked) and selection ("s" selected).
std::vector<TrackListRow> Rows(const std::string& marks, const std::string& selection) {
    std::vector<TrackListRow> rows;
    for (size_t i = 0; i < marks.size(); ++i) {
        TrackListRow row;
        // Ids are zero-padded to two digits and start at 1. Each sub name starts equal to its id,
        // so an untouched sub name reads "01".
        row.texts.id = QStringLiteral("%1").arg(i + 1, 2, 10, QChar('0'));
        row.texts.masterName = QStringLiteral("Track");
        row.texts.subName = row.texts.id;
        row.marked = marks[i] == 'x';
        // selection is indexed with the same positions as marks, so it must be at least as long.
        row.selected = selection[i] == 's';
        rows.push_back(row);
    }
    return rows;
}

// The reverse of Rows' marks string, with '.' for an unmarked row, so that a case can compare the
// whole list as one string.
std::string Marks(const std::vector<TrackListRow>& rows) {
    std::string marks;
    for (const TrackListRow& row : rows)
        marks += row.marked ? 'x' : '.';
    return marks;
}

TEST(TrackListRules, MarkCommands) {
    struct Case {
        MarkCommand command;
        const char* before;
        const char* selection;
        const char* after;
    };
    // Mark, Clear and UnMark act only on selected rows and do nothing when no row is selected.
    // UnMark flips the selected rows, so "x.x.." with "ss..." becomes ".xx..". MarkAll, ClearAll
    // and UnMarkAll ignore the selection; UnMarkAll flips every row.
    const Case cases[] = {
        {MarkCommand::Mark, ".....", ".ss..", ".xx.."},
        {MarkCommand::Mark, "x.x..", ".....", "x.x.."},
        {MarkCommand::Clear, "xxxxx", "s...s", ".xxx."},
        {MarkCommand::Clear, "xxxxx", ".....", "xxxxx"},
        {MarkCommand::MarkAll, "x....", ".....", "xxxxx"},
        {MarkCommand::ClearAll, "xx.xx", "..s..", "....."},
        {MarkCommand::UnMark, "x.x..", "ss...", ".xx.."},
        {MarkCommand::UnMark, "x.x..", ".....", "x.x.."},
        {MarkCommand::UnMarkAll, "x.x..", ".....", ".x.xx"},
    };
    for (const Case& c : cases) {
        std::vector<TrackListRow> rows = Rows(c.before, c.selection);
        ApplyMarkCommand(rows, c.command);
        EXPECT_EQ(Marks(rows), c.after)
            << static_cast<int>(c.command) << " on " << c.before << " " << c.selection;
    }
}

TEST(TrackListRules, NameBoxes) {
    struct Case {
        const char* name;
        bool master;  // the Master Name box changed, else the Sub Name box
        QString masterBox, subBox;
        QStringList masters, subs;  // rows 1..3 afterwards; row 2 is selected
    };
    // The Master Name box is trimmed and reaches every row, while the Sub Name box reaches only
    // the selected row, exactly as typed. A box that is blank after trimming, such as " " or "\n",
    // counts as empty. When both boxes are empty, the selected row becomes "Track" plus its id,
    // e.g. "Track02". When only one box is emptied and the other holds text, nothing changes.
    const Case cases[] = {
        {"master to every row, trimmed", true, " Live\t", "x", {"Live", "Live", "Live"}, {"01", "02", "03"}},
        {"sub to the selected row, as typed",
         false,
         "",
         " Intro ",
         {"Track", "Track", "Track"},
         {"01", " Intro ", "03"}},
        {"master emptied with the sub empty",
         true,
         " ",
         "",
         {"Track", "Track02", "Track"},
         {"01", "02", "03"}},
        {"master emptied with a sub", true, "", "Song", {"Track", "Track", "Track"}, {"01", "02", "03"}},
        {"sub emptied with the master empty",
         false,
         "",
         "\n",
         {"Track", "Track", "Track"},
         {"01", "Track02", "03"}},
        {"sub emptied with a master", false, "Album", "", {"Track", "Track", "Track"}, {"01", "02", "03"}},
    };
    for (const Case& c : cases) {
        std::vector<TrackListRow> rows = Rows("...", ".s.");
        if (c.master)
            ApplyMasterNameBox(rows, c.masterBox, c.subBox);
        else
            ApplySubNameBox(rows, c.masterBox, c.subBox);
        QStringList masters, subs;
        for (const TrackListRow& row : rows) {
            masters << row.texts.masterName;
            subs << row.texts.subName;
        }
        EXPECT_EQ(masters, c.masters) << c.name;
        EXPECT_EQ(subs, c.subs) << c.name;
    }
}

// With no row selected, empty boxes change nothing, yet a Master Name still reaches every row.
TEST(TrackListRules, WithoutASelectionOnlyTheMasterNameApplies) {
    std::vector<TrackListRow> rows = Rows("..", "..");
    ApplySubNameBox(rows, "", "");
    ApplyMasterNameBox(rows, "", "");
    EXPECT_EQ(rows[0].texts.subName, "01");
    EXPECT_EQ(rows[1].texts.masterName, "Track");
    ApplyMasterNameBox(rows, "Album", "");
    EXPECT_EQ(rows[1].texts.masterName, "Album");
    EXPECT_EQ(FirstSelectedRow(rows), nullptr);
    rows[1].selected = rows[0].selected = true;
    // When rows 0 and 1 are both selected, the first in row order is returned.
    EXPECT_EQ(FirstSelectedRow(rows), &rows[0]);
}

// Trimming removes every code point up to and including the space at both ends. DEL (0x7F) lies
// above the space, so it stays while the space before it goes.
TEST(TrackListRules, TrimControlsRemovesCodesUpToBlankAtBothEnds) {
    EXPECT_EQ(TrimControls(QString::fromUtf8("\x01\t a b \r\n\x1f")), "a b");
    EXPECT_EQ(TrimControls(QStringLiteral(" \x7f")), QStringLiteral("\x7f"));
    EXPECT_EQ(TrimControls(QStringLiteral("\t\n ")), "");
}

}  // namespace
}  // namespace kestra
