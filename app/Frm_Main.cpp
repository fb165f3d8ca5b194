#include "app/Frm_Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include "app/DriveArgument.h"
#include "app/EncoderSettingLists.h"
#include "app/Frm_About.h"
#include "app/Frm_History.h"
#include "app/Frm_Main_RipJobView.h"
#include "app/HistoryPlayers.h"
#include "app/TrackListView.h"
#include "disc/DriveToc.h"
#include "encode/LameCoder.h"
#include "encode/OutputName.h"
#include "history/HistoryStore.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "player/CdPlayer.h"
#include "rip/CDRIP.h"
#include "rip/RipJob.h"
#include "ui/centre_window.h"
#include "ui/desktop_notification.h"
#include "ui/dialogs.h"
#include "ui/error_display.h"
#include "ui/track_icons.h"

namespace kestra {
namespace {

// Refilling an editable box's drop-down must not change its text: filling it would otherwise
// choose the first entry (a category the user never picked, a folder they did not type).
void ReplaceListKeepingText(QComboBox* box, const QStringList& entries) {
    const QString text = box->currentText();
    box->clear();
    box->addItems(entries);
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

std::unique_ptr<TDriveToc> RealDriveToc() {
    return std::make_unique<TDriveToc>(std::make_shared<TRealAkrip>());
}

// Where disc images go to be listed as drives; made at start, so that the folder a user is told to
// use is there.
QString DiscsFolder() {
    const QString folder = QString::fromStdString(platform::DataFolder()) + QStringLiteral("discs/");
    QDir().mkpath(folder);
    return folder;
}

QStringList DriveSources() {
    QStringList sources;
    for (const platform::DriveInfo& drive : platform::ListDrives()) {
        sources << QString::fromStdString(drive.source);
    }
    return sources;
}

bool IsImageFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return QFileInfo(path).isFile() && (suffix == QLatin1String("cue") || suffix == QLatin1String("toc"));
}

const QString kDriveBeingRipped = QStringLiteral("the drive is being ripped");

}  // namespace

TFrmMain* FrmMain = nullptr;

QString LocalPageUrl(const QString& fileName) {
    const QString program = QCoreApplication::applicationDirPath();
    const QString places[] = {program + "/doc/", program + "/../share/doc/kestra/"};
    QString path = places[0] + fileName;
    for (const QString& place : places) {
        if (QFileInfo::exists(place + fileName)) {
            path = place + fileName;
            break;
        }
    }
    return QUrl::fromLocalFile(QDir::cleanPath(path)).toString();
}

QString HelpPageUrl() {
    return LocalPageUrl(QStringLiteral("manual.html"));
}

QString HomePageUrl() {
    return LocalPageUrl(QStringLiteral("about.html"));
}

TFrmMain::TFrmMain(std::unique_ptr<platform::IWebOpener> opener, std::shared_ptr<IMci> mci, QWidget* parent)
    : QMainWindow(parent), opener_(std::move(opener)), driveToc_(RealDriveToc()) {
    BuildWindow();
    CreateComponents();
    CreateCdPlayer(std::move(mci));
    ConnectEvents();
}

void TFrmMain::CreateCdPlayer(std::shared_ptr<IMci> mci) {
    TCdPlayer::View view;
    view.RowCount = [this] { return ListView1->topLevelItemCount(); };
    view.LoadDiscToc = [this] { LoadDiscToc(); };
    view.EmptyList = [this] {
        ListView1->clear();
        ListView1->repaint();
    };
    view.ShowStatus = [this](const QString& text) { LblCD->setText(CdStatusText(text)); };
    cdPlayer_ = std::make_unique<TCdPlayer>(std::move(mci), std::move(view));
}

void TFrmMain::CreateComponents() {
    LameCoder1 = new TLameCoder(this, RealLameLibrary());
    LameCoder1->setObjectName(QStringLiteral("LameCoder1"));
    LameCoder1->SetDefaultExt(Mp3Extension());
    for (int i = 0; i < 5; ++i) {
        TEncoderSettingLists::FillList(i + 1, SettingLists[i]);
    }
    encoderSettings_ = new TEncoderSettingLists(LameCoder1, SettingLists, this);
    // A ripping library that fails to start is reported; the window still opens and the next rip
    // tries again.
    ui::Guard([this] { Ripper(); });
}

TCDRIP& TFrmMain::Ripper() {
    if (CDRIP1) {
        return *CDRIP1;
    }
    auto* ripper = new TCDRIP(this, std::make_shared<TRealCdRipLibrary>());
    ripper->setObjectName(QStringLiteral("CDRIP1"));
    ripper->SetCoder(LameCoder1);
    ripper->SetCDRomNum(0);
    TDriveTableClass& table = ripper->DriveTable();
    table.SetDriveType(GENERIC);
    table.SetReadMethod(READMMC);
    table.SetSetSpeed(SPEEDNONE);
    table.SetEndian(BIGENDIAN);
    table.SetEnableMode(ENABLENONE);
    table.SetDensity(16777216);
    table.SetAtapi(true);
    ripper->SetWriteWAV(true);
    ripper->SetVersion(QStringLiteral("111"));
    ripper->SetSpeed(32);
    CDRIP1 = ripper;
    RipJob1 = new TRipJob(this, *ripper);
    RipJob1->setObjectName(QStringLiteral("RipJob1"));
    ripJobView_ = std::make_unique<RipJobView>(*this);
    return *CDRIP1;
}

TFrmMain::~TFrmMain() {
    // The job's thread uses the ripper and coder, which go with the window.
    if (RipJob1) {
        RipJob1->Abandon();
    }
    ui::Guard([this] { FormDestroy(); });
    if (FrmMain == this) {
        FrmMain = nullptr;
    }
}

void TFrmMain::FormCreate() {
    FrmMain = this;
    // A failing step is shown like any handler's error; the steps after it are skipped and the
    // window opens regardless.
    ui::Guard([this] {
        driveToc_ = RealDriveToc();  // DriveHandle 0
        LoadDriveList();
        InitCdAudio();
        OpenHistoryFile();
        LoadCategoryList();
        LoadOptions();
        LoadSaveToList();
        EnableTimer();
    });
}

void TFrmMain::ConnectEvents() {
    auto on = [this](auto* sender, auto signal, void (TFrmMain::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { ui::Guard([this, handler] { (this->*handler)(); }); });
    };
    on(BtnToMP3, &QPushButton::clicked, &TFrmMain::BtnToMP3Click);
    on(BtnToWAV, &QPushButton::clicked, &TFrmMain::BtnToWAVClick);
    on(BtnStop, &QPushButton::clicked, &TFrmMain::BtnStopClick);
    on(BtnHistory, &QPushButton::clicked, &TFrmMain::BtnHistoryClick);
    on(BtnOption, &QPushButton::clicked, &TFrmMain::BtnOptionClick);
    on(BtnAddC, &QPushButton::clicked, &TFrmMain::BtnAddCClick);
    on(BtnPlay, &QPushButton::clicked, &TFrmMain::BtnPlayClick);
    on(BtnPlayStop, &QPushButton::clicked, &TFrmMain::BtnPlayStopClick);
    on(BtnPrv, &QPushButton::clicked, &TFrmMain::BtnPrvClick);
    on(BtnNext, &QPushButton::clicked, &TFrmMain::BtnNextClick);
    on(BtnEject, &QPushButton::clicked, &TFrmMain::BtnEjectClick);
    on(BtnCDDB, &QPushButton::clicked, &TFrmMain::BtnCDDBClick);
    on(CDROMList, &QComboBox::activated, &TFrmMain::CDROMListClick);
    on(ListView1, &QTreeWidget::itemClicked, &TFrmMain::ListView1Click);
    on(ListView1, &QTreeWidget::itemDoubleClicked, &TFrmMain::ListView1DblClick);
    on(MarkItems[0], &QAction::triggered, &TFrmMain::Mark1Click);
    on(MarkItems[1], &QAction::triggered, &TFrmMain::Clear2Click);
    on(MarkItems[2], &QAction::triggered, &TFrmMain::MarkAll1Click);
    on(MarkItems[3], &QAction::triggered, &TFrmMain::Clear1Click);
    on(MarkItems[4], &QAction::triggered, &TFrmMain::UnMark1Click);
    on(MarkItems[5], &QAction::triggered, &TFrmMain::UnMarkAll1Click);
    on(ShellTV->selectionModel(), &QItemSelectionModel::currentChanged, &TFrmMain::ShellTVChange);
    on(EdtMasterName, &QLineEdit::textChanged, &TFrmMain::EdtMasterNameChange);
    on(EdtSubName, &QLineEdit::textChanged, &TFrmMain::EdtSubNameChange);
    on(Timer1, &QTimer::timeout, &TFrmMain::Timer1Timer);
    on(Exit1, &QAction::triggered, &TFrmMain::Exit1Click);
    on(Help1, &QAction::triggered, &TFrmMain::Help1Click);
    on(HomePage1, &QAction::triggered, &TFrmMain::HomePage1Click);
    on(About1, &QAction::triggered, &TFrmMain::About1Click);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
    PlayWithEnterKey(ListView1, [this] { ui::Guard([this] { ListView1EnterKey(); }); });
}

// ---- start-up and close-down operations

bool TFrmMain::LoadDriveList() {
    const QString discs = DiscsFolder();
    QStringList drives = driveToc_->LoadDriveList();
    if (drives.isEmpty()) {
        noDriveText_ =
            QStringLiteral("No CD drive found \u2014 put disc images (.cue/.toc) into %1").arg(discs);
        CDROMList->setPlaceholderText(noDriveText_);
        CDROMList->setToolTip(noDriveText_);
        LblCD->setText(noDriveText_);
        return false;
    }
    noDriveText_.clear();
    CDROMList->setPlaceholderText(QString());
    CDROMList->setToolTip(QString());
    CDROMList->clear();
    CDROMList->addItems(drives);
    CDROMList->setCurrentIndex(0);
    if (const int leftOut = platform::DrivesLeftOut(); leftOut > 0) {
        LblMSG->setText((leftOut == 1 ? QStringLiteral("1 drive or image was left out")
                                      : QStringLiteral("%1 drives or images were left out").arg(leftOut)) +
                        QStringLiteral(" (at most %1 are listed)").arg(platform::kMaxDrives));
    }
    return true;
}

void TFrmMain::InitCdAudio() {
    // The replies do not matter: a machine without a CD-audio device starts and closes normally.
    cdPlayer_->InitCdAudio();
}

void TFrmMain::OpenHistoryFile() {
    history_ = std::make_unique<THistoryStore>();
}

void TFrmMain::LoadCategoryList() {
    ReplaceListKeepingText(CBoCategory, ListCategories());
}

void TFrmMain::LoadOptions() {
    encoderSettings_->LoadOptions();
}

void TFrmMain::LoadSaveToList() {
    const QStringList folders = ListSaveToFolders();
    ReplaceListKeepingText(CboDir, folders);
    // The folder used last is where the next rip most likely goes.
    if (!folders.isEmpty()) {
        ShowFolder(folders.last());
    }
}

void TFrmMain::RememberSaveToFolder(const QString& folder) {
    kestra::RememberSaveToFolder(folder);
    // Offer the folders again at once, the one just used last.
    LoadSaveToList();
}

void TFrmMain::EnableTimer() {
    Timer1->start();
}

void TFrmMain::LoadDiscToc() {
    ListView1->clear();
    TDriveToc::TocResult toc = driveToc_->LoadDiscToc(CDROMList->currentIndex());
    // The old disc's details described the list's names, which go with it; a disc's own CD-Text
    // gives the new list its album, artist and genre for the tags.
    discInfo_ = toc.disc;
    if (toc.rows.empty() || !toc.reason.isEmpty()) {
        // An image that cannot be read says why instead of showing an empty list without a word,
        // and one whose data is cut short says so before the user rips it.
        LblMSG->setText(toc.reason);
    }
    for (const TrackRow& row : toc.rows) {
        auto* item =
            new QTreeWidgetItem(ListView1, {row.id, row.masterName, row.subName, row.length, row.fileSize});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        item->setCheckState(0, Qt::Unchecked);
        item->setIcon(0, ui::TrackIcon(0));
    }
    if (ListView1->topLevelItemCount() > 0) {
        ListView1->setCurrentItem(ListView1->topLevelItem(0));
        ListView1->setFocus();
    }
}

void TFrmMain::PollDisc() {
    cdPlayer_->PollDisc();
}

void TFrmMain::CloseCDHandle() {
    driveToc_->CloseDrive();
}

void TFrmMain::ReleaseHistoryFile() {
    history_.reset();
}

QString TFrmMain::SendMci(const QString& command) {
    return cdPlayer_->SendMci(command);
}

// ---- frame events

void TFrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring a minimised window shows it again; reloading the disc then would drop every mark
    // and name, and the tracks of a running rip with them.
    if (!shownOnce_) {
        shownOnce_ = true;
        ui::CentreOnScreen(this);
        ui::Guard([this] { FormShow(); });
    }
}

void TFrmMain::FormShow() {
    if (CDROMList->count() > 0) {
        LoadDiscToc();
    }
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    bool allow = true;
    ui::Guard([this, &allow] { allow = FormCloseQuery(); });
    if (allow) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TFrmMain::FormCloseQuery() {
    // Quitting stops a rip part way and leaves its file half written, so the user decides; a rip
    // that is stopped ends at its next chunk, as "Stop" does, instead of reading on behind a closed
    // window.
    if (RipJob1 && RipJob1->Running()) {
        if (closeAfterJob_) {
            return false;  // stopping already; the window closes when the job has ended
        }
        const QString question = QStringLiteral("A rip is running. Stop it and quit?");
        if (!ui::Dialogs().Confirm(this, ui::ApplicationTitle(), question)) {
            return false;
        }
        // The job ends at its next chunk and finishes what it read; the window closes then.
        closeAfterJob_ = true;
        BtnStopClick();
        return false;
    }
    CloseCDHandle();
    InitCdAudio();  // stops the CD if it plays
    return true;
}

void TFrmMain::FormDestroy() {
    ReleaseHistoryFile();
    // The about page closes every run; it is a local page, so this needs no network.
    opener_->Open(HomePageUrl().toStdString());
}

// ---- control events

void TFrmMain::BtnHistoryClick() {
    // Each opening reads the store afresh; the window goes when it closes.
    TFrmHistory history(this, MakeHistoryPlayers, [this] { BtnPlayStopClick(); });
    history.exec();
}

void TFrmMain::BtnOptionClick() {
    encoderSettings_->BtnOptionClick(this);
}

void TFrmMain::BtnAddCClick() {
    QString value;
    if (!ui::Dialogs().InputQuery(this, QStringLiteral("Input new category"), QStringLiteral("New category:"),
                                  value)) {
        return;
    }
    const QString name = value.trimmed();
    for (int i = 0; i < CBoCategory->count(); ++i) {
        if (CBoCategory->itemText(i).trimmed() == name) {
            ui::Dialogs().ShowMessage(this, QStringLiteral("Input error!"));
            return;
        }
    }
    CBoCategory->addItem(name);
    CBoCategory->setCurrentIndex(CBoCategory->count() - 1);
    AppendCategory(name);
}

bool TFrmMain::JobReads(int drive) const {
    return RipJob1 && RipJob1->Running() && drive >= 0 && drive == jobDrive_;
}

void TFrmMain::ShowCdNotice(const QString& text) {
    cdNotice_ = text;
    LblCD->setText(CdStatusText(text));
}

QString TFrmMain::CdStatusText(const QString& playerText) const {
    if (!noDriveText_.isEmpty()) {
        return noDriveText_;
    }
    return cdNotice_.isEmpty() ? playerText : cdNotice_;
}

void TFrmMain::BtnPlayClick() {
    // Both would read the disc at once: the rip would slow to a crawl and the sound would stutter.
    if (JobReads(CDROMList->currentIndex())) {
        ShowCdNotice(QStringLiteral("Cannot play: ") + kDriveBeingRipped);
        return;
    }
    cdNotice_.clear();
    cdPlayer_->Play();
}

void TFrmMain::BtnPlayStopClick() {
    cdNotice_.clear();
    cdPlayer_->Stop();
}

void TFrmMain::BtnPrvClick() {
    cdNotice_.clear();
    cdPlayer_->Previous();
}

void TFrmMain::BtnNextClick() {
    cdNotice_.clear();
    cdPlayer_->Next();
}

void TFrmMain::BtnEjectClick() {
    if (JobReads(CDROMList->currentIndex())) {
        ShowCdNotice(QStringLiteral("Cannot eject: ") + kDriveBeingRipped);
        return;
    }
    cdNotice_.clear();
    BtnEject->setText(cdPlayer_->Eject());
}

void TFrmMain::BtnCDDBClick() {
    if (CDROMList->currentIndex() < 0) {
        PBarCDDB->setValue(0);
        ui::Dialogs().ShowMessage(this, QStringLiteral("No CD drive: there is no disc to look up."));
        return;
    }
    if (JobReads(CDROMList->currentIndex())) {
        ShowCdNotice(QStringLiteral("Cannot look the disc up: ") + kDriveBeingRipped);
        return;
    }
    // The window repaints while the server answers, but input and the disc poll wait: a second
    // lookup, a disc change or closing the window would take the drive from under the call.
    const bool polling = Timer1->isActive();
    Timer1->stop();
    const auto restart = qScopeGuard([this, polling] {
        if (polling) {
            Timer1->start();
        }
    });
    TCddbLookup::View view;
    view.SelectedDrive = [this] { return CDROMList->currentIndex(); };
    view.SetProgress = [this](int percent) { PBarCDDB->setValue(percent); };
    view.ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    view.ClearMessageLine = [this] { LblMSG->clear(); };
    bool told = false;
    view.ShowMessage = [this, &told](const QString& text) {
        told = true;
        ui::Dialogs().ShowMessage(this, text);
    };
    view.SetNames = [this](int row, const QString& masterName, const QString& subName) {
        QTreeWidgetItem* item = ListView1->topLevelItem(row);
        if (item == nullptr) {
            return false;
        }
        item->setText(kColSubName, subName);
        item->setText(kColMasterName, masterName);
        return true;
    };
    view.SelectFirstRow = [this] {
        if (ListView1->topLevelItemCount() > 0) {
            ListView1->setCurrentItem(ListView1->topLevelItem(0));
            ListView1->setFocus();
        }
    };
    TCddbLookup lookup(*driveToc_, *cddb_, std::move(view));
    lookup.LookUpDisc();
    discInfo_ = lookup.Disc();
    // A lookup that completed names every track of the table; one that failed leaves the bar where
    // it stopped, and one that found no disc to open says nothing of its own.
    if (discInfo_.titles.isEmpty()) {
        PBarCDDB->setValue(0);
        if (!told) {
            ui::Dialogs().ShowMessage(this,
                                      QStringLiteral("No disc in the drive: there is nothing to look up."));
        }
        return;
    }
    ShowSelectedRowNames();
}

void TFrmMain::ShowSelectedRowNames() {
    QTreeWidgetItem* row = FirstSelectedRow(ListView1);
    if (row == nullptr) {
        return;
    }
    // The rows hold these names already: the boxes only show them, so their naming rules, which
    // would give every row the box's Master Name, do not run.
    const QSignalBlocker master(EdtMasterName);
    const QSignalBlocker sub(EdtSubName);
    EdtMasterName->setText(row->text(kColMasterName));
    EdtSubName->setText(row->text(kColSubName));
}

void TFrmMain::CDROMListClick() {
    // Reading the new drive's table empties the track list, and with it the rows the job rips.
    if (RipJob1 && RipJob1->Running()) {
        CDROMList->setCurrentIndex(jobDrive_);
        ShowCdNotice(QStringLiteral("Cannot change the drive: it is being ripped"));
        return;
    }
    cdNotice_.clear();
    // The device plays the drive the list shows, not always the first one.
    cdPlayer_->SelectDrive(CDROMList->currentIndex());
    LoadDiscToc();
    if (QTreeWidgetItem* selected = FirstSelectedRow(ListView1)) {
        // Set like typing, so the naming rules run.
        EdtMasterName->setText(TrimControls(selected->text(kColMasterName)));
        EdtSubName->setText(selected->text(kColSubName));
    }
}

void TFrmMain::ListView1Click() {
    if (QTreeWidgetItem* row = FirstSelectedRow(ListView1)) {
        EdtMasterName->setText(row->text(kColMasterName));
        EdtSubName->setText(row->text(kColSubName));
    }
    // The name boxes' rules may have changed the rows, so look again.
    if (QTreeWidgetItem* row = FirstSelectedRow(ListView1)) {
        cdPlayer_->SelectedTrack = ListView1->indexOfTopLevelItem(row) + 1;
    }
}

void TFrmMain::Mark1Click() {
    ApplyMarkCommand(ListView1, MarkCommand::Mark);
}

void TFrmMain::Clear2Click() {
    ApplyMarkCommand(ListView1, MarkCommand::Clear);
}

void TFrmMain::MarkAll1Click() {
    ApplyMarkCommand(ListView1, MarkCommand::MarkAll);
}

void TFrmMain::Clear1Click() {
    ApplyMarkCommand(ListView1, MarkCommand::ClearAll);
}

void TFrmMain::UnMark1Click() {
    ApplyMarkCommand(ListView1, MarkCommand::UnMark);
}

void TFrmMain::UnMarkAll1Click() {
    ApplyMarkCommand(ListView1, MarkCommand::UnMarkAll);
}

void TFrmMain::ListView1DblClick() {
    BtnPlayClick();
}

// The keyboard's way to a row is not a click: the selection, not the last clicked row, says which
// track plays.
void TFrmMain::ListView1EnterKey() {
    if (QTreeWidgetItem* row = FirstSelectedRow(ListView1)) {
        cdPlayer_->SelectedTrack = ListView1->indexOfTopLevelItem(row) + 1;
        BtnPlayClick();
    }
}

void TFrmMain::EdtMasterNameChange() {
    ApplyMasterNameBox(ListView1, EdtMasterName->text(), EdtSubName->text());
}

void TFrmMain::EdtSubNameChange() {
    ApplySubNameBox(ListView1, EdtMasterName->text(), EdtSubName->text());
}

void TFrmMain::ShellTVChange() {
    QModelIndex folder = ShellTV->currentIndex();
    if (!keepBoxText_) {
        CboDir->setEditText(folder.isValid() ? folderModel_->filePath(folder) : QString());
    }
    if (folder.isValid()) {
        ShellLV->setRootIndex(fileModel_->setRootPath(folderModel_->filePath(folder)));
    }
}

void TFrmMain::SelectDriveArgument(const QString& argument) {
    if (argument.isEmpty()) {
        return;
    }
    if (RipJob1 && RipJob1->Running()) {
        ShowCdNotice(QStringLiteral("Cannot change to %1: ").arg(argument) + kDriveBeingRipped);
        return;
    }
    const int drive = IndexOfDriveArgument(argument);
    if (drive < 0) {
        ShowCdNotice(QStringLiteral("No drive or disc image %1").arg(argument));
        return;
    }
    CDROMList->setCurrentIndex(drive);
    if (shownOnce_) {
        CDROMListClick();
    } else {
        cdPlayer_->SelectDrive(drive);
    }
}

int TFrmMain::IndexOfDriveArgument(const QString& argument) {
    const QString source = DriveSourceOf(argument);
    int drive = FindDriveSource(DriveSources(), source);
    if (drive >= 0 || !IsImageFile(source)) {
        return drive < CDROMList->count() ? drive : -1;
    }
    // An image from elsewhere joins the end of the list, where no entry changes what it opens.
    std::optional<platform::DriveInfo> image =
        platform::ResolveDrive(QFile::encodeName(source).toStdString());
    if (!image) {
        return -1;
    }
    std::vector<platform::DriveInfo> drives = platform::ListDrives();
    drives.push_back(*image);
    platform::OverrideDriveList(drives);
    const int previous = CDROMList->currentIndex();
    if (!LoadDriveList()) {
        return -1;
    }
    CDROMList->setCurrentIndex(previous);
    drive = static_cast<int>(drives.size()) - 1;
    return drive < CDROMList->count() ? drive : -1;
}

void TFrmMain::LaterStart(const QString& driveArgument) {
    ui::Guard([this, &driveArgument] {
        BringToFront();
        SelectDriveArgument(driveArgument);
    });
}

void TFrmMain::BringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TFrmMain::Timer1Timer() {
    PollDisc();
    QCoreApplication::processEvents();
}

void TFrmMain::Exit1Click() {
    close();
}

void TFrmMain::Help1Click() {
    opener_->Open(HelpPageUrl().toStdString());
}

void TFrmMain::HomePage1Click() {
    opener_->Open(HomePageUrl().toStdString());
}

void TFrmMain::About1Click() {
    // Each opening makes a new window; the main window owns them all until it goes.
    auto* about = new TFrmAbout(this, *opener_, EncoderVersionText(LameCoder1->LameVersion()));
    about->exec();
}

}  // namespace kestra
