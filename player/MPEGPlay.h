#pragma once

// TMPEGPlayer: MP3 files played through the decoder library mpegdll.so, which it loads at run time
// from the folder in PathToDLL. The library is its seam: the program loads the real one built
// beside it, tests load a scripted one from another folder. Errors are TMPEGError.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/error.h"

class QTimer;

namespace kestra {

class TMPEGError : public EKestraError {
public:
    TMPEGError(const std::string& message, std::uint8_t errorCode)
        : EKestraError(message), code_(errorCode) {}
    std::uint8_t ErrorCode() const { return code_; }

private:
    std::uint8_t code_;
};

// The library's error texts by code; codes without a text of their own name their number.
QString MpegErrorText(std::int32_t code);

// A format of the sound as played: from which byte of the PCM handed to the output, at what rate
// and in how many channels.
struct TPlayedFormat {
    std::int64_t FromByte = 0;
    std::int32_t Rate = 0;
    std::int32_t Channels = 0;
};

enum class TPlayPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
enum class TOutputDevice { wavemapper, pcmfile };

// The library file name, with "/" between folder and name unless the folder already ends in one;
// an empty folder gives the bare name, which the dynamic loader looks for on its own paths.
QString MpegLibraryPath(const QString& folder);

using TMpegNotifyEvent = std::function<void(QObject* Sender)>;
using TPosUpdateEvent = std::function<void(std::int32_t Pos, std::int32_t Len)>;
using TOpenStreamEvent = std::function<void(bool& Nonseekable, void*& Context)>;
using TCloseStreamEvent = std::function<void(void* Context)>;
using TRestartStreamEvent = std::function<void(void* Context, bool& res)>;
using TReadStreamEvent =
    std::function<void(void* Context, void* read_buffer, std::int32_t nNumberOfBytesToRead,
                       std::int32_t& nNumberOfBytesRead, bool& res)>;
using TSeekStreamEvent =
    std::function<void(void* Context, std::int32_t numbytes, std::int32_t MoveMethod, std::int32_t& res)>;
using TGetStreamSizeEvent = std::function<void(void* Context, std::int32_t& res)>;

class TMPEGPlayer : public QObject {
    Q_OBJECT

public:
    explicit TMPEGPlayer(QObject* owner);
    // Leaves the library loaded, as its owner may share it; an input still open is closed first,
    // so that the library's thread never writes into a player that is gone.
    ~TMPEGPlayer() override;

    const QString& PathToDLL() const { return pathToDLL_; }
    void SetPathToDLL(const QString& value) { pathToDLL_ = value; }
    const QString& StreamName() const { return streamName_; }
    // Closes an open input.
    void SetStreamName(const QString& value);
    bool FromStream() const { return fromStream_; }
    void SetFromStream(bool value) { fromStream_ = value; }
    bool AutoPlay() const { return autoPlay_; }
    void SetAutoPlay(bool value) { autoPlay_ = value; }
    std::int32_t StartPos() const { return startPos_; }
    void SetStartPos(std::int32_t value) { startPos_ = value; }
    std::int32_t EndPos() const { return endPos_; }
    void SetEndPos(std::int32_t value) { endPos_ = value; }
    TPlayPriority PlayerPriority() const;
    // Sends the priority to a loaded library at once.
    void SetPlayerPriority(TPlayPriority value);
    // pcmfile gives the library's file device only when OutFilename is already set.
    TOutputDevice OutputDevice() const {
        return deviceCode_ == 0 ? TOutputDevice::wavemapper : TOutputDevice::pcmfile;
    }
    void SetOutputDevice(TOutputDevice value);
    const QString& OutFilename() const { return outFilename_; }
    void SetOutFilename(const QString& value) { outFilename_ = value; }
    bool UseTimer() const { return useTimer_; }
    void SetUseTimer(bool value) { useTimer_ = value; }
    std::int32_t TimerFreq() const { return timerFreq_; }
    // 0 also clears UseTimer; a timer already made keeps its interval.
    void SetTimerFreq(std::int32_t value);
    std::int32_t PlayedXTimes() const { return playedXTimes_; }

    // Read-only state, for the owner and tests.
    bool Loaded() const { return library_ != nullptr; }
    bool Opened() const { return opened_; }
    bool Playing() const { return playing_; }
    bool Paused() const { return paused_; }
    bool EndReached() const;
    std::int32_t InputLength() const { return inputLength_; }
    std::int32_t LastErrorCode() const { return lastErrorCode_; }
    // The position timer; null until LoadDecoder.
    QTimer* Timer() const { return timer_; }

    TOpenStreamEvent OnOpenStream;
    TCloseStreamEvent OnCloseStream;
    TRestartStreamEvent OnRestartStream;
    TReadStreamEvent OnReadStream;
    TSeekStreamEvent OnSeekStream;
    TGetStreamSizeEvent OnGetStreamSize;
    TPosUpdateEvent OnPosUpdate;
    TMpegNotifyEvent OnPlayEnd;

    void LoadDecoder();
    void UnloadDecoder();
    void OpenInput();
    void StartPlay();
    void PausePlay(bool Value);
    void RestartPlay();
    void CloseInput();
    std::int32_t CurrentPosition();
    std::int32_t QueryLength();
    // The formats of the sound played since the last StartPlay, the first being the one it began
    // with; more than one when the MP3 changes its rate or channels on the way. Empty when the library
    // does not tell.
    std::vector<TPlayedFormat> PlayedFormats();

public slots:
    virtual void TimerTick(QObject* Sender);

private:
    struct Library;

    void RequireLoaded() const;
    void Check();
    void StartTimer();

    QString pathToDLL_;
    QString streamName_;
    bool fromStream_ = false;
    bool autoPlay_ = false;
    std::int32_t startPos_ = 0;
    std::int32_t endPos_ = 0;
    std::int32_t priority_ = 0;
    std::int32_t deviceCode_ = 0;
    QString outFilename_;
    bool useTimer_ = false;
    std::int32_t timerFreq_ = 0;
    std::int32_t playedXTimes_ = 0;

    std::unique_ptr<Library> library_;
    bool opened_ = false;
    bool playing_ = false;
    bool paused_ = false;
    std::uint8_t endReached_ = 0;  // written by the library's thread, read by TimerTick
    std::int32_t inputLength_ = 0;
    std::int32_t lastErrorCode_ = 0;
    QTimer* timer_ = nullptr;
};

}  // namespace kestra
