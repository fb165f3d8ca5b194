// The main window's controls driven as a user drives them: typed text, Enter, clicks.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "disc/TrackRows.h"
#include "history/HistoryStore.h"
#include "tests/fixtures/rip_job_wait.h"
#include "tests/fixtures/recording_dialogs.h"
#include "tests/fixtures/recording_web_opener.h"
#include "tests/fixtures/scripted_mci.h"
#include "tests/fixtures/temp_home.h"
#include "ui/dialogs.h"

namespace kestra {
namespace {

using discimage::Content;

// The user's home folder for one test: a relative "Save To:" folder is taken from it.
class ScopedUserHome {
public:
    // HOME is read before it is replaced and put back in the destructor body, which runs before
    // dir_ is destroyed, so the folder exists whenever HOME points at it.
    ScopedUserHome() : previous_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
    ~ScopedUserHome() { qputenv("HOME", previous_); }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

class WindowControlsTest : public ::testing::Test {
protected:
    // Kept out of SetUp so a test can store categories or remember folders before the window is
    // built.
    void Open() {
        window = std::make_unique<TFrmMain>(std::make_unique<testing::RecordingWebOpener>(urls),
                                            testing::StoppedDiscMci());
        window->FormCreate();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Makes the folder and any parents under the test's home and returns its absolute path; a
    // failed mkpath fails the test but the path is still returned.
    QString Folder(const QString& name) {
        const QString path = user.Path() + "/" + name;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Empties the box's editor with select-all and Delete, then types key by key, so the box sees
    // every intermediate text as it would during a user's typing; Return is pressed only when
    // enter is set.
    void Type(QComboBox* box, const QString& text, bool enter) {
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), text);
        if (enter) {
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        }
    }

    // The tree's current folder, which can differ from the file list's root that FileListFolder
    // reads.
    QString TreeFolder() {
        auto* model = static_cast<QFileSystemModel*>(window->ShellTV->model());
        return model->filePath(window->ShellTV->currentIndex());
    }
    QString FileListFolder() {
        auto* model = static_cast<QFileSystemModel*>(window->ShellLV->model());
        return model->filePath(window->ShellLV->rootIndex());
    }

    testing::TempHome home;
    ScopedUserHome user;
    testing::RecordingDialogs dialogs;
    // Shared with the web opener, so the URLs it records stay readable from the test.
    std::shared_ptr<std::vector<std::string>> urls = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<TFrmMain> window;
};

TEST_F(WindowControlsTest, EnterInAnEditableBoxAddsNothingToItsList) {
    Open();
    struct Case {
        QComboBox* box;
        const char* typed;
    };
    // One category and one folder that does not exist: Enter must keep the typed text as the
    // current text without inserting it as a new entry.
    for (auto [box, typed] : {Case{window->CBoCategory, "Rock"}, Case{window->CboDir, "/nowhere/at/all"}}) {
        const int before = box->count();
        Type(box, typed, true);
        EXPECT_EQ(box->count(), before) << typed;
        EXPECT_EQ(box->currentText(), typed);
    }
}

TEST_F(WindowControlsTest, ACategoryTypedAndEnteredCanStillBeAdded) {
    AppendCategory("Pop");
    Open();
    // The typed text stays in the box; adding goes only through the button and its input dialog,
    // whose answer comes from dialogs.inputs.
    Type(window->CBoCategory, "Rock", true);
    dialogs.inputs.push_back("Rock");
    QTest::mouseClick(window->BtnAddC, Qt::LeftButton);

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "input");
    QStringList entries;
    for (int i = 0; i < window->CBoCategory->count(); ++i) {
        entries << window->CBoCategory->itemText(i);
    }
    // The box's entries, its current text and the stored categories all hold Rock after the
    // earlier Pop.
    EXPECT_EQ(entries, QStringList({"Pop", "Rock"}));
    EXPECT_EQ(window->CBoCategory->currentText(), "Rock");
    EXPECT_EQ(ListCategories(), QStringList({"Pop", "Rock"}));

    // " Pop " equals the listed Pop once trimmed, so this second input dialog is followed by an
    // error message, the third dialog shown.
    dialogs.inputs.push_back(" Pop ");
    QTest::mouseClick(window->BtnAddC, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[2].text, "Input error!");
}

TEST_F(WindowControlsTest, StartsInTheFolderUsedLast) {
    const QString older = Folder("older");
    const QString newest = Folder("music/newest");
    // newest is remembered twice, the last time after older: it is the folder the window starts
    // in, and the duplicate leaves two entries, not three.
    RememberSaveToFolder(newest);
    RememberSaveToFolder(older);
    RememberSaveToFolder(newest);
    Open();
    EXPECT_EQ(window->CboDir->currentText(), newest);
    EXPECT_EQ(TreeFolder(), newest);
    EXPECT_EQ(FileListFolder(), newest);
    EXPECT_EQ(window->CboDir->count(), 2);
}

TEST_F(WindowControlsTest, PickingAFolderFromTheDropDownMovesTheTree) {
    const QString first = Folder("first");
    const QString second = Folder("second");
    RememberSaveToFolder(first);
    RememberSaveToFolder(second);
    Open();
    ASSERT_EQ(TreeFolder(), second);

    // The entry is clicked inside the open pop-up as a user would, not set by index, so the box's
    // own pop-up handling makes the pick.
    window->CboDir->showPopup();
    QAbstractItemView* list = window->CboDir->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    // Entry 0 holds the folder remembered first, the one that is not current.
    const QRect firstEntry = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, firstEntry.center());

    EXPECT_EQ(window->CboDir->currentText(), first);
    EXPECT_EQ(TreeFolder(), first);
    EXPECT_EQ(FileListFolder(), first);
}

TEST_F(WindowControlsTest, TypingAFolderMovesTheTreeAndARelativeOneIsTakenFromHome) {
    const QString albums = Folder("albums");
    Open();

    // While typing, the tree follows a folder that exists and leaves the typed text alone.
    Type(window->CboDir, albums + "/", false);
    EXPECT_EQ(window->CboDir->currentText(), albums + "/");
    EXPECT_EQ(TreeFolder(), albums);

    struct Case {
        const char* typed;
        QString shown;
        bool exists;
    };
    // Enter resolves the text: a relative name is joined to home, spaces are trimmed and ".." is
    // folded, so "albums/../relmusic" shows as home/relmusic; the tree is checked only for albums,
    // the one folder that exists.
    const Case cases[] = {
        {"relmusic", user.Path() + "/relmusic", false},
        {" albums ", albums, true},
        {"albums/../relmusic", user.Path() + "/relmusic", false},
    };
    for (const Case& c : cases) {
        Type(window->CboDir, c.typed, true);
        EXPECT_EQ(window->CboDir->currentText(), c.shown) << c.typed;
        if (c.exists) {
            EXPECT_EQ(TreeFolder(), c.shown) << c.typed;
        }
    }
}

// A rip started straight after typing, before the box has lost focus, still writes under home,
// never into whatever folder the program happened to be started from.
TEST_F(WindowControlsTest, ARipIntoATypedRelativeFolderWritesUnderHome) {
    home.AddDisc("rel", {{100, Content::Tone}});
    const QString folder = Folder("relmusic");
    Open();
    // Typed without Enter, so the rip starts while the box still holds the relative, unresolved
    // text.
    Type(window->CboDir, "relmusic", false);
    SetMarked(window->ListView1->topLevelItem(0), true);
    QTest::mouseClick(window->BtnToWAV, Qt::LeftButton);
    ASSERT_TRUE(testing::WaitForRipJob(*window));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Track 01.wav"));
    // The same relative name taken from the working folder must hold no file.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("relmusic/Track 01.wav")));
}

// How many pixels of the label's first and last three columns differ from the label drawn empty.
int InkAtTheEdges(QLabel* label) {
    const QString text = label->text();
    // The text is cleared for the first grab and restored before the second, so the two images
    // differ only by the text and the label keeps its message.
    label->setText(QString());
    const QImage empty = label->grab().toImage();
    label->setText(text);
    const QImage shown = label->grab().toImage();
    int ink = 0;
    for (int y = 0; y < shown.height(); ++y) {
        // Each differing pixel counts one, so the result is zero only if no text is drawn in those
        // six columns.
        for (int x : {0, 1, 2, shown.width() - 3, shown.width() - 2, shown.width() - 1}) {
            ink += shown.pixel(x, y) != empty.pixel(x, y);
        }
    }
    return ink;
}

TEST_F(WindowControlsTest, ALongStatusMessageKeepsItsStartAndShowsInFullAsATip) {
    Open();
    // A message longer than either status line, so each label has to cut it without the text
    // reaching either edge.
    const QString message =
        "Track12 failed: Unable to write to /home/someone/Music/A rather long album "
        "title/Track 12.mp3";
    for (QLabel* line : {window->LblMSG, window->LblCD}) {
        line->setText(message);
        EXPECT_EQ(InkAtTheEdges(line), 0) << line->objectName().toStdString();

        // A tooltip event at the label's centre, sent directly, asks for the label's tip, which
        // must be the whole message.
        QHelpEvent hover(QEvent::ToolTip, line->rect().center(), line->mapToGlobal(line->rect().center()));
        QApplication::sendEvent(line, &hover);
        EXPECT_EQ(QToolTip::text(), message) << line->objectName().toStdString();
        // Hidden so the next label's tip is read fresh.
        QToolTip::hideText();
    }
}

TEST_F(WindowControlsTest, FileSizeColumnShowsALongTracksSizeInFull) {
    home.AddDisc("one", {{75, Content::Silence}});
    Open();
    QTreeWidget* list = window->ListView1;
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // Ten minutes, and a whole disc's 80 minutes as one track.
    for (qint64 sectors : {10 * 60 * 75, 80 * 60 * 75}) {
        // The sizes of 45000 and 288000 sectors at 75 a second are formatted in turn, and the
        // delegate's width for each must fit the column.
        list->topLevelItem(0)->setText(kColFileSize, FormatFileSize(sectors));
        QStyleOptionViewItem option;
        option.initFrom(list);
        const QModelIndex cell = list->model()->index(0, kColFileSize);
        const int needed = list->itemDelegateForColumn(kColFileSize)->sizeHint(option, cell).width();
        EXPECT_LE(needed, list->columnWidth(kColFileSize)) << FormatFileSize(sectors).toStdString();
    }
    // The columns together must also fit the viewport, so a wide size column cannot push others
    // out of view.
    int total = 0;
    for (int c = 0; c < list->columnCount(); ++c) {
        total += list->columnWidth(c);
    }
    EXPECT_LE(total, list->viewport()->width());
}

TEST_F(WindowControlsTest, TheFileListShowsTheSizeOfATrackJustRipped) {
    home.AddDisc("rip", {{300, Content::Tone}});
    const QString out = Folder("rips");
    const QString file = out + "/Track 01.wav";
    // An empty file with the track's name exists before the window opens, so the rip has to
    // replace it and the list has to update a size it already shows.
    QFile stale(file);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    Open();
    auto* folders = static_cast<QFileSystemModel*>(window->ShellTV->model());
    window->ShellTV->setCurrentIndex(folders->index(out));
    ASSERT_EQ(window->CboDir->currentText(), out);
    ASSERT_EQ(FileListFolder(), out);
    auto shownSize = [&] {
        auto* model = static_cast<QFileSystemModel*>(window->ShellLV->model());
        return model->size(model->index(file));
    };
    // Waits until the file model lists the stale file, so the later wait sees a change of size
    // rather than a first listing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return static_cast<QFileSystemModel*>(window->ShellLV->model())->index(file).isValid(); }));

    SetMarked(window->ListView1->topLevelItem(0), true);
    dialogs.choices.push_back(0);  // replace the stale file
    QTest::mouseClick(window->BtnToWAV, Qt::LeftButton);
    ASSERT_TRUE(testing::WaitForRipJob(*window));
    const qint64 written = QFileInfo(file).size();
    // More than 300 sectors of 2352 bytes, so the empty file was really replaced by the whole
    // track.
    ASSERT_GT(written, 300 * 2352);
    // The file model updates in the background, so the size is polled until it matches; the
    // EXPECT_EQ after it reports the value if it never does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownSize() == written; }));
    EXPECT_EQ(shownSize(), written);
}

TEST_F(WindowControlsTest, DialogsShowTheirWholeCaptionAndCannotBeResized) {
    ui::SetDialogs(nullptr);  // the real dialogs
    AppendCategory("Pop");
    Open();
    struct Seen {
        QString caption;
        int width;
        int needed;
        bool fixed;
    };
    std::vector<Seen> seen;
    // Polls every 10 ms for the modal dialog, since the click on BtnAddC returns only after both
    // dialogs are closed.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Skips a dialog already recorded, as the timer can fire again before that dialog closes.
        if (!dialog || !dialog->isVisible() ||
            (!seen.empty() && seen.back().caption == dialog->windowTitle())) {
            return;
        }
        QFont bold = dialog->font();
        bold.setBold(true);
        // The caption, the frame's icon and three frame buttons.
        const int needed = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 100;
        // fixed is true when the minimum and maximum sizes are equal, that is when the dialog
        // cannot be resized.
        seen.push_back(
            {dialog->windowTitle(), dialog->width(), needed, dialog->minimumSize() == dialog->maximumSize()});
        if (auto* input = dialog->findChild<QLineEdit*>()) {
            QTest::keyClicks(input, "Pop");  // already listed: "Input error!" follows
            QTest::keyClick(input, Qt::Key_Return);
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    });
    answer.start(10);
    QTest::mouseClick(window->BtnAddC, Qt::LeftButton);

    // The input dialog first, then the error message that the duplicate Pop brings.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Input new category");
    EXPECT_EQ(seen[1].caption, "Kestra");
    for (const Seen& dialog : seen) {
        EXPECT_GE(dialog.width, dialog.needed) << dialog.caption.toStdString();
        EXPECT_TRUE(dialog.fixed) << dialog.caption.toStdString();
    }
}

}  // namespace
}  // namespace kestra
