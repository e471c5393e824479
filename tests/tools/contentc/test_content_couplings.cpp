// Coupling parts of the manifests: the mistakes of connectors and attachments, and the demo farm's
// tractor coupling its cultivator through the player's coupling icons, lifting it with its lift
// action and letting it go, on the physics of the loaded level.
#include <algorithm>
#include <cstring>
#include <string>

#include "content_fixture.h"
#include "farm/furrowdale/demofarm_fixture.h"

namespace
{
// A tractor with a lift arm on a motorised hinge, its lock and the hidden joint at the arm's end,
// and a plough with a spare node.
const char* const kMachines =
    "[repository]\nid = 5\n"
    "[[node]]\nname = \"Tractor\"\n"
    "[[node]]\nname = \"Chassis\"\nparent = \"Tractor\"\n"
    "[[body]]\nnode = \"Chassis\"\n"
    "[[node]]\nname = \"Arm\"\nparent = \"Chassis\"\n"
    "[[body]]\nnode = \"Arm\"\n"
    "[[node]]\nname = \"Links\"\nparent = \"Arm\"\nvisible = false\n"
    "[[joint]]\nnode = \"Links\"\ntype = \"fixed\"\nbody_a = \"Arm\"\n"
    "[[node]]\nname = \"Hinge\"\nparent = \"Chassis\"\n"
    "[[joint]]\nnode = \"Hinge\"\ntype = \"revolute\"\nbody_a = \"Chassis\"\nbody_b = \"Arm\"\nmotor = [0.0, 10.0, 0.0]\n"
    "[[node]]\nname = \"Lock\"\nparent = \"Chassis\"\n"
    "[[joint]]\nnode = \"Lock\"\ntype = \"fixed\"\nbody_a = \"Chassis\"\nbody_b = \"Arm\"\n"
    "[[node]]\nname = \"Rear\"\nparent = \"Chassis\"\n"
    "[[game_vehicle]]\nnode = \"Tractor\"\nbody = \"Chassis\"\n"
    "[[node]]\nname = \"Plough\"\n"
    "[[node]]\nname = \"Frame\"\nparent = \"Plough\"\n"
    "[[body]]\nnode = \"Frame\"\n"
    "[[node]]\nname = \"Side\"\nparent = \"Plough\"\n"
    "[[game_implement]]\nnode = \"Plough\"\nbody = \"Frame\"\n";

// A connector of the tractor: its flags, its joints, and what follows them (the arm's length).
std::string Connector(const std::string& flags = "[\"lift\"]", const std::string& joints =
                          "coupling_joint = \"Links\"\nlift_joint = \"Hinge\"\nlock_joint = \"Lock\"\n",
                      const std::string& extra = "arm_length = 0.8\n")
{
    return "[[vehicle_connector]]\nmachine = \"Tractor\"\nnode = \"Rear\"\nflags = " + flags + "\n" + joints + extra;
}

int Lines(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

class ContentCouplingsTest : public ContentTest
{
};
}  // namespace

TEST_F(ContentCouplingsTest, MistakesNameTheirLine)
{
    const std::string head = kMachines;
    const int at = Lines(head) + 1;  // the first line after the head
    const std::string links = "coupling_joint = \"Links\"\nlift_joint = \"Hinge\"\n";
    const TMistake cases[] = {
        {"flag", Connector("[\"lift\", \"rear\"]"), at + 3,
         "vehicle_connector: unknown flag 'rear' (lift, power_take_off, top_link, auxiliary, front, reduced_state)"},
        {"no machine", "[[vehicle_connector]]\nmachine = \"Side\"\nnode = \"Rear\"\n", at,
         "vehicle_connector: 'Side' holds no game_vehicle or game_implement"},
        {"no lock", Connector("[\"lift\"]", links), at,
         "vehicle_connector: a lift needs 'coupling_joint', 'lift_joint' and 'lock_joint'"},
        {"no arm", Connector("[\"lift\"]", links + "lock_joint = \"Lock\"\n", ""), at,
         "vehicle_connector: a lift needs an 'arm_length' above 0"},
        {"holds", Connector("[\"lift\"]", "coupling_joint = \"Lock\"\nlift_joint = \"Hinge\"\nlock_joint = \"Lock\"\n"),
         at, "vehicle_connector: joint node 'Lock' must be hidden (visible = false): nothing is held"},
        {"motorless", Connector("[\"lift\"]", "coupling_joint = \"Links\"\nlift_joint = \"Lock\"\nlock_joint = \"Lock\"\n"),
         at, "vehicle_connector: the lift joint 'Lock' must be a revolute joint with a 'motor'"},
        {"hook", Connector() + "[[vehicle_connector.hook]]\nnode = \"Side\"\ntype = \"crane\"\nconnection_joint = \"Links\"\n",
         at + 8, "vehicle_connector.hook: 'type' must be drawbar, plain or lifting"},
        {"scene name", "[[node]]\nname = \"#1\"\n", at, "node: a name needs a scene name before its '#'"},
        {"on a vehicle", "[[extension_attachment]]\nmachine = \"Tractor\"\nnode = \"Side\"\n", at,
         "extension_attachment: 'Tractor' holds no game_implement"},
        {"three-point", "[[extension_attachment]]\nmachine = \"Plough\"\nnode = \"Side\"\nflags = [\"three_point\"]\n", at,
         "extension_attachment: a three-point attachment needs a 'low_node'"},
        {"heights", "[[extension_attachment]]\nmachine = \"Plough\"\nnode = \"Side\"\nheights = [1.0, 0.5]\n", at,
         "extension_attachment: 'heights' must be low, high"},
        {"one node", Connector() + "[[extension_attachment]]\nmachine = \"Plough\"\nnode = \"Rear\"\n", at + 8,
         "extension_attachment: node 'Rear' holds a coupling part already"},
        {"action", "[[machine_action]]\nmachine = \"Tractor\"\nnode = \"Side\"\nname = \"Lift\"\ntype = \"vehicle_control\"\n"
                   "connector = \"Side\"\n",
         at, "machine_action: no vehicle_connector on node 'Side'"},
        {"attachment storage", "[[extension_attachment]]\nmachine = \"Plough\"\nnode = \"Side\"\nstorage = \"Side\"\n",
         at, "extension_attachment: no trade_storage on the node 'Side'"},
        {"action storage", "[[machine_action]]\nmachine = \"Tractor\"\nnode = \"Side\"\nname = \"Tip\"\n"
                           "storage = \"Side\"\nstorage_rule = 1\n",
         at, "machine_action: no trade_storage on the node 'Side'"},
        {"storage rule", "[[machine_action]]\nmachine = \"Tractor\"\nnode = \"Side\"\nname = \"Tip\"\n"
                         "storage = \"Side\"\nstorage_rule = 16\n",
         at, "machine_action: 'storage_rule' must lie in 0..15"},
        {"rule without storage", "[[machine_action]]\nmachine = \"Tractor\"\nnode = \"Side\"\nname = \"Tip\"\n"
                                 "storage_rule = 1\n",
         at, "machine_action: a storage rule or reset needs a 'storage'"},
    };
    ExpectMistakes(head, cases);
    Write("m.toml", head + Connector());
    TCompileResult result;
    EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
}

// The drag-link pool of a level: helper nodes with a prop, each with a hidden body and joint whose
// scene names repeat (the manifest tells them apart after a '#'). The game takes them in order
// until the first helper that is missing, has no prop, or lacks its body or joint.
TEST_F(ContentCouplingsTest, TheDragLinkPoolIsTakenInOrderUntilAHelperIsIncomplete)
{
    const auto helper = [](int n, bool prop, bool joint) {
        const std::string k = std::to_string(n), h = "ExtensionConnectionHelper" + k;
        std::string text = "[[node]]\nname = \"" + h + "\"\nparent = \"Links\"\n" + (prop ? "prop = true\n" : "") +
                           "[[node]]\nname = \"ConnectionDraggingBody#" + k + "\"\nparent = \"" + h +
                           "\"\nvisible = false\n[[body]]\nnode = \"ConnectionDraggingBody#" + k + "\"\n";
        if (joint)
            text += "[[node]]\nname = \"ConSphericalJoint#" + k + "\"\nparent = \"" + h +
                    "\"\nvisible = false\n[[joint]]\nnode = \"ConSphericalJoint#" + k +
                    "\"\ntype = \"spherical\"\nbody_a = \"ConnectionDraggingBody#" + k + "\"\n";
        return text;
    };
    Write("m.toml", "[repository]\nid = 5\n[[node]]\nname = \"Links\"\n" + helper(0, true, true) +
                        helper(1, true, true) + helper(2, true, false) + helper(3, true, true) + helper(4, false, true));
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0)
        << (result.errors.empty() ? "" : result.errors[0].Text());
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);

    TDynamicsBody* body[5] = {};
    TDynamicsJoint* joint[5] = {};
    const int found[5] = {1, 1, 0, 1, 0};
    for (int n = 0; n < 5; ++n)
    {
        ASSERT_EQ(TGameLogicManager::FindConnectionHelper(n, &body[n], &joint[n]), found[n]) << n;
        if (!found[n])
            continue;
        TDynamicsBody* b = body[n];
        TDynamicsJoint* j = joint[n];
        TNode* h = gNodeManager->FindNode(TName(("ExtensionConnectionHelper" + std::to_string(n)).c_str()));
        EXPECT_EQ(b->pNode->GetName(), TName("ConnectionDraggingBody")) << n;
        EXPECT_EQ(b->pNode->GetParent(), h) << n;
        EXPECT_EQ(j->pNode->GetName(), TName("ConSphericalJoint")) << n;
        EXPECT_EQ(j->pNode->GetParent(), h) << n;
        EXPECT_EQ(j->GetBodyA(), b) << n;
    }
    EXPECT_NE(body[0], body[1]);
    EXPECT_EQ(TGameLogicManager::FindConnectionHelper(9, &body[0], &joint[0]), 0) << "no such helper";

    TGameLogicManager* g = gGameLogicManager;
    g->FindConnectionHelpers();
    EXPECT_EQ(g->helperCount, 2) << "up to the helper without its joint";
    EXPECT_EQ(g->aHelper[0].body, body[0]);
    EXPECT_EQ(g->aHelper[1].joint, joint[1]);
    EXPECT_EQ(g->TakeConnectionHelper(), &g->aHelper[0]);
    EXPECT_EQ(g->TakeConnectionHelper(), &g->aHelper[1]);
    EXPECT_EQ(g->TakeConnectionHelper(), nullptr) << "all in use";
    memset(g->aHelper, 0, sizeof(g->aHelper));
    g->helperCount = 0;
}

namespace
{
class DemoFarmCoupling : public DemoFarmMachines
{
};
}  // namespace

// The yard's tractor parks in front of the cultivator; the player clicks the cultivator's lift
// point and then the tractor's lift: the coupling runs on the next frame, lowers the lift, pulls
// the cultivator onto the lower links and lifts it. The tractor's lift action lowers it until it
// touches the ground and raises it again; the uncouple icon puts it down and lets it go.
TEST_F(DemoFarmCoupling, ThePlayersTractorCouplesLiftsAndFreesTheCultivator)
{
    TGameVehicle* tractor = Shown<TGameVehicle>(g->aGameVehicle, "Lynx");
    TGameVehicleExtension* cultivator = Shown<TGameVehicleExtension>(g->aGameVehicleExtension, "Cultivator");
    ASSERT_TRUE(tractor && cultivator);
    ASSERT_EQ(tractor->aVehicleConnector.count, 1);
    ASSERT_EQ(cultivator->aExtensionAttachment.count, 1);
    TVehicleConnector* rear = tractor->aVehicleConnector[0];
    TExtensionAttachment* hitch = cultivator->aExtensionAttachment[0];
    EXPECT_EQ(rear->Id, TCouplingRef::Make(kRefConnector, 0));
    EXPECT_EQ(hitch->Id, TCouplingRef::Make(kRefAttachment, 0));
    EXPECT_EQ(rear->flags, uint32_t(kConnectorLift));
    EXPECT_EQ(hitch->flags, uint32_t(kAttachmentThreePoint));
    ASSERT_TRUE(rear->Hydraulics.pHydConJoint && rear->Hydraulics.pHydMainJoint && rear->Hydraulics.pMainFixJoint);
    // The other machines' parts: the drawbar hook and the trailer's hitch, the front lifts.
    ASSERT_EQ(rear->Hook.aHook.count, 1);
    EXPECT_EQ(rear->Hook.aHook[0]->Id, TCouplingRef::Make(kRefHook, 0, 0));
    TGameVehicleExtension* trailer = Shown<TGameVehicleExtension>(g->aGameVehicleExtension, "Trailer");
    ASSERT_TRUE(trailer && trailer->aExtensionAttachment.count == 1 && trailer->aExtensionAttachment[0]->pHookHitch);
    EXPECT_FALSE(trailer->aExtensionAttachment[0]->pHookHitch->instant) << "dragged onto the hook";
    EXPECT_EQ(g->helperCount, 4) << "the level's drag links";
    EXPECT_EQ(trailer->aExtensionAttachment[0]->pHookHitch->Id, TCouplingRef::Make(kRefHookHitch, 0));
    for (const char* front : {"Ferrox", "Corvion"})
    {
        TGameVehicle* v = Shown<TGameVehicle>(g->aGameVehicle, front);
        ASSERT_NE(v, nullptr) << front;
        TVehicleConnector* last = v->aVehicleConnector[v->aVehicleConnector.count - 1];
        EXPECT_EQ(last->flags, uint32_t(kConnectorLift | kConnectorFront)) << front;
    }
    for (const char* implement : {"Sower", "Header"})
    {
        TGameVehicleExtension* e = Shown<TGameVehicleExtension>(g->aGameVehicleExtension, implement);
        ASSERT_TRUE(e && e->aExtensionAttachment.count == 1) << implement;
        EXPECT_EQ(e->aExtensionAttachment[0]->flags, uint32_t(kAttachmentThreePoint)) << implement;
    }
    TMachineAction* lift = nullptr;
    for (int i = 0; i < tractor->aMachineAction.count; ++i)
        if (tractor->aMachineAction[i]->name == TName("Hydraulics"))
            lift = tractor->aMachineAction[i];
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->VehicleControl.pVehicleConnector, rear);

    // The cultivator stands on the yard's slab 1.2 m behind the tractor's lower links, as the
    // tractor faces.
    TMatrix behind = TMatrix::cIdentity;
    behind.SetTranslation(TVector(0, 0, -4.5f, 1));
    TMatrix place;
    place.SetProduct(behind, tractor->GetRootMatrix());
    cultivator->Reset(place, 0, 0);
    for (int k = 0; k < 60; ++k)
        Frame();
    TNode* frame = cultivator->pBody->pNode;
    const float resting = At(frame).y;
    view.eye = At(rear->pNode);

    // Lift point, then lift: a three-point coupling pending; it runs on the next frame.
    ClickAt(At(hitch->Hydraulics.pLowNode));
    EXPECT_EQ(gCouplingPick.state, kIconLiftPoint);
    TVector liftIcon = At(rear->Hydraulics.pHydConJoint->pNode);
    liftIcon.y += 0.1f;
    ClickAt(liftIcon);
    ASSERT_EQ(g->interaction.kind, kPendingThreePoint);
    Frame();
    EXPECT_EQ(g->interaction.kind, 0);
    EXPECT_NE(rear->_Status, mcsDisconnected) << "the coupling started";
    ASSERT_GE(Until([&] { return rear->_Status == mcsConnected; }, 60 * 20), 0) << "state " << rear->_Status;
    EXPECT_EQ(hitch->pVehConnector, rear);
    EXPECT_EQ(hitch->Status, kAttachmentCoupled);
    EXPECT_EQ(rear->pExtAttachment, hitch);
    EXPECT_EQ(rear->Hydraulics.pHydConJoint->GetBodyB(), cultivator->pBody);
    // The attachment's coupling reference as the save and the messages name it.
    TMachine machine{nullptr, cultivator};
    EXPECT_EQ(hitch->Id.GetExtensionAttachment(machine), hitch);
    // Coupled, the lift goes up with the cultivator.
    ASSERT_GE(Until([&] { return rear->Hydraulics.MovingState == msUp; }, 60 * 10), 0);
    for (int k = 0; k < 30; ++k)
        Frame();
    const float up = At(frame).y;
    EXPECT_GT(up, resting + 0.2f) << "lifted off the ground";
    EXPECT_LT(At(hitch->Hydraulics.pLowNode).Distance(At(rear->Hydraulics.pHydConJoint->pNode)), 0.05f)
        << "on the lower links";

    // The lift action lowers it, and raises it again.
    ASSERT_EQ(lift->Control(0, 0, nullptr, 0), 0);
    ASSERT_GE(Until([&] { return rear->Hydraulics.MovingState == msDown && lift->State == sOff; }, 60 * 10), 0)
        << "moving " << rear->Hydraulics.MovingState << ", action " << lift->State;
    for (int k = 0; k < 30; ++k)
        Frame();
    const float down = At(frame).y;
    EXPECT_LT(down, up - 0.2f) << "lowered";
    ASSERT_EQ(lift->Control(1, 0, nullptr, 0), 0);
    ASSERT_GE(Until([&] { return rear->Hydraulics.MovingState == msUp && lift->State == sOn; }, 60 * 10), 0)
        << "moving " << rear->Hydraulics.MovingState << ", action " << lift->State;
    for (int k = 0; k < 30; ++k)
        Frame();
    EXPECT_GT(At(frame).y, down + 0.2f) << "raised";

    // The uncouple icon over the lower links: the lift puts the cultivator down and lets go.
    ClickAt(At(rear->Hydraulics.pHydConJoint->pNode));
    ASSERT_EQ(g->interaction.kind, kPendingUncouple);
    ASSERT_GE(Until([&] { return rear->_Status == mcsDisconnected; }, 60 * 20), 0) << "state " << rear->_Status;
    EXPECT_EQ(hitch->pVehConnector, nullptr);
    EXPECT_EQ(hitch->Status, kAttachmentFree);
    EXPECT_EQ(rear->pExtAttachment, nullptr);
    EXPECT_EQ(rear->Hydraulics.pHydConJoint->GetBodyB(), nullptr);
    EXPECT_FALSE(rear->Hydraulics.pHydConJoint->pNode->IsVisible()) << "the lower links hold nothing";
}
