// The history window's real players: TMPEGPlayer over mpegdll.so and the WAV player.

#include "app/HistoryPlayers.h"

#include <QPointer>

#include "player/MPEGPlay.h"
#include "player/WavPlayer.h"

namespace kestra {
namespace {

class RealPlayers final : public IHistoryPlayers {
public:
    // MP as the window creates it: no timer, no events, the default sound output, whole files.
    explicit RealPlayers(QObject* owner) : mp_(new TMPEGPlayer(owner)) {
        mp_->SetFromStream(false);
        mp_->SetPlayerPriority(TPlayPriority::Normal);
        mp_->SetUseTimer(false);
        mp_->SetTimerFreq(0);
        mp_->SetAutoPlay(false);
        mp_->SetOutputDevice(TOutputDevice::wavemapper);
        mp_->SetStartPos(0);
        mp_->SetEndPos(0);
    }
    ~RealPlayers() override {
        if (mp_ && mp_->parent() == nullptr)
            delete mp_;
    }

    void LoadDecoder(const QString& folder) override {
        mp_->SetPathToDLL(folder);
        mp_->LoadDecoder();
    }
    void PlayMp3(const QString& path) override {
        mp_->SetStreamName(path);
        mp_->StartPlay();
    }
    void CloseMp3() override { mp_->CloseInput(); }
    void PlayWav(const QString& path) override {
        wav_.Close();
        wav_.SetFileName(path);
        wav_.Open();
        wav_.Play();
    }
    void CloseWav() override { wav_.Close(); }
    void UnloadDecoder() override {
        if (mp_->Loaded())
            mp_->UnloadDecoder();
    }

private:
    QPointer<TMPEGPlayer> mp_;
    TWavPlayer wav_;
};

}  // namespace

std::unique_ptr<IHistoryPlayers> MakeHistoryPlayers(QObject* owner) {
    return std::make_unique<RealPlayers>(owner);
}

}  // namespace kestra
