// Storage pipes and unloading stations of a manifest: made on their nodes with the storages, classes,
// meshes and nodes they name, as the level loads them; and the mistakes the compiler refuses.
#include "content_fixture.h"
#include "engine/render/mesh.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/gamelogic.h"

namespace
{
// Compiles manifests with trade pipes and wholesale stations and checks both outcomes. The good
// manifest is written to disk, compiled to a repository and loaded by the engine's resource
// manager; the test then follows the pointers of the loaded objects back to the nodes, storages,
// class and mesh that the manifest gave by name. The bad ones are small texts put behind a common
// head, each expected to be refused with an exact message.
const char* const kYard = R"([repository]
id = 73

[[trade_item_class]]
name = "plantproduct.grain.wheat"

[[node]]
name = "Silo"

[[trade_storage]]
node = "Silo"
type = "amount"
capacity = 5000.0

[[node]]
name = "SiloSpout"
parent = "Silo"

[[node]]
name = "SiloHatch"
parent = "Silo"

[[mesh]]
name = "hatch"
shape = "box"
size = [0.5, 0.5, 0.5]
node = "SiloHatch"

[[node]]
name = "SiloFlow"
parent = "SiloSpout"

[[trade_pipe]]
node = "SiloSpout"
source = "Silo"
flags = ["needs_target", "whole_load", "drop_ray"]
class = "plantproduct.grain.wheat"
rate = 5.0
threshold = 1000.0
manual_drop = "SiloHatch"
flow = "SiloFlow"

[[node]]
name = "Unloading"

[[node]]
name = "UnloadBay"
parent = "Unloading"

[[trade_storage]]
node = "UnloadBay"
type = "items"

[[wholesale_station]]
node = "Unloading"
storages = ["UnloadBay"]
box = [[-4.0, -1.0, -6.0], [4.0, 4.0, 6.0]]
)";

TEST_F(ContentTest, PipesAndUnloadingStationsLoadWithWhatTheyName)
{
    Write("m.toml", kYard);
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);

    ASSERT_EQ(__PipeCount(), 1);
    TTradeStoragePipe* pipe = __PipeAt(0);
    EXPECT_EQ(pipe->pNode->GetName(), TName("SiloSpout"));
    // The three flag names of the manifest become bits of one word; the exact comparison also
    // fails if a bit that was not asked for is set.
    EXPECT_EQ(pipe->flags, uint32_t(kPipeNeedsTarget | kPipeWholeLoad | kPipeDropRay));
    // The manifest names a node, but the pipe points at the trade storage that sits on it. That is
    // why the name is checked through the storage's own node.
    ASSERT_NE(pipe->pSourceTradeStorage, nullptr);
    EXPECT_EQ(pipe->pSourceTradeStorage->pNode->GetName(), TName("Silo"));
    ASSERT_NE(pipe->pClass, nullptr);
    EXPECT_EQ(pipe->pClass->Name, TName("plantproduct.grain.wheat"));
    EXPECT_EQ(pipe->rate, 5.0f);
    EXPECT_EQ(pipe->threshold, 1000.0f);
    // The same indirection as for the source: "SiloHatch" is the node, and the pipe holds the mesh
    // on it. The flow entry below is the node itself.
    ASSERT_NE(pipe->pManualDrop, nullptr);
    EXPECT_EQ(pipe->pManualDrop->pNode->GetName(), TName("SiloHatch"));
    ASSERT_NE(pipe->pFlowNode, nullptr);
    EXPECT_EQ(pipe->pFlowNode->GetName(), TName("SiloFlow"));

    ASSERT_EQ(gGameLogicManager->aTradeStorageWholesale.count, 1);
    auto* station = reinterpret_cast<TTradeStorageWholesale*>(gGameLogicManager->aTradeStorageWholesale[0]);
    EXPECT_EQ(station->pNode->GetName(), TName("Unloading"));
    ASSERT_EQ(station->aStorage.count, 1);
    EXPECT_EQ(station->aStorage[0]->pNode->GetName(), TName("UnloadBay"));
    // The box is written as two corners of x, y, z: the third number of the first corner is -6 and
    // the second number of the second corner is 4. One value from each corner on different axes
    // catches swapped corners or axes.
    EXPECT_EQ(station->box.min.z, -6.0f);
    EXPECT_EQ(station->box.max.y, 4.0f);
}

TEST_F(ContentTest, BadPipesAndStationsAreRefused)
{
    // A single bare node without storage or mesh. This separates the two kinds of refusal: "S"
    // fails because no such node exists, while "N" exists but lacks the object that the field
    // needs.
    const std::string head = "[repository]\nid = 74\n[[node]]\nname = \"N\"\n";
    // `text` is the part appended to the head, and `reason` the complete message, with the table's
    // name in front.
    struct Case
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {"[[trade_pipe]]\nnode = \"N\"\nrate = -1.0\n", "trade_pipe: 'rate' must not be negative"},
        {"[[trade_pipe]]\nnode = \"N\"\nsource = \"S\"\n", "trade_pipe: unknown source node 'S'"},
        {"[[trade_pipe]]\nnode = \"N\"\nsource = \"N\"\n", "trade_pipe: no trade storage on the node 'N'"},
        {"[[trade_pipe]]\nnode = \"N\"\nclass = \"grain\"\n", "trade_pipe: no trade item class 'grain'"},
        {"[[trade_pipe]]\nnode = \"N\"\nmanual_drop = \"N\"\n", "trade_pipe: no mesh on the node 'N'"},
        {"[[trade_pipe]]\nnode = \"N\"\nflags = [\"fast\"]\n",
         "trade_pipe: unknown flag 'fast' (permit, needs_target, item_transfer, item_mode, big_drop, whole_load, "
         "drop_ray, clear_source, limited)"},
        {"[[wholesale_station]]\nnode = \"M\"\n", "wholesale_station: unknown node 'M'"},
        {"[[wholesale_station]]\nnode = \"N\"\nstorages = [\"N\"]\n",
         "wholesale_station: no trade storage on the node 'N'"},
        {"[[wholesale_station]]\nnode = \"N\"\nbox = [1.0, 2.0]\n",
         "wholesale_station: 'box' must be two corners of 3 numbers"},
    };
    for (const Case& c : cases)
        ExpectRefused(head + c.text, c.reason);
}
}  // namespace
