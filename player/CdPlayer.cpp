#include "player/CdPlayer.h"

#include <QByteArray>
#include <exception>
#include <utility>

namespace kestra {
namespace {

// The reply buffer handed to the device, its terminating zero included.
constexpr std::uint32_t kReplyLength = 20;

// A device that keeps every command waiting lets tick after tick start a poll inside the running
// one; past this depth a tick is skipped instead of growing the stack without end.
constexpr int kMaxPollDepth = 8;

// A disc that has just come is met once; a device whose two presence answers keep differing is
// reopened once per poll, and the next tick tries again, so the poll always ends.
constexpr int kMaxReopens = 1;

bool ToNumber(const QString& text, int& number) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok) {
        number = value;
    }
    return ok;
}

}  // namespace

TCdPlayer::TCdPlayer(std::shared_ptr<IMci> mci, View view) : mci_(std::move(mci)), view_(std::move(view)) {}

TCdPlayer::~TCdPlayer() {
    *alive_ = false;
}

QString TCdPlayer::SendMci(const QString& command, std::uint32_t* result) {
    // Cleared before each command, so a failed command leaves an empty reply.
    char reply[kReplyLength] = {};
    const QByteArray text = command.toLatin1();
    const std::uint32_t code = mci_->SendString(text.constData(), reply, kReplyLength);
    if (result != nullptr) {
        *result = code;
    }
    reply[kReplyLength - 1] = '\0';
    return QString::fromLatin1(reply);
}

void TCdPlayer::InitCdAudio() {
    SendMci(QStringLiteral("open cdaudio wait shareable"));
    SendMci(QStringLiteral("stop cdaudio"));
    SendMci(QStringLiteral("set cdaudio time format tmsf wait"));
}

void TCdPlayer::PollDisc() {
    if (pollDepth_ >= kMaxPollDepth) {
        return;
    }
    const std::shared_ptr<bool> alive = alive_;
    ++pollDepth_;
    try {
        for (int reopens = 0;; ++reopens) {
            Presence presence = Presence::Absent;
            if (!AskPresence(presence)) {
                break;
            }
            if (presence == Presence::Present) {
                ReadStatus();
                break;
            }
            if (presence == Presence::Absent) {
                ShowNoDisc();
                break;
            }
            if (reopens == kMaxReopens || !Reopen()) {
                break;
            }
        }
    } catch (const std::exception&) {
        // A poll fails quietly; the next tick polls again.
    }
    if (*alive) {
        --pollDepth_;
    }
}

// The poll no longer serves window events between its questions (the rip job runs beside the
// window, so nothing needs the loop turned here); a reply may still come from a device that went.
bool TCdPlayer::StillHere() {
    return *alive_;
}

bool TCdPlayer::AskPresence(Presence& presence) {
    const QString query = QStringLiteral("status cdaudio media present");
    if (!StillHere()) {
        return false;
    }
    if (SendMci(query) == QLatin1String("true")) {
        presence = Presence::Present;
        return true;
    }
    if (!StillHere()) {
        return false;
    }
    presence = SendMci(query) == QLatin1String("true") ? Presence::Arrived : Presence::Absent;
    return true;
}

bool TCdPlayer::Reopen() {
    failure_.clear();  // about the disc that went
    // "close all" drops the device opened before the disc came, which would not see the new disc.
    for (const char* command :
         {"close all", "open cdaudio wait shareable", "stop cdaudio", "set cdaudio time format tmsf wait"}) {
        if (!StillHere()) {
            return false;
        }
        SendMci(QLatin1String(command));
    }
    return true;
}

bool TCdPlayer::ReadStatus() {
    if (view_.RowCount && view_.LoadDiscToc && view_.RowCount() == 0) {
        const std::shared_ptr<bool> alive = alive_;
        view_.LoadDiscToc();
        if (!*alive) {
            return false;
        }
    }
    if (!StillHere()) {
        return false;
    }
    // tt:mm:ss:ff
    const QString position = SendMci(QStringLiteral("status cdaudio position"));
    PositionMinutes = position.mid(3, 2);
    PositionSeconds = position.mid(6, 2);
    if (!ToNumber(position.left(2), CurrentTrack) || !StillHere()) {
        return false;
    }
    if (!ToNumber(SendMci(QStringLiteral("status cdaudio number of tracks")), TrackCount) || !StillHere()) {
        return false;
    }
    // mm:ss:ff
    const QString length =
        SendMci(QStringLiteral("status cdaudio length track ") + QString::number(CurrentTrack));
    LengthSeconds = length.mid(3, 2);
    LengthMinutes = length.left(2);
    if (!StillHere()) {
        return false;
    }
    IsPlaying = SendMci(QStringLiteral("status cdaudio mode")).left(7) == QLatin1String("playing");
    if (IsPlaying) {
        failure_.clear();
    }
    ShowStatus(failure_.isEmpty() ? StatusLine() : failure_);
    return true;
}

void TCdPlayer::ShowStatus(const QString& text) {
    if (view_.ShowStatus) {
        view_.ShowStatus(text);
    }
}

void TCdPlayer::ShowNoDisc() {
    failure_.clear();
    ShowStatus(QStringLiteral("no disc"));
    if (view_.RowCount && view_.EmptyList && view_.RowCount() > 0) {
        view_.EmptyList();
    }
}

QString TCdPlayer::StatusLine() const {
    return QStringLiteral("[%1]  %2:%3 / %4:%5")
        .arg(CurrentTrack)
        .arg(PositionMinutes, PositionSeconds, LengthMinutes, LengthSeconds);
}

void TCdPlayer::Play() {
    PlayFrom(SelectedTrack);
}

void TCdPlayer::PlayFrom(int track) {
    std::uint32_t result = 0;
    SendMci(QStringLiteral("play cdaudio from ") + QString::number(track), &result);
    if (result == 0) {
        failure_.clear();
        return;
    }
    failure_ = QStringLiteral("Cannot play: ") + mci_->ErrorText(result);
    ShowStatus(failure_);
}

void TCdPlayer::Stop() {
    failure_.clear();
    SendMci(QStringLiteral("stop cdaudio"));
}

void TCdPlayer::Previous() {
    PlayOrSeek(CurrentTrack - 1);
}

void TCdPlayer::Next() {
    PlayOrSeek(CurrentTrack + 1);
}

void TCdPlayer::PlayOrSeek(int track) {
    if (IsPlaying) {
        PlayFrom(track);
        return;
    }
    failure_.clear();
    SendMci(QStringLiteral("seek cdaudio to ") + QString::number(track));
}

QString TCdPlayer::Eject() {
    failure_.clear();
    SendMci(DoorOpen ? QStringLiteral("set cdaudio door closed") : QStringLiteral("set cdaudio door open"));
    DoorOpen = !DoorOpen;
    return EjectCaption();
}

QString TCdPlayer::EjectCaption() const {
    return DoorOpen ? QStringLiteral("Close") : QStringLiteral("Eject");
}

void TCdPlayer::SelectDrive(int driveIndex) {
    failure_.clear();
    mci_->SelectDrive(driveIndex);
}

}  // namespace kestra
