// The sound player on the real sound service: references to pooled sounds, its raw sections, the
// lists and their shuffling, the load into menu mode, the music playlist, one-shot sounds, the
// state events, the cluster clear and the game frame's sound calls.

#include <algorithm>

#include "core/system/random.h"
#include "ageia/dynamics.h"
#include "farm/gamelogic/audio/gameside.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/vehicle2.h"
#include "ogame/sound/gamesound.h"
#include "sound_player_fixture.h"
#include "ux/ux.services.h"

// Drives the sound player on a running sound service and reads the outcome from the buses, the
// pooled sounds and the playing list. A test usually creates its sound data, calls Load(), which
// enters menu mode and starts the music, then triggers an event and lets time pass through Run or
// by moving game.time. The lists and the music position in gSoundPlayerState outlive a load, so
// expectations avoid any fixed list order. Sounds come from a pool and are reused, which is why
// the player holds them through references that check a serial. Tests that play at a local node
// stop the sounds before that node is destroyed.
TEST_F(SoundPlayerTest, ReferencesExpireOnceTheirSoundIsReused)
{
    TSoundData* loop = Data("loop", Tone(1, 0.1f), master, kSoundDataLoop);
    Load();
    TSound* sound = m->PlaySound(loop, nullptr, -1, 1);
    TSoundRef ref(sound);
    EXPECT_EQ(ref.index, m->_GetSoundIndex(sound));
    EXPECT_EQ(ref.serial, sound->GetSerial());
    EXPECT_FALSE(ref.isNull());
    sound->Stop(1);
    // The stop needs some frames to take effect before the pool can give the sound out again.
    Run(0.04f);
    m->PlaySound(loop, nullptr, -1, 1);  // the pool hands the same sound out again
    TLogCapture log;
    EXPECT_TRUE(ref.isNull());
    // The first call notices the changed serial, logs and empties the reference; the second finds
    // it already empty, so the message appears only once.
    EXPECT_TRUE(ref.isNull());
    EXPECT_EQ(log.Count("TSoundRef::isNull(): Reference expired."), 1);
    EXPECT_EQ(ref.index, -1);
    EXPECT_EQ(ref.sound, nullptr);

    struct Case
    {
        int index;
        // The pool holds 256 sounds: 255 is the last valid index and 256 the first refused one.
        bool found;
    } cases[] = {{-1, false}, {0, true}, {255, true}, {256, false}, {100000, false}};
    for (const Case& c : cases)
    {
        ref.SetByIndex(c.index);
        EXPECT_EQ(ref.sound != nullptr, c.found) << c.index;
        // A refused index empties the reference and does not keep the earlier sound: 256 follows
        // the valid 255 and must still end at -1.
        EXPECT_EQ(ref.index, c.found ? c.index : -1) << c.index;
    }
}

TEST_F(SoundPlayerTest, RawSectionsCarryTheSilentFlagAndTheTwoIndices)
{
    Load();
    EXPECT_EQ(p->GetSectionCount(), 3);
    EXPECT_EQ(p->GetSectionsSize(), 12);
    // The values are the silent flag, then the pool index of the music, then that of the ambience.
    const int32_t values[3] = {1, 7, 9};
    // Both section calls return 0 on success and 1 on refusal. The cast is needed because
    // SetSection takes a pointer to non-const data.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p->SetSection(i, const_cast<int32_t*>(&values[i]), 4), 0);
    EXPECT_EQ(p->silent, 1);
    EXPECT_EQ(p->music.sound, m->sounds[7]);
    EXPECT_EQ(p->ambience.sound, m->sounds[9]);
    void* data = nullptr;
    int size = 0;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(p->GetSection(i, &data, &size), 0);
        EXPECT_EQ(size, 4);
        EXPECT_EQ(*static_cast<int32_t*>(data), values[i]);
    }
    // Sections are numbered 0 to 2, so 3 is the first index past the end for reading and for
    // writing.
    EXPECT_EQ(p->GetSection(3, &data, &size), 1);
    EXPECT_EQ(p->SetSection(3, &data, 4), 1);

    // Sections of another size are refused and change nothing; an index beyond the pool is no sound.
    const uint8_t eight[8] = {5, 0, 0, 0, 5, 0, 0, 0};
    TLogCapture log;
    // Each half of the buffer reads as 5, so a partial write would change the flag from 1 to 5 and
    // show in the checks below.
    EXPECT_EQ(p->SetSection(0, const_cast<uint8_t*>(eight), 8), 1);
    EXPECT_EQ(p->SetSection(1, const_cast<uint8_t*>(eight), 2), 1);
    EXPECT_TRUE(log.Contains("TSoundPlayer::SetSection(): error: section 0: 8 bytes (4 expected): left as it is"));
    EXPECT_EQ(p->silent, 1);
    EXPECT_EQ(p->music.sound, m->sounds[7]);
    const int32_t beyond = 4000;
    // The size is right here, so this is not a refused section: the index 4000 is taken but lies
    // beyond the pool, and the reference ends up empty, dropping sound 9.
    p->SetSection(2, const_cast<int32_t*>(&beyond), 4);
    EXPECT_EQ(p->ambience.sound, nullptr);
    EXPECT_EQ(p->ambience.index, -1);
}

TEST_F(SoundPlayerTest, ListsAreNumberedAndShuffledAtEveryLoad)
{
    // The lists live as long as the process: earlier loads have shuffled them.
    auto names = [](int list) {
        std::vector<std::string> out;
        for (int i = 0; i < gSoundPlayerState.lists[list]->GetCount(); ++i)
            out.push_back(gSoundPlayerState.lists[list]->GetEntry(i).name.GetString());
        return out;
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Only the sorted contents can be compared, as the current order depends on the loads made
    // before this test.
    EXPECT_EQ(sorted(names(kSoundListMusic)),
              sorted({"Music1", "Music2", "Music3", "Music4", "Music5", "Music6", "Music7", "Music8", "Music9",
                      "Music10", "Music11"}));
    EXPECT_EQ(sorted(names(kSoundListFootStep)),
              sorted({"FootStep01", "FootStep02", "FootStep03", "FootStep04", "FootStep05", "FootStep06"}));
    std::vector<std::string> before = names(kSoundListBird);
    EXPECT_EQ(sorted(before), sorted({"Bird01", "Bird02", "Bird03", "Bird04", "Bird05", "Bird06", "Bird07", "Bird08"}));
    Load();
    std::vector<std::string> after = names(kSoundListBird);
    EXPECT_NE(after, before);
    // The order differs but the contents do not: a shuffle neither loses nor doubles an entry.
    EXPECT_EQ(sorted(after), sorted(before));
    // A list of one entry is the edge case, with nothing to swap.
    EXPECT_EQ(names(kSoundListCar), std::vector<std::string>{"Car01"});

    // A cached object goes with a swap: the next look-up finds the entry's own.
    TSoundData* bird = Named("Bird03", Tone(1, 0.05f), effects);
    Start();
    gCluster->RefreshTypeTable();
    TSoundList* birds = gSoundPlayerState.lists[kSoundListBird];
    // IndexOf also resolves the entry and leaves the found object cached in it, which the check
    // after the assertion relies on.
    const int at = birds->IndexOf(bird);
    ASSERT_GE(at, 0);
    EXPECT_EQ(birds->GetEntry(at).pObject, bird);
    birds->Shuffle();
    // Without dropping the caches an entry could keep the object that belonged to the name it held
    // before the swap.
    for (int i = 0; i < birds->GetCount(); ++i)
        EXPECT_EQ(birds->GetEntry(i).pObject, nullptr);
    EXPECT_EQ(birds->GetEntry(birds->IndexOf(bird)).name, TName("Bird03"));
    // An entry whose user id names nothing takes no pool sound.
    const uint32_t serials = m->serialCounter;
    // This picks an entry other than the bird's, the only one with data: entry 1 if the bird sits
    // at 0, otherwise entry 0.
    EXPECT_EQ(birds->PlayEntry(birds->IndexOf(bird) == 0 ? 1 : 0, SOUND_PARAMETER_PITCH_RANDOM, 0.25f), nullptr);
    EXPECT_EQ(m->serialCounter, serials);
    EXPECT_EQ(birds->PlayEntry(-1, -1, 0), nullptr);
    // The list has eight entries, so 8 is one past the last valid index, as -1 is one before the
    // first.
    EXPECT_EQ(birds->PlayEntry(8, -1, 0), nullptr);
}

TEST_F(SoundPlayerTest, ALoadStartsInMenuModeAndTheMenuModeCrossfades)
{
    Load();
    EXPECT_EQ(m->reverbPreset, m->presets.Find(TName("Plain")));
    EXPECT_FLOAT_EQ(gameBus->volume, 0.0f);
    EXPECT_FLOAT_EQ(menuBus->volume, 1.0f);
    EXPECT_EQ(p->gameBus, gameBus);
    EXPECT_EQ(p->menuBus, menuBus);
    p->OnClusterLoad();  // a second load keeps one listener
    int listed = 0;
    // Non-null slots are counted one by one, as the method count alone does not tell whether a
    // slot is occupied.
    for (int i = 0; i < m->GetSoundMethodCount(); ++i)
        listed += m->GetSoundMethods(i) != nullptr;
    EXPECT_EQ(listed, 1);

    // The repeated 1 checks that entering a mode already active leaves the same targets.
    for (int menu : {0, 1, 1})
    {
        p->SetMenuMode(menu);
        EXPECT_FLOAT_EQ(gameBus->volumeRamp.target, menu ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(menuBus->volumeRamp.target, menu ? 1.0f : 0.0f);
        // At 5 units per second a full crossfade between 0 and 1 takes 0.2 s.
        EXPECT_FLOAT_EQ(gameBus->volumeRamp.rate, 5.0f);
    }
    m->ThreadUpdateManager(0.1f);
    // The menu bus was already at 1.0 and no update ran during the mode changes above, so its
    // volume has not moved.
    EXPECT_NEAR(menuBus->GetVolume(), 1.0f, 1e-6f);
    p->SetMenuMode(0);
    m->ThreadUpdateManager(0.1f);
    // Half of the crossfade has passed: 0.1 s * 5 = 0.5. The next update of 0.1 s completes it.
    EXPECT_NEAR(gameBus->GetVolume(), 0.5f, 1e-5f);
    m->ThreadUpdateManager(0.1f);
    EXPECT_NEAR(gameBus->GetVolume(), 1.0f, 1e-6f);
    EXPECT_NEAR(menuBus->GetVolume(), 0.0f, 1e-6f);
}

TEST_F(SoundPlayerTest, MusicSkipsEmptyEntriesAndFollowsOnOnlyAfterCompressedTracks)
{
    // Three Vorbis tracks of 0.2 s; the other eight names name nothing.
    TSoundData* tracks[3];
    for (int i = 0; i < 3; ++i)
        tracks[i] = Named(("Music" + std::to_string(i + 1)).c_str(),
                          samples::VorbisSound(samples::Tone(1, 22050, 4410, {300.0f + 100 * i}, {0.5f}), 1, 22050),
                          musicBus, kSoundDataCompressed);
    Load();
    ASSERT_NE(p->music.sound, nullptr);
    std::vector<TSoundData*> heard = {p->music.sound->pSoundData};
    EXPECT_FLOAT_EQ(p->music.sound->fadeInTime, 1.0f);
    EXPECT_EQ(p->music.sound->pNode, nullptr);
    TSoundList* list = gSoundPlayerState.lists[kSoundListMusic];
    // The music position already points to the entry after the one playing, hence the -1.
    EXPECT_EQ(list->GetEntry(gSoundPlayerState.musicPosition - 1).pObject, heard[0]);
    for (int k = 0; k < 6; ++k)
    {
        TSoundData* playing = p->music.sound->pSoundData;
        // A track lasts 0.2 s, and 50 frames of 0.02 s allow a full second for the change, so a
        // player that never moves on fails the test and does not hang it.
        for (int guard = 0; guard < 50 && p->music.sound && p->music.sound->pSoundData == playing; ++guard)
            Run(0.02f);
        ASSERT_NE(p->music.sound, nullptr) << k;
        heard.push_back(p->music.sound->pSoundData);
    }
    // Each pass over the shuffled list plays the three tracks.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The track begun by the load plus six followers make seven; the first six form two
        // passes. Each pass is sorted by address because the order of the tracks is random.
        std::vector<TSoundData*> three(heard.begin() + 3 * pass, heard.begin() + 3 * pass + 3);
        std::sort(three.begin(), three.end());
        std::vector<TSoundData*> all(tracks, tracks + 3);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(three, all) << pass;
    }
    // The position survives a reload.
    const int position = gSoundPlayerState.musicPosition;
    p->OnClusterClear();
    // The clear drops the references but not the position, so the next load goes on in the list
    // from there.
    EXPECT_EQ(gSoundPlayerState.musicPosition, position);
}

TEST_F(SoundPlayerTest, PcmMusicPlaysOnceAndAListWithoutTracksPlaysNothing)
{
    // Without the compressed flag the track is plain PCM, the case in which no further track
    // follows.
    TSoundData* pcm = Named("Music4", Tone(1, 0.1f), musicBus);
    Load();
    ASSERT_NE(p->music.sound, nullptr);
    EXPECT_EQ(p->music.sound->pSoundData, pcm);
    // 0.3 s outlasts the track of 0.1 s; an empty reference afterwards shows that the player did
    // not start it or another entry again.
    Run(0.3f);
    EXPECT_EQ(p->music.sound, nullptr);
    EXPECT_TRUE(PlayingOf(pcm).empty());

    // Replacing the handle of the one usable name with an empty one leaves a list in which no
    // entry leads to a track.
    gCluster->userIds.FindOrAdd(TName("Music4")) = TClusterHandle();
    p->OnClusterClear();
    gSoundPlayerState.musicPosition = 5;
    p->OnClusterLoad();
    EXPECT_EQ(p->music.sound, nullptr);
    // With nothing to play, the search for a track must end by itself and leave the position where
    // it began.
    EXPECT_EQ(gSoundPlayerState.musicPosition, 5);
}

// A hook's coupling plays "ExtensionConnect" at the hook through the sound player, and a hook that
// lets go of its hitch "ExtensionConnectFail", at most once a second.
TEST_F(SoundPlayerTest, AHooksCouplingAndItsFailurePlayAtTheHook)
{
    // The hook asks the multiplayer session whether this player completes the coupling.
    TGameLinks links;
    TSoundData* connect = Named("ExtensionConnect", Tone(1, 0.5f), effects);
    TSoundData* fail = Named("ExtensionConnectFail", Tone(1, 0.5f), effects);
    TTestNode at(2, 0, 3);
    Load();
    TVehicleConnector connector;
    TExtensionAttachment attachment;
    THookHitch hitch;
    hitch.pAttachment = &attachment;
    THook hook;
    hook.pConnector = &connector;
    // Adding the hook to the node gives it the place at which its sounds play.
    at.node.AddObject(&hook);
    hook.CoupleCompletion(&hitch);
    ASSERT_EQ(PlayingOf(connect).size(), 1u);
    EXPECT_EQ(PlayingOf(connect)[0]->pNode, &at.node);
    // The hook must really be connected, since only a hook that lets go of a hitch plays the
    // failure sound.
    EXPECT_EQ(connector._Status, mcsConnected);
    hook.Disconnect();
    ASSERT_EQ(PlayingOf(fail).size(), 1u);
    EXPECT_EQ(PlayingOf(fail)[0]->pNode, &at.node);
    // Half a second of game time is less than the one second required between failure sounds, so
    // the second release stays silent although the hook was coupled again.
    game.time += 0.5;
    hook.CoupleCompletion(&hitch);
    hook.Disconnect();
    EXPECT_EQ(PlayingOf(fail).size(), 1u) << "once a second";
    // The node goes with this test: the sounds playing at it end first.
    m->_Stop();
    // The hook is declared after the node and so destroyed first; taking it off keeps the node
    // from holding a pointer to a dead object.
    at.node.DeleteObject(&hook);
}

TEST_F(SoundPlayerTest, OneShotsPlayAtTheirNodesUnlessSilentAndConnectFailuresOnceASecond)
{
    TSoundData* enter = Named("EnterExitVehicle", Tone(1, 0.5f), effects);
    TSoundData* connect = Named("ExtensionConnect", Tone(1, 0.5f), effects);
    TSoundData* gear = Named("GearChange", Tone(1, 0.5f), effects);
    TSoundData* fail = Named("ExtensionConnectFail", Tone(1, 0.5f), effects);
    TTestNode at(2, 0, 3);
    Load();
    p->PlayEnterExitVehicle(&at.node);
    p->PlayExtensionConnect(&at.node);
    // A null node is valid and still plays the sound.
    p->PlayGearChange(nullptr);
    for (TSoundData* d : {enter, connect, gear})
        ASSERT_EQ(PlayingOf(d).size(), 1u);
    EXPECT_EQ(PlayingOf(enter)[0]->pNode, &at.node);
    p->PlayExtensionConnectFail(&at.node);
    // Only game.time moves, no frame runs, so the sounds already begun stay in the playing list
    // and the counts add up.
    game.time += 0.9;
    p->PlayExtensionConnectFail(&at.node);
    EXPECT_EQ(PlayingOf(fail).size(), 1u);
    // It is now 1.1 s since the last failure sound but only 0.2 s since the refused call, so a
    // refused call does not restart the interval.
    game.time += 0.2;
    p->PlayExtensionConnectFail(&at.node);
    EXPECT_EQ(PlayingOf(fail).size(), 2u);

    const int32_t on = 1;
    // Section 0 is the silent flag, so writing 1 mutes the one-shots.
    p->SetSection(0, const_cast<int32_t*>(&on), 4);
    // Five seconds rule out the once-a-second limit as the reason for the silence that follows.
    game.time += 5;
    p->PlayEnterExitVehicle(&at.node);
    p->PlayExtensionConnectFail(&at.node);
    EXPECT_EQ(PlayingOf(enter).size(), 1u);
    EXPECT_EQ(PlayingOf(fail).size(), 2u);
    // The node goes with this test: the sounds playing at it end first.
    m->_Stop();
}

TEST_F(SoundPlayerTest, StateEventsRestartTheEngineAndSetTheMusicVolume)
{
    // A looping track stays in place for the whole test, so the reference can become empty only
    // through the restart.
    Named("Music1", Tone(1, 2.0f), musicBus, kSoundDataLoop);
    Load();
    ASSERT_NE(p->music.sound, nullptr);
    TSoundRef before(p->music.sound);
    Variable("device.audio.musicvolume")->SetFloat(6.0f);
    EXPECT_EQ(p->OnStateLoad(4, nullptr), 0);
    // The variable counts in tenths, so 6.0 gives a volume of 0.6. It is set once as a float and
    // once as an integer, and both must be understood.
    EXPECT_FLOAT_EQ(p->music.sound->volumeRamp.target, 0.6f);
    Variable("device.audio.musicvolume")->SetInt(3);
    p->OnStateLoad(4, nullptr);
    EXPECT_FLOAT_EQ(p->music.sound->volumeRamp.target, 0.3f);

    // State 0 restarts the engine: the player lets go of music and ambience, and the service has
    // an output again afterwards.
    EXPECT_EQ(p->OnStateLoad(0, nullptr), 0);
    EXPECT_EQ(p->music.sound, nullptr);
    EXPECT_EQ(p->ambience.sound, nullptr);
    EXPECT_NE(m->output, nullptr);
    // A reference taken before the restart expires too, even though nothing reset it directly.
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(p->OnStateSave(1, nullptr), 0);
}

TEST_F(SoundPlayerTest, AClusterClearDropsLinksBusesAndReferences)
{
    Named("Music1", Tone(1, 2.0f), musicBus, kSoundDataLoop);
    Named("AmbientSunny", Tone(1, 0.5f), effects, kSoundDataLoop);
    Load();
    Run(0.04f);
    ASSERT_NE(p->ambience.sound, nullptr);
    const int cached = gCluster->cachedPointers.GetCount();
    // At least the music entry and the ambience link have cached their objects by now, so the zero
    // after the clear means something.
    EXPECT_GE(cached, 2);
    p->OnClusterClear();
    EXPECT_EQ(gCluster->cachedPointers.GetCount(), 0);
    EXPECT_EQ(p->music.index, -1);
    EXPECT_EQ(p->ambience.sound, nullptr);
    EXPECT_EQ(p->gameBus, nullptr);
    // The link must forget its object, which belongs to the cluster being cleared; a later load
    // looks it up again.
    EXPECT_EQ(gSoundPlayerState.links[kLinkAmbientSunny].pObject, nullptr);
    // Nothing plays outside a loaded cluster.
    const int playing = m->playingList.GetCount();
    Run(0.1f);
    p->PlayGearChange(nullptr);
    EXPECT_EQ(m->playingList.GetCount(), playing);
}

namespace
{
// A body that only carries its node.
class TNodeBody : public TDynamicsBody
{
public:
    // The overrides do nothing and create no geometry; the test needs only the inherited pNode.
    void __Create() override {}
    void __Delete() override {}
    TDynamicsGeometry* __CreateGeometry(TCollisionMesh*, int) override { return nullptr; }
    TDynamicsGeometry* __CreateGeometry(TNode*, int) override { return nullptr; }
    void SetSkeletonJoint(TSkeleton*, const TSkeletonJoint*) override {}
};

}  // namespace

TEST_F(SoundPlayerTest, TheGameFramesSoundCallsAndTheInterfacesClicksReachThePlayer)
{
    TSoundData* enter = Named("EnterExitVehicle", Tone(1, 0.5f), effects);
    TSoundData* click = Data("click", Tone(1, 0.1f), menuBus);
    Load();
    // The game's side of the player, as the program installs it, joins at the player's begin.
    gSoundPlayerGame.Install(&SoundPlayerGameSide());
    p->BeginManager();
    // The game's view: today's weather type and the player on foot of the game core, where its body is.
    gGameLogicManager->status.aWeatherInfo[0].type = 3;
    // Without a player on foot the position call returns 0, which callers must check before using
    // the vector.
    gGameLogicManager->pPlayer = nullptr;
    TVector position;
    EXPECT_EQ(gSoundPlayerGame->GetWeatherCode(), 3);
    EXPECT_EQ(gSoundPlayerGame->GetPlayerPosition(&position), 0);
    TFPPlayer figure;
    TNodeBody figureBody;
    TTestNode standing(1, 2, 9);
    figureBody.pNode = &standing.node;
    figure.pBody = &figureBody;
    // The game core declares the player as a plain record type, so the figure has to be cast to
    // it; the game side reads it back as a figure.
    gGameLogicManager->pPlayer = reinterpret_cast<TGameRecord<143>*>(&figure);
    ASSERT_EQ(gSoundPlayerGame->GetPlayerPosition(&position), 1);
    EXPECT_FLOAT_EQ(position.z, 9.0f);
    // The core must not keep a pointer to a local object once the test has finished with it.
    gGameLogicManager->pPlayer = nullptr;
    figure.pBody = nullptr;
    p->PlayEnterExitVehicle(nullptr);
    EXPECT_EQ(PlayingOf(enter).size(), 1u);
    p->SetMenuMode(0);
    EXPECT_FLOAT_EQ(gameBus->volumeRamp.target, 1.0f);
    // The machines: a game vehicle named by its node, with its body and its drive model.
    TGameVehicle vehicle;
    TNodeBody chassisBody;
    TTestNode chassis(4, 0, 0);
    chassisBody.pNode = &chassis.node;
    // The shop model differs from the node's name set further down, which shows that the model
    // name is taken from the node.
    vehicle.ShopItem.model = TName("corvion4");
    vehicle.pBody = &chassisBody;
    vehicle.Fuel = 7.0f;
    vehicle.Velocity = TVector(2, 0, 0, 0);
    TVehicle2* drive = gVehicle2Manager->aVehicle2.Add();
    // The gear is an index into aGear, so the limits set on entry 1 are the ones the drive values
    // must report.
    drive->gearbox.gear = 1;
    drive->gearbox.aGear[1].forwardLimit = 9.0f;
    drive->gearbox.aGear[1].reverseLimit = 3.0f;
    drive->reverse = 1;
    drive->stateFlags = kDriveStateThrottle | kDriveStateBrake | kDriveStateSteering;
    TSoundPlayerGameMethods* view = gSoundPlayerGame.Get();
    TVehicleSoundDrive values{};
    EXPECT_EQ(view->GetModelName(&vehicle), TName());  // a vehicle without its node
    TTestNode root(4, 0, 0);
    root.node.SetName(TName("Corvion"));
    vehicle.node.pNode = &root.node;
    EXPECT_EQ(view->GetModelName(&vehicle), TName("Corvion"));
    // The body's node and the vehicle's root node stand at the same place, so comparing pointers
    // is what tells them apart.
    EXPECT_EQ(view->GetBodyNode(&vehicle), &chassis.node);
    EXPECT_FLOAT_EQ(view->GetVelocity(&vehicle).x, 2.0f);
    EXPECT_FLOAT_EQ(view->GetFuel(&vehicle), 7.0f);
    EXPECT_EQ(view->GetDrive(&vehicle, &values), 0);  // no drive model of the manager's
    vehicle.pVehicle = drive;
    ASSERT_EQ(view->GetDrive(&vehicle, &values), 1);
    EXPECT_FLOAT_EQ(values.topSpeed, 9.0f);
    EXPECT_FLOAT_EQ(values.topSpeedReverse, 3.0f);
    EXPECT_EQ(values.reverse, 1);
    // Steering was set among the drive's flags too but has no counterpart here: only throttle and
    // brake are passed on.
    EXPECT_EQ(values.input, uint32_t(kVehicleSoundAccelerator | kVehicleSoundBrake));
    p->AddVehicle(&vehicle);
    ASSERT_EQ(gSoundPlayerState.vehicles.GetCount(), 1);
    p->SetVehicleFlags(kVehicleSoundHorn, &vehicle, 1);
    // The flags live in the player's own state for the vehicle, so AddVehicle has to come first.
    EXPECT_EQ(gSoundPlayerState.vehicles.data[0]->flags, uint32_t(kVehicleSoundHorn));
    p->RemoveVehicle(&vehicle);
    EXPECT_EQ(gSoundPlayerState.vehicles.GetCount(), 0);
    gVehicle2Manager->aVehicle2.DeleteAndFree();
    // A style's click sound: its game sound without a node.
    TGameSound sound;
    sound.sampleCount = 1;
    sound.aSoundData[0] = click;
    UX::PlayClickSound(&sound);
    ASSERT_EQ(PlayingOf(click).size(), 1u);
    EXPECT_EQ(PlayingOf(click)[0]->pNode, nullptr);
    // After EndManager the interface has no player to reach, so the same click is only logged.
    p->EndManager();
    // This puts the fixture's fake game back in place of the real game side installed above.
    gSoundPlayerGame.Install(&game);
    TLogCapture log;
    UX::PlayClickSound(&sound);
    EXPECT_TRUE(log.Contains("no sound player"));
    m->FlushSounds();
}
