#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "disc/CddbLookup.h"
#include "platform/web_opener.h"
#include "player/Mci.h"

class QAction;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;
class QTreeWidget;

namespace kestra {

class TCDRIP;
class TRipJob;
struct TJobTrack;
struct TJobEnd;
enum class TTrackEnd : std::uint8_t;
enum class TTrackChoice : std::uint8_t;
enum class TReplaceAnswer : std::uint8_t;
class TCdPlayer;
class TDriveToc;
class TEncoderSettingLists;
class THistoryStore;
class TLameCoder;
namespace ui {
class WindowDrag;
}

// The program's own pages, shipped beside it and opened in the browser as file:// addresses: the
// manual for "Help", the about page for "Home Page" and the end of a run. A page is looked for in
// "<program folder>/doc", then in "<program folder>/../share/doc/kestra" (an installed copy); when
// neither holds it, the first place is named all the same.
QString LocalPageUrl(const QString& fileName);
QString HelpPageUrl();  // doc/manual.html
QString HomePageUrl();  // doc/about.html

// The "Save To:" box's text as a full folder path: trimmed, and a relative one taken from the home
// folder; empty for an empty box.
QString FullFolderPath(const QString& text);

// The main window: drives and tracks on the right, the rip controls and output folder on the left.
// Construction builds the controls; FormCreate runs the start-up steps and must be called once
// right after construction (a derived test window can then observe every step).
class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    // `opener` shows the maker's pages: the desktop's browser in the program, a recorder in tests.
    // `mci` is the CD-audio device the CD player drives: the real one in the program, a script in
    // tests.
    TFrmMain(std::unique_ptr<platform::IWebOpener> opener, std::shared_ptr<IMci> mci,
             QWidget* parent = nullptr);
    ~TFrmMain() override;

    void FormCreate();

    // Controls, reached by the units beside the window and by tests.
    QPushButton* BtnToMP3 = nullptr;
    QPushButton* BtnToWAV = nullptr;
    QPushButton* BtnStop = nullptr;
    QPushButton* BtnHistory = nullptr;
    QPushButton* BtnOption = nullptr;
    QComboBox* CBoCategory = nullptr;
    QPushButton* BtnAddC = nullptr;
    QComboBox* CboDir = nullptr;
    QTreeView* ShellTV = nullptr;
    QTreeView* ShellLV = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* LblMSG = nullptr;

    QPushButton* BtnPlay = nullptr;
    QPushButton* BtnPlayStop = nullptr;
    QPushButton* BtnPrv = nullptr;
    QPushButton* BtnNext = nullptr;
    QPushButton* BtnEject = nullptr;
    QComboBox* CDROMList = nullptr;
    QLineEdit* EdtMasterName = nullptr;
    QPushButton* BtnCDDB = nullptr;
    QLineEdit* EdtSubName = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QProgressBar* PBarCDDB = nullptr;
    QLabel* LblCD = nullptr;

    QLabel* LblVersion = nullptr;
    QLabel* TitleStrip = nullptr;
    QLabel* SideStripLeft = nullptr;
    QLabel* SideStripRight = nullptr;
    QGroupBox* GroupRip = nullptr;
    QGroupBox* GroupCD = nullptr;
    QGroupBox* GroupSetting = nullptr;
    std::array<QComboBox*, 5> SettingLists{};  // ComboBox1 .. ComboBox5

    QAction* Exit1 = nullptr;
    QAction* Help1 = nullptr;
    QAction* HomePage1 = nullptr;
    QAction* About1 = nullptr;
    QAction* MarkItems[6] = {};

    QTimer* Timer1 = nullptr;

    // Components owned for the whole run.
    TLameCoder* LameCoder1 = nullptr;
    TCDRIP* CDRIP1 = nullptr;
    TRipJob* RipJob1 = nullptr;  // made with CDRIP1, over it

    TDriveToc& DriveToc() { return *driveToc_; }

    // The CD player of the "CD List" group; its SelectedTrack is the clicked row's position + 1.
    TCdPlayer& CdPlayer() { return *cdPlayer_; }
    // Set by "Stop", cleared when a rip job starts.
    bool StopRequested = false;

    // Shows the folder's current contents again, sizes included, when a rip has written
    // `changedFile` into the folder the list shows.
    void RefreshFileList(const QString& changedFile);

    // The drive a start of the program named (DriveArgument.h): selected in "Driver:" as the user
    // would choose it, or, before the window is first shown, only chosen, so that the first showing
    // reads that disc. An image file that the list does not hold joins its end. Refused, with the
    // reason in the CD list's status line, while a job reads the shown drive or when nothing in
    // the list and no image file answers to the argument.
    void SelectDriveArgument(const QString& argument);
    // A later start's request: the window comes to the front, restored when minimised.
    void BringToFront();
    // What a later start of the program asks (ui::InstanceChannel::Started): the window to the
    // front, then the drive it names, if any.
    void LaterStart(const QString& driveArgument);

    TEncoderSettingLists& EncoderSettings() { return *encoderSettings_; }
    THistoryStore* History() { return history_.get(); }

    // The library the "CDDB" button asks: the real one unless a test hands in a script. The drive
    // itself is still opened and read through the drive state.
    void SetCddbLibrary(std::shared_ptr<IAkrip> library) { cddb_ = std::move(library); }
    // What the last "CDDB" lookup found beyond the rows' names; empty after one that failed.
    const TDiscInfo& DiscInfo() const { return discInfo_; }

protected:
    // Start-up and close-down operations; each later feature fills its own.
    virtual bool LoadDriveList();
    virtual void InitCdAudio();
    virtual void OpenHistoryFile();
    virtual void LoadCategoryList();
    virtual void LoadOptions();
    virtual void LoadSaveToList();
    virtual void EnableTimer();
    virtual void LoadDiscToc();
    virtual void PollDisc();
    virtual void CloseCDHandle();
    void ReleaseHistoryFile();
    QString SendMci(const QString& command);

    // Frame events.
    virtual void FormShow();
    virtual bool FormCloseQuery();
    virtual void FormDestroy();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    void BuildTitle(QWidget* client);
    void BuildRipGroup(QWidget* client);
    void BuildCdGroup(QWidget* client);
    void BuildSettingGroup(QWidget* client);
    void BuildMenu();
    void ConnectEvents();
    void ShowHomeFolder();
    // Opens the folder in the tree and selects it; the file list follows. With `keepBoxText` the
    // "Save To:" box keeps what the user is typing.
    void ShowFolder(const QString& folder, bool keepBoxText = false);
    void ScrollToShownFolder();
    void CboDirTyped();
    void CboDirFinished();
    void CreateComponents();
    void CreateCdPlayer(std::shared_ptr<IMci> mci);
    TCDRIP& Ripper();

    // The rip job, which runs beside the window and reports to it through RipJobView.
    class RipJobView;
    void StartRipJob(bool mp3);
    std::vector<TJobTrack> RowTracks(bool mp3) const;
    TJobTrack TrackOfRow(int index, bool mp3) const;
    TTrackChoice RowToRip(TJobTrack& track) const;
    TReplaceAnswer AskReplace(const QString& path, const QString& numbered);
    void RecordRippedFile(const QString& file);
    void RipJobTrackFile(int track, const QString& file, TTrackEnd end);
    void ShowTrackProof(int track, const QString& result, bool problem);
    void RipJobFinished(const TJobEnd& end);
    void ShowJobProgress(int percent);
    void ReportJobEnd(const TJobEnd& end);
    void EndJobOnError(const QString& status);
    void SetIdleButtons();
    void CDRIP1BeginTrack(int trackNum);
    void CDRIP1EndTrack(int trackNum);
    void RememberSaveToFolder(const QString& folder);
    void NotifyJobEnd(const TJobEnd& end);
    // True while the rip job reads entry `drive` of the drive list.
    bool JobReads(int drive) const;
    // A refusal or a fact of the CD group, shown in its status line in place of the player's polls
    // until the user's next command of the group or the end of the job.
    void ShowCdNotice(const QString& text);
    QString CdStatusText(const QString& playerText) const;
    void ShowSelectedRowNames();
    int IndexOfDriveArgument(const QString& argument);

    // One slot per control event.
    void BtnToMP3Click();
    void BtnToWAVClick();
    void BtnStopClick();
    void BtnHistoryClick();
    void BtnOptionClick();
    void BtnAddCClick();
    void BtnPlayClick();
    void BtnPlayStopClick();
    void BtnPrvClick();
    void BtnNextClick();
    void BtnEjectClick();
    void BtnCDDBClick();
    void CDROMListClick();
    void ListView1Click();
    void Mark1Click();
    void Clear2Click();
    void MarkAll1Click();
    void Clear1Click();
    void UnMark1Click();
    void UnMarkAll1Click();
    void ListView1DblClick();
    void ListView1EnterKey();
    void EdtMasterNameChange();
    void EdtSubNameChange();
    void ShellTVChange();
    void Timer1Timer();
    void Exit1Click();
    void Help1Click();
    void HomePage1Click();
    void About1Click();

    std::unique_ptr<platform::IWebOpener> opener_;
    std::unique_ptr<TDriveToc> driveToc_;
    std::shared_ptr<IAkrip> cddb_ = std::make_shared<TRealAkrip>();
    TDiscInfo discInfo_;
    std::unique_ptr<THistoryStore> history_;
    std::unique_ptr<TCdPlayer> cdPlayer_;
    TEncoderSettingLists* encoderSettings_ = nullptr;
    QFileSystemModel* folderModel_ = nullptr;
    QFileSystemModel* fileModel_ = nullptr;
    ui::WindowDrag* drag_ = nullptr;
    bool keepBoxText_ = false;          // the tree follows the "Save To:" box without rewriting it
    bool folderScrollPending_ = false;  // the folder shown is to come into view once it is read
    bool shownOnce_ = false;
    std::unique_ptr<RipJobView> ripJobView_;
    bool jobMp3_ = false;
    bool closeAfterJob_ = false;  // the user chose to quit while a job stopped
    int jobDrive_ = -1;           // the drive the running job reads
    QString cdNotice_;
    QString noDriveText_;  // set when the list holds no drive at all
};

// The one main window of the process, set before its start-up steps run.
extern TFrmMain* FrmMain;

}  // namespace kestra
