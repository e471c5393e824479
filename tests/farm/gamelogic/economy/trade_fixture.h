/*
 * Gives trade tests a loaded level and puts fakes behind gTradeSeams, through which trade code
 * reaches animals, network, tutorial, forage and drawing. A suite builds the level into a scratch
 * folder; SetUp installs the fakes and then loads it, and TearDown releases the level before it
 * resets the seams. Tests steer the code by setting a fake's fields beforehand and read the
 * recorded calls, messages or sums afterwards. The helpers look up level objects by name, create
 * items, and pass one object's chunk through a memory stream.
 */
#pragma once
// The trade tests' world: the trade level (trade_level.h), built once per test program and loaded
// afresh by each test, with recording fakes as the trade seams.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/system/platform_test_util.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/economy/trade_level.h"
#include "farm/gamelogic/economy/tradeseams.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/savecontext.h"

// ---------------------------------------------------------------------------
// Recording fakes

struct TFakeAnimals : TTradeAnimalSeam
{
    struct TAnimal
    {
        int state = 0;
        uint32_t attribute = 0;
        TVector newPos = TVector(0, 0, 0, 1);
        // Starts a million units away, so an animal whose position no test has set does not block
        // an exit.
        TVector position = TVector(1e6f, 0, 0, 1);
        // -1 means SetSimulated was not called, which a test can tell from being switched off with
        // 0.
        int simulated = -1;
        TNode* exit = nullptr;
        int exitIndex = -1;
    };
    std::map<TAnimalControl*, TAnimal> animals;
    std::vector<std::string> calls;
    // Creates a default record on first use. The pointer serves only as a map key and is not
    // dereferenced, so tests may pass made-up addresses such as 0x1000.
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
    // Keeps just the translation, which GetPosition then returns; the rotation is dropped.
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
    int active = 0, server = 0, local = 0;
    std::vector<std::vector<uint8_t>> toServer, toClients;
    int IsActive() override { return active; }
    // Needs both flags: server = 1 with active = 0 still answers no, as in a single player game.
    int IsServer() override { return active && server; }
    int GetLocalPlayer() override { return local; }
    int IsPlayerConnected(int) override { return 1; }
    void SendToServer(const void* m, int size) override
    {
        // Copies the bytes, so a test can read the message after the sender's own buffer is gone.
        // One entry is one message.
        toServer.emplace_back(static_cast<const uint8_t*>(m), static_cast<const uint8_t*>(m) + size);
    }
    void SendToClients(const void* m, int size) override
    {
        toClients.emplace_back(static_cast<const uint8_t*>(m), static_cast<const uint8_t*>(m) + size);
    }
};

struct TFakeTutorial : TTradeTutorialSeam
{
    int running = 0, stageType = 0;
    uint32_t stageFlags = 0;
    // Event and value in call order; 50 added to a capacity of 200 arrives as 1006 with 0.25.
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
    // Sums over all outputs, since the pointer is ignored; a test can pass the address of any int.
    // Inflows of 10 and then 4 read as 14.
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
        // Of the colour only alpha is recorded. %g drops trailing zeros, so expected strings say
        // 400 and not 400.000000.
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
    // Counts by prefix, so "text" also counts the text3d calls; "text " with the space counts the
    // flat ones alone.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

// ---------------------------------------------------------------------------
// The fixture

class TradeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Kept until the suite's last test has run, because each SetUp loads the level again from
        // what was built here.
        suiteFolder = new TScratchFolder();
        std::string error;
        ASSERT_EQ(BuildTradeLevel(suiteFolder->path, &levelPath, &error), 0) << error;
    }
    static void TearDownTestSuite()
    {
        delete suiteFolder;
        // Derived fixtures share this static, so it must not keep a dangling pointer for the next
        // suite.
        suiteFolder = nullptr;
    }

    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        // Set before the load, so trade code that runs while the level loads already meets the
        // fakes.
        gTradeSeams = TTradeSeams{&animals, &net, &tutorial, &forage, &machines, &draw};
        ASSERT_EQ(LoadTradeLevel(levelPath), 0);
        dynamics = gNxDynamicsManager;
        game = gGameLogicManager;
        game->status.money = 1000000.0f;
        game->status.gametime = 600.0f;
        game->pPlayer = game->aFPPlayer.count ? game->aFPPlayer[0] : nullptr;
        game->pVehicle = nullptr;
    }
    void TearDown() override
    {
        // The level goes first, while the fakes still stand behind the seams for anything its
        // release calls.
        ReleaseTradeLevel();
        // The seams point at members of this fixture, which gtest destroys after the test; left in
        // place they would dangle.
        gTradeSeams.Reset();
        gManagerManager->lockState = savedLock;
    }

    // ---- the level ----
    TNode* Node(const char* name) { return gNodeManager->FindNode(TName(name)); }
    // Null both when no node has the name and when the node carries no TTradeStorage. The cast
    // relies on FindObject having matched that class name.
    TTradeStorage* Storage(const char* name)
    {
        TNode* node = Node(name);
        return node ? static_cast<TTradeStorage*>(node->FindObject(TName("TTradeStorage"))) : nullptr;
    }
    TTradeItemClass* Class(const char* name) { return gTradeSystem.FindClass(TName(name)); }
    // An achievement counter of the level.
    float Counter(const char* name) { return gAchievementSystem.GetCounter(TName(name)); }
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
    // Includes stored items, so tests compare against a count taken beforehand instead of a fixed
    // number.
    int LiveItems() const { return gTradeSystem.aItem.GetCount(); }
    // An object's nested chunk of a saved game, written and read back at a stream version.
    template <class T>
    static std::vector<uint8_t> SaveChunk(T* object, int version = kGameSaveVersion)
    {
        TMemoryStream stream;
        stream.Open(nullptr, 0);
        TGameSaveContext context(&stream, version, 1);
        // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions
        // returning void.
        EXPECT_EQ(context.RecurseSave(object), 0);
        return std::vector<uint8_t>(stream.data.data, stream.data.data + stream.data.count);
    }
    // A chunk written by hand: marker, size, payload.
    static std::vector<uint8_t> Chunk(TName marker, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> out(8);
        // The size field is 4 more than the payload: 40 bytes of payload are written as 44.
        const int32_t value = marker.GetValue(), size = int32_t(payload.size() + 4);
        memcpy(&out[0], &value, 4);
        memcpy(&out[4], &size, 4);
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    // Appends the value's raw bytes, so the argument's type sets the field's width. Callers cast
    // to int32_t or pass a float to match the layout being written.
    template <class T>
    static void Put(std::vector<uint8_t>* out, const T& value)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        out->insert(out->end(), p, p + sizeof(T));
    }
    // Takes the bytes by value, so the load works on its own buffer and the caller can reuse the
    // original.
    template <class T>
    static int LoadChunk(T* object, std::vector<uint8_t> bytes, int version = kGameSaveVersion)
    {
        TMemoryStream stream;
        stream.OpenBuffer(bytes.data(), int(bytes.size()));
        TGameSaveContext context(&stream, version, 0);
        const int r = context.RecurseLoad(object);
        // The vector owns the buffer, so the stream must let go of it before its destructor runs.
        stream.data.Attach(nullptr, 0);
        // Fails on either sign of trouble: a nonzero result, or an error noted in the context
        // although the call returned 0.
        return r == 0 && context.GetError() == 0 ? 0 : 1;
    }

    static inline TScratchFolder* suiteFolder = nullptr;
    static inline std::string levelPath;
    int savedLock = 0;
    TNxDynamicsManager* dynamics = nullptr;
    TGameLogicManager* game = nullptr;
    // gtest makes a new fixture object for each test, so the fakes start with default answers and
    // empty records.
    TFakeAnimals animals;
    TFakeNet net;
    TFakeTutorial tutorial;
    TFakeForage forage;
    TTradeMachinesSeam machines;
    TRecordingDraw draw;
    TGameLinks links;
};
