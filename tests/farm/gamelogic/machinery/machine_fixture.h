// Test world of the machines: the collision test world (dynamics with a ground), recording fakes of
// the drive model and the game core's neighbours (land, tutorial, administration, fields and ground,
// effects, sound, key sync, achievements, the log window, multiplayer), machines built on the node
// manager's nodes and held in the game logic manager's arrays, and their coupling records
// (connectors, attachments, actions) coupled as a test needs them. The machines' messages go to the
// multiplayer session, which sends nothing outside a session.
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
#include "farm/gamelogic/driveseam.h"
#include "farm/gamelogic/frameseams.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gameseams.h"
#include "farm/gamelogic/syncobject.h"
#include "farm/gamelogic/machinery/coupling.h"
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
// The drive model

struct TFakeDrive
{
    int handbrake = 0;
    uint32_t flags = 0;
    uint32_t inputFlags = 0;
    int reverse = 0;
    float steering = 0, steeringLimit = 0;
    float cruise = 0;
    float forward = 0, backward = 0, factor = 0;
    float throttle = 0, brake = 0, engine = 0;
    int ownInputs = 0, receivedInputs = 0, releases = 0, inputs = 0, packs = 0;
    TInputActionState keyState = {};
    uint32_t keys = 0;  // the driver's input bits the drive model reads from its own actions
    TDynamicsBody* wheels[8] = {};
    float wheelRadius[8] = {};
    TDriveSyncInput syncInput = {};
    TDriveSyncState syncState = {};
};

class TRecordingDrive : public TDriveModelSeam
{
public:
    std::map<void*, TFakeDrive> models;
    TFakeDrive* Of(void* m) { return m ? &models[m] : nullptr; }

    void SetHandbrake(void* m, int on) override
    {
        if (auto* d = Of(m))
            d->handbrake = on;
    }
    void GetSyncInput(void* m, TDriveSyncInput* out) override { *out = m ? Of(m)->syncInput : TDriveSyncInput{}; }
    void SetSyncInput(void* m, const TDriveSyncInput& in) override
    {
        if (auto* d = Of(m))
            d->syncInput = in;
    }
    void GetSyncState(void* m, TDriveSyncState* out) override { *out = m ? Of(m)->syncState : TDriveSyncState{}; }
    void SetSyncState(void* m, const TDriveSyncState& in) override
    {
        if (auto* d = Of(m))
            d->syncState = in;
    }
    void SetInput(void* m, const TDriveInput& input) override
    {
        if (auto* d = Of(m))
            ++d->inputs;
    }
    void OnInput(void* m, float) override
    {
        if (auto* d = Of(m))
        {
            ++d->ownInputs;
            d->flags = (d->flags & ~uint32_t(kDriveThrottle | kDriveBrake | kDriveSteer | kDriveHandbrake)) | d->keys;
        }
    }
    void ApplyReceivedInput(void* m, float) override
    {
        if (auto* d = Of(m))
            ++d->receivedInputs;
    }
    void ReleaseControls(void* m) override
    {
        if (auto* d = Of(m))
            ++d->releases;
    }
    uint32_t GetFlags(void* m) override { return m ? Of(m)->flags : 0; }
    void SetFlags(void* m, uint32_t f) override
    {
        if (auto* d = Of(m))
            d->flags = f;
    }
    void SetInputFlags(void* m, uint32_t f) override
    {
        if (auto* d = Of(m))
            d->inputFlags = f;
    }
    int GetReverse(void* m) override { return m ? Of(m)->reverse : 0; }
    void SetReverse(void* m, int r) override
    {
        if (auto* d = Of(m))
            d->reverse = r;
    }
    float GetSteering(void* m) override { return m ? Of(m)->steering : 0; }
    void SetSteering(void* m, float s) override
    {
        if (auto* d = Of(m))
            d->steering = s;
    }
    float GetSteeringLimit(void* m) override { return m ? Of(m)->steeringLimit : 0; }
    void SetSteeringLimit(void* m, float s) override
    {
        if (auto* d = Of(m))
            d->steeringLimit = s;
    }
    void SetCruiseSpeed(void* m, float s) override
    {
        if (auto* d = Of(m))
            d->cruise = s;
    }
    void SetSpeedLimits(void* m, float f, float r, float k) override
    {
        if (auto* d = Of(m))
        {
            d->forward = f;
            d->backward = r;
            d->factor = k;
        }
    }
    void SetThrottle(void* m, float t) override
    {
        if (auto* d = Of(m))
            d->throttle = t;
    }
    float GetBrake(void* m) override { return m ? Of(m)->brake : 0; }
    float GetEngineSpeed(void* m) override { return m ? Of(m)->engine : 0; }
    TDynamicsBody* GetWheelBody(void* m, int i) override { return m && i < 8 ? Of(m)->wheels[i] : nullptr; }
    float GetWheelRadius(void* m, int i) override { return m && i < 8 ? Of(m)->wheelRadius[i] : 0.0f; }
    void PackKeys(void* m) override
    {
        if (auto* d = Of(m))
            ++d->packs;
    }
    TInputActionState* GetKeyState(void* m) override { return m ? &Of(m)->keyState : nullptr; }
};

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
// The game core's neighbours

class TRecordingNeighbours : public TFramePlayerSeam,
                             public TFrameFieldsSeam,
                             public TFrameEffectsSeam,
                             public TFrameNetSeam,
                             public TProgressSeam,
                             public TLogWindowSeam,
                             public TMultiPlayerSeam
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

    // Achievements and the log window.
    std::map<std::string, float> counters;
    std::vector<std::string> setCounters;
    std::vector<std::u16string> logLines;
    void AddCounter(const char* name, float value) override { counters[name] += value; }
    void SetCounter(const char* name, float value) override
    {
        counters[name] = value;
        setCounters.push_back(name);
    }
    void AddLog(const char16_t* text) override { logLines.push_back(text); }
    std::vector<std::string> logKeys;
    void AddLogKey(TName key) override { logKeys.push_back(key.GetString()); }
    int LogCount(const char16_t* text) const
    {
        int n = 0;
        for (auto& line : logLines)
            n += line == text;
        return n;
    }

    // Multiplayer: outside a game unless a test sets the local player id.
    int active = 0;
    int localPlayer = -1;
    int IsActive() override { return active; }
    int GetLocalPlayerId() override { return localPlayer; }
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
        savedGame = gGameSeams;
        savedDrive = gDriveModelSeam;
        gFrameSeams.player = &world;
        gFrameSeams.fields = &world;
        gFrameSeams.effects = &world;
        gFrameSeams.net = &world;
        gGameSeams.progress = &world;
        gGameSeams.logWindow = &world;
        gGameSeams.multiplayer = &world;
        __InstallMachinerySeams();
        gDriveModelSeam = &drive;
        gMachineSession.Install(&MachinerySession());
        memset(g->aActive, 0, sizeof(g->aActive));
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
        memset(g->aActive, 0, sizeof(g->aActive));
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
        gGameSeams = savedGame;
        gDriveModelSeam = savedDrive;
        session.reset();
        gMachineSession.Install(nullptr);
        actionRecords.clear();
        proxies.clear();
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
        models.push_back(std::make_unique<char>(0));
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
    TFakeDrive& DriveOf(TGameVehicle* v) { return *drive.Of(v->pVehicle); }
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
        gGameSeams.multiplayer = savedGame.multiplayer;
        return *session;
    }
    // A multiplayer game with the local player's id; the vehicle's proxy controlled by a player.
    TGameVehicleProxy* Multiplayer(TGameVehicle* v, int localPlayer, int controller)
    {
        TGameVehicleProxy* proxy = Proxy(v);
        world.active = 1;
        world.localPlayer = localPlayer;
        proxy->controlPlayerId = controller;
        return proxy;
    }

    TGameLogicManager* g = nullptr;
    TRecordingNeighbours world;
    TRecordingDrive drive;
    std::vector<std::unique_ptr<char>> models;
    std::vector<std::unique_ptr<TSyncObject>> proxies;
    std::vector<std::unique_ptr<TMachineAction>> actionRecords;
    std::unique_ptr<TSessionPeer> session;
    std::vector<std::unique_ptr<TProp>> slotProps;
    std::vector<TNode*> managed;
    TFrameSeams savedFrame;
    TGameSeams savedGame;
    TDriveModelSeam* savedDrive = nullptr;
};
