// Test world of the machines: the collision test world (dynamics with a ground), the game frame and
// the game core's links joined to the real systems (achievement counters, the HUD log window, the
// multiplayer session's state), recording fakes of the coupling parts, and machines built on the node
// manager's nodes and held in the game logic manager's arrays.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ageia/collision_fixture.h"
#include "core/system/core.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/syncobject.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/forklifter.h"
#include "farm/gamelogic/machinery/machinery.h"
#include "farm/gamelogic/machinery/machineseams.h"

// ---------------------------------------------------------------------------
// Coupling parts and actions: small fakes standing for the records

struct TFakeConnector
{
    int status = 0;
    TExtensionAttachment* attachment = nullptr;
    TGameVehicle* vehicle = nullptr;
    int holdsLowered = 0;
    std::vector<int> disconnects;
    int resets = 0;
    float strength = 0;
};

struct TFakeAttachment
{
    int status = 0;
    TGameVehicleExtension* extension = nullptr;
    TVehicleConnector* connector = nullptr;
    int shaft = 0;
    float dirtAdded = 0;
    int brake = -1;
    int disconnects = 0, resets = 0;
};

struct TFakeAction
{
    TName name;
    int optionEnabled = 0;
    int resets = 0, inputs = 0;
    std::vector<std::vector<int>> controls;  // control, source, skip
};

class TRecordingCoupling : public TCouplingSeam
{
public:
    std::vector<std::unique_ptr<TFakeConnector>> connectors;
    std::vector<std::unique_ptr<TFakeAttachment>> attachments;
    std::vector<std::unique_ptr<TFakeAction>> actions;
    std::map<void*, TSyncObject*> proxies;
    TGameVehicle* showRoom = nullptr;

    TVehicleConnector* NewConnector()
    {
        connectors.push_back(std::make_unique<TFakeConnector>());
        return reinterpret_cast<TVehicleConnector*>(connectors.back().get());
    }
    TExtensionAttachment* NewAttachment(TGameVehicleExtension* e)
    {
        attachments.push_back(std::make_unique<TFakeAttachment>());
        attachments.back()->extension = e;
        return reinterpret_cast<TExtensionAttachment*>(attachments.back().get());
    }
    TMachineAction* NewAction(const char* name)
    {
        actions.push_back(std::make_unique<TFakeAction>());
        actions.back()->name = TName(name);
        return reinterpret_cast<TMachineAction*>(actions.back().get());
    }
    static TFakeConnector* C(TVehicleConnector* c) { return reinterpret_cast<TFakeConnector*>(c); }
    static TFakeAttachment* A(TExtensionAttachment* a) { return reinterpret_cast<TFakeAttachment*>(a); }
    static TFakeAction* M(TMachineAction* a) { return reinterpret_cast<TFakeAction*>(a); }
    // Couples an implement's attachment to a connector (both sides connected).
    void Couple(TVehicleConnector* c, TExtensionAttachment* a, TGameVehicle* vehicle)
    {
        C(c)->status = kConnectorConnected;
        C(c)->attachment = a;
        C(c)->vehicle = vehicle;
        A(a)->status = kAttachmentCoupled;
        A(a)->connector = c;
    }

    int ConnectorStatus(TVehicleConnector* c) override { return C(c)->status; }
    TExtensionAttachment* ConnectorAttachment(TVehicleConnector* c) override { return C(c)->attachment; }
    TGameVehicle* ConnectorVehicle(TVehicleConnector* c) override { return C(c)->vehicle; }
    void ConnectorDisconnect(TVehicleConnector* c, int immediate) override
    {
        C(c)->disconnects.push_back(immediate);
        C(c)->status = 0;
        if (C(c)->attachment)
        {
            A(C(c)->attachment)->status = 0;
            A(C(c)->attachment)->connector = nullptr;
        }
        C(c)->attachment = nullptr;
    }
    void ConnectorReset(TVehicleConnector* c) override { ++C(c)->resets; }
    void ConnectorSetHydraulicsStrength(TVehicleConnector* c, float s) override { C(c)->strength = s; }
    int ConnectorHoldsLowered(TVehicleConnector* c) override { return C(c)->holdsLowered; }
    int AttachmentStatus(TExtensionAttachment* a) override { return A(a)->status; }
    TGameVehicleExtension* AttachmentExtension(TExtensionAttachment* a) override { return A(a)->extension; }
    TVehicleConnector* AttachmentConnector(TExtensionAttachment* a) override { return A(a)->connector; }
    void AttachmentDisconnect(TExtensionAttachment* a) override { ++A(a)->disconnects; }
    void AttachmentReset(TExtensionAttachment* a) override { ++A(a)->resets; }
    void AttachmentAddDirt(TExtensionAttachment* a, float amount) override { A(a)->dirtAdded += amount; }
    void AttachmentBrakeWheels(TExtensionAttachment* a, int parked) override { A(a)->brake = parked; }
    int AttachmentShaftCoupled(TExtensionAttachment* a) override { return A(a)->shaft; }
    void AttachmentSetHydraulicsStrength(TExtensionAttachment*, float) override {}
    TName ActionName(TMachineAction* a) override { return M(a)->name; }
    void ActionEnableOption(TMachineAction* a) override { M(a)->optionEnabled = 1; }
    int ActionControl(TMachineAction* a, int control, int source, void*, int skip) override
    {
        M(a)->controls.push_back({control, source, skip});
        return 0;
    }
    void ActionReset(TMachineAction* a) override { ++M(a)->resets; }
    void ActionOnInput(TMachineAction* a) override { ++M(a)->inputs; }
    TSyncObject* ProxySyncObject(void* proxy) override { return proxies.count(proxy) ? proxies[proxy] : nullptr; }
    TGameVehicle* ShowRoomVehicle() override { return showRoom; }
};

// A synchronised object standing for a machine's proxy.
class TFakeProxy : public TSyncObject
{
public:
    TName GetSyncClass() override { return TName("TGameVehicle"); }
    int OnLoadSync(TGameSyncContext*) override { return 0; }
    int OnSaveSync(TGameSyncContext*) override { return 0; }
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
        savedCoupling = gCouplingSeam;
        // Outside a multiplayer game unless a test joins one; the achievement counters the machines
        // count; an empty HUD log.
        savedPlayerId = gMultiPlayerManager->localPlayerId;
        savedClientHost = gMultiPlayerManager->clientHost;
        SetMultiplayer(0);
        SetLocalPlayer(-1);
        gAchievementSystem.counters.Clear();
        for (const char* name : {"machinery.brands", "machinery.brands.vehicles", "vehicle.drive.time",
                                 "vehicle.drivelength", "extension.drivelength", "challanges.drivenodirtlength"})
            gAchievementSystem.counters.Insert(TAchievementCounter{TName(name), 0.0f});
        ClearHudLog();
        __InstallMachinerySeams();
        gCouplingSeam = &coupling;
        g->active = {};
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
        g->aGameVehicle.DeleteAndFree();
        g->aGameVehicleExtension.DeleteAndFree();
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
        gMultiPlayerManager->localPlayerId = savedPlayerId;
        gMultiPlayerManager->clientHost = savedClientHost;
        gMultiPlayerManager->localObjects.SetCount(0);
        gAchievementSystem.counters.Clear();
        ClearHudLog();
        gCouplingSeam = savedCoupling;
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
    // An implement coupled to connector `connector` of the vehicle (connectors added as needed).
    TGameVehicleExtension* Coupled(TGameVehicle* v, int connector = 0)
    {
        TGameVehicleExtension* e = Implement(0, -5);
        if (v->aVehicleConnector.count <= connector)
            v->aVehicleConnector.count = connector + 1;
        v->aVehicleConnector[connector] = coupling.NewConnector();
        e->aExtensionAttachment.count = 1;
        e->aExtensionAttachment[0] = coupling.NewAttachment(e);
        coupling.Couple(v->aVehicleConnector[connector], e->aExtensionAttachment[0], v);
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
    // A multiplayer game with the local player's id; the vehicle's proxy controlled by a player.
    TFakeProxy* Multiplayer(TGameVehicle* v, int localPlayer, int controller)
    {
        proxies.push_back(std::make_unique<TFakeProxy>());
        TFakeProxy* proxy = proxies.back().get();
        v->pProxy = proxy;
        coupling.proxies[proxy] = proxy;
        SetMultiplayer(1);
        SetLocalPlayer(localPlayer);
        proxy->controlPlayerId = controller;
        return proxy;
    }

    TGameFrameLinks frameLinks;
    TGameLogicManager* g = nullptr;
    TRecordingCoupling coupling;
    std::vector<std::unique_ptr<TVehicle2>> models;
    std::vector<std::unique_ptr<TFakeProxy>> proxies;
    std::vector<TNode*> managed;
    TGameLinks links;
    TNetworkClientHost client{};
    int savedPlayerId = -1;
    TNetworkClientHost* savedClientHost = nullptr;
    TCouplingSeam* savedCoupling = nullptr;
};
