// Console commands of the input actions: bind, record, unbind, list, and the echo of the next
// element pressed. The interactive ones install a one-shot raw-input hook.

#include <cstdio>
#include <cstring>

#include "core/system/clipboard.h"
#include "core/system/fatal.h"
#include "engine/input/input.h"
#include "engine/system/command.h"

namespace
{
// Turns the name pointers that elements and drivers return into text; a null one reads as "", so
// the results can go straight into strstr and %s.
const char* Text(const TName* name)
{
    return name ? name->GetString() : "";
}

// Completes the console line with the next element that goes down.
class TRecordInput : public TInputMethods
{
public:
    void OnRawInput(TInput* input) override
    {
        // Removing the hook first is what makes it one-shot. It comes before the listener test, so
        // recording also ends when there is no console line to complete.
        gInputManager->SetInputMethods(nullptr);
        TCommandMethods* listener = gCommandManager->GetListener();
        if (!listener)
            return;
        // line holds at most 255 characters, so the 80 extra bytes leave room for a name of 79,
        // the space and the terminator. snprintf cuts anything longer.
        char text[sizeof(line) + 80];
        snprintf(text, sizeof(text), "%s%s ", line, Text(input->GetName()));
        listener->SetInputText(text);
    }
    // The console line up to the input parameter, filled by the Complete of action_record before
    // the hook is installed. A longer line is cut to 255 characters.
    char line[256] = {};
};
// Static because the manager keeps a pointer to the hook after the completion call that installs
// it has returned.
TRecordInput sRecordInput;

// Prints the next element that goes down and puts its name on the clipboard.
class TInputEcho : public TInputMethods
{
public:
    // Runs once per input_echo: the hook takes itself out before it prints, so later presses are
    // not echoed.
    void OnRawInput(TInput* input) override
    {
        gInputManager->SetInputMethods(nullptr);
        gCommandManager->Print("%s|200^k%s", Text(input->GetName()), Text(input->GetDriverDescription()));
        __ClipboardSetText(Text(input->GetName()));
    }
};
TInputEcho sInputEcho;

// Matches word anywhere in the action name, with case, and an empty word matches every action. The
// prefix must bring its own separator: prefix "action.bind " and word "um" give "action.bind jump
// " for an action named "jump".
void CompleteActions(const char* prefix, const char* word, TCompletionList* candidates, TCompletionList* descriptions)
{
    for (int i = 0; i < gInputManager->GetActionCount(); ++i)
    {
        const TInputAction* action = gInputManager->GetAction(i);
        const char* name = action->name.GetString();
        if (!strstr(name, word))
            continue;
        __AddCompletion(candidates, "%s%s ", prefix, name);
        // With two elements the description names both and drops the driver; with one it adds the
        // driver's text. An unbound action still adds an empty description, so that candidates and
        // descriptions grow in step.
        if (action->pPrimary && action->pSecondary)
            __AddCompletion(descriptions, "%s|090%s", Text(action->pPrimary->GetName()),
                            Text(action->pSecondary->GetName()));
        else if (action->pPrimary)
            __AddCompletion(descriptions, "%s|090^l%s", Text(action->pPrimary->GetName()),
                            Text(action->pPrimary->GetDriverDescription()));
        else
            __AddCompletion(descriptions, "%s", "");
    }
}

// Same matching as CompleteActions, over the elements of all drivers, each described by its
// driver's text.
void CompleteInputs(const char* prefix, const char* word, TCompletionList* candidates, TCompletionList* descriptions)
{
    for (int i = 0; i < gInputManager->GetInputCount(); ++i)
    {
        TInput* input = gInputManager->GetInput(i);
        const char* name = Text(input->GetName());
        if (!strstr(name, word))
            continue;
        __AddCompletion(candidates, "%s%s ", prefix, name);
        __AddCompletion(descriptions, "%s", Text(input->GetDriverDescription()));
    }
}

// The action of a resolved index, or null (an index from a compiled script that no longer fits).
TInputAction* ActionAt(int index)
{
    return index >= 0 && index < gInputManager->GetActionCount() ? gInputManager->GetAction(index) : nullptr;
}

// The same range check for elements. The -1 of a failed lookup also ends up as null here, which
// action_record relies on to report unknown names.
TInput* InputAt(int index)
{
    return index >= 0 && index < gInputManager->GetInputCount() ? gInputManager->GetInput(index) : nullptr;
}

// action.bind and action.default: the action (created when missing) and its one or two inputs, bound;
// `define` also stores them as the keys the action ships with.
int BindAction(TCommandInstruction* instruction, int flag, bool define)
{
    // The bind pass does nothing, not even the count check.
    if (flag || !gCommandManager->CheckMinimumParameters(instruction, 2))
        return 0;
    // Runs before the inputs are looked up, so an unknown input name still leaves the action
    // created, though neither Bind nor Define is reached.
    gInputManager->CreateAction(instruction->parameter[0], 0);
    const int action = gInputManager->FindActionIndex(instruction->parameter[0]);
    if (action < 0)
    {
        gCommandManager->PrintError("'%s': undeclared action", instruction->GetText(0));
        return 0;
    }
    const int first = gInputManager->FindInputIndex(instruction->parameter[1]);
    if (first < 0)
    {
        gCommandManager->PrintError("'%s': undeclared input", instruction->GetText(1));
        return 0;
    }
    // -1 stands for "no second input given" and later becomes a null secondary. A name that was
    // given but not found returns below instead, so a wrong second input does not bind the first
    // one alone.
    int second = -1;
    // A third input and further arguments are ignored.
    if (instruction->parameterCount >= 3)
    {
        second = gInputManager->FindInputIndex(instruction->parameter[2]);
        if (second < 0)
        {
            gCommandManager->PrintError("'%s': undeclared input", instruction->GetText(2));
            return 0;
        }
    }
    // The indices are known not to be negative here, so this tests them against the current
    // counts. The purge precedes the abort so that the rerun the message asks for does not meet
    // the same cache.
    if (!ActionAt(action) || !InputAt(first) || (second >= 0 && !InputAt(second)))
    {
        gCommandManager->__PurgeCache();
        ONDA_ABORT("TCommandaction_bind::Execute", "command cache file is invalid (purged) - rerun application");
    }
    TInputAction* target = ActionAt(action);
    TInput* primary = InputAt(first);
    TInput* secondary = second >= 0 ? InputAt(second) : nullptr;
    // Define also overwrites the stored names, while Bind leaves them, so a player's bind does not
    // change the shipped keys.
    if (define)
        target->Define(primary, secondary);
    else
        target->Bind(primary, secondary);
    return 0;
}

// completeCount is the position of the parameter being typed: 1 is the action, 2 and 3 are inputs.
// Later positions offer nothing, in line with BindAction, which ignores them.
void CompleteBind(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
                  TCompletionList* descriptions)
{
    if (completeCount == 1)
        CompleteActions(prefix, word, candidates, descriptions);
    else if (completeCount == 2 || completeCount == 3)
        CompleteInputs(prefix, word, candidates, descriptions);
}
}  // namespace

ONDA_COMMAND_CLASS(action_bind)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    CompleteBind(prefix, completeCount, word, candidates, descriptions);
}
ONDA_COMMAND_END(action_bind, "binds action with input", "Binds the action with an input.", 0)

int TCommandaction_bind::Execute(TCommandInstruction* instruction, int flag)
{
    return BindAction(instruction, flag, false);
}

ONDA_COMMAND_CLASS(action_default)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    CompleteBind(prefix, completeCount, word, candidates, descriptions);
}
ONDA_COMMAND_END(action_default, "default keys of action",
                 "Binds the action with an input and keeps it as the key the action ships with.", 0)

int TCommandaction_default::Execute(TCommandInstruction* instruction, int flag)
{
    return BindAction(instruction, flag, true);
}

ONDA_COMMAND_CLASS(action_record)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    // The second parameter gets no candidates: asking for its completion arms the hook, and the
    // next element that goes down is written into the line.
    if (completeCount == 1)
        CompleteActions(prefix, word, candidates, descriptions);
    else if (completeCount == 2)
    {
        // The prefix is copied because the hook fires after this call has returned, and copied
        // before the hook is installed so that it finds the line ready.
        snprintf(sRecordInput.line, sizeof(sRecordInput.line), "%s", prefix);
        gInputManager->SetInputMethods(&sRecordInput);
    }
}
ONDA_COMMAND_END(action_record, "record input action", "Record input action.", 0)

int TCommandaction_record::Execute(TCommandInstruction* instruction, int flag)
{
    // Checked on both passes, since the resolving pass already reads parameters 0 and 1.
    if (!gCommandManager->CheckMinimumParameters(instruction, 2))
        return 0;
    // With flag set, the names are resolved to indices kept in the instruction; the later run uses
    // only those. Unknown names are stored as negative indices without a message, and the run
    // reports them. Unlike action.bind, this creates no action: it must exist when the names are
    // resolved.
    if (flag)
    {
        instruction->word[0] = gInputManager->FindActionIndex(instruction->parameter[0]);
        instruction->word[1] = gInputManager->FindInputIndex(instruction->parameter[1]);
        return 0;
    }
    TInputAction* action = ActionAt(instruction->word[0]);
    if (!action)
    {
        gCommandManager->PrintError("'%s': undeclared action", instruction->GetText(0));
        return 0;
    }
    TInput* input = InputAt(instruction->word[1]);
    if (!input)
    {
        gCommandManager->PrintError("'%s': undeclared input", instruction->GetText(1));
        return 0;
    }
    // The null secondary makes the recorded input the action's only element, replacing a former
    // pair.
    action->Bind(input, nullptr);
    return 0;
}

ONDA_COMMAND_CLASS(action_unbind)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    if (completeCount == 1)
        CompleteActions(prefix, word, candidates, descriptions);
}
ONDA_COMMAND_END(action_unbind, "unbinds action", "Unbinds the specified action.", 0)

int TCommandaction_unbind::Execute(TCommandInstruction* instruction, int flag)
{
    if (!gCommandManager->CheckParameters(instruction, 1))
        return 0;
    // Same two passes as action_record, with only the action's index to keep.
    if (flag)
    {
        instruction->word[0] = gInputManager->FindActionIndex(instruction->parameter[0]);
        return 0;
    }
    TInputAction* action = ActionAt(instruction->word[0]);
    if (!action)
    {
        gCommandManager->PrintError("'%s': undeclared action", instruction->GetText(0));
        return 0;
    }
    // Two nulls clear both elements; the stored names of the shipped keys stay.
    action->Bind(nullptr, nullptr);
    return 0;
}

ONDA_COMMAND(action_list, "list actions", "List all actions and assigned input.", 0)
{
    if (flag)
        return 0;
    // The filter counts only when it is the sole parameter. With none or several it is "", which
    // strstr finds in every name, so all actions are listed.
    const char* filter = instruction->parameterCount == 1 ? instruction->GetText(0) : "";
    for (int i = 0; i < gInputManager->GetActionCount(); ++i)
    {
        const TInputAction* action = gInputManager->GetAction(i);
        const char* name = action->name.GetString();
        if (!strstr(name, filter))
            continue;
        TInput* primary = action->pPrimary;
        // Unbound actions are listed too, with empty input and driver columns.
        gCommandManager->Print("   %s|180^F%s|320^k%s", name, primary ? Text(primary->GetName()) : "",
                               primary ? Text(primary->GetDriverDescription()) : "");
        // The second element is printed separately with the name column left empty, using the same
        // column codes as the first.
        if (TInput* secondary = action->pSecondary)
            gCommandManager->Print("|180^F%s|320^k%s", Text(secondary->GetName()),
                                   Text(secondary->GetDriverDescription()));
    }
    return 0;
}

ONDA_COMMAND(input_echo, "echo input", "Echo next input and put it on clipboard.", 0)
{
    // Armed only when the command runs, not on the resolving pass, so preparing a script does not
    // capture a key press.
    if (!flag)
        gInputManager->SetInputMethods(&sInputEcho);
    return 0;
}
