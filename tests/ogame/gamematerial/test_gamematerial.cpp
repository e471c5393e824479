// Game materials: lookup by name through the user ids of the loaded materials, the fallback of an
// undeclared name and a lookup with nothing loaded.
#include <gtest/gtest.h>

#include "engine/system/log_capture.h"
#include "engine/system/manager.h"
#include "ogame/gamematerial/gamematerial.h"

namespace
{

// Fills the global material manager by hand and checks its lookup by name. Load adds materials and
// enters their names as user ids in gCluster, and OnClusterLoad turns those ids into the map that
// GetMaterial searches. Manager and cluster are shared state, so SetUp saves the user ids and the
// lock state and TearDown puts them back.
class GameMaterialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        savedIds = gCluster->userIds;
        m = gGameMaterialManager;
    }
    void TearDown() override
    {
        m->materials.DeleteAndFree();
        m->OnClusterClear();
        gCluster->userIds = savedIds;
        gManagerManager->lockState = savedLock;
    }
    // Materials named by user ids, their ricochet probability their index.
    void Load(const std::vector<const char*>& names)
    {
        for (size_t i = 0; i < names.size(); ++i)
        {
            TGameMaterial* g = m->materials.Add();
            // Must come before the probability is written, which it would wipe.
            memset(g, 0, sizeof(*g));
            g->ricochetProbability = float(i);
            // The handle's index is the place in the materials array, so Load expects that array
            // to be empty: of Default, Metal, Wood, the name Metal gets 1 and must be answered
            // with materials[1].
            gCluster->userIds.FindOrAdd(TName(names[i])) = TClusterHandle(kClassGameMaterial, int(i));
        }
        // A user id of another class is no material.
        gCluster->userIds.FindOrAdd(TName("NotAMaterial")) = TClusterHandle(kClassGameMaterial + 1, 0);
        m->OnClusterLoad();
    }

    TGameMaterialManager* m = nullptr;
    int savedLock = 0;
    decltype(TCluster::userIds) savedIds;
};

TEST_F(GameMaterialTest, FindsMaterialsByName)
{
    Load({"Default", "Metal", "Wood"});
    // Four ids were entered, but NotAMaterial carries another class and is left out.
    ASSERT_EQ(m->map.GetCount(), 3);
    EXPECT_EQ(m->GetMemoryUsage(), 48);
    const TName context("Bullet");
    EXPECT_EQ(m->GetMaterial(&context, TName("Metal")), m->materials[1]);
    EXPECT_EQ(m->GetMaterial(&context, TName("Wood")), m->materials[2]);
    EXPECT_EQ(m->GetMaterial(&context, gDefaultGameMaterial), m->materials[0]);
}

TEST_F(GameMaterialTest, UndeclaredNameIsLoggedAndAnsweredWithTheSmallestHash)
{
    const std::vector<const char*> names = {"Default", "Metal", "Wood", "Glass"};
    Load(names);
    // The fallback depends on hash values, not on load order, so the expected index is worked out
    // here.
    int smallest = 0;
    for (int i = 1; i < int(names.size()); ++i)
        if (TName(names[i]).value < TName(names[smallest]).value)
            smallest = i;
    TLogCapture log;
    const TName context("Shell");
    EXPECT_EQ(m->GetMaterial(&context, TName("Marble")), m->materials[smallest]);
    EXPECT_TRUE(log.Contains("TGameMaterialManager::GetMaterial(): 'Marble:Shell' undeclared idenfifier"));
}

TEST_F(GameMaterialTest, NothingLoadedAnswersNone)
{
    TLogCapture log;
    const TName context("Shell");
    // Without materials there is no fallback: the answer is null and, unlike an undeclared name,
    // nothing is logged.
    EXPECT_EQ(m->GetMaterial(&context, TName("Metal")), nullptr);
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
