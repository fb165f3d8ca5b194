// Construction of the main window's controls: fixed positions on a 705 x 515 client area, the
// rip group on the left and the CD group on the right.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>

#include "app/Frm_Main.h"
#include "app/TrackListView.h"
#include "ui/elided_label.h"
#include "ui/error_display.h"
#include "ui/name_only_icon_provider.h"
#include "ui/program_icon.h"
#include "ui/track_icons.h"
#include "ui/track_list_delegate.h"
#include "ui/window_drag.h"

namespace kestra {
namespace {

// The client area's fixed size in pixels; the title strip, side strips and both groups are placed
// against it, and BuildWindow adds the menu bar's height for the window's own fixed size.
constexpr int kClientWidth = 705;
constexpr int kClientHeight = 515;

// A button at a fixed place in `parent`, 26 high unless told otherwise; the object name lets the
// control be found by name.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                        int h = 26) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(x, y, w, h);
    return button;
}

// A label at a fixed place, 22 high unless told otherwise; an empty text makes a plain strip, as
// the title and side strips use.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h = 22) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(x, y, w, h);
    return label;
}

// Every combo is 24 high; only "Category:" and "Save To:" are made editable, the drive list and
// the hidden setting lists are pick-only.
QComboBox* MakeCombo(QWidget* parent, const char* name, bool editable, int x, int y, int w) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(editable);
    // Typed text reaches a list only through the program's own rules ("Add", a finished rip), never
    // by pressing Enter in the box.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setGeometry(x, y, w, 24);
    return combo;
}

// The status lines under both groups share one look: bold and centred, 24 high. The dynamic
// property "statusLine" marks them so that a style sheet can select them by it.
QLabel* MakeStatusLine(QWidget* parent, const char* name, int x, int y, int w) {
    auto* line = new ui::ElidedLabel(parent);
    line->setObjectName(name);
    line->setGeometry(x, y, w, 24);
    line->setAlignment(Qt::AlignCenter);
    line->setContentsMargins(4, 0, 4, 0);  // a long message must not run into the ends
    QFont bold = line->font();
    bold.setBold(true);
    line->setFont(bold);
    line->setProperty("statusLine", true);
    return line;
}

// Both bars count percent from 0 to 100 and start empty; they draw no text, so the hint sits in
// the tooltip.
QProgressBar* MakeProgress(QWidget* parent, const char* name, const QString& hint, int x, int y, int w) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setToolTip(hint);
    bar->setGeometry(x, y, w, 16);
    return bar;
}

// Shared by the folder tree and every file list the window makes.
QAbstractFileIconProvider* NameOnlyIcons() {
    // A function-local static, made on the first call and kept for the rest of the process, so
    // every model points at the same provider.
    static ui::NameOnlyIconProvider provider;
    return &provider;
}

// Tells when the user clicks, scrolls or types in a view.
class UserTouch : public QObject {
public:
    // The filter is a child of the view and goes with it. It watches three objects because each
    // takes different input: the view takes keys, the viewport mouse clicks and wheel, and the
    // scroll bar its own drags.
    UserTouch(QAbstractScrollArea* view, std::function<void()> touched)
        : QObject(view), touched_(std::move(touched)) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        view->verticalScrollBar()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::Wheel || type == QEvent::KeyPress) {
            touched_();
        }
        // Returning false passes every event on unchanged; the filter only reports that the user
        // touched the view.
        return false;
    }

private:
    std::function<void()> touched_;
};

// A model for the file list shows files and folders alike, without "." and "..".
QFileSystemModel* NewFileModel(QObject* owner) {
    auto* model = new QFileSystemModel(owner);
    model->setIconProvider(NameOnlyIcons());
    model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    return model;
}

}  // namespace

// Example: "  Music " becomes "<home>/Music" and "a/../b" becomes "<home>/b"; an absolute path
// keeps its place and is only cleaned, and spaces alone give an empty string.
QString FullFolderPath(const QString& text) {
    const QString folder = text.trimmed();
    if (folder.isEmpty()) {
        return QString();
    }
    return QDir::cleanPath(QDir(QDir::homePath()).absoluteFilePath(folder));
}

void TFrmMain::BuildWindow() {
    setWindowTitle(QStringLiteral("KESTRA"));
    setObjectName(QStringLiteral("FrmMain"));
    setWindowIcon(ui::ProgramIcon());
    // A dialog-style frame: system menu, minimise and close, never maximised.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    // Made before the title and both groups are built, because each of them hands its strips or
    // status line to drag_->Watch.
    drag_ = new ui::WindowDrag(this);
    // The menu is built before the fixed size is set at the end, which reads the menu bar's size
    // hint.
    BuildMenu();
    BuildTitle(client);
    BuildRipGroup(client);
    BuildCdGroup(client);
    BuildSettingGroup(client);

    // Set to 900 ms here but not started.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(900);

    // The menu bar sits above the client area, as a frame's menu does.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

void TFrmMain::BuildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    Exit1 = file->addAction(QStringLiteral("E&xit"));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* about = menuBar()->addMenu(QStringLiteral("&About"));
    Help1 = about->addAction(QStringLiteral("&Help"));
    Help1->setShortcut(QKeySequence(Qt::Key_F1));
    HomePage1 = about->addAction(QStringLiteral("Home &Page"));
    About1 = about->addAction(QStringLiteral("&About"));
}

void TFrmMain::BuildTitle(QWidget* client) {
    // The title strip spans the whole width and is 30 high; each side strip is 4 wide and runs
    // from under the title to the bottom.
    TitleStrip = MakeLabel(client, "TitleStrip", QString(), 0, 0, kClientWidth, 30);
    LblVersion = MakeLabel(client, "LblVersion", QStringLiteral("KESTRA v3.04"), 14, 4, 200, 22);
    SideStripLeft = MakeLabel(client, "SideStripLeft", QString(), 0, 30, 4, kClientHeight - 30);
    SideStripRight =
        MakeLabel(client, "SideStripRight", QString(), kClientWidth - 4, 30, 4, kClientHeight - 30);
    for (QWidget* handle : {static_cast<QWidget*>(TitleStrip), static_cast<QWidget*>(LblVersion),
                            static_cast<QWidget*>(SideStripLeft), static_cast<QWidget*>(SideStripRight)}) {
        drag_->Watch(handle);
    }
}

void TFrmMain::BuildRipGroup(QWidget* client) {
    GroupRip = new QGroupBox(QStringLiteral("CD To MP3/WAV"), client);
    GroupRip->setObjectName(QStringLiteral("GroupRip"));
    GroupRip->setGeometry(8, 34, 328, 473);
    QWidget* g = GroupRip;

    // The five buttons sit 4 px apart on one row; Stop stays disabled until StartRipJob enables
    // it.
    BtnToMP3 = MakeButton(g, "BtnToMP3", QStringLiteral("To MP3"), 8, 24, 58);
    BtnToWAV = MakeButton(g, "BtnToWAV", QStringLiteral("To WAV"), 70, 24, 58);
    BtnStop = MakeButton(g, "BtnStop", QStringLiteral("Stop"), 132, 24, 58);
    BtnStop->setEnabled(false);
    BtnHistory = MakeButton(g, "BtnHistory", QStringLiteral("History"), 194, 24, 60);
    BtnOption = MakeButton(g, "BtnOption", QStringLiteral("Option"), 258, 24, 62);

    MakeLabel(g, "LblCategory", QStringLiteral("Category:"), 8, 60, 62);
    CBoCategory = MakeCombo(g, "CBoCategory", true, 72, 60, 186);
    BtnAddC = MakeButton(g, "BtnAddC", QStringLiteral("Add"), 262, 59, 58);
    MakeLabel(g, "LblSaveTo", QStringLiteral("Save To:"), 8, 90, 62);
    CboDir = MakeCombo(g, "CboDir", true, 72, 90, 248);

    // The tree lists folders and drives only, with the file system's root as its root, so any
    // folder can be opened in it.
    folderModel_ = new QFileSystemModel(this);
    folderModel_->setIconProvider(NameOnlyIcons());
    folderModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folderModel_->setRootPath(QStringLiteral("/"));
    ShellTV = new QTreeView(g);
    ShellTV->setObjectName(QStringLiteral("ShellTV"));
    ShellTV->setGeometry(8, 122, 312, 170);
    ShellTV->setModel(folderModel_);
    // Only the name column stays; size, type and date belong to the file list below.
    for (int column = 1; column < folderModel_->columnCount(); ++column) {
        ShellTV->hideColumn(column);
    }
    // The tree reads folders in the background and sorts what it read a moment later: the folder
    // shown comes to the top once its place is known, until the user moves about in the tree.
    connect(folderModel_, &QFileSystemModel::directoryLoaded, ShellTV,
            [this] { QTimer::singleShot(0, ShellTV, [this] { ScrollToShownFolder(); }); });
    connect(folderModel_, &QAbstractItemModel::layoutChanged, ShellTV,
            [this] { QTimer::singleShot(0, ShellTV, [this] { ScrollToShownFolder(); }); });
    // Any click, wheel turn or key press in the tree drops the pending scroll, so a later
    // background read no longer pulls the view back to the shown folder.
    new UserTouch(ShellTV, [this] { folderScrollPending_ = false; });
    ShellTV->setHeaderHidden(true);
    ShellTV->setRootIsDecorated(false);
    ShellTV->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right-click also selects, as in a file manager's folder pane.
    connect(ShellTV, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right-click on empty space gives an invalid index, and the selection stays as it was.
        QModelIndex folder = ShellTV->indexAt(at);
        if (folder.isValid()) {
            ShellTV->setCurrentIndex(folder);
        }
    });

    // The file list sorts by name, ascending, from the start.
    fileModel_ = NewFileModel(this);
    ShellLV = new QTreeView(g);
    ShellLV->setObjectName(QStringLiteral("ShellLV"));
    ShellLV->setGeometry(8, 298, 312, 112);
    ShellLV->setModel(fileModel_);
    ShellLV->setRootIsDecorated(false);
    ShellLV->setSortingEnabled(true);
    ShellLV->sortByColumn(0, Qt::AscendingOrder);
    ShellLV->setItemsExpandable(false);

    // Runs once both models and views exist, because ShowFolder roots the file list and writes
    // into CboDir.
    ShowHomeFolder();
    // A folder picked from the drop-down, or typed, opens in the tree as a click there would.
    connect(CboDir, &QComboBox::activated, this,
            [this] { ui::Guard([this] { ShowFolder(CboDir->currentText()); }); });
    // textEdited fires only for the user's typing, not for setEditText, so ShowFolder's own
    // rewrite of the box does not come back here.
    connect(CboDir->lineEdit(), &QLineEdit::textEdited, this,
            [this] { ui::Guard([this] { CboDirTyped(); }); });
    connect(CboDir->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { ui::Guard([this] { CboDirFinished(); }); });

    ProgressBar1 = MakeProgress(g, "ProgressBar1", QStringLiteral("To MP3/WAV"), 8, 418, 312);
    LblMSG = MakeStatusLine(g, "LblMSG", 8, 440, 312);
    drag_->Watch(LblMSG);
}

void TFrmMain::ShowHomeFolder() {
    // The user's home folder is open and selected; the file list below shows what it holds.
    ShowFolder(QDir::homePath());
}

// An empty box, or a path the model cannot place, gives an invalid index, and the tree, the file
// list and the box are all left as they were.
void TFrmMain::ShowFolder(const QString& folder, bool keepBoxText) {
    QModelIndex index = folderModel_->index(FullFolderPath(folder));
    if (!index.isValid()) {
        return;
    }
    // Every ancestor is expanded, from the folder up to the root, so that the selected row can be
    // seen.
    for (QModelIndex up = index; up.isValid(); up = up.parent()) {
        ShellTV->expand(up);
    }
    // Set only around the selection change, so that whatever reacts to that change while this call
    // runs can tell a typed folder from a picked one.
    keepBoxText_ = keepBoxText;
    ShellTV->setCurrentIndex(index);
    keepBoxText_ = false;
    folderScrollPending_ = true;
    ScrollToShownFolder();
    // setRootPath starts the read of the folder and returns its index, which the file list then
    // shows as its top.
    ShellLV->setRootIndex(fileModel_->setRootPath(folderModel_->filePath(index)));
    if (!keepBoxText) {
        CboDir->setEditText(folderModel_->filePath(index));
    }
}

// Called again after each background read and sort, because the shown row's place changes as the
// read folders arrive.
void TFrmMain::ScrollToShownFolder() {
    if (folderScrollPending_) {
        ShellTV->scrollTo(ShellTV->currentIndex(), QAbstractItemView::PositionAtTop);
    }
}

// Typing "Mus" follows nothing; once the text names a folder that exists, say "Music", the tree
// and file list follow it while the box keeps the typed text.
void TFrmMain::CboDirTyped() {
    const QString folder = FullFolderPath(CboDir->currentText());
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        ShowFolder(folder, true);
    }
}

void TFrmMain::CboDirFinished() {
    // A relative folder is taken from the home folder, and the box says so, rather than landing
    // wherever the process happens to run.
    const QString folder = FullFolderPath(CboDir->currentText());
    // Example: "Music" is written back as "<home>/Music"; an empty box gives an empty string and
    // stays empty.
    if (folder != CboDir->currentText()) {
        CboDir->setEditText(folder);
    }
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        ShowFolder(folder);
    }
}

void TFrmMain::RefreshFileList(const QString& changedFile) {
    // The file model keeps the sizes it read once, so a fresh one reads the folder again; only the
    // shown folder needs it.
    const QString folder = fileModel_->rootPath();
    // Example: the changed file "/x/y/01.mp3" lies in "/x/y", which is the shown folder, so the
    // list is rebuilt; a file written anywhere else leaves the list alone.
    if (QFileInfo(changedFile).absolutePath() != QFileInfo(folder).absoluteFilePath()) {
        return;
    }
    // The header's state is saved before the swap and restored after it, so the column widths and
    // the sort order survive the new model.
    const QByteArray columns = ShellLV->header()->saveState();
    QFileSystemModel* stale = fileModel_;
    fileModel_ = NewFileModel(this);
    ShellLV->setModel(fileModel_);
    ShellLV->header()->restoreState(columns);
    ShellLV->setRootIndex(fileModel_->setRootPath(folder));
    // The old model is deleted only once control returns to the event loop, after the view has
    // moved to the new one.
    stale->deleteLater();
}

void TFrmMain::BuildCdGroup(QWidget* client) {
    GroupCD = new QGroupBox(QStringLiteral("CD List"), client);
    GroupCD->setObjectName(QStringLiteral("GroupCD"));
    GroupCD->setGeometry(342, 34, 355, 473);
    QWidget* g = GroupCD;

    BtnPlay = MakeButton(g, "BtnPlay", QStringLiteral("Play"), 8, 24, 64);
    BtnPlayStop = MakeButton(g, "BtnPlayStop", QStringLiteral("Stop"), 76, 24, 64);
    BtnPrv = MakeButton(g, "BtnPrv", QStringLiteral("Previous"), 144, 24, 64);
    BtnNext = MakeButton(g, "BtnNext", QStringLiteral("Next"), 212, 24, 64);
    BtnEject = MakeButton(g, "BtnEject", QStringLiteral("Eject"), 280, 24, 66);

    MakeLabel(g, "LblDriver", QStringLiteral("Driver:"), 8, 60, 84);
    CDROMList = MakeCombo(g, "CDROMList", false, 94, 60, 252);
    MakeLabel(g, "LblMasterName", QStringLiteral("Master Name:"), 8, 90, 86);
    EdtMasterName = new QLineEdit(g);
    EdtMasterName->setObjectName(QStringLiteral("EdtMasterName"));
    EdtMasterName->setToolTip(QStringLiteral("Master File Name"));
    EdtMasterName->setGeometry(94, 90, 184, 24);
    BtnCDDB = MakeButton(g, "BtnCDDB", QStringLiteral("CDDB"), 282, 89, 64);
    MakeLabel(g, "LblSubName", QStringLiteral("Sub Name:"), 8, 120, 84);
    EdtSubName = new QLineEdit(g);
    EdtSubName->setObjectName(QStringLiteral("EdtSubName"));
    EdtSubName->setToolTip(QStringLiteral("Sub File Name"));
    EdtSubName->setGeometry(94, 120, 184, 24);

    ListView1 = new QTreeWidget(g);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(8, 152, 339, 258);
    // The columns are ID, the two names, length and size; the code elsewhere reaches them through
    // the kCol constants.
    ListView1->setColumnCount(5);
    ListView1->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Master Name"),
                                QStringLiteral("Sub Name"), QStringLiteral("Lenght"),
                                QStringLiteral("File Size")});
    // File Size holds " 999.99 M" (a whole disc as one track) without cutting it; the two name
    // columns give up what it needs.
    const int widths[] = {50, 84, 66, 60, 72};
    for (int column = 0; column < 5; ++column) {
        ListView1->setColumnWidth(column, widths[column]);
    }
    // With stretching off, File Size keeps its 72 px; the five widths add up to 332 of the list's
    // 339.
    ListView1->header()->setStretchLastSection(false);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setIconSize(ui::kTrackIconSize);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Column 0 carries the mark box and the track icon; column 4, the file size, is right-aligned.
    ListView1->setItemDelegateForColumn(0, new ui::CompactCheckCellDelegate(ListView1));
    ListView1->setItemDelegateForColumn(4, new ui::RightAlignedCellDelegate(ListView1));
    MarkWithSpaceKey(ListView1);

    PopupMenu1 = new QMenu(ListView1);
    // MarkItems[i] holds the action captioned marking[i], so "Mark" is at index 0 and "UnMark All"
    // at index 5.
    const char* marking[] = {"Mark", "Clear", "Mark All", "Clear All", "UnMark", "UnMark All"};
    for (int i = 0; i < 6; ++i) {
        MarkItems[i] = PopupMenu1->addAction(QString::fromLatin1(marking[i]));
    }

    PBarCDDB = MakeProgress(g, "PBarCDDB", QStringLiteral("Get CDDB"), 8, 418, 339);
    LblCD = MakeStatusLine(g, "LblCD", 8, 440, 339);
    drag_->Watch(LblCD);
}

void TFrmMain::BuildSettingGroup(QWidget* client) {
    // The encoder's current choices live in these lists; the group is never shown.
    GroupSetting = new QGroupBox(QStringLiteral("Setting"), client);
    GroupSetting->setObjectName(QStringLiteral("GroupSetting"));
    GroupSetting->setGeometry(0, 0, 200, 160);
    // The five lists are stacked 26 apart from y = 20 and are named ComboBox1 to ComboBox5 after
    // they are made.
    for (int i = 0; i < 5; ++i) {
        SettingLists[i] = MakeCombo(GroupSetting, "", false, 8, 20 + 26 * i, 180);
        SettingLists[i]->setObjectName(QStringLiteral("ComboBox%1").arg(i + 1));
    }
    // Hidden once it is built: the lists keep working as stores of choices without being seen.
    GroupSetting->hide();
}

}  // namespace kestra
