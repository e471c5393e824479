// Level records of a manifest: built with the game core's classes and loaded back with their
// references, the actions they name and the land outlines on the plots' child nodes.

#include "ageia/dynamics.h"
#include "content_fixture.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/node.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/vehicle2.h"

namespace
{
// One small level with a record of each kind the test reads back. Records refer to bodies, cameras
// and joints by the name of the node that carries them, so "Walker" means a node in one field and
// the body on that node in another. PlotOutline exists only to give Plot a child that can carry
// the land outline.
const char* const kLevel =
    "[repository]\nid = 45\n"
    "[[node]]\nname = \"Walker\"\nposition = [0.0, 1.0, 0.0]\n"
    "[[node]]\nname = \"Eyes\"\nparent = \"Walker\"\nposition = [0.0, 0.6, 0.0]\n"
    "[[node]]\nname = \"Aim\"\nparent = \"Walker\"\n"
    "[[node]]\nname = \"Tractor\"\nposition = [10.0, 1.0, 0.0]\n"
    "[[node]]\nname = \"WheelL\"\nposition = [9.0, 0.5, 0.0]\n"
    "[[node]]\nname = \"AxleL\"\nparent = \"Tractor\"\nposition = [-1.0, -0.5, 0.0]\n"
    "[[node]]\nname = \"Plot\"\n"
    "[[node]]\nname = \"PlotOutline\"\nparent = \"Plot\"\n"
    "[[node]]\nname = \"Field\"\n"
    "[[node]]\nname = \"Church\"\nposition = [50.0, 0.0, 50.0]\n"
    "[[camera]]\nnode = \"Eyes\"\n"
    "[[body]]\nnode = \"Walker\"\nmass = 80.0\n"
    "[[body]]\nnode = \"Tractor\"\nmass = 3000.0\n"
    "[[body]]\nnode = \"WheelL\"\nmass = 50.0\n"
    "[[geometry]]\nnode = \"Walker\"\nbody = \"Walker\"\ntype = \"capsule\"\nsize = [0.3, 1.0, 0.0]\n"
    "[[geometry]]\nnode = \"Tractor\"\nbody = \"Tractor\"\ntype = \"box\"\nsize = [2.0, 0.5, 1.0]\n"
    "[[geometry]]\nnode = \"WheelL\"\nbody = \"WheelL\"\ntype = \"sphere\"\nsize = [0.5, 0.0, 0.0]\n"
    "[[joint]]\nnode = \"Aim\"\ntype = \"d6\"\nbody_a = \"Walker\"\n"
    "[[joint]]\nnode = \"AxleL\"\ntype = \"revolute\"\nbody_a = \"Tractor\"\nbody_b = \"WheelL\"\n"
    "motor = [0.0, 0.0, 0.0]\n"
    "[[player]]\ncamera = \"Eyes\"\nbody = \"Walker\"\naim_joint = \"Aim\"\n"
    "actions = [\"WalkRight\", \"WalkLeft\", \"\", \"WalkBack\"]\nspeed_factor = 1.5\n"
    "[[drive_model]]\nnode = \"Tractor\"\nbody = \"Tractor\"\nsteer_limit = 35.0\n"
    "steer_rate = [60.0, 20.0, 0.0, 15.0]\nactions = [\"DriveForward\"]\n"
    "[[drive_model.wheels]]\nbody = \"WheelL\"\ndrive_joint = \"AxleL\"\ndrive_share = 0.5\nradius = 0.5\n"
    "[[drive_model.gears]]\nforward = 20.0\nforce = [3000.0, 1000.0, 0.0, 20.0]\n"
    "[[achievement]]\nname = \"locaLevelsExploreChurch\"\ntarget = \"Church\"\n"
    "[[achievement.stages]]\ncounter = \"levels.tuscany.explorechurch\"\nthreshold = 1.0\npoints = 10\nmoney = 500\n"
    "[[land]]\nnode = \"Plot\"\nname = \"locaLandNorth\"\nflags = [\"owned\", \"sellable\"]\nprice = 5000.0\n"
    "outline = [[0.0, 0.0, 0.0], [10.0, 0.0, 0.0], [10.0, 0.0, 10.0], [0.0, 0.0, 10.0]]\n"
    "[[initial_field]]\nnode = \"Field\"\nname = \"locaFieldNorth\"\n";
}  // namespace

// Compiles the level, loads the result into the same managers and follows each reference to a node
// name, since names can be compared with the manifest while addresses differ from run to run.
TEST_F(ContentTest, LevelRecordsLoadBackWithTheirReferences)
{
    Write("level.toml", kLevel);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("level.toml"), Path("level.data"), &result), 0) << result.errors[0].Text();
    TGameLogicManager* game = gGameLogicManager;
    ASSERT_EQ(game->aFPPlayer.count, 0);  // the compiler's records went with its cluster
    ASSERT_EQ(gResourceManager->LoadRepository(Path("level.data").c_str(), 0), 0);

    ASSERT_EQ(game->aFPPlayer.count, 1);
    TFPPlayer* player = reinterpret_cast<TFPPlayer*>(game->aFPPlayer[0]);
    // The interface words come from the prototype, the references resolved.
    EXPECT_EQ(memcmp(player, TFPPlayer::GetPrototype(), 8), 0);
    ASSERT_NE(player->pBody, nullptr);
    EXPECT_EQ(player->pBody->pNode->GetName(), TName("Walker"));
    // The manifest gives this body only a node and a mass, so the touch report flag was set while
    // compiling or loading.
    EXPECT_EQ(player->pBody->reportFlags, uint32_t(phl::CP_TOUCH));
    ASSERT_NE(player->pCamera, nullptr);
    EXPECT_EQ(player->pCamera->pNode->GetName(), TName("Eyes"));
    ASSERT_NE(player->pAimJoint, nullptr);
    EXPECT_EQ(player->pAimJoint->pNode->GetName(), TName("Aim"));
    // The player entry names no link joint, and a reference left out must load as null. In the
    // same way controlPlayerId is not in the manifest and has to arrive as -1.
    EXPECT_EQ(player->pLinkJoint, nullptr);
    EXPECT_EQ(player->speedfactor, 1.5f);
    EXPECT_EQ(player->controlPlayerId, -1);
    // The place in the actions list is the slot: WalkLeft is second and lands in slot 1, and
    // WalkBack must stay in slot 3 instead of moving up into the empty slot 2.
    ASSERT_NE(player->aInputAction[1], nullptr);
    EXPECT_EQ(player->aInputAction[1]->name, TName("WalkLeft"));
    EXPECT_EQ(player->aInputAction[2], nullptr);  // an empty name leaves its slot free
    ASSERT_NE(player->aInputAction[3], nullptr);
    EXPECT_EQ(player->aInputAction[3]->name, TName("WalkBack"));
    // The player and the input manager must share one action object; a second action with the same
    // name would fail this comparison of pointers.
    EXPECT_EQ(gInputManager->FindAction(TName("WalkRight")), player->aInputAction[0]);

    ASSERT_EQ(gVehicle2Manager->aVehicle2.GetCount(), 1);
    TVehicle2* model = gVehicle2Manager->aVehicle2[0];
    EXPECT_EQ(model->pNode->GetName(), TName("Tractor"));
    EXPECT_EQ(model->pBody->pNode->GetName(), TName("Tractor"));
    EXPECT_EQ(model->steerLimit, 35.0f);
    // The four numbers of steer_rate are two values followed by the range they span: from 60 at 0
    // to 20 at 15 gives (20 - 60) / (15 - 0), about -2.67.
    EXPECT_FLOAT_EQ(model->steerRate.slope, -40.0f / 15.0f);
    ASSERT_EQ(model->wheelCount, 1);
    EXPECT_EQ(model->aWheel[0].pBody->pNode->GetName(), TName("WheelL"));
    EXPECT_EQ(model->aWheel[0].pJointDrive->pNode->GetName(), TName("AxleL"));
    EXPECT_EQ(model->aWheel[0].driveShare, 0.5f);
    EXPECT_EQ(model->gearbox.gearCount, 1);
    // The gear's force list has the same layout as steer_rate, so its first number, 3000, is the
    // value at the start of the curve.
    EXPECT_EQ(model->gearbox.aGear[0].forceCurve.y0, 3000.0f);
    EXPECT_EQ(model->aInputAction[0]->name, TName("DriveForward"));

    ASSERT_EQ(game->aAchievement.count, 1);
    TAchievement* church = reinterpret_cast<TAchievement*>(game->aAchievement[0]);
    EXPECT_EQ(church->name, TName("locaLevelsExploreChurch"));
    EXPECT_EQ(church->counter, TName("levels.tuscany.explorechurch"));
    EXPECT_EQ(church->stageCount, 1);
    EXPECT_EQ(church->aStage[0].money, 500);
    // Checked with ASSERT because the next line follows the pointer; a lost reference then ends
    // the test instead of crashing the whole run.
    ASSERT_NE(church->pTarget, nullptr);
    EXPECT_EQ(church->pTarget->GetName(), TName("Church"));

    ASSERT_EQ(game->aGameLand.count, 1);
    TGameLand* plot = reinterpret_cast<TGameLand*>(game->aGameLand[0]);
    EXPECT_EQ(plot->pNode->GetName(), TName("Plot"));
    EXPECT_EQ(plot->Name.key, TName("locaLandNorth"));
    // The flag names of the manifest become bits joined with or. The comparison is exact, so a
    // further bit set by the compiler would fail too.
    EXPECT_EQ(plot->Flags, uint32_t(kLandOwnedAtStart | kLandSellable));
    EXPECT_EQ(plot->outlineCount, 4);
    // The ownership polygon is the user data of the plot node's first child.
    EXPECT_TRUE(plot->IsInside(TVector(5.0f, 0.0f, 5.0f, 1.0f)));
    // The outline is a square from 0 to 10 in x and z. The point at x 5, z 5 lies inside it, and
    // this one at x 15 lies beyond its edge.
    EXPECT_FALSE(plot->IsInside(TVector(15.0f, 0.0f, 5.0f, 1.0f)));

    ASSERT_EQ(game->aInitialField.count, 1);
    TInitialField* field = reinterpret_cast<TInitialField*>(game->aInitialField[0]);
    EXPECT_EQ(field->pNode->GetName(), TName("Field"));
    EXPECT_EQ(field->Name.key, TName("locaFieldNorth"));
    gCluster->Clear();
}

TEST_F(ContentTest, LevelRecordsNameWhatTheManifestHolds)
{
    // Walker is a node with neither camera nor body, which separates a missing part from a missing
    // node. A body reference to the undeclared Nowhere is still reported as a missing body, while
    // the drive model's own node, Tractor, is reported as unknown. The outline has one point,
    // below the minimum of two, and Plot has no child.
    Write("bad.toml", "[repository]\nid = 46\n"
                      "[[node]]\nname = \"Plot\"\n"
                      "[[node]]\nname = \"Walker\"\n"
                      "[[player]]\ncamera = \"Walker\"\nbody = \"Nowhere\"\n"
                      "[[land]]\nnode = \"Plot\"\noutline = [[0.0, 0.0, 0.0]]\nflags = [\"cheap\"]\n"
                      "[[drive_model]]\nnode = \"Tractor\"\nbody = \"Walker\"\n");
    TCompileResult result;
    // The compiler does not stop at the first mistake: this single run must deliver all seven
    // messages expected below.
    ASSERT_EQ(CompileManifest(Path("bad.toml"), Path("bad.data"), &result), 1);
    std::vector<std::string> texts;
    for (const TContentError& e : result.errors)
        texts.push_back(e.reason);
    // Looks for the whole message anywhere in the list, so the order of the errors and any further
    // ones do not matter, but the wording does.
    auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_TRUE(has("player: no camera on node 'Walker'"));
    EXPECT_TRUE(has("player: no body on node 'Nowhere'"));
    EXPECT_TRUE(has("land: unknown flag 'cheap' (owned, sellable)"));
    EXPECT_TRUE(has("land: 'outline' must be 2 to 1024 points of 3 numbers"));
    EXPECT_TRUE(has("land: node 'Plot' has no child node to carry its outline"));
    EXPECT_TRUE(has("drive_model: unknown node 'Tractor'"));
    EXPECT_TRUE(has("drive_model: no body on node 'Walker'"));
}
