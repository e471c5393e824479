// Test world of the machines: the collision test world (dynamics with a ground), the game frame and
// the game core's links joined to the real systems (achievement counters, the HUD log window, the
// multiplayer session's state), machines built on the node manager's nodes and held in the game logic
// manager's arrays with drive model records of their own, and their coupling records (connectors,
// attachments, actions) coupled as a test needs them. The machines' messages go to the multiplayer
// session, which sends nothing outside a session.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ageia/collision_fixture.h"
#include "core/system/core.h"
#include "engine/render/prop.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/syncobject.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/forklifter.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinery.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "network/multiplayer/gamemessages.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/multiplayer.h"
#include "network/multiplayer/raw_server.h"

// ---------------------------------------------------------------------------
// The multiplayer session

// This peer's multiplayer session as player `localPlayer`, plugged into a raw server: what the
// machines send arrives there. The game core's view of the session is the session itself.
class TSessionPeer
{
public:
    explicit TSessionPeer(int localPlayer)
    {
        if (!gNetworkManager->IsAvailable())
            gNetworkManager->InitializeManager();
        raw = std::make_unique<TRawServer>();
        session->clientHost = &raw->record;
        session->SetLocalPlayer(localPlayer);
    }
    ~TSessionPeer()
    {
        session->clientHost = nullptr;
        session->SetLocalPlayer(-1);
    }
    void SetLocalPlayer(int id) { session->SetLocalPlayer(id); }
    // Everything sent so far has arrived and is forgotten.
    void Clear()
    {
        Sent<TServerMessage>(kServerMessage);
        raw->packets.clear();
    }
    // The messages of that id the session sent so far (a marker sent last shows that all arrived).
    template <class T>
    std::vector<T> Sent(int id)
    {
        const int marker = ++markers;
        TServerMessage::Send(kMarkerType, marker, 0);
        const auto isMarker = [marker](const std::string& p) {
            TServerMessage m;
            return p.size() == sizeof(m) && (memcpy(static_cast<void*>(&m), p.data(), sizeof(m)), true) &&
                   m.id == kServerMessage && m.type == kMarkerType && m.index == marker;
        };
        for (int i = 0; i < 5000; ++i)
        {
            raw->Service();
            bool arrived = false;
            for (const std::string& p : raw->packets)
                arrived = arrived || isMarker(p);
            if (arrived)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<T> found;
        for (const std::string& p : raw->packets)
        {
            T m;
            if (p.size() != sizeof(m))
                continue;
            memcpy(static_cast<void*>(&m), p.data(), sizeof(m));
            if (m.id != id)
                continue;
            if constexpr (std::is_same_v<T, TServerMessage>)
                if (m.type == kMarkerType)
                    continue;
            found.push_back(m);
        }
        return found;
    }

    static constexpr int kMarkerType = 99;
    TMultiPlayerManager* session = gMultiPlayerManager;
    std::unique_ptr<TRawServer> raw;
    int markers = 0;
};

// ---------------------------------------------------------------------------
// The world

class MachineTest : public CollisionTest
{
protected:
    void SetUp() override
    {
        CollisionTest::SetUp();
        g = gGameLogicManager;
        ASSERT_NE(g, nullptr);
        // Outside a multiplayer game unless a test joins one; the achievement counters the machines
        // count at 0 (no level's achievements are loaded to register them); an empty HUD log.
        savedPlayerId = gMultiPlayerManager->localPlayerId;
        savedClientHost = gMultiPlayerManager->clientHost;
        SetMultiplayer(0);
        SetLocalPlayer(-1);
        gAchievementSystem.counters.Clear();
        gAchievementSystem.RegisterCounters();
        for (const char* name : {"machinery.brands", "machinery.brands.vehicles", "vehicle.drive.time",
                                 "vehicle.drivelength", "extension.drivelength", "challanges.drivenodirtlength"})
            if (gAchievementSystem.counters.Find(TName(name)) < 0)
                gAchievementSystem.counters.Insert(TAchievementCounter{TName(name), 0.0f});
        ClearHudLog();
        gMachineSession.Install(&MachinerySession());
        // The tutorials' machines: a running tutorial's stages ask the machinery about them.
        gTutorialMachines.Install(&GetTutorialMachineMethods());
        g->active = {};
        MachinerySystem = TMachinerySystem();
        g->pVehicle = nullptr;
        g->pPlayer = nullptr;
        g->status.money = 100000.0f;
        g->status.smallCredit = 0.0f;
        TGameVehicle::ResetHoldTime = 0.0f;
        TGameVehicle::ResetCooldown = 0.0f;
        if (gTimer)
            gTimer->gameTime = 0.0f;
    }
    void TearDown() override
    {
        g->pVehicle = nullptr;
        g->active = {};
        AdminSystem.active = 0;
        gSoundPlayer->RemoveAllVehicles();
        MachinerySystem = TMachinerySystem();
        slotProps.clear();
        g->aGameVehicle.DeleteAndFree();
        g->aGameVehicleExtension.DeleteAndFree();
        g->aVehicleConnector.DeleteAndFree();
        g->aExtensionAttachment.DeleteAndFree();
        g->aHook.DeleteAndFree();
        g->aHookHitch.DeleteAndFree();
        g->aForkLifterControl.DeleteAndFree();
        g->aGameSettings.DeleteAndFree();
        g->aGameLand.DeleteAndFree();
        gAISystem->Reset();
        g->aMachineShopItem.DeleteAndFree();
        for (int i = 0; i < gNodeManager->nodes.GetCount(); ++i)
            gNodeManager->nodes[i]->objectCount = 0;
        CollisionTest::TearDown();
        for (TNode* n : managed)
            n->objectCount = 0;
        gNodeManager->nodes.DeleteAndFree();
        gNodeManager->firstNode = nullptr;
        managed.clear();
        session.reset();
        gMultiPlayerManager->localPlayerId = savedPlayerId;
        gMultiPlayerManager->clientHost = savedClientHost;
        gMultiPlayerManager->localObjects.SetCount(0);
        gAchievementSystem.counters.Clear();
        ClearHudLog();
        gMachineSession.Install(nullptr);
        gTutorialMachines.Install(nullptr);
        actionRecords.clear();
        proxies.clear();
    }

    // The multiplayer session's state: a game runs (a client record without a transport peer, so
    // nothing is sent), and the local player's id.
    void SetMultiplayer(int active) { gMultiPlayerManager->clientHost = active ? &client : nullptr; }
    void SetLocalPlayer(int id) { gMultiPlayerManager->localPlayerId = id; }
    // An achievement counter's value; how often the HUD log shows a line.
    static float Counter(const char* name) { return gAchievementSystem.GetCounter(TName(name)); }
    static int LogCount(const std::u16string& text)
    {
        int n = 0;
        for (auto& line : HudLogLines())
            n += line == text;
        return n;
    }

    // A node of the node manager (state saves address nodes by their place there).
    TNode* Node(const char* name, TNode* parent, float x, float y, float z)
    {
        TNode* n = gNodeManager->CreateNode(TName(name));
        n->flags &= ~kNodeDeferredUpdate;
        n->flags |= kNodeVisible | kNodeVisibleInherited;
        TMatrix local = TMatrix::cIdentity;
        local.SetTranslation(TVector(x, y, z));
        n->local = local;
        if (parent)
            parent->AttachChild(n, 1);
        n->UpdateWorldMatrix(TName());
        managed.push_back(n);
        return n;
    }
    TDynamicsBody* Body(TNode* node, int type, float sx, float sy, float sz, float mass)
    {
        TDynamicsBody* b = m->CreateBody(node);
        b->SetMass(mass);
        TDynamicsGeometry* geo = b->__CreateGeometry(node, type);
        geo->SetSize(sx, sy, sz, 0);
        geo->SetGroupsMask(1);
        b->__Create();
        return b;
    }
    // A vehicle of the game logic manager's array on a root node: a chassis box and four wheel
    // spheres below it, a drive model record of its own.
    TGameVehicle* Vehicle(float x, float z, const char* name = "Tractor")
    {
        TGameVehicle* v = new (g->aGameVehicle.Add()) TGameVehicle();
        TNode* root = Node(name, nullptr, x, 0, z);
        root->AddObject(&v->node);
        TNode* chassis = Node("Chassis", root, 0, 1.2f, 0);
        v->pBody = Body(chassis, kGeometryBox, 1.0f, 0.4f, 1.8f, 1000);
        const float wheel[4][2] = {{-1, 1.2f}, {1, 1.2f}, {-1, -1.2f}, {1, -1.2f}};
        for (int i = 0; i < 4; ++i)
            v->aWheelBody[i] = Body(Node("Wheel", root, wheel[i][0], 0.5f, wheel[i][1]), kGeometrySphere, 0.5f, 0, 0,
                                    50);
        models.push_back(std::make_unique<TVehicle2>());
        v->pVehicle = models.back().get();
        v->OnVisible(1);
        return v;
    }
    TGameVehicleExtension* Implement(float x, float z)
    {
        TGameVehicleExtension* e = new (g->aGameVehicleExtension.Add()) TGameVehicleExtension();
        TNode* root = Node("Plough", nullptr, x, 0, z);
        root->AddObject(&e->node);
        e->pBody = Body(Node("Frame", root, 0, 0.6f, 0), kGeometryBox, 1.0f, 0.3f, 0.8f, 300);
        e->OnVisible(1);
        return e;
    }
    // A connector record of a vehicle or an implement (without joints: it couples in place).
    TVehicleConnector* NewConnector(TGameVehicle* vehicle = nullptr, TGameVehicleExtension* extension = nullptr)
    {
        TVehicleConnector* c = new (g->aVehicleConnector.Add()) TVehicleConnector();
        c->pVehicle = vehicle;
        c->pExtension = extension;
        return c;
    }
    TExtensionAttachment* NewAttachment(TGameVehicleExtension* e)
    {
        TExtensionAttachment* a = new (g->aExtensionAttachment.Add()) TExtensionAttachment();
        a->pExtension = e;
        a->pBody = e ? e->pBody : nullptr;
        return a;
    }
    // A machine action of the type none (it switches at once after its wait).
    TMachineAction* NewAction(const char* name)
    {
        actionRecords.push_back(std::make_unique<TMachineAction>());
        actionRecords.back()->name = TName(name);
        return actionRecords.back().get();
    }
    // The attachment hangs on the connector, both sides coupled.
    static void Couple(TVehicleConnector* c, TExtensionAttachment* a)
    {
        c->_Status = mcsConnected;
        c->pExtAttachment = a;
        a->Status = kAttachmentCoupled;
        a->pVehConnector = c;
    }
    // An implement coupled to connector `connector` of the vehicle (connectors added as needed).
    TGameVehicleExtension* Coupled(TGameVehicle* v, int connector = 0)
    {
        TGameVehicleExtension* e = Implement(0, -5);
        if (v->aVehicleConnector.count <= connector)
            v->aVehicleConnector.count = connector + 1;
        v->aVehicleConnector[connector] = NewConnector(v);
        e->aExtensionAttachment.count = 1;
        e->aExtensionAttachment[0] = NewAttachment(e);
        Couple(v->aVehicleConnector[connector], e->aExtensionAttachment[0]);
        return e;
    }
    // A land plot of the game logic manager's array: a square of the half size around (x, z), its
    // outline on the first child of its node as the level carries it.
    TGameLand* Land(float x, float z, float half, uint32_t flags = 0)
    {
        TGameLand* land = ::new (static_cast<void*>(g->aGameLand.Add())) TGameLand();
        land->Flags = flags;
        land->pNode = Node("Land", nullptr, x, 0, z);
        TNode* outline = Node("Outline", land->pNode, 0, 0, 0);
        const TVector corners[4] = {TVector(x - half, 0, z - half, 1), TVector(x + half, 0, z - half, 1),
                                    TVector(x + half, 0, z + half, 1), TVector(x - half, 0, z + half, 1)};
        TUserData count = {{4u, 0, 0, 0}};
        outline->userData.Add(count);
        for (const TVector& corner : corners)
        {
            TUserData point;
            memcpy(&point, &corner, 16);
            outline->userData.Add(point);
        }
        outline->hasUserData = 1;
        return land;
    }
    // A field of the hired workers: a square of the half size around (x, z).
    TAIField* WorkedField(float x, float z, float half)
    {
        TAIField* field = gAISystem->AddField();
        field->aPoint.count = 4;
        field->aPoint[0] = TVector(x - half, 0, z - half, 1);
        field->aPoint[1] = TVector(x + half, 0, z - half, 1);
        field->aPoint[2] = TVector(x + half, 0, z + half, 1);
        field->aPoint[3] = TVector(x - half, 0, z + half, 1);
        return field;
    }
    TGameSettings* Settings()
    {
        TGameSettings* s = g->aGameSettings.Add();
        memset(static_cast<void*>(s), 0, sizeof(TGameSettings));
        return s;
    }
    // The frame update of a vehicle over physics steps.
    void Run(TGameVehicle* v, int frames, float dt = 1.0f / 60)
    {
        for (int i = 0; i < frames; ++i)
        {
            if (gTimer)
                gTimer->gameTime += dt;
            Step(1, dt);
            v->Update(dt, 1);
        }
    }
    // Sets the packed state of a vehicle action (1 down, 2 pressed, 4 released).
    static void Key(TGameVehicle* v, int action, uint32_t bits)
    {
        uint16_t& w = v->InputState.word[action / 5];
        const int shift = 3 * (action % 5);
        w = uint16_t((w & ~(7u << shift)) | (bits << shift));
    }
    // Sets the packed state of one of the drive model's own actions (1 down, 2 pressed, 4 released).
    static void Key(TVehicle2& d, int action, uint32_t bits)
    {
        uint16_t& w = d.keyState.word[action / 5];
        const int shift = 3 * (action % 5);
        w = uint16_t((w & ~(7u << shift)) | (bits << shift));
    }
    // The vehicle's drive model record.
    static TVehicle2& DriveOf(TGameVehicle* v) { return *v->pVehicle; }
    // The cruise speed the drive model bounds the gears with (0: not cruising).
    static float Cruise(TGameVehicle* v)
    {
        TVehicle2& d = DriveOf(v);
        if (!(d.stateFlags & kDriveCruise))
            return 0.0f;
        const int reverse = d.reverse;
        d.reverse = 0;
        d.SetSpeedLimits(1000.0f, 1000.0f, 1.0f);
        d.reverse = reverse;
        return d.gearbox.aGear[0].cap;
    }
    // A proxy of the machine with that sync index.
    TGameVehicleProxy* Proxy(TGameVehicle* v, int syncIndex = -1)
    {
        proxies.push_back(std::make_unique<TGameVehicleProxy>());
        auto* proxy = static_cast<TGameVehicleProxy*>(proxies.back().get());
        proxy->pVehicle = v;
        proxy->SetSyncIndex(syncIndex);
        v->pProxy = proxy;
        return proxy;
    }
    TGameVehicleExtensionProxy* Proxy(TGameVehicleExtension* e, int syncIndex = -1)
    {
        proxies.push_back(std::make_unique<TGameVehicleExtensionProxy>());
        auto* proxy = static_cast<TGameVehicleExtensionProxy*>(proxies.back().get());
        proxy->pVehicleExtension = e;
        proxy->SetSyncIndex(syncIndex);
        e->pProxy = proxy;
        return proxy;
    }
    // The machine in a machinery slot: a shown prop whose proxy is the machine's.
    template <class M>
    void InSlot(M* machine, int slot)
    {
        if (MachinerySystem.slotCount <= slot)
            MachinerySystem.slotCount = slot + 1;
        slotProps.push_back(std::make_unique<TProp>());
        TProp* prop = slotProps.back().get();
        Node("SlotProp", nullptr, 0, 0, 0)->AddObject(prop);
        prop->pProxy = machine->pProxy ? machine->pProxy : Proxy(machine);
        MachinerySystem.aSlot[slot].pProp = prop;
        MachinerySystem.aSlot[slot].index = slot;
        machine->SlotIndex = slot;
    }
    // This peer's session in a multiplayer game as the player: the game core asks the session itself.
    TSessionPeer& Session(int localPlayer)
    {
        session = std::make_unique<TSessionPeer>(localPlayer);
        return *session;
    }
    // A multiplayer game with the local player's id; the vehicle's proxy controlled by a player.
    TGameVehicleProxy* Multiplayer(TGameVehicle* v, int localPlayer, int controller)
    {
        TGameVehicleProxy* proxy = Proxy(v);
        SetMultiplayer(1);
        SetLocalPlayer(localPlayer);
        proxy->controlPlayerId = controller;
        return proxy;
    }

    TGameFrameLinks frameLinks;
    TGameLogicManager* g = nullptr;
    std::vector<std::unique_ptr<TVehicle2>> models;
    std::vector<std::unique_ptr<TSyncObject>> proxies;
    std::vector<std::unique_ptr<TMachineAction>> actionRecords;
    std::unique_ptr<TSessionPeer> session;
    std::vector<std::unique_ptr<TProp>> slotProps;
    std::vector<TNode*> managed;
    TGameLinks links;
    TNetworkClientHost client{};
    int savedPlayerId = -1;
    TNetworkClientHost* savedClientHost = nullptr;
};
