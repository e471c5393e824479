// Test world of the machines: the collision test world (dynamics with a ground), recording fakes of
// the drive model, the coupling parts, the game core's neighbours (land, tutorial, administration,
// fields and ground, effects, sound, key sync), the game core's links joined to the real systems
// (achievement counters, the HUD log window, the multiplayer session's state), and machines built
// on the node manager's nodes and held in the game logic manager's arrays.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "ageia/collision_fixture.h"
#include "core/system/core.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/frameseams.h"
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
// The game core's neighbours

class TRecordingNeighbours : public TFramePlayerSeam,
                             public TFrameFieldsSeam,
                             public TFrameEffectsSeam,
                             public TFrameNetSeam
{
public:
    // Player: tutorial, administration, land.
    int tutorialRunning = 0;
    std::map<int, int> filters;  // code -> answer (default 1)
    std::vector<int> filterCodes;
    int adminActive = 0;
    std::map<void*, std::pair<TVector, float>> lands;  // land -> centre, radius (x/z)
    std::map<void*, int> owned;
    int TutorialIsRunning() override { return tutorialRunning; }
    int TutorialFilterAction(int code, int value) override
    {
        filterCodes.push_back(code);
        return filters.count(code) ? filters[code] : 1;
    }
    int AdminIsActive() override { return adminActive; }
    int LandIsInside(void* land, const TVector& p) override
    {
        auto it = lands.find(land);
        if (it == lands.end())
            return 0;
        const float dx = p.x - it->second.first.x, dz = p.z - it->second.first.z;
        return dx * dx + dz * dz <= it->second.second * it->second.second;
    }
    int LandIsOwned(void* land) override { return owned.count(land) ? owned[land] : 0; }

    // Fields and ground.
    std::vector<std::pair<TVector, TGroundSample>> samples;  // nearest within 0.75 m
    int sampleCalls = 0;
    void* field = nullptr;
    std::vector<void*> releasedWorkers;
    int TerrainSample(const TVector& p, TGroundSample* out) override
    {
        ++sampleCalls;
        for (auto& [at, s] : samples)
            if (std::fabs(at.x - p.x) < 0.75f && std::fabs(at.z - p.z) < 0.75f)
            {
                *out = s;
                return 1;
            }
        return 0;
    }
    void* AIFieldAt(const TVector&) override { return field; }
    void AISystemReleaseVehicle(void* v) override { releasedWorkers.push_back(v); }

    // Effects.
    std::map<void*, int> particles;  // 1 started, 0 stopped
    std::map<void*, std::map<int, TVector>> particleParameters;
    std::map<void*, TColor> decals;
    void ParticleStart(void* s) override { particles[s] = 1; }
    void ParticleStop(void* s) override { particles[s] = 0; }
    void ParticleSetParameter(void* s, int id, const TVector& v) override { particleParameters[s][id] = v; }
    void TrackDecalSetColor(void* d, const TColor& c) override { decals[d] = c; }

    // Sound, control and key sync.
    std::vector<std::string> sounds;
    int gearChanges = 0;
    std::vector<TSyncObject*> controlRequests;
    int keyUpdates = 0;
    void SoundAddVehicle(void*) override { sounds.push_back("add"); }
    void SoundRemoveVehicle(void*) override { sounds.push_back("remove"); }
    void SoundSetVehicleFlags(void*, uint32_t bits, int on) override
    {
        sounds.push_back("flags " + std::to_string(bits) + (on ? " on" : " off"));
    }
    void PlayGearChange(TNode*) override { ++gearChanges; }
    int RequestControl(TSyncObject* o) override
    {
        controlRequests.push_back(o);
        return 1;
    }
    int KeyInfoUpdate(TSyncObject*, TInputActionState* const*, const int*, const int*, int) override
    {
        ++keyUpdates;
        return 0;
    }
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
        savedFrame = gFrameSeams;
        savedCoupling = gCouplingSeam;
        gFrameSeams.player = &world;
        gFrameSeams.fields = &world;
        gFrameSeams.effects = &world;
        gFrameSeams.net = &world;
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
        memset(g->aActive, 0, sizeof(g->aActive));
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
        memset(g->aActive, 0, sizeof(g->aActive));
        g->aGameVehicle.DeleteAndFree();
        g->aGameVehicleExtension.DeleteAndFree();
        g->aForkLifterControl.DeleteAndFree();
        g->aGameSettings.DeleteAndFree();
        g->aGameLand.DeleteAndFree();
        g->aMachineShopItem.DeleteAndFree();
        for (int i = 0; i < gNodeManager->nodes.GetCount(); ++i)
            gNodeManager->nodes[i]->objectCount = 0;
        CollisionTest::TearDown();
        for (TNode* n : managed)
            n->objectCount = 0;
        gNodeManager->nodes.DeleteAndFree();
        gNodeManager->firstNode = nullptr;
        managed.clear();
        gFrameSeams = savedFrame;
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

    TGameLogicManager* g = nullptr;
    TRecordingNeighbours world;
    TRecordingCoupling coupling;
    std::vector<std::unique_ptr<TVehicle2>> models;
    std::vector<std::unique_ptr<TFakeProxy>> proxies;
    std::vector<TNode*> managed;
    TFrameSeams savedFrame;
    TGameLinks links;
    TNetworkClientHost client{};
    int savedPlayerId = -1;
    TNetworkClientHost* savedClientHost = nullptr;
    TCouplingSeam* savedCoupling = nullptr;
};
