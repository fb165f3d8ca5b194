#pragma once

// The two players of the history window: MP3 files through TMPEGPlayer (component MP), WAV files
// through the WAV player (MediaPlayer1). The window calls them only through this interface, so that
// its tests can record what it asked for.

#include <QString>
#include <memory>

class QObject;

namespace kestra {

class IHistoryPlayers {
public:
    virtual ~IHistoryPlayers() = default;
    // MP.PathToDLL := folder, MP.LoadDecoder. Raises TMPEGError.
    virtual void LoadDecoder(const QString& folder) = 0;
    // MP.StreamName := path (closing an open input), MP.StartPlay. Raises TMPEGError.
    virtual void PlayMp3(const QString& path) = 0;
    // MP.CloseInput.
    virtual void CloseMp3() = 0;
    // MediaPlayer1: close, FileName := path, Open, Play. Raises EKestraError with the reason.
    virtual void PlayWav(const QString& path) = 0;
    // MediaPlayer1: close.
    virtual void CloseWav() = 0;
    // MP.UnloadDecoder when its library is loaded (closing an open input first).
    virtual void UnloadDecoder() = 0;
};

// The real players, owned by `owner` (the history window).
std::unique_ptr<IHistoryPlayers> MakeHistoryPlayers(QObject* owner);

}  // namespace kestra
