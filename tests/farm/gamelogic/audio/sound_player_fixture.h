// Test world of the sound player: the real sound service on a rendered loopback output with the
// game's buses, sound data found by user ids, a fake game (clock, weather, player, driven
// vehicles), a camera, and frames that run the sound player before the sound manager.
#pragma once

#include <map>

#include "core/system/random.h"
#include "engine/render/camera.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "xaudio2/sound_fixture.h"

// The game core and the machines as the sound player reads them: a clock of the test's own, the
// weather, the player on foot and the driven vehicles' values.
struct TFakeGame : TSoundPlayerGameMethods
{
    struct Vehicle
    {
        TName model;
        TNode* node = nullptr;
        TVector velocity = TVector(0, 0, 0, 0);
        float fuel = 50.0f;
        bool hasDrive = true;
        TVehicleSoundDrive drive{10.0f, 4.0f, 0, 0.0f, 0};
    };
    void JoinGame(TSoundPlayer*) override {}
    void LeaveGame(TSoundPlayer*) override {}
    double GetRealTime() override { return time; }
    int GetWeatherCode() override { return weather; }
    int GetPlayerPosition(TVector* out) override
    {
        if (player)
            *out = position;
        return player ? 1 : 0;
    }
    TName GetModelName(TGameVehicle* v) override { return vehicles[v].model; }
    TNode* GetBodyNode(TGameVehicle* v) override { return vehicles[v].node; }
    TVector GetVelocity(TGameVehicle* v) override { return vehicles[v].velocity; }
    float GetFuel(TGameVehicle* v) override { return vehicles[v].fuel; }
    int GetDrive(TGameVehicle* v, TVehicleSoundDrive* out) override
    {
        *out = vehicles[v].drive;
        return vehicles[v].hasDrive ? 1 : 0;
    }
    double time = 10.0;
    int weather = 0;
    bool player = false;
    TVector position = TVector(0, 0, 0, 1);
    std::map<TGameVehicle*, Vehicle> vehicles;
};

struct TTestCameraManager : TCameraManager
{
    TCamera* GetDefaultCamera() override { return nullptr; }
    int GetCameraCount() override { return 0; }
    TCamera* GetCameraAt(int) override { return nullptr; }
};

class SoundPlayerTest : public SoundTest
{
public:
    void SetUp() override
    {
        SoundTest::SetUp();
        gRandom.Seed(11);
        p = gSoundPlayer;
        savedGame = gSoundPlayerGame.Get();
        gSoundPlayerGame.Install(&game);
        master = Group("/master");
        gameBus = Group("/master/game", master);
        menuBus = Group("/master/menu", master);
        musicBus = Group("/master/game/music", gameBus);
        effects = Group("/master/game/effects", gameBus);
        // Every name the player may look up is a user id; those a test gives no data name nothing.
        for (TSoundList* list : gSoundPlayerState.lists)
            for (int i = 0; i < list->GetCount(); ++i)
                gCluster->userIds.FindOrAdd(list->GetEntry(i).name) = TClusterHandle();
        for (int i = 0; i <= kLinkBrakeOn; ++i)
            gCluster->userIds.FindOrAdd(TName(kSoundPlayerLinkNames[i])) = TClusterHandle();
        savedCameras = gCameraManager;
        gCameraManager = &cameras;
        cameras.SetCamera(nullptr);
    }
    void TearDown() override
    {
        p->OnClusterClear();
        p->sets.DeleteAndFree();
        p->silent = 0;
        gSoundPlayerGame.Install(savedGame);
        gSoundPlayerState.musicPosition = 0;
        gSoundPlayerState.weatherVariant = 0;
        gSoundPlayerState.models.Clear();
        gCluster->userIds._SetCount(0);
        gCameraManager = savedCameras;
        SoundTest::TearDown();
    }

    // Sound data found by a user id of the same name.
    TSoundData* Named(const char* name, std::vector<uint8_t> bytes, TSoundGroup* group, uint32_t flags = 0)
    {
        TSoundData* data = Data(name, std::move(bytes), group, flags);
        gCluster->userIds.FindOrAdd(TName(name)) = TClusterHandle(kClassSoundData, m->datas.GetCount() - 1);
        return data;
    }

    // The engine started and the cluster "loaded": the player's load notice runs.
    void Load()
    {
        Start();
        gCluster->RefreshTypeTable();
        p->OnClusterLoad();
    }

    // Frames of dt: the game's clock, the sound player's update, then the sound manager's frame.
    std::vector<float> Run(float seconds, float dt = 0.02f)
    {
        std::vector<float> out;
        const int steps = int(seconds / dt + 0.5f);
        for (int s = 0; s < steps; ++s)
        {
            game.time += dt;
            p->UpdateManager(dt);
            std::vector<float> frame = Frames(dt, dt);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }

    // The playing sounds of a data.
    std::vector<TSound*> PlayingOf(const TSoundData* data)
    {
        std::vector<TSound*> out;
        for (int k = 0; k < m->playingList.GetCount(); ++k)
            if (m->sounds[m->playingList[k]]->pSoundData == data)
                out.push_back(m->sounds[m->playingList[k]]);
        return out;
    }

    TSoundPlayer* p = nullptr;
    TFakeGame game;
    TSoundPlayerGameMethods* savedGame = nullptr;
    TTestCameraManager cameras;
    TCameraManager* savedCameras = nullptr;
    TSoundGroup* master = nullptr;
    TSoundGroup* gameBus = nullptr;
    TSoundGroup* menuBus = nullptr;
    TSoundGroup* musicBus = nullptr;
    TSoundGroup* effects = nullptr;
};
