// The animal controller in a small pasture built by the content compiler and loaded with a real
// physics world: a ground, a camera, three animals with their bodies, two animal areas, a wall and a
// pen of four boards. Throttling by distance, wandering only where allowed, fleeing and the chicken
// chase, walking into a storage, the target search and its probes, the drag ray, the area scan's
// reach, the saved state, the skeleton player and the calls.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/platform_test_util.h"
#include "core/system/timer.h"
#include "engine/render/animation.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/render/skeleton.h"
#include "engine/system/log_capture.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/play_fixture.h"
#include "ogame/sound/gamesound.h"
#include "tools/contentc/compiler.h"

namespace
{
// The animals count their achievements, which a running tutorial holds back: every test of this
// program runs with the game frame installed.
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);

std::string PastureLevel()
{
    std::string t = "[repository]\nid = 64\n[physics]\ngravity = [0.0, -9.81, 0.0]\nsteps = 120\nmax_steps = 8\n";
    auto node = [&](const std::string& name, float x, float y, float z, const std::string& parent = "") {
        t += "[[node]]\nname = \"" + name + "\"\n";
        if (!parent.empty())
            t += "parent = \"" + parent + "\"\n";
        t += "position = [" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + "]\n";
    };
    auto box = [&](const std::string& name, bool dynamic, float sx, float sy, float sz) {
        t += "[[body]]\nnode = \"" + name + "\"\nmass = 20.0\n" + (dynamic ? "" : "dynamic = false\n");
        t += "[[geometry]]\nnode = \"" + name + "\"\nbody = \"" + name + "\"\ntype = \"box\"\nsize = [" +
             std::to_string(sx) + ", " + std::to_string(sy) + ", " + std::to_string(sz) + "]\n";
    };
    // The ground's top at y 0.
    node("Ground", 0, -0.5f, 0);
    box("Ground", false, 300, 0.5f, 300);
    node("Eye", 0, 2, -5);
    t += "[[camera]]\nnode = \"Eye\"\n";
    // Three animals; the third has its probe nodes (the ground probe and the probe 0.5 m up, 0.3 m
    // ahead).
    for (int i = 0; i < 3; ++i)
    {
        const std::string n = "Animal" + std::to_string(i);
        node(n, 0, 0, float(i) * 10.0f);
        if (i == 2)
        {
            node(n + "Foot", 0, 0, 0.3f, n);
            node(n + "Probe", 0, 0.5f, 0.3f, n);
        }
        box(n, true, 0.3f, 0.3f, 0.3f);
        t += "[[animal]]\nnode = \"" + n + "\"\nbody = \"" + n + "\"\nspeeds = [1.0, 1.0, 1.0, 3.0, 1.0]\n"
             "walk_range = [2.0, 6.0]\nrun_range = [4.0, 8.0, 0.0]\nidle_range = [2.0, 6.0]\n";
        if (i == 2)
            t += "probes = [\"" + n + "Foot\", \"" + n + "Foot\", \"" + n + "Probe\"]\n";
    }
    // A storage's exit point.
    node("Exit", 10, 0, 6);
    // Two areas, off at first.
    for (int i = 0; i < 2; ++i)
    {
        node("Area" + std::to_string(i), 0, 0, -500.0f - 100.0f * float(i));
        t += "[[animal_area]]\nnode = \"Area" + std::to_string(i) + "\"\nflags = 0\nshape = \"sphere\"\nradius = 1.0\n";
    }
    // A wall across the lane at x 50, 4 m ahead of its start; a pen of four boards at x 100, around a
    // probe 0.5 m up (the boards 0.05 m from it).
    node("Wall", 50, 1, 4);
    box("Wall", false, 3, 1, 0.1f);
    const struct
    {
        const char* name;
        float x, z, sx, sz;
    } boards[] = {{"PenN", 0, 0.06f, 0.2f, 0.01f},
                  {"PenS", 0, -0.06f, 0.2f, 0.01f},
                  {"PenE", 0.06f, 0, 0.01f, 0.2f},
                  {"PenW", -0.06f, 0, 0.01f, 0.2f}};
    for (const auto& b : boards)
    {
        node(b.name, 100 + b.x, 0.5f, b.z);
        box(b.name, false, b.sx, 0.3f, b.sz);
    }
    return t;
}

class Animals : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new TScratchFolder();
        const std::string manifest = folder->path + "/pasture.toml";
        levelPath = folder->path + "/pasture.data";
        FILE* f = fopen(manifest.c_str(), "wb");
        const std::string text = PastureLevel();
        ASSERT_TRUE(f && fwrite(text.data(), 1, text.size(), f) == text.size() && fclose(f) == 0);
        const int savedLock = gManagerManager->lockState;
        PrepareContentEngine();
        TCompileResult result;
        const int failed = [&] {
            const TMenusScope menus;
            return CompileManifest(manifest, levelPath, &result);
        }();
        gManagerManager->lockState = savedLock;
        ASSERT_EQ(failed, 0) << (result.errors.empty() ? "" : result.errors[0].Text());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        PrepareContentEngine();
        gResourceManager->BeginManager();
        TNxDynamicsManager* dynamics = gNxDynamicsManager;
        if (!dynamics->world)
            dynamics->InitializeManager();
        gNodeManager->_ForgetDeferred();
        ASSERT_EQ(gResourceManager->LoadRepository(levelPath.c_str(), 0), 0);
        dynamics->OnClusterLoad();
        game = gGameLogicManager;
        ASSERT_EQ(game->aAnimalControl.count, 3);
        ASSERT_EQ(game->aAnimalArea.count, 2);
        __SetCameraDeviceSize(1280, 720);
        gCameraManager->SetRenderCamera(gCameraManager->FindCamera(TName("Eye")));
        ASSERT_NE(gCameraManager->GetRenderCamera(), nullptr);
        gTimer->frameCounter = 0;
        gTimer->gameTime = 0.0f;
        gActiveAnimals.head = &list[0];
        gActiveAnimals.tail = &list[1];
    }
    void TearDown() override
    {
        gActiveAnimals.head = gActiveAnimals.tail = nullptr;
        gCameraManager->SetRenderCamera(nullptr);
        gNxDynamicsManager->OnClusterClear();
        gPropManager->OnClusterClear();
        gNodeManager->_ForgetDeferred();
        gCluster->Clear();
        gResourceManager->FinalizeManager();
        gResourceManager->associations.Clear();
        gCluster->FreeArrays();
        gManagerManager->lockState = savedLock;
    }
    // Animal k standing at (x, 0, z) facing +z, reset there.
    TAnimalControl& Animal(float x, float z, int k = 0)
    {
        TAnimalControl& a = *reinterpret_cast<TAnimalControl*>(game->aAnimalControl[k]);
        TMatrix pose = TMatrix::cIdentity;
        pose.SetTranslation(TVector(x, 0, z, 1));
        a.pBody->pNode->SetWorldMatrix(pose, TName("test"));
        a.Reset();
        return a;
    }
    // Area k: a sphere of the radius at the point with the flags.
    TAnimalArea* Area(uint32_t flags, const TVector& at, float radius, int k = 0)
    {
        TAnimalArea* area = reinterpret_cast<TAnimalArea*>(game->aAnimalArea[k]);
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(at);
        area->pNode->SetWorldMatrix(m, TName("test"));
        area->flags = flags;
        area->shape = 1;
        area->radius = radius;
        return area;
    }
    // The eye at a point looking along a direction (its rows: across, up, view).
    static void Look(const TVector& at, const TVector& view)
    {
        const TVector z = view.GetNormalized();
        const TVector x = TVector(0, 1, 0, 0).Cross(z).GetNormalized();
        const TVector y = z.Cross(x);
        TMatrix m = TMatrix::cIdentity;
        m.SetRow(0, x);
        m.SetRow(1, y);
        m.SetRow(2, z);
        m.SetTranslation(at);
        gCameraManager->GetRenderCamera()->pNode->SetWorldMatrix(m, TName("test"));
    }
    static TVector Position(const TAnimalControl& a) { return a.pBody->pNode->GetWorldMatrix().GetTranslation(); }
    // One frame of the game logic manager's: the animal's update, its worker update, the clock.
    static void Step(TAnimalControl& a, float dt = 0.1f)
    {
        a.Update(dt);
        a.ThreadUpdate(dt);
        ++gTimer->frameCounter;
        gTimer->gameTime += dt;
    }

    static inline TScratchFolder* folder = nullptr;
    static inline std::string levelPath;
    int savedLock = 0;
    TGameLinks links;
    TGameLogicManager* game = nullptr;
    TAnimalControl* list[2] = {nullptr, nullptr};
};

TEST_F(Animals, FarAnimalsDoTheirThrottledWorkRarelyAndOnDifferentFrames)
{
    const std::pair<float, int> table[] = {{10, 1},  {16, 5},  {31, 15},  {51, 30},
                                           {101, 60}, {160, 120}, {201, 180}};
    for (const auto& [distance, interval] : table)
        EXPECT_EQ(TAnimalControl::IntervalFor(distance), interval) << distance;

    // Neighbours in the game's storage of controllers, 160 m from the camera.
    Look(TVector(0, 0, -160, 1), TVector(0, 0, 1, 0));
    TAnimalControl& a = Animal(0, 0, 0);
    TAnimalControl& b = Animal(0.5f, 0, 1);
    a.Update(0.1f);
    b.Update(0.1f);
    ASSERT_EQ(a.updateInterval, 120);
    std::vector<uint32_t> framesA, framesB;
    for (gTimer->frameCounter = 0; gTimer->frameCounter < 240; ++gTimer->frameCounter)
    {
        if (a.IsThrottledFrame())
            framesA.push_back(gTimer->frameCounter);
        if (b.IsThrottledFrame())
            framesB.push_back(gTimer->frameCounter);
    }
    EXPECT_EQ(framesA, (std::vector<uint32_t>{0, 120}));
    EXPECT_EQ(framesB, (std::vector<uint32_t>{119, 239}));
}

TEST_F(Animals, WanderingNeedsAnAreaOrItsOwnBit)
{
    Look(TVector(0, 2, -5, 1), TVector(0, 0, 1, 0));
    TAnimalControl& a = Animal(0, 5);
    for (int k = 0; k < 200; ++k)
        Step(a);
    EXPECT_EQ(a.currstate, kAnimalIdle);
    EXPECT_FALSE(a.Attribute & kAnimalTargetWanted);

    // With the bit the idle time (2 to 6 s) ends, a target is asked for, the worker finds one and
    // the animal walks.
    a.Attribute |= kAnimalWanderAnywhere;
    for (int k = 0; k < 80 && a.currstate == kAnimalIdle; ++k)
        Step(a);
    EXPECT_EQ(a.currstate, kAnimalMoveRandom);
    const TVector target = a.aState[kAnimalMoveRandom].target;
    const float d = std::sqrt(target.x * target.x + (target.z - 5) * (target.z - 5));
    EXPECT_GE(d, a.walkRange[0] - 0.01f);
    EXPECT_LE(d, a.walkRange[1] + 0.5f);

    // Inside a wandering area the same.
    TAnimalControl& b = Animal(20, 20, 1);
    Area(0x1, TVector(20, 0, 20, 1), 30);
    for (int k = 0; k < 80 && b.currstate == kAnimalIdle; ++k)
        Step(b);
    EXPECT_EQ(b.currstate, kAnimalMoveRandom);
}

TEST_F(Animals, AFleeThatLosesItsSourceRunsOnForASecondAndAHalf)
{
    TAnimalControl& a = Animal(3, 0);
    TAnimalArea* source = Area(0x2, TVector(0, 0, 0, 1), 10);
    Step(a);
    ASSERT_EQ(a.currstate, kAnimalFlee);
    const float start = gTimer->gameTime;
    source->flags = 0;
    while (a.currstate == kAnimalFlee && gTimer->gameTime < 5.0f)
        Step(a);
    EXPECT_EQ(a.currstate, kAnimalIdle);
    EXPECT_NEAR(gTimer->gameTime - start, 1.6f, 0.11f);
    EXPECT_EQ(a.chaseDistance, 0.0f);
    // It ran away from the source.
    EXPECT_GT(Position(a).x, 3.0f);
}

TEST_F(Animals, AChickenChaseCountsUpToTwentyMetres)
{
    TTradeItemClass chicken;
    chicken.Name = TName("animal.domestic.small.chicken");
    TAnimalControl& a = Animal(3, 0);
    a.pClass = &chicken;
    a.speed[kAnimalAnimRun] = 6.0f;
    // The counter as an achievement of the level registers it.
    const TName counter("challanges.chickenchase");
    if (gAchievementSystem.counters.Find(counter) < 0)
        gAchievementSystem.counters.Insert(TAchievementCounter{counter, 0.0f});
    gAchievementSystem.SetCounter(counter, 0.0f, 0);
    Area(0x2, TVector(0, 0, 0, 1), 1000);
    float highest = 0.0f;
    for (int k = 0; k < 100; ++k)
    {
        Step(a);
        highest = std::max(highest, gAchievementSystem.GetCounter(counter));
    }
    ASSERT_EQ(a.currstate, kAnimalFlee);
    EXPECT_GT(a.chaseDistance, 20.0f);
    EXPECT_FLOAT_EQ(gAchievementSystem.GetCounter(counter), 20.0f);
    EXPECT_LE(highest, 20.0f);
    a.pClass = nullptr;
}

TEST_F(Animals, WalkingIntoAStorageLinksWithinTwentyCentimetres)
{
    TAnimalControl& a = Animal(0, 0);
    a.pBody->SetDominanceGroup(2);
    a.NewPos = TVector(0, 0, 3, 1);
    a.Attribute |= kAnimalBitWalkIn;
    Step(a);
    ASSERT_EQ(a.currstate, kAnimalMoveTradeStorage);
    EXPECT_EQ(a.pBody->GetDominanceGroup(), 3);
    EXPECT_EQ(a.pBody->GetGroup(), 8);
    while (a.currstate == kAnimalMoveTradeStorage && gTimer->frameCounter < 200)
        Step(a);
    EXPECT_EQ(a.currstate, kAnimalLink);
    EXPECT_NEAR(Position(a).z, 3.0f, 1e-5f);
    EXPECT_EQ(a.pBody->GetDominanceGroup(), 2);

    // Placed at once.
    TAnimalControl& b = Animal(10, 0, 1);
    b.NewPos = TVector(10, 0, 8, 1);
    b.Attribute |= kAnimalBitPlaceIn;
    b.Update(0.1f);
    EXPECT_EQ(b.currstate, kAnimalLink);
    EXPECT_FLOAT_EQ(Position(b).z, 8.0f);

    // Leaving backwards: walking backwards to NewPos, then idle with the exit shown again.
    TNode* exit = gNodeManager->FindNode(TName("Exit"));
    exit->SetVisible(0, 0);
    b.pExitNode = exit;
    b.exitIndex = 2;
    b.NewPos = TVector(10, 0, 6, 1);
    b.Attribute |= kAnimalBitLeave | kAnimalBitBackwards;
    b.Update(0.1f);
    ASSERT_EQ(b.currstate, kAnimalUnlink);
    while (b.currstate == kAnimalUnlink && gTimer->frameCounter < 400)
        Step(b);
    EXPECT_EQ(b.currstate, kAnimalIdle);
    EXPECT_NEAR(Position(b).z, 6.0f, 0.2f);
    EXPECT_EQ(b.exitIndex, -1);
    EXPECT_TRUE(exit->flags & kNodeVisible);
    EXPECT_EQ(b.pBody->GetGroup(), 0);
}

TEST_F(Animals, TheTargetSearchFindsAFreeSpotInRangeAndGivesUpWhenPennedIn)
{
    Look(TVector(0, 2, -5, 1), TVector(0, 0, 1, 0));
    TAnimalControl& a = Animal(0, 0, 2);
    ASSERT_NE(a.aNode[2], nullptr);
    TVector out;
    // Free: a target in the walk range, lifted by 0.6 of the probe's height.
    ASSERT_EQ(a.GetMovementVector(&out, 1), 1);
    const float lift = 0.6f * 0.5f;
    const float d = std::hypot(out.x - lift, out.z - lift);
    EXPECT_GE(d, a.walkRange[0] - 1e-3f);
    EXPECT_LE(d, a.walkRange[1] + 1e-3f);
    EXPECT_FLOAT_EQ(out.w, 1.0f);
    // Off its throttled frames it does not search.
    a.updateInterval = 5;
    gTimer->frameCounter = 1;
    EXPECT_EQ(a.GetMovementVector(&out, 1), 0);
    gTimer->frameCounter = 0;
    a.updateInterval = 1;

    // Type 2 is no movement type: logged, and the walk range is used.
    {
        TLogCapture log;
        a.walkRange[0] = a.walkRange[1] = 4.0f;
        a.runRange[0] = a.runRange[1] = 9.0f;
        ASSERT_EQ(a.GetMovementVector(&out, 2), 1);
        EXPECT_TRUE(log.Contains("TAnimalControl::GetMovementVector(): error: Invalid animation state!"));
        EXPECT_NEAR(std::hypot(out.x - lift, out.z - lift), 4.0f, 1e-4f);
    }

    // Inside its area a target must keep the probe size from the edge: 3 m out (plus the lift of
    // 0.3 m in x and z) never lies 0.1 m inside 2.5 m.
    TAnimalArea* area = Area(0x1, TVector(0, 0, 0, 1), 2.5f);
    a.Update(0.1f);
    ASSERT_EQ(a.pArea, area);
    a.walkRange[0] = a.walkRange[1] = 3.0f;
    EXPECT_EQ(a.GetMovementVector(&out, 1), 0);
    Area(0, TVector(0, 0, -500, 1), 1.0f);
    a.Update(0.1f);
    ASSERT_EQ(a.pArea, nullptr);

    // Penned in by boards 0.05 m from its probe: every try is blocked.
    TAnimalControl& penned = Animal(100, -0.3f, 2);
    ASSERT_NEAR(penned.aNode[2]->GetWorldMatrix().GetTranslation().z, 0.0f, 1e-4f);
    penned.walkRange[0] = 2.0f;
    penned.walkRange[1] = 6.0f;
    EXPECT_EQ(penned.GetMovementVector(&out, 1), 0);
}

TEST_F(Animals, TheDragRayTakesTheNearerHitButNotASteepOne)
{
    TAnimalControl& a = Animal(50, 0);
    // The eye looks at the wall: a steep face counts as no hit, and there is no terrain.
    Look(TVector(50, 1, -5, 1), TVector(0, 0, 1, 0));
    a.Attribute |= kAnimalDragged;
    Step(a);
    ASSERT_EQ(a.currstate, kAnimalMoveDrag);
    Step(a);
    EXPECT_EQ(game->crosshairFlag, 7);
    EXPECT_FLOAT_EQ(Position(a).z, 0.0f);
    // The ground before it instead: the animal goes for the point looked at.
    Look(TVector(50, 3, -5, 1), TVector(0, -1, 1, 0));
    Step(a);
    EXPECT_NEAR(a.NewPos.z, -2.0f, 0.05f);
    EXPECT_LT(Position(a).z, 0.0f);
    // Let go near NewPos: idle.
    a.Attribute &= ~kAnimalDragged;
    a.NewPos = Position(a);
    Step(a);
    EXPECT_EQ(a.currstate, kAnimalIdle);
}

TEST_F(Animals, TheAreaScanReaches75MetresOr300WithTheViewFlag)
{
    Look(TVector(0, 2, -5, 1), TVector(0, 0, 1, 0));
    TAnimalControl& a = Animal(0, 100);
    TAnimalArea* area = Area(0x1 | 0x4, TVector(0, 0, 100, 1), 5);
    a.ScanAreas();
    EXPECT_EQ(a.Attribute & kAnimalAreaBits, 0u);
    EXPECT_EQ(a.pArea, nullptr);
    a.viewFlag = 1;
    a.ScanAreas();
    EXPECT_EQ(a.Attribute & kAnimalAreaBits, kAnimalWander | kAnimalAreaMarker);
    // An area for another class does not apply; one for a parent class does.
    TTradeItemClass animal, cow, sheep;
    cow.pParent = &animal;
    a.pClass = &cow;
    area->pClass = &sheep;
    a.ScanAreas();
    EXPECT_EQ(a.pArea, nullptr);
    area->pClass = &animal;
    a.ScanAreas();
    EXPECT_EQ(a.pArea, area);
    a.pClass = nullptr;
    area->pClass = nullptr;
}

TEST_F(Animals, ASavedStateOutsideTheStatesBecomesIdle)
{
    TAnimalControl& a = Animal(0, 0);
    TLogCapture log;
    AnimalTradeMethods().SetState(&a, 17);
    EXPECT_EQ(a.currstate, kAnimalIdle);
    EXPECT_TRUE(log.Contains("17"));
    AnimalTradeMethods().SetState(&a, kAnimalLink);
    EXPECT_EQ(a.currstate, kAnimalLink);
}

// The drag hint goes to the pointer icon of the player on foot.
TEST_F(Animals, ThePointerHintSetsThePlayersPointerIcon)
{
    TAnimalWorld::ShowPointerHint(7);
    EXPECT_EQ(game->crosshairFlag, 7);
    game->SetPointerIcon(0);
}
}  // namespace

// The animals' own skeleton player and calls: a looped animation from a random frame or backwards
// from its end; the animation already playing is only turned, never restarted (the link state asks
// for it every update); a call plays at its node and counts as playing while its sounds play.
TEST(AnimalBody, AnimationsLoopFromARandomFrameAndThePlayingOneIsNotRestarted)
{
    TSkeleton skeleton;
    TAnimationData data;
    data.frameCount = 40;
    TAnimation idle, walk;
    idle.pAnimationData = walk.pAnimationData = &data;

    std::set<float> starts;
    for (int i = 0; i < 8; ++i)
    {
        TAnimalBody::PlayAnimation(&skeleton, &idle, 1, 0);
        EXPECT_EQ(skeleton.function.aAnimation[0], &idle);
        EXPECT_EQ(idle.state, kAnimationPlaying);
        EXPECT_EQ(idle.loop, 1);
        EXPECT_GT(idle.speed, 0.0f);
        EXPECT_GE(idle.time, 0.0f);
        EXPECT_LE(idle.time, 40.0f);
        starts.insert(idle.time);
        TAnimalBody::PlayAnimation(&skeleton, &walk, 0, 0);
        EXPECT_EQ(walk.time, 0.0f) << "without a random start from the beginning";
    }
    EXPECT_GT(starts.size(), 1u) << "random frames";

    walk.time = 12.5f;
    TAnimalBody::PlayAnimation(&skeleton, &walk, 0, 0);
    EXPECT_EQ(walk.time, 12.5f) << "the playing animation goes on";
    TAnimalBody::PlayAnimation(&skeleton, &walk, 0, 1);
    EXPECT_EQ(walk.time, 12.5f);
    EXPECT_LT(walk.speed, 0.0f) << "turned backwards where it stands";
    TAnimalBody::PlayAnimation(&skeleton, &idle, 0, 1);
    EXPECT_EQ(idle.time, 40.0f) << "backwards from its end";
    TAnimalBody::PlayAnimation(nullptr, &idle, 0, 0);
    TAnimalBody::PlayAnimation(&skeleton, nullptr, 0, 0);
    EXPECT_EQ(skeleton.function.aAnimation[0], &idle);

    TGameSound sound;
    TGameSoundNode call;
    EXPECT_EQ(TAnimalBody::IsSoundPlaying(&call), 0) << "no sound";
    call.pGameSound = &sound;
    EXPECT_EQ(TAnimalBody::IsSoundPlaying(&call), 0);
    sound.playing = 1;
    EXPECT_EQ(TAnimalBody::IsSoundPlaying(&call), 1);
    EXPECT_EQ(TAnimalBody::IsSoundPlaying(nullptr), 0);
    TAnimalBody::PlaySound(nullptr);
}
