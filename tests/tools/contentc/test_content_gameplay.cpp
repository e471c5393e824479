// Game objects of the content build: trigger volumes and actors, game materials, damage actors with
// their prop, and engine vehicles on their body and wheel shapes, as the engine loads them; and the
// mistakes the compiler refuses.

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "ageia/trigger.h"
#include "content_fixture.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "ogame/ballistics/ballistics.h"
#include "ogame/damage/damage.h"
#include "ogame/gamematerial/gamematerial.h"
#include "ogame/vehicles/vehicle.h"
#include "tools/contentc/gameplay.h"

namespace
{

using ContentGameplayTest = ContentTest;

// Finds a loaded node by name. The tests compare the pointer it returns with the pointers the game
// objects hold, so the repository must be loaded before it is called.
TNode* Node(const char* name)
{
    return gNodeManager->FindNode(TName(name));
}

// The build's yard repository holds what its manifest says.
TEST_F(ContentGameplayTest, BuiltYardMatchesItsManifest)
{
    // The manifest is read from the source tree but the data comes from the build folder, so
    // yard.data must have been built from the same text. The wheel names below are taken from the
    // parsed entries and not written out a second time.
    const std::string manifestPath = std::string(ONDA_TEST_SOURCE_DIR) + "/content/yard.toml";
    TManifest m;
    std::vector<TContentError> errors;
    std::vector<std::string> inputs;
    ASSERT_EQ(ReadManifest(manifestPath, &m, &errors, &inputs), 0);
    const TGameplayEntries& g = GameplayEntries(m);
    ASSERT_EQ(g.vehicles.size(), 1u);
    // Repository id 1 is tied to the engine's file before the yard is loaded, so that a reference
    // to that id can be resolved during the load.
    gResourceManager->Associate(1, (std::string(ONDA_TEST_BINARY_DIR) + "/data/engine.data").c_str());
    gResourceManager->LoadRepository((std::string(ONDA_TEST_BINARY_DIR) + "/data/yard.data").c_str(), 0);

    // The tracked vehicle on its body and its four track wheels.
    ASSERT_EQ(gVehicleManager->vehicles.GetCount(), 1);
    TVehicle* v = gVehicleManager->vehicles[0];
    EXPECT_EQ(v->GetNode(), Node("Crawler"));
    EXPECT_EQ(v->layout, kVehicleTracked);
    ASSERT_NE(v->pBody, nullptr);
    // Vehicle and body sit on the same node here, but they are separate entries and are checked
    // separately.
    EXPECT_EQ(v->pBody->GetNode(), Node("Crawler"));
    ASSERT_EQ(v->wheelCount, 4);
    // Wheels keep the manifest's order. The side follows from the index: 0 and 1 drive the left
    // track, 2 and 3 the right one, and each of the four is steered as well.
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const TVehicleWheelEntry& w = g.vehicles[0].wheels[size_t(i)];
        ASSERT_NE(v->aWheelGeometry[i], nullptr);
        EXPECT_EQ(v->aWheelGeometry[i]->GetNode(), Node(w.geometry.c_str()));
        EXPECT_EQ(v->aWheelGeometry[i]->type, int32_t(kGeometryWheel));
        EXPECT_EQ(v->wheels[i].flags, kWheelSteered | (i < 2 ? kWheelLeftTrack : kWheelRightTrack));
    }
    EXPECT_EQ(v->drive.gearCount, 2);
    // With a gear count of 2 the row read has index 2, so the last gear sits at the count itself
    // and not one below it.
    EXPECT_EQ(v->drive.gears[2][2], 20.0f);
    EXPECT_EQ(v->drive.FullBrake(), 4000.0f);
    EXPECT_EQ(v->drive.BrakeGearFactor(), 0.25f);  // not named: the default
    EXPECT_EQ(v->drive.maxReverseSpeed, 6.0f);
    EXPECT_EQ(v->holdInputs, 1);
    EXPECT_EQ(v->active, 1);

    // The gate and the crawler as its tracked point.
    ASSERT_EQ(gTriggerManager->geometries.GetCount(), 1);
    ASSERT_EQ(gTriggerManager->links.GetCount(), 1);
    TTriggerGeometry* gate = gTriggerManager->geometries[0];
    // The link ties the trigger to its geometry, so it must point to the very object in the
    // geometry list.
    EXPECT_EQ(gTriggerManager->links[0]->pGeometry, gate);
    EXPECT_EQ(gate->GetNode(), Node("Gate"));
    EXPECT_EQ(gate->shape, kTriggerBox);
    EXPECT_EQ(gate->boxMax[1], 3.0f);
    ASSERT_EQ(gTriggerManager->actors.GetCount(), 1);
    EXPECT_EQ(gTriggerManager->actors[0]->GetNode(), Node("Crawler"));
    EXPECT_EQ(gTriggerManager->actors[0]->index, 0);

    // The fence finds the prop that carries its health.
    ASSERT_EQ(gDamageManager->actors.GetCount(), 1);
    TDamageActor* fence = gDamageManager->actors[0];
    // Must hold before the stage arrays are read: with three stages, index 2 is the last one, the
    // fence lying down.
    ASSERT_EQ(fence->stageCount, 3);
    EXPECT_EQ(fence->aNode[2], Node("FenceDown"));
    EXPECT_EQ(fence->aImpactNode[0], Node("FencePost"));
    EXPECT_EQ(fence->thresholds[1], 0.25f);
    EXPECT_EQ(fence->response[0].splashReduction, 0.2f);
    // The compiler accepts a prop only on the actor's own node or on one above it; this checks
    // that the search at run time arrives at that prop.
    TProp* prop = fence->FindProp();
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->GetNode(), Node("FenceProp"));

    // Materials by name, and the ramp that names its own.
    gGameMaterialManager->OnClusterLoad();
    const TName context("Test");
    TGameMaterial* wood = gGameMaterialManager->GetMaterial(&context, TName("Wood"));
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->rangeRetention, 0.3f);
    EXPECT_EQ(gGameMaterialManager->GetMaterial(&context, gDefaultGameMaterial)->ricochetAngle, 0.3f);
    // The object is looked up by its class name, which is what makes the cast to that class valid.
    auto* ramp = static_cast<TCollisionMesh*>(Node("YardRamp")->FindObject(TName("TCollisionMesh")));
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->gameMaterial, TName("Wood"));
    EXPECT_NE(ramp->groupsMask & kBallisticsQueryMask, 0u);  // projectiles see it
}

TEST_F(ContentGameplayTest, MistakesAreRefusedWithTheirLine)
{
    struct Case
    {
        const char* text;
        int line;
        const char* reason;
    } cases[] = {
        {"[[trigger_volume]]\nnode = \"A\"\n", 3, "trigger_volume: a sphere needs a 'diameter' above 0"},
        {"[[trigger_volume]]\nnode = \"A\"\nshape = \"box\"\nmin = [0, 0, 0]\n", 3,
         "trigger_volume: a box needs 'min' and 'max'"},
        {"[[trigger_actor]]\nnode = \"Nowhere\"\n", 3, "trigger_actor: unknown node 'Nowhere'"},
        {"[[game_material]]\nname = \"M\"\n[[game_material]]\nname = \"M\"\n", 5,
         "game_material 'M': user id 'M' is used twice"},
        {"[[game_material]]\nname = \"M\"\nrange_retention = 2.0\n", 3,
         "game_material: probabilities and the range retention lie in 0..1"},
        {"[[damage_actor]]\nnode = \"A\"\nprop = \"B\"\n", 3, "damage_actor: prop node 'B' is not 'A' or above it"},
        {"[[damage_actor]]\nnode = \"B\"\nprop = \"A\"\nstages = [\"A\", \"A\", \"A\", \"A\", \"A\"]\n", 6,
         "damage_actor: 'stages' holds at most 4 names"},
        {"[[vehicle]]\nnode = \"A\"\nbody = \"A\"\n", 3, "vehicle: no body on node 'A'"},
        {"[[body]]\nnode = \"A\"\n[[geometry]]\nnode = \"B\"\nbody = \"A\"\n[[vehicle]]\nnode = \"A\"\nbody = \"A\"\n"
         "wheels = [{ geometry = \"B\" }]\n",
         8, "vehicle: no wheel geometry on node 'B'"},
        {"[[body]]\nnode = \"A\"\n[[vehicle]]\nnode = \"A\"\nbody = \"A\"\nwheels = [{ geometry = \"A\", flags = "
         "[\"sideways\"] }]\n",
         8, "vehicle wheel: unknown flag 'sideways'"},
        {"[[body]]\nnode = \"A\"\n[[vehicle]]\nnode = \"A\"\nbody = \"A\"\nlayout = \"wheeled_joint\"\n", 5,
         "vehicle: the layout wheeled_joint needs a 'joint'"},
        {"[[body]]\nnode = \"A\"\n[[vehicle]]\nnode = \"A\"\nbody = \"A\"\ngears = [[1, 2]]\n", 8,
         "vehicle: 'gears' must be 1 to 4 lists [torque, down-shift, up-shift]"},
    };
    for (const Case& c : cases)
    {
        // "B" and the repository table come after the text, so they don't shift the lines counted
        // above. "B" is a child of "A", which is why it can't be the prop node of a damage actor
        // on "A".
        Write("bad.toml", std::string("[[node]]\nname = \"A\"\n") + c.text +
                             "[[node]]\nname = \"B\"\nparent = \"A\"\n[repository]\nid = 9\n");
        TCompileResult result;
        EXPECT_EQ(CompileManifest(Path("bad.toml"), Path("bad.data"), &result), 1) << c.text;
        // The list is searched for the expected error, which need not be the first. The reason has
        // to match from its start, but the message may go on after it.
        bool found = false;
        for (const TContentError& e : result.errors)
            found = found || (e.line == c.line && e.reason.find(c.reason) == 0);
        // On failure the first error shown tells what the compiler complained of instead, if it
        // complained at all.
        EXPECT_TRUE(found) << c.text << "\nfirst error: " << (result.errors.empty() ? "" : result.errors[0].Text());
    }
}

}  // namespace
