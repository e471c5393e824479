/*
 * Keeps the console's commands, variables and key binds, and runs command lines. Commands and
 * variables are registered under dotted names in two maps, which serve lookup and completion. A
 * key press only marks matching binds as pending; the next manager update toggles the bind's
 * variable or passes its next command to ExecuteLine, which builds, binds and executes a program.
 * Variable changes go through _Set, which flags them and calls OnChange. Output and errors go to
 * one listener and are dropped while there is none. The manager must be constructed before any
 * TVariable, whose constructor registers with it.
 */
#include "engine/system/command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/namemanager.h"
#include "core/system/path.h"
#include "core/system/text.h"
#include "core/system/templates/utility.h"
#include "core/system/timer.h"

namespace
{
// The init priority has this object constructed before those of default priority, so that
// variables with static storage in other source files find a working manager to register with.
TCommandManager sCommandManager __attribute__((init_priority(111)));

// GetValue() of a deferred variable returns a reference, so a variable that was not found needs a
// lasting object to refer to.
const TVariableValue kEmptyValue = {};

// Appends text to a terminated buffer of size characters, cutting it to size - 1.
void AppendCut(char* buffer, int size, const char* text)
{
    int n = static_cast<int>(strlen(buffer));
    while (*text && n < size - 1)
        buffer[n++] = *text++;
    buffer[n] = 0;
}

}  // namespace

// Reads blanks or tabs, one optional sign and then digits up to the first other character: "12abc"
// gives 12, and text without leading digits gives 0. Values out of range are clamped to the limits
// of int.
int __ParseDecimalInt(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9')
    {
        value = value * 10 + (*text++ - '0');
        // Capping at each digit keeps the 64-bit value from overflowing on long input. The cap is
        // one above the largest int so that -2147483648 can still be reached: "-99999999999" is
        // capped at 2147483648 and then negated, while the positive form is lowered to 2147483647
        // below.
        if (value > 2147483648ll)
            value = 2147483648ll;
    }
    if (negative)
        value = -value;
    if (value > 2147483647ll)
        value = 2147483647ll;
    return static_cast<int>(value);
}

// Set to a constant address, so the pointer is valid before any constructor runs.
TCommandManager* gCommandManager = &sCommandManager;

// Registration and deferred lookup both use this conversion, which is what makes their names
// agree: "sound_device_index" becomes "sound.device.index".
void __DottedName(const char* text, SString<kCommandNameSize>* out)
{
    out->Set(text);
    // count includes the terminating zero, so the loop stops one short of it.
    for (int i = 0; i + 1 < out->count; ++i)
        if (out->items[i] == '_')
            out->items[i] = '.';
}

void __AddCompletion(TCompletionList* list, const char* format, ...)
{
    TCompletionText text;
    va_list args;
    va_start(args, format);
    int n = __VFormat(text.items, 128, format, args);
    va_end(args);
    // The count takes in the terminating zero, hence n + 1.
    text.count = n + 1;
    list->Add(text);
}

// ---------------------------------------------------------------------------
// Instructions

const char* TCommandInstruction::GetText(int i) const
{
    // A missing parameter reads as "", so GetInt and GetFloat return 0 for it. The last test holds
    // the index below kCommandMaxParameters even if the count is larger.
    if (i < 0 || i >= parameterCount || i >= kCommandMaxParameters)
        return "";
    return parameter[i].GetString();
}

int TCommandInstruction::GetInt(int i) const
{
    return __ParseDecimalInt(GetText(i));
}

float TCommandInstruction::GetFloat(int i) const
{
    return static_cast<float>(atof(GetText(i)));
}

// ---------------------------------------------------------------------------
// Values

const char* TVariableValue::GetText() const
{
    switch (type)
    {
    case kValueInt:
        return __FormatTemp("%d", scalar.i);
    case kValueInt64:
        return __FormatTemp("%lld", static_cast<long long>(area.i64));
    case kValueFloat:
        return __FormatTemp("%f", static_cast<double>(scalar.f));
    case kValueFloat4:
        return __FormatTemp("%f,%f,%f,%f", static_cast<double>(area.f4[0]), static_cast<double>(area.f4[1]),
                            static_cast<double>(area.f4[2]), static_cast<double>(area.f4[3]));
    case kValueName:
        return name.GetString();
    case kValueHex:
        return __FormatTemp("%X", scalar.i);
    default:
        // Callers must be ready for null here, unlike in GetScriptText, which falls back to "".
        return nullptr;
    }
}

int TVariableValue::GetInt() const
{
    switch (type)
    {
    case kValueInt:
    case kValueHex:
        return scalar.i;
    case kValueFloat:
        // Clamped because converting a float outside the range of int is undefined in C++.
        return __ClampToIntRange(static_cast<double>(scalar.f));
    case kValueName:
        return name.value;
    default:
        // Int64, Float4 and unknown types have no int form; -1 is returned for them, so it can't
        // be told from a stored -1.
        return -1;
    }
}

float TVariableValue::GetFloat() const
{
    switch (type)
    {
    case kValueInt:
        return static_cast<float>(scalar.i);
    case kValueInt64:
        return static_cast<float>(area.i64);
    case kValueFloat:
        return scalar.f;
    default:
        return -1.0f;
    }
}

// Gives the value as script source: names are quoted and a Float4 is written by
// __Float4ScriptText. Int64 and Hex values yield "".
const char* TVariableValue::GetScriptText() const
{
    switch (type)
    {
    case kValueInt:
        return __FormatTemp("%d", scalar.i);
    case kValueFloat:
        return __FormatTemp("%f", static_cast<double>(scalar.f));
    case kValueName:
        return __FormatTemp("\"%s\"", name.GetString());
    case kValueFloat4:
        return __Float4ScriptText(area.f4[0], area.f4[1], area.f4[2], area.f4[3]);
    default:
        return "";
    }
}

// Writes only the type and the scalar. Int() and Float() therefore start from a zeroed value, so
// that the other fields hold no leftovers.
void TVariableValue::SetInt(int value)
{
    type = kValueInt;
    scalar.i = value;
}

void TVariableValue::SetFloat(float value)
{
    type = kValueFloat;
    scalar.f = value;
}

TVariableValue TVariableValue::Int(int value)
{
    TVariableValue v = {};
    v.SetInt(value);
    return v;
}

TVariableValue TVariableValue::Int64(int64_t value)
{
    TVariableValue v = {};
    v.type = kValueInt64;
    v.area.i64 = value;
    return v;
}

TVariableValue TVariableValue::Float(float value)
{
    TVariableValue v = {};
    v.SetFloat(value);
    return v;
}

TVariableValue TVariableValue::Float4(float x, float y, float z, float w)
{
    TVariableValue v = {};
    v.type = kValueFloat4;
    v.area.f4[0] = x;
    v.area.f4[1] = y;
    v.area.f4[2] = z;
    v.area.f4[3] = w;
    return v;
}

TVariableValue TVariableValue::Name(const char* text)
{
    TVariableValue v = {};
    v.type = kValueName;
    v.name.Set(text);
    // The name manager may not exist yet; the name is then set without being added as a static
    // one.
    if (gNameManager)
        gNameManager->AddStaticName(v.name);
    return v;
}

TVariableValue TVariableValue::Hex(int value)
{
    TVariableValue v = {};
    v.type = kValueHex;
    v.scalar.i = value;
    return v;
}

namespace
{
// A float in "%f" without the trailing zeros of its fraction (and without the point when nothing is left).
void ShortFloat(float value, char* out, int size)
{
    FormatStringN(out, size, "%f", static_cast<double>(value));
    // Without a point the zeros belong to the whole number and must stay. With one, stripping
    // stops there: "100.000000" becomes "100." and then "100", and "2.500000" becomes "2.5".
    if (!strchr(out, '.'))
        return;
    int n = static_cast<int>(strlen(out));
    while (n > 0 && out[n - 1] == '0')
        out[--n] = 0;
    if (n > 0 && out[n - 1] == '.')
        out[--n] = 0;
}

// Eight buffers used in turn let several results appear in one expression. The ninth call
// overwrites the first result, so callers must copy what they keep.
char sFloat4Text[8][128];
int sFloat4Next = 0;
}  // namespace

const char* __Float4ScriptText(float x, float y, float z, float w)
{
    char a[64], b[64], c[64], d[64];
    ShortFloat(x, a, sizeof(a));
    ShortFloat(y, b, sizeof(b));
    ShortFloat(z, c, sizeof(c));
    ShortFloat(w, d, sizeof(d));
    char* out = sFloat4Text[sFloat4Next];
    sFloat4Next = (sFloat4Next + 1) & 7;
    // A w of 1 is left out, and so are zero y and z at the end: (2, 0, 0, 1) gives "2", (1, 2, 0,
    // 1) gives "1 2 " with a closing blank, and (0, 0, 5, 1) gives "0 0 5" because z is not zero.
    // Any other w writes all four numbers.
    if (w == 1.0f)
    {
        if (z == 0.0f && y == 0.0f)
            FormatStringN(out, 128, "%s", a);
        else if (z == 0.0f)
            FormatStringN(out, 128, "%s %s ", a, b);
        else
            FormatStringN(out, 128, "%s %s %s", a, b, c);
    }
    else
        FormatStringN(out, 128, "%s %s %s %s", a, b, c, d);
    return out;
}

// ---------------------------------------------------------------------------
// Variables

TVariable::TVariable(const char* text, const char* descriptionText, uint32_t variableFlags)
    : name(), description(), flags(variableFlags), value()
{
    // The value is cleared directly and not through _Set, so a new variable is not flagged as
    // modified and OnChange is not called.
    memset(static_cast<void*>(&value), 0, sizeof(value));
    TName raw(text);
    gCommandManager->RegisterVariable(text, this, TName(descriptionText));
}

void TVariable::_Set(const TVariableValue& v)
{
    // The value and flag are stored before OnChange, so the hook sees the new state. There is no
    // comparison with the old value: setting an equal one also flags the variable and calls the
    // hook.
    value = v;
    flags |= kVariableModified;
    OnChange();
}

void TVariable::SetInt(int v)
{
    _Set(TVariableValue::Int(v));
}

void TVariable::SetFloat(float v)
{
    _Set(TVariableValue::Float(v));
}

void TVariable::SetFloat4(float x, float y, float z, float w)
{
    _Set(TVariableValue::Float4(x, y, z, w));
}

// Takes a ready TName, so unlike TVariableValue::Name it adds nothing to the name manager.
void TVariable::SetName(TName v)
{
    TVariableValue named = {};
    named.type = kValueName;
    named.name = v;
    _Set(named);
}

TDeferredVariable::TDeferredVariable(const char* text) : name(), state(0), variable(nullptr)
{
    SString<kCommandNameSize> dotted;
    __DottedName(text, &dotted);
    name.Set(dotted.GetString());
}

void TDeferredVariable::_Initialize()
{
    // State 0 means not looked up, 1 found and 2 not found. A failure is final: the error is
    // logged once, and later calls get the empty value or do nothing, even if the variable is
    // registered afterwards.
    if (state != 0)
        return;
    variable = gCommandManager->FindVariable(name);
    if (variable)
        state = 1;
    else
    {
        state = 2;
        LogError("TDeferredVariable::_Initialize", "unable to find variable '%s'", name.GetString());
    }
}

const TVariableValue& TDeferredVariable::GetValue()
{
    _Initialize();
    return variable ? variable->value : kEmptyValue;
}

void TDeferredVariable::SetInt(int value)
{
    _Initialize();
    if (variable)
        variable->SetInt(value);
}

void TDeferredVariable::SetFloat(float value)
{
    _Initialize();
    if (variable)
        variable->SetFloat(value);
}

// ---------------------------------------------------------------------------
// Binds

int TCommandBind::AddCommand(const char* text)
{
    if (!text)
        text = "";
    if (count >= kCommandBindCommands)
    {
        gCommandManager->PrintError("'%s': a bind holds at most %d commands", key.ToString(), kCommandBindCommands);
        return 1;
    }
    // One place is needed for the terminating zero, so the longest accepted text is
    // kCommandBindTextSize - 1 characters.
    if (strlen(text) >= kCommandBindTextSize)
    {
        gCommandManager->PrintError("'%s': bind command longer than %d characters", text, kCommandBindTextSize - 1);
        return 1;
    }
    command[count].Set(text);
    ++count;
    return 0;
}

// A toggle bind answers with its variable's name whatever the index. Otherwise -1 joins all
// commands, each in quotes and followed by a blank, and an index out of range gives "".
const char* TCommandBind::GetCommandText(int index) const
{
    if (variable)
        return variable->name.GetString();
    if (index == -1)
    {
        // Sized for full commands with two quotes and a blank each. The buffer is static, so the
        // next call with -1 overwrites the text returned before.
        static char all[kCommandBindCommands * (kCommandBindTextSize + 3) + 1];
        all[0] = 0;
        for (int i = 0; i < count; ++i)
        {
            AppendCut(all, sizeof(all), "\"");
            AppendCut(all, sizeof(all), command[i].GetString());
            AppendCut(all, sizeof(all), "\" ");
        }
        return all;
    }
    if (index < 0 || index >= count)
        return "";
    return command[index].GetString();
}

// ---------------------------------------------------------------------------
// TCommandManager

TCommandManager::TCommandManager()
    : TManager(),
      TClusterMethods(),
      commands(),
      variables(),
      listener(nullptr),
      binds(),
      environment(),
      messagesEnabled(1),
      currentInstruction(nullptr),
      currentScript(),
      textTranslator(nullptr),
      inputActionWriter(nullptr),
      executeDepth(0)
{
    // Binds run 20 times a second, and once in a frame with a zero step.
    updateFlags = 0;
    gManagerManager->AddManager("Command", "Command", &gCommandManager, this);
    SetEnvironment("version", "2.0.1");
    SetEnvironment("systemdirectorytemp", __GetTempDirectory());
    SetEnvironment("systemdirectoryuser", __GetUserGamesDirectory());
}

TCommandManager::~TCommandManager() {}

int TCommandManager::AddCommand(const char* text, const char* title, const char* help, TCommand* command, int hidden)
{
    SString<kCommandNameSize> dotted;
    __DottedName(text, &dotted);
    command->name.Set(dotted.GetString());
    if (gNameManager)
        gNameManager->AddStaticName(command->name);
    command->hidden = hidden;
    // Null texts become "", so completion can print the title without testing it.
    command->title = title ? title : "";
    command->help = help ? help : "";
    TMapKey<TName, TCommand*> entry{command->name, command};
    commands.Insert(entry);
    return 0;
}

int TCommandManager::RegisterVariable(const char* text, TVariable* variable, TName descriptionName)
{
    SString<kCommandNameSize> dotted;
    __DottedName(text, &dotted);
    variable->name.Set(dotted.GetString());
    if (gNameManager)
    {
        gNameManager->AddStaticName(variable->name);
        gNameManager->AddStaticName(descriptionName);
    }
    variable->description = descriptionName;
    TMapKey<TName, TVariable*> entry{variable->name, variable};
    variables.Insert(entry);
    return 0;
}

TCommand* TCommandManager::FindCommand(TName commandName)
{
    int i = commands.Find(commandName);
    return i < 0 ? nullptr : commands[i].value;
}

TVariable* TCommandManager::FindVariable(TName variableName)
{
    int i = variables.Find(variableName);
    return i < 0 ? nullptr : variables[i].value;
}

uint32_t TCommandManager::GetRegistryStamp() const
{
    // Changes when something is registered: 12 commands and 34 variables give 12034. Different
    // pairs of counts give different stamps as long as there are fewer than 1000 variables.
    return static_cast<uint32_t>(commands.GetCount()) * 1000u + static_cast<uint32_t>(variables.GetCount());
}

void TCommandManager::Print(const char* format, ...)
{
    char buffer[kCommandOutputSize];
    va_list args;
    va_start(args, format);
    __VFormat(buffer, sizeof(buffer), format, args);
    va_end(args);
    // Expansion works on the formatted text, so it covers the arguments as well as the format.
    const char* text = ExpandEnvironment(buffer);
    if (listener)
        listener->OnCommandOutput(text, 0);
}

void TCommandManager::PrintError(const char* format, ...)
{
    // messagesEnabled silences errors only; Print does not look at it.
    if (!messagesEnabled)
        return;
    char line[kCommandErrorSize];
    line[0] = 0;
    AppendCut(line, sizeof(line), "^I");
    // The position needs both a script name and a current instruction: statement 12 of script "a"
    // gives "^Ia(12): error: " before the message. A line run by ExecuteLine has no script name
    // and gets plain "error: ".
    if (currentScript && currentInstruction)
    {
        AppendCut(line, sizeof(line), currentScript.GetString());
        char position[32];
        FormatStringN(position, sizeof(position), "(%d): error: ", currentInstruction->statement);
        AppendCut(line, sizeof(line), position);
    }
    else
        AppendCut(line, sizeof(line), "error: ");
    va_list args;
    va_start(args, format);
    const char* message = __VFormatTemp(format, args);
    va_end(args);
    AppendCut(line, sizeof(line), ExpandEnvironment(message));
    if (listener)
        listener->OnCommandOutput(line, 1);
}

bool TCommandManager::CheckParameters(const TCommandInstruction* instruction, int required)
{
    // The count must match exactly and leaves out the command itself; use CheckMinimumParameters
    // for commands with optional parameters.
    if (instruction->parameterCount == required)
        return true;
    PrintError("command does not take %d parameter (%d expected)", instruction->parameterCount, required);
    return false;
}

bool TCommandManager::CheckMinimumParameters(const TCommandInstruction* instruction, int required)
{
    if (instruction->parameterCount >= required)
        return true;
    PrintError("command does not take %d parameters (at least %d expected)", instruction->parameterCount, required);
    return false;
}

void TCommandManager::ExecuteLine(const char* text)
{
    // One program is reused for every line; a line run by a command of another line gets its own.
    static TCommandProgram sLineProgram;
    // At depth 0 the shared program is free. In a nested call it is still being executed, and
    // clearing it would destroy the instructions in use, so a temporary program is made and
    // deleted at the end.
    TCommandProgram* program = executeDepth == 0 ? &sLineProgram : New<TCommandProgram>();
    ++executeDepth;
    currentScript.Reset();
    program->Clear();
    program->Build(text ? text : "");
    program->Bind();
    program->_Execute();
    --executeDepth;
    if (program != &sLineProgram)
        Delete(program);
}

TCommandBind* TCommandManager::_NewBind(const char* keyText, TVariable* variable)
{
    if (binds.IsFull())
    {
        PrintError("'%s': too many binds (max %d)", keyText, kCommandMaxBinds);
        return nullptr;
    }
    TCommandBind& bind = binds.Add();
    // A slot can hold data of a removed bind, so it is zeroed: command count, next index and
    // pending mark must all start at 0.
    memset(static_cast<void*>(&bind), 0, sizeof(bind));
    bind.key.Parse(keyText);
    bind.variable = variable;
    return &bind;
}

// Makes a new bind each time, even for a key that already has one; a press then marks both, and
// both run in the next update.
int TCommandManager::AddBind(const char* keyText, const char* command)
{
    TCommandBind* bind = _NewBind(keyText, nullptr);
    if (!bind)
        return 1;
    if (bind->AddCommand(command))
    {
        // The bind just added is the last one, so lowering the count takes back exactly that one
        // and leaves no bind without a command.
        binds.SetCount(binds.GetCount() - 1);
        return 1;
    }
    return 0;
}

int TCommandManager::AddToggle(const char* keyText, TVariable* variable)
{
    return _NewBind(keyText, variable) ? 0 : 1;
}

int TCommandManager::RemoveBinds(const char* keyText)
{
    int removed = 0;
    for (int i = 0; i < binds.GetCount();)
        if (__StrICmp(binds[i].key.ToString(), keyText ? keyText : "") == 0)
        {
            // The index stays where it is after a removal, so the bind that takes over this place
            // is tested too.
            binds.RemoveSwap(i);
            ++removed;
        }
        else
            ++i;
    return removed;
}

void TCommandManager::ClearBinds()
{
    binds.SetCount(0);
}

void TCommandManager::SetBindsPending(uint32_t modifiers, int key)
{
    for (int i = 0; i < binds.GetCount(); ++i)
        if (binds[i].key.key == key &&
            (binds[i].key.modifiers & kInputModifierMask) == (modifiers & kInputModifierMask))
            binds[i].pending = 1;
}

void TCommandManager::UpdateManager(float step)
{
    for (int i = 0; i < binds.GetCount(); ++i)
    {
        TCommandBind& bind = binds[i];
        if (!bind.pending)
            continue;
        // Cleared before the bind runs, so a mark set while it runs is kept. Several presses
        // between two updates count as one.
        bind.pending = 0;
        if (bind.variable)
        {
            // Zero becomes 1 and anything else becomes 0. SetInt replaces the whole value, so the
            // variable holds an int from then on.
            bind.variable->SetInt(bind.variable->value.GetInt() == 0 ? 1 : 0);
            continue;
        }
        if (bind.count <= 0)
            continue;
        int index = bind.next;
        // Commands take turns: with two of them, next goes 0, 1, 0. It is advanced before the line
        // runs because afterwards this slot may belong to another bind.
        bind.next = (bind.next + 1) % bind.count;
        // The line may change the binds (command.unbind): run a copy.
        SString<kCommandBindTextSize> text;
        text.Set(bind.command[index].GetString());
        ExecuteLine(text.GetString());
    }
}

// ---------------------------------------------------------------------------
// Completion

namespace
{
struct TCompletionTokens
{
    int count;
    SString<kCommandTokenSize> text[16];
};

void CollectToken(void* context, const char* text, int quoted)
{
    TCompletionTokens* tokens = static_cast<TCompletionTokens*>(context);
    // Tokens after the sixteenth are dropped, which keeps writes inside the array.
    if (tokens->count < 16)
        tokens->text[tokens->count++].Set(text);
}
}  // namespace

void TCommandManager::Complete(const char* text, TCompletionList* candidates, TCompletionList* descriptions)
{
    candidates->Clear();
    descriptions->Clear();
    if (!text || !*text)
        return;
    TCompletionTokens tokens;
    tokens.count = 0;
    __TokenizeCommandText(text, CollectToken, nullptr, &tokens);
    if (tokens.count == 0)
        return;
    size_t length = strlen(text);
    char last = text[length - 1];
    bool endsBlank = last == ' ' || last == '\t';
    TCommand* command = FindCommand(TName::FromText(tokens.text[0].GetString()));
    if (command)
    {
        // The word being typed is not a finished token. "sound.volume mu" gives complete 1, prefix
        // "sound.volume " and word "mu"; with a blank at the end, complete is 2 and word is "".
        int complete = endsBlank ? tokens.count : tokens.count - 1;
        const char* word = endsBlank ? "" : tokens.text[tokens.count - 1].GetString();
        char prefix[1024];
        prefix[0] = 0;
        for (int i = 0; i < complete; ++i)
        {
            AppendCut(prefix, sizeof(prefix), tokens.text[i].GetString());
            AppendCut(prefix, sizeof(prefix), " ");
        }
        command->Complete(prefix, complete, word, candidates, descriptions);
    }
    else if (tokens.count == 1 && !endsBlank)
    {
        const char* word = tokens.text[0].GetString();
        for (int i = 0; i < commands.GetCount(); ++i)
        {
            TCommand* c = commands[i].value;
            if (c->hidden)
                continue;
            const char* commandName = c->name.GetString();
            // Matches anywhere in the name, so "vol" finds "sound.volume".
            if (strstr(commandName, word))
            {
                __AddCompletion(candidates, "%s ", commandName);
                __AddCompletion(descriptions, "%s", c->title);
            }
        }
    }
    // Exchange sort of adjacent pairs, ascending by unsigned bytes; descriptions move with their candidates.
    int n = candidates->GetCount();
    for (int pass = 0; pass + 1 < n; ++pass)
        for (int i = 0; i + 1 < n; ++i)
            if (strcmp((*candidates)[i].GetString(), (*candidates)[i + 1].GetString()) > 0)
            {
                TCompletionText t = (*candidates)[i];
                (*candidates)[i] = (*candidates)[i + 1];
                (*candidates)[i + 1] = t;
                // A command may supply fewer descriptions than candidates, so the pair is swapped
                // only where both descriptions exist.
                if (i + 1 < descriptions->GetCount())
                {
                    TCompletionText d = (*descriptions)[i];
                    (*descriptions)[i] = (*descriptions)[i + 1];
                    (*descriptions)[i + 1] = d;
                }
            }
}

void TCommandManager::CompleteVariable(const char* prefix, const char* word, TCompletionList* candidates,
                                       TCompletionList* descriptions)
{
    for (int i = 0; i < variables.GetCount(); ++i)
    {
        TVariable* v = variables[i].value;
        const char* variableName = v->name.GetString();
        if (!strstr(variableName, word))
            continue;
        __AddCompletion(candidates, "%s%s ", prefix, variableName);
        const char* text = v->value.GetScriptText();
        // The never-saved mark is tested first and so hides the modified one. An unmodified float
        // of 0.1 is shown as "[0.100000]".
        if (v->flags & kVariableNeverSaved)
            __AddCompletion(descriptions, "^l%s", text);
        else if (v->flags & kVariableModified)
            __AddCompletion(descriptions, "^A%s", text);
        else
            __AddCompletion(descriptions, "[%s]", text);
    }
}
