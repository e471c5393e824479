// Vehicle and implement records: the active lists, activation and its fuel message, leaving the
// vehicle, placement, the machine information, paint, and the dirt clods of ground tools.
#include <cmath>

#include "engine/system/log_capture.h"
#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "machine_fixture.h"

namespace
{
// Walks forward from the head through pNext, so it proves the order but says nothing about the
// tail or the back links. Those need checks of their own. Items come back as plain pointers so
// that vehicles and implements can be compared the same way.
template <class T>
std::vector<void*> List(const TActiveList<T>& list)
{
    std::vector<void*> items;
    for (T* item = list.head; item; item = item->pNext)
        items.push_back(item);
    return items;
}
}  // namespace

class VehicleRecords : public MachineTest
{
};

TEST_F(VehicleRecords, ActiveListsFollowVisibilityAtHeadMiddleAndTail)
{
    TGameVehicle* a = Vehicle(0, 0, "A");
    TGameVehicle* b = Vehicle(10, 0, "B");
    TGameVehicle* c = Vehicle(20, 0, "C");
    ASSERT_EQ(List(g->active.vehicles), (std::vector<void*>{a, b, c}));
    // The middle entry goes first, then the head, then the last one left, so each way of unlinking
    // is used. A removed record must have both links null, as it will be appended again later.
    b->GetNode()->SetVisible(0, 0);
    EXPECT_EQ(List(g->active.vehicles), (std::vector<void*>{a, c}));
    EXPECT_EQ(b->pPrev, nullptr);
    EXPECT_EQ(b->pNext, nullptr);
    a->GetNode()->SetVisible(0, 0);
    c->GetNode()->SetVisible(0, 0);
    EXPECT_EQ(g->active.vehicles.head, nullptr);
    EXPECT_EQ(g->active.vehicles.tail, nullptr);
    // The order of showing decides the new order: c comes before a now. The second call for a
    // changes nothing because a is already visible and listed.
    c->GetNode()->SetVisible(1, 0);
    a->GetNode()->SetVisible(1, 0);
    a->GetNode()->SetVisible(1, 0);
    EXPECT_EQ(List(g->active.vehicles), (std::vector<void*>{c, a})) << "shown again: appended at the tail, once";

    TGameVehicleExtension* e = Implement(0, 5);
    TGameVehicleExtension* f = Implement(0, 9);
    EXPECT_EQ(List(g->active.extensions), (std::vector<void*>{e, f}));
    // Removing the last implement must move the tail back to e. A stale tail would make the next
    // append hang on a removed record.
    f->GetNode()->SetVisible(0, 0);
    EXPECT_EQ(List(g->active.extensions), (std::vector<void*>{e}));
    EXPECT_EQ(g->active.extensions.tail, e);
}

// A coupling is held from both ends, and hiding either machine has to clear it. The pair is
// coupled again in between so that the second half starts from a real connection.
TEST_F(VehicleRecords, HidingAMachineDisconnectsItsCouplings)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* e = Coupled(v);
    TVehicleConnector* c = v->aVehicleConnector[0];
    TExtensionAttachment* a = e->aExtensionAttachment[0];
    v->GetNode()->SetVisible(0, 0);
    EXPECT_EQ(c->pExtAttachment, nullptr) << "the vehicle's connectors let go";
    EXPECT_EQ(a->Status, kAttachmentFree);
    v->GetNode()->SetVisible(1, 0);
    Couple(c, a);
    e->GetNode()->SetVisible(0, 0);
    EXPECT_EQ(c->pExtAttachment, nullptr) << "the implement's attachments let go";
    EXPECT_EQ(a->pVehConnector, nullptr);
}

TEST_F(VehicleRecords, TheClusterLoadRebuildsTheListsFromShownRecords)
{
    TGameVehicle* a = Vehicle(0, 0, "A");
    TGameVehicle* b = Vehicle(10, 0, "B");
    // Clearing the flag directly skips the code that SetVisible runs, so b is still linked
    // although it is hidden. The rebuild must go by the flag and not by the old list.
    b->GetNode()->flags &= ~kNodeVisible;  // hidden as loaded, without a notification
    // The address is not valid, so following it would crash. The rebuild has to overwrite the
    // links of every record without reading them first.
    a->pNext = reinterpret_cast<TGameVehicle*>(0x1234);  // a stored link means nothing
    a->CurrentLand = reinterpret_cast<void*>(0x5678);
    __BuildMachineLists(g);
    EXPECT_EQ(List(g->active.vehicles), (std::vector<void*>{a}));
    EXPECT_EQ(a->CurrentLand, nullptr);

    // Lists whose counts in the level's data lie outside what the record holds are brought into
    // range before anything walks them.
    TLogCapture log;
    TGameVehicleExtension* e = Implement(0, -5);
    // Once the counts are cut to the limits, the lists are walked to their full length. The
    // entries are set to null so that such a walk meets empty slots rather than leftover pointers.
    std::fill_n(a->aPaintMesh.GetData(), 8, nullptr);
    std::fill_n(e->aPaintMesh.GetData(), 2, nullptr);
    std::fill_n(a->aParticleEffect.GetData(), 8, nullptr);
    std::fill_n(a->aVehicleConnector.GetData(), kVehicleConnectors, nullptr);
    std::fill_n(e->aExtensionAttachment.GetData(), kExtensionAttachments, nullptr);
    // The counts cover one too many (9 of 8, 3 of 2), far too many (1000 and 1 << 30) and negative
    // ones. Too many is cut to the limit and a negative count becomes 0.
    a->aPaintMesh.count = 9;
    a->aParticleEffect.count = 1000;
    a->aParticleEffectEngine.count = -4;
    a->aVehicleConnector.count = 4;
    e->aPaintMesh.count = 3;
    e->aExtensionAttachment.count = 1 << 30;
    e->aMachineAction.count = -1;
    __BuildMachineLists(g);
    EXPECT_EQ(a->aPaintMesh.count, 8);
    EXPECT_EQ(a->aParticleEffect.count, 8);
    EXPECT_EQ(a->aParticleEffectEngine.count, 0);
    EXPECT_EQ(a->aVehicleConnector.count, kVehicleConnectors);
    EXPECT_EQ(e->aPaintMesh.count, 2);
    EXPECT_EQ(e->aExtensionAttachment.count, kExtensionAttachments);
    EXPECT_EQ(e->aMachineAction.count, 0);
    EXPECT_TRUE(log.Contains("'A': 1000 particle effects, at most 8 are kept"));
    // Switching the vehicle off and on puts the corrected lists to use. There is nothing to
    // compare; getting through is the test.
    a->SetActive(0);
    a->SetActive(1);
}

// The argument of Activate tells whether a player uses the vehicle. With 0 an empty tank is
// reported at each call, with 1 it is not. Two activations still leave one entry in the sound
// player.
TEST_F(VehicleRecords, ActivationWithoutFuelSaysSoEveryTimeUnlessInUse)
{
    TGameVehicle* v = Vehicle(0, 0);
    v->Fuel = 0.0f;
    v->Activate(0);
    v->Activate(0);
    EXPECT_EQ(LogCount(u"VehicleIsOutOfFuel"), 2);
    ASSERT_EQ(gSoundPlayerState.vehicles.GetCount(), 1) << "its engine sounds start";
    EXPECT_EQ(gSoundPlayerState.vehicles.data[0]->vehicle, v);
    EXPECT_EQ(DriveOf(v).parkingBrake & 1u, 0u) << "the parking brake is released";
    v->Activate(1);
    EXPECT_EQ(LogCount(u"VehicleIsOutOfFuel"), 2);
    EXPECT_TRUE(v->Flags & kVehiclePropsInUse);
    // With fuel in the tank the same call that reported twice above stays silent, so the count
    // remains 2.
    v->Fuel = 1.0f;
    v->Activate(0);
    EXPECT_EQ(LogCount(u"VehicleIsOutOfFuel"), 2);
}

TEST_F(VehicleRecords, ActivationFlagsTheMachinesPropsInUse)
{
    TGameVehicle* v = Vehicle(0, 0);
    TProp* prop = new TProp();
    // The prop hangs below the vehicle's node and is not named in any field of the vehicle. The
    // flag must reach it through the node tree.
    Node("Figure", v->GetNode(), 0, 1, 0)->AddObject(prop);
    v->Activate(1);
    EXPECT_TRUE(prop->flags & kPropProtected);
    v->Deactivate();
    EXPECT_FALSE(prop->flags & kPropProtected);
    // The prop was allocated by the test, so it is taken off its node before it is deleted.
    // Otherwise the node would keep a dangling pointer.
    prop->pNode->DeleteObject(prop);
    delete prop;
}

TEST_F(VehicleRecords, LeavingAWorkerDrivenVehicleChangesNothing)
{
    TGameVehicle* v = Vehicle(0, 0);
    TNode* light = Node("Light", v->GetNode(), 0, 2, 0);
    v->aLightNode[0] = light;
    v->LightMode = 2;
    v->CruiseLevel = 1;
    // While the worker drives, Deactivate must return before it touches anything. The lights and
    // cruise level set above have to survive, and they are also the starting point for the second
    // half.
    v->Flags = kVehicleWorkerDrives | kVehicleWorkerAssigned;
    v->Deactivate();
    EXPECT_EQ(v->LightMode, 2);
    EXPECT_EQ(v->CruiseLevel, 1);
    EXPECT_TRUE(light->IsVisible());
    EXPECT_EQ(DriveOf(v).stateFlags & kDriveStateHandbrake, 0u) << "the controls are not released";
    EXPECT_TRUE(v->Flags & kVehicleWorkerAssigned) << "the worker keeps it";

    // The worker is still assigned but no longer drives, so the same call now does the whole job.
    // The in-use flag and reverse are set to show that both are cleared.
    v->Flags = kVehicleWorkerAssigned | kVehiclePropsInUse;
    DriveOf(v).reverse = 1;
    v->Deactivate();
    EXPECT_EQ(v->LightMode, 0);
    EXPECT_EQ(v->CruiseLevel, 0);
    EXPECT_FALSE(light->IsVisible());
    EXPECT_EQ(DriveOf(v).stateFlags & kDriveStateInputBits, kDriveStateHandbrake) << "the controls released";
    EXPECT_EQ(DriveOf(v).reverse, 0);
    EXPECT_EQ(DriveOf(v).parkingBrake & 1u, 1u);
    EXPECT_FALSE(v->Flags & kVehiclePropsInUse);
    EXPECT_EQ(gSoundPlayerState.vehicles.GetCount(), 0) << "its engine sounds stop";
    EXPECT_FALSE(v->Flags & kVehicleWorkerAssigned) << "the worker let it go";
}

TEST_F(VehicleRecords, TeleportPlacesTheBodyByItsOffset)
{
    TGameVehicle* v = Vehicle(0, 0);
    // The body sits 1.2 above the vehicle's origin. A target at height 0 must put the body at 1.2,
    // while GetRootMatrix takes the offset off again and gives the target back.
    v->BodyOffset.SetTranslation(TVector(0, 1.2f, 0));
    TMatrix target;
    target.SetRotationY(90.0f);
    target.SetTranslation(TVector(30, 0, 40));
    // A sideways speed of 5 is given beforehand, so the zero speed found later shows that the
    // teleport stopped the body.
    v->pBody->SetLinearVelocity(TVector(5, 0, 0, 0));

    // Moved only (flags 5: stopped, settling), left dynamic and woken.
    v->Teleport(target, 1, 0);
    const TMatrix& body = v->pBody->pNode->GetWorldMatrix();
    EXPECT_NEAR(body.m[3][0], 30.0f, 1e-4);
    EXPECT_NEAR(body.m[3][1], 1.2f, 1e-4);
    EXPECT_NEAR(body.m[3][2], 40.0f, 1e-4);
    // After a turn of 90 degrees about y the x axis is (0, 0, -1), which is why this element is
    // -1.
    EXPECT_NEAR(body.m[0][2], -1.0f, 1e-5) << "turned with the matrix";
    EXPECT_TRUE(v->pBody->IsDynamic());
    EXPECT_TRUE(v->pBody->bodyFlags & kBodySettling);
    EXPECT_NEAR(v->pBody->GetLinearVelocity().x, 0.0f, 1e-6);
    EXPECT_NEAR(v->GetRootMatrix().m[3][0], 30.0f, 1e-4);

    // Placed (flags 3: asleep), kept kinematic; an inactive vehicle stays inactive.
    v->SetActive(0);
    target.SetTranslation(TVector(-5, 0, 0));
    v->Teleport(target, 0, 1);
    EXPECT_NEAR(v->pBody->pNode->GetWorldMatrix().m[3][0], -5.0f, 1e-4);
    EXPECT_FALSE(v->pBody->IsDynamic());
    EXPECT_TRUE(v->pBody->bodyFlags & kBodyPutToSleep);
    EXPECT_EQ(v->Active, 0);
    EXPECT_FALSE(v->GetNode()->IsVisible());

    TGameVehicleExtension* e = Implement(0, 5);
    target.SetTranslation(TVector(7, 0, 7));
    // Reset takes the same pair of arguments as Teleport: 0, 1 leaves the implement kinematic and
    // 1, 0 makes it dynamic again.
    e->Reset(target, 0, 1);
    EXPECT_NEAR(e->pBody->pNode->GetWorldMatrix().m[3][2], 7.0f, 1e-4);
    EXPECT_FALSE(e->pBody->IsDynamic());
    e->Reset(target, 1, 0);
    EXPECT_TRUE(e->pBody->IsDynamic());
}

TEST_F(VehicleRecords, MachineInformation)
{
    TGameVehicle* v = Vehicle(0, 0);
    v->SlotIndex = 3;
    v->aVehicleConnector.count = 1;
    v->aVehicleConnector[0] = NewConnector(v);
    TGameVehicleExtension* e = Implement(0, 5);
    e->SlotIndex = 40;
    e->aExtensionAttachment.count = 2;
    e->aExtensionAttachment[0] = NewAttachment(e);
    e->aExtensionAttachment[1] = NewAttachment(e);
    TMachineInfo info;
    v->info.GetInfo(&info);
    // The first value is the slot index. The third stays 0 until the machines are coupled and the
    // attachment's shaft is coupled as well.
    EXPECT_EQ((std::vector<int>(info.value, info.value + 6)), (std::vector<int>{3, 1, 0, 1, 0, 0}));
    Couple(v->aVehicleConnector[0], e->aExtensionAttachment[0]);
    e->aExtensionAttachment[0]->Shaft.Status = kShaftCoupled;
    v->info.GetInfo(&info);
    EXPECT_EQ(info.value[2], 1);

    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    e->info.GetInfo(&info);
    EXPECT_EQ((std::vector<int>(info.value, info.value + 6)), (std::vector<int>{40, 1, 1, 1, 0, 1}));
    // The towing vehicle is set by hand. The driven vehicle is cleared, so the values now depend
    // on the worker's flag of the machine in front.
    e->pTowingVehicle = v;
    v->Flags |= kVehicleWorkerDrives;
    g->pVehicle = nullptr;
    e->info.GetInfo(&info);
    EXPECT_EQ(info.value[3], 1) << "towed by a worker: 1 and 0";
    EXPECT_EQ(info.value[4], 0);
}

TEST_F(VehicleRecords, PaintCarriesDirtVariantAndColours)
{
    TGameVehicle* v = Vehicle(0, 0);
    TMesh paint;
    TMesh wheel;
    v->aPaintMesh.count = 1;
    v->aPaintMesh[0] = &paint;
    // This mesh is not in the paint list. It has to be found through the wheel body's node, and it
    // is coloured by other rules than the paint meshes.
    v->aWheelBody[1]->pNode->AddObject(&wheel);
    v->PaintVariant = 8;
    v->vehicledirt = 0.5f;
    // The red parts are 0.1, 0.2, 0.3 and 0.4, so the red found in a mesh's vector tells which of
    // the four colours was written there.
    for (int k = 0; k < 4; ++k)
        v->VehicleColor[k] = TColor(0.1f * float(k + 1), 0.2f, 0.3f, 1.0f);
    v->UpdateAppearance();
    EXPECT_FLOAT_EQ(paint.settings.vector[4].x, 0.1f) << "the base colour";
    EXPECT_FLOAT_EQ(paint.settings.vector[0].x, 0.2f);
    EXPECT_FLOAT_EQ(paint.settings.vector[2].x, 0.4f) << "the wheel colour";
    EXPECT_FLOAT_EQ(paint.settings.vector[3].x, 0.5f);
    // The variant is passed on as a fraction: 8 * 225 / 2048 is about 0.879.
    EXPECT_FLOAT_EQ(paint.settings.vector[3].y, 8.0f * 225.0f / 2048.0f);
    EXPECT_FLOAT_EQ(wheel.settings.vector[4].x, 0.4f);
    // The dirt is squeezed into the range 0.1 to 1, so 0.5 becomes 0.55 and a wheel without dirt
    // would still carry 0.1.
    EXPECT_FLOAT_EQ(wheel.settings.vector[4].w, 0.5f * 0.9f + 0.1f);
    EXPECT_FLOAT_EQ(wheel.settings.vector[0].x, 1.0f) << "white as the second colour";
    wheel.pNode->DeleteObject(&wheel);
}

// The props form a pool in which a visible one counts as in flight. The first is shown, so the
// search must pass it and take the second.
TEST_F(VehicleRecords, DirtClodsFlyFromTheFirstHiddenProp)
{
    TGameSettings* s = Settings();
    TProp shown, hidden;
    Node("Clod0", nullptr, 0, 0, 0)->AddObject(&shown);
    TNode* node = Node("Clod1", nullptr, 0, 0, 0);
    node->AddObject(&hidden);
    node->SetVisible(0, 0);
    s->aPlowEffect[0] = &shown;
    s->aPlowEffect[1] = &hidden;
    TMatrix tool;
    tool.SetRotationY(90.0f);  // x axis (0, 0, -1), z axis (1, 0, 0)
    tool.SetTranslation(TVector(10, 0, 20));
    SpawnDirtClod(s, tool, 1);
    EXPECT_TRUE(node->IsVisible());
    const TMatrix& at = node->GetWorldMatrix();
    // The clod starts one unit along the tool's z axis, 10 + 1 = 11, and 0.3 up. The x axis points
    // to -z, so 0.3 of it turns 20 into 19.7.
    EXPECT_NEAR(at.m[3][0], 11.0f, 1e-5);
    EXPECT_NEAR(at.m[3][1], 0.3f, 1e-5);
    EXPECT_NEAR(at.m[3][2], 19.7f, 1e-5) << "left: plus 0.3 of the x axis";
    // Every clod in flight, then an empty entry: nothing.
    SpawnDirtClod(s, tool, 0);
    EXPECT_NEAR(node->GetWorldMatrix().m[3][2], 19.7f, 1e-5);
    shown.pNode->DeleteObject(&shown);
    node->DeleteObject(&hidden);
}
