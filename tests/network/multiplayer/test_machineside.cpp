// The machines' side of the session: the level's vehicles and implements found through their
// proxies' synchronised objects, and the proxy records of the game logic.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "ageia/dynamics.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/proxy.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/syncobject.h"
#include "network/multiplayer/machineside.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
class MachineSideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g = gGameLogicManager;
        ASSERT_NE(g, nullptr);
        // A machine's action asks the session whether this player drives the coupling.
        session = gSession.Get();
        gSession.Install(&__GameSession());
    }
    void TearDown() override
    {
        gSession.Install(session);
        g->aGameVehicle.DeleteAndFree();
        g->aGameVehicleExtension.DeleteAndFree();
        g->aGameVehicleProxy.DeleteAndFree();
        g->aGameVehicleExtensionProxy.DeleteAndFree();
    }
    // A machine of the level with a proxy (none: no proxy).
    template <class T, class R, class P>
    T* Machine(MArray<R>& list, P* proxy)
    {
        T* machine = new (list.Add()) T();
        machine->pProxy = proxy;
        return machine;
    }

    // The machine actions ask the session whether this machine is a client.
    TGameLinks links;
    TGameLogicManager* g = nullptr;
    TSessionMethods* session = nullptr;
    TGameVehicleProxy tractorObject;
    TGameVehicleExtensionProxy ploughObject;
    TGameVehicleProxy strayObject;
    TVehicle2 driveModel;
    TMachineAction actions[3];
    TVehicleConnector connector;
    TExtensionAttachment attachment;
};

TEST_F(MachineSideTest, AProxysObjectReachesItsMachinesKeysActionsImplementAndBody)
{
    Machine<TGameVehicle>(g->aGameVehicle, static_cast<TGameVehicleProxy*>(nullptr));  // no proxy
    TGameVehicle* tractor = Machine<TGameVehicle>(g->aGameVehicle, &tractorObject);
    TGameVehicleExtension* plough = Machine<TGameVehicleExtension>(g->aGameVehicleExtension, &ploughObject);
    tractor->aMachineAction.count = 2;
    tractor->aMachineAction[0] = &actions[0];
    tractor->aMachineAction[1] = &actions[1];
    plough->aMachineAction.count = 1;
    plough->aMachineAction[0] = &actions[2];
    TMachineryMessageSide& side = __GetMachineryMessageSide();

    // Keys: the vehicle's own block, and its drive model's once it has one.
    TInputActionState* blocks[kKeyBlocksPerVehicle];
    EXPECT_EQ(side.GetKeyBlocks(&tractorObject, blocks), 1);
    EXPECT_EQ(blocks[0], &tractor->InputState);
    EXPECT_EQ(blocks[1], nullptr);
    tractor->pVehicle = &driveModel;
    EXPECT_EQ(side.GetKeyBlocks(&tractorObject, blocks), 2);
    EXPECT_EQ(blocks[1], &driveModel.keyState);
    EXPECT_EQ(side.GetKeyBlocks(&ploughObject, blocks), 0);
    EXPECT_EQ(side.GetKeyBlocks(&strayObject, blocks), 0);
    EXPECT_EQ(blocks[0], nullptr);

    // Actions of the vehicle and of the implement, controlled with the values, the object and 1.
    EXPECT_EQ(side.GetActionCount(&tractorObject), 2);
    EXPECT_EQ(side.GetActionCount(&ploughObject), 1);
    EXPECT_EQ(side.GetActionCount(&strayObject), 0);
    // The host takes the request as its own (outside a session the sender changes nothing): the
    // action waits with the request's source.
    side.ControlAction(&tractorObject, 1, 1, 4);
    side.ControlAction(&ploughObject, 0, 1, 2);
    side.ControlAction(&ploughObject, 1, 1, 2);
    side.ControlAction(&strayObject, 0, 1, 2);
    EXPECT_EQ(actions[0].State, sOff);
    EXPECT_EQ(actions[1].State, sWaitingForOn);
    EXPECT_EQ(actions[1].waitkey, 4);
    EXPECT_EQ(actions[2].State, sWaitingForOn);
    // A count from damaged data stays within the list's room.
    tractor->aMachineAction.count = 1000;
    EXPECT_EQ(side.GetActionCount(&tractorObject), kMachineActions);

    // The implement on the first connector.
    EXPECT_EQ(side.GetAttachedImplement(&tractorObject), nullptr);
    tractor->aVehicleConnector.count = 1;
    tractor->aVehicleConnector[0] = &connector;
    connector.pExtAttachment = &attachment;
    attachment.pExtension = plough;
    attachment.Status = kAttachmentCoupled;
    EXPECT_EQ(side.GetAttachedImplement(&tractorObject), &ploughObject);
    EXPECT_EQ(side.GetAttachedImplement(&ploughObject), nullptr);

    // The proxy records of the game logic: a proxy is idle while its machine is missing or the
    // machine's body sleeps.
    TGameVehicleProxy* tractorProxy = TGameVehicleProxy::OfRecord(g->aGameVehicleProxy.Add());
    TGameVehicleProxy* strayProxy = TGameVehicleProxy::OfRecord(g->aGameVehicleProxy.Add());
    TGameVehicleExtensionProxy* ploughProxy = TGameVehicleExtensionProxy::OfRecord(g->aGameVehicleExtensionProxy.Add());
    tractorProxy->pVehicle = tractor;
    ploughProxy->pVehicleExtension = plough;
    EXPECT_EQ(side.GetProxyCount(TMachineProxies::kVehicles), 2);
    EXPECT_EQ(side.GetProxyCount(TMachineProxies::kImplements), 1);
    EXPECT_EQ(side.GetProxy(TMachineProxies::kVehicles, 0), static_cast<TSyncObject*>(tractorProxy));
    EXPECT_EQ(side.GetProxy(TMachineProxies::kImplements, 0), static_cast<TSyncObject*>(ploughProxy));
    EXPECT_EQ(side.GetProxy(TMachineProxies::kVehicles, 2), nullptr);
    EXPECT_EQ(side.GetProxy(TMachineProxies::kImplements, -1), nullptr);
    TNxDynamicsBody body;
    EXPECT_FALSE(side.IsProxyIdle(TMachineProxies::kVehicles, 0));  // a body of its own is not known to sleep
    tractor->pBody = &body;
    plough->pBody = &body;
    EXPECT_FALSE(side.IsProxyIdle(TMachineProxies::kVehicles, 0));
    body.sleepFlag = 1;
    EXPECT_TRUE(side.IsProxyIdle(TMachineProxies::kVehicles, 0));
    EXPECT_TRUE(side.IsProxyIdle(TMachineProxies::kImplements, 0));
    EXPECT_TRUE(side.IsProxyIdle(TMachineProxies::kVehicles, 1)) << "no machine";
    EXPECT_TRUE(side.IsProxyIdle(TMachineProxies::kVehicles, 5)) << "no proxy";
    (void)strayProxy;

    // The vehicle the local player sits in.
    EXPECT_EQ(side.GetLocalVehicle(), nullptr);
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(tractor);
    EXPECT_EQ(side.GetLocalVehicle(), &tractorObject);
    g->pVehicle = nullptr;
}
}  // namespace

TEST(MachineSideBuy, ARefusedRecordOrAFullFarmBuysNothing)
{
    TMachineShopItem item;
    item.optionCount = 9;
    uint8_t record[kShopItemBytes];
    memcpy(record, &item, kShopItemBytes);
    EXPECT_EQ(__GetMachineryMessageSide().CreateMachine(record), 1);
    item.optionCount = 0;
    memcpy(record, &item, kShopItemBytes);
    EXPECT_EQ(__GetMachineryMessageSide().CreateMachine(record), 1) << "no farm spawn node in an empty level";
}
