// The game logic manager: registration, arrays, raw sections, the cluster-load binding of a level,
// the new-day step, the level settings object and the console variables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cluster/clusterimage.h"
#include "core/stream/stream.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/gamelogic_test_util.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/persist_fixture.h"
#include "directx/render/device_fixture.h"
#include "directx/render/dxrendertarget.h"
#include "network/multiplayer/multiplayer.h"

extern float gAutoSaveInterval;

namespace
{
// The game flow and the level's life reach the game frame in every test of this program.
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);
// The game logic manager with the core's links joined to the real systems, on a device of the
// headless back end (the level's curve lines and the render resources need one) and the program's
// manager registry, with a scratch storage root for the profiles and the leaderboard the first
// level's load sets up, and no leaderboard yet.
class GameLogicTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        Init();
        gManagerManager = saved;
        lockState = gManagerManager->lockState;
        // The managers run, as in a game (the input manager creates actions only then).
        gManagerManager->lockState = kManagerInitialized;
        profiles = std::make_unique<persist_test::TScratchProfiles>();
        manager = gGameLogicManager;
        ASSERT_NE(manager, nullptr);
        manager->profilesInitialized = 0;
        gLeaderboard.Release();
    }
    void TearDown() override
    {
        // The systems let go of the level and of what they made on the device before it goes.
        gGame.Cleanup();
        manager->OnClusterClear();
        gGameSystems->ReleaseGrassPaint();
        // The render targets end with the device, as at the program's end (the grass paint with them).
        gDxRenderTargetManager->EndManager();
        gDxRenderTargetManager->BeginManager();
        manager->dateOverride = TDateTime{};
        gLeaderboard.Release();
        profiles.reset();
        gManagerManager->lockState = lockState;
        gManagerManager = registry;
        DeviceTest::TearDown();
    }
    TPlayerProfileManager& Manager() { return profiles->Manager(); }

    TGameLinks links;
    std::unique_ptr<persist_test::TScratchProfiles> profiles;
    TGameLogicManager* manager = nullptr;
    int32_t lockState = 0;
};

TEST_F(GameLogicTest, Registration)
{
    EXPECT_EQ(gManagerManager->FindManager(TName("GameLogic")), manager);
    EXPECT_EQ(gCluster->GetIdManager(kGameLogicClusterId), manager);
    EXPECT_EQ(manager->rateClass, 0);
    EXPECT_EQ(manager->workerNumber, 1);
    EXPECT_EQ(manager->updateFlags & kUpdateSkipZeroStep, 0u);
    EXPECT_EQ(manager->proxyIndex, -1);
    EXPECT_EQ(manager->timeSkipHour, -1);

    // The 40 arrays in their order.
    const int kIds[kGameLogicArrays] = {229, 137, 138, 139, 140, 155, 156, 143, 145, 150, 151, 148, 149, 160,
                                        204, 161, 162, 163, 164, 165, 214, 167, 168, 191, 171, 177, 188, 189,
                                        166, 194, 187, 193, 190, 205, 206, 207, 208, 211, 212, 213};
    std::vector<int> ids;
    for (int i = 0; i < gCluster->items.count; ++i)
        if (gCluster->items[i].manager == manager)
        {
            const TClassInfo* info = gCluster->items[i].info;
            ids.push_back(info->classId);
            const TClusterClassEntry* entry = FindClusterClass(int(info->classId));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(info->recordSize, entry->size) << entry->name;
            EXPECT_STREQ(info->name, entry->name);
        }
    EXPECT_EQ(ids, std::vector<int>(kIds, kIds + kGameLogicArrays));
}

// A level's load resets the status, creates the game's actions, sets up the profiles, the
// leaderboard and a default profile once, and lists the synchronised objects status first, trade
// second.
TEST_F(GameLogicTest, ALevelsLoadBindsTheGameOnceAndListsItsSynchronisedObjects)
{
    ASSERT_NE(gInputManager, nullptr);
    manager->status.money = 3.0f;
    TLogCapture log;
    manager->OnClusterLoad();
    EXPECT_EQ(manager->status.money, 800000.0f) << "the status is reset for the level";
    EXPECT_EQ(manager->pVehicle, nullptr);
    EXPECT_EQ(manager->pPlayer, nullptr);

    const char* const kActions[] = {"Exit",     "ExitVehicle",    "MachineActionInfo", "StorageInfo",
                                    "OpenDoor", "Administration", "EnterRoom"};
    TInputAction* actions[7] = {};
    for (int i = 0; i < 7; ++i)
    {
        actions[i] = gInputManager->FindAction(TName(kActions[i]));
        ASSERT_NE(actions[i], nullptr) << kActions[i];
        EXPECT_EQ(manager->aAction[i], actions[i]) << kActions[i];
    }
    EXPECT_EQ(manager->aAction[7], nullptr);

    EXPECT_EQ(Manager().GetProfileCount(), 1) << "the default profile";
    EXPECT_NE(Manager().GetSelectedProfile(), nullptr);
    EXPECT_TRUE(gLeaderboard.initialized);
    EXPECT_TRUE(log.Contains("TLeaderboard::Initialize(): start"));
    EXPECT_FALSE(log.Contains("TGameLogicManager::OnClusterLoad(): error"));
    EXPECT_FALSE(log.Contains("TGameLogicManager::CreateDefaultProfile(): error"));

    ASSERT_NE(gMultiPlayerManager->FindSyncObject(0), nullptr);
    EXPECT_EQ(gMultiPlayerManager->FindSyncObject(0), &manager->status);
    EXPECT_EQ(gMultiPlayerManager->FindSyncObject(1), &gTradeSystem);
    EXPECT_EQ(gMultiPlayerManager->FindSyncObject(2), nullptr) << "no players or machines in this level";

    // A second load keeps the actions (and the keys bound to them) and sets up nothing again.
    TLogCapture again;
    manager->OnClusterLoad();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(manager->aAction[i], actions[i]) << kActions[i];
    EXPECT_FALSE(again.Contains("TLeaderboard::Initialize(): start"));
    EXPECT_FALSE(again.Contains("TPlayerProfileManager::Initialize(): start"));
    EXPECT_EQ(Manager().GetProfileCount(), 1);
    EXPECT_EQ(gMultiPlayerManager->FindSyncObject(1), &gTradeSystem) << "the list is made afresh";
    EXPECT_EQ(gMultiPlayerManager->FindSyncObject(2), nullptr);
}

// A profile manager that is already running and an unreadable leaderboard file are logged; the
// load goes on to the default profile.
TEST_F(GameLogicTest, SetUpFailuresAreLogged)
{
    ASSERT_EQ(profiles->Initialize(), 0);
    persist_test::WriteFile(profiles->Path("leaderboard"), persist_test::TBytes{'0', '0', '0', '1', 14, 0, 0, 0, 0x17});
    TLogCapture log;
    manager->OnClusterLoad();
    EXPECT_TRUE(log.Contains("TGameLogicManager::OnClusterLoad(): error: Player profile manager init failed."));
    EXPECT_TRUE(log.Contains("TLeaderboard::Initialize(): start"));
    EXPECT_TRUE(log.Contains("TLeaderboard::Initialize(): end"));
    EXPECT_TRUE(log.Contains("TGameLogicManager::OnClusterLoad(): error: Leaderboard init failed."));
    EXPECT_EQ(Manager().GetProfileCount(), 1) << "loading goes on";
}

TEST_F(GameLogicTest, SeasonalNode)
{
    TNode* xmas = gNodeManager->FindNode(TName("xmas"));
    if (!xmas)
        xmas = gNodeManager->CreateNode(TName("xmas"));
    struct Case
    {
        int month;
        int day;
        bool shown;
    } cases[] = {{12, 19, false}, {12, 20, true}, {12, 31, true}, {1, 1, true}, {1, 15, true}, {1, 16, false}, {7, 1, false}};
    for (const Case& k : cases)
    {
        manager->dateOverride = TDateTime{};
        manager->dateOverride.year = 2013;
        manager->dateOverride.month = uint8_t(k.month);
        manager->dateOverride.day = uint8_t(k.day);
        manager->OnClusterLoad();
        EXPECT_EQ((xmas->flags & kNodeVisible) != 0, k.shown) << k.day << "." << k.month;
    }
}

TEST_F(GameLogicTest, Sections)
{
    EXPECT_EQ(manager->GetSectionCount(), 5);
    EXPECT_EQ(manager->GetSectionsSize(), 228056);
    const int kSizes[5] = {648, 568, 576, 155856, 70408};
    std::vector<std::vector<uint8_t>> saved(5);
    for (int i = 0; i < 5; ++i)
    {
        void* data = nullptr;
        int size = 0;
        ASSERT_EQ(manager->GetSection(i, &data, &size), 0);
        ASSERT_EQ(size, kSizes[i]);
        saved[i].assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    void* data = nullptr;
    int size = 0;
    EXPECT_EQ(manager->GetSection(5, &data, &size), 1);

    // Change the live data (the menus' screen too), then restore the saved sections.
    const uint8_t menuScreen = gUIMain.menuScreen;
    gUIMain.menuScreen = menuScreen ? 0 : 1;
    manager->status.money = 1.0f;
    manager->status.gametimeday = 44;
    const uint8_t forage = manager->forageSettings[7];
    const uint8_t grass = manager->grassSettings[100];
    manager->forageSettings[7] ^= 0x5A;
    manager->grassSettings[100] ^= 0x5A;
    manager->tradeConfiguration[70000] ^= 0x5A;
    saved[0][0] ^= 0xFF;  // the table of virtual operations is never copied
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(manager->SetSection(i, saved[i].data(), kSizes[i]), 0);
    EXPECT_EQ(gUIMain.menuScreen, menuScreen) << "the menus take their state back";
    float money;
    memcpy(&money, saved[0].data() + 12, 4);
    EXPECT_EQ(manager->status.money, money);
    EXPECT_EQ(manager->status.GetSyncClass(), TName("TGameStatus"));
    // The forage and grass settings hold references, stored as the cluster's ids: read back, they
    // are the section that was set.
    for (int i : {1, 2})
    {
        ASSERT_EQ(manager->GetSection(i, &data, &size), 0);
        EXPECT_EQ(memcmp(data, saved[i].data(), kSizes[i]), 0) << i;
    }
    // The settings' references are made addresses again by their owners' classes.
    EXPECT_EQ(manager->forageSettings[7], forage);
    EXPECT_EQ(manager->grassSettings[100], grass);
    EXPECT_EQ(memcmp(manager->tradeConfiguration, saved[4].data(), 70408), 0);

    // Only a section of its exact size is taken; other indices fail.
    std::vector<uint8_t> big(kSizes[1] + 4, 0xEE);
    uint8_t before = manager->forageSettings[0];
    EXPECT_EQ(manager->SetSection(1, big.data(), kSizes[1] + 4), 1);
    EXPECT_EQ(manager->SetSection(1, big.data(), kSizes[1] - 4), 1);
    EXPECT_EQ(manager->forageSettings[0], before);
    EXPECT_EQ(manager->SetSection(5, big.data(), 8), 1);
    EXPECT_EQ(manager->SetSection(-1, big.data(), 8), 1);
}

// The game's start and each new day ask the grass for a new fill; clearing the level forgets the
// cluster's cached links.
TEST_F(GameLogicTest, NewDayAndClear)
{
    gGrassSystem->fillRequested = 0;
    manager->OnClusterLoad();
    EXPECT_EQ(gGrassSystem->fillRequested, 1);
    gGrassSystem->fillRequested = 0;
    manager->OnNewDay(0);
    EXPECT_EQ(gGrassSystem->fillRequested, 1);
    gGrassSystem->fillRequested = 0;

    TNode* node = gNodeManager->FindNode(TName("xmas"));
    if (!node)
        node = gNodeManager->CreateNode(TName("xmas"));
    void* cached = node;
    gCluster->AddCachedPointer(&cached);
    manager->OnClusterClear();
    EXPECT_EQ(cached, nullptr);
}

TEST_F(GameLogicTest, ConsoleVariables)
{
    struct Case
    {
        const char* name;
        int type;
        float value;
    } cases[] = {{"game.work24h", 1, 0},         {"game.hour.start", 1, 7},      {"game.hour.end", 1, 20},
                 {"game.hour.duration", 1, 45},  {"joystick.rotation.sensitivity.vertical", 3, 0.25f},
                 {"joystick.rotation.sensitivity.horizontal", 3, 1.75f}, {"gameplay.trade.debug", 1, 0},
                 {"gameplay.animal.debug", 1, 0}, {"gameplay.forage.debug", 1, 0}, {"autosave.time", 1, 5}};
    for (const Case& k : cases)
    {
        TVariable* variable = gCommandManager->FindVariable(TName(k.name));
        ASSERT_NE(variable, nullptr) << k.name;
        EXPECT_EQ(variable->GetValue().type, k.type) << k.name;
        EXPECT_EQ(variable->GetValue().GetFloat(), k.value) << k.name;
    }
    TVariable* autosave = gCommandManager->FindVariable(TName("autosave.time"));
    autosave->SetFloat(2.5f);
    EXPECT_EQ(gAutoSaveInterval, 2.5f);
    autosave->SetName(TName("later"));
    EXPECT_EQ(gAutoSaveInterval, -1.0f);
    autosave->SetInt(5);
    EXPECT_EQ(gAutoSaveInterval, 5.0f);
}

// ---- the level settings object ----

// Stand-ins for the classes the settings reference that this library does not register.
TClassInfo* StandIn(int id, const char* name, int size)
{
    static std::vector<TClassInfo*> infos;
    if (gCluster->GetClassInfo(id))
        return gCluster->GetClassInfo(id);
    infos.push_back(new TClassInfo(name, id, size, nullptr, 0));
    return infos.back();
}

class GameSettingsTest : public GameLogicTest
{
protected:
    void SetUp() override
    {
        GameLogicTest::SetUp();
        StandIn(29, "TPropData", 236);
        StandIn(32, "TProp", 108);
        StandIn(36, "TTexture", 1660);
        StandIn(78, "TDynamicsMaterial", 64);
        StandIn(79, "TDynamicsGeometry", 424);
        StandIn(125, "TPropDataRender", 556);
        gCluster->BuildTypeTable();
    }
    void TearDown() override
    {
        gCluster->Clear();
        GameLogicTest::TearDown();
    }

    // Cluster data holding `settings` records of class 193 (every word null), no sections, no user ids.
    ByteImage Level(int settings)
    {
        ByteImage image;
        image.Header(0, settings ? 1 : 0, 0);
        if (settings)
        {
            image.U32(uint32_t(settings)).U32(193);
            for (int r = 0; r < settings; ++r)
                for (int w = 0; w < 25416 / 4; ++w)
                    image.U32(0xFFFFFFFFu);
        }
        image.U32(0);
        image.FixPayload();
        return image;
    }
};

TEST_F(GameSettingsTest, Registration)
{
    TClassInfo* info = TGameSettings::GetClassInfo();
    EXPECT_EQ(info->classId, 193);
    EXPECT_EQ(info->recordSize, 25416);
    ASSERT_EQ(info->memberCount, 18);
    const uint32_t kFields[18][3] = {{8, 18, 1},   {12, 36, 1},  {16, 36, 1},  {20, 36, 1},   {24, 36, 1},
                                     {28, 29, 1},  {32, 29, 1},  {36, 125, 1}, {40, 125, 1},  {44, 29, 1},
                                     {48, 125, 1}, {52, 78, 7},  {80, 36, 16}, {144, 36, 8},  {176, 36, 6},
                                     {284, 18, 8}, {320, 32, 128}, {25412, 79, 1}};
    for (int i = 0; i < 18; ++i)
    {
        EXPECT_EQ(info->members[i].type, kClusterMemberReference);
        EXPECT_EQ(info->members[i].offset, kFields[i][0]) << info->members[i].name;
        EXPECT_EQ(info->members[i].target, kFields[i][1]) << info->members[i].name;
        EXPECT_EQ(info->members[i].count, kFields[i][2]) << info->members[i].name;
    }
}

TEST_F(GameSettingsTest, LevelWithAndWithoutSettings)
{
    ByteImage none = Level(0);
    gCluster->Load(none.Aligned(), uint32_t(none.Size()), 0);
    EXPECT_EQ(manager->GetSettings(), nullptr);

    ByteImage one = Level(1);
    gCluster->Load(one.Aligned(), uint32_t(one.Size()), 0);
    TGameSettings* settings = manager->GetSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->pWashNode, nullptr);
    EXPECT_EQ(settings->pHelpMarkerRender, nullptr);
    for (TNode* location : settings->aLocationNode)
        EXPECT_EQ(location, nullptr);
    for (TProp* effect : settings->aPlowEffect)
        EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(settings->pPlaceableObjectTest, nullptr);
}
}  // namespace

namespace
{
TEST_F(GameLogicTest, StateSavesMarkTheRenderResourcesAndCarryTheObjects)
{
    // The resource pass marks every resource of the mesh, texture and shader managers, in that order.
    ASSERT_NE(gMeshManager, nullptr);
    ASSERT_NE(gTextureManager, nullptr);
    ASSERT_NE(gShaderManager, nullptr);
    const int lock = gManagerManager->lockState;
    gManagerManager->lockState = kManagerInitialized;
    gMeshManager->CreateMeshData(TName("StateMesh"));
    gTextureManager->CreateTexture(TName("StateTexture"));
    gShaderManager->CreateShader(TName("StateShader"));
    TNode* node = gNodeManager->CreateNode(TName("StateNode"));
    gManagerManager->lockState = lock;
    TResource* resources[] = {gMeshManager->FindMeshData(TName("StateMesh")),
                              gTextureManager->FindTexture(TName("StateTexture")),
                              gShaderManager->FindShader(TName("StateShader"))};
    for (TResource* resource : resources)
    {
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->GetState(), kResourceUnloaded);
    }
    // A texture without a source loads only as one that needs no device texture.
    static_cast<TTexture*>(resources[1])->flags |= kTextureNoDevice;
    EXPECT_EQ(manager->OnStateSave(0, nullptr), 0);
    for (TResource* resource : resources)
        EXPECT_NE(resource->GetState(), kResourceUnloaded) << resource->GetName().GetString() << " is requested";

    // The object pass writes the cluster objects of the listed managers, the node links with the
    // nodes and the game logic's own, and its sections.
    TMatrix placed = TMatrix::cIdentity;
    placed.m[3][0] = 7;
    node->local = placed;
    TMemoryStream stream;
    ASSERT_EQ(manager->OnStateSave(1, &stream), 0);
    ASSERT_GE(stream.GetSize(), int(sizeof(TClusterDataHeader)));
    TClusterDataHeader header;
    memcpy(&header, stream.GetPointer(0), sizeof(header));
    EXPECT_EQ(memcmp(header.magic, "OCMH", 4), 0);
    std::vector<uint32_t> classes;
    for (uint32_t b = 0; b < header.blockCount; ++b)
    {
        TClusterBlockEntry entry;
        memcpy(&entry, stream.GetPointer(int(sizeof(header) + b * sizeof(entry))), sizeof(entry));
        classes.push_back(entry.classId);
    }
    for (uint32_t id : {17u, 18u, 229u, 137u})
        EXPECT_NE(std::find(classes.begin(), classes.end(), id), classes.end()) << id;
    EXPECT_GE(header.groupCount, 1u) << "the game logic's sections";

    // The load pass reads cluster objects back over the existing ones.
    TMemoryStream nodes;
    TClusterManager* nodeManager[] = {gNodeManager};
    gCluster->Save(&nodes, nodeManager, 1);
    node->local.m[3][0] = -3;
    nodes.Seek(0, kSeekStart);
    ASSERT_EQ(manager->OnStateLoad(1, &nodes), 0);
    EXPECT_EQ(node->local.m[3][0], 7.0f);
    // The last pass forgets the cached links.
    void* cached = node;
    gCluster->AddCachedPointer(&cached);
    EXPECT_EQ(manager->OnStateLoad(4, nullptr), 0);
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(gCluster->cachedPointers.count, 0);
}
}  // namespace
