// Sound buses and the pool of sounds of a manifest: built with the sound manager's classes and loaded
// back; the manifests the compiler refuses.

#include "content_fixture.h"
#include "xaudio2/xaudio2.h"

// Sound buses and the pool of sounds are compiled from a manifest, loaded, and looked up in the
// global sound manager. The second test does the same with the engine's own repository, which the
// build has already written, and the third checks refused manifests. The manager outlives a test,
// so both loading tests reset its flags and free list by hand before they clear the cluster;
// otherwise a later test would find lists for sounds that are gone.
TEST_F(ContentTest, SoundBusesAndPoolLoadBackIntoTheSoundManager)
{
    Write("m.toml", "[repository]\nid = 45\n"
                    "[[sound_group]]\nname = \"/master\"\n"
                    "[[sound_group]]\nname = \"/master/game\"\nparent = \"/master\"\nvolume = 0.5\n"
                    "[[sound_group]]\nname = \"/master/game/music\"\nparent = \"/master/game\"\npitch = 0.9\n"
                    "enabled = false\n"
                    "[sound_pool]\nsounds = 256\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    TXAudio2SoundManager* s = gXAudio2SoundManager;
    ASSERT_EQ(s->groups.GetCount(), 0);  // the compiler's objects went with its cluster
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);

    ASSERT_EQ(s->groups.GetCount(), 3);
    TSoundGroup* master = s->FindSoundGroup(TName("/master"));
    TSoundGroup* game = s->FindSoundGroup(TName("/master/game"));
    TSoundGroup* music = s->FindSoundGroup(TName("/master/game/music"));
    ASSERT_TRUE(master && game && music);
    EXPECT_EQ(master->GetParent(), nullptr);
    EXPECT_EQ(game->GetParent(), master);
    EXPECT_EQ(music->GetParent(), game);
    EXPECT_EQ(game->volume, 0.5f);
    // The ramp is loaded with the same target as the volume, 0.5, so the two agree from the start.
    EXPECT_EQ(game->volumeRamp.target, 0.5f);
    EXPECT_EQ(music->pitch, 0.9f);
    EXPECT_EQ(music->enabled, 0);
    EXPECT_EQ(music->GetType(), kResourceSoundGroup);

    // The pool: every sound free, the free list as saved.
    ASSERT_EQ(s->sounds.GetCount(), 256);
    // Index 17 stands for any sound of the pool; the values are the same for each, as the manifest
    // gives only their number.
    EXPECT_EQ(s->sounds[17]->GetState(), kSoundFree);
    EXPECT_EQ(s->sounds[17]->fadeLevel, 1.0f);
    EXPECT_TRUE(s->sounds[17]->flags & kSoundStopAfterFade);
    ASSERT_EQ(s->freeList.GetCount(), 256);
    // The free list holds indices into the pool, so its last entry must be the last sound, 255.
    EXPECT_EQ(s->freeList[255], 255);
    EXPECT_EQ(s->playingList.GetCount(), 0);
    EXPECT_TRUE(s->flags & kXAudio2ListsLoaded);
    s->flags = 0;
    s->freeList.Clear();
    gCluster->Clear();
}

TEST_F(ContentTest, EngineRepositoryCarriesTheBusesAndThePool)
{
    // This repository is not compiled here; it must exist in the build folder before the test
    // runs.
    const std::string engine = std::string(ONDA_TEST_BINARY_DIR) + "/data/engine.data";
    ASSERT_EQ(gResourceManager->LoadRepository(engine.c_str(), 0), 0);
    TXAudio2SoundManager* s = gXAudio2SoundManager;
    EXPECT_EQ(s->sounds.GetCount(), 256);
    const char* buses[] = {"/master", "/master/game/ambient", "/master/game/effects", "/master/game/music",
                           "/master/game/speech", "/master/menu/effects", "/master/menu/music", "/master/menu/speech",
                           "/master/common/effects", "/master/common/music", "/master/common/speech"};
    // The loop asks just that each bus exists, and streams its name so that a failure tells which
    // one is absent.
    for (const char* bus : buses)
        EXPECT_NE(s->FindSoundGroup(TName(bus)), nullptr) << bus;
    s->flags = 0;
    s->freeList.Clear();
    gCluster->Clear();
}

TEST_F(ContentTest, BrokenSoundManifestsAreRefused)
{
    const TMistake cases[] = {
        {"unknown parent", "[[sound_group]]\nname = \"/a\"\nparent = \"/b\"\n", 3, "sound_group '/a': unknown parent '/b'"},
        {"ring", "[[sound_group]]\nname = \"/a\"\nparent = \"/b\"\n[[sound_group]]\nname = \"/b\"\nparent = \"/a\"\n", 3,
         "sound_group '/a': its parents form a ring"},
        {"twice", "[[sound_group]]\nname = \"/a\"\n[[sound_group]]\nname = \"/a\"\n", 5,
         "sound_group: '/a' is named twice"},
        {"volume", "[[sound_group]]\nname = \"/a\"\nvolume = -1.0\n", 3,
         "sound_group: 'volume' must not be below 0 and 'pitch' must be above 0"},
        {"pool too big", "[sound_pool]\nsounds = 300\n", 3, "sound_pool: 'sounds' must lie in 1..256"},
        {"pool as tables", "[[sound_pool]]\nsounds = 3\n", 3, "'sound_pool' must be written as a [sound_pool] table"},
    };
    ExpectMistakes("[repository]\nid = 46\n", cases);
}
