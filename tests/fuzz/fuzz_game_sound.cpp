// Repositories of game sounds, game sound nodes and engine sound sets (with the sound player's
// sections and the sound manager's buses, pool and data), loaded as the engine loads them over the
// sound manager on a loopback output: every game sound is played and its sequence run for a few
// frames, every game sound node shown and hidden, and a vehicle of each set's name driven with the
// accelerator, brake and horn.
#include <cstdlib>
#include <string>

#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "fuzz.h"
#include "ogame/sound/gamesound.h"
#include "xaudio2/xaudio2.h"

namespace
{
// The game as the sound player reads it: a clock of the fuzz run's own and one driven vehicle.
struct TFuzzGame : TSoundPlayerGameMethods
{
    void JoinGame(TSoundPlayer*) override {}
    void LeaveGame(TSoundPlayer*) override {}
    double GetRealTime() override { return time; }
    int GetWeatherCode() override { return 5; }
    int GetPlayerPosition(TVector* position) override { return 0; }
    TName GetModelName(TGameVehicle*) override { return model; }
    TNode* GetBodyNode(TGameVehicle*) override { return &node; }
    TVector GetVelocity(TGameVehicle*) override { return TVector(3, 0, 0, 0); }
    float GetFuel(TGameVehicle*) override { return 1.0f; }
    int GetDrive(TGameVehicle*, TVehicleSoundDrive* drive) override
    {
        *drive = TVehicleSoundDrive{5.0f, 2.0f, 0, 4.0f, input};
        return 1;
    }
    double time = 1.0;
    TName model;
    TNode node;
    uint32_t input = 0;
};

TFuzzGame sGame;
// The driven vehicle, made on first use (after the static registrations).
TGameVehicle* Vehicle()
{
    static TGameVehicle vehicle;
    return &vehicle;
}

audio::LoopbackDevices* Devices()
{
    audio::DeviceDetails d;
    d.name = "loopback";
    static audio::LoopbackDevices devices({d});
    return &devices;
}

void Frames(int count)
{
    for (int i = 0; i < count; ++i)
    {
        sGame.time += 0.05;
        sGame.input = uint32_t(i & 3);
        gSoundPlayer->SetVehicleFlags(kVehicleSoundHorn, Vehicle(), i & 4);
        gSoundPlayer->UpdateVehicles(float(sGame.time), 0.05f);
        gXAudio2SoundManager->ThreadUpdateManager(0.05f);
        gXAudio2SoundManager->UpdateManager(0.05f);
    }
}

void Play(const std::string& path)
{
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    gResourceManager->LoadRepository(path.c_str(), 0);
    m->_Start();
    for (int i = 0; i < gGameSoundManager->sounds.GetCount(); ++i)
        gGameSoundManager->sounds[i]->Play(i & 1 ? &sGame.node : nullptr);
    for (int i = 0; i < gGameSoundManager->nodes.GetCount(); ++i)
        gGameSoundManager->nodes[i]->OnVisibilityChanged(1);
    Frames(8);
    for (int i = 0; i < gGameSoundManager->nodes.GetCount(); ++i)
        gGameSoundManager->nodes[i]->OnVisibilityChanged(0);
    for (int i = 0; i < gSoundPlayer->sets.GetCount(); ++i)
    {
        sGame.model = gSoundPlayer->sets[i]->name;
        gSoundPlayer->AddVehicle(Vehicle());
        Frames(8);
        gSoundPlayer->RemoveVehicle(Vehicle());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    static bool started = false;
    if (!started)
    {
        started = true;
        gCluster->BuildTypeTable();
        gResourceManager->thread.threadedReads = 0;
        m->SetDevices(Devices());
        gGameSoundManager->BeginManager();
        gSoundPlayerGame.Install(&sGame);
        sGame.node.flags &= ~kNodeDeferredUpdate;
    }
    const std::string& path = FuzzWriteFile("input.data", data, size);
    FuzzRepositoryLoad(Play, path);
    // Everything that plays stops before the records go.
    gSoundPlayer->RemoveAllVehicles();
    m->_Stop();
    gResourceManager->UnloadAll();
    FuzzForgetRepositories();
    m->freeList.Clear();
    m->playingList.Clear();
    m->releaseList.Clear();
    m->flags = 0;
    FuzzResetNames();
    return 0;
}
