// The hired workers' settings of an implement: their mistakes, and the build's cultivator read back
// with them.
#include "content_fixture.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"

namespace
{
// Lines 1-6; the implement's table starts on line 7, its worker table on line 10.
const char* const kImplement = "[repository]\nid = 9\n"
                               "[[node]]\nname = \"Tool\"\n"
                               "[[body]]\nnode = \"Tool\"\n"
                               "[[game_implement]]\nnode = \"Tool\"\nbody = \"Tool\"\n"
                               "[game_implement.worker]\n";

class ContentWorkersTest : public ContentTest
{
};
}  // namespace

TEST_F(ContentWorkersTest, MistakesNameTheirLine)
{
    const TMistake cases[] = {
        {"no flags", "width = 3.0\nwidth2 = 3.0\n", 7, "game_implement.worker without 'flags'"},
        {"search mode", "flags = 1\nwidth = 3.0\nwidth2 = 3.0\nsearch_mode = 3\n", 7,
         "game_implement.worker: 'search_mode' must be 0, 1 or 2"},
        {"no width", "flags = 1\nwidth = 3.0\n", 7, "game_implement.worker: 'width' and 'width2' must be above 0"},
        {"flags", "flags = -1\nwidth = 3.0\nwidth2 = 3.0\n", 7,
         "game_implement.worker: 'flags' must be 0 .. 0xFFFFFFFF"},
    };
    ExpectMistakes(kImplement, cases);
}

TEST_F(ContentWorkersTest, TheCultivatorLoadsWithItsWorkerSettings)
{
    gResourceManager->Associate(1, (std::string(ONDA_TEST_BINARY_DIR) + "/data/engine.data").c_str());
    ASSERT_EQ(gResourceManager->LoadRepository((std::string(ONDA_TEST_BINARY_DIR) + "/data/workers.data").c_str(), 0),
              0);
    TGameLogicManager* g = gGameLogicManager;
    ASSERT_EQ(g->aGameVehicleExtension.count, 1);
    TGameVehicleExtension* x = TGameVehicleExtension::From(g->aGameVehicleExtension[0]);
    EXPECT_EQ(x->GetNode()->GetName(), TName("Cultivator"));
    EXPECT_EQ(x->ShopItem.name, TName("Cultivator300"));
    const TImplementWorkerSettings& ai = x->AI;
    EXPECT_EQ(ai.flags, 0x100400u);
    EXPECT_FLOAT_EQ(ai.transportspeed, 25.0f);
    EXPECT_FLOAT_EQ(ai.workspeed, 6.0f);
    EXPECT_FLOAT_EQ(ai.offset, 1.5f);
    EXPECT_FLOAT_EQ(ai.width, 3.0f);
    EXPECT_FLOAT_EQ(ai.offset2, 1.5f);
    EXPECT_FLOAT_EQ(ai.width2, 3.0f);
    EXPECT_FLOAT_EQ(ai.lowerdistance, 0.0f);
    EXPECT_FLOAT_EQ(ai.raisedistance, 1.0f);
    EXPECT_FLOAT_EQ(ai.turnwidth, 6.0f);
    EXPECT_EQ(ai.searchmode, 0);
}
