// The work record behind the tool contacts: what a contact of an implement works is booked, on the
// main thread, into the manual progress of the worked field its pulling vehicle stands in, found
// through the machinery's coupling records.
#include <thread>

#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/machinery/coupling_fixture.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
class WorkRecordTest : public CouplingTest
{
protected:
    void SetUp() override
    {
        CouplingTest::SetUp();
        gAISystem->Reset();
        t = Tractor();
        tool = ThreePoint(0.0f, -6.0f);
        tool.a->pVehConnector = t.c;
        field = gAISystem->AddField();
        ASSERT_NE(field, nullptr);
        t.v->CurrentField = field;
    }
    void TearDown() override
    {
        gAISystem->Reset();
        CouplingTest::TearDown();
    }
    // Adds work the way a contact does, on a thread of its own.
    static void Work(TExtensionAttachment* a, int counter, float amount)
    {
        std::thread worker([=] { __BookToolWork(a, counter, amount); });
        worker.join();
    }
    float Manual(int work) const { return field->aManualProgress[work]; }

    TTractor t;
    TImplement tool;
    TAIField* field = nullptr;
};
}  // namespace

TEST_F(WorkRecordTest, WorkIsBookedOnTheMainThreadIntoTheVehiclesField)
{
    Work(tool.a, 1, 2.5f);
    Work(tool.a, 1, 2.5f);
    Work(tool.a, 3, 4.0f);
    Work(tool.a, 6, 9.0f);   // no such counter
    Work(tool.a, -1, 9.0f);
    EXPECT_EQ(Manual(1), 0.0f);  // waiting for the frame
    gAISystem->Update(1.0f / 60);
    EXPECT_FLOAT_EQ(Manual(1), 5.0f);
    EXPECT_FLOAT_EQ(Manual(3), 4.0f);
    EXPECT_FLOAT_EQ(Manual(0) + Manual(2) + Manual(4) + Manual(5), 0.0f);
    // Booked once: the next frame adds nothing.
    gAISystem->Update(1.0f / 60);
    EXPECT_FLOAT_EQ(Manual(1), 5.0f);
    // The field's progress as the tutorials read it: area share, work 3 as an amount.
    field->area = 100.0f;
    EXPECT_FLOAT_EQ(WorkProgressRatio(field, 1), 0.05f);
    EXPECT_FLOAT_EQ(WorkProgressRatio(field, 3), 4.0f);
}

TEST_F(WorkRecordTest, WorkWithoutARecordIsDropped)
{
    // A vehicle on no field.
    t.v->CurrentField = nullptr;
    Work(tool.a, 0, 1.0f);
    gAISystem->Update(1.0f / 60);
    // A field deleted since the vehicle's last update.
    TAIField* gone = gAISystem->AddField();
    t.v->CurrentField = gone;
    gAISystem->DeleteField(gone);
    Work(tool.a, 0, 1.0f);
    gAISystem->Update(1.0f / 60);
    // An uncoupled implement, and a reset before the frame.
    t.v->CurrentField = field;
    tool.a->pVehConnector = nullptr;
    Work(tool.a, 0, 1.0f);
    tool.a->pVehConnector = t.c;
    Work(tool.a, 0, 1.0f);
    gAISystem->Reset();
    field = gAISystem->AddField();
    t.v->CurrentField = field;
    gAISystem->Update(1.0f / 60);
    EXPECT_EQ(Manual(0), 0.0f);
}

TEST_F(WorkRecordTest, AnImplementOnAnImplementBooksToTheTowingVehicle)
{
    // A roller hanging on the cultivator's own connector.
    TVehicleConnector* rear = new (g->aVehicleConnector.Add()) TVehicleConnector();
    rear->pExtension = tool.e;
    tool.e->pTowingVehicle = t.v;
    TImplement roller = ThreePoint(0.0f, -10.0f);
    roller.a->pVehConnector = rear;
    Work(roller.a, 1, 3.0f);
    gAISystem->Update(1.0f / 60);
    EXPECT_FLOAT_EQ(Manual(1), 3.0f);
}
