// Placeholder until the players land: nothing plays.

#include "app/HistoryPlayers.h"

namespace kestra {
namespace {

class SilentPlayers final : public IHistoryPlayers {
public:
    void LoadDecoder(const QString&) override {}
    void PlayMp3(const QString&) override {}
    void CloseMp3() override {}
    void PlayWav(const QString&) override {}
    void CloseWav() override {}
    void UnloadDecoder() override {}
};

}  // namespace

std::unique_ptr<IHistoryPlayers> MakeHistoryPlayers(QObject*) {
    return std::make_unique<SilentPlayers>();
}

}  // namespace kestra
