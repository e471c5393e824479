// The level settings object and the tutorials of a manifest: built with the game core's and the
// tutorial manager's classes and loaded back with their references; the settings' marker props, in a
// test level and in the demo farm.

#include "content_fixture.h"
#include "engine/input/input.h"
#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "engine/render/renderscene.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ogame/vegetation/vegetation.h"

namespace
{
// Takes level settings, tutorials and marker props from manifest text to live engine objects. Each
// loading test loads a compiled repository, then reads the settings from the game logic manager
// and checks that names in the manifest have become pointers to the right objects. One test
// instead feeds a manifest full of mistakes and looks for each message. The last one uses the demo
// farm's already built data, so it depends on those files being in the test binary directory.
const char* const kTutorialsLevel =
    "[repository]\nid = 47\n"
    "[[node]]\nname = \"Yard\"\nposition = [1.0, 0.0, 2.0]\n"
    "[[node]]\nname = \"Market\"\nposition = [-100.0, 0.0, 50.0]\n"
    "[[node]]\nname = \"Field\"\n"
    "[[node]]\nname = \"Flare\"\nvisible = false\n"
    "[[node]]\nname = \"StageA\"\n"
    "[[node]]\nname = \"StageB\"\nposition = [5.0, 0.0, 5.0]\n"
    "[[node]]\nname = \"Spawn\"\nparent = \"StageB\"\n"
    "[[initial_field]]\nnode = \"Field\"\nname = \"locaFieldNorth\"\n"
    "[[texture]]\nname = \"arrow\"\nsource = \"arrow.png\"\n"
    "[game_settings]\nlocations = [\"Yard\", \"Market\"]\npoint_arrow = \"arrow\"\n"
    "pointer_icons = [\"arrow\", \"\", \"arrow\"]\n"
    "[[game_settings.help_points]]\nposition = [10.0, 2.0, -30.0]\nname = \"Silo\"\n"
    "[[game_settings.help_points]]\nposition = [-5.0, 0.5, 8.0]\nname = \"Gate\"\n"
    "[[tutorial]]\nname = \"locaTutorialA\"\nplayer_start = [1.0, 2.0, 3.0]\nflares = [\"Flare\"]\n"
    "field = \"Field\"\n"
    "[[tutorial.stages]]\nnode = \"StageA\"\ntype = 0\ntime = 4.0\ntext = \"locaTextA\"\n"
    "end_command = \"set a 1\"\n"
    "[[tutorial.stages]]\nnode = \"StageB\"\ntype = 256\nflags = 0x210\nflare = 1\nstep = 1\n"
    "action = \"Lift\"\ncontrol = -1\ninputs = [\"LiftUp\", \"LiftDown\"]\nmachines = [\"tractor\"]\n"
    "location = { kind = 3, mode = 2, reference = 1, radius = 6.5 }\ninteraction = [4, 1]\n"
    "field_work = [3, 2]\nshow = \"Flare\"\n";
}  // namespace

TEST_F(ContentTest, LevelSettingsAndTutorialsLoadBackWithTheirReferences)
{
    Write("tutorials.toml", kTutorialsLevel);
    // Different sides, 16 by 32, so that exchanged width and height would show in the checks of
    // the pointer texture.
    WritePng("arrow.png", 16, 32);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("tutorials.toml"), Path("tutorials.data"), &result), 0)
        << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("tutorials.data").c_str(), 0), 0);

    // The help points are plain bytes of the settings record: a count at 832, records from 836.
    TGameSettings* settings = gGameLogicManager->GetSettings();
    ASSERT_NE(settings, nullptr);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(settings);
    int32_t count = 0;
    // Copied out with memcpy because the count is read at a raw byte offset instead of through a
    // member. The offset 832 is part of the record's layout: if fields in front of it change size,
    // this number and the 836 below must change too.
    memcpy(&count, bytes + 832, 4);
    ASSERT_EQ(count, 2);
    THelpMessage second;
    // One record of 24 bytes past the first, at byte 860. Checking the second point proves the
    // stride as well as the start.
    memcpy(&second, bytes + 836 + 24, sizeof(second));
    EXPECT_EQ(second.Name, TName("Gate"));
    EXPECT_FLOAT_EQ(second.position.z, 8.0f);
    EXPECT_EQ(second.done, 0);
    ASSERT_NE(settings->aLocationNode[1], nullptr);
    EXPECT_EQ(settings->aLocationNode[1]->GetName(), TName("Market"));
    // Two locations were listed, so the entry behind them must be null and not a stale pointer.
    EXPECT_EQ(settings->aLocationNode[2], nullptr);
    // The tutorial's screen pointer, without an overlay.
    ASSERT_NE(settings->pPointArrow, nullptr);
    EXPECT_EQ(settings->pPointArrow->width, 16);
    EXPECT_EQ(settings->pPointArrow->height, 32);
    EXPECT_EQ(settings->pPointOverlayArrow, nullptr);
    // The pointer icons by kind: "" and the kinds past the list have none.
    const TTexture* icons[8] = {settings->pPointArrow, nullptr, settings->pPointArrow};
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_EQ(settings->aPointerTexture[kind], icons[kind]) << kind;

    ASSERT_EQ(gTutorialManager->TutorialCount(), 1);
    TTutorial* t = gTutorialManager->GetTutorial(0);
    EXPECT_EQ(t->name, TName("locaTutorialA"));
    EXPECT_EQ(t->StageCount(), 2);
    EXPECT_EQ(t->stepTotal, 2);
    // No stage is current after loading; 0 would already mean the first one.
    EXPECT_EQ(t->currentStageIndex, -1);
    EXPECT_FLOAT_EQ(t->playerStart.z, 3.0f);
    ASSERT_NE(t->aNodeFlare[0], nullptr);
    EXPECT_EQ(t->aNodeFlare[0]->GetName(), TName("Flare"));
    ASSERT_NE(t->pGameField, nullptr);
    // The tutorial names the node "Field", and the field is found through it. Its own name is the
    // different text given by the initial_field table, which shows that the object was reached and
    // not just the node's name copied.
    EXPECT_EQ(t->pGameField->Name.key, TName("locaFieldNorth"));
    // The stages sit on their nodes as node objects of their class.
    TTutorialStage* a = t->aStage[0];
    TTutorialStage* b = t->aStage[1];
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // A dynamic_cast relies on the object's virtual table, so it succeeds only if the loaded
    // record was given that of its real class. Plain member checks would pass without it.
    EXPECT_EQ(dynamic_cast<TTutorialStage*>(static_cast<TNodeObject*>(b)), b);
    EXPECT_EQ(a->pNode->GetName(), TName("StageA"));
    EXPECT_FLOAT_EQ(a->time, 4.0f);
    EXPECT_EQ(a->endCommand, TName("set a 1"));
    EXPECT_EQ(b->pNode->GetChildCount(), 1) << "its spawn point";
    EXPECT_EQ(b->type, 256);
    EXPECT_EQ(b->flags, 0x210u);
    // The inline location table is spread over members: `kind` arrives as subKind and `radius`
    // keeps its name.
    EXPECT_EQ(b->location.subKind, 3);
    EXPECT_FLOAT_EQ(b->location.radius, 6.5f);
    // The pair [4, 1] is stored in order, the kind first and the switch second.
    EXPECT_EQ(b->interactionKind, 4);
    EXPECT_EQ(b->interactionSwitch, 1);
    // The second number of field_work = [3, 2].
    EXPECT_EQ(b->workDivisor, 2);
    EXPECT_EQ(b->ActionStage.action, TName("Lift"));
    // The count comes from the two entries of `inputs`; the `control` value of -1 is a separate
    // field.
    EXPECT_EQ(b->ActionStage.count, 2);
    ASSERT_NE(b->ActionStage.aInputAction[1], nullptr);
    // The input name is resolved to the very action object that the input manager hands out, so
    // the pointers are compared and not the names.
    EXPECT_EQ(b->ActionStage.aInputAction[1], gInputManager->FindAction(TName("LiftDown")));
    EXPECT_EQ(b->machineCount, 1);
    EXPECT_EQ(b->machines[0], TName("tractor"));
    // "Flare" is named twice, as the tutorial's first flare and as the node this stage shows. Both
    // must lead to one node, not to two copies.
    EXPECT_EQ(b->pShowNode, t->aNodeFlare[0]);
    gCluster->Clear();
}

TEST_F(ContentTest, LevelSettingsAndTutorialsNameWhatTheManifestHolds)
{
    // Many mistakes in one manifest, to show that the compiler goes on after an error and collects
    // the rest. Eight locations exceed the limit of seven and nine icons the limit of eight. Type
    // 3 is refused although 1 and 2 are allowed, since types do not combine. Both stages sit on
    // "StageA", and the last tutorial has no stage at all.
    Write("bad.toml", "[repository]\nid = 48\n"
                      "[[node]]\nname = \"StageA\"\n"
                      "[game_settings]\nlocations = [\"A\", \"B\", \"C\", \"D\", \"E\", \"F\", \"G\", \"H\"]\n"
                      "point_arrow = \"arrow\"\nhelp_marker = \"flag\"\n"
                      "pointer_icons = [\"\", \"\", \"hand\", \"\", \"\", \"\", \"\", \"\", \"\"]\n"
                      "[[tutorial]]\nname = \"locaT\"\nflares = [\"Nowhere\"]\n"
                      "[[tutorial.stages]]\nnode = \"StageA\"\ntype = 3\n"
                      "[[tutorial.stages]]\nnode = \"StageA\"\nflare = 4\ninputs = [\"a\", \"b\", \"c\", \"d\", \"e\"]\n"
                      "[[tutorial]]\nname = \"locaEmpty\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("bad.toml"), Path("bad.data"), &result), 1);
    // Only the reasons are gathered, so that they can be searched in any order. Further errors may
    // be present without failing the test, such as those for the location names, which match no
    // node here.
    std::vector<std::string> texts;
    for (const TContentError& e : result.errors)
        texts.push_back(e.reason);
    // "hand" is reported although its list is also too long, so breaking the limit does not stop
    // the names in the list from being checked.
    for (const char* text : {"game_settings: at most 7 locations", "game_settings: no texture 'arrow'",
                             "game_settings: at most 8 pointer icons", "game_settings: no texture 'hand'",
                             "game_settings: no prop_render 'flag'",
                             "tutorial: unknown node 'Nowhere'",
                             "tutorial stage: 'type' must be 0, 1, 2, 4, 16, 32, 64, 128 or 256",
                             "tutorial stage: 'flare' must lie between 0 and 3", "tutorial stage: at most 4 'inputs'",
                             "tutorial stage: node 'StageA' carries another stage",
                             "tutorial: needs at least one of [[tutorial.stages]]"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
}

// The markers are prop renders of the manifest: each becomes a prop rooted at its first mesh's node (one
// prop for a render named twice), the templates are hidden, and the level gets a "Normal" queue to draw
// them from.
TEST_F(ContentTest, LevelSettingsMarkersArePropsOfThePropRenders)
{
    // Two prop renders serve three settings: "mark" has two meshes on separate nodes, and "post"
    // is named for both the land marker and the field pole.
    Write("markers.toml", "[repository]\nid = 49\n"
                          "[[node]]\nname = \"MarkTop\"\n[[node]]\nname = \"MarkDot\"\n[[node]]\nname = \"Post\"\n"
                          "[[mesh]]\nname = \"top\"\nshape = \"box\"\nsize = [0.2, 0.6, 0.2]\nnode = \"MarkTop\"\n"
                          "[[mesh]]\nname = \"dot\"\nshape = \"box\"\nsize = [0.2, 0.2, 0.2]\nnode = \"MarkDot\"\n"
                          "[[mesh]]\nname = \"post\"\nshape = \"box\"\nsize = [0.1, 1.0, 0.1]\nnode = \"Post\"\n"
                          "[[prop_render]]\nname = \"mark\"\nmeshes = [\"top\", \"dot\"]\n"
                          "offsets = [[0.0, 0.5, 0.0], [0.0, 0.0, 0.0]]\nqueue = \"Opaque\"\n"
                          "[[prop_render]]\nname = \"post\"\nmeshes = [\"post\"]\nqueue = \"Opaque\"\n"
                          "[game_settings]\nhelp_marker = \"mark\"\nland_marker = \"post\"\nfield_pole = \"post\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("markers.toml"), Path("markers.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("markers.data").c_str(), 0), 0);

    TGameSettings* settings = gGameLogicManager->GetSettings();
    ASSERT_NE(settings, nullptr);
    // Two renders, not three: the second use of "post" adds none. They keep the manifest's order,
    // which the two indexes below rely on.
    ASSERT_EQ(gVegetationManager->propRenders.GetCount(), 2);
    TPropDataRender* mark = gVegetationManager->propRenders[0];
    TPropDataRender* post = gVegetationManager->propRenders[1];
    EXPECT_EQ(settings->pHelpMarkerRender, mark);
    EXPECT_EQ(settings->pLandMarkerRender, post);
    EXPECT_EQ(settings->pFieldPoleRender, post);
    ASSERT_EQ(mark->meshCount, 2);
    EXPECT_EQ(mark->aMesh[1]->pNode->GetName(), TName("MarkDot"));
    // Row 3 of the matrix holds the translation, so [3][1] is the y value of the first mesh's
    // offset, 0.5.
    EXPECT_FLOAT_EQ(mark->local[0].m[3][1], 0.5f);
    ASSERT_NE(mark->pRoot, nullptr);
    EXPECT_EQ(mark->pRoot->GetName(), TName("MarkTop"));

    ASSERT_NE(settings->pHelpMarker, nullptr);
    // The prop stands on the render's root node, that of the first mesh "top", and "dot" belongs
    // to it only through the render.
    EXPECT_EQ(settings->pHelpMarker->pNode, mark->pRoot);
    ASSERT_NE(settings->pLandMarker, nullptr);
    EXPECT_EQ(settings->pLandMarker, settings->pFieldPole) << "one prop for the render named twice";
    EXPECT_EQ(settings->pLandMarker->pNode->GetName(), TName("Post"));
    // The pool is found under the render's name, not under that of a mesh or node.
    TPropDataPool* pool = gPropManager->FindPropDataPool(TName("mark"));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->freeCount, 1);
    // "MarkDot" is included although it is not the root: each mesh's node is hidden by itself.
    for (const char* name : {"MarkTop", "MarkDot", "Post"})
        EXPECT_FALSE(gNodeManager->FindNode(TName(name))->IsVisible()) << name << ": the template is not drawn";
    EXPECT_NE(__FindSceneQueue(TName("Normal")), nullptr);
    gCluster->Clear();
}

// The demo farm's settings carry the help marker: a prop render of two meshes over the help points.
TEST_F(ContentTest, TheDemoFarmsSettingsCarryTheHelpMarker)
{
    const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
    // Repository id 1 must be tied to its file before the farm is loaded, because the farm's
    // references to it are resolved through this association.
    gResourceManager->Associate(1, (data + "engine.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((data + "farm.data").c_str(), 0), 0);
    TGameSettings* settings = gGameLogicManager->GetSettings();
    ASSERT_NE(settings, nullptr);
    int32_t points = 0;
    // The same help point count at byte 832 as in the test level above.
    memcpy(&points, reinterpret_cast<const uint8_t*>(settings) + 832, 4);
    // The exact number is the demo's content and may change. At least one point is needed, or the
    // marker would have nowhere to appear.
    EXPECT_GT(points, 0);
    ASSERT_NE(settings->pHelpMarker, nullptr);
    ASSERT_NE(settings->pHelpMarkerRender, nullptr);
    const TPropDataRender* marker = settings->pHelpMarkerRender;
    ASSERT_EQ(marker->meshCount, 2);
    // Both meshes need geometry and a hidden node: without the geometry the marker would draw
    // nothing, and a visible node would show the template itself in the level.
    for (int i = 0; i < marker->meshCount; ++i)
    {
        ASSERT_NE(marker->aMesh[i], nullptr);
        EXPECT_NE(marker->aMesh[i]->pMeshData, nullptr);
        EXPECT_FALSE(marker->aMesh[i]->pNode->IsVisible());
    }
    EXPECT_EQ(settings->pHelpMarker->pNode, marker->pRoot);
    EXPECT_NE(__FindSceneQueue(TName("Normal")), nullptr) << "the help points draw from it";
    gCluster->Clear();
}
