// Buses: the volume variables, enabled flags, ramps, pausing and stopping by group, and parent
// rings cut when groups load.

#include "core/stream/stream.h"
#include "core/system/namemanager.h"
#include "sound_fixture.h"

// The variables have different scales: the main and effects volumes are divided by 10, the music
// volume by 80. A music value of 4 is therefore 0.05, while an effects value of 8 is 0.8.
TEST_F(SoundTest, VolumeVariablesSetTheirGroups)
{
    TSoundGroup* master = Group("/master");
    TSoundGroup* game = Group("/master/game", master);
    TSoundGroup* menu = Group("/master/menu", master);
    TSoundGroup* music[] = {Group("/master/game/music", game), Group("/master/menu/music", menu)};  // no common music
    TSoundGroup* effects = Group("/master/game/effects", game);
    TSoundGroup* ambient = Group("/master/game/ambient", game);
    Start();
    // At the start every group takes its variable's value.
    EXPECT_FLOAT_EQ(music[0]->volume, 4.0f / 80);
    EXPECT_FLOAT_EQ(effects->volume, 0.8f);
    EXPECT_FLOAT_EQ(ambient->volume, 0.0f);
    // One variable drives both music groups, although they have different parents.
    Variable("device.audio.musicvolume")->SetFloat(8.0f);
    for (TSoundGroup* g : music)
        EXPECT_FLOAT_EQ(g->volume, 0.1f);
    Variable("device.audio.effectsvolume")->SetFloat(5.0f);
    EXPECT_FLOAT_EQ(effects->volume, 0.5f);
    Variable("device.audio.mainvolume")->SetFloat(2.0f);
    EXPECT_FLOAT_EQ(master->volume, 0.2f);
    // GetVolume multiplies the group's own volume by those of its parents: 0.1 for the music, 1
    // for the game group and 0.2 for the master.
    EXPECT_FLOAT_EQ(music[0]->GetVolume(), 0.1f * 0.2f);
}

TEST_F(SoundTest, DisabledGroupSilencesItsSubtree)
{
    TSoundGroup* master = Group("/master");
    // These paths are not the ones the volume variables set, so the groups stay at 1 and the tone
    // can be measured at its full level.
    TSoundGroup* game = Group("/master/farm", master);
    TSoundGroup* effects = Group("/master/farm/yard", game);
    TSoundGroup* menu = Group("/master/shop", master);
    TSoundData* loop = Data("loop", Tone(1, 0.1f), effects, kSoundDataLoop);
    Start();
    m->PlaySound(loop, nullptr, -1, 1);
    // Two steps, so that the voice is already sounding when its group is disabled.
    Frames(0.04f);
    game->SetEnabled(0);
    EXPECT_EQ(game->GetVolume(), 0.0f);
    EXPECT_EQ(effects->GetVolume(), 0.0f);
    EXPECT_EQ(master->GetVolume(), 1.0f);
    EXPECT_EQ(menu->GetVolume(), 1.0f);
    // 0.1 s is 5 steps of 882 frames, 4410 in all. Only the second half is measured, which leaves
    // the change of level time to settle.
    EXPECT_LT(samples::Rms(Frames(0.1f), 6, 0, 2205, 2205), 1e-6f);
    // The loop was silenced and not stopped, so it is heard again without another PlaySound. A
    // sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
    game->SetEnabled(1);
    EXPECT_NEAR(samples::Rms(Frames(0.1f), 6, 0, 2205, 2205), 0.5f / std::sqrt(2.0f), 0.005f);
}

TEST_F(SoundTest, GroupRampsAndTheirParents)
{
    TSoundGroup* master = Group("/master");
    TSoundGroup* game = Group("/master/game", master);
    TSoundGroup* late = Group("/late");
    Start();
    // Added after the start, so it has not been loaded; SetVolume leaves such a group at its
    // volume of 1.
    TXAudio2SoundGroup* unready = m->groups.Add();  // never requested
    unready->SetVolume(0.3f);
    EXPECT_FLOAT_EQ(unready->volume, 1.0f);

    game->SetVolume(0.0f, 0.5f);  // a fade of 1.0 in 0.5 s
    // Without a time the value applies at once; the product checked below already counts the full
    // 2.0.
    master->SetPitch(2.0f);
    game->SetPitch(0.5f, -1);     // the target only, at the rate of 1 a second
    // Five steps of 0.05 s make 0.25 s: the volume falls at 2 a second from 1 to 0.5, the pitch at
    // 1 a second from 1 to 0.75. Only the group update runs, nothing is rendered.
    for (int i = 0; i < 5; ++i)
        m->ThreadUpdateManager(0.05f);
    EXPECT_NEAR(game->volume, 0.5f, 1e-5f);
    EXPECT_NEAR(game->pitch, 0.75f, 1e-5f);
    // A child follows its parent's change at the latest one update later.
    EXPECT_NEAR(game->effectivePitch, 0.75f * 2.0f, 1e-5f);
    master->SetVolume(0.5f);
    // GetVolume works through the parents when called, so it shows the master's change at once:
    // 0.5 * 0.5. The stored effectiveVolume waits for an update.
    EXPECT_NEAR(game->GetVolume(), 0.25f, 1e-5f);
    // A step of no time refreshes the effective values without moving the fade, which still stands
    // at 0.5.
    m->ThreadUpdateManager(0.0f);
    EXPECT_NEAR(game->effectiveVolume, 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(late->GetVolume(), 1.0f);
}

TEST_F(SoundTest, GroupsPauseAndStopTheirSounds)
{
    TSoundGroup* master = Group("/master");
    TSoundGroup* music = Group("/master/game/music", master);
    TSoundGroup* effects = Group("/master/game/effects", master);
    TSoundData* song = Data("song", Tone(1, 0.1f), music, kSoundDataLoop);
    TSoundData* bell = Data("bell", Tone(1, 0.1f), effects, kSoundDataLoop);
    Start();
    TSound* a = m->PlaySound(song, nullptr, -1, 1);
    TSound* b = m->PlaySound(bell, nullptr, -1, 1);
    // Pausing reaches only the sounds of this group; the bell in the sibling group plays on.
    music->SetPaused(1);
    EXPECT_EQ(a->GetState(), kSoundPaused);
    EXPECT_EQ(b->GetState(), kSoundPlaying);
    music->SetPaused(0);
    EXPECT_EQ(a->GetState(), kSoundPlaying);
    // With a fade-out time set, stopping the group starts a fade instead of ending the sound at
    // once.
    a->SetParameter(SOUND_PARAMETER_FADE_OUT_TIME, 0.1f);
    music->StopSounds();
    EXPECT_EQ(a->GetState(), kSoundPlaying);  // fading out
    // Ten steps: the fade takes the first 0.1 s, the rest lets the sound stop and return to the
    // pool.
    Frames(0.2f);
    EXPECT_EQ(a->GetState(), kSoundFree);
    EXPECT_EQ(b->GetState(), kSoundPlaying);
}

TEST_F(SoundTest, RepositoryOfBusesAndPoolLoadsAndRingsAreCut)
{
    // The bus tree and the pool written as the content build writes them, with a ring of parents.
    Group("/master");
    TSoundGroup* a = Group("/master/a");
    TSoundGroup* b = Group("/master/b", a);
    a->AddDependency(b, 0);  // a -> b -> a
    Pool();
    const std::string file = folder->path + "/buses.data";
    {
        // The writer has its own scope, so it is closed and gone before the file is loaded.
        TRepositoryWriter writer;
        ASSERT_EQ(writer.Open(file.c_str(), 950, 0, nullptr, 0), 0);
        TClusterManager* managers[] = {gNameManager, m};
        ASSERT_EQ(writer.AddCluster(managers, 2), 0);
        ASSERT_EQ(writer.Close(), 0);
    }
    // Emptied, so that the groups, sounds and free list counted below can only have come from the
    // repository.
    m->sounds.DeleteAndFree();
    m->groups.DeleteAndFree();
    m->freeList.Clear();
    bool listening = false;
    // The manager must hear of the load to cut the rings and start the engine, but is added only
    // if it is not yet registered. The cast yields the base pointer that the list holds.
    for (int i = 0; i < gCluster->listeners.GetCount(); ++i)
        listening = listening || gCluster->listeners[i] == static_cast<TClusterMethods*>(m);
    if (!listening)
        gCluster->AddMethod(m);
    TLogCapture log;
    gResourceManager->LoadRepository(file.c_str(), 0);
    EXPECT_TRUE(log.Contains("closes a ring of groups"));
    ASSERT_EQ(m->groups.GetCount(), 3);
    ASSERT_EQ(m->sounds.GetCount(), 256);
    EXPECT_EQ(m->freeList.GetCount(), 256);
    // The load started the engine; every group has an end to its parents.
    EXPECT_NE(m->output, nullptr);
    // GetVolume climbs from parent to parent, so it returns only if the ring was really cut.
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(m->groups[i]->GetVolume(), 1.0f) << i;
    gCluster->Clear();
}
