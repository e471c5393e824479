// The machines' network proxies: record sizes by role, the wheel and body packing, the implement
// record's actions and shafts, and records that are cut short or fail their check.
#include "action_fixture.h"
#include "core/stream/stream.h"
#include "engine/render/camera.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/orbitcamera.h"
#include "farm/gamelogic/savecontext.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
int Written(TMemoryStream& stream)
{
    return stream.GetSize();
}
}  // namespace

class ProxyTest : public ActionTest
{
protected:
    void SetUp() override
    {
        ActionTest::SetUp();
        SetMultiplayer(1);
    }
    TMemoryStream stream;
    TGameSyncContext sync{&stream};
    void Rewind() { stream.Seek(0, kSeekStart); }
};

TEST(WheelBytes, PackAndUnpack)
{
    const TWheelBytes b = __PackWheel(0.5f, 359.0f, 0.0f, 0.0f);
    EXPECT_EQ(b.b[0], 255);
    EXPECT_EQ(b.b[1], 254);
    EXPECT_EQ(b.b[2], 127);
    EXPECT_EQ(b.b[3], 127);
    float s, r, a, g;
    __UnpackWheel(b, &s, &r, &a, &g);
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(r, 358.6f, 0.02f);
    EXPECT_NEAR(a, 0.0f, 0.71f);
    EXPECT_NEAR(g, 0.0f, 1.42f);
    // Out of range values are clamped into their byte; negative angles wrap into 0..360.
    const TWheelBytes c = __PackWheel(2.0f, -1.0f, 500.0f, -400.0f);
    EXPECT_EQ(c.b[0], 255);
    EXPECT_EQ(c.b[1], 254);
    EXPECT_EQ(c.b[2], 255);
    EXPECT_EQ(c.b[3], 0);
}

TEST_F(ProxyTest, RecordSizesByRole)
{
    TGameVehicleProxy empty;
    ASSERT_EQ(empty.OnSaveSync(&sync), 0);
    EXPECT_EQ(Written(stream), 1);
    EXPECT_EQ(stream.GetPointer()[0], 0);

    // A client driving a vehicle sends its input only: 2 + 32 bytes.
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleProxy proxy;
    proxy.OnBind(v);
    EXPECT_EQ(v->pProxy, &proxy);
    SetLocalPlayer(2);
    proxy.controlPlayerId = 2;
    DriveOf(v).SetSyncInput(TDriveSyncInput{kDriveStateThrottle, {0.1f, 0.2f, 0.3f, 0.4f}, 5, 1, 1});
    TMemoryStream client;
    TGameSyncContext clientSync(&client);
    ASSERT_EQ(proxy.OnSaveSync(&clientSync), 0);
    EXPECT_EQ(Written(client), 34);
    uint32_t flags;
    memcpy(&flags, client.GetPointer(2), 4);
    EXPECT_EQ(flags, kDriveStateThrottle | kDriveCruise);

    // The host reads it into the drive model.
    TGameVehicle* hostSide = Vehicle(10, 0);
    TGameVehicleProxy hostProxy;
    hostProxy.OnBind(hostSide);
    client.Seek(0, kSeekStart);
    SetLocalPlayer(0);
    ASSERT_EQ(hostProxy.OnLoadSync(&clientSync), 0);
    EXPECT_FLOAT_EQ(DriveOf(hostSide).lastTarget, 0.4f);
    EXPECT_EQ(DriveOf(hostSide).parkingBrake, 1u);

    // Another client takes no input-only record.
    SetLocalPlayer(3);
    DriveOf(hostSide).parkingBrake = 0;
    client.Seek(0, kSeekStart);
    EXPECT_EQ(hostProxy.OnLoadSync(&clientSync), 1);
    EXPECT_EQ(DriveOf(hostSide).parkingBrake, 0u);
    SetLocalPlayer(2);

    // An implement the client controls: 2 bytes.
    TGameVehicleExtension* e = Implement(0, -5);
    TGameVehicleExtensionProxy implementProxy;
    implementProxy.OnBind(e);
    implementProxy.controlPlayerId = 2;
    TMemoryStream implement;
    TGameSyncContext implementSync(&implement);
    ASSERT_EQ(implementProxy.OnSaveSync(&implementSync), 0);
    EXPECT_EQ(Written(implement), 2);
}

TEST_F(ProxyTest, VehicleFullRecordMovesBodiesOnlyWithTheCheckConstant)
{
    TGameVehicle* host = Vehicle(0, 0);
    TGameVehicleProxy hostProxy;
    hostProxy.OnBind(host);
    SetLocalPlayer(0);
    hostProxy.controlPlayerId = 0;
    host->Fuel = 33.0f;
    host->CruiseLevel = 2;
    DriveOf(host).steerAngle = 12.0f;
    // Five bodies (chassis and four wheels): 18 bytes each.
    ASSERT_EQ(hostProxy.OnSaveSync(&sync), 0);
    EXPECT_EQ(Written(stream), 2 + 4 + 16 + 24 + 4 + 4 + 16 + 16 + 4 + 4 + 4 + 8 + 4 + 4 + 5 * 18);

    TGameVehicle* client = Vehicle(20, 0);
    TGameVehicleProxy clientProxy;
    clientProxy.OnBind(client);
    SetLocalPlayer(1);
    Rewind();
    ASSERT_EQ(clientProxy.OnLoadSync(&sync), 0);
    EXPECT_FLOAT_EQ(client->Fuel, 33.0f);
    EXPECT_EQ(client->CruiseLevel, 2);
    EXPECT_FLOAT_EQ(DriveOf(client).steerAngle, 12.0f);
    EXPECT_FALSE(client->pBody->IsDynamic());
    EXPECT_TRUE(client->pBody->IsInterpolated());
    EXPECT_FLOAT_EQ(client->pBody->positionB[0], 0.0f);
    EXPECT_FLOAT_EQ(client->pBody->positionB[1], 1.2f);
    // The first record has no step (0 s since the previous one): the body does not move from where
    // it stood over no time, which would hold it there, but takes the received pose at once.
    EXPECT_FLOAT_EQ(client->pBody->positionA[0], 0.0f);
    EXPECT_FLOAT_EQ(client->pBody->positionA[1], 1.2f);

    // The host takes no full record: on the host one can only come from a client.
    TGameVehicle* hostCopy = Vehicle(60, 0);
    TGameVehicleProxy hostCopyProxy;
    hostCopyProxy.OnBind(hostCopy);
    SetLocalPlayer(0);
    Rewind();
    EXPECT_EQ(hostCopyProxy.OnLoadSync(&sync), 1);
    EXPECT_NE(hostCopy->Fuel, 33.0f);
    EXPECT_TRUE(hostCopy->pBody->IsDynamic());
    SetLocalPlayer(1);

    // A wrong check constant: the fields are taken, the bodies stay.
    TGameVehicle* other = Vehicle(40, 0);
    TGameVehicleProxy otherProxy;
    otherProxy.OnBind(other);
    const int testAt = 2 + 4 + 16 + 24 + 4 + 4 + 16 + 16 + 4 + 4 + 4 + 8 + 4;
    stream.GetPointer(testAt)[0] ^= 0xFF;
    Rewind();
    EXPECT_EQ(otherProxy.OnLoadSync(&sync), 1);
    EXPECT_FLOAT_EQ(other->Fuel, 33.0f);
    EXPECT_TRUE(other->pBody->IsDynamic());

    // A record cut short changes nothing.
    TGameVehicle* cut = Vehicle(60, 0);
    TGameVehicleProxy cutProxy;
    cutProxy.OnBind(cut);
    cut->Fuel = 5.0f;
    TMemoryStream shortStream;
    shortStream.Write(stream.GetPointer(), 30);
    shortStream.Seek(0, kSeekStart);
    TGameSyncContext shortSync(&shortStream);
    EXPECT_EQ(cutProxy.OnLoadSync(&shortSync), 1);
    EXPECT_FLOAT_EQ(cut->Fuel, 5.0f);
}

// A vehicle another player starts driving wakes on this computer from its records: it is shown and
// its props are in use, but the view stays on what this player looks at (the input-only record on
// the host as the full record on a client).
TEST_F(ProxyTest, ARecordWakesAStillVehicleWithoutTakingTheView)
{
    ASSERT_NE(gCameraManager, nullptr);
    TGameVehicle* sender = Vehicle(0, 0);
    TGameVehicleProxy senderProxy;
    senderProxy.OnBind(sender);
    TCamera view, vehicleView;
    TOrbitCamera orbit;
    orbit.pCamera = &vehicleView;
    TCamera* const savedCamera = gCameraManager->GetCamera();
    struct TCase
    {
        const char* record;
        int writer, reader;
    } cases[] = {{"the host's full record on a client", 0, 1}, {"a driving client's input on the host", 2, 0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.record);
        SetLocalPlayer(c.writer);
        senderProxy.controlPlayerId = c.writer;
        TMemoryStream record;
        TGameSyncContext recordSync(&record);
        ASSERT_EQ(senderProxy.OnSaveSync(&recordSync), 0);
        TGameVehicle* still = Vehicle(30, 0);
        TGameVehicleProxy stillProxy;
        stillProxy.OnBind(still);
        stillProxy.controlPlayerId = 2;
        still->aCamera[0] = &orbit;
        still->SetActive(0);
        ASSERT_FALSE(still->Flags & kVehiclePropsInUse);
        gCameraManager->SetCamera(&view);
        SetLocalPlayer(c.reader);
        record.Seek(0, kSeekStart);
        ASSERT_EQ(stillProxy.OnLoadSync(&recordSync), 0);
        EXPECT_EQ(still->Active, 1);
        EXPECT_TRUE(still->GetNode()->IsVisible());
        EXPECT_TRUE(still->Flags & kVehiclePropsInUse);
        EXPECT_EQ(gCameraManager->GetCamera(), &view) << "the player's view does not jump to the woken vehicle";
        still->aCamera[0] = nullptr;
    }
    gCameraManager->SetCamera(savedCamera);
}

TEST_F(ProxyTest, ImplementRecordCarriesActionsAndShafts)
{
    TTestSkeleton skeleton(Node("Skeleton", nullptr, 0, 0, 0), 2);
    auto build = [&](float x) {
        TGameVehicleExtension* e = Implement(x, -5);
        TMachineAction* a = Action("Fold", kActionJointManipulation);
        e->aMachineAction.Add(a);
        auto* attachment = new TExtensionAttachment();
        attachment->pSkeleton = &skeleton.skeleton;
        attachment->Shaft.modifier = 0;
        attachment->Shaft.modifierend = 1;
        e->aExtensionAttachment.Add(attachment);
        return e;
    };
    TGameVehicleExtension* host = build(0);
    TGameVehicleExtensionProxy hostProxy;
    hostProxy.OnBind(host);
    SetLocalPlayer(0);
    host->dirt = 0.25f;
    TMachineAction* action = host->aMachineAction[0];
    action->State = sTransitionForOn;
    action->JointManipulation.pos = 0.75f;
    action->JointManipulation.nextstep = 2;
    skeleton.Set(0, 0, 0, 1);
    ASSERT_EQ(hostProxy.OnSaveSync(&sync), 0);
    // present, inputonly, sdt, three dirt values, one action (48 + 1 + 4 + 1 + 4), the count, the
    // shaft flag and its two matrices, the velocity, one body.
    EXPECT_EQ(Written(stream), 2 + 4 + 12 + 58 + 4 + 1 + 128 + 16 + 18);
    // An unchanged shaft sends only its flag.
    TMemoryStream again;
    TGameSyncContext againSync(&again);
    ASSERT_EQ(hostProxy.OnSaveSync(&againSync), 0);
    EXPECT_EQ(Written(again), Written(stream) - 128);

    TGameVehicleExtension* client = build(10);
    TGameVehicleExtensionProxy clientProxy;
    clientProxy.OnBind(client);
    SetLocalPlayer(1);
    // A cut record changes nothing.
    TMemoryStream cut;
    cut.Write(stream.GetPointer(), Written(stream) - 20);
    cut.Seek(0, kSeekStart);
    TGameSyncContext cutSync(&cut);
    EXPECT_EQ(clientProxy.OnLoadSync(&cutSync), 1);
    EXPECT_EQ(client->aMachineAction[0]->State, sOff);

    Rewind();
    ASSERT_EQ(clientProxy.OnLoadSync(&sync), 0);
    EXPECT_FLOAT_EQ(client->dirt, 0.25f);
    EXPECT_EQ(client->aMachineAction[0]->State, sTransitionForOn);
    EXPECT_FLOAT_EQ(client->aMachineAction[0]->JointManipulation.pos, 0.75f);
    EXPECT_EQ(client->aMachineAction[0]->JointManipulation.nextstep, 2);
    // The shaft joint moves to the received transform over 2 x sdt.
    TMatrix m;
    TExtensionAttachment* a = client->aExtensionAttachment[0];
    a->Shaft.aMotion[0].GetMatrix(m, a->Shaft.aMotion[0].GetTargetTime());
    EXPECT_NEAR(m.m[3][2], 1.0f, 1e-4f);
    EXPECT_TRUE(client->pBody->IsInterpolated());
    for (TGameVehicleExtension* e : {host, client})
        delete e->aExtensionAttachment[0];
}

// The level's proxy records (classes 138 and 140), as the cluster leaves them (leading words
// cleared, prop and machine references resolved), become their proxies at the cluster load: the
// prop points at the proxy, the machine is bound, the frame reaches the machines through them, and
// the local player's control seats the player in the vehicle and registers its sound.
TEST_F(ProxyTest, LevelRecordsBecomeProxiesThatBindTheirMachinesAndSeatTheLocalPlayer)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* e = Implement(3, 0);
    TProp vehicleProp, implementProp;
    auto store = [](uint8_t* record, TProp* prop, void* machine) {
        memcpy(record + 16, &prop, sizeof(prop));
        memcpy(record + 24, &machine, sizeof(machine));
    };
    void* vehicleRecord = g->aGameVehicleProxy.Add();
    void* implementRecord = g->aGameVehicleExtensionProxy.Add();
    void* strayRecord = g->aGameVehicleProxy.Add();
    memset(vehicleRecord, 0, 32);
    memset(implementRecord, 0, 28);
    memset(strayRecord, 0, 32);
    store(static_cast<uint8_t*>(vehicleRecord), &vehicleProp, v);
    store(static_cast<uint8_t*>(implementRecord), &implementProp, e);

    __ProxiesClusterLoad();
    auto* proxy = static_cast<TGameVehicleProxy*>(vehicleRecord);
    auto* implementProxy = static_cast<TGameVehicleExtensionProxy*>(implementRecord);
    EXPECT_EQ(TGameVehicleProxy::OfRecord(vehicleRecord), proxy) << "built once, over the record";
    EXPECT_EQ(v->pProxy, proxy);
    EXPECT_EQ(e->pProxy, implementProxy);
    EXPECT_EQ(vehicleProp.pProxy, static_cast<TPropProxy*>(proxy));
    EXPECT_EQ(implementProp.pProxy, static_cast<TPropProxy*>(implementProxy));
    EXPECT_TRUE(vehicleProp.flags & kPropProtected);
    EXPECT_EQ(proxy->GetControlPlayerId(), -1);
    EXPECT_EQ(proxy->GetSyncIndex(), -1);
    EXPECT_EQ(proxy->pVehicle, v);
    EXPECT_EQ(implementProxy->pVehicleExtension, e);
    EXPECT_EQ(TGameVehicleProxy::OfRecord(strayRecord)->pVehicle, nullptr);
    // The session finds the proxies' synchronised objects by their place in the game logic's lists.
    TMachineryMessageSide& side = __GetMachineryMessageSide();
    EXPECT_EQ(side.GetProxyCount(TMachineProxies::kVehicles), 2);
    EXPECT_EQ(side.GetProxy(TMachineProxies::kVehicles, 0), static_cast<TSyncObject*>(proxy));
    EXPECT_EQ(side.GetProxy(TMachineProxies::kImplements, 0), static_cast<TSyncObject*>(implementProxy));
    EXPECT_EQ(side.GetProxy(TMachineProxies::kVehicles, 2), nullptr);
    // A proxy without its machine is idle.
    EXPECT_TRUE(side.IsProxyIdle(TMachineProxies::kVehicles, 1));

    // Another player's control shows the driver only; the local player's seats the player.
    SetLocalPlayer(2);
    proxy->PutControlPlayerId(3);
    EXPECT_EQ(g->pVehicle, nullptr);
    proxy->PutControlPlayerId(2);
    EXPECT_EQ(static_cast<void*>(g->pVehicle), v);
    EXPECT_EQ(g->proxyIndex, 0);
    EXPECT_EQ(gSoundPlayerState.vehicles.GetCount(), 1) << "its engine sounds start";
    // The implement's control marks it as controlled (bit 1) and its release clears it.
    implementProxy->PutControlPlayerId(2);
    EXPECT_TRUE(e->Flags & 2u);
    implementProxy->PutControlPlayerId(0);
    EXPECT_FALSE(e->Flags & 2u);

    g->pVehicle = nullptr;
    g->proxyIndex = -1;
    vehicleProp.pProxy = implementProp.pProxy = nullptr;
    g->aGameVehicleProxy.DeleteAndFree();
    g->aGameVehicleExtensionProxy.DeleteAndFree();
}
