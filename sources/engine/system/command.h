#pragma once
// Console commands and console variables, registered by name from static definitions, their
// binds, output, completion, and the compiled command scripts that run them.

#include <cstdarg>
#include <cstdint>

#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "core/system/templates/sstring.h"
#include "engine/system/inputbind.h"
#include "engine/system/manager.h"

class TStream;
class TCommandManager;

enum
{
    kCommandMaxCommands = 256,
    kCommandMaxVariables = 256,
    kCommandMaxBinds = 128,
    kCommandMaxEnvironment = 128,
    kCommandMaxParameters = 6,
    kCommandBindCommands = 8,
    kCommandBindTextSize = 64,    // bind command texts: at most 63 characters
    kCommandNameSize = 128,       // command and variable names: at most 127 characters
    kCommandTokenSize = 128,      // script tokens: at most 127 characters
    kCommandOutputSize = 1024,    // Print lines
    kCommandErrorSize = 256,      // PrintError lines
    kCommandEnvironmentValue = 128,
};

// Flags of TVariable.
enum : uint32_t
{
    kVariableModified = 1,
    kVariableNeverSaved = 2,
    kVariableStartup = 4,
};

// Types of TVariableValue.
enum : int32_t
{
    kValueNone = 0,
    kValueInt = 1,
    kValueInt64 = 2,
    kValueFloat = 3,
    kValueFloat4 = 4,
    kValueName = 5,
    kValueHex = 6,
};

// One parsed command: also the 56-byte instruction record of compiled programs.
struct TCommandInstruction
{
    TName command;
    int32_t parameterCount;
    TName parameter[kCommandMaxParameters];
    uint16_t statement;
    uint16_t reserved;
    int32_t commandIndex;
    int32_t word[4];

    // Text of parameter i ("" beyond the count).
    const char* GetText(int i) const;
    // Parameter i read as a decimal integer (optional sign and leading digits; 0 without digits).
    int GetInt(int i) const;
    // Parameter i read as a decimal number.
    float GetFloat(int i) const;
};
static_assert(sizeof(TCommandInstruction) == 56);
static_assert(__builtin_offsetof(TCommandInstruction, parameter) == 8);
static_assert(__builtin_offsetof(TCommandInstruction, statement) == 32);
static_assert(__builtin_offsetof(TCommandInstruction, commandIndex) == 36);
static_assert(__builtin_offsetof(TCommandInstruction, word) == 40);

// Texts of the completion lists (at most 127 characters each).
using TCompletionText = SArray<char, 128, 0>;
using TCompletionList = DArray<TCompletionText, 0>;
// Appends a formatted text to a completion list.
void __AddCompletion(TCompletionList* list, const char* format, ...);

class TCommand
{
public:
    TCommand() : name(), hidden(0), title(""), help("") {}
    virtual ~TCommand() {}

    // flag 1: the bind pass (resolve names into the instruction's words; errors are switched off);
    // flag 0: the execution.
    virtual int Execute(TCommandInstruction* instruction, int flag) = 0;
    // Adds completion candidates for the parameter being typed. Base: none.
    virtual void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
                          TCompletionList* descriptions)
    {
    }

public:
    TName name;
    int32_t hidden;
    const char* title;
    const char* help;
};

// A typed value.
struct TVariableValue
{
    int32_t type;
    union
    {
        int32_t i;
        float f;
    } scalar;
    union
    {
        int64_t i64;
        float f4[4];
    } area;
    TName name;

    // The value as text ("%d", "%lld", "%f", "%f,%f,%f,%f", the name's text, "%X"); null for no type.
    const char* GetText() const;
    int GetInt() const;
    float GetFloat() const;
    // The value as the text `set` accepts (empty for types 2, 6 and none).
    const char* GetScriptText() const;

    // Type and scalar of a free-standing value, no handler.
    void SetInt(int value);
    void SetFloat(float value);

    static TVariableValue Int(int value);
    static TVariableValue Int64(int64_t value);
    static TVariableValue Float(float value);
    static TVariableValue Float4(float x, float y, float z, float w);
    static TVariableValue Name(const char* text);
    static TVariableValue Hex(int value);
};
static_assert(sizeof(TVariableValue) == 28);
static_assert(__builtin_offsetof(TVariableValue, area) == 8);
static_assert(__builtin_offsetof(TVariableValue, name) == 24);

// Four floats in their short script form ("1.5", "1 2 ", "1 2 3", "1 2 3 4"); one of eight rotating buffers.
const char* __Float4ScriptText(float x, float y, float z, float w);

class TVariable
{
public:
    // Empties the value, registers the name and the flags, and registers the variable.
    TVariable(const char* name, const char* description, uint32_t flags);
    virtual ~TVariable() {}

    // Called by every value change, also when the value stays the same.
    virtual void OnChange() = 0;

    void SetInt(int value);
    void SetFloat(float value);
    void SetFloat4(float x, float y, float z, float w);
    void SetName(TName value);
    const TVariableValue& GetValue() const { return value; }
    // Every change: the new value, the modified flag, the change handler.
    void _Set(const TVariableValue& newValue);

public:
    TName name;
    TName description;
    uint32_t flags;
    TVariableValue value;
};

// A variable found by name on first use.
class TDeferredVariable
{
public:
    explicit TDeferredVariable(const char* name);

    void _Initialize();
    // The value, or an empty value (type 0) when the variable does not exist.
    const TVariableValue& GetValue();
    void SetInt(int value);
    void SetFloat(float value);
    TVariable* GetVariable()
    {
        _Initialize();
        return variable;
    }

public:
    TName name;
    int32_t state;   // 0 unresolved, 1 found, 2 missing
    TVariable* variable;
};

// Output listener of the command manager (the console).
class TCommandMethods
{
public:
    virtual ~TCommandMethods() {}
    // One finished line: level 0 output, 1 error.
    virtual void OnCommandOutput(const char* text, int level) {}
    virtual void SetInputText(const char* text) {}
    virtual void AppendInputText(const char* text) {}
};

// One key bind (command texts run in turn, one per press) or toggle (variable != null).
struct TCommandBind
{
    TInputBind key;
    int32_t pending;
    int32_t next;
    int32_t count;
    SString<kCommandBindTextSize> command[kCommandBindCommands];
    TVariable* variable;

    // Appends one more command text; 0, or 1 when it is refused (too long or no room).
    int AddCommand(const char* text);
    // Toggle: the variable's name; -1: every command text quoted, each followed by a blank; else text i.
    const char* GetCommandText(int index) const;
};

// A compiled script.
class TCommandProgram
{
public:
    TCommandProgram();
    ~TCommandProgram();

    void Clear();
    // Tokenizes a whole text and builds the instructions.
    void Build(const char* text);
    // The bind pass: resolves every command and lets commands store what they resolve.
    void Bind();
    // Writes the compiled form; 0, or 1 when the stream took fewer bytes.
    int SaveToStream(TStream* stream);
    // 0; 1 header shorter than 20 bytes; 2 wrong magic; 3 stamp differs from the registry;
    // 4 names or instructions incomplete or malformed; 5 a stored index does not match the registry.
    int LoadFromStream(TStream* stream);
    void _Execute();

    int GetInstructionCount() const { return instructions.GetCount(); }
    TCommandInstruction& GetInstruction(int i) { return instructions[i]; }
    int GetNameCount() const { return names.GetCount(); }
    int32_t GetNameHash(int i) const { return names[i]; }

public:
    DArray<TName, 0> tokens;
    DArray<int32_t, 0> names;   // sorted ascending (signed)
    DArray<TCommandInstruction, 0> instructions;

private:
    void _AddName(int32_t hash);
    void _Tokenize(const char* text);
    void _BuildInstructions();
};

enum
{
    kProgramMagic = 0x30317063,   // "cp10"
    kProgramHeaderSize = 20,
    kProgramMaxNamesSize = 65536,
};

class TCommandManager : public TManager, public TClusterMethods
{
public:
    TCommandManager();
    ~TCommandManager() override;

    // Registration (static initialisers).
    int AddCommand(const char* name, const char* title, const char* help, TCommand* command, int hidden);
    int RegisterVariable(const char* name, TVariable* variable, TName description);

    // Lookups: positions in the sorted sets (-1 when missing).
    int FindCommandIndex(TName name) const { return commands.Find(name); }
    int FindVariableIndex(TName name) const { return variables.Find(name); }
    TCommand* FindCommand(TName name);
    TVariable* FindVariable(TName name);
    int GetCommandCount() const { return commands.GetCount(); }
    int GetVariableCount() const { return variables.GetCount(); }
    TCommand* GetCommand(int index) { return commands[index].value; }
    TVariable* GetVariable(int index) { return variables[index].value; }
    // Commands x 1000 + variables: the stamp of compiled programs.
    uint32_t GetRegistryStamp() const;

    // Output.
    void SetListener(TCommandMethods* methods) { listener = methods; }
    TCommandMethods* GetListener() { return listener; }
    void Print(const char* format, ...);
    void PrintError(const char* format, ...);
    // Parameter-count checks: print the Part's messages and answer false when the count is wrong.
    bool CheckParameters(const TCommandInstruction* instruction, int required);
    bool CheckMinimumParameters(const TCommandInstruction* instruction, int required);

    // Typed lines and binds: tokenize, build, bind and execute in memory.
    void ExecuteLine(const char* text);

    // Binds.
    int AddBind(const char* keyText, const char* command);
    int AddToggle(const char* keyText, TVariable* variable);
    int RemoveBinds(const char* keyText);
    void ClearBinds();
    int GetBindCount() const { return binds.GetCount(); }
    TCommandBind& GetBind(int index) { return binds[index]; }
    // Sets the pending flag of every bind of this key (key index and the modifier bits 1, 2, 4).
    void SetBindsPending(uint32_t modifiers, int key);

    // Completion of a partly typed line.
    void Complete(const char* text, TCompletionList* candidates, TCompletionList* descriptions);
    // Variable-name completion ("%s%s " with the value in the colour of its state).
    void CompleteVariable(const char* prefix, const char* word, TCompletionList* candidates,
                          TCompletionList* descriptions);

    // Scripts: 0 success, 1 not compiled, 2 the cache could not be reopened.
    int Execute(const char* scriptName);
    int __SystemExecute(const char* scriptName);
    // 0, 1 source missing, 2 cache file not writable.
    int Compile(const char* cachePath, const char* sourcePath);
    // Writes the user configuration scripts selected by the mask (bits 0..3).
    int Save(int mask);
    // Deletes every compiled program of this application.
    void __PurgeCache();
    // The folder of the compiled programs (created with mode 0700); null when it cannot be used.
    const char* GetCacheFolder();
    // The cache file of a script; null when the cache folder cannot be used.
    const char* GetCachePath(const char* scriptName);

    // Environment.
    int SetEnvironment(TName name, TName value);
    int SetEnvironment(const char* name, const char* value);
    const char* GetEnvironment(TName name);
    const char* ExpandEnvironment(const char* text);
    void ExpandEnvironmentTo(const char* text, char* buffer);
    void ExpandEnvironmentW(const char16_t* text, char16_t* buffer, int capacity);

    // Execution state.
    TCommandInstruction* GetCurrentInstruction() { return currentInstruction; }
    void SetCurrentInstruction(TCommandInstruction* instruction) { currentInstruction = instruction; }
    TName GetCurrentScript() const { return currentScript; }
    void SetMessagesEnabled(int enabled) { messagesEnabled = enabled; }

    // TManager: runs the pending binds.
    void UpdateManager(float step) override;

public:
    SSet<TMapKey<TName, TCommand*>, kCommandMaxCommands, TName, 0> commands;
    SSet<TMapKey<TName, TVariable*>, kCommandMaxVariables, TName, 0> variables;
    TCommandMethods* listener;
    SArray<TCommandBind, kCommandMaxBinds, 0> binds;
    SSet<TMapKey<TName, TName>, kCommandMaxEnvironment, TName, 0> environment;
    int32_t messagesEnabled;
    TCommandInstruction* currentInstruction;
    TName currentScript;

    // Translation of a text id in the current language (installed by the localization manager), or null.
    const char16_t* (*textTranslator)(TName id);
    // Writes the "action.bind" lines of the input actions (installed by the input manager), or null.
    void (*inputActionWriter)(TStream* stream);

private:
    // Appends an empty bind of the key (a toggle when variable is set); null when the list is full.
    TCommandBind* _NewBind(const char* keyText, TVariable* variable);
    int _LoadProgram(const char* method, const char* source, const char* cache, TCommandProgram* program);
    const char* _ValueText(TName value, int* length);
    // Replaces the environment references of a terminated text in its buffer (cut to size - 1).
    void _ExpandInPlace(char* buffer, int size);
    int32_t executeDepth;
};

// The command manager (registered as "Command").
extern TCommandManager* gCommandManager;

// Decimal integer: optional blanks, optional sign and leading digits (0 without digits), saturated to 32 bits.
int __ParseDecimalInt(const char* text);

// The script tokenizer: onToken(context, text, quoted) for every token (at most 127 characters),
// onEnd(context) at every end of statement. Registers nothing.
void __TokenizeCommandText(const char* text, void (*onToken)(void* context, const char* text, int quoted),
                           void (*onEnd)(void* context), void* context);

// The process command line as one text (arguments separated by blanks, those holding blanks in double
// quotes), cut to size - 1 characters; returns its length.
int __GetCommandLine(char* buffer, int size);
// Applies the parameters of a command-line text ("windowed", "detaillevel", "sound_enabled"; the
// first token, the program, is skipped). The text is split in place.
int __ApplyCommandLine(char* text);

// Name text with '_' replaced by '.' (the registered form of class-derived names), in a 128-character string.
void __DottedName(const char* text, SString<kCommandNameSize>* out);

// Holds a command instance and registers it.
template <class T>
class TCommandDefinition
{
public:
    TCommandDefinition(const char* name, const char* title, const char* help, int hidden)
    {
        gCommandManager->AddCommand(name, title, help, &command, hidden);
    }
    T command;
};

// Command definition: ONDA_COMMAND(name, title, help, hidden) { body of Execute(instruction, flag) }.
// With completion: ONDA_COMMAND_CLASS(name) <members> ONDA_COMMAND_END(name, title, help, hidden), then
// define TCommand<name>::Execute.
#define ONDA_COMMAND_CLASS(cmd)                                                                                    \
    class TCommand##cmd : public TCommand                                                                          \
    {                                                                                                              \
    public:                                                                                                        \
        int Execute(TCommandInstruction* instruction, int flag) override;

#define ONDA_COMMAND_END(cmd, title, help, hidden)                                                                 \
    }                                                                                                              \
    ;                                                                                                              \
    static TCommandDefinition<TCommand##cmd> sCommandDefinition##cmd(#cmd, title, help, hidden);

#define ONDA_COMMAND(cmd, title, help, hidden)                                                                     \
    ONDA_COMMAND_CLASS(cmd)                                                                                        \
    ONDA_COMMAND_END(cmd, title, help, hidden)                                                                     \
    int TCommand##cmd::Execute([[maybe_unused]] TCommandInstruction* instruction, [[maybe_unused]] int flag)

// Variable definition: ONDA_VARIABLE(name, TVariableValue::Int(1), flags, "description") { change handler }.
#define ONDA_VARIABLE(var, initial, flags, description)                                                            \
    class T##var##Variable : public TVariable                                                                      \
    {                                                                                                              \
    public:                                                                                                        \
        T##var##Variable() : TVariable(#var, description, flags) { value = initial; }                              \
        void OnChange() override;                                                                                  \
    };                                                                                                             \
    static T##var##Variable sVariable##var;                                                                        \
    void T##var##Variable::OnChange()
