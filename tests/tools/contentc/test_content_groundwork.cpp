// Tool contacts and animal areas of a manifest: made on their nodes, listed by the terrain manager and
// the game logic manager when the repository loads; bad entries are refused.
#include "content_fixture.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/gamelogic.h"

TEST_F(ContentTest, ToolContactsAndAnimalAreasLandInTheirManagers)
{
    Write("m.toml", "[repository]\nid = 63\n"
                    "[[node]]\nname = \"Share\"\n[[node]]\nname = \"Pasture\"\n"
                    "[[tool_contact]]\nnode = \"Share\"\nkind = 1\nbox = [-3.0, -0.5, -0.5, 3.0, 0.5, 0.5]\n"
                    "options = 1\nstorage_mode = 2\nrate = 0.5\nrate_by_speed = true\n"
                    "density_step = -1.0\ntool_step = 0.1\n"
                    "[[animal_area]]\nnode = \"Pasture\"\nflags = 3\nshape = \"sphere\"\nradius = 12.0\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    ASSERT_EQ(gDynamicTerrainManager->tools.GetCount(), 1);
    auto* tool = reinterpret_cast<TDynamicTerrainTool*>(gDynamicTerrainManager->tools[0]);
    EXPECT_EQ(tool->pNode->GetName(), TName("Share"));
    EXPECT_EQ(tool->kind, 1);
    EXPECT_EQ(tool->options, 1u);
    EXPECT_FLOAT_EQ(tool->GetWidth(), 6.0f);
    EXPECT_EQ(tool->storageMode, 2);
    EXPECT_EQ(tool->rateBySpeed, 1);
    EXPECT_FLOAT_EQ(tool->densityStep, -1.0f);
    EXPECT_FLOAT_EQ(tool->toolStep, 0.1f);
    EXPECT_EQ(tool->lowered, 0);
    ASSERT_EQ(gGameLogicManager->aAnimalArea.count, 1);
    auto* area = reinterpret_cast<TAnimalArea*>(gGameLogicManager->aAnimalArea[0]);
    EXPECT_EQ(area->flags, 3u);
    EXPECT_EQ(area->shape, 1);
    EXPECT_FLOAT_EQ(area->radius, 12.0f);
}

TEST_F(ContentTest, AnimalsLandInTheGameLogicManager)
{
    Write("m.toml", "[repository]\nid = 65\n"
                    "[[node]]\nname = \"Cow\"\n[[node]]\nname = \"Head\"\nparent = \"Cow\"\n"
                    "[[animal]]\nnode = \"Cow\"\nprobes = [\"Head\", \"Cow\", \"Head\"]\n"
                    "speeds = [0.0, 1.2, 0.0, 3.5, 0.0]\nwalk_range = [3.0, 9.0]\nlook_ahead = 1.5\n"
                    "wander = true\nfar_view = true\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
    ASSERT_EQ(gGameLogicManager->aAnimalControl.count, 1);
    auto* cow = reinterpret_cast<TAnimalControl*>(gGameLogicManager->aAnimalControl[0]);
    EXPECT_EQ(cow->pNode->GetName(), TName("Cow"));
    EXPECT_EQ(cow->aNode[0]->GetName(), TName("Head"));
    EXPECT_EQ(cow->aNode[1], cow->pNode);
    EXPECT_EQ(cow->aNode[3], nullptr);
    EXPECT_EQ(cow->aNode[2], cow->aNode[0]);
    EXPECT_FLOAT_EQ(cow->speed[kAnimalAnimRun], 3.5f);
    EXPECT_FLOAT_EQ(cow->walkRange[1], 9.0f);
    EXPECT_FLOAT_EQ(cow->lookAhead, 1.5f);
    EXPECT_EQ(cow->viewFlag, 1);
    EXPECT_EQ(cow->Attribute, kAnimalWanderAnywhere);
    EXPECT_EQ(cow->currstate, kAnimalStateNone);
}

TEST_F(ContentTest, BadToolContactsAndAnimalAreasAreRefused)
{
    const std::string node = "[[node]]\nname = \"N\"\n";
    struct Case
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {node + "[[tool_contact]]\nnode = \"N\"\nkind = 9\n", "tool_contact: 'kind' must be 0 .. 8"},
        {node + "[[tool_contact]]\nnode = \"N\"\nkind = 1\nbox = [-30.0, 0.0, 0.0, 30.0, 1.0, 1.0]\n",
         "tool_contact: the box must be 0 .. 50 m wide"},
        {"[[tool_contact]]\nnode = \"M\"\nkind = 5\n", "tool_contact: unknown node 'M'"},
        {node + "[[tool_contact]]\nnode = \"N\"\nkind = 5\njoints = [\"J\"]\n", "tool_contact: unknown joint 'J'"},
        {node + "[[animal_area]]\nnode = \"N\"\nflags = 1\nshape = \"cone\"\n",
         "animal_area: 'shape' must be box or sphere"},
        {node + "[[animal]]\nnode = \"N\"\nprobes = [\"P\"]\n", "animal: unknown probe node 'P'"},
        {node + "[[animal]]\nnode = \"N\"\nwalk_range = [5.0, 2.0]\n",
         "animal: a range's minimum lies above its maximum"},
    };
    for (const Case& c : cases)
        ExpectRefused("[repository]\nid = 64\n" + c.text, c.reason);
}
