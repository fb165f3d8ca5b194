/*
 * Shows the recorded conversions from THistoryStore, filtered by the category tree or a search
 * text, and lets the user play, mark, recategorise, delete, copy, move, rename, check and export
 * them as M3U. Each row keeps its record key under kKeyRole. The file operations take a Rows()
 * snapshot of the whole list and hand it to THistoryFileOps over files_. The list is then updated
 * by removing rows or rebuilding it from the store, and the resulting messages are shown. Button
 * and menu handlers run inside ui::Guard. Column widths are loaded at creation and saved once at
 * close.
 */
#include "app/Frm_History.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <string>

#include "app/HistoryPlayers.h"
#include "history/HistoryFileOps.h"
#include "history/HistoryStore.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "ui/centre_window.h"
#include "ui/dialogs.h"
#include "ui/error_display.h"
#include "ui/program_icon.h"

namespace kestra {
namespace {

constexpr int kWidth = 740;
constexpr int kHeight = 467;
constexpr int kPanelHeight = 40;
constexpr int kTreeWidth = 136;
constexpr int kGap = 4;
constexpr char kAll[] = "All";

// The button bar's picture: a brushed steel strip with a light top edge and a dark bottom edge.
QPixmap PanelPicture() {
    // The gradient fills the whole pixmap, so no uninitialised pixels show.
    QPixmap pixmap(kWidth, kPanelHeight);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, kPanelHeight);
    gradient.setColorAt(0, QColor(0x5a, 0x7f, 0xb5));
    gradient.setColorAt(0.5, QColor(0x3c, 0x5f, 0x94));
    gradient.setColorAt(1, QColor(0x2c, 0x4a, 0x78));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(QColor(255, 255, 255, 18));
    // A faint, mostly transparent line every 3 pixels, kept between the top and bottom edge lines.
    for (int x = 0; x < kWidth; x += 3) {
        painter.drawLine(x, 1, x, kPanelHeight - 2);
    }
    painter.setPen(QColor(0x8f, 0xad, 0xd6));
    painter.drawLine(0, 0, kWidth, 0);
    painter.setPen(QColor(0x1d, 0x33, 0x55));
    painter.drawLine(0, kPanelHeight - 1, kWidth, kPanelHeight - 1);
    return pixmap;
}

// Each row keeps its record's key beside its texts: a name with blanks at either end shows as it
// is, but only the key names the file exactly.
constexpr int kKeyRole = Qt::UserRole;

// Set by AddRows and replaced by a successful rename.
QString KeyOf(const QTreeWidgetItem& item) {
    return item.data(0, kKeyRole).toString();
}

HistoryRow RowOf(const QTreeWidgetItem& item) {
    // The field order is name, folder, date, category, marked, key.
    return {item.text(0), item.text(1), item.text(2), item.text(3), item.checkState(0) == Qt::Checked,
            KeyOf(item)};
}

// The list's column widths as the user last left them, in the options file beside the encoder's
// settings.
constexpr char kOptionsFile[] = "90zo.ini";
constexpr char kWidthsSection[] = "HistoryColumns";
constexpr int kColumns = 4;
// A width outside these is no choice a user made by dragging (a hand-edited or damaged file).
constexpr int kMinWidth = 16;
constexpr int kMaxWidth = 4000;

std::string WidthKey(int column) {
    // Column 0 gives "Width1", so the keys run from Width1 to Width4.
    return "Width" + std::to_string(column + 1);
}

// Says how many rows Check took away, after its own words.
QString CheckReport(const QString& done, std::size_t removed) {
    // The words follow the count: none, one row, or "%1 rows".
    if (removed == 0) {
        return done + QStringLiteral(" Every file is there.");
    }
    if (removed == 1) {
        return done + QStringLiteral(" 1 row of a missing file was removed.");
    }
    return done + QStringLiteral(" %1 rows of missing files were removed.").arg(removed);
}

// The file system of one Move, which keeps the reason of every copy that failed: the operation's
// own message names the files, and the user also needs to know why.
class CopyReasons final : public IHistoryFiles {
public:
    explicit CopyReasons(IHistoryFiles& files) : files_(files) {}

    bool FileExists(const QString& path) override { return files_.FileExists(path); }
    bool NameTaken(const QString& path) override { return files_.NameTaken(path); }
    platform::FileIdentity Identity(const QString& path) override { return files_.Identity(path); }
    bool Copy(const QString& from, const QString& to, platform::TrashResult& replaced,
              QString& reason) override {
        const bool copied = files_.Copy(from, to, replaced, reason);
        // A success stores a reason too, since a later copy to the same target is refused untried.
        // Only the last reason for each target is kept.
        reasons_[to] = copied ? QStringLiteral("another file of this move has that name") : reason;
        return copied;
    }
    platform::TrashResult Trash(const QString& path) override { return files_.Trash(path); }
    bool RemoveIfStill(const platform::FileIdentity& file, const QString& path) override {
        return files_.RemoveIfStill(file, path);
    }
    bool Rename(const QString& from, const QString& to, QString& reason) override {
        return files_.Rename(from, to, reason);
    }

    // "<old> Move to <new> Error!" with the reason the copy to <new> failed, when one is known.
    QString Explained(const QString& message) const {
        // Returns the message with the first known reason whose target directly follows " Move to
        // " at the message's end.
        for (const auto& [target, reason] : reasons_) {
            if (!reason.isEmpty() &&
                message.endsWith(QStringLiteral(" Move to ") + target + QStringLiteral(" Error!"))) {
                return message + QStringLiteral(" (") + reason + u')';
            }
        }
        return message;
    }

private:
    IHistoryFiles& files_;
    // The target of each copy: why it failed, or, once it succeeded, why a second copy to the same
    // name is refused without being tried.
    std::map<QString, QString> reasons_;
};

}  // namespace

TFrmHistory::TFrmHistory(QWidget* owner, const PlayersFactory& makePlayers,
                         std::function<void()> stopCdPlayer)
    : TFrmHistory(owner, makePlayers, std::move(stopCdPlayer), RealHistoryFiles()) {}

TFrmHistory::TFrmHistory(QWidget* owner, const PlayersFactory& makePlayers,
                         std::function<void()> stopCdPlayer, IHistoryFiles& files)
    : QDialog(owner), stopCdPlayer_(std::move(stopCdPlayer)), files_(files) {
    setObjectName("FrmHistory");
    setWindowTitle("History");
    setWindowIcon(ui::ProgramIcon());
    // FormCanResize: the window keeps its size, so the frame offers no maximise either.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);
    BuildButtonBar();
    BuildTree();
    BuildList();
    BuildMenu();
    // The players are made once the widgets exist and before events are connected, with this
    // window as their owner.
    players_ = makePlayers(this);
    ConnectEvents();
    // Runs last, because loading categories connects menu entries and fills the list through
    // TreeView1Click.
    FormCreate();
}

TFrmHistory::~TFrmHistory() = default;

// ---- building

void TFrmHistory::BuildButtonBar() {
    Panel = new QLabel(this);
    Panel->setObjectName("HistoryPanel");
    Panel->setGeometry(0, 0, kWidth, kPanelHeight);
    Panel->setPixmap(PanelPicture());
    // Takes the member pointer by reference, so each field is set to its new button.
    auto button = [this](QPushButton*& slot, const char* name, const char* text, int x, int width) {
        slot = new QPushButton(text, this);
        slot->setObjectName(name);
        // At y 7, a 26-pixel button sits centred in the 40-pixel bar.
        slot->setGeometry(x, 7, width, 26);
        // Enter in the search box must not press a button: only "Search" starts a search.
        slot->setAutoDefault(false);
    };
    button(BtnPlay, "BtnPlay", "Play", 6, 56);
    button(BtnStop, "BtnStop", "Stop", 66, 56);
    button(BtnDelete, "BtnDelete", "Delete", 126, 56);
    button(BtnCopy, "BtnCopy", "Copy", 186, 56);
    button(BtnMove, "BtnMove", "Move", 246, 56);
    button(BtnRename, "BtnRename", "Rename", 306, 60);
    EdtSearch = new QLineEdit(this);
    EdtSearch->setObjectName("EdtSearch");
    EdtSearch->setGeometry(374, 8, 164, 24);
    button(BtnSearch, "BtnSearch", "Search", 544, 58);
    button(BtnCheck, "BtnCheck", "Check", 606, 58);
    button(suiImageButton1, "suiImageButton1", "M3U", 670, 62);
}

void TFrmHistory::BuildTree() {
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName("TreeView1");
    // The tree starts at y 44 and is 467 - 40 - 8 = 419 pixels tall.
    TreeView1->setGeometry(kGap, kPanelHeight + kGap, kTreeWidth, kHeight - kPanelHeight - 2 * kGap);
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TFrmHistory::BuildList() {
    // left = 4 + 136 + 4 = 144, which leaves the list 740 - 144 - 4 = 592 pixels wide.
    const int left = kGap + kTreeWidth + kGap;
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setGeometry(left, kPanelHeight + kGap, kWidth - left - kGap,
                           kHeight - kPanelHeight - 2 * kGap);
    ListView1->setHeaderLabels({"File Name", "Dir", "Converter Date", "Category"});
    for (int column = 0; column < kColumns; ++column) {
        // Defaults come first; LoadColumnWidths overrides only stored widths that are within
        // range.
        ListView1->setColumnWidth(column, DefaultColumnWidth(column));
    }
    ListView1->header()->setSectionResizeMode(QHeaderView::Interactive);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->header()->setSectionsClickable(true);
    // With no stretched last section, every column keeps the width it was given.
    ListView1->header()->setStretchLastSection(false);
}

int TFrmHistory::DefaultColumnWidth(int column) const {
    if (column == 2) {
        // The whole stamp ("2004-03-07 10:00 PM") and the cell's margins, in the list's own font.
        const int stamp = ListView1->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00 PM"));
        return std::max(90, stamp + 2 * ListView1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12);
    }
    // Entry 2 is never read, because column 2 returns early.
    const int widths[] = {150, 250, 0, 100};
    return widths[column];
}

void TFrmHistory::LoadColumnWidths() {
    platform::IniFile options(platform::DataFile(kOptionsFile));
    for (int column = 0; column < kColumns; ++column) {
        // A missing key reads as 0, which is below kMinWidth, so the default width stays.
        const int width = options.ReadInteger(kWidthsSection, WidthKey(column), 0);
        if (width >= kMinWidth && width <= kMaxWidth) {
            ListView1->setColumnWidth(column, width);
        }
    }
}

void TFrmHistory::SaveColumnWidths() {
    // Widths are read before Update, so the callback only writes the four keys.
    std::vector<int> widths;
    for (int column = 0; column < kColumns; ++column) {
        widths.push_back(ListView1->columnWidth(column));
    }
    platform::IniFile(platform::DataFile(kOptionsFile)).Update([&widths](platform::IniDocument& doc) {
        for (int column = 0; column < kColumns; ++column) {
            doc.Write(kWidthsSection, WidthKey(column), std::to_string(widths[column]));
        }
    });
}

void TFrmHistory::BuildMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    for (const char* caption : {"Mark", "Clear", "Mark All", "Clear All", "UnMark", "UnMark All"}) {
        // The order of these captions must match the `marks` table in ConnectEvents, entry for
        // entry.
        MarkItems.push_back(PopupMenu1->addAction(caption));
    }
    PopupMenu1->addSeparator();
    ChangeCategory1 = PopupMenu1->addAction("Change Category:");
    // A disabled heading; P_LoadCategory adds the category entries below it.
    ChangeCategory1->setEnabled(false);
}

void TFrmHistory::ConnectEvents() {
    // Connects a signal to a member handler and runs the handler inside ui::Guard.
    auto on = [this](auto* sender, auto signal, void (TFrmHistory::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { ui::Guard([this, handler] { (this->*handler)(); }); });
    };
    on(BtnPlay, &QPushButton::clicked, &TFrmHistory::BtnPlayClick);
    on(BtnStop, &QPushButton::clicked, &TFrmHistory::BtnStopClick);
    on(BtnDelete, &QPushButton::clicked, &TFrmHistory::BtnDeleteClick);
    on(BtnCopy, &QPushButton::clicked, &TFrmHistory::BtnCopyClick);
    on(BtnMove, &QPushButton::clicked, &TFrmHistory::BtnMoveClick);
    on(BtnRename, &QPushButton::clicked, &TFrmHistory::BtnRenameClick);
    on(BtnSearch, &QPushButton::clicked, &TFrmHistory::BtnSearchClick);
    on(BtnCheck, &QPushButton::clicked, &TFrmHistory::BtnCheckClick);
    on(suiImageButton1, &QPushButton::clicked, &TFrmHistory::suiImageButton1Click);
    on(TreeView1, &QTreeWidget::itemClicked, &TFrmHistory::TreeView1Click);
    on(ListView1, &QTreeWidget::itemDoubleClicked, &TFrmHistory::ListView1DblClick);
    void (TFrmHistory::*marks[])() = {&TFrmHistory::Mark2Click,    &TFrmHistory::Clear3Click,
                                      &TFrmHistory::MarkAll2Click, &TFrmHistory::ClearAll1Click,
                                      &TFrmHistory::UnMark2Click,  &TFrmHistory::UnMarkAll2Click};
    // MarkItems holds the six entries BuildMenu added, one for each element of `marks`.
    for (std::size_t i = 0; i < MarkItems.size(); ++i) {
        on(MarkItems[i], &QAction::triggered, marks[i]);
    }
    connect(ListView1->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ui::Guard([this, column] { ListView1ColumnClick(column); }); });
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
}

// ---- creation and close

void TFrmHistory::FormCreate() {
    // Centred as if it had the frame of the original (5 pixels a side), inside the screen's free area.
    ui::CentreOnScreen(this, QSize(10, 10));
    // Separate guards keep each step independent: a failed width load does not stop the store from
    // loading, and neither failure stops the decoder load.
    ui::Guard([this] { LoadColumnWidths(); });
    ui::Guard([this] {
        // The store is created before categories and rows are read from it.
        store_ = std::make_unique<THistoryStore>();
        P_LoadCategory();
        P_ini_CreateListView();
    });
    // A decoder that cannot be loaded is reported; the window opens all the same.
    ui::Guard([this] { players_->LoadDecoder(QString::fromStdString(platform::LibraryFolder())); });
}

void TFrmHistory::P_LoadCategory() {
    TreeView1->clear();
    // "All" is the first item and is selected, so the first listing shows every record.
    new QTreeWidgetItem(TreeView1, {QString::fromLatin1(kAll)});
    for (const QString& name : ListCategories()) {
        new QTreeWidgetItem(TreeView1, {name});
        // Each category is also a menu entry below "Change Category:", which files the selected
        // row under it.
        QAction* entry = PopupMenu1->addAction(name);
        CategoryItems.push_back(entry);
        connect(entry, &QAction::triggered, this,
                [this, entry] { ui::Guard([this, entry] { P_PopupMenuItemsClick(entry); }); });
    }
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
    TreeView1Click();
}

void TFrmHistory::done(int result) {
    // Accept, reject and closing the window all end in done, so this is where the close work runs.
    FormClose();
    QDialog::done(result);
}

void TFrmHistory::FormClose() {
    if (closed_) {
        return;
    }
    // Set before saving, so a second done skips the work even when the first save failed.
    closed_ = true;
    ui::Guard([this] { SaveColumnWidths(); });
    ui::Guard([this] { players_->UnloadDecoder(); });
}

// ---- the list

std::vector<HistoryRow> TFrmHistory::Rows() const {
    std::vector<HistoryRow> rows;
    rows.reserve(ListView1->topLevelItemCount());
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        rows.push_back(RowOf(*ListView1->topLevelItem(i)));
    }
    return rows;
}

void TFrmHistory::AddRows(const std::vector<QString>& keys) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(keys.size()));
    for (const QString& key : keys) {
        const HistoryRecord record = store_->ReadHistoryRecord(key);
        const HistoryRow row = HistoryRowOf(key, record.date, record.c);
        auto* item = new QTreeWidgetItem({row.fileName, row.dir, row.date, row.category});
        // The record key is kept beside the texts, since only the key names the file exactly.
        item->setData(0, kKeyRole, key);
        // Rows can be checked and selected, but not edited.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        items << item;
    }
    ListView1->addTopLevelItems(items);
}

QTreeWidgetItem* TFrmHistory::SelectedRow() const {
    // Returns the first selected row in list order, not the one clicked last.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        if (ListView1->topLevelItem(i)->isSelected()) {
            return ListView1->topLevelItem(i);
        }
    }
    return nullptr;
}

void TFrmHistory::RemoveRows(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    // Rows are removed from the highest index down, so earlier removals do not shift rows still to
    // go. For {1, 3}, row 3 goes first; in ascending order, removing row 1 would make the old row
    // 4 the new row 3.
    std::sort(sorted.rbegin(), sorted.rend());
    for (int row : sorted) {
        // takeTopLevelItem gives up the item, so it is deleted here.
        delete ListView1->takeTopLevelItem(row);
    }
}

void TFrmHistory::ShowMessages(const QStringList& messages, const QString& storeError) {
    for (const QString& message : messages) {
        // Messages are shown one at a time, and any store error comes last.
        ui::Dialogs().ShowMessage(this, message);
    }
    if (!storeError.isEmpty()) {
        ui::ShowApplicationError(storeError);
    }
}

void TFrmHistory::TreeView1Click() {
    P_ini_CreateListView();
}

void TFrmHistory::P_ini_CreateListView() {
    ListView1->clear();
    // The list is cleared first, so an empty store or no current category leaves it empty.
    const QStringList keys = store_->ListHistoryKeys();
    if (keys.isEmpty() || TreeView1->currentItem() == nullptr) {
        return;
    }
    // Blanks are trimmed on both sides of the comparison, so " Pop " matches "Pop".
    const QString selected = TrimBlanks(TreeView1->currentItem()->text(0));
    std::vector<QString> shown;
    for (const QString& key : keys) {
        if (selected == QLatin1String(kAll) || TrimBlanks(store_->ReadHistoryRecord(key).c) == selected) {
            shown.push_back(key);
        }
    }
    AddRows(shown);
}

void TFrmHistory::BtnSearchClick() {
    P_ini_Search();
}

void TFrmHistory::P_ini_Search() {
    ListView1->clear();
    const QStringList keys = store_->ListHistoryKeys();
    const QString text = EdtSearch->text();
    // A blank search lists every key. Otherwise the untrimmed text is matched case-sensitively
    // anywhere in the key, which is the full path, so a folder name also matches.
    const bool everything = TrimBlanks(text).isEmpty();
    std::vector<QString> shown;
    for (const QString& key : keys) {
        if (everything || key.contains(text, Qt::CaseSensitive)) {
            shown.push_back(key);
        }
    }
    AddRows(shown);
}

void TFrmHistory::ListView1ColumnClick(int column) {
    // A second click on the same column reverses the order and resets SortedColumn to -1, so a
    // third click sorts ascending again.
    const bool reversed = column == SortedColumn;
    SortedColumn = reversed ? -1 : column;
    // takeChildren detaches the items without deleting them, so check states and keys survive the
    // re-adding.
    const QList<QTreeWidgetItem*> items = ListView1->invisibleRootItem()->takeChildren();
    std::vector<std::pair<HistoryRow, QTreeWidgetItem*>> rows;
    rows.reserve(items.size());
    for (QTreeWidgetItem* item : items) {
        rows.emplace_back(RowOf(*item), item);
    }
    // The stable sort keeps rows that compare equal in their current order.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return (reversed ? CompareHistoryItemsReversed(a.first, b.first, column)
                         : CompareHistoryItems(a.first, b.first, column)) < 0;
    });
    QList<QTreeWidgetItem*> sorted;
    sorted.reserve(items.size());
    for (const auto& row : rows) {
        sorted << row.second;
    }
    ListView1->addTopLevelItems(sorted);
}

// ---- play

void TFrmHistory::BtnPlayClick() {
    const QTreeWidgetItem* item = SelectedRow();
    if (item == nullptr) {
        return;
    }
    const QString path = KeyOf(*item);
    // Existence is checked through files_, the same file system the operations use.
    const bool missing = !files_.FileExists(path);
    if (missing) {
        ui::Dialogs().ShowMessage(this, QStringLiteral("File not exist."));
    }
    // The attempt goes ahead, stopping what plays; for a missing file the user has been told why it
    // fails, and the player's own "Input stream error." would only say it again.
    try {
        Play(path);
    } catch (const std::exception&) {
        // Errors are rethrown only for a file that existed, because the user has already been told
        // about a missing one.
        if (!missing) {
            throw;
        }
    }
}

void TFrmHistory::Play(const QString& path) {
    // The choice rests on the last three characters of the trimmed key, matched case-sensitively:
    // "song.MP3" matches neither branch and nothing plays.
    const QString ending = TrimBlanks(path).right(3);
    if (ending == QLatin1String("mp3")) {
        // The other player is closed only if this window has started it.
        if (WavPlaybackStarted) {
            players_->CloseWav();
        }
        players_->PlayMp3(path);
        Mp3PlaybackStarted = true;
    } else if (ending == QLatin1String("wav")) {
        if (Mp3PlaybackStarted) {
            players_->CloseMp3();
        }
        players_->PlayWav(path);
        WavPlaybackStarted = true;
    }
}

void TFrmHistory::ListView1DblClick() {
    // CD playback is stopped first, when a way to stop it was given.
    if (stopCdPlayer_) {
        stopCdPlayer_();
    }
    BtnPlayClick();
}

void TFrmHistory::BtnStopClick() {
    players_->CloseWav();
    players_->CloseMp3();
}

// ---- marks and category

void TFrmHistory::SetMarks(bool selectedOnly, const std::function<Qt::CheckState(Qt::CheckState)>& mark) {
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView1->topLevelItem(i);
        // With selectedOnly false, every row is changed.
        if (!selectedOnly || item->isSelected()) {
            item->setCheckState(0, mark(item->checkState(0)));
        }
    }
}

namespace {
Qt::CheckState Set(Qt::CheckState) {
    return Qt::Checked;
}
Qt::CheckState Cleared(Qt::CheckState) {
    return Qt::Unchecked;
}
Qt::CheckState Inverted(Qt::CheckState state) {
    // Anything not checked, partial included, becomes checked.
    return state == Qt::Checked ? Qt::Unchecked : Qt::Checked;
}
}  // namespace

void TFrmHistory::Mark2Click() {
    SetMarks(true, Set);
}
void TFrmHistory::Clear3Click() {
    SetMarks(true, Cleared);
}
void TFrmHistory::MarkAll2Click() {
    SetMarks(false, Set);
}
void TFrmHistory::ClearAll1Click() {
    SetMarks(false, Cleared);
}
void TFrmHistory::UnMark2Click() {
    SetMarks(true, Inverted);
}
void TFrmHistory::UnMarkAll2Click() {
    SetMarks(false, Inverted);
}

void TFrmHistory::P_PopupMenuItemsClick(QAction* entry) {
    // The category is the menu entry's text with blanks trimmed.
    const QString category = TrimBlanks(entry->text());
    QTreeWidgetItem* item = SelectedRow();
    if (item == nullptr) {
        return;
    }
    // The store is updated before the cell, so the cell shows what was stored.
    store_->SetHistoryCategory(KeyOf(*item), category);
    item->setText(3, category);
}

// ---- file operations

bool TFrmHistory::BrowseForFolder(const QString& title, QString& path) {
    return ui::Dialogs().BrowseForFolder(this, title, path);
}

void TFrmHistory::BtnDeleteClick() {
    THistoryFileOps ops(*store_, files_);
    const HistoryOpResult result = ops.Delete(Rows());
    // removedRows are indices into Rows(), which follows the list's order.
    RemoveRows(result.removedRows);
    ShowMessages(result.messages, result.storeError);
}

void TFrmHistory::BtnCopyClick() {
    QString folder;
    if (!BrowseForFolder(QString::fromLatin1(kCopyTitle), folder)) {
        return;
    }
    THistoryFileOps ops(*store_, files_);
    const HistoryOpResult result = ops.Copy(Rows(), folder);
    // After a copy the list is rebuilt from the store instead of having rows removed.
    P_ini_CreateListView();
    ShowMessages(result.messages, result.storeError);
}

void TFrmHistory::BtnMoveClick() {
    QString folder;
    if (!BrowseForFolder(QString::fromLatin1(kMoveTitle), folder)) {
        return;
    }
    // Wraps files_ so the reasons for this move's failed copies can be added to its messages.
    CopyReasons files(files_);
    THistoryFileOps ops(*store_, files);
    HistoryOpResult result = ops.Move(Rows(), folder);
    for (QString& message : result.messages) {
        message = files.Explained(message);
    }
    // Copies may have been made even when the store refused: the list shows the store as it is.
    P_ini_CreateListView();
    ShowMessages(result.messages, result.storeError);
}

void TFrmHistory::BtnRenameClick() {
    QTreeWidgetItem* item = SelectedRow();
    if (item == nullptr) {
        return;
    }
    const QString name = TrimBlanks(item->text(0));
    QString value = name;
    // The query starts with the current name, and cancelling changes nothing.
    if (!ui::Dialogs().InputQuery(this, "Rename to ( " + name + " )", QStringLiteral("Rename to"), value)) {
        return;
    }
    THistoryFileOps ops(*store_, files_);
    const HistoryRenameResult result = ops.Rename(RowOf(*item), value);
    if (result.renamed) {
        item->setText(0, result.newName);
        // The key is replaced as well, so later operations name the renamed file.
        item->setData(0, kKeyRole, result.newKey);
    }
    ShowMessages(result.message.isEmpty() ? QStringList() : QStringList{result.message}, result.storeError);
}

void TFrmHistory::BtnCheckClick() {
    THistoryFileOps ops(*store_, files_);
    HistoryOpResult result = ops.Check(Rows());
    RemoveRows(result.removedRows);
    if (!result.messages.isEmpty()) {
        // The removal count is added to the last message; when Check gives no messages, no count
        // is shown.
        result.messages.back() = CheckReport(result.messages.back(), result.removedRows.size());
    }
    ShowMessages(result.messages, result.storeError);
}

void TFrmHistory::suiImageButton1Click() {
    QString chosen;
    if (!ui::Dialogs().SaveFileName(this, QStringLiteral("M3U"), QStringLiteral("*.m3u"), chosen)) {
        return;
    }
    // Rows are exported in the list's current order to the name that M3uFileName derives from the
    // chosen one.
    const QString error = ExportM3u(Rows(), M3uFileName(chosen));
    if (!error.isEmpty()) {
        ui::ShowApplicationError(error);
    }
}

}  // namespace kestra
