// Command scripts: tokenizer, compiled programs and their cache, execution, environment references
// and the user configuration scripts.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/file.h"
#include "core/system/log.h"
#include "core/system/namemanager.h"
#include "core/system/text.h"
#include "core/system/timer.h"
#include "engine/system/command.h"

namespace
{
// Tokens are kept as one flat list, so the end of a statement is recorded in it as this marker
// name. _BuildInstructions splits the list at the markers.
constexpr char kEndOfStatement[] = "<__NC__>";
constexpr TName kEndName = TName::FromText(kEndOfStatement);

bool IsSeparator(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';';
}

// A run of digits, signs and points counts as numeric without a check of its form: "-1.5" passes,
// and so does "+-". An empty text does not. The answer decides which unquoted tokens have their
// text stored in the program.
bool IsNumericToken(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (!((*text >= '0' && *text <= '9') || *text == '+' || *text == '-' || *text == '.'))
            return false;
    return true;
}

// The name records have odd lengths, so the fields behind them can start at any address. Copying
// the bytes avoids an unaligned access, and the values keep the byte order of the machine.
void PutU16(uint8_t* p, uint16_t v)
{
    memcpy(p, &v, 2);
}
void PutU32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}
uint16_t GetU16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
uint32_t GetU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Last-write time in file-time ticks; 0 when the file does not exist.
uint64_t FileWriteTime(const char* path)
{
    struct stat st;
    // A folder or other special file counts as not existing, the same as a failed stat.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return __FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec).ticks;
}

int SetFileWriteTime(const char* path, uint64_t ticks)
{
    int64_t nanoseconds = 0;
    int64_t seconds = __FileTimeToUnix(TFileTime{ticks}, &nanoseconds);
    struct timespec times[2];
    times[0].tv_sec = 0;
    // The access time is left as it is and just the write time changes, since that is what
    // FileWriteTime reads back. The result is 0 on success and 1 on failure.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    return utimensat(AT_FDCWD, path, times, 0) == 0 ? 0 : 1;
}

// Creates one folder of ours (mode 0700) or checks an existing one: a real folder (not a link),
// owned by this user, closed to others (its mode is narrowed when it is not).
bool PrivateFolder(const char* path)
{
    // An existing entry is accepted for now. The checks below decide whether it can be used, and
    // lstat looks at a link itself instead of its target.
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // The mask covers the group and other bits: a mode of 0755 gives 055, so the folder is
    // narrowed to 0700, while 0700 gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && chmod(path, 0700) != 0)
        return false;
    return true;
}

// Creates the missing folders of an absolute path (mode 0700 for those created).
bool CreateFolders(const char* path)
{
    char part[512];
    size_t n = strlen(path);
    if (n >= sizeof(part))
        return false;
    // Starting at 1 skips the leading slash. "/a/b" makes "/a" when i reaches the second slash and
    // "/a/b" when i reaches the final zero.
    for (size_t i = 1; i <= n; ++i)
        if (path[i] == '/' || path[i] == 0)
        {
            memcpy(part, path, i);
            part[i] = 0;
            if (mkdir(part, 0700) != 0 && errno != EEXIST)
                return false;
        }
    // mkdir also reports EEXIST for a plain file, so the whole path is checked once more. Unlike
    // PrivateFolder, this follows links and accepts folders of other owners.
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Results are handed out as pointers to these buffers, so the next call of the same function
// overwrites them. Callers that need a path for longer copy it.
char sCacheFolder[256];
char sCachePath[256];
SString<kCommandOutputSize> sExpanded;
}  // namespace

// ---------------------------------------------------------------------------
// Tokenizer

// Splits a text into tokens: onToken(context, text, quoted) for each token, onEnd(context) for each
// end of statement ('\n' or ';' outside quotes and comments, and the '\n' that ends a comment).
void __TokenizeCommandText(const char* text, void (*onToken)(void*, const char*, int), void (*onEnd)(void*),
                           void* context)
{
    char token[kCommandTokenSize];
    int length = 0;
    bool pending = false;
    bool quoted = false;
    bool comment = false;
    int slashes = 0;

    auto endToken = [&](int wasQuoted) {
        token[length] = 0;
        onToken(context, token, wasQuoted);
        length = 0;
        pending = false;
    };
    auto addChar = [&](char c) {
        // A longer token is cut, not split: of 130 characters the first 127 are kept and the rest
        // are swallowed until the token ends.
        if (length < kCommandTokenSize - 1)
            token[length++] = c;
        pending = true;
    };

    for (const char* p = text; *p; ++p)
    {
        char c = *p;
        if (comment)
        {
            if (c == '\n')
            {
                // The line break that closes a comment also closes the statement in front of it. A
                // ';' inside the comment does nothing.
                comment = false;
                if (onEnd)
                    onEnd(context);
            }
            continue;
        }
        if (quoted)
        {
            // Inside quotes the closing quote is the one special character, so separators, line
            // breaks and slashes become part of the token. There is no escape for a quote. Two
            // quotes in a row give an empty token.
            if (c == '"')
            {
                quoted = false;
                endToken(1);
            }
            else
                addChar(c);
            continue;
        }
        // Any other character resets the count, so two slashes must be adjacent to open a comment.
        // A single slash stays in its token: "a/b" is one token.
        slashes = c == '/' ? slashes + 1 : 0;
        if (slashes == 2)
        {
            // The token that ran into the slashes is lost with the comment.
            length = 0;
            pending = false;
            slashes = 0;
            comment = true;
            continue;
        }
        if (IsSeparator(c))
        {
            // The token has to be delivered before the end of statement, or it would be counted to
            // the next one.
            if (pending)
                endToken(0);
            if ((c == '\n' || c == ';') && onEnd)
                onEnd(context);
            continue;
        }
        if (c == '"')
        {
            // A quote also ends an unquoted token it touches: abc"d e" gives the two tokens abc
            // and d e.
            if (pending)
                endToken(0);
            quoted = true;
            pending = true;
            continue;
        }
        addChar(c);
    }
    // A text that ends inside quotes gives the quoted text read so far.
    if (quoted)
        endToken(1);
    else if (pending && !comment)
        endToken(0);
}

// ---------------------------------------------------------------------------
// TCommandProgram

TCommandProgram::TCommandProgram() : tokens(), names(), instructions() {}

TCommandProgram::~TCommandProgram() {}

void TCommandProgram::Clear()
{
    tokens.Empty();
    names.Empty();
    instructions.Empty();
}

// Inserts by binary search, so the list must already be sorted; a hash that is present is not
// added twice. With 3 and 8 in the list, 5 goes down to lo = 1 and lands between them.
void TCommandProgram::_AddName(int32_t hash)
{
    int lo = 0, hi = names.GetCount();
    while (lo < hi)
    {
        int mid = (lo + hi) / 2;
        if (names[mid] == hash)
            return;
        if (names[mid] < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    names.Insert(lo, hash);
}

namespace
{
// Receives each token of __TokenizeCommandText. All of them enter the token list as names, but
// quoted and numeric ones also enter the name table, which SaveToStream writes with their texts
// because an instruction holds just the hashes.
void ProgramToken(void* context, const char* text, int quoted)
{
    TCommandProgram* program = static_cast<TCommandProgram*>(context);
    TName name(text);
    if (quoted || IsNumericToken(text))
        program->names.Add(name.value);   // sorted afterwards
    program->tokens.Add(name);
}

void ProgramEnd(void* context)
{
    static_cast<TCommandProgram*>(context)->tokens.Add(kEndName);
}
}  // namespace

void TCommandProgram::_Tokenize(const char* text)
{
    // ProgramToken appends hashes to the end of the name list without order. This position marks
    // where the sorted part stops.
    const int first = names.GetCount();
    __TokenizeCommandText(text, ProgramToken, ProgramEnd, this);
    // Enter the names collected by the tokenizer in sorted position.
    DArray<int32_t, 0> added;
    for (int i = first; i < names.GetCount(); ++i)
        added.Add(names[i]);
    // The unsorted tail must be gone before _AddName runs, because its binary search relies on a
    // sorted list. Going through it also removes duplicates.
    names.SetCount(first);
    for (int i = 0; i < added.GetCount(); ++i)
        _AddName(added[i]);
}

// Turns each stretch of tokens between two end markers into one instruction. The number counts
// statements, not lines, and empty ones count too: in "a; b", then a new line with "c", the
// command c is statement 3.
void TCommandProgram::_BuildInstructions()
{
    int statement = 1;
    int i = 0;
    const int n = tokens.GetCount();
    while (i < n)
    {
        if (tokens[i] == kEndName)
        {
            ++statement;
            ++i;
            continue;
        }
        int end = i;
        // The last statement of a text may have no marker behind it, so the end of the list closes
        // it as well.
        while (end < n && !(tokens[end] == kEndName))
            ++end;
        TCommandInstruction instruction;
        // SaveToStream writes the record as raw bytes, so unused parameter slots and the reserved
        // field need a defined value.
        memset(static_cast<void*>(&instruction), 0, sizeof(instruction));
        instruction.command = tokens[i];
        // The command itself is not counted: "set a 1" at i = 0 has end = 3 and gives 2
        // parameters. With 9 parameters the first 6 are kept, and the warning reports 3 ignored.
        int parameters = end - i - 1;
        if (parameters > kCommandMaxParameters)
        {
            LogWarning("TCommandProgram::Build", "statement %d: '%s' takes at most %d parameters, %d ignored", statement,
                       tokens[i].GetString(), kCommandMaxParameters, parameters - kCommandMaxParameters);
            parameters = kCommandMaxParameters;
        }
        instruction.parameterCount = parameters;
        for (int p = 0; p < parameters; ++p)
            instruction.parameter[p] = tokens[i + 1 + p];
        instruction.statement = static_cast<uint16_t>(statement);
        instruction.commandIndex = -1;
        // -1 stands for not resolved. LoadFromStream resets its copy to the same value before it
        // repeats the bind pass, so both places must agree or words that a command leaves alone
        // would differ.
        for (int w = 0; w < 4; ++w)
            instruction.word[w] = -1;
        // The name of an unknown command is stored with its text, so that _Execute can still print
        // it after the program was loaded from a file.
        if (!gCommandManager->FindCommand(instruction.command))
            _AddName(instruction.command.value);
        instructions.Add(instruction);
        i = end;
    }
}

// Nothing is cleared first. A second Build on the same object would go over the old tokens again
// and add their instructions twice, so call Clear before reusing a program.
void TCommandProgram::Build(const char* text)
{
    _Tokenize(text);
    _BuildInstructions();
}

// Must run after Build and before SaveToStream or _Execute, since both take the command indexes as
// they stand. Messages are off because commands are run here just to resolve their names, and a
// name that does not resolve is no error yet.
void TCommandProgram::Bind()
{
    TCommandManager* cm = gCommandManager;
    cm->messagesEnabled = 0;
    for (int i = 0; i < instructions.GetCount(); ++i)
    {
        TCommandInstruction& instruction = instructions[i];
        cm->currentInstruction = &instruction;
        // The index is a position in the sorted command set, so it holds for the present registry
        // alone. An unknown command keeps -1 and is reported when the program runs.
        instruction.commandIndex = cm->FindCommandIndex(instruction.command);
        if (instruction.commandIndex >= 0)
            cm->GetCommand(instruction.commandIndex)->Execute(&instruction, 1);
    }
    cm->currentInstruction = nullptr;
    cm->messagesEnabled = 1;
}

// Writes a 20-byte header, the name records and then the raw instructions. Names are walked twice,
// once to add up the size and once to write, and both loops must cut and count in the same way or
// the records would overrun the buffer.
int TCommandProgram::SaveToStream(TStream* stream)
{
    uint32_t namesSize = 0;
    for (int i = 0; i < names.GetCount(); ++i)
    {
        size_t length = strlen(TName::FromValue(names[i]).GetString());
        // The 7 extra bytes are 2 for the length, 4 for the hash and 1 for the final zero, so
        // "abc" takes 10.
        namesSize += static_cast<uint32_t>((length > 0xFFFF ? 0xFFFF : length) + 7);
    }
    const uint32_t count = static_cast<uint32_t>(instructions.GetCount());
    DArray<uint8_t, 0> bytes;
    // One name "abc" and two instructions make 20 + 10 + 2 * 56 = 142 bytes.
    bytes.SetCount(static_cast<int>(kProgramHeaderSize + namesSize + count * sizeof(TCommandInstruction)));
    uint8_t* p = bytes.GetData();
    // Header fields in order: magic, registry stamp, number of names, size of the name records in
    // bytes, number of instructions. LoadFromStream reads them at the same offsets.
    PutU32(p, kProgramMagic);
    PutU32(p + 4, gCommandManager->GetRegistryStamp());
    PutU32(p + 8, static_cast<uint32_t>(names.GetCount()));
    PutU32(p + 12, namesSize);
    PutU32(p + 16, count);
    p += kProgramHeaderSize;
    for (int i = 0; i < names.GetCount(); ++i)
    {
        const char* text = TName::FromValue(names[i]).GetString();
        size_t length = strlen(text);
        if (length > 0xFFFF)
            length = 0xFFFF;
        PutU16(p, static_cast<uint16_t>(length));
        PutU32(p + 2, static_cast<uint32_t>(names[i]));
        memcpy(p + 6, text, length);
        p[6 + length] = 0;
        p += length + 7;
    }
    if (count)
        memcpy(p, instructions.GetData(), count * sizeof(TCommandInstruction));
    int size = bytes.GetCount();
    // Everything goes out in a single write, and a short count is the failure the caller sees.
    return stream->Write(bytes.GetData(), size) == size ? 0 : 1;
}

int TCommandProgram::LoadFromStream(TStream* stream)
{
    Clear();
    uint8_t header[kProgramHeaderSize];
    if (stream->Read(header, kProgramHeaderSize) < kProgramHeaderSize)
        return 1;
    if (GetU32(header) != kProgramMagic)
        return 2;
    TCommandManager* cm = gCommandManager;
    // The stored indexes are positions in the registry, so a different number of commands or
    // variables makes the program unusable. A registry with equal counts but other entries passes
    // here and is caught by the index check further down.
    if (GetU32(header + 4) != cm->GetRegistryStamp())
        return 3;
    const uint32_t nameCount = GetU32(header + 8);
    const uint32_t namesSize = GetU32(header + 12);
    const uint32_t count = GetU32(header + 16);
    // The size comes from the file, so it is limited before memory is reserved for it.
    if (namesSize > kProgramMaxNamesSize)
    {
        LogError("TCommandProgram::LoadFromStream", "name size too big %d (max %d)", static_cast<int>(namesSize),
                 kProgramMaxNamesSize);
        return 4;
    }

    // Name records, each bounded by the declared size and checked against its hash.
    DArray<uint8_t, 0> buffer;
    buffer.SetCount(static_cast<int>(namesSize));
    if (namesSize && stream->Read(buffer.GetData(), static_cast<int>(namesSize)) < static_cast<int>(namesSize))
        return 4;
    const uint8_t* p = buffer.GetData();
    uint32_t position = 0;
    for (uint32_t i = 0; i < nameCount; ++i)
    {
        // Each accepted record ends within namesSize, so this unsigned difference cannot wrap.
        // Seven bytes is the smallest record, one with an empty text.
        if (namesSize - position < 7)
            return 4;
        uint32_t length = GetU16(p + position);
        // With 10 bytes left a length of 3 just fits (10 - 7 = 3) and 4 is refused. This has to
        // come before the text is touched.
        if (length > namesSize - position - 7)
            return 4;
        int32_t hash = static_cast<int32_t>(GetU32(p + position + 2));
        const char* text = reinterpret_cast<const char*>(p + position + 6);
        // The text must end exactly at its declared length, since it is passed on below as a
        // zero-terminated string.
        if (text[length] != 0 || memchr(text, 0, length) != nullptr)
            return 4;
        // The hash must belong to the text. Otherwise a damaged file could register a wrong text
        // under the hash of another name.
        if (static_cast<int32_t>(Crc32(text, length, 0)) != hash)
            return 4;
        if (gNameManager)
        {
            gNameManager->AddName(hash, text);
            gNameManager->AddStaticName(TName::FromValue(hash));
        }
        names.Add(hash);
        position += length + 7;
    }
    // Leftover bytes mean that the count and the size in the header disagree, and the instructions
    // would then not start where they are expected.
    if (position != namesSize)
        return 4;

    // Instruction records.
    if (count > (1u << 20))
        return 4;
    instructions.SetCount(static_cast<int>(count));
    // At most 1048576 records get this far, which is 58720256 bytes, so the product fits an int.
    const int bytes = static_cast<int>(count * sizeof(TCommandInstruction));
    if (bytes && stream->Read(instructions.GetData(), bytes) < bytes)
    {
        instructions.Empty();
        return 4;
    }

    // Every stored index must be what binding against the live registry gives.
    int result = 0;
    const int savedMessages = cm->messagesEnabled;
    cm->messagesEnabled = 0;
    for (uint32_t i = 0; i < count && result == 0; ++i)
    {
        TCommandInstruction& instruction = instructions[static_cast<int>(i)];
        // Checked before the command is called, since the bind pass may walk the parameters by
        // this count and there is room for 6.
        if (instruction.parameterCount < 0 || instruction.parameterCount > kCommandMaxParameters)
        {
            result = 4;
            break;
        }
        int expected = cm->FindCommandIndex(instruction.command);
        if (instruction.commandIndex != expected)
        {
            result = 5;
            break;
        }
        if (expected < 0)
            continue;
        // The bind pass is repeated on a copy, which leaves the loaded record intact for the
        // comparison. If a command once stored position 10 and now resolves to 11, the words
        // differ and the program is refused with 5.
        TCommandInstruction check = instruction;
        for (int w = 0; w < 4; ++w)
            check.word[w] = -1;
        cm->currentInstruction = &check;
        cm->GetCommand(expected)->Execute(&check, 1);
        if (memcmp(check.word, instruction.word, sizeof(check.word)) != 0)
            result = 5;
    }
    // This pointer last named a local copy that no longer exists, so it must not stay set.
    cm->currentInstruction = nullptr;
    cm->messagesEnabled = savedMessages;
    // A refused program is left without instructions, so executing it does nothing. Its names stay
    // until the next Clear.
    if (result)
        instructions.Empty();
    return result;
}

// Runs the instructions in order. An unknown command is reported and skipped, and the result of a
// command is not looked at, so neither stops the rest of the script.
void TCommandProgram::_Execute()
{
    TCommandManager* cm = gCommandManager;
    for (int i = 0; i < instructions.GetCount(); ++i)
    {
        TCommandInstruction& instruction = instructions[i];
        // Set anew for each instruction, because a command that runs another script comes back
        // with this pointer cleared by the inner _Execute.
        cm->currentInstruction = &instruction;
        if (instruction.commandIndex < 0 || instruction.commandIndex >= cm->GetCommandCount())
        {
            cm->PrintError("'%s': undeclared command", instruction.command.GetString());
            continue;
        }
        int64_t start = TTimer::ReadCounter();
        cm->GetCommand(instruction.commandIndex)->Execute(&instruction, 0);
        int64_t frequency = gTimer ? gTimer->GetFrequency() : 0;
        // Without a timer or a frequency there is nothing to divide by, and the measurement is
        // dropped. Otherwise commands that take more than a tenth of a second are logged.
        if (frequency > 0)
        {
            double seconds = static_cast<double>(TTimer::ReadCounter() - start) / static_cast<double>(frequency);
            if (seconds > 0.1)
                LogMessage("TCommandProgram::_Execute", "command '%s' time %.2fs", instruction.command.GetString(),
                           seconds);
        }
        // Read again after each command, so the next round does not rely on a pointer taken before
        // it ran.
        cm = gCommandManager;
    }
    cm->currentInstruction = nullptr;
}

// ---------------------------------------------------------------------------
// Cache

const char* TCommandManager::GetCacheFolder()
{
    const char* base = getenv("XDG_CACHE_HOME");
    char home[256];
    // A relative XDG_CACHE_HOME is ignored like an unset one, and HOME with "/.cache" takes its
    // place. HOME must be absolute too.
    if (!base || base[0] != '/')
    {
        const char* h = getenv("HOME");
        if (!h || h[0] != '/')
        {
            LogError("TCommandManager::GetCacheFolder", "no cache folder (neither XDG_CACHE_HOME nor HOME is set)");
            return nullptr;
        }
        FormatStringN(home, sizeof(home), "%s/.cache", h);
        base = home;
    }
    const char* application = __GetApplicationName().GetString();
    if (!application[0])
        application = "engine";
    char path[256];
    // The file name adds 14 characters, so the longest accepted folder has 240 and a full path at
    // most 254. A slash in the application name is refused because it would add a folder level
    // that is not checked below.
    int n = FormatStringN(path, sizeof(path), "%s/ondarine/%s/command", base, application);
    // Room for "/%08x.ocom" within the 255 characters of a stream path.
    if (n + 15 >= static_cast<int>(sizeof(path)) || strchr(application, '/'))
    {
        LogError("TCommandManager::GetCacheFolder", "cache folder path too long or invalid '%s'", path);
        return nullptr;
    }
    // The base folder may be shared with other programs, so it is created when needed but its mode
    // and owner are not checked. The three levels below it must be private.
    if (!CreateFolders(base))
    {
        LogError("TCommandManager::GetCacheFolder", "unable to create folder '%s'", base);
        return nullptr;
    }
    char part[256];
    FormatStringN(part, sizeof(part), "%s/ondarine", base);
    bool ok = PrivateFolder(part);
    FormatStringN(part, sizeof(part), "%s/ondarine/%s", base, application);
    // The levels are handled from the top down, since each must exist before the next can be made.
    // The first failure stops the chain.
    ok = ok && PrivateFolder(part);
    ok = ok && PrivateFolder(path);
    if (!ok)
    {
        LogError("TCommandManager::GetCacheFolder", "unable to use cache folder '%s'", path);
        return nullptr;
    }
    memcpy(sCacheFolder, path, static_cast<size_t>(n) + 1);
    return sCacheFolder;
}

const char* TCommandManager::GetCachePath(const char* scriptName)
{
    const char* folder = GetCacheFolder();
    if (!folder)
        return nullptr;
    // The file name depends on the script name alone, so a user copy and the system copy of one
    // script share a cache file. When their write times differ, _LoadProgram compiles again on a
    // change between them.
    FormatStringN(sCachePath, sizeof(sCachePath), "%s/%08x.ocom", folder,
                  static_cast<unsigned>(NameHash(scriptName)));
    return sCachePath;
}

void TCommandManager::__PurgeCache()
{
    const char* folder = GetCacheFolder();
    if (!folder)
        return;
    char pattern[300];
    // Just files with the ending of compiled programs are removed; the folder itself stays.
    FormatStringN(pattern, sizeof(pattern), "%s/*.ocom", folder);
    char path[300];
    TFileFind find(pattern);
    while (find.IsValid())
    {
        FormatStringN(path, sizeof(path), "%s/%s", folder, find.GetName());
        __FileDelete(path);
        if (find.Next() != 0)
            break;
    }
}

// Reads the whole source, then builds, binds and saves it. The program made here is thrown away:
// the caller loads the saved file, so a fresh and a cached script take the same path.
int TCommandManager::Compile(const char* cachePath, const char* sourcePath)
{
    TFileStream source;
    if (source.Open(sourcePath, kStreamRead) != 1)
    {
        LogError("TCommandManager::Compile", "missing resource '%s'", sourcePath);
        return 1;
    }
    int size = source.GetSize();
    if (size < 0)
        size = 0;
    DArray<char, 0> text;
    text.SetCount(size + 1);
    int read = size ? source.Read(text.GetData(), size) : 0;
    // The text ends after the bytes really read, so a short or failed read gives a shorter or
    // empty script.
    text[read > 0 ? read : 0] = 0;
    source.Close();

    TFileStream cache;
    if (cache.Open(cachePath, kStreamWrite) != 1)
    {
        LogError("TCommandManager::Compile", "unable to open file '%s'", cachePath);
        return 2;
    }
    TCommandProgram program;
    program.Build(text.GetData());
    program.Bind();
    int failed = program.SaveToStream(&cache);
    cache.Close();
    // A half-written file stays behind, but _LoadProgram does not copy the source time onto it
    // after a failure, so the differing times lead to a new compile next time.
    if (failed)
    {
        LogError("TCommandManager::Compile", "unable to open file '%s'", cachePath);
        return 2;
    }
    return 0;
}

// Loads the cached program and compiles it when the cache is absent, stale or refused. It returns
// 0 on success, 1 when no loadable program could be made and 2 when the new cache file cannot be
// opened.
int TCommandManager::_LoadProgram(const char* method, const char* source, const char* cache,
                                  TCommandProgram* program)
{
    const uint64_t sourceTime = FileWriteTime(source);
    const uint64_t cacheTime = FileWriteTime(cache);
    bool rebuild = cacheTime == 0;
    // The cache carries the write time of its source, so the test is for equality and not for
    // newer. Putting back an older source is noticed too. A deleted source gives 0 and leads to a
    // compile that fails.
    if (sourceTime != cacheTime)
    {
        LogMessage(method, "command source file '%s' changed", source);
        rebuild = true;
    }
    bool compiled = false;
    for (;;)
    {
        TFileStream stream;
        if (rebuild)
        {
            // Allows one compile per call. A cache refused with 5, for example, sets rebuild, is
            // compiled and loaded again; if that is refused as well, the loop ends here instead of
            // running forever.
            if (compiled)
            {
                LogError(method, "compiled program '%s' of '%s' cannot be loaded", cache, source);
                return 1;
            }
            if (Compile(cache, source) != 0)
                return 1;
            compiled = true;
            // Without this the two times would differ at the next start, and the script would be
            // compiled on every run.
            SetFileWriteTime(cache, FileWriteTime(source));
            if (stream.Open(cache, kStreamRead) != 1)
                return 2;
        }
        else if (stream.Open(cache, kStreamRead) != 1)
        {
            rebuild = true;
            continue;
        }
        int result = program->LoadFromStream(&stream);
        stream.Close();
        if (result == 0)
            return 0;
        rebuild = true;
    }
}

int TCommandManager::Execute(const char* scriptName)
{
    char source[512];
    FormatStringN(source, sizeof(source), "system/%s.ocom", scriptName);
    const char* userDirectory = __GetUserDirectory().GetString();
    if (userDirectory[0])
    {
        char user[512];
        FormatStringN(user, sizeof(user), "%s/system/%s.ocom", userDirectory, scriptName);
        // A script in the user directory replaces the system one of the same name. Both arrays
        // have 512 bytes, so the whole array can be copied.
        if (__FileExists(user))
            memcpy(source, user, sizeof(source));
    }
    // Set before loading, because the bind pass may already run commands that ask for the current
    // script.
    currentScript.Set(source);
    const char* cachePath = GetCachePath(scriptName);
    if (!cachePath)
        return 1;
    char cache[256];
    // Copied out of the static buffer, which the next GetCachePath call overwrites.
    memcpy(cache, cachePath, sizeof(cache));
    TCommandProgram program;
    int result = _LoadProgram("TCommandManager::Execute", source, cache, &program);
    if (result)
        return result;
    program._Execute();
    return 0;
}

int TCommandManager::__SystemExecute(const char* scriptName)
{
    LogMessage("TCommandManager::__SystemExecute", "'%s'", scriptName);
    // The root is changed for finding and loading the script. It must be put back on each way out,
    // and before the commands run, so that they do not open their files under it.
    gFileStreamManager->SetRoot(".");
    char source[512];
    FormatStringN(source, sizeof(source), "%s.ocom", scriptName);
    currentScript.Set(source);
    const char* cachePath = GetCachePath(scriptName);
    if (!cachePath)
    {
        gFileStreamManager->SetRoot(TName());
        return 1;
    }
    char cache[256];
    memcpy(cache, cachePath, sizeof(cache));
    TCommandProgram program;
    int result = _LoadProgram("TCommandManager::__SystemExecute", source, cache, &program);
    // Comes before the result is tested, so a failed load resets the root too.
    gFileStreamManager->SetRoot(TName());
    if (result)
        return result;
    LogMessage("TCommandManager::__SystemExecute", "execute");
    program._Execute();
    return 0;
}

// ---------------------------------------------------------------------------
// Environment

int TCommandManager::SetEnvironment(TName entryName, TName value)
{
    if (gCluster && !gCluster->IsLoaded() && gNameManager)
    {
        gNameManager->AddStaticName(entryName);
        gNameManager->AddStaticName(value);
    }
    int i = environment.Find(entryName);
    if (i >= 0)
    {
        if (environment[i].value == value)
            return 0;
        environment[i].value = value;
        return 2;
    }
    // The limit of 128 concerns new names; an existing entry can still change when the table is
    // full.
    if (environment.GetCount() >= kCommandMaxEnvironment)
    {
        PrintError("'%s': too many environment variables (max %d)", entryName.GetString(), kCommandMaxEnvironment);
        return 0;
    }
    TMapKey<TName, TName> entry{entryName, value};
    environment.Insert(entry);
    return 1;
}

int TCommandManager::SetEnvironment(const char* entryName, const char* value)
{
    return SetEnvironment(TName(entryName), TName(value));
}

const char* TCommandManager::GetEnvironment(TName entryName)
{
    int i = environment.Find(entryName);
    return i < 0 ? nullptr : environment[i].value.GetString();
}

// The text of an environment value: its translation when it is a text id of the current language,
// narrowed to the low bytes, else its own text; at most 127 characters.
const char* TCommandManager::_ValueText(TName value, int* length)
{
    // Shared by all calls, so the text must be used before the next one, as _ExpandInPlace does.
    static char text[kCommandEnvironmentValue];
    const char16_t* translated = textTranslator ? textTranslator(value) : nullptr;
    int n = 0;
    // Narrowing keeps the low byte of each character: 0x00E9 becomes 0xE9, but 0x20AC becomes
    // 0xAC.
    if (translated)
        for (; translated[n] && n < kCommandEnvironmentValue - 1; ++n)
            text[n] = static_cast<char>(translated[n] & 0xFF);
    else
    {
        const char* own = value.GetString();
        for (; own[n] && n < kCommandEnvironmentValue - 1; ++n)
            text[n] = own[n];
    }
    text[n] = 0;
    *length = n;
    return text;
}

namespace
{
// Replaces every occurrence of pattern in the terminated buffer (capacity size) by value, in place;
// the result is cut to size - 1 characters. Replaced text is not searched again.
template <class C>
void ReplaceAll(C* buffer, int size, const C* pattern, int patternLength, const C* value, int valueLength)
{
    int length = 0;
    while (buffer[length])
        ++length;
    for (int at = 0; at + patternLength <= length;)
    {
        int k = 0;
        while (k < patternLength && buffer[at + k] == pattern[k])
            ++k;
        if (k < patternLength)
        {
            ++at;
            continue;
        }
        // With "a$(x)b", a 4-character pattern, the value "12345" and size 8, at is 1 and tail is
        // 1. The new length is 1 + 5 + 1 = 7, which just fits, and the result is "a12345b".
        int tail = length - at - patternLength;
        int newLength = at + valueLength + tail;
        if (newLength > size - 1)
            newLength = size - 1;
        int keepTail = newLength - at - valueLength;
        int keepValue = valueLength;
        // The value alone is too long, so the tail goes and the value is cut. In the same example
        // with size 6 the length is limited to 5, keepTail becomes -1, and "a1234" remains.
        if (keepTail < 0)
        {
            keepValue += keepTail;
            keepTail = 0;
        }
        // The tail moves first, since a value longer than the pattern would overwrite it. Source
        // and target can overlap, hence memmove.
        memmove(buffer + at + keepValue, buffer + at + patternLength, sizeof(C) * keepTail);
        memcpy(buffer + at, value, sizeof(C) * keepValue);
        length = at + keepValue + keepTail;
        buffer[length] = 0;
        // Going on behind the value keeps a value that contains its own pattern from being
        // replaced without end.
        at += keepValue;
    }
}
}  // namespace

void TCommandManager::_ExpandInPlace(char* buffer, int size)
{
    if (!strchr(buffer, '$'))
        return;
    // Entries are applied one after another in the order of the set. A reference inside an
    // inserted value is therefore replaced when its entry comes later and stays when it came
    // earlier. A reference to an unknown name is left as written.
    for (int i = 0; i < environment.GetCount(); ++i)
    {
        char pattern[kCommandNameSize + 4];
        int patternLength = FormatStringN(pattern, sizeof(pattern), "$(%s)", environment[i].key.GetString());
        int valueLength = 0;
        const char* value = _ValueText(environment[i].value, &valueLength);
        ReplaceAll(buffer, size, pattern, patternLength, value, valueLength);
    }
}

void TCommandManager::ExpandEnvironmentTo(const char* text, char* buffer)
{
    // The buffer must hold 128 characters, as no size is passed. A null text gives an empty one.
    FormatStringN(buffer, kCommandEnvironmentValue, "%s", text ? text : "");
    _ExpandInPlace(buffer, kCommandEnvironmentValue);
}

const char* TCommandManager::ExpandEnvironment(const char* text)
{
    // A text without references is returned as it is, null included. Otherwise the result lies in
    // a shared buffer that the next expansion overwrites, so callers must not keep it.
    if (!text || !*text || !strchr(text, '$'))
        return text;
    char* buffer = sExpanded.items;
    FormatStringN(buffer, kCommandOutputSize, "%s", text);
    _ExpandInPlace(buffer, kCommandOutputSize);
    // The count includes the final zero.
    sExpanded.count = static_cast<int32_t>(strlen(buffer)) + 1;
    return buffer;
}

void TCommandManager::ExpandEnvironmentW(const char16_t* text, char16_t* buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return;
    // Emptied first, so a null text leaves a valid empty string behind.
    buffer[0] = 0;
    if (!text)
        return;
    __StrCopyW(buffer, capacity, text);
    bool dollar = false;
    for (const char16_t* p = buffer; *p; ++p)
        dollar = dollar || *p == u'$';
    if (!dollar)
        return;
    for (int i = 0; i < environment.GetCount(); ++i)
    {
        char16_t pattern[kCommandNameSize + 4];
        int patternLength = FormatStringNW(pattern, kCommandNameSize + 4, u"$(%S)", environment[i].key.GetString());
        char16_t value[256];
        int valueLength = 0;
        // Unlike _ValueText, this keeps the translation in its full 16 bits and allows 255
        // characters. A value without translation is widened from code page 1252.
        const char16_t* translated = textTranslator ? textTranslator(environment[i].value) : nullptr;
        if (translated)
            valueLength = __StrCopyW(value, 256, translated);
        else
            valueLength = __Cp1252ToUtf16(value, 256, environment[i].value.GetString());
        ReplaceAll(buffer, capacity, pattern, patternLength, value, valueLength);
    }
}

// ---------------------------------------------------------------------------
// User configuration

namespace
{
TDeferredVariable sSaveVariables("command_save_variables");
TDeferredVariable sSaveStartupVariables("command_save_startupvariables");
TDeferredVariable sSaveCommandBinds("command_save_commandbinds");
TDeferredVariable sSaveInputAction("command_save_inputaction");

TName SaveFileName(TDeferredVariable& variable)
{
    const TVariableValue& value = variable.GetValue();
    // A variable that does not exist or holds no name gives an empty name, and Save skips that
    // group.
    return value.type == kValueName ? value.name : TName();
}

// A text that would end its quotes early (or break the line) cannot be written into a script.
bool UnsafeScriptText(const char* text)
{
    for (; *text; ++text)
        if (*text == '"' || *text == '\n' || *text == '\r')
            return true;
    return false;
}

void WriteVariables(TStream* stream, uint32_t wanted)
{
    TCommandManager* cm = gCommandManager;
    for (int i = 0; i < cm->GetVariableCount(); ++i)
    {
        TVariable* v = cm->GetVariable(i);
        // Writes variables that were changed and may be saved. The last test splits them in two
        // groups: kVariableStartup picks the startup ones and 0 the others.
        if (!(v->flags & kVariableModified) || (v->flags & kVariableNeverSaved) ||
            (v->flags & kVariableStartup) != wanted)
            continue;
        if (v->value.type == kValueName)
        {
            const char* text = v->value.name.GetString();
            if (UnsafeScriptText(text))
            {
                LogError("TCommandManager::Save", "value of '%s' not saved: it contains a quote or a line break",
                         v->name.GetString());
                continue;
            }
            // A longer text would come back cut (a script token holds 127 characters).
            if (strlen(text) >= kCommandTokenSize)
            {
                LogError("TCommandManager::Save", "value of '%s' not saved: longer than %d characters",
                         v->name.GetString(), kCommandTokenSize - 1);
                continue;
            }
        }
        char line[1024];
        int n = FormatStringN(line, sizeof(line), "set %s %s\n", v->name.GetString(), v->value.GetScriptText());
        stream->Write(line, n);
    }
}

void WriteBinds(TStream* stream)
{
    TCommandManager* cm = gCommandManager;
    for (int i = 0; i < cm->GetBindCount(); ++i)
    {
        TCommandBind& bind = cm->GetBind(i);
        char line[1024];
        int n;
        // A toggle is written with the name of its variable and has no command texts to check.
        if (bind.variable)
            n = FormatStringN(line, sizeof(line), "command.toggle \"%s\" %s\n", bind.key.ToString(),
                              bind.variable->name.GetString());
        else
        {
            bool unsafe = false;
            for (int c = 0; c < bind.count; ++c)
                unsafe = unsafe || UnsafeScriptText(bind.command[c].GetString());
            if (unsafe)
            {
                LogError("TCommandManager::Save", "bind '%s' not saved: a command contains a quote or a line break",
                         bind.key.ToString());
                continue;
            }
            char key[64];
            // The key text is copied first, so the line does not depend on it lasting through the
            // GetCommandText call.
            FormatStringN(key, sizeof(key), "%s", bind.key.ToString());
            // Eight commands of 63 characters, each with two quotes and a blank, take 528
            // characters, which leaves room in the line.
            n = FormatStringN(line, sizeof(line), "command.bind \"%s\" %s\n", key, bind.GetCommandText(-1));
        }
        stream->Write(line, n);
    }
}
}  // namespace

// Bit 0 of the mask selects the variables, bit 1 the startup variables, bit 2 the command binds
// and bit 3 the input actions. Each group goes to the file its own variable names.
int TCommandManager::Save(int mask)
{
    const TName files[4] = {SaveFileName(sSaveVariables), SaveFileName(sSaveStartupVariables),
                            SaveFileName(sSaveCommandBinds), SaveFileName(sSaveInputAction)};
    const char* userDirectory = __GetUserDirectory().GetString();
    if (!userDirectory[0])
    {
        PrintError("user directory not set: nothing saved");
        return 1;
    }
    int result = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (!(mask & (1 << i)) || !files[i])
            continue;
        const char* fileName = files[i].GetString();
        char path[512];
        FormatStringN(path, sizeof(path), "%s/system/%s.ocom", userDirectory, fileName);
        TFileStream stream;
        if (stream.Open(path, kStreamWrite | kStreamCreateFolders) != 1)
        {
            PrintError("unable to open file '%s'", path);
            // A file that cannot be opened makes the result 1, but the remaining files are still
            // written.
            result = 1;
            continue;
        }
        // Groups are matched by file name, not by mask bit. If all four name the same file, a mask
        // of 1 still writes all four sections, so saving one group does not drop the others from a
        // shared file.
        if (files[1] == files[i])
        {
            stream.WriteString("\n// startup variables\n");
            WriteVariables(&stream, kVariableStartup);
        }
        if (files[0] == files[i])
        {
            stream.WriteString("\n// variables\n");
            WriteVariables(&stream, 0);
        }
        if (files[2] == files[i])
        {
            stream.WriteString("\n// command binds\n");
            WriteBinds(&stream);
        }
        if (files[3] == files[i])
        {
            stream.WriteString("\n// input actions\n");
            // Without an installed writer the section holds just its heading.
            if (inputActionWriter)
                inputActionWriter(&stream);
        }
        stream.Close();
    }
    return result;
}
