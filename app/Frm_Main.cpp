#include "app/Frm_Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "disc/DriveToc.h"
#include "ui/error_display.h"
#include "ui/track_icons.h"

namespace kestra {
namespace {

// Removes leading and trailing characters with codes 0 to 32, as the row captions are trimmed.
QString TrimControls(const QString& text) {
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].unicode() <= 32) ++first;
    while (last > first && text[last - 1].unicode() <= 32) --last;
    return text.mid(first, last - first);
}

}  // namespace

TFrmMain* FrmMain = nullptr;

TFrmMain::TFrmMain(std::unique_ptr<platform::IWebOpener> opener, QWidget* parent)
    : QMainWindow(parent), opener_(std::move(opener)), driveToc_(std::make_unique<TDriveToc>()) {
    BuildWindow();
    ConnectEvents();
}

TFrmMain::~TFrmMain() {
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
        driveToc_ = std::make_unique<TDriveToc>();  // DriveHandle 0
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
        connect(sender, signal, this, [this, handler] { ui::Guard([this, handler] { (this->*handler)(); }); });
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
    on(EdtMasterName, &QLineEdit::textChanged, &TFrmMain::EdtMasterNameChange);
    on(EdtSubName, &QLineEdit::textChanged, &TFrmMain::EdtSubNameChange);
    on(Timer1, &QTimer::timeout, &TFrmMain::Timer1Timer);
    on(Exit1, &QAction::triggered, &TFrmMain::Exit1Click);
    on(Help1, &QAction::triggered, &TFrmMain::Help1Click);
    on(HomePage1, &QAction::triggered, &TFrmMain::HomePage1Click);
    on(About1, &QAction::triggered, &TFrmMain::About1Click);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
}

// ---- start-up and close-down operations

bool TFrmMain::LoadDriveList() {
    QStringList drives = driveToc_->LoadDriveList();
    if (drives.isEmpty()) {
        return false;
    }
    CDROMList->clear();
    CDROMList->addItems(drives);
    CDROMList->setCurrentIndex(0);
    return true;
}

void TFrmMain::InitCdAudio() {
    // The replies do not matter: a machine without a CD-audio device starts and closes normally.
    SendMci(QStringLiteral("open cdaudio wait shareable"));
    SendMci(QStringLiteral("stop cdaudio"));
    SendMci(QStringLiteral("set cdaudio time format tmsf wait"));
}

void TFrmMain::OpenHistoryFile() {}

void TFrmMain::LoadCategoryList() {}

void TFrmMain::LoadOptions() {}

void TFrmMain::LoadSaveToList() {}

void TFrmMain::EnableTimer() { Timer1->start(); }

void TFrmMain::LoadDiscToc() {
    ListView1->clear();
    TDriveToc::TocResult toc = driveToc_->LoadDiscToc(CDROMList->currentIndex());
    if (!toc.opened) {
        LblMSG->clear();
    }
    for (const TrackRow& row : toc.rows) {
        auto* item = new QTreeWidgetItem(ListView1, {row.id, row.masterName, row.subName, row.length, row.fileSize});
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        item->setCheckState(0, Qt::Unchecked);
        item->setIcon(0, ui::TrackIcon(0));
    }
    if (ListView1->topLevelItemCount() > 0) {
        ListView1->setCurrentItem(ListView1->topLevelItem(0));
        ListView1->setFocus();
    }
}

void TFrmMain::PollDisc() {}

void TFrmMain::CloseCDHandle() { driveToc_->CloseDrive(); }

void TFrmMain::ReleaseHistoryFile() {}

QString TFrmMain::SendMci(const QString&) { return QString(); }

// ---- frame events

void TFrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        CentreOnScreen();
    }
    ui::Guard([this] { FormShow(); });
}

void TFrmMain::FormShow() {
    if (CDROMList->count() > 0) {
        LoadDiscToc();
    }
}

void TFrmMain::CentreOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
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
    CloseCDHandle();
    InitCdAudio();  // stops the CD if it plays
    return true;
}

void TFrmMain::FormDestroy() {
    ReleaseHistoryFile();
    opener_->Open(kHomePageUrl);
}

// ---- control events

void TFrmMain::BtnToMP3Click() {}

void TFrmMain::BtnToWAVClick() {}

void TFrmMain::BtnStopClick() {}

void TFrmMain::BtnHistoryClick() {}

void TFrmMain::BtnOptionClick() {}

void TFrmMain::BtnAddCClick() {}

void TFrmMain::BtnPlayClick() {}

void TFrmMain::BtnPlayStopClick() {}

void TFrmMain::BtnPrvClick() {}

void TFrmMain::BtnNextClick() {}

void TFrmMain::BtnEjectClick() {}

void TFrmMain::BtnCDDBClick() {}

void TFrmMain::CDROMListClick() {
    LoadDiscToc();
    QTreeWidgetItem* selected = ListView1->currentItem();
    if (selected && selected->isSelected()) {
        // Set like typing, so the naming rules run.
        EdtMasterName->setText(TrimControls(selected->text(1)));
        EdtSubName->setText(selected->text(2));
    }
}

void TFrmMain::ListView1Click() {}

void TFrmMain::ListView1DblClick() { BtnPlayClick(); }

void TFrmMain::EdtMasterNameChange() {}

void TFrmMain::EdtSubNameChange() {}

void TFrmMain::ShellTVChange() {}

void TFrmMain::Timer1Timer() { PollDisc(); }

void TFrmMain::Exit1Click() { close(); }

void TFrmMain::Help1Click() { opener_->Open(kHelpPageUrl); }

void TFrmMain::HomePage1Click() { opener_->Open(kHomePageUrl); }

void TFrmMain::About1Click() {}

}  // namespace kestra
