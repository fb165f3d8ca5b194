#pragma once

// The history window: the produced files of the history store, listed by category or by a search
// text, sorted, marked, played, given another category, and deleted, copied, moved, renamed,
// checked and exported through the history file operations. Thin: it reads its controls, calls the
// store and the file operations, and shows what they report.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "history/HistoryRows.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kestra {

class IHistoryFiles;
class IHistoryPlayers;
class THistoryStore;

// Set when WAV or MP3 playback was started from a history window; they belong to the run, not to
// one window, and are never cleared again.
inline bool WavPlaybackStarted = false;
inline bool Mp3PlaybackStarted = false;

class TFrmHistory : public QDialog {
    Q_OBJECT

public:
    using PlayersFactory = std::function<std::unique_ptr<IHistoryPlayers>(QObject* owner)>;

    // `makePlayers` builds the two players with the window as their owner; `stopCdPlayer` is the main
    // window's CD stop handler, run before a double-clicked row plays. `files` is the file system
    // the file operations act on.
    TFrmHistory(QWidget* owner, const PlayersFactory& makePlayers, std::function<void()> stopCdPlayer,
                IHistoryFiles& files);
    TFrmHistory(QWidget* owner, const PlayersFactory& makePlayers, std::function<void()> stopCdPlayer);
    ~TFrmHistory() override;

    QLabel* Panel = nullptr;  // the button bar's picture
    QPushButton* BtnPlay = nullptr;
    QPushButton* BtnStop = nullptr;
    QPushButton* BtnDelete = nullptr;
    QPushButton* BtnCopy = nullptr;
    QPushButton* BtnMove = nullptr;
    QPushButton* BtnRename = nullptr;
    QLineEdit* EdtSearch = nullptr;
    QPushButton* BtnSearch = nullptr;
    QPushButton* BtnCheck = nullptr;
    QPushButton* suiImageButton1 = nullptr;  // "M3U"
    QTreeWidget* TreeView1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    std::vector<QAction*> MarkItems;  // Mark, Clear, Mark All, Clear All, UnMark, UnMark All
    QAction* ChangeCategory1 = nullptr;
    std::vector<QAction*> CategoryItems;

    int SortedColumn = 0;

    // The rows as the list shows them now, in list order.
    std::vector<HistoryRow> Rows() const;

public slots:
    void TreeView1Click();
    void P_ini_CreateListView();
    void BtnSearchClick();
    void P_ini_Search();
    void BtnPlayClick();
    void ListView1DblClick();
    void BtnStopClick();
    void BtnDeleteClick();
    void BtnCopyClick();
    void BtnMoveClick();
    void BtnRenameClick();
    void BtnCheckClick();
    void suiImageButton1Click();
    void ListView1ColumnClick(int column);
    void P_PopupMenuItemsClick(QAction* item);
    void Mark2Click();
    void Clear3Click();
    void MarkAll2Click();
    void ClearAll1Click();
    void UnMark2Click();
    void UnMarkAll2Click();

    // true with the folder's path when one was chosen.
    bool BrowseForFolder(const QString& title, QString& path);

    void done(int result) override;

private:
    void BuildButtonBar();
    void BuildTree();
    void BuildList();
    void BuildMenu();
    int DefaultColumnWidth(int column) const;
    void LoadColumnWidths();
    void SaveColumnWidths();
    void ConnectEvents();
    void FormCreate();
    void P_LoadCategory();
    void FormClose();

    void AddRow(const QString& key);
    void AddRows(const std::vector<QString>& keys);
    QTreeWidgetItem* SelectedRow() const;
    void RemoveRows(const std::vector<int>& rows);
    void ShowMessages(const QStringList& messages, const QString& storeError);
    void Play(const QString& path);
    void SetMarks(bool selectedOnly, const std::function<Qt::CheckState(Qt::CheckState)>& mark);

    std::unique_ptr<THistoryStore> store_;
    std::unique_ptr<IHistoryPlayers> players_;
    std::function<void()> stopCdPlayer_;
    IHistoryFiles& files_;
    bool closed_ = false;
};

}  // namespace kestra
