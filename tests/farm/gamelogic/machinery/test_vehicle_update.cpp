// The vehicle's frame update: speed limits and wheel materials by the ground, dirt, washing,
// beacons, the odometer, fines for work on land that is not owned, the resets held on the reset
// key, parking beside an empty vehicle, the fuel message, and the wheels' contact with meshes.
#include <cmath>

#include "engine/render/prop.h"
#include "engine/render/skeleton.h"
#include "farm/dynamicterrain/terrain_fixture.h"
#include "farm/gamelogic/ground.h"
#include "machine_fixture.h"
#include "ogame/decal/trackdecal.h"
#include "ogame/particles/particles.h"

class VehicleUpdate : public MachineTest
{
protected:
    void TearDown() override
    {
        // The terrain is opened on demand by Ground, so a test that never calls Ground has nothing
        // to close.
        if (terrain.folder)
            terrain.Close();
        MachineTest::TearDown();
    }
    // One frame of the vehicle without a physics step (the bodies stay where the test puts them).
    void Frames(TGameVehicle* v, int n, float dt)
    {
        // The clock moves on by the same dt before the update, so code that reads the game time
        // and code that uses dt agree.
        for (int i = 0; i < n; ++i)
        {
            if (gTimer)
                gTimer->gameTime += dt;
            v->Update(dt, 1);
        }
    }
    void PlaceBody(TDynamicsBody* b, float x, float y, float z)
    {
        // Starting from the present matrix keeps the body's rotation; the translation alone is
        // replaced.
        TMatrix m = b->pNode->GetWorldMatrix();
        m.SetTranslation(TVector(x, y, z));
        b->pNode->SetWorldMatrix(m, TName());
    }
    // The terrain's samples under the front and the back wheels (a flat terrain of 128 m from the
    // origin, made on the first call).
    void Ground(TGameVehicle* v, const TGroundSample& front, const TGroundSample& back)
    {
        if (!terrain.folder)
        {
            terrain.Open();
            terrain.MakeTerrain();
        }
        for (int i = 0; i < 4; ++i)
        {
            const TGroundSample& g = i < 2 ? front : back;
            TTerrainSurface surface{};
            ASSERT_EQ(gDynamicTerrainManager->GetHeightAt(v->aWheelBody[i]->pNode->GetWorldMatrix().GetTranslation(),
                                                          &surface, 0, 0, 0),
                      1);
            ASSERT_NE(surface.sample, nullptr);
            surface.sample->SetSurfaceKind(g.kind);
            surface.sample->SetRoadMappingPair(0, g.toolDepth, 0.0f);
            const float weights[5] = {g.layer0, 0.0f, 0.0f, g.layer3, 0.0f};
            surface.sample->SetLayerWeights(weights);
        }
    }
    // The terrain taken away: the wheels find no sample under them.
    void NoGround()
    {
        if (terrain.folder)
            terrain.manager->terrains.DeleteAndFree();
    }
    TTerrainWorld terrain;
};

// The limit runs from the field speed at resistance 0 to the road speed at 8: 16.5 + 13.5 *
// resistance / 8. A resistance of 4 gives 23.25 km/h and one of 6 gives 26.625.
TEST_F(VehicleUpdate, TheGroundUnderTheWheelsSetsTheSpeedLimit)
{
    TGameVehicle* v = Vehicle(64, 64);
    v->SetShopItem(TMachineShopItem());  // field 16.5, road 30 km/h
    const TGroundSample worked{2, 1.0f, 0, 0}, deep{2, 2.0f, 0, 0}, road{0, 0, 0, 0.7f}, grass{1, 0, 0.7f, 0},
        field{1, 0, 0, 0};
    struct
    {
        TGroundSample front, back;
        // The resistance is the mean of the front and the back wheels. Worked ground (8) in front
        // and grass (4) behind make 6, and road (8) with field (0) makes 4. Ground worked to a
        // depth of 2 counts 0, unlike a depth of 1.
        float resistance;
    } cases[] = {{field, field, 0}, {worked, worked, 8}, {road, road, 8}, {grass, grass, 4},
                 {worked, grass, 6}, {deep, field, 0}, {road, field, 4}};
    for (auto& c : cases)
    {
        Ground(v, c.front, c.back);
        Frames(v, 1, 0.1f);
        const float limit = 16.5f + (30.0f - 16.5f) * c.resistance / 8.0f;
        EXPECT_NEAR(DriveOf(v).gearbox.aGear[0].cap, limit * 0.2777778f, 1e-4) << "resistance " << c.resistance;
        EXPECT_EQ(DriveOf(v).gearbox.aGear[7].cap, DriveOf(v).gearbox.aGear[0].cap) << "every gear";
    }
    // The last case would allow 23.25 km/h, so a cap of 15 shows that reversing has a limit of its
    // own.
    DriveOf(v).reverse = 1;
    Frames(v, 1, 0.1f);
    EXPECT_NEAR(DriveOf(v).gearbox.aGear[0].cap, 15.0f * 0.2777778f, 1e-5) << "reversing";
    DriveOf(v).reverse = 0;
    // A worker drives at the road limit whatever the ground.
    Ground(v, worked, worked);
    v->Flags |= kVehicleWorkerDrives;
    Frames(v, 1, 0.1f);
    EXPECT_NEAR(DriveOf(v).gearbox.aGear[0].cap, 30.0f * 0.2777778f, 1e-4) << "a worker drives at the road limit";
    // The worker's flag has to go before the next check, or the vehicle would keep the road limit
    // and hide what missing ground does.
    v->Flags &= ~uint32_t(kVehicleWorkerDrives);
    NoGround();
    Frames(v, 1, 0.1f);
    EXPECT_NEAR(DriveOf(v).gearbox.aGear[0].cap, 16.5f * 0.2777778f, 1e-4) << "no sample: no resistance";
}

// The five materials are two pairs, one for each tyre class, and a single one for the locked drive
// mode. The ground chooses within the pair.
TEST_F(VehicleUpdate, WheelMaterialsFollowTheGroundTheTyresAndTheDriveMode)
{
    TGameSettings* s = Settings();
    const char* names[5] = {"A1", "B1", "A2", "B2", "C"};
    uint16_t index[5];
    for (int k = 0; k < 5; ++k)
    {
        s->aWheelMaterial[k] = m->CreateMaterial(TName(names[k]));
        index[k] = s->aWheelMaterial[k]->GetIndex();
    }
    TGameVehicle* v = Vehicle(64, 64);
    // A second shape on wheel 0: every shape of the wheel body takes the material.
    TDynamicsGeometry* extra = v->aWheelBody[0]->__CreateGeometry(v->aWheelBody[0]->pNode, kGeometryBox);
    auto material = [&](int wheel, int shape = 0) { return v->aWheelBody[wheel]->GetGeometry(shape)->GetMaterial(); };

    Ground(v, TGroundSample{2, 0.5f, 0, 0}, TGroundSample{1, 0, 0, 0});
    Frames(v, 1, 0.1f);
    EXPECT_EQ(material(0), index[0]);
    EXPECT_EQ(material(0, 1), index[0]);
    EXPECT_EQ(extra->GetMaterial(), index[0]);
    EXPECT_EQ(material(2), index[1]) << "soft ground";

    // The ground is the same as before, so the class alone moves the choice by two entries: 0
    // becomes 2 and 1 becomes 3.
    v->TyreClass = 2;
    Frames(v, 1, 0.1f);
    EXPECT_EQ(material(0), index[2]);
    EXPECT_EQ(material(3), index[3]);

    NoGround();
    Frames(v, 1, 0.1f);
    EXPECT_EQ(material(3), index[3]) << "without a sample a wheel keeps its material";

    // There is still no sample here and the back wheels held entry 3. Now the front wheels take
    // the fifth material and the back wheels entry 2, so this mode does not depend on the ground.
    DriveOf(v).stateFlags = kDriveStateLocked2;
    Frames(v, 1, 0.1f);
    EXPECT_EQ(material(0), index[4]);
    EXPECT_EQ(material(1), index[4]);
    EXPECT_EQ(material(2), index[2]);
    EXPECT_EQ(material(3), index[2]);
}

TEST_F(VehicleUpdate, WheelDirtFollowsThePreviousFramesSurface)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* e = Coupled(v);
    for (int i = 0; i < 4; ++i)
    {
        v->aTrackDecal[i] = new TTrackDecal();
        v->aWheelBody[i]->pNode->AddObject(v->aTrackDecal[i]);
    }
    v->aWheelDirt[2] = 0.5f;
    // A brake of 1.7 must reach the implement's attachment as 1, which is checked at the end.
    DriveOf(v).brake = 1.7f;
    v->pBody->SetDynamic(0);
    v->pBody->SetLinearVelocity(TVector(10, 0, 0, 0));
    Frames(v, 1, 0.1f);  // the first frame takes the new vehicle's surface codes 0
    // The warm-up frame may already have changed the dirt, so all values go back to known numbers
    // before the ten measured frames.
    for (float& d : v->aWheelDirt)
        d = 0.0f;
    v->aWheelDirt[2] = 0.5f;
    v->vehicledirt = 0.0f;
    coupling.attachments[0]->dirtAdded = 0.0f;
    const int codes[4] = {kSurfaceCollisionMesh, kSurfaceNoContact, kSurfaceNone, kSurfaceNone};
    for (int f = 0; f < 10; ++f)
    {
        // The codes are written anew before each frame because an update takes them over and
        // leaves none behind for the next one.
        for (int i = 0; i < 4; ++i)
            v->aWheelSurface[i] = codes[i];
        Frames(v, 1, 0.1f);
    }
    // Speed 10 m/s: speed factor 0.1.
    EXPECT_NEAR(v->aWheelDirt[0], 0.2f * 0.1f, 1e-5);
    EXPECT_NEAR(v->aWheelDirt[1], 0.1f * 0.1f, 1e-5);
    EXPECT_NEAR(v->aWheelDirt[2], 0.5f - 0.03f, 1e-5) << "cleaning at least at speed factor 1";
    EXPECT_EQ(v->aWheelDirt[3], 0.0f);
    auto decal = [v](int wheel) { return static_cast<TTrackDecal*>(v->aTrackDecal[wheel])->colour; };
    EXPECT_NEAR(decal(0).r, 0.12f, 1e-4);
    EXPECT_EQ(decal(0).a, 1.0f);
    EXPECT_EQ(decal(3).a, 0.0f) << "a clean wheel off meshes leaves no track";
    EXPECT_EQ(decal(2).r, 1.0f);
    // Rate sum 0.35 over average target 0.4.
    EXPECT_NEAR(v->vehicledirt, 0.1f * 0.35f / 4.0f, 1e-5);
    EXPECT_NEAR(coupling.attachments[0]->dirtAdded, 0.1f * 0.35f * 0.2f, 1e-5);
    EXPECT_EQ(coupling.attachments[0]->brake, 1);
    (void)e;
    for (int i = 0; i < 4; ++i)
    {
        // The decals were allocated here, so they are taken off the wheels' nodes before they are
        // deleted.
        v->aTrackDecal[i]->pNode->DeleteObject(v->aTrackDecal[i]);
        delete v->aTrackDecal[i];
    }
}

// Washing takes off 0.3 a second. The implement goes from 0.4 to 0.25, 0.1 and 0, and only then
// does the body lose its 0.1. Wheel 3 goes from 0.65 to 0.05 in four frames and is clean in the
// fifth.
TEST_F(VehicleUpdate, WashingEndsWhenBodyAndWheelsCrossZeroInOneFrame)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* e = Coupled(v);
    e->dirt = 0.4f;
    v->vehicledirt = 0.1f;
    const float wheels[4] = {0.2f, 0.2f, 0.2f, 0.65f};
    for (int i = 0; i < 4; ++i)
        v->aWheelDirt[i] = wheels[i];
    v->Washing = 1;
    int frames = 0;
    // The bound of 20 frames keeps a washing that never ends from hanging the test; the count
    // check below then fails instead.
    while (v->Washing && frames < 20)
    {
        v->UpdateCommon(0.5f);  // 0.15 a frame
        ++frames;
        if (frames == 4)
        {
            EXPECT_EQ(v->vehicledirt, 0.0f) << "the body is clean once the implement is";
        }
    }
    // The implement is clean after three frames; wheel 3 crosses zero in the fifth, with the others.
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(e->dirt, 0.0f);
    EXPECT_EQ(v->aWheelDirt[3], 0.0f);
    EXPECT_EQ(v->vehicledirt, 0.0f);

    // The wash place starts it.
    TGameSettings* s = Settings();
    TNode* wash = Node("Wash", nullptr, 2, 0, 0);
    s->pWashNode = wash;
    // The vehicle is clean after the first part, so it gets new dirt before it is tried two metres
    // from the wash node.
    v->vehicledirt = 0.2f;
    Frames(v, 1, 0.01f);
    EXPECT_EQ(v->Washing, 1);
}

TEST_F(VehicleUpdate, BeaconsTurnOncePerSecond)
{
    TGameVehicle* v = Vehicle(0, 0);
    v->aLightNode[6] = Node("Beacon", v->GetNode(), 0.5f, 2.5f, 0);
    v->UpdateCommon(0.25f);
    const TMatrix& local = v->aLightNode[6]->GetLocalMatrix();
    EXPECT_NEAR(local.m[0][0], 0.0f, 1e-5);
    // The sign is left open: a quarter turn is proved whichever way the beacon turns.
    EXPECT_NEAR(std::fabs(local.m[0][2]), 1.0f, 1e-5);
    EXPECT_NEAR(local.m[3][0], 0.5f, 1e-5) << "turning in place";
    v->UpdateCommon(0.25f);
    // The three steps add up to one second, a full turn, so the element is back at 1. Another
    // quarter turn would make it 0, which is how the hidden beacon below would give itself away.
    v->UpdateCommon(0.5f);
    EXPECT_NEAR(v->aLightNode[6]->GetLocalMatrix().m[0][0], 1.0f, 1e-4);
    v->aLightNode[6]->SetVisible(0, 0);
    v->UpdateCommon(0.25f);
    EXPECT_NEAR(v->aLightNode[6]->GetLocalMatrix().m[0][0], 1.0f, 1e-4) << "a hidden beacon stands still";
}

// A move counts between 0.05 and 10 metres a frame. Less is taken as standing and more as being
// put elsewhere. The counted steps are 0.051, 9.99 and 1.0, together 11.041 metres.
TEST_F(VehicleUpdate, TheOdometerCountsMovesBetweenFiveCentimetresAndTenMetres)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* e = Coupled(v);
    // The first step is measured from here, so the start must be the body's real position and not
    // a value left from its creation.
    v->LastPosition = v->pBody->pNode->GetWorldMatrix().GetTranslation();
    const float z0 = v->LastPosition.z;
    struct
    {
        float d;
        bool moving;
    } steps[] = {{0.049f, false}, {0.051f, true}, {9.99f, true}, {10.01f, false}, {1.0f, true}};
    float z = z0, distance = 0.0f;
    for (auto& s : steps)
    {
        z += s.d;
        PlaceBody(v->pBody, 0, 1.2f, z);
        v->UpdateCommon(0.5f);
        EXPECT_EQ((v->Flags & kVehicleMoving) != 0, s.moving) << s.d;
        if (s.moving)
            distance += s.d;
    }
    // The sum fits only if the last position is also updated in frames that do not count.
    // Otherwise the second step would be measured as 0.1.
    EXPECT_NEAR(v->DriveDistance, distance, 1e-3);
    EXPECT_NEAR(v->CoupledDistance, distance, 1e-3);
    // The jump of 10.01 metres counts as a stop, so just the last half second remains. The
    // implement's towed time is not started again and holds all three moving frames, 1.5 s.
    EXPECT_NEAR(v->DriveTime, 0.5f, 1e-6) << "a stop starts the drive time again";
    EXPECT_NEAR(Counter("vehicle.drive.time"), 0.5f / 60.0f, 1e-6);
    EXPECT_NEAR(Counter("vehicle.drivelength"), distance * 0.001f, 1e-6);
    EXPECT_NEAR(Counter("extension.drivelength"), distance * 0.001f, 1e-6);
    EXPECT_NEAR(Counter("challanges.drivenodirtlength"), distance * 0.001f, 1e-6);
    EXPECT_NEAR(e->TowedTime, 1.5f, 1e-6);
    v->vehicledirt = 0.01f;
    PlaceBody(v->pBody, 0, 1.2f, z + 1.0f);
    v->UpdateCommon(0.5f);
    EXPECT_EQ(v->CleanDistance, 0.0f) << "dirt ends the clean distance";
}

TEST_F(VehicleUpdate, WorkOnLandThatIsNotOwnedIsFinedEverySixSeconds)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* e = Coupled(v);
    e->Working = 1;
    TGameLand* land = Land(0, 0, 50.0f);
    TAIField* field = WorkedField(0, 0, 30.0f);
    // The fines are what is missing from the starting 100000, taken over both parts of the
    // account, so it does not matter from which part a fine is paid.
    auto fines = [&] { return -int(std::lround(g->status.smallCredit + g->status.money - 100000.0f)); };
    Frames(v, 130, 0.1f);  // checks about every 2.1 s: the third and sixth cost 1000 each
    EXPECT_EQ(fines(), 2000);
    EXPECT_EQ(v->CurrentLand, land);
    EXPECT_EQ(v->CurrentField, field);

    land->Flags |= kLandOwned;
    // Seven seconds are long enough for another fine, so an unchanged sum shows that the rule at
    // hand prevented it. The same length is used for the tutorial and for the raised tool.
    Frames(v, 70, 0.1f);
    EXPECT_EQ(fines(), 2000) << "owned land costs nothing";
    EXPECT_EQ(v->FineTimer, 0.0f);
    // The land is made foreign again, which leaves the tutorial as the one reason why the next
    // seven seconds cost nothing.
    land->Flags &= ~uint32_t(kLandOwned);
    {
        TRunningTutorial tutorial;
        Frames(v, 70, 0.1f);
        EXPECT_EQ(fines(), 2000);
    }
    e->Working = 0;
    Frames(v, 70, 0.1f);
    EXPECT_EQ(fines(), 2000) << "no lowered tool, no fine";
}

TEST_F(VehicleUpdate, HoldingTheResetKeyThreeSecondsResetsOnceInFifteen)
{
    TGameVehicle* v = Vehicle(0, 0);
    g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    TGameVehicleExtension* coupled = Coupled(v);
    // The order of creation matters, as the checks use indices: connector 0 belongs to the coupled
    // pair, connector 1 to the near implement, and attachment 1 to the far one.
    TGameVehicleExtension* near = Implement(10, 0);
    near->aVehicleConnector.count = 1;
    near->aVehicleConnector[0] = coupling.NewConnector();
    TGameVehicleExtension* far = Implement(20, 0);
    far->aExtensionAttachment.count = 1;
    far->aExtensionAttachment[0] = coupling.NewAttachment(far);
    TMatrix tipped;
    tipped.SetRotationZ(30.0f);
    tipped.SetTranslation(TVector(3, 2, 4));
    v->pBody->pNode->SetWorldMatrix(tipped, TName());

    // Released after 2 s: the count starts again.
    Key(v, kInputVehicleAction1, 1);
    Frames(v, 4, 0.5f);
    Key(v, kInputVehicleAction1, 0);
    Frames(v, 1, 0.5f);
    Key(v, kInputVehicleAction1, 1);
    // Six frames make exactly 3 s, which is not yet enough. The seventh brings it to 3.5 s and
    // starts the reset. Had the release not cleared the first 2 s, the reset would have come too
    // early.
    Frames(v, 6, 0.5f);
    EXPECT_TRUE(coupling.connectors[0]->disconnects.empty());
    Frames(v, 1, 0.5f);  // 3.5 s held
    EXPECT_EQ(coupling.connectors[0]->disconnects, (std::vector<int>{1}));
    const TMatrix& body = v->pBody->pNode->GetWorldMatrix();
    EXPECT_NEAR(body.m[1][1], 1.0f, 1e-5) << "upright";
    EXPECT_NEAR(body.m[3][0], 3.0f, 1e-4);
    EXPECT_NEAR(body.m[3][2], 4.0f, 1e-4);
    EXPECT_TRUE(v->pBody->IsDynamic());
    EXPECT_EQ(coupling.connectors[1]->disconnects, (std::vector<int>{1})) << "the implement 10 m away lets go";
    EXPECT_EQ(coupling.attachments[1]->disconnects, 0) << "20 m away it stays coupled";
    EXPECT_EQ(TGameVehicle::ResetCooldown, 15.0f);
    (void)coupled;

    // Held on: nothing for 15 s.
    v->pBody->pNode->SetWorldMatrix(tipped, TName());
    // 14.5 of the 15 s pass here, and the held key must not count during them, so the hold time is
    // still 0.
    Frames(v, 29, 0.5f);
    EXPECT_NEAR(v->pBody->pNode->GetWorldMatrix().m[1][1], tipped.m[1][1], 1e-5);
    EXPECT_EQ(TGameVehicle::ResetHoldTime, 0.0f);
    // The first of these frames ends the cooldown. The other seven make 3.5 s, just past the three
    // seconds needed.
    Frames(v, 8, 0.5f);
    EXPECT_NEAR(v->pBody->pNode->GetWorldMatrix().m[1][1], 1.0f, 1e-5) << "after the cooldown it counts again";

    // Another vehicle in the frame does not shorten the cooldown.
    TGameVehicle* other = Vehicle(50, 50, "Other");
    v->pBody->pNode->SetWorldMatrix(tipped, TName());
    // For this vehicle 10 s pass. If the other one also took its half seconds off the shared
    // cooldown it would be 20 s, well past the 15.
    for (int i = 0; i < 20; ++i)
    {
        Frames(v, 1, 0.5f);
        other->Update(0.5f, 1);
    }
    EXPECT_NEAR(v->pBody->pNode->GetWorldMatrix().m[1][1], tipped.m[1][1], 1e-5);
}

TEST_F(VehicleUpdate, PressingTheResetKeyOfATippedVehicleResetsItAtOnce)
{
    TLogCapture log;
    TGameVehicle* v = Vehicle(0, 0);
    TMatrix tipped;
    tipped.SetRotationZ(85.0f);
    tipped.SetTranslation(TVector(1, 1, 1));
    v->pBody->pNode->SetWorldMatrix(tipped, TName());
    // 2 is the pressed bit alone, without the held bit. At a tilt of 85 degrees that is enough
    // within one frame of 0.01 s, while the 30 degrees of the test before needed the key to be
    // held.
    Key(v, kInputVehicleAction1, 2);
    Frames(v, 1, 0.01f);
    EXPECT_EQ(log.Count("TGameVehicle::HardReset(): Tractor"), 1);
    EXPECT_NEAR(v->pBody->pNode->GetWorldMatrix().m[1][1], 1.0f, 1e-5);
}

// An empty vehicle counts as near at 16.5 metres and no longer at 17.5. The flag remembers that
// the brake was already applied, so a driver can release it and it stays off until the vehicles
// have been apart.
TEST_F(VehicleUpdate, ParkingBesideAnEmptyVehicleAppliesTheBrakeOnce)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicle* empty = Vehicle(16.5f, 0, "Empty");
    empty->Fuel = 0.0f;
    Frames(v, 1, 0.1f);
    EXPECT_TRUE(v->Flags & kVehicleParkedByEmpty);
    EXPECT_EQ(DriveOf(v).parkingBrake & 1u, 1u);
    // The brake is released by hand while the flag stays set. If it came back in the next frames,
    // the vehicle could not drive away from an empty one.
    DriveOf(v).parkingBrake = 0;
    Frames(v, 3, 0.1f);
    EXPECT_EQ(DriveOf(v).parkingBrake & 1u, 0u) << "only on the first such frame";
    PlaceBody(empty->pBody, 17.5f, 1.2f, 0);
    Frames(v, 1, 0.1f);
    EXPECT_FALSE(v->Flags & kVehicleParkedByEmpty);
}

TEST_F(VehicleUpdate, RunningOutOfFuelIsToldOncePerActivation)
{
    TGameVehicle* v = Vehicle(0, 0);
    v->Fuel = 0.0f;
    Frames(v, 5, 0.1f);
    EXPECT_EQ(LogCount(u"VehicleHasRunOutOfFuel"), 1);
    v->Flags |= kVehiclePropsInUse;
    // The flag that remembers the message is cleared here. Without that, the old message would
    // explain the silence and not the player's use.
    v->Flags &= ~uint32_t(kVehicleOutOfFuelSaid);
    Frames(v, 5, 0.1f);
    EXPECT_EQ(LogCount(u"VehicleHasRunOutOfFuel"), 1) << "not while a player uses it";
}

TEST_F(VehicleUpdate, AWheelOnACollisionMeshReportsItsSurface)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(6, 0));
    d->Load();
    TNode* shed = Node("Shed", nullptr, -6, 0, -3);
    Mesh(shed, d)->__Create();
    Field(0.2f, -4.0f);
    TGameVehicle* v = Vehicle(0, 0);
    for (TDynamicsBody* wheel : v->aWheelBody)
    {
        // Contacts reach the vehicle through this object, and the report must be asked for on both
        // start and touch, so that a wheel resting on the mesh keeps reporting after the first
        // contact.
        wheel->pMethods = &v->contact;
        wheel->SetContactReport(phl::CP_START | phl::CP_TOUCH, -1);
    }
    EXPECT_EQ(v->aWheelSurfacePrev[0], 0) << "a new vehicle's first codes";
    // Run is used here and not Frames because the contacts come from real physics steps.
    Run(v, 30);
    EXPECT_EQ(v->aWheelSurfacePrev[0], kSurfaceCollisionMesh) << "left wheel over the mesh";
    EXPECT_EQ(v->aWheelSurfacePrev[2], kSurfaceCollisionMesh);
    EXPECT_EQ(v->aWheelSurfacePrev[1], kSurfaceNoContact) << "right wheel on the height field";
    EXPECT_EQ(v->aWheelSurfacePrev[3], kSurfaceNoContact);
}

// The value is start + change * factor, where the factor is the part of the period that has
// passed, held between -2 and 3.
TEST(InterpolatedFloat, MovesFromTheCurrentValueOverThePeriodWithinMinusTwoToThree)
{
    TInterpolatedFloat f{0, 0, 0, 0};
    // All fields are 0, so the period is 0 too. The start value must come back without a division
    // by it.
    EXPECT_EQ(f.Get(5.0f), 0.0f) << "no span: the start value";
    f.Set(10.0f, 2.0f, 1.0f);  // 0 at t = 1 to 10 at t = 3
    EXPECT_FLOAT_EQ(f.Get(2.0f), 5.0f);
    // The factor would be (-10 - 1) / 2 = -5.5. It is held at -2, so the result is -20 and not
    // -55.
    EXPECT_FLOAT_EQ(f.Get(-10.0f), -20.0f) << "factor -2 at most backwards";
    EXPECT_FLOAT_EQ(f.Get(100.0f), 30.0f) << "factor 3 at most forwards";
    // At t = 2 the old curve stands at 5, and the new one starts there and not at the old target
    // 10. That avoids a jump when a target changes halfway.
    f.Set(0.0f, 2.0f, 2.0f);  // from the value now (5)
    EXPECT_FLOAT_EQ(f.Get(2.0f), 5.0f);
    EXPECT_FLOAT_EQ(f.Get(4.0f), 0.0f);
}

TEST_F(VehicleUpdate, WheelParticlesFollowTheWheelsSpinAndTheSurface)
{
    TGameVehicle* v = Vehicle(0, 0);
    TParticleEmitterData emitter;
    TParticleNodeSystem effect;
    effect.pEmitterData = &emitter;
    TParticleNodeSystem other;
    // Both effects are stopped first, so a started effect afterwards was started by the update.
    effect.Stop(0);
    other.Stop(0);
    TTrackDecal decal;
    v->aWheelBody[0]->pNode->AddObject(&decal);
    v->aTrackDecal[0] = &decal;
    v->aParticleEffect.count = 2;
    v->aParticleEffect[0] = &effect;
    v->aParticleEffect[1] = &other;  // its drive-model wheel does not exist: left alone
    // The drive model is given a single wheel, so the second effect has no wheel to follow.
    DriveOf(v).wheelCount = 1;
    DriveOf(v).aWheel[0].pBody = v->aWheelBody[0];
    v->aWheelBody[0]->SetAngularVelocity(TVector(4, 0, 0, 0));
    v->aWheelSurface[0] = kSurfaceCollisionMesh;  // particle factor 1
    Frames(v, 1, 0.1f);
    ASSERT_EQ(effect.started, 1);
    // The wheel spins at 4, so the amount is (4 * 0.5)^2 * 0.05 = 0.2.
    EXPECT_NEAR(emitter.GetParameter(2), 2.0f * 2.0f * 0.05f, 1e-5) << "(a x 0.5)^2 x 0.05";
    EXPECT_NEAR(emitter.velocityOffset[2], -4.0f, 1e-4) << "thrown back along the track";
    EXPECT_EQ(other.started, 0);
    DriveOf(v).reverse = 1;
    // The code has to be set again because the last frame used it up. The third frame leaves it
    // out on purpose and gets the factor 0.6, which makes 2.4.
    v->aWheelSurface[0] = kSurfaceCollisionMesh;
    Frames(v, 1, 0.1f);
    EXPECT_NEAR(emitter.velocityOffset[2], 4.0f, 1e-4) << "reversing throws forward";
    Frames(v, 1, 0.1f);
    EXPECT_NEAR(emitter.velocityOffset[2], 4.0f * 0.6f, 1e-4) << "no mesh under it: 0.6";
    v->aWheelBody[0]->SetAngularVelocity(TVector(0, 0, 0, 0));
    Frames(v, 1, 0.1f);
    EXPECT_EQ(effect.started, 0) << "no spin, no particles";
    decal.pNode->DeleteObject(&decal);
}

// The vehicle's light 4 is the brake light and 5 the reversing light; on the implement these are
// groups 2 and 3. Each half also checks that the other light is off, so swapped indices would
// fail.
TEST_F(VehicleUpdate, ReversingAndBrakeLightsAlsoOnTheImplements)
{
    TGameVehicle* v = Vehicle(0, 0);
    TGameVehicleExtension* e = Coupled(v, 1);
    v->aLightNode[4] = Node("Brake", v->GetNode(), 0, 1, -2);
    v->aLightNode[5] = Node("Reverse", v->GetNode(), 0, 1, -2);
    for (int k = 0; k < kExtensionLightGroups; ++k)
        e->aLightNode[k] = Node("Group", e->GetNode(), 0, 1, 0);
    DriveOf(v).reverse = 1;
    DriveOf(v).stateFlags = 0;
    v->UpdateCommon(0.1f);
    EXPECT_TRUE(v->aLightNode[5]->IsVisible());
    EXPECT_FALSE(v->aLightNode[4]->IsVisible());
    EXPECT_TRUE(e->aLightNode[3]->IsVisible());
    EXPECT_FALSE(e->aLightNode[2]->IsVisible());
    DriveOf(v).reverse = 0;
    DriveOf(v).stateFlags = kDriveStateBrake;
    v->UpdateCommon(0.1f);
    EXPECT_FALSE(v->aLightNode[5]->IsVisible());
    EXPECT_TRUE(v->aLightNode[4]->IsVisible());
    EXPECT_FALSE(e->aLightNode[3]->IsVisible());
    EXPECT_TRUE(e->aLightNode[2]->IsVisible());
}

TEST_F(VehicleUpdate, TheFrameRunsTheCommonPartOncePerVehicle)
{
    TGameVehicle* v = Vehicle(0, 0);
    v->aLightNode[6] = Node("Beacon", v->GetNode(), 0, 2.5f, 0);
    v->AppearanceFrames = 3;
    // The frame updates every active vehicle once; one that nobody here drives has no step of its own.
    v->Update(0.25f, 1);
    EXPECT_EQ(v->AppearanceFrames, 2);
    EXPECT_NEAR(v->aLightNode[6]->GetLocalMatrix().m[0][0], 0.0f, 1e-5) << "a quarter turn, not a half";
}

TEST_F(VehicleUpdate, AFigureNobodyControlsLeavesAMultiplayerVehicle)
{
    TGameVehicle* v = Vehicle(0, 0);
    TProp driver;
    Node("Driver", v->GetNode(), 0, 1.5f, 0)->AddObject(&driver);
    v->pDriver = &driver;
    // The local player is the host, 0, and player 2 controls the vehicle. Setting the controlling
    // id to -1 below leaves nobody at the wheel.
    TFakeProxy* proxy = Multiplayer(v, 0, 2);
    gSoundPlayer->AddVehicle(v);
    v->UpdateCommon(0.1f);
    EXPECT_TRUE(driver.pNode->IsVisible()) << "player 2 drives it";
    ASSERT_EQ(gSoundPlayerState.vehicles.GetCount(), 1);
    proxy->controlPlayerId = -1;
    v->UpdateCommon(0.1f);
    EXPECT_FALSE(driver.pNode->IsVisible());
    EXPECT_EQ(gSoundPlayerState.vehicles.GetCount(), 0) << "its engine sounds stop";
    driver.pNode->DeleteObject(&driver);
}

// The steering joints turn in proportion to the steering angle. Here 10 of 40 degrees is a quarter
// of full lock, so the joint with a range of 360 turns by -90 degrees and the one with 30 by -7.5.
TEST_F(VehicleUpdate, TheSteeringWheelAndTheEnginesPartsTurn)
{
    TGameVehicle* v = Vehicle(0, 0);
    TSkeleton skeleton;
    TSkeletonPose pose;
    skeleton.pSkeletonPose = &pose;
    v->pSkeleton = &skeleton;
    TProp driver;
    Node("Driver", v->GetNode(), 0, 1.5f, 0)->AddObject(&driver);
    v->pDriver = &driver;
    v->aSteeringJoint[0] = 1;
    v->aSteeringJoint[2] = 2;
    v->aRotatingJoint[1] = 3;
    v->aRotatingSpeed[1] = 0.1f;  // s = 1
    DriveOf(v).steerAngle = 10.0f;
    DriveOf(v).steerLimit = 40.0f;
    // The output is negative to show that its size counts and not its sign: (2 * 20 + 100) * 0.1 =
    // 14, plus 0.1 from the part's own speed.
    DriveOf(v).gearbox.output = -2.0f;
    Frames(v, 1, 0.1f);
    TMatrix expected;
    expected.SetRotationX(0.25f * -360.0f);
    EXPECT_NEAR(pose.controllers[1].matrix.m[1][2], expected.m[1][2], 1e-5) << "the wheel: x -360";
    expected.SetRotationX(0.25f * -30.0f);
    EXPECT_NEAR(pose.controllers[2].matrix.m[1][2], expected.m[1][2], 1e-5);
    // (|e| x 20 + 100) x dt + s x dt = 14.1 degrees.
    EXPECT_NEAR(v->aRotatingAngle[1], 14.1f, 1e-4);
    driver.pNode->SetVisible(0, 0);
    Frames(v, 1, 0.1f);
    EXPECT_NEAR(v->aRotatingAngle[1], 14.1f, 1e-4) << "still without a driver";
    // The skeleton is a local object, so the vehicle must let go of it before it goes out of
    // scope.
    v->pSkeleton = nullptr;
    driver.pNode->DeleteObject(&driver);
}
