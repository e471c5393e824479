// The level settings object and the tutorials of a manifest: built with the game core's and the
// tutorial manager's classes and loaded back with their references.

#include "content_fixture.h"
#include "engine/input/input.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace
{
const char* const kLevel =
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
    Write("tutorials.toml", kLevel);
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
    memcpy(&count, bytes + 832, 4);
    ASSERT_EQ(count, 2);
    THelpMessage second;
    memcpy(&second, bytes + 836 + 24, sizeof(second));
    EXPECT_EQ(second.Name, TName("Gate"));
    EXPECT_FLOAT_EQ(second.position.z, 8.0f);
    EXPECT_EQ(second.done, 0);
    ASSERT_NE(settings->aLocationNode[1], nullptr);
    EXPECT_EQ(settings->aLocationNode[1]->GetName(), TName("Market"));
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
    EXPECT_EQ(t->currentStageIndex, -1);
    EXPECT_FLOAT_EQ(t->playerStart.z, 3.0f);
    ASSERT_NE(t->aNodeFlare[0], nullptr);
    EXPECT_EQ(t->aNodeFlare[0]->GetName(), TName("Flare"));
    ASSERT_NE(t->pGameField, nullptr);
    EXPECT_EQ(t->pGameField->Name.key, TName("locaFieldNorth"));
    // The stages sit on their nodes as node objects of their class.
    TTutorialStage* a = t->aStage[0];
    TTutorialStage* b = t->aStage[1];
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(dynamic_cast<TTutorialStage*>(static_cast<TNodeObject*>(b)), b);
    EXPECT_EQ(a->pNode->GetName(), TName("StageA"));
    EXPECT_FLOAT_EQ(a->time, 4.0f);
    EXPECT_EQ(a->endCommand, TName("set a 1"));
    EXPECT_EQ(b->pNode->GetChildCount(), 1) << "its spawn point";
    EXPECT_EQ(b->type, 256);
    EXPECT_EQ(b->flags, 0x210u);
    EXPECT_EQ(b->location.subKind, 3);
    EXPECT_FLOAT_EQ(b->location.radius, 6.5f);
    EXPECT_EQ(b->interactionKind, 4);
    EXPECT_EQ(b->interactionSwitch, 1);
    EXPECT_EQ(b->workDivisor, 2);
    EXPECT_EQ(b->ActionStage.action, TName("Lift"));
    EXPECT_EQ(b->ActionStage.count, 2);
    ASSERT_NE(b->ActionStage.aInputAction[1], nullptr);
    EXPECT_EQ(b->ActionStage.aInputAction[1], gInputManager->FindAction(TName("LiftDown")));
    EXPECT_EQ(b->machineCount, 1);
    EXPECT_EQ(b->machines[0], TName("tractor"));
    EXPECT_EQ(b->pShowNode, t->aNodeFlare[0]);
    gCluster->Clear();
}

TEST_F(ContentTest, LevelSettingsAndTutorialsNameWhatTheManifestHolds)
{
    Write("bad.toml", "[repository]\nid = 48\n"
                      "[[node]]\nname = \"StageA\"\n"
                      "[game_settings]\nlocations = [\"A\", \"B\", \"C\", \"D\", \"E\", \"F\", \"G\", \"H\"]\n"
                      "point_arrow = \"arrow\"\n"
                      "pointer_icons = [\"\", \"\", \"hand\", \"\", \"\", \"\", \"\", \"\", \"\"]\n"
                      "[[tutorial]]\nname = \"locaT\"\nflares = [\"Nowhere\"]\n"
                      "[[tutorial.stages]]\nnode = \"StageA\"\ntype = 3\n"
                      "[[tutorial.stages]]\nnode = \"StageA\"\nflare = 4\ninputs = [\"a\", \"b\", \"c\", \"d\", \"e\"]\n"
                      "[[tutorial]]\nname = \"locaEmpty\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("bad.toml"), Path("bad.data"), &result), 1);
    std::vector<std::string> texts;
    for (const TContentError& e : result.errors)
        texts.push_back(e.reason);
    for (const char* text : {"game_settings: at most 7 locations", "game_settings: no texture 'arrow'",
                             "game_settings: at most 8 pointer icons", "game_settings: no texture 'hand'",
                             "tutorial: unknown node 'Nowhere'",
                             "tutorial stage: 'type' must be 0, 1, 2, 4, 16, 32, 64, 128 or 256",
                             "tutorial stage: 'flare' must lie between 0 and 3", "tutorial stage: at most 4 'inputs'",
                             "tutorial stage: node 'StageA' carries another stage",
                             "tutorial: needs at least one of [[tutorial.stages]]"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
}
