// The forage of a manifest: the heap the forage settings draw every heap with and the forage actions
// on machine nodes, as the level loads them; and the mistakes the compiler refuses.
#include "content_fixture.h"
#include "engine/render/mesh.h"
#include "engine/render/renderscene.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
// The [forage] table names the mesh and not its node, so the mesh has to be placed on a node for
// the heap to have a root. The action finds its storage the other way, by the node that carries
// the trade_storage entry.
const char* const kForageLevel = R"([repository]
id = 71

[[node]]
name = "HeapTemplate"

[[mesh]]
name = "heap"
shape = "box"
size = [1.0, 0.5, 1.0]
node = "HeapTemplate"

[forage]
heap = "heap"

[[trade_item_class]]
name = "plantproduct.cut"

[[trade_item_class]]
name = "plantproduct.cut.grass"
parent = "plantproduct.cut"

[[node]]
name = "Loader"

[[node]]
name = "LoaderBin"
parent = "Loader"

[[trade_storage]]
node = "LoaderBin"
type = "amount"
capacity = 20.0

[[forage_action]]
node = "Loader"
mode = "load"
classes = ["plantproduct.cut.grass"]
output = "plantproduct.cut"
storage = "LoaderBin"
radius = 2.5
amount_factor = 0.5
scatter = 0.25
rake_offset = 2.0
work_step = 0.5
grass_measuring = true
ground_value = 40
)";

TEST_F(ContentTest, ForageSettingsAndActionsLoadIntoTheGameLogic)
{
    Write("m.toml", kForageLevel);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);

    // The manager keeps the settings as plain storage, so they must be cast to their type before
    // they are read.
    const TForageSettings* settings = reinterpret_cast<const TForageSettings*>(gGameLogicManager->forageSettings);
    ASSERT_NE(settings->render.pRoot, nullptr);
    EXPECT_EQ(settings->render.pRoot->GetName(), TName("HeapTemplate"));
    // "HeapTemplate" has no 'visible' key in this manifest, so being named by [forage] is what
    // hides it.
    EXPECT_FALSE(settings->render.pRoot->IsVisible()) << "the template itself is not drawn";
    EXPECT_EQ(settings->render.meshCount, 1);
    ASSERT_NE(settings->render.aMesh[0], nullptr);
    // No queue is named for the mesh either; the heap must still end up in "Normal".
    ASSERT_NE(settings->render.aMesh[0]->pRenderQueue, nullptr);
    EXPECT_EQ(settings->render.aMesh[0]->pRenderQueue->name, TName("Normal"));

    ASSERT_EQ(gGameLogicManager->aGameForageAction.count, 1);
    auto* a = reinterpret_cast<TGameForageAction*>(gGameLogicManager->aGameForageAction[0]);
    EXPECT_EQ(a->pNode->GetName(), TName("Loader"));
    EXPECT_EQ(a->mode, kForageLoad);
    ASSERT_EQ(a->classCount, 1);
    // Classes are named by text in the manifest and must be pointers to the loaded class records
    // here.
    ASSERT_NE(a->aClass[0], nullptr);
    EXPECT_EQ(a->aClass[0]->Name, TName("plantproduct.cut.grass"));
    ASSERT_NE(a->pOutputClass, nullptr);
    EXPECT_EQ(a->pOutputClass->Name, TName("plantproduct.cut"));
    ASSERT_NE(a->pStorage, nullptr);
    // The capacity of 20 shows that the pointer leads to the storage on "LoaderBin".
    EXPECT_EQ(a->pStorage->capacity, 20.0f);
    // These fractions are exact in binary (2.5, 0.5, 0.25, 2.0), so plain equality is enough.
    EXPECT_EQ(a->radius, 2.5f);
    EXPECT_EQ(a->amountFactor, 0.5f);
    EXPECT_EQ(a->scatter, 0.25f);
    EXPECT_EQ(a->rakeOffset, 2.0f);
    EXPECT_EQ(a->workStep, 0.5f);
    EXPECT_EQ(a->grassMeasuring, 1);
    EXPECT_EQ(a->groundValue, 40);
    // No key sets this field; it has to come out as -1 and not as 0.
    EXPECT_EQ(a->word116, -1);
}

TEST_F(ContentTest, BadForageIsRefused)
{
    // Only the node "N" exists, which makes "M" unknown. "N" carries no trade_storage, so it also
    // serves for the missing storage.
    const std::string head = "[repository]\nid = 72\n[[node]]\nname = \"N\"\n";
    // Ground value 256 is one above the range and five classes are one above four. None of those
    // five classes exists, yet the complaint expected is about their number.
    struct Case
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {"[forage]\nheap = \"nothing\"\n", "forage: no mesh 'nothing' placed on a node in this manifest"},
        {"[[forage_action]]\nnode = \"N\"\nmode = \"sweep\"\n", "forage_action: 'mode' must be clear, lay, load or rake"},
        {"[[forage_action]]\nnode = \"M\"\n", "forage_action: unknown node 'M'"},
        {"[[forage_action]]\nnode = \"N\"\nground_value = 256\n", "forage_action: 'ground_value' must be -1 .. 255"},
        {"[[forage_action]]\nnode = \"N\"\nwork_step = -1.0\n",
         "forage_action: lengths and factors must not be negative"},
        {"[[forage_action]]\nnode = \"N\"\nmode = \"lay\"\n", "forage_action: laying and loading need an 'output' class"},
        {"[[forage_action]]\nnode = \"N\"\nmode = \"load\"\noutput = \"x\"\n", "forage_action: loading needs a 'storage'"},
        {"[[forage_action]]\nnode = \"N\"\nclasses = [\"a\", \"b\", \"c\", \"d\", \"e\"]\n",
         "forage_action: at most four classes"},
        {"[[forage_action]]\nnode = \"N\"\nmode = \"rake\"\noutput = \"plantproduct.none\"\n",
         "forage_action: no trade item class 'plantproduct.none'"},
        {"[[forage_action]]\nnode = \"N\"\nstorage = \"N\"\n", "forage_action: no trade storage on the node 'N'"},
    };
    // The shared head comes first, so each text starts right after a complete node entry.
    for (const Case& c : cases)
        ExpectRefused(head + c.text, c.reason);
}
}  // namespace
