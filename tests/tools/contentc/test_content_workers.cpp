// The hired workers' settings of an implement: their mistakes, and the build's cultivator read back
// with them. The build's initial field becomes a hired-worker field with its works done and its
// sowing queued.
#include "content_fixture.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/fieldpreparation.h"

namespace
{
// Lines 1-6; the implement's table starts on line 7, its worker table on line 10.
const char* const kImplement = "[repository]\nid = 9\n"
                               "[[node]]\nname = \"Tool\"\n"
                               "[[body]]\nnode = \"Tool\"\n"
                               "[[game_implement]]\nnode = \"Tool\"\nbody = \"Tool\"\n"
                               "[game_implement.worker]\n";

const char* const kInitialField = "[repository]\nid = 9\n"
                                  "[[node]]\nname = \"Field\"\n"
                                  "[[initial_field]]\nnode = \"Field\"\n";

class ContentWorkersTest : public ContentTest
{
protected:
    void LoadWorkers()
    {
        gResourceManager->Associate(1, (std::string(ONDA_TEST_BINARY_DIR) + "/data/engine.data").c_str());
        ASSERT_EQ(
            gResourceManager->LoadRepository((std::string(ONDA_TEST_BINARY_DIR) + "/data/workers.data").c_str(), 0),
            0);
    }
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

TEST_F(ContentWorkersTest, InitialFieldMistakesNameTheirLine)
{
    const TMistake cases[] = {
        {"works", "works = 7\n", 5, "initial_field: 'works' must be 0 .. 6"},
        {"negative works", "works = -1\n", 5, "initial_field: 'works' must be 0 .. 6"},
        {"sow value", "sow_value = -2\n", 5, "initial_field: 'sow_value' must be 0 .. 2147483647"},
    };
    ExpectMistakes(kInitialField, cases);
}

// The level's 60 x 40 m field: made once from its object, its rows at their length for works 0-2 and
// a sowing runner queued (phase 2 only without preparation, phases 0-2 with it), whose row lines come
// from the field.
TEST_F(ContentWorkersTest, TheInitialFieldBecomesAPreparedWorkerField)
{
    LoadWorkers();
    TGameLogicManager* g = gGameLogicManager;
    ASSERT_EQ(g->aInitialField.count, 1);
    TInitialField* object = reinterpret_cast<TInitialField*>(g->aInitialField[0]);
    EXPECT_EQ(object->crop, TName("wheat"));
    EXPECT_EQ(object->sowValue, 2);
    EXPECT_EQ(object->workCount, 3);

    TAISystem& s = *gAISystem;
    s.Reset();
    std::vector<TFieldPreparation>& runners = TFieldPreparation::Runners();
    runners.clear();
    TAIField* field = s.CreateFieldFromNode(object, 0);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(std::u16string(field->Name.items), u"WorkerField");
    EXPECT_EQ(field->aPoint.count, 4);
    EXPECT_FLOAT_EQ(field->area, 2400.0f);
    ASSERT_GT(field->RowCount(), 0);
    for (int i = 0; i < field->RowCount(); ++i)
        for (int w = 0; w < kFieldWorks; ++w)
            ASSERT_EQ(field->aRow[i].progress[w], w <= 2 ? field->aRow[i].length : 0) << "row " << i << " work " << w;
    // Marking the works done changes the rows only: nothing is booked as worked by trails.
    for (int w = 0; w < kFieldWorks; ++w)
        EXPECT_EQ(field->aProgress[w], 0) << "work " << w;
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_EQ(runners[0].field, field);
    EXPECT_EQ(runners[0].phase, int(kPreparationSow));
    EXPECT_EQ(runners[0].lastPhase, 2);
    EXPECT_EQ(runners[0].crop, TName("wheat"));
    EXPECT_EQ(runners[0].sowValue, 2);
    EXPECT_EQ(s.FieldOf(object), field);
    // Made once.
    EXPECT_EQ(s.CreateFieldFromNode(object, 1), field);
    EXPECT_EQ(s.FieldCount(), 1);
    EXPECT_EQ(runners.size(), 1u);
    // The runners' lines are the field's row lines: 2 m apart across its 40 m.
    std::vector<TVector> lines;
    field->BuildRowLines(2.0f, lines);
    EXPECT_GE(lines.size(), 40u);
    runners.clear();

    // Deleted, then made again with preparation: all three works from the first phase.
    s.DeleteField(field);
    EXPECT_EQ(s.FieldOf(object), nullptr);
    TAIField* prepared = s.CreateFieldFromNode(object, 1);
    ASSERT_NE(prepared, nullptr);
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_EQ(runners[0].phase, int(kPreparationWork));
    EXPECT_EQ(runners[0].lastPhase, 2);
    runners.clear();

    // Two works without preparation: no runner, nothing marked; a new game lays out the level's
    // fields prepared.
    s.Reset();
    object->workCount = 2;
    TAIField* bare = s.CreateFieldFromNode(object, 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(runners.empty());
    EXPECT_EQ(bare->aProgress[0], 0);
    s.Reset();
    s.CreateInitialFields();
    EXPECT_EQ(s.FieldCount(), 1);
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_EQ(runners[0].lastPhase, 1);
    runners.clear();
    s.Reset();
}
