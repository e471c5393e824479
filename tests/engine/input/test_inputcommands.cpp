// The input console commands and their hooks, and the stored form of the binds.

#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/clipboard.h"
#include "engine/system/command.h"
#include "console_fixture.h"
#include "input_fixture.h"

namespace
{
TTestInput* Element(const char* name)
{
    return gTestDriver->Get(name);
}

// Gives the command itself, so that a test can call Execute or Complete directly with arguments of
// its choice.
TCommand* Command(const char* name)
{
    return gCommandManager->FindCommand(TName(name));
}
}  // namespace

TEST_F(InputTest, BindCreatesTheActionAndBindsUpToTwoInputs)
{
    // The console is the command manager's listener until the end of the test, when its destructor
    // puts the previous one back.
    TConsole console;
    // Actions last beyond a single test, so this makes sure that it is the command that creates
    // Horn.
    ASSERT_EQ(gInputManager->FindAction(TName("Horn")), nullptr);
    gCommandManager->ExecuteLine("action.bind Horn H");
    TInputAction* horn = gInputManager->FindAction(TName("Horn"));
    ASSERT_NE(horn, nullptr);
    EXPECT_EQ(horn->pPrimary, Element("H"));
    EXPECT_EQ(horn->pSecondary, nullptr);

    // A third input is never looked at.
    gCommandManager->ExecuteLine("action.bind Horn J H NoSuchInput");
    EXPECT_EQ(horn->pPrimary, Element("J"));
    EXPECT_EQ(horn->pSecondary, Element("H"));
    EXPECT_TRUE(console.errors.empty());

    gCommandManager->ExecuteLine("action.bind Horn NoSuchInput");
    gCommandManager->ExecuteLine("action.bind Horn");
    // The message counts the action's name as a parameter, so "action.bind Horn" has 1 and needs
    // at least one input more.
    EXPECT_EQ(console.errors, (std::vector<std::string>{
                                  "^Ierror: 'NoSuchInput': undeclared input",
                                  "^Ierror: command does not take 1 parameters (at least 2 expected)"}));
    // A failed command leaves the earlier bind as it was: inputs are checked before the action is
    // changed.
    EXPECT_EQ(horn->pPrimary, Element("J"));

    // The bind pass of a script does nothing, whatever the arguments.
    console.errors.clear();
    TCommandInstruction instruction{};
    instruction.command = TName("action.bind");
    // One parameter would be an error in a normal run. With 1 as the second argument Execute
    // returns before it checks or creates anything.
    instruction.parameterCount = 1;
    instruction.parameter[0] = TName("BindPassOnly");
    EXPECT_EQ(Command("action.bind")->Execute(&instruction, 1), 0);
    EXPECT_TRUE(console.errors.empty());
    EXPECT_EQ(gInputManager->FindAction(TName("BindPassOnly")), nullptr);

    // The stored form, written by the command manager's settings save.
    EXPECT_NE(gCommandManager->inputActionWriter, nullptr);
    TMemoryStream stream;
    gInputManager->WriteBinds(&stream);
    const std::string text(reinterpret_cast<const char*>(stream.GetPointer(0)), size_t(stream.GetSize()));
    // The order of the keys is the order of the slots, primary first, so running the line again
    // restores both.
    EXPECT_NE(text.find("action.bind \"Horn\" J H\n"), std::string::npos) << text;
}

// The shipped keys are stored by action.default alone: a later bind, from the player's script or
// the console, changes only the bound keys, and ResolveInputs gives the shipped ones back.
TEST_F(InputTest, DefaultKeysOutliveLaterBinds)
{
    TConsole console;
    // action.default does two things: it binds the keys and stores their names as the shipped
    // ones.
    gCommandManager->ExecuteLine("action.default TestShipped H J");
    TInputAction* action = gInputManager->FindAction(TName("TestShipped"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->pPrimary, Element("H"));
    EXPECT_EQ(action->pSecondary, Element("J"));
    EXPECT_EQ(action->primaryName, TName("H"));
    EXPECT_EQ(action->secondaryName, TName("J"));

    gCommandManager->ExecuteLine("action.bind TestShipped Space");
    gCommandManager->ExecuteLine("action.record TestShipped X");
    // The record command replaces both slots, as action.bind does: the second is empty afterwards.
    EXPECT_EQ(action->pPrimary, Element("X"));
    EXPECT_EQ(action->pSecondary, nullptr);
    EXPECT_EQ(action->primaryName, TName("H"));
    EXPECT_EQ(action->secondaryName, TName("J"));

    // Looks the elements up again from the stored names, which is why later binds must leave
    // primaryName and secondaryName alone.
    action->ResolveInputs();
    EXPECT_EQ(action->pPrimary, Element("H"));
    EXPECT_EQ(action->pSecondary, Element("J"));

    // A lone second key is stored first; errors are those of action.bind.
    action->Define(nullptr, Element("J"));
    EXPECT_EQ(action->primaryName, TName("J"));
    EXPECT_TRUE(action->secondaryName.IsEmpty());
    gCommandManager->ExecuteLine("action.default TestShipped NoSuchInput");
    EXPECT_EQ(console.errors, std::vector<std::string>{"^Ierror: 'NoSuchInput': undeclared input"});
    // The unknown input is found before anything is stored, so the shipped key from the Define
    // call stays.
    EXPECT_EQ(action->primaryName, TName("J"));
}

TEST_F(InputTest, UnbindChecksItsArguments)
{
    TConsole console;
    gCommandManager->ExecuteLine("action.bind TestUnbind H J");
    TInputAction* action = gInputManager->FindAction(TName("TestUnbind"));
    gCommandManager->ExecuteLine("action.unbind TestUnbind Extra");
    EXPECT_EQ(console.errors, std::vector<std::string>{"^Ierror: command does not take 2 parameter (1 expected)"});
    // With a wrong number of arguments nothing is unbound, even though the first one names a real
    // action.
    EXPECT_EQ(action->pPrimary, Element("H"));
    gCommandManager->ExecuteLine("action.unbind TestUnbind");
    // Unbinding empties both slots but keeps the action, so pointers to it remain good.
    EXPECT_EQ(action->pPrimary, nullptr);
    EXPECT_EQ(action->pSecondary, nullptr);
    gCommandManager->ExecuteLine("action.unbind NoSuchAction");
    EXPECT_EQ(console.errors.back(), "^Ierror: 'NoSuchAction': undeclared action");
}

TEST_F(InputTest, ListFiltersByName)
{
    TConsole console;
    gCommandManager->ExecuteLine("action.bind TestCamUp H J");
    gCommandManager->ExecuteLine("action.bind TestCamDown Space");
    gCommandManager->ExecuteLine("action.bind TestcamOther X");
    // The filter matches anywhere in the name and minds the case: TestCamUp and TestCamDown pass,
    // TestcamOther does not. A second key gets a line of its own without the name. As the whole
    // output is compared, another test's action with "Cam" in its name would break this one.
    gCommandManager->ExecuteLine("action.list Cam");
    EXPECT_EQ(console.lines, (std::vector<std::string>{
                                 "   TestCamUp|180^FH|320^kTest input driver",
                                 "|180^FJ|320^kTest input driver",
                                 "   TestCamDown|180^FSpace|320^kTest input driver",
                             }));
}

TEST_F(InputTest, RecordCompletesTheLineWithTheNextElement)
{
    TConsole console;
    gInputManager->CreateAction(TName("TestRecord"), 0);
    TCompletionList candidates;
    TCompletionList descriptions;
    // Completing parameter 2, the input, offers no candidates but sets a hook that waits for the
    // next element.
    Command("action.record")->Complete("action.record TestRecord ", 2, "", &candidates, &descriptions);
    EXPECT_NE(gInputManager->GetInputMethods(), nullptr);
    gInputManager->OnRawInput(Element("mbLeftButton"));
    // The hook puts the element's name and a space after the line it was started with, then
    // removes itself.
    EXPECT_EQ(console.input, "action.record TestRecord mbLeftButton ");
    EXPECT_EQ(gInputManager->GetInputMethods(), nullptr);

    gCommandManager->ExecuteLine("action.record TestRecord Space");
    EXPECT_EQ(gInputManager->FindAction(TName("TestRecord"))->pPrimary, Element("Space"));

    // Completion of actions and inputs.
    gCommandManager->ExecuteLine("action.bind TestRecord H J");
    Command("action.bind")->Complete("action.bind ", 1, "TestRecord", &candidates, &descriptions);
    ASSERT_EQ(candidates.GetCount(), 1);
    EXPECT_STREQ(candidates[0].GetData(), "action.bind TestRecord ");
    EXPECT_STREQ(descriptions[0].GetData(), "H|090J");
    Command("action.bind")->Complete("action.bind TestRecord ", 2, "Spa", &candidates, &descriptions);
    // Complete adds to the lists without clearing them: entry 0 is still the action from the call
    // before, entry 1 the new input.
    ASSERT_EQ(candidates.GetCount(), 2);
    EXPECT_STREQ(candidates[1].GetData(), "action.bind TestRecord Space ");
    EXPECT_STREQ(descriptions[1].GetData(), "Test input driver");
}

TEST_F(InputTest, EchoPrintsTheNextElementAndCopiesIt)
{
    TConsole console;
    gCommandManager->ExecuteLine("input.echo");
    ASSERT_NE(gInputManager->GetInputMethods(), nullptr);
    gInputManager->OnRawInput(Element("Space"));
    EXPECT_EQ(console.lines, std::vector<std::string>{"Space|200^kTest input driver"});
    // Only the element's name is copied, without the column mark and the driver's description.
    EXPECT_STREQ(__ClipboardGetText(), "Space");
    // One-shot: a second element finds no hook.
    gInputManager->OnRawInput(Element("H"));
    EXPECT_EQ(console.lines.size(), 1u);
}
