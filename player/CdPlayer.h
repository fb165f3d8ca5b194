#pragma once

// The audio-CD player of the main window: it sends command strings to the CD-audio device and reads
// its short text replies; the sound goes from the drive to the output by the device itself. The
// device works in the tmsf time format, so a position reads track:minutes:seconds:frames.
//
// Every poll and command processes pending user-interface events between its commands, so clicks
// and timer ticks run in the middle of a poll, and a tick may run a poll inside the running one.

#include <QString>
#include <functional>
#include <memory>

#include "player/Mci.h"

namespace kestra {

class TCdPlayer {
public:
    // What the player needs of the window's track list and status line. An empty one is skipped.
    struct View {
        std::function<int()> RowCount;
        std::function<void()> LoadDiscToc;  // rebuild the list from the disc
        std::function<void()> EmptyList;    // empty the list and repaint it
        std::function<void(const QString&)> ShowStatus;
    };

    TCdPlayer(std::shared_ptr<IMci> mci, View view);
    ~TCdPlayer();
    TCdPlayer(const TCdPlayer&) = delete;
    TCdPlayer& operator=(const TCdPlayer&) = delete;

    // One command; the reply is at most 19 characters, and empty when the command failed. `result`,
    // when given, receives the device's result (0 = success).
    QString SendMci(const QString& command, std::uint32_t* result = nullptr);

    // Opens the device shareable, stops it and sets the tmsf time format; the replies do not matter.
    void InitCdAudio();

    // One status poll: notices a disc coming (reopens the device, rebuilds an empty list) or going
    // (empties the list), and shows where the disc is, or why the last play failed. A reply that is
    // not a number ends the poll quietly, keeping the values already taken.
    void PollDisc();

    // From SelectedTrack to the end of the disc. A play the device refuses shows why ("Cannot play:
    // no disc"), and the polls keep showing it in place of the position until the next command of
    // the player or a change of disc.
    void Play();
    void Stop();
    void Previous();  // the track before CurrentTrack; seeks there while not playing
    void Next();      // the track after CurrentTrack; seeks there while not playing
    // Opens the tray, or closes it when the last Eject opened it; gives the button's new caption.
    QString Eject();
    // The drive of the window's drive list that the device plays from now on.
    void SelectDrive(int driveIndex);

    // "[3]  01:25 / 04:10": the track and position of the last poll, and the length of that track.
    QString StatusLine() const;
    QString EjectCaption() const;

    // Track numbers are not checked against the disc: the device refuses one outside it.
    int SelectedTrack = 0;  // the track Play starts: the clicked row's position + 1
    int CurrentTrack = 0;   // from the last position reply
    int TrackCount = 0;
    QString PositionMinutes;
    QString PositionSeconds;
    QString LengthMinutes;  // of CurrentTrack
    QString LengthSeconds;
    bool IsPlaying = false;  // the last mode reply began with "playing"
    bool DoorOpen = false;   // follows only the player's own Eject, not the tray

private:
    enum class Presence { Present, Arrived, Absent };
    // Each returns false when the player went away or a reply was not a number.
    bool StillHere();
    bool AskPresence(Presence& presence);
    bool Reopen();
    bool ReadStatus();
    void ShowNoDisc();
    void PlayOrSeek(int track);
    void PlayFrom(int track);
    void ShowStatus(const QString& text);

    std::shared_ptr<IMci> mci_;
    View view_;
    // Lets a poll notice, after processing events, that the player was destroyed meanwhile.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int pollDepth_ = 0;
    QString failure_;  // why the last play failed, while it is still the news
};

}  // namespace kestra
