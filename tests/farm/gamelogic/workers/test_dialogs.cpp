// The hired-worker system in the game's interface: a question on the message dialog answered with OK
// reaches its handler, the rename dialog starts with the field's name in its text box, limited to
// 16 characters, and the administration view's worker and field lists, facts and commands.
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/menus/menu_fixture.h"
#include "farm/gamelogic/workers/aiagent.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/play_fixture.h"

namespace
{
::testing::Environment* const sFrame = ::testing::AddGlobalTestEnvironment(new TGameFrameEnvironment);

// Every test here works on the one global gAISystem, so it is emptied before and after each of
// them; the worker and field counts checked below rely on starting from zero.
class WorkerDialogTest : public menutest::MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        gAISystem->Reset();
        gUIMain.menuScreen = 0;  // the running game
    }
    void TearDown() override
    {
        // The workers go first, while the base fixture's menus still stand: the reverse of the
        // order in SetUp.
        gAISystem->Reset();
        MenuTest::TearDown();
    }
};
}  // namespace

TEST_F(WorkerDialogTest, HireQuestionAnsweredWithOkHiresAWorker)
{
    gAISystem->ConfirmHire();
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(dialog->currentType, kDialogQuestion);
    // Asking alone hires nobody; the count may change only once OnOK runs the question's handler.
    EXPECT_EQ(gAISystem->AgentCount(), 0);
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(gAISystem->AgentCount(), 1);
    // Cancel hires nobody.
    gAISystem->ConfirmHire();
    ASSERT_TRUE(dialog->IsOpen());
    dialog->OnCancel(nullptr, nullptr);
    EXPECT_EQ(gAISystem->AgentCount(), 1);
}

TEST_F(WorkerDialogTest, RenameStartsWithTheFieldsName)
{
    TAIField* field = gAISystem->AddField();
    ASSERT_NE(field, nullptr);
    field->SetName(u"North");
    gAISystem->RenameField(field);
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(dialog->currentType, kDialogText);
    EXPECT_EQ(std::u16string(Input()->GetText()), u"North");
    EXPECT_EQ(Input()->maxLength, 16);
    // Typing appends to the name already in the box: 5 + 5 = 10 characters, within the limit of
    // 16, so nothing is cut off.
    Type(u" Hill");
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(std::u16string(field->Name.items), u"North Hill");
}

// The administration view's lists, facts and commands reach the hired-worker system.
TEST_F(WorkerDialogTest, AdministrationViewReachesTheWorkers)
{
    TAdminSeam* s = TAdminSystem::pSeam;
    // Hiring through the view asks the same question, so each call needs its own OnOK before the
    // next.
    s->HireWorker();
    dialog->OnOK(nullptr, nullptr);
    s->HireWorker();
    dialog->OnOK(nullptr, nullptr);
    ASSERT_EQ(s->WorkerCount(), 2);
    TAIAgent* second = gAISystem->AgentAt(1);
    EXPECT_EQ(s->Worker(1), second);
    // Two workers take positions 0 and 1; one past the end gives null, not a stale worker.
    EXPECT_EQ(s->Worker(2), nullptr);
    EXPECT_EQ(s->WorkerState(second), 0) << "no machine, not sent";
    // One path point is enough to turn state 0 into 2, though the worker still has no machine.
    second->AppendPath(TVector(10, 0, 0, 1), 0, 0, 0.0f);
    EXPECT_EQ(s->WorkerState(second), 2);
    s->WorkerCommand(second, TName("aipause"));
    TWorkerFacts facts{};
    s->WorkerFacts(second, &facts);
    EXPECT_EQ(facts.paused, 1);
    EXPECT_EQ(facts.machine, nullptr);
    s->WorkerCommand(second, TName("aistop"));
    EXPECT_EQ(second->aPath.count, 0);

    TAIField* field = gAISystem->AddField();
    field->SetName(u"Home");
    // The corners run in order round a 40 x 20 m rectangle.
    for (const TVector& c : {TVector(0, 0, 0, 1), TVector(40, 0, 0, 1), TVector(40, 0, 20, 1), TVector(0, 0, 20, 1)})
        field->aPoint.Add() = c;
    ASSERT_EQ(s->FieldCount(), 1);
    EXPECT_EQ(s->Field(0), field);
    EXPECT_EQ(std::u16string(s->FieldName(field)), u"Home");
    EXPECT_EQ(s->FieldContains(field, TVector(20, 0, 10, 1)), 1);
    // Ten metres past the edge at x = 40, with z still inside.
    EXPECT_EQ(s->FieldContains(field, TVector(50, 0, 10, 1)), 0);
    // Halfway along both sides: 40 / 2 = 20 and 20 / 2 = 10.
    const TVector middle = s->FieldPoint(field);
    EXPECT_FLOAT_EQ(middle.x, 20.0f);
    EXPECT_FLOAT_EQ(middle.z, 10.0f);
    s->FieldCommand(field, TName("renamefield"));
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(std::u16string(Input()->GetText()), u"Home");
    dialog->OnCancel(nullptr, nullptr);
}
