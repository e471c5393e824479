// The driver's input: the packed action states, cameras and their fields of view, the horn, cruise
// control, lights, the tutorial and administration exits, the drive model's input in and out of
// multiplayer games, the hard reset, the commands of the vehicle unit and the worker slots.
#include <cmath>

#include "engine/render/camera.h"
#include "engine/system/command_fixture.h"
#include "farm/gamelogic/test_input.h"
#include "farm/gamelogic/orbitcamera.h"
#include "machine_fixture.h"

namespace
{
// The tolerance applies to each channel alone and is absolute. At 1e-6 it still tells 127/255 from
// 128/255, which differ by about 0.004, so an alpha that is one step off fails.
bool Near(const TColor& c, float r, float g, float b, float a)
{
    return std::fabs(c.r - r) < 1e-6f && std::fabs(c.g - g) < 1e-6f && std::fabs(c.b - b) < 1e-6f &&
           std::fabs(c.a - a) < 1e-6f;
}
}  // namespace

class VehicleInput : public MachineTest
{
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        __SetCameraDeviceSize(800, 600);
    }
    void TearDown() override
    {
        // The fixture's list owns the cameras, and the vehicle just points at them. The inner
        // camera goes first because its pointer is stored in the outer one.
        for (TOrbitCamera* c : cameras)
        {
            delete c->pCamera;
            delete c;
        }
        // The exit test adds a player to this list, so it is emptied before the base fixture takes
        // down the rest.
        g->aFPPlayer.DeleteAndFree();
        MachineTest::TearDown();
    }
    TGameVehicle* Driven()
    {
        TGameVehicle* v = Vehicle(0, 0);
        g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
        return v;
    }
    // A press seen this frame, then the key let go.
    void Press(TGameVehicle* v, int action, float dt = 0.02f)
    {
        // The value uses the packed state's bits: 1 for held, 2 for pressed this frame, 4 for
        // released. So 3 is a key that went down in this frame.
        Key(v, action, 3);
        v->OnInput(dt);
        // The state becomes 0, not 4, so no release is reported. A test that needs the vehicle to
        // see the release sets 4 and calls OnInput itself.
        Key(v, action, 0);
    }
    // Gives the vehicle four cameras whose near and far distances are known, so a test can tell
    // that a new field of view leaves both untouched. They are also put in the fixture's list,
    // which deletes them in TearDown.
    void Cameras(TGameVehicle* v)
    {
        for (int k = 0; k < 4; ++k)
        {
            TOrbitCamera* c = new TOrbitCamera();
            c->pCamera = new TCamera();
            c->pCamera->nearDistance = 0.25f;
            c->pCamera->farDistance = 900.0f;
            v->aCamera[k] = c;
            cameras.push_back(c);
        }
    }
    std::vector<TOrbitCamera*> cameras;
};

// Action a is packed into word a / 5, starting at bit 3 * (a % 5). Within the three bits 1 means
// held, 2 pressed and 4 released.
TEST_F(VehicleInput, ActionStatesPackThreeBitsFivePerWord)
{
    TGameVehicle* v = Driven();
    TFrameTestInput keys[kVehicleInputActions];
    TInputAction actions[kVehicleInputActions] = {};
    for (int a = 0; a < kVehicleInputActions; ++a)
    {
        actions[a].pPrimary = &keys[a];
        v->aInputAction[a] = &actions[a];
    }
    keys[7].value = 1.0f;
    keys[7].pressed = true;
    keys[10].released = true;
    keys[14].value = 1.0f;
    // The drive model's slot 0 shares the input of action 7, so a single CollectInput has to fill
    // both the vehicle's words and the drive model's own key state.
    DriveOf(v).aInputAction[0] = &actions[7];
    v->CollectInput();
    // 7 / 5 gives word 1 and 7 % 5 = 2 gives bit 6. Held and pressed together are 1 + 2 = 3.
    EXPECT_EQ(v->InputState.word[1], 3u << 6) << "action 7: word 1, bits 6-8";
    // Action 10 was just released, which is 4 at bit 0 of word 2. Action 14 is held without a new
    // press, which is 1 at bit 3 * 4 = 12.
    EXPECT_EQ(v->InputState.word[2], (4u << 0) | (1u << 12)) << "actions 10 and 14";
    EXPECT_EQ(v->InputState.word[0], 0u);
    EXPECT_TRUE(DriveOf(v).keyState.IsDown(0)) << "with the drive model's own";

    // Only the driven vehicle reads the keys.
    TGameVehicle* other = Vehicle(10, 0, "Other");
    // The second vehicle gets the very same actions, with key 7 still down, so its empty word can
    // only come from not being the driven one.
    for (int a = 0; a < kVehicleInputActions; ++a)
        other->aInputAction[a] = &actions[a];
    other->CollectInput();
    EXPECT_EQ(other->InputState.word[1], 0u);
}

TEST_F(VehicleInput, CameraKeysSelectCamerasWithTheirFieldOfView)
{
    TGameVehicle* v = Driven();
    TProp driver;
    Node("Driver", v->GetNode(), 0, 1.5f, 0)->AddObject(&driver);
    v->pDriver = &driver;
    Cameras(v);
    TInputAction action = {};
    // The loop relies on the four camera actions having consecutive values from kInputCameraTop
    // on.
    for (int k = 0; k < 4; ++k)
        v->aInputAction[kInputCameraTop + k] = &action;
    // The two settings differ, so the camera's angle shows which one was used: camera 1 takes the
    // inside value and camera 3 the outside value.
    gCommandManager->ExecuteLine("set vehicle.inside.fov 70");
    gCommandManager->ExecuteLine("set vehicle.outside.fov 50");
    Press(v, kInputCameraInside);
    EXPECT_EQ(v->CameraIndex, 1);
    EXPECT_EQ(v->aCamera[1]->pCamera->fovHorizontal, 70.0f);
    EXPECT_EQ(v->aCamera[1]->pCamera->nearDistance, 0.25f) << "near and far are kept";
    EXPECT_EQ(v->aCamera[1]->pCamera->farDistance, 900.0f);
    EXPECT_FALSE(driver.pNode->IsVisible()) << "no figure in the cockpit view";
    Press(v, kInputCameraBack);
    EXPECT_EQ(v->CameraIndex, 3);
    EXPECT_EQ(v->aCamera[3]->pCamera->fovHorizontal, 50.0f);
    EXPECT_TRUE(driver.pNode->IsVisible());
    // The variable re-selects the driven vehicle's camera at once.
    gCommandManager->ExecuteLine("set vehicle.outside.fov 30");
    EXPECT_EQ(v->aCamera[3]->pCamera->fovHorizontal, 30.0f);
    // The settings do not belong to the vehicle, so both are put to 45 rather than left at this
    // test's 70 and 30.
    gCommandManager->ExecuteLine("set vehicle.inside.fov 45");
    gCommandManager->ExecuteLine("set vehicle.outside.fov 45");
    // An index no camera has selects the top camera.
    v->SelectCamera(-1);
    EXPECT_EQ(v->CameraIndex, 0);
    // A bad index can also be stored already when the vehicle is activated. 7 lies past the four
    // cameras, and Activate has to fall back to camera 0 instead of reading beyond them.
    v->CameraIndex = 7;
    v->Activate(1);
    EXPECT_EQ(v->CameraIndex, 0);
    // The prop lives on the stack, so it must leave its node before the function ends and the node
    // tree is taken down.
    driver.pNode->DeleteObject(&driver);
}

TEST_F(VehicleInput, CruiseControlEndsOnTheDriversInput)
{
    TGameVehicle* v = Driven();
    // Both gear keys go down in the same frame, which makes the result depend on the order in
    // which the actions are handled.
    Key(v, kInputGear1, 3);
    Key(v, kInputGear3, 3);
    v->OnInput(0.02f);
    EXPECT_EQ(v->CruiseLevel, 3) << "the later action wins";
    // Each level adds 5 km/h, so level 3 is 15 km/h, or about 4.17 m/s after the factor 0.2777778.
    EXPECT_NEAR(Cruise(v), 15.0f * 0.2777778f, 1e-5);
    Key(v, kInputGear1, 0);
    Key(v, kInputGear3, 0);
    Press(v, kInputGear2);
    EXPECT_EQ(v->CruiseLevel, 2);
    EXPECT_NEAR(Cruise(v), 10.0f * 0.2777778f, 1e-5);
    // With the flags emptied first, the throttle bit found after the next OnInput was set by
    // cruise control and not left over from the key presses.
    DriveOf(v).stateFlags = 0;
    v->OnInput(0.02f);
    EXPECT_EQ(DriveOf(v).throttle, 1.0f) << "cruising: full throttle";
    EXPECT_EQ(DriveOf(v).stateFlags, kDriveStateThrottle);
    DriveOf(v).reverse = 1;
    v->OnInput(0.02f);
    EXPECT_EQ(DriveOf(v).reverse, 0) << "reverse ends at a standstill";
    // The cruise flag is put in by hand so that the last check, which compares the whole word with
    // the brake bit, also shows that braking removes it.
    DriveOf(v).stateFlags |= kDriveCruise;
    Key(DriveOf(v), 1, 1);  // the drive model's own brake key held
    v->OnInput(0.02f);
    EXPECT_EQ(v->CruiseLevel, 0);
    EXPECT_EQ(Cruise(v), 0.0f);
    EXPECT_EQ(DriveOf(v).stateFlags, kDriveStateBrake);
}

// Front lights step through modes, while back and work lights toggle. Vehicle lights 0 to 2 are
// the front ones, 3 is the back one and 6 and 7 are the work lights. The implement follows with
// group 0 for front and group 1 for back.
TEST_F(VehicleInput, HeadlightsCycleThroughTheLightsThereAre)
{
    TGameVehicle* v = Driven();
    TGameVehicleExtension* e = Coupled(v);
    for (int k = 0; k < kExtensionLightGroups; ++k)
    {
        e->aLightNode[k] = Node("Group", e->GetNode(), 0, 1, 0);
        e->aLightNode[k]->SetVisible(0, 0);
    }
    for (int k : {0, 1, 2, 3, 6, 7})
    {
        v->aLightNode[k] = Node("Light", v->GetNode(), 0, 2, 0);
        v->aLightNode[k]->SetVisible(0, 0);
    }
    std::vector<int> modes;
    // Light 2 may burn in mode 3 alone, whereas the implement's front group burns in every mode
    // but 0. The fourth press wraps round to 0.
    for (int i = 0; i < 4; ++i)
    {
        Press(v, kInputLightFront);
        modes.push_back(v->LightMode);
        EXPECT_EQ(v->aLightNode[2]->IsVisible(), v->LightMode >= 3);
        EXPECT_EQ(e->aLightNode[0]->IsVisible(), v->LightMode != 0);
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 3, 0}));
    // With lights 1 and 2 gone, modes 2 and 3 have nothing to show. The cycle must skip them and
    // go from 1 straight to 0.
    v->aLightNode[1] = v->aLightNode[2] = nullptr;
    modes.clear();
    for (int i = 0; i < 2; ++i)
    {
        Press(v, kInputLightFront);
        modes.push_back(v->LightMode);
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 0})) << "only light 0";
    Press(v, kInputLightBack);
    EXPECT_TRUE(v->aLightNode[3]->IsVisible());
    EXPECT_TRUE(e->aLightNode[1]->IsVisible());
    Press(v, kInputLightBack);
    EXPECT_FALSE(v->aLightNode[3]->IsVisible());
    Press(v, kInputLightWork);
    EXPECT_TRUE(v->aLightNode[6]->IsVisible());
    EXPECT_TRUE(v->aLightNode[7]->IsVisible());
}

TEST_F(VehicleInput, TheHornSoundsWhileHeld)
{
    TGameVehicle* v = Driven();
    v->pProxy = &v->pProxy;  // any proxy: outside a multiplayer game it is controlled locally
    // The horn is a flag on the sound player's entry for this vehicle, so the entry has to exist
    // before the key is pressed.
    gSoundPlayer->AddVehicle(v);
    ASSERT_EQ(gSoundPlayerState.vehicles.GetCount(), 1);
    Press(v, kInputHorn);
    EXPECT_EQ(gSoundPlayerState.vehicles.data[0]->flags, uint32_t(kVehicleSoundHorn));
    EXPECT_TRUE(DriveOf(v).stateFlags & kDriveHorn);
    // Press let the key go without another OnInput, so the horn is still on here. The release bit
    // alone has to end it.
    Key(v, kInputHorn, 4);
    v->OnInput(0.02f);
    EXPECT_EQ(gSoundPlayerState.vehicles.data[0]->flags, 0u);
    EXPECT_FALSE(DriveOf(v).stateFlags & kDriveHorn);
}

// Input can be stopped by a tutorial stage or by the administration view, and a tutorial stage
// also decides whether the exit key works. A TRunningTutorial counts as running for the life of
// the object, so the braces mark where it ends.
TEST_F(VehicleInput, TheTutorialAndTheAdministrationViewStopTheInput)
{
    TGameVehicle* v = Driven();
    {
        // A tutorial stage that allows no driving blocks the input of a machine nobody here drives.
        TRunningTutorial tutorial;
        g->pVehicle = nullptr;
        Press(v, kInputGear1);
        EXPECT_EQ(v->CruiseLevel, 0) << "the tutorial blocks vehicle input";
        EXPECT_EQ(DriveOf(v).stateFlags & kDriveStateInputBits, 0u) << "the drive model read nothing";
        g->pVehicle = reinterpret_cast<TGameRecord<137>*>(v);
    }
    AdminSystem.active = 1;
    Press(v, kInputGear1);
    EXPECT_EQ(v->CruiseLevel, 0);
    AdminSystem.active = 0;

    // Leaving during a tutorial.
    g->aFPPlayer.Add();
    Press(v, kInputExitVehicle);
    EXPECT_EQ(g->pVehicle, reinterpret_cast<TGameRecord<137>*>(v)) << "no tutorial: the key does nothing here";
    {
        // A stage that is not a machine interaction refuses the exit; an interaction stage allows it.
        TRunningTutorial tutorial;
        Press(v, kInputExitVehicle);
        EXPECT_EQ(g->pVehicle, reinterpret_cast<TGameRecord<137>*>(v));
        // The stage type changes while the same tutorial runs, so the type is the one difference
        // between the refused exit and the allowed one.
        tutorial.stage.type = kStageInteraction;
        Press(v, kInputExitVehicle);
        EXPECT_EQ(g->pVehicle, nullptr);
    }
    // The player is freed with its list in TearDown, so the pointer to it is cleared first.
    g->pPlayer = nullptr;
}

TEST_F(VehicleInput, TheDriveModelReadsItsInputOnce)
{
    TGameVehicle* v = Driven();
    TVehicle2& drive = DriveOf(v);
    // The drive model's own steering key is held: each read of its input steers one step further
    // (0.04, then 0.12 degrees).
    drive.steerLimit = 45.0f;
    // In a frame of 0.02 s the steering rate grows by 100 * 0.02 = 2 and the angle by 2 * 0.02 =
    // 0.04. The next read brings the rate to 4 and adds 0.08. A double read in the first frame
    // would therefore show 0.12 instead of 0.04.
    drive.steerAcceleration = 100.0f;
    drive.steerRate.Set(1000.0f, 1000.0f, 0.0f, 1.0f);
    Key(drive, 3, 1);
    v->OnInput(0.02f);
    EXPECT_NEAR(drive.steerAngle, 0.04f, 1e-5) << "read once";
    // A client that controls its vehicle reads once too.
    Multiplayer(v, 2, 2);
    v->OnInput(0.02f);
    EXPECT_NEAR(drive.steerAngle, 0.12f, 1e-5);
    EXPECT_EQ(drive.throttle, 0.0f);
    // The host applies what the controlling player sent (a throttle of 0.5).
    SetLocalPlayer(0);
    drive.lastThrottle = 0.5f;
    v->OnInput(0.02f);
    EXPECT_EQ(drive.throttle, 0.5f);
    // A worker drives: nothing of the driver's input after that.
    SetMultiplayer(0);
    // The steering key is still held and a gear key is pressed as well. An unchanged angle,
    // throttle and cruise level show that the worker's flag cuts off all of it.
    v->Flags |= kVehicleWorkerDrives;
    const float angle = drive.steerAngle;
    Press(v, kInputGear1);
    EXPECT_EQ(drive.steerAngle, angle);
    EXPECT_EQ(drive.throttle, 0.5f);
    EXPECT_EQ(v->CruiseLevel, 0);
}

TEST_F(VehicleInput, HardResetLetsGoAndPlacesTheCoupledImplementKinematic)
{
    TGameVehicle* v = Driven();
    TGameVehicleExtension* e = Coupled(v);
    TMatrix tilted;
    // A tilt of 40 degrees makes m[1][1] about 0.77. It returns to 1 when the reset sets the
    // implement upright, while its x and z stay where they were.
    tilted.SetRotationX(40.0f);
    tilted.SetTranslation(TVector(4, 0.6f, -5));
    e->pBody->pNode->SetWorldMatrix(tilted, TName());
    gCommandManager->ExecuteLine("vehicle.hardreset ignored arguments");
    EXPECT_EQ(coupling.connectors[0]->disconnects, (std::vector<int>{1}));
    const TMatrix& at = e->pBody->pNode->GetWorldMatrix();
    EXPECT_NEAR(at.m[1][1], 1.0f, 1e-5);
    EXPECT_NEAR(at.m[3][0], 4.0f, 1e-4);
    EXPECT_NEAR(at.m[3][2], -5.0f, 1e-4);
    // The implement is left kinematic and the vehicle dynamic, so the vehicle is the one that
    // physics moves right after the reset.
    EXPECT_FALSE(e->pBody->IsDynamic());
    EXPECT_TRUE(v->pBody->IsDynamic());
}

TEST_F(VehicleInput, ColourCommands)
{
    TOutputCapture output;
    TGameVehicle* v = Driven();
    TGameVehicleExtension* e = Coupled(v);

    // Colours are read as alpha, red, green, blue from the highest byte down. 0x7F0000FF is
    // therefore blue with an alpha of 127 / 255.
    gCommandManager->ExecuteLine("vehicle.basecolor 0x7F0000FF");
    EXPECT_TRUE(Near(v->VehicleColor[0], 0, 0, 1, 127.0f / 255.0f));
    EXPECT_TRUE(Near(e->VehicleColor[0], 0, 0, 1, 127.0f / 255.0f)) << "the coupled implement too";
    EXPECT_EQ(v->AppearanceFrames, 5);
    gCommandManager->ExecuteLine("vehicle.color2 0xFF00FF00");
    EXPECT_TRUE(Near(v->VehicleColor[1], 0, 1, 0, 1)) << "the whole unsigned range: opaque green";
    // As a 32-bit pattern -16711936 equals 0xFF00FF00, the same opaque green as the command
    // before.
    gCommandManager->ExecuteLine("vehicle.color3 -16711936");
    EXPECT_TRUE(Near(v->VehicleColor[2], 0, 1, 0, 1)) << "a negative decimal keeps its bits";
    gCommandManager->ExecuteLine("vehicle.wheelscolor 0x80ff0000");
    EXPECT_TRUE(Near(v->VehicleColor[3], 1, 0, 0, 128.0f / 255.0f));
    EXPECT_TRUE(output.errors.empty());

    const TColor before = v->VehicleColor[0];
    // The four lines cover a bad hex digit, a value that needs 33 bits, a sign without digits and
    // a plain word. Each must give exactly one error, so the list is emptied before each command.
    for (const char* line : {"vehicle.basecolor 0x12zz", "vehicle.basecolor 0x100000000", "vehicle.basecolor -",
                             "vehicle.basecolor red"})
    {
        output.errors.clear();
        gCommandManager->ExecuteLine(line);
        ASSERT_EQ(output.errors.size(), 1u) << line;
        EXPECT_NE(output.errors[0].find("invalid colour"), std::string::npos) << line;
    }
    output.errors.clear();
    gCommandManager->ExecuteLine("vehicle.basecolor 1 2");
    ASSERT_EQ(output.errors.size(), 1u);
    EXPECT_NE(output.errors[0].find("command does not take 2 parameter (1 expected)"), std::string::npos);
    EXPECT_TRUE(Near(v->VehicleColor[0], before.r, before.g, before.b, before.a)) << "errors change nothing";

    // A client leaves the colours to the host; without a vehicle nothing happens.
    SetMultiplayer(1);
    SetLocalPlayer(3);
    gCommandManager->ExecuteLine("vehicle.basecolor 0xFFFFFFFF");
    EXPECT_TRUE(Near(v->VehicleColor[0], before.r, before.g, before.b, before.a));
    SetMultiplayer(0);
    g->pVehicle = nullptr;
    // With no driven vehicle the command falls back to the showroom's vehicle. Once that is
    // cleared too, the black sent below has no target and the white stays.
    coupling.showRoom = v;
    gCommandManager->ExecuteLine("vehicle.basecolor 0xFFFFFFFF");
    EXPECT_TRUE(Near(v->VehicleColor[0], 1, 1, 1, 1)) << "the showroom's vehicle";
    coupling.showRoom = nullptr;
    gCommandManager->ExecuteLine("vehicle.basecolor 0xFF000000");
    EXPECT_TRUE(Near(v->VehicleColor[0], 1, 1, 1, 1));
}

// The recorded calls begin with the state that was asked for: the slot's stored 1 in the first
// call and its opposite, 0, in the second. Slots 3 and 9 add no call.
TEST_F(VehicleInput, WorkerSlotsSwitchToTheirStateOrItsOpposite)
{
    TGameVehicleExtension* e = Implement(0, 0);
    e->AI.aMachineAction[2] = coupling.NewAction("Lower");
    e->AI.aState[2] = 1;
    e->ControlSlotAction(2, 0, 0);
    e->ControlSlotAction(2, 1, 1);
    e->ControlSlotAction(3, 0, 0);  // no action in the slot
    e->ControlSlotAction(9, 0, 0);
    EXPECT_EQ(coupling.actions[0]->controls, (std::vector<std::vector<int>>{{1, 2, 0}, {0, 2, 1}}));
}

TEST_F(VehicleInput, AClientSendsTheHornInTheHostsBit)
{
    TGameVehicle* v = Driven();
    // Local and controlling player are both 1, a client driving its own vehicle. The horn bit must
    // be there after CollectInput alone, without OnInput, and must not land on the throttle bit.
    Multiplayer(v, 1, 1);
    Key(v, kInputHorn, 1);
    v->CollectInput();
    EXPECT_TRUE(DriveOf(v).stateFlags & kDriveHorn);
    EXPECT_FALSE(DriveOf(v).stateFlags & kDriveStateThrottle);
}
