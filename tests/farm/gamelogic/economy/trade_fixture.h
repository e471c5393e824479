#pragma once
// The trade tests' world: one level written by the content build (once per test program) with
// item classes, pools of bales, big bales and sacks, pooled "$dynamictradenode" props, creation
// points, a figure on foot, and a storage of every type and role; each test loads it afresh into
// the engine with a real physics world, and the trade seams are recording fakes.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ageia/dynamics.h"
#include "core/system/format.h"
#include "core/system/platform_test_util.h"
#include "engine/render/prop.h"
#include "engine/system/log_capture.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/economy/economy.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/savecontext.h"
#include "tools/contentc/compiler.h"

// ---------------------------------------------------------------------------
// The level

inline std::string TradeLevel()
{
    std::string t = "[repository]\nid = 63\n[physics]\ngravity = [0.0, -9.81, 0.0]\nsteps = 120\nmax_steps = 8\n";
    auto node = [&](const std::string& name, float x, float y, float z, const std::string& parent = "",
                    bool visible = true) {
        t += "[[node]]\nname = \"" + name + "\"\n";
        if (!parent.empty())
            t += "parent = \"" + parent + "\"\n";
        t += __FormatTemp("position = [%g, %g, %g]\n", double(x), double(y), double(z));
        if (!visible)
            t += "visible = false\n";
    };
    auto body = [&](const std::string& name, bool dynamic) {
        t += "[[body]]\nnode = \"" + name + "\"\nmass = 20.0\n" + (dynamic ? "" : "dynamic = false\n");
        t += "[[geometry]]\nnode = \"" + name + "\"\nbody = \"" + name + "\"\ntype = \"box\"\nsize = [0.4, 0.4, 0.4]\n";
    };
    // Ground and the figure on foot.
    node("Ground", 0, -1, 0);
    t += "[[body]]\nnode = \"Ground\"\ndynamic = false\n"
         "[[geometry]]\nnode = \"Ground\"\nbody = \"Ground\"\ntype = \"box\"\nsize = [400.0, 0.5, 400.0]\n";
    node("Walker", 0, 1, -50);
    node("Eyes", 0, 0.6f, 0, "Walker");
    t += "[[camera]]\nnode = \"Eyes\"\n"
         "[[body]]\nnode = \"Walker\"\nmass = 80.0\n"
         "[[geometry]]\nnode = \"Walker\"\nbody = \"Walker\"\ntype = \"capsule\"\nsize = [0.3, 1.0, 0.0]\n"
         "[[player]]\ncamera = \"Eyes\"\nbody = \"Walker\"\n";
    // Classes.
    auto cls = [&](const std::string& name, const std::string& parent, const std::string& extra = "") {
        t += "[[trade_item_class]]\nname = \"" + name + "\"\n" + (parent.empty() ? "" : "parent = \"" + parent + "\"\n") +
             extra;
    };
    cls("plantproduct", "");
    cls("plantproduct.bale.grass", "plantproduct", "unit_price = 1.5\n");
    cls("plantproduct.bigbale.grass", "plantproduct");
    cls("plantproduct.grain.corn", "plantproduct", "unit_price = 0.2\n");
    cls("plantproduct.cut.grass", "plantproduct");
    cls("animal", "");
    cls("animal.domestic.big.cow.black", "animal");
    cls("chain.c", "");
    cls("chain.big", "");
    cls("chain.b", "", "drop = \"chain.c\"\n");
    cls("chain.a", "", "drop = \"chain.b\"\ndrop_big = \"chain.big\"\n");
    cls("nopool", "");
    // Pools: 40 bales, 2 big bales, 8 sacks with their fill props, 2 cows.
    auto pool = [&](const std::string& name, const std::string& prefix, int n) {
        t += "[[trade_pool]]\nname = \"" + name + "\"\ncopies = [";
        for (int i = 0; i < n; ++i)
            t += std::string(i ? ", " : "") + "\"" + prefix + std::to_string(i) + "\"";
        t += "]\n";
    };
    for (int i = 0; i < 40; ++i)
    {
        const std::string n = "Bale" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"plantproduct.bale.grass\"\npool = \"bale\"\n"
             "sid = " + std::to_string(100 + i) + "\nflags = [\"carry\"]\nprice = 100.0\nbody = \"" + n + "\"\n";
    }
    pool("bale", "Bale", 40);
    for (int i = 0; i < 2; ++i)
    {
        const std::string n = "BigBale" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"plantproduct.bigbale.grass\"\npool = \"bigbale\"\n"
             "sid = " + std::to_string(200 + i) + "\nprice = 300.0\nbody = \"" + n + "\"\n";
    }
    pool("bigbale", "BigBale", 2);
    for (int i = 0; i < 8; ++i)
    {
        const std::string n = "Sack" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        std::string props;
        for (int k = 0; k < 5; ++k)
        {
            node(n + "Fill" + std::to_string(k), 0, 0.1f * float(k), 0, n);
            props += std::string(k ? ", " : "") + "\"" + n + "Fill" + std::to_string(k) + "\"";
        }
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"plantproduct.grain.corn\"\npool = \"sack\"\n"
             "sid = " + std::to_string(300 + i) + "\nprice = 100.0\ncapacity = 4.0\namount = 4.0\nbody = \"" + n +
             "\"\nshow_props = [" + props + "]\n";
    }
    pool("sack", "Sack", 8);
    for (int i = 0; i < 2; ++i)
    {
        const std::string n = "Cow" + std::to_string(i);
        node(n, 0, 0, 0);
        body(n, true);
        t += "[[trade_item]]\nnode = \"" + n + "\"\nclass = \"animal.domestic.big.cow.black\"\npool = \"cow\"\n"
             "sid = " + std::to_string(400 + i) + "\nprice = 1000.0\nbody = \"" + n + "\"\n";
    }
    pool("cow", "Cow", 2);
    // A level item of a class whose pool the test takes away.
    node("Orphan", 500, 0, 500, "", false);
    t += "[[trade_item]]\nnode = \"Orphan\"\nclass = \"nopool\"\npool = \"bale\"\nsid = 999\n";
    // The pooled props.
    node("TradeNodes", 0, -500, 0);
    t += "[[trade_dynamic_nodes]]\nparent = \"TradeNodes\"\ncount = 64\n";
    // Storages, one role each, 20 m apart along x.
    auto storage = [&](const std::string& name, float x, const std::string& fields) {
        node(name, x, 0, 0);
        t += "[[trade_storage]]\nnode = \"" + name + "\"\n" + fields;
    };
    const std::string box = "box = [[-3.0, -1.0, -3.0], [3.0, 3.0, 3.0]]\n";
    std::string positions = "positions = [";
    for (int i = 0; i < 12; ++i)
    {
        node("ShelfP" + std::to_string(i), float(i % 4) * 1.2f - 1.8f, 0.5f + float(i / 4) * 0.9f, 0, "Shelf", true);
        positions += std::string(i ? ", " : "") + "\"ShelfP" + std::to_string(i) + "\"";
    }
    positions += "]\n";
    storage("Shelf", 20, "type = \"items\"\nplayer = true\nflags = [\"display\"]\nclasses = [\"plantproduct\"]\n"
                         "class_items = [\"plantproduct.bale.grass\"]\n" + box + positions);
    std::string counted = "positions = [";
    for (int i = 0; i < 4; ++i)
    {
        node("CountedP" + std::to_string(i), float(i) - 1.5f, 0.5f, 0, "Counted");
        counted += std::string(i ? ", " : "") + "\"CountedP" + std::to_string(i) + "\"";
    }
    counted += "]\n";
    storage("Counted", 40, "type = \"items\"\nplayer = true\nflags = [\"counted\"]\ncapacity = 10.0\n"
                           "classes = [\"plantproduct\"]\nclass_items = [\"plantproduct.bale.grass\"]\n" + box + counted);
    node("LoadBoxBody", 60, 0, 0);
    body("LoadBoxBody", false);
    storage("LoadBox", 60, "type = \"items\"\nkind = 1\nplayer = true\nclasses = [\"plantproduct\"]\nbody = \"LoadBoxBody\"\n" +
                               box);
    storage("Bin", 80, "type = \"amount\"\nplayer = true\ncapacity = 100.0\nsmooth_speed = 0.0\n"
                       "classes = [\"plantproduct.grain.corn\", \"plantproduct.cut.grass\"]\n" + box);
    node("FlexHeap", 0, 0, 0, "Flex");
    t += "[[mesh]]\nname = \"heap\"\nshape = \"box\"\nsize = [1.0, 1.0, 1.0]\nnode = \"FlexHeap\"\n";
    storage("Flex", 100, "type = \"flexible\"\nkind = 4\nplayer = true\ncapacity = 100.0\nmesh_texture = \"FlexHeap\"\n"
                         "classes = [\"plantproduct\"]\n" + box);
    storage("FlexBare", 120, "type = \"flexible\"\nkind = 4\nplayer = true\ncapacity = 100.0\nclasses = [\"plantproduct\"]\n" +
                                 box);
    storage("Wholesale", 140, "type = \"wholesale\"\nplayer = true\nspace_capacity = 100.0\n" + box);
    node("CompA", 160, 0, 0);
    node("CompB", 160, 0, 0);
    storage("Composite", 160, "type = \"composite\"\nplayer = true\nchildren = [\"CompA\", \"CompB\"]\n" + box);
    t += "[[trade_storage]]\nnode = \"CompA\"\ntype = \"amount\"\nplayer = true\ncapacity = 50.0\n"
         "classes = [\"plantproduct.grain.corn\"]\n" + box;
    t += "[[trade_storage]]\nnode = \"CompB\"\ntype = \"items\"\nplayer = true\nclasses = [\"plantproduct.bale.grass\"]\n" +
         box;
    storage("Shop", 180, "type = \"items\"\nclasses = [\"plantproduct\"]\nsell_price_factor = 0.5\n" + box);
    storage("Stall", 200, "type = \"items\"\nkind = 2\nplayer = true\nclasses = [\"plantproduct\"]\n"
                          "daily_sell_number = 1000\n" + box);
    storage("Outer", 220, "type = \"items\"\nplayer = true\nclasses = [\"plantproduct\"]\n"
                          "box = [[-5.0, -1.0, -5.0], [5.0, 5.0, 5.0]]\n");
    storage("Inner", 220, "type = \"items\"\nplayer = true\nclasses = [\"plantproduct\"]\n"
                          "box = [[-1.0, -1.0, -1.0], [1.0, 2.0, 1.0]]\n");
    node("BarnExit", 240, 0, 5);
    node("BarnExit1", 1, 0, 0, "BarnExit");
    node("BarnExit2", -1, 0, 0, "BarnExit");
    storage("Barn", 240, "type = \"items\"\nplayer = true\nclasses = [\"animal\"]\nexit = \"BarnExit\"\n"
                         "flags = [\"exit_backwards\"]\n" + box);
    storage("Hall", 260, "type = \"composite\"\nplayer = true\nflags = [\"container\"]\n" + box);
    node("Crate", 260, 0, 0);
    t += "[[trade_storage]]\nnode = \"Crate\"\ntype = \"items\"\nplayer = true\nflags = [\"nestable\"]\n"
         "classes = [\"plantproduct\"]\nbox = [[-0.5, -0.5, -0.5], [0.5, 0.5, 0.5]]\n";
    // Where a new game puts items: a bale on the shelf, a sack on the ground.
    node("SpawnBale", 20, 0.2f, 0);
    node("SpawnSack", 10, 0.2f, 30);
    t += "[[trade_item_create]]\nnode = \"SpawnBale\"\nclass = \"plantproduct.bale.grass\"\n"
         "[[trade_item_create]]\nnode = \"SpawnSack\"\nclass = \"plantproduct.grain.corn\"\n";
    return t;
}

// ---------------------------------------------------------------------------
// Recording fakes

struct TFakeAnimals : TTradeAnimalSeam
{
    struct TAnimal
    {
        int state = 0;
        uint32_t attribute = 0;
        TVector newPos = TVector(0, 0, 0, 1);
        TVector position = TVector(1e6f, 0, 0, 1);
        int simulated = -1;
        TNode* exit = nullptr;
        int exitIndex = -1;
    };
    std::map<TAnimalControl*, TAnimal> animals;
    std::vector<std::string> calls;
    TAnimal& Of(TAnimalControl* a) { return animals[a]; }
    void Reset(TAnimalControl* a) override { calls.push_back("Reset"); }
    void SnapToGround(TAnimalControl* a, int) override { calls.push_back("SnapToGround"); }
    void SetSimulated(TAnimalControl* a, int on) override { Of(a).simulated = on; }
    int GetState(TAnimalControl* a) override { return Of(a).state; }
    void SetState(TAnimalControl* a, int s) override { Of(a).state = s; }
    void EnterCurrentState(TAnimalControl* a) override { calls.push_back("EnterState"); }
    uint32_t GetAttribute(TAnimalControl* a) override { return Of(a).attribute; }
    void SetAttribute(TAnimalControl* a, uint32_t v) override { Of(a).attribute = v; }
    TVector GetNewPos(TAnimalControl* a) override { return Of(a).newPos; }
    void SetNewPos(TAnimalControl* a, const TVector& p) override { Of(a).newPos = p; }
    void SetPose(TAnimalControl* a, const TMatrix& m) override { Of(a).position = m.GetTranslation(); }
    void SetExit(TAnimalControl* a, TNode* n, int i) override
    {
        Of(a).exit = n;
        Of(a).exitIndex = i;
    }
    void Show(TAnimalControl*) override {}
    TVector GetPosition(TAnimalControl* a) override { return Of(a).position; }
};

struct TFakeNet : TTradeNetSeam
{
    int active = 0, server = 0, local = 0, registered = 0;
    std::vector<std::vector<uint8_t>> toServer, toClients;
    int IsActive() override { return active; }
    int IsServer() override { return active && server; }
    int GetLocalPlayer() override { return local; }
    int IsPlayerConnected(int) override { return 1; }
    void SendToServer(const void* m, int size) override
    {
        toServer.emplace_back(static_cast<const uint8_t*>(m), static_cast<const uint8_t*>(m) + size);
    }
    void SendToClients(const void* m, int size) override
    {
        toClients.emplace_back(static_cast<const uint8_t*>(m), static_cast<const uint8_t*>(m) + size);
    }
    void RegisterHandlers() override { ++registered; }
};

struct TFakeTutorial : TTradeTutorialSeam
{
    int running = 0, stageType = 0;
    uint32_t stageFlags = 0;
    std::vector<std::pair<int, float>> hooks;
    int IsRunning() override { return running; }
    int GetStageType() override { return stageType; }
    uint32_t GetStageFlags() override { return stageFlags; }
    int FilterAction(int) override { return 1; }
    void ActionHook(int event, float value) override { hooks.push_back({event, value}); }
};

struct TFakeForage : TTradeForageSeam
{
    float inflow = 0.0f;
    void AddInflow(void*, float amount) override { inflow += amount; }
};

struct TRecordingDraw : TTradeDrawSeam
{
    TVector camera = TVector(0, 0, 0, 1);
    std::vector<std::string> calls;
    int GetCameraPosition(TVector* p) override
    {
        *p = camera;
        return 1;
    }
    // A top-down screen: x and z in pixels around (400, 300); in front of the camera.
    int Project(const TVector& w, TVector* s) override
    {
        *s = TVector(400.0f + w.x, 300.0f + w.z, 0.5f, 1.0f);
        return 1;
    }
    void DrawImage(TTexture*, float x0, float y0, float x1, float y1, const TColor& c) override
    {
        calls.push_back(__FormatTemp("image %g %g %g %g %g", double(x0), double(y0), double(x1), double(y1), double(c.a)));
    }
    void DrawBox(const TMatrix& m, const TVector& a, const TVector& b, const TColor&) override
    {
        calls.push_back(__FormatTemp("box %g", double(b.x)));
    }
    void DrawCross(const TVector&, float, const TColor&) override { calls.push_back("cross"); }
    void DrawLine(const TVector&, const TVector&, const TColor&) override { calls.push_back("line"); }
    void DrawText(float x, float y, const TColor&, const char* text) override
    {
        calls.push_back(std::string(__FormatTemp("text %g %g ", double(x), double(y))) + text);
    }
    void DrawText3D(const TVector&, const TColor&, const char* text) override { calls.push_back(std::string("text3d ") + text); }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

struct TFakeProgress : TProgressSeam
{
    std::map<std::string, float> counters;
    void AddCounter(const char* name, float value) override { counters[name] += value; }
    void SetCounter(const char* name, float value) override { counters[name] = value; }
    float GetCounter(const char* name) override { return counters[name]; }
};

struct TFakeMenus : TFrameMenusSeam
{
    std::vector<std::string> dialogs;
    void MessageDialogShow(TName text, TName caption, int buttons, int kind) override
    {
        dialogs.push_back(std::string(text.GetString()) + " " + caption.GetString() + " " + std::to_string(buttons) +
                          " " + std::to_string(kind));
    }
};

// ---------------------------------------------------------------------------
// The fixture

class TradeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        suiteFolder = new TScratchFolder();
        levelPath = suiteFolder->path + "/trade.data";
        TScratchFolder::WriteFile("trade.toml", TradeLevel());
        const int savedLock = gManagerManager->lockState;
        PrepareContentEngine();
        TCompileResult result;
        const int failed = CompileManifest(suiteFolder->path + "/trade.toml", levelPath, &result);
        gManagerManager->lockState = savedLock;
        ASSERT_EQ(failed, 0) << (result.errors.empty() ? "" : result.errors[0].Text());
    }
    static void TearDownTestSuite()
    {
        delete suiteFolder;
        suiteFolder = nullptr;
    }

    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        PrepareContentEngine();
        gResourceManager->BeginManager();
        dynamics = gNxDynamicsManager;
        dynamics->stepLength = 1.0f / 120;
        if (!dynamics->world)
            dynamics->InitializeManager();
        gTradeSeams = TTradeSeams{&animals, &net, &tutorial, &forage, &machines, &draw};
        savedProgress = gGameSeams.progress;
        gGameSeams.progress = &progress;
        savedMenus = gFrameSeams.menus;
        gFrameSeams.menus = &menus;
        __InstallEconomySeams();
        gNodeManager->_ForgetDeferred();
        ASSERT_EQ(gResourceManager->LoadRepository(levelPath.c_str(), 0), 0);
        dynamics->OnClusterLoad();
        game = gGameLogicManager;
        memset(game->aActive, 0, sizeof(game->aActive));
        gGameSeams.economy->BuildActiveLists(game);
        gTradeSystem.OnClusterLoad();
        game->status.money = 1000000.0f;
        game->status.gametime = 600.0f;
        game->pPlayer = game->aFPPlayer.count ? game->aFPPlayer[0] : nullptr;
        game->pVehicle = nullptr;
    }
    void TearDown() override
    {
        gTradeSystem.ReleaseLevel();
        gTradeSystem.aPoolState.Clear();
        gTradeSystem.nextitemid = kTradeFirstItemId;
        game->pPlayer = nullptr;
        memset(game->aActive, 0, sizeof(game->aActive));
        dynamics->OnClusterClear();
        gPropManager->OnClusterClear();
        gNodeManager->_ForgetDeferred();
        gCluster->Clear();
        gResourceManager->FinalizeManager();
        gResourceManager->associations.Clear();
        gCluster->FreeArrays();
        gTradeSeams.Reset();
        gGameSeams.progress = savedProgress;
        gFrameSeams.menus = savedMenus;
        gManagerManager->lockState = savedLock;
    }

    // ---- the level ----
    TNode* Node(const char* name) { return gNodeManager->FindNode(TName(name)); }
    TTradeStorage* Storage(const char* name)
    {
        TNode* node = Node(name);
        return node ? static_cast<TTradeStorage*>(node->FindObject(TName("TTradeStorage"))) : nullptr;
    }
    TTradeItemClass* Class(const char* name) { return gTradeSystem.FindClass(TName(name)); }
    static TMatrix At(const TVector& p)
    {
        TMatrix m = TMatrix::cIdentity;
        m.SetTranslation(p);
        return m;
    }
    // A new item of the class at a point, not stored.
    TTradeItem* Make(const char* className, const TVector& at = TVector(0, 50, 0, 1), int owned = 1)
    {
        return gTradeSystem.CreateItem(TName(className), At(at), 1, owned, -1);
    }
    int LiveItems() const { return gTradeSystem.aItem.GetCount(); }
    // An object's nested chunk of a saved game, written and read back at a stream version.
    template <class T>
    static std::vector<uint8_t> SaveChunk(T* object, int version = kGameSaveVersion)
    {
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSaveContext context(&stream, version, 1);
        EXPECT_EQ(context.RecurseSave(object), 0);
        return std::vector<uint8_t>(stream.data.data, stream.data.data + stream.data.count);
    }
    template <class T>
    static int LoadChunk(T* object, std::vector<uint8_t> bytes, int version = kGameSaveVersion)
    {
        TMemoryStream stream;
        stream.OpenBuffer(bytes.data(), int(bytes.size()));
        TGameSaveContext context(&stream, version, 0);
        const int r = context.RecurseLoad(object);
        stream.data.Attach(nullptr, 0);
        return r == 0 && context.GetError() == 0 ? 0 : 1;
    }

    static inline TScratchFolder* suiteFolder = nullptr;
    static inline std::string levelPath;
    int savedLock = 0;
    TNxDynamicsManager* dynamics = nullptr;
    TGameLogicManager* game = nullptr;
    TFakeAnimals animals;
    TFakeNet net;
    TFakeTutorial tutorial;
    TFakeForage forage;
    TTradeMachinesSeam machines;
    TRecordingDraw draw;
    TFakeProgress progress;
    TFakeMenus menus;
    TProgressSeam* savedProgress = nullptr;
    TFrameMenusSeam* savedMenus = nullptr;
};
