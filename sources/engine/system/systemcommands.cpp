// The engine framework's own commands and variables: manager systems and lifecycle, directories,
// drivers, listings, variables, binds, environment, scripts, saving, compression and script functions.

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/compression/compression.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/directory.h"
#include "core/system/log.h"
#include "core/system/plugin.h"
#include "core/system/timer.h"
#include "engine/system/command.h"
#include "engine/system/devicecontrol.h"
#include "engine/system/manager.h"
#include "engine/system/scriptservice.h"

// Defines console commands and variables that check their parameters and forward to the managers,
// plugins, files and the script service. A command is called with a non-zero flag for the bind
// pass, in which set, reset and command_toggle store their variable's index in the instruction,
// and with flag 0 for the run, which reads that index back; other commands leave the bind pass at
// once. Failures are printed, not returned: the result is 0 either way. The device hooks and the
// script service start as null, so their users test them first.
TDeviceControl gDeviceControl = {nullptr, nullptr, nullptr};
// Stays null until a subsystem assigns it; the script commands go through NeedsScriptService or
// test it themselves.
TScriptService* gScriptService = nullptr;

namespace
{
TCommandManager* CM()
{
    // Reads the global on each call, so nothing here keeps a pointer from before the command
    // manager was set.
    return gCommandManager;
}

const char* Filter(const TCommandInstruction* instruction)
{
    // Without a parameter the filter is "", which strstr finds in any text, so the listing is
    // complete. The match is case-sensitive and may lie anywhere in the text.
    return instruction->parameterCount > 0 ? instruction->GetText(0) : "";
}

int AddToList(TCommandInstruction* instruction, int flag, int list)
{
    // Shared body of the four manager_*_add commands. The flag is tested first, so the bind pass
    // neither changes a list nor prints an error.
    if (flag || !CM()->CheckMinimumParameters(instruction, 1))
        return 0;
    TManager* manager = gManagerManager->FindManager(instruction->parameter[0]);
    if (!manager)
    {
        CM()->PrintError("'%s': undeclared manager", instruction->GetText(0));
        return 0;
    }
    // The second parameter is optional and counts as 0 when left out.
    int value = instruction->parameterCount > 1 ? instruction->GetInt(1) : 0;
    switch (list)
    {
    case kManagerListInitialize:
        gManagerManager->AddInitializeManager(manager, value);
        break;
    case kManagerListFinalize:
        gManagerManager->AddFinalizeManager(manager, value);
        break;
    case kManagerListRender:
        gManagerManager->AddRenderManager(manager, value);
        break;
    // kManagerListUpdate arrives here, as would any list value without a case of its own.
    default:
        gManagerManager->AddUpdateManager(manager, value);
        break;
    }
    return 0;
}

// The lifecycle commands: no parameters, one operation of the registry.
int RunLifecycle(TCommandInstruction* instruction, int flag, void (TManagerManager::*operation)())
{
    // The flag test keeps the bind pass from starting or stopping managers; a stray parameter
    // stops the command as well.
    if (flag || !CM()->CheckParameters(instruction, 0))
        return 0;
    (gManagerManager->*operation)();
    return 0;
}

// Bind pass: the position of the variable named by parameter p goes into word w (-1 when none).
int BindVariable(TCommandInstruction* instruction, int p, int w)
{
    // Stores an index rather than a pointer. A missing parameter gives -1, which BoundVariable
    // later reports, so the bind pass itself stays silent.
    instruction->word[w] = instruction->parameterCount > p ? CM()->FindVariableIndex(instruction->parameter[p]) : -1;
    return 0;
}

// The variable that the bind pass found for parameter p (in word w); an undeclared one is reported.
TVariable* BoundVariable(const TCommandInstruction* instruction, int p, int w)
{
    // p and w must be the pair that BindVariable was given: w finds the variable, p only supplies
    // the name for the error text.
    int index = instruction->word[w];
    // The range test catches the -1 of an unknown name before it can be used as an index.
    if (index >= 0 && index < CM()->GetVariableCount())
        return CM()->GetVariable(index);
    CM()->PrintError("'%s': undeclared variable", instruction->GetText(p));
    return nullptr;
}

// Hexadecimal digits after "0x": 0-9, a-f and A-F give their value, any other character 0.
int ParseHex(const char* digits)
{
    // Unsigned, so that overflow wraps: of more than eight digits the last eight count.
    uint32_t value = 0;
    for (; *digits; ++digits)
    {
        char c = *digits;
        uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        // "1F" gives 1 * 16 + 15 = 31. A foreign character still takes a place: "1g" gives 16.
        value = value * 16u + d;
    }
    return static_cast<int>(value);
}

bool NeedsScriptService()
{
    // Prints the error itself, so callers just return. They test the flag first, or the message
    // would also appear in the bind pass.
    if (gScriptService)
        return true;
    CM()->PrintError("no script service");
    return false;
}
}  // namespace

// A command whose parameter number `at` (counted from 1) completes as a variable name; the macro
// is followed by the body of its Execute(instruction, flag).
#define ONDA_VARIABLE_COMMAND(cmd, at, title, help)                                                                \
    ONDA_COMMAND_CLASS(cmd)                                                                                        \
    void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,            \
                  TCompletionList* descriptions) override                                                          \
    {                                                                                                              \
        if (completeCount == at)                                                                                   \
            CM()->CompleteVariable(prefix, word, candidates, descriptions);                                        \
    }                                                                                                              \
    ONDA_COMMAND_END(cmd, title, help, 0)                                                                          \
    int TCommand##cmd::Execute(TCommandInstruction* instruction, int flag)

// ---------------------------------------------------------------------------
// Manager systems and lifecycle (hidden)

ONDA_COMMAND(manager_system_create, nullptr, nullptr, 1)
{
    if (flag || !CM()->CheckParameters(instruction, 1))
        return 0;
    // The name is handed over as it is; an outcome of the call is not looked at here.
    gManagerManager->__CreateSystem(instruction->parameter[0]);
    return 0;
}

ONDA_COMMAND(manager_system_activate, nullptr, nullptr, 1)
{
    if (flag || !CM()->CheckParameters(instruction, 1))
        return 0;
    gManagerManager->__ActivateSystem(instruction->parameter[0]);
    return 0;
}

ONDA_COMMAND(manager_initialize_add, nullptr, nullptr, 1)
{
    // The four add commands differ in the list constant alone; the checks and the error for an
    // unknown manager are in AddToList.
    return AddToList(instruction, flag, kManagerListInitialize);
}

ONDA_COMMAND(manager_finalize_add, nullptr, nullptr, 1)
{
    return AddToList(instruction, flag, kManagerListFinalize);
}

ONDA_COMMAND(manager_update_add, nullptr, nullptr, 1)
{
    return AddToList(instruction, flag, kManagerListUpdate);
}

ONDA_COMMAND(manager_render_add, nullptr, nullptr, 1)
{
    return AddToList(instruction, flag, kManagerListRender);
}

ONDA_COMMAND(manager_render_inherit, nullptr, nullptr, 1)
{
    if (flag || !CM()->CheckParameters(instruction, 1))
        return 0;
    // The system must already exist under this name; otherwise an error is printed and no render
    // list changes.
    TManagerSystem* system = gManagerManager->__FindSystem(instruction->parameter[0]);
    if (!system)
    {
        CM()->PrintError("'%s': undeclared manager system", instruction->GetText(0));
        return 0;
    }
    gManagerManager->InheritRenderManagers(system);
    return 0;
}

ONDA_COMMAND(manager_initialize, nullptr, nullptr, 1)
{
    // The four lifecycle commands pass a member function to RunLifecycle, which calls it on
    // gManagerManager. Their order is up to whoever issues the commands; nothing here enforces it.
    return RunLifecycle(instruction, flag, &TManagerManager::Initialize);
}

ONDA_COMMAND(manager_begin, nullptr, nullptr, 1)
{
    return RunLifecycle(instruction, flag, &TManagerManager::Begin);
}

ONDA_COMMAND(manager_end, nullptr, nullptr, 1)
{
    return RunLifecycle(instruction, flag, &TManagerManager::End);
}

ONDA_COMMAND(manager_finalize, nullptr, nullptr, 1)
{
    return RunLifecycle(instruction, flag, &TManagerManager::Finalize);
}

// ---------------------------------------------------------------------------
// Directories and drivers (hidden)

ONDA_COMMAND(system_directory, nullptr, nullptr, 1)
{
    if (flag || !CM()->CheckParameters(instruction, 1))
        return 0;
    gFileStreamManager->SetRoot(instruction->parameter[0]);
    return 0;
}

ONDA_COMMAND(user_directory, nullptr, nullptr, 1)
{
    if (flag || !CM()->CheckParameters(instruction, 1))
        return 0;
    char path[kCommandEnvironmentValue];
    // Expanded once, before both uses, so the user directory and the environment entry
    // "directoryuser" get the same finished path.
    CM()->ExpandEnvironmentTo(instruction->GetText(0), path);
    __SetUserDirectory(path);
    CM()->SetEnvironment("directoryuser", path);
    return 0;
}

ONDA_COMMAND(system_driver, nullptr, nullptr, 1)
{
    if (flag || !CM()->CheckParameters(instruction, 2))
        return 0;
    // Takes exactly two names and passes them on in the order typed.
    gPluginManager->CreatePlugin(instruction->parameter[0], instruction->parameter[1]);
    return 0;
}

// ---------------------------------------------------------------------------
// Listings

ONDA_COMMAND(command_list, "list commands", "List all console commands.", 0)
{
    if (flag)
        return 0;
    const char* filter = Filter(instruction);
    for (int i = 0; i < CM()->GetCommandCount(); ++i)
    {
        TCommand* command = CM()->GetCommand(i);
        // Hidden commands are left out even when the filter matches them.
        if (command->hidden || !strstr(command->name.GetString(), filter))
            continue;
        CM()->Print("   %s|200^k%s", command->name.GetString(), command->title);
    }
    return 0;
}

ONDA_COMMAND(variables_list, "list variables", "List console variables.", 0)
{
    if (flag)
        return 0;
    const char* filter = Filter(instruction);
    for (int i = 0; i < CM()->GetVariableCount(); ++i)
    {
        TVariable* v = CM()->GetVariable(i);
        if (!strstr(v->name.GetString(), filter))
            continue;
        // Never-saved wins over modified: a variable with both flags shows 'l', a modified one
        // 'F', the rest 'k'.
        char colour = (v->flags & kVariableNeverSaved) ? 'l' : ((v->flags & kVariableModified) ? 'F' : 'k');
        CM()->Print("   %s|320^%c%s", v->name.GetString(), colour, v->value.GetScriptText());
    }
    return 0;
}

ONDA_COMMAND(variables_help, "variables description", "Diaply description for console variables.", 0)
{
    if (flag)
        return 0;
    const char* filter = Filter(instruction);
    for (int i = 0; i < CM()->GetVariableCount(); ++i)
    {
        TVariable* v = CM()->GetVariable(i);
        // Filters by the variable's name, as variables_list does, not by the description that is
        // printed.
        if (!strstr(v->name.GetString(), filter))
            continue;
        CM()->Print("   %s|320^k%s", v->name.GetString(), v->description.GetString());
    }
    return 0;
}

ONDA_COMMAND(environment_list, "list environment variables", "List all environment variables.", 0)
{
    if (flag)
        return 0;
    const char* filter = Filter(instruction);
    TCommandManager* cm = CM();
    for (int i = 0; i < cm->environment.GetCount(); ++i)
    {
        const char* value = cm->environment[i].value.GetString();
        if (!strstr(value, filter))
            continue;
        cm->Print("   %s|200^k%s", cm->environment[i].key.GetString(), value);
    }
    return 0;
}

ONDA_COMMAND(environment_set, "set environment variable", "Set environment variable.", 0)
{
    if (flag || !CM()->CheckParameters(instruction, 2))
        return 0;
    // Both parameters are required, so a value cannot be left out to remove an entry.
    CM()->SetEnvironment(instruction->parameter[0], instruction->parameter[1]);
    return 0;
}

ONDA_COMMAND(manager_list, "list managers", "List engine managers.", 0)
{
    if (flag || !CM()->CheckParameters(instruction, 0))
        return 0;
    for (int i = 0; i < gManagerManager->GetManagerCount(); ++i)
    {
        TManager* m = gManagerManager->GetManager(i);
        // The implementation is shown only where it differs from the manager's name; otherwise the
        // column stays empty.
        const char* implementation = m->implementationName == m->name ? TName().GetString()
                                                                       : m->implementationName.GetString();
        CM()->Print("   %s|200%s", m->name.GetString(), implementation);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Scripts, quitting

namespace
{
// One command file found for the completion of exec: its name, cut to 63 characters, and its size
// in bytes, 0 when the size could not be read.
struct TScriptFile
{
    char name[64];
    uint32_t size;
};
// Filled by the first completion of exec and kept from then on; a file added to the folder later
// does not show up as a candidate.
DArray<TScriptFile, 0> sScriptFiles;
int sScriptFilesSearched = 0;
}  // namespace

ONDA_COMMAND_CLASS(exec)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override;
ONDA_COMMAND_END(exec, "execute file", "Execute command file.", 0)

int TCommandexec::Execute(TCommandInstruction* instruction, int flag)
{
    if (flag || !CM()->CheckParameters(instruction, 1))
        return 0;
    // The name goes on as typed; the list of found files serves completion alone, so a file
    // missing from it can still be named.
    CM()->Execute(instruction->GetText(0));
    return 0;
}

void TCommandexec::Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
                            TCompletionList* descriptions)
{
    if (completeCount != 1)
        return;
    if (!sScriptFilesSearched)
    {
        // Set before the search, so that an empty or missing folder is not searched again at each
        // completion.
        sScriptFilesSearched = 1;
        TFileFind find("system/*.ocom");
        while (find.IsValid())
        {
            TScriptFile file;
            FormatStringN(file.name, sizeof(file.name), "%s", find.GetName());
            char path[320];
            // The search yields bare names, so the folder is put in front again for stat.
            FormatStringN(path, sizeof(path), "system/%s", find.GetName());
            struct stat st;
            file.size = stat(path, &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
            sScriptFiles.Add(file);
            // A non-zero result of Next ends the search, in addition to the IsValid test of the
            // loop.
            if (find.Next() != 0)
                break;
        }
    }
    for (int i = 0; i < sScriptFiles.GetCount(); ++i)
    {
        char base[64];
        FormatStringN(base, sizeof(base), "%s", sScriptFiles[i].name);
        // Cuts at the first dot, in a copy, so the cached name keeps its extension: "start.ocom"
        // is offered as "start".
        if (char* dot = strchr(base, '.'))
            *dot = 0;
        __AddCompletion(candidates, "%s%s ", prefix, base);
        // One description per candidate, added in the same order, so that the two lists stay
        // parallel.
        __AddCompletion(descriptions, "|100^>%db", static_cast<int>(sScriptFiles[i].size));
    }
}

ONDA_COMMAND(quit, "quit application", "Quit the application.", 0)
{
    if (flag)
        return 0;
    LogMessage("TCommandquit::Execute", "quit");
    // The hook is null until a device sets it; without one the command reports that and the
    // application keeps running.
    if (gDeviceControl.quit)
        gDeviceControl.quit();
    else
        CM()->PrintError("no render device to quit");
    return 0;
}

ONDA_COMMAND(terminate, "terminate application immediately", "Terminate the application immediately.", 0)
{
    if (flag)
        return 0;
    LogMessage("TCommandterminate::Execute", "terminate");
    // The main log writes every line through at once; the process then ends without running static
    // destructors, which would tear down objects that worker threads still use.
    fflush(nullptr);
    // _exit does not flush stdio buffers, which is why fflush(nullptr) has to come first. A POSIX
    // parent sees just the low eight bits of the status: 1337 - 5 * 256 = 57.
    _exit(1337);
}

ONDA_COMMAND(command_save, "save command volatiles", "Save command variables, command bindings and input actions.", 0)
{
    if (flag)
        return 0;
    CM()->Save(15);
    return 0;
}

ONDA_COMMAND(compress, "compress file", "Compress file.", 0)
{
    if (flag || !CM()->CheckParameters(instruction, 2))
        return 0;
    // 1 means the source could not be opened, 2 the target; any other non-zero code gets the
    // general message. Success prints nothing.
    int result = CompressFile(instruction->GetText(0), instruction->GetText(1));
    if (result == 1)
        CM()->PrintError("unable to open file '%s'", instruction->GetText(0));
    else if (result == 2)
        CM()->PrintError("unable to open file '%s'", instruction->GetText(1));
    else if (result != 0)
        CM()->PrintError("unable to compress '%s' into '%s'", instruction->GetText(0), instruction->GetText(1));
    return 0;
}

// ---------------------------------------------------------------------------
// Variables

ONDA_VARIABLE_COMMAND(set, 1, "set variable", "Set variable value.")
{
    // The index of parameter 0 goes into word 0; the run below must read the same pair.
    if (flag)
        return BindVariable(instruction, 0, 0);
    // Stands behind the bind branch, so a call with too few parameters is reported in the run and
    // not twice.
    if (!CM()->CheckMinimumParameters(instruction, 2))
        return 0;
    TVariable* variable = BoundVariable(instruction, 0, 0);
    if (!variable)
        return 0;
    // The variable's own type decides how the text is read; set does not change the type.
    switch (variable->value.type)
    {
    case kValueInt:
    {
        const char* text = instruction->GetText(1);
        // The length test sends a bare "0x" to GetInt. "0x1F" sets 31; the x must be lower case,
        // and a sign in front also leads to GetInt.
        if (strlen(text) > 2 && text[0] == '0' && text[1] == 'x')
            variable->SetInt(ParseHex(text + 2));
        else
            variable->SetInt(instruction->GetInt(1));
        break;
    }
    case kValueFloat:
        variable->SetFloat(instruction->GetFloat(1));
        break;
    case kValueFloat4:
    {
        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Components left out become 0: "set v 1 2" stores (1, 2, 0, 0). Values after the fourth
        // are ignored.
        for (int i = 0; i < 4 && i + 1 < instruction->parameterCount; ++i)
            v[i] = instruction->GetFloat(i + 1);
        variable->SetFloat4(v[0], v[1], v[2], v[3]);
        break;
    }
    case kValueName:
        variable->SetName(instruction->parameter[1]);
        break;
    // A variable of another type is left as it is, without a message.
    default:
        break;
    }
    return 0;
}

ONDA_VARIABLE_COMMAND(reset, 1, "reset variable", "Reset variable value as default value.")
{
    // Same word and parameter as in set, since the variable is the first parameter here too.
    if (flag)
        return BindVariable(instruction, 0, 0);
    if (!CM()->CheckMinimumParameters(instruction, 1))
        return 0;
    TVariable* variable = BoundVariable(instruction, 0, 0);
    if (!variable)
        return 0;
    variable->flags &= ~static_cast<uint32_t>(kVariableModified);
    return 0;
}

// ---------------------------------------------------------------------------
// Binds

ONDA_COMMAND(bind_list, "list command binds", "Liat all command binds.", 0)
{
    if (flag)
        return 0;
    const char* filter = Filter(instruction);
    TCommandManager* cm = CM();
    for (int i = 0; i < cm->GetBindCount(); ++i)
    {
        TCommandBind& bind = cm->GetBind(i);
        if (!strstr(bind.GetCommandText(-1), filter))
            continue;
        char key[64];
        FormatStringN(key, sizeof(key), "%s", bind.key.ToString());
        // Three forms: a toggle shows its variable and current value, a bind with one command fits
        // on one line, and the rest list their commands by index below the key.
        if (bind.variable)
            cm->Print("   ^F%s|150^.%s (%d)", key, bind.variable->name.GetString(), bind.variable->value.GetInt());
        else if (bind.count == 1)
            cm->Print("   ^F%s|150^D%s", key, bind.command[0].GetString());
        else
        {
            cm->Print("   ^F%s", key);
            for (int c = 0; c < bind.count; ++c)
                cm->Print("      [%d] ^D%s", c, bind.command[c].GetString());
        }
    }
    return 0;
}

ONDA_COMMAND(command_bind, "binds command to input", "Binds user console command to the input.", 0)
{
    if (flag || !CM()->CheckMinimumParameters(instruction, 2))
        return 0;
    TCommandManager* cm = CM();
    // A non-zero result means that no bind was added; going on would attach the further commands
    // to an older bind.
    if (cm->AddBind(instruction->GetText(0), instruction->GetText(1)) != 0)
        return 0;
    // Relies on AddBind putting the new bind last. The reference is used at once, before another
    // bind can be added.
    TCommandBind& bind = cm->GetBind(cm->GetBindCount() - 1);
    // Parameters from the third on are further commands of the same bind: a key followed by a, b
    // and c makes one bind that runs a with b and c added. The first command refused ends the
    // loop, and those already added stay.
    for (int i = 2; i < instruction->parameterCount; ++i)
        if (bind.AddCommand(instruction->GetText(i)) != 0)
            break;
    return 0;
}

ONDA_VARIABLE_COMMAND(command_toggle, 2, "toggle variable", "Toggled a variable to the input.")
{
    // The key comes first and the variable second, so the bind pass uses parameter 1 and word 1,
    // while the macro's position counts from 1 and is 2.
    if (flag)
        return BindVariable(instruction, 1, 1);
    if (!CM()->CheckParameters(instruction, 2))
        return 0;
    TVariable* variable = BoundVariable(instruction, 1, 1);
    if (!variable)
        return 0;
    // The toggle is given the variable itself, not its name, so an unknown name has to be caught
    // above.
    CM()->AddToggle(instruction->GetText(0), variable);
    return 0;
}

ONDA_COMMAND_CLASS(command_unbind)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    if (completeCount != 1)
        return;
    // "all" is offered ahead of the keys because Execute treats it as a word of its own.
    __AddCompletion(candidates, "%sall ", prefix);
    __AddCompletion(descriptions, "delete all binds");
    TCommandManager* cm = CM();
    for (int i = 0; i < cm->GetBindCount(); ++i)
    {
        TCommandBind& bind = cm->GetBind(i);
        __AddCompletion(candidates, "%s%s ", prefix, bind.key.ToString());
        // A toggle has its variable as description, marked "[var]"; other binds show their command
        // text.
        if (bind.variable)
            __AddCompletion(descriptions, "[var] %s", bind.variable->name.GetString());
        else
            __AddCompletion(descriptions, "%s", bind.GetCommandText(-1));
    }
}
ONDA_COMMAND_END(command_unbind, "unbinds command", "Unbinds user commands.", 0)

int TCommandcommand_unbind::Execute(TCommandInstruction* instruction, int flag)
{
    if (flag || !CM()->CheckParameters(instruction, 1))
        return 0;
    // The comparison is exact: "All" is taken as a key name.
    if (strcmp(instruction->GetText(0), "all") == 0)
        CM()->ClearBinds();
    else
        CM()->RemoveBinds(instruction->GetText(0));
    return 0;
}

ONDA_COMMAND_CLASS(help)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    if (completeCount != 1)
        return;
    TCommandManager* cm = CM();
    // Once the word is a complete command name there is nothing left to suggest, even if longer
    // names contain it.
    if (cm->FindCommand(TName::FromText(word)))
        return;
    for (int i = 0; i < cm->GetCommandCount(); ++i)
    {
        TCommand* command = cm->GetCommand(i);
        // Here the word alone is searched in the command name, anywhere in it, and hidden commands
        // are not suggested.
        if (command->hidden || !strstr(command->name.GetString(), word))
            continue;
        __AddCompletion(candidates, "%s %s", prefix, command->name.GetString());
        __AddCompletion(descriptions, "%s", command->title);
    }
}
ONDA_COMMAND_END(help, "help for commands", "Displays help for specific command.", 0)

int TCommandhelp::Execute(TCommandInstruction* instruction, int flag)
{
    if (flag || !CM()->CheckParameters(instruction, 1))
        return 0;
    // Looked up by exact name, unlike the substring match of the completion.
    TCommand* command = CM()->FindCommand(instruction->parameter[0]);
    if (!command)
    {
        CM()->PrintError("'%s': undeclared command", instruction->GetText(0));
        return 0;
    }
    // Passed through "%s" so that a percent sign in a help text is not read as a format.
    CM()->Print("%s", command->help);
    return 0;
}

// ---------------------------------------------------------------------------
// Script functions

ONDA_COMMAND(script_rebuild, "rebuild scripts", "Recompile scripts.", 0)
{
    // The flag is tested first; the bind pass would otherwise print the missing-service error too.
    if (flag || !NeedsScriptService())
        return 0;
    gScriptService->Rebuild();
    return 0;
}

ONDA_COMMAND(script_save, "save script", "Save scripts.", 0)
{
    // The service is checked before the file is opened, so without one no file is created or
    // overwritten.
    if (flag || !CM()->CheckParameters(instruction, 1) || !NeedsScriptService())
        return 0;
    TFileStream stream;
    // Open returns 1 on success, while many other calls here return 0.
    if (stream.Open(instruction->GetText(0), kStreamWrite) != 1)
    {
        CM()->PrintError("unable to open file '%s'", instruction->GetText(0));
        return 0;
    }
    gScriptService->Save(&stream);
    return 0;
}

ONDA_COMMAND(script_load, "load script", "Load scripts.", 0)
{
    if (flag || !CM()->CheckParameters(instruction, 1) || !NeedsScriptService())
        return 0;
    TFileStream stream;
    // A file that cannot be opened ends the command before the service is called, so the scripts
    // stay as they are.
    if (stream.Open(instruction->GetText(0), kStreamRead) != 1)
    {
        CM()->PrintError("unable to open file '%s'", instruction->GetText(0));
        return 0;
    }
    gScriptService->Load(&stream);
    return 0;
}

ONDA_COMMAND_CLASS(script_run)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    // Tests the service directly instead of calling NeedsScriptService, which would print an error
    // while the user is still typing.
    if (completeCount != 1 || !gScriptService)
        return;
    for (int i = 0; i < gScriptService->GetFunctionCount(); ++i)
    {
        TScriptFunction* function = gScriptService->GetFunction(i);
        __AddCompletion(candidates, "%s%s ", prefix, function->GetName().GetString());
        // Thread functions are marked behind their return type; the candidate itself looks the
        // same for both kinds.
        if (function->IsThreadFunction())
            __AddCompletion(descriptions, "%s ^l(thread function)", function->GetReturnType().GetString());
        else
            __AddCompletion(descriptions, "%s", function->GetReturnType().GetString());
    }
}
ONDA_COMMAND_END(script_run, "run script", "Run script function.", 0)

int TCommandscript_run::Execute(TCommandInstruction* instruction, int flag)
{
    if (flag || !CM()->CheckMinimumParameters(instruction, 1) || !NeedsScriptService())
        return 0;
    TScriptFunction* function = gScriptService->FindFunction(instruction->parameter[0]);
    if (!function)
    {
        CM()->PrintError("undefined '%s'", instruction->GetText(0));
        return 0;
    }
    const int parameters = function->GetParameterCount();
    // The function name counts as a parameter of the command: a function with two parameters needs
    // an instruction with three.
    if (instruction->parameterCount != parameters + 1)
    {
        CM()->PrintError("'%s' script function requires %d parameters", instruction->GetText(0), parameters);
        return 0;
    }
    // All types are checked before a slot is written, so a call refused for its third parameter
    // has not already changed the first two.
    for (int i = 0; i < parameters; ++i)
    {
        int type = function->GetParameter(i)->type;
        if (type != kValueInt && type != kValueFloat && type != kValueName)
        {
            CM()->PrintError("'%s' script function requires unsupported type", instruction->GetText(0));
            return 0;
        }
    }
    for (int i = 0; i < parameters; ++i)
    {
        // The slots belong to the function, and Run reads its arguments from them; the values
        // written here stay in the slots afterwards.
        TVariableValue* slot = function->GetParameter(i);
        switch (slot->type)
        {
        case kValueInt:
            slot->SetInt(instruction->GetInt(i + 1));
            break;
        case kValueFloat:
            slot->SetFloat(instruction->GetFloat(i + 1));
            break;
        // Just kValueName can get here, because the loop above has refused the other types.
        // Assigning the name alone leaves the slot's type unchanged.
        default:
            slot->name = instruction->parameter[i + 1];
            break;
        }
    }
    TVariableValue result;
    // Cleared so that GetText below does not read indeterminate bytes if the function stores
    // nothing. The cast to void* keeps compilers from warning about memset on a class type.
    memset(static_cast<void*>(&result), 0, sizeof(result));
    function->Run(&result);
    // The result is printed unless the declared return type is "void"; what Run itself returns is
    // not consulted.
    if (function->GetReturnType() != TName::FromText("void"))
    {
        const char* text = result.GetText();
        // The text may be null, and printing null through "%s" is undefined.
        CM()->Print("return %s", text ? text : "");
    }
    return 0;
}

ONDA_COMMAND(script_list, "list script functions", "List script functions.", 0)
{
    if (flag || !NeedsScriptService())
        return 0;
    const char* filter = Filter(instruction);
    for (int i = 0; i < gScriptService->GetFunctionCount(); ++i)
    {
        TScriptFunction* function = gScriptService->GetFunction(i);
        const char* functionName = function->GetName().GetString();
        // The filter looks at the function's name, not at its type or return type.
        if (!strstr(functionName, filter))
            continue;
        // Both branches print the same fields; thread functions get another colour code and a note
        // at the end.
        if (function->IsThreadFunction())
            CM()->Print("   ^F%s|320%s %s %d parameters(thread function)", functionName,
                        function->GetTypeName().GetString(), function->GetReturnType().GetString(),
                        function->GetParameterCount());
        else
            CM()->Print("   ^k%s|320%s %s %d parameters", functionName, function->GetTypeName().GetString(),
                        function->GetReturnType().GetString(), function->GetParameterCount());
    }
    return 0;
}

ONDA_COMMAND(script_status, "script status", "Script status.", 0)
{
    if (flag || !NeedsScriptService())
        return 0;
    for (int i = 0; i < gScriptService->GetInstanceCount(); ++i)
    {
        TScriptInstance* instance = gScriptService->GetInstance(i);
        TScriptFunction* function = instance->GetFunction();
        // An instance may have no function; its second column is then empty.
        CM()->Print("   %s|320%s", instance->GetName().GetString(), function ? function->GetName().GetString() : "");
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Variables of the framework

ONDA_VARIABLE(system_cpu, TVariableValue::Int(1), kVariableStartup, "system cpu(s)")
{
    // The variable shows the count applied: above 8 is clamped (with a warning), below 0 is 0.
    gManagerManager->__SetProcessorCount(value.GetInt());
    // Read back after the call, because the manager and not the typed value decides the count: a
    // request of 12 shows as 8.
    value.scalar.i = gManagerManager->GetWorkerCount();
}

ONDA_VARIABLE(timer_pause, TVariableValue::Int(0), 0, "Pause system timer.")
{
    if (value.GetInt() != 0)
    {
        // A device hook takes precedence over the plain timer, so the two are not both paused.
        // With neither present, just the variable's value changes.
        if (gDeviceControl.pauseTimer)
            gDeviceControl.pauseTimer();
        else if (gTimer)
            gTimer->SetPause(1);
    }
    else
    {
        // Resuming has its own hook and the same fallback; a device that sets one hook should set
        // both, or pausing and resuming would act on different timers.
        if (gDeviceControl.resumeTimer)
            gDeviceControl.resumeTimer();
        else if (gTimer)
            gTimer->SetPause(0);
    }
}

// The body is empty, so a change has no immediate effect beyond the stored name. The same goes for
// the three variables below.
ONDA_VARIABLE(command_save_variables, TVariableValue::Name("settings"), 0,
              "Filename used for variables for 'command.save' command.")
{
}

// Has its own default, "device", so startup variables are kept apart from the ordinary ones in
// "settings".
ONDA_VARIABLE(command_save_startupvariables, TVariableValue::Name("device"), 0,
              "Filename used for startup variables for 'command.save' command.")
{
}

// Shares the default "settings" with command_save_variables; each of the two can be renamed
// without affecting the other.
ONDA_VARIABLE(command_save_commandbinds, TVariableValue::Name("settings"), 0,
              "Filename used for command bindings for 'command.save' command.")
{
}

// Input actions have the default "actions", a name that none of the other three uses.
ONDA_VARIABLE(command_save_inputaction, TVariableValue::Name("actions"), 0,
              "Filename used for input actions for 'command.save' command.")
{
}
