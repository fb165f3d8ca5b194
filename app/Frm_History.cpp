#include "app/Frm_History.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <algorithm>

#include "app/HistoryPlayers.h"
#include "history/HistoryFileOps.h"
#include "history/HistoryStore.h"
#include "platform/paths.h"
#include "ui/dialogs.h"
#include "ui/error_display.h"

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
    QPixmap pixmap(kWidth, kPanelHeight);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, kPanelHeight);
    gradient.setColorAt(0, QColor(0x5a, 0x7f, 0xb5));
    gradient.setColorAt(0.5, QColor(0x3c, 0x5f, 0x94));
    gradient.setColorAt(1, QColor(0x2c, 0x4a, 0x78));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(QColor(255, 255, 255, 18));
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

QString KeyOf(const QTreeWidgetItem& item) {
    return item.data(0, kKeyRole).toString();
}

HistoryRow RowOf(const QTreeWidgetItem& item) {
    return {item.text(0), item.text(1), item.text(2), item.text(3), item.checkState(0) == Qt::Checked,
            KeyOf(item)};
}

}  // namespace

TFrmHistory::TFrmHistory(QWidget* owner, const PlayersFactory& makePlayers,
                         std::function<void()> stopCdPlayer)
    : TFrmHistory(owner, makePlayers, std::move(stopCdPlayer), RealHistoryFiles()) {}

TFrmHistory::TFrmHistory(QWidget* owner, const PlayersFactory& makePlayers,
                         std::function<void()> stopCdPlayer, IHistoryFiles& files)
    : QDialog(owner), stopCdPlayer_(std::move(stopCdPlayer)), files_(files) {
    setObjectName("FrmHistory");
    setWindowTitle("History");
    // FormCanResize: the window keeps its size, so the frame offers no maximise either.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);
    BuildButtonBar();
    BuildTree();
    BuildList();
    BuildMenu();
    players_ = makePlayers(this);
    ConnectEvents();
    FormCreate();
}

TFrmHistory::~TFrmHistory() = default;

// ---- building

void TFrmHistory::BuildButtonBar() {
    Panel = new QLabel(this);
    Panel->setObjectName("HistoryPanel");
    Panel->setGeometry(0, 0, kWidth, kPanelHeight);
    Panel->setPixmap(PanelPicture());
    auto button = [this](QPushButton*& slot, const char* name, const char* text, int x, int width) {
        slot = new QPushButton(text, this);
        slot->setObjectName(name);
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
    TreeView1->setGeometry(kGap, kPanelHeight + kGap, kTreeWidth, kHeight - kPanelHeight - 2 * kGap);
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TFrmHistory::BuildList() {
    const int left = kGap + kTreeWidth + kGap;
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setGeometry(left, kPanelHeight + kGap, kWidth - left - kGap,
                           kHeight - kPanelHeight - 2 * kGap);
    ListView1->setHeaderLabels({"File Name", "Dir", "Converter Date", "Category"});
    const int widths[] = {150, 250, 90, 100};
    for (int column = 0; column < 4; ++column) {
        ListView1->setColumnWidth(column, widths[column]);
    }
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setStretchLastSection(false);
}

void TFrmHistory::BuildMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    for (const char* caption : {"Mark", "Clear", "Mark All", "Clear All", "UnMark", "UnMark All"}) {
        MarkItems.push_back(PopupMenu1->addAction(caption));
    }
    PopupMenu1->addSeparator();
    ChangeCategory1 = PopupMenu1->addAction("Change Category:");
    ChangeCategory1->setEnabled(false);
}

void TFrmHistory::ConnectEvents() {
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
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, kWidth, kHeight);
    move(area.x() + (area.width() - kWidth - 10) / 2, area.y() + (area.height() - kHeight - 10) / 2);
    ui::Guard([this] {
        store_ = std::make_unique<THistoryStore>();
        P_LoadCategory();
        P_ini_CreateListView();
    });
    // A decoder that cannot be loaded is reported; the window opens all the same.
    ui::Guard([this] { players_->LoadDecoder(QString::fromStdString(platform::LibraryFolder())); });
}

void TFrmHistory::P_LoadCategory() {
    TreeView1->clear();
    new QTreeWidgetItem(TreeView1, {QString::fromLatin1(kAll)});
    for (const QString& name : ListCategories()) {
        new QTreeWidgetItem(TreeView1, {name});
        QAction* entry = PopupMenu1->addAction(name);
        CategoryItems.push_back(entry);
        connect(entry, &QAction::triggered, this,
                [this, entry] { ui::Guard([this, entry] { P_PopupMenuItemsClick(entry); }); });
    }
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
    TreeView1Click();
}

void TFrmHistory::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFrmHistory::FormClose() {
    if (closed_) {
        return;
    }
    closed_ = true;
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
        item->setData(0, kKeyRole, key);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        items << item;
    }
    ListView1->addTopLevelItems(items);
}

QTreeWidgetItem* TFrmHistory::SelectedRow() const {
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        if (ListView1->topLevelItem(i)->isSelected()) {
            return ListView1->topLevelItem(i);
        }
    }
    return nullptr;
}

void TFrmHistory::RemoveRows(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.rbegin(), sorted.rend());
    for (int row : sorted) {
        delete ListView1->takeTopLevelItem(row);
    }
}

void TFrmHistory::ShowMessages(const QStringList& messages, const QString& storeError) {
    for (const QString& message : messages) {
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
    const QStringList keys = store_->ListHistoryKeys();
    if (keys.isEmpty() || TreeView1->currentItem() == nullptr) {
        return;
    }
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
    const bool reversed = column == SortedColumn;
    SortedColumn = reversed ? -1 : column;
    const QList<QTreeWidgetItem*> items = ListView1->invisibleRootItem()->takeChildren();
    std::vector<std::pair<HistoryRow, QTreeWidgetItem*>> rows;
    rows.reserve(items.size());
    for (QTreeWidgetItem* item : items) {
        rows.emplace_back(RowOf(*item), item);
    }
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
    if (!files_.FileExists(path)) {
        // The attempt goes ahead: the player then says why it cannot play.
        ui::Dialogs().ShowMessage(this, QStringLiteral("File not exist."));
    }
    const QString ending = TrimBlanks(path).right(3);
    if (ending == QLatin1String("mp3")) {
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
    const QString category = TrimBlanks(entry->text());
    QTreeWidgetItem* item = SelectedRow();
    if (item == nullptr) {
        return;
    }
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
    P_ini_CreateListView();
    ShowMessages(result.messages, result.storeError);
}

void TFrmHistory::BtnMoveClick() {
    QString folder;
    if (!BrowseForFolder(QString::fromLatin1(kMoveTitle), folder)) {
        return;
    }
    THistoryFileOps ops(*store_, files_);
    const HistoryOpResult result = ops.Move(Rows(), folder);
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
    if (!ui::Dialogs().InputQuery(this, "Rename to ( " + name + " )", QStringLiteral("Rename to"), value)) {
        return;
    }
    THistoryFileOps ops(*store_, files_);
    const HistoryRenameResult result = ops.Rename(RowOf(*item), value);
    if (result.renamed) {
        item->setText(0, result.newName);
        item->setData(0, kKeyRole, result.newKey);
    }
    ShowMessages(result.message.isEmpty() ? QStringList() : QStringList{result.message}, result.storeError);
}

void TFrmHistory::BtnCheckClick() {
    THistoryFileOps ops(*store_, files_);
    const HistoryOpResult result = ops.Check(Rows());
    RemoveRows(result.removedRows);
    ShowMessages(result.messages, result.storeError);
}

void TFrmHistory::suiImageButton1Click() {
    QString chosen;
    if (!ui::Dialogs().SaveFileName(this, QStringLiteral("M3U"), QStringLiteral("*.m3u"), chosen)) {
        return;
    }
    const QString error = ExportM3u(Rows(), M3uFileName(chosen));
    if (!error.isEmpty()) {
        ui::ShowApplicationError(error);
    }
}

}  // namespace kestra
