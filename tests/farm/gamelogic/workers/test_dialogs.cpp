// The hired-worker system's dialogs on the game's message dialog: a question answered with OK
// reaches its handler, and the rename dialog starts with the field's name in its text box, limited
// to 16 characters.
#include "farm/gamelogic/menus/menu_fixture.h"
#include "farm/gamelogic/workers/aisystem.h"

namespace
{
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
    Type(u" Hill");
    dialog->OnOK(nullptr, nullptr);
    EXPECT_EQ(std::u16string(field->Name.items), u"North Hill");
}
