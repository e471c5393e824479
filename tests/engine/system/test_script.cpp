/*
 * Runs command scripts from source text to their effects: each test writes files into a temporary
 * data root, runs them through gCommandManager and checks the echoed texts, captured output, log
 * lines, variables and compiled cache files. The managers are globals, so the fixture redirects
 * the working directory, cache folder and file system root for each test and puts them back
 * afterwards. Small helpers compile a program in memory and change single words of it, which shows
 * what the loader refuses and when a cache is rebuilt. Later tests cover system scripts, saving,
 * other engine commands, script functions and automats, the last two with small test classes.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_fixture.h"
#include "core/compression/compression.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/path.h"
#include "core/system/platform_test_util.h"
#include "engine/system/automat.h"
#include "engine/system/devicecontrol.h"
#include "engine/system/scriptservice.h"
#include "manager_fixture.h"

namespace
{
// Filled by the command below, one entry for each recorded call. The fixture does not empty it, so
// a test that reads it clears it first.
std::vector<int> sLockStates;
}

// Scripts call this as test.lockstate. It lets a script report the lock as it is at that
// statement, which a check made after the run could not see.
ONDA_COMMAND(test_lockstate, "lock state", "Records whether the file system is locked.", 0)
{
    if (!flag)
        sLockStates.push_back(__IsFileSystemLocked());
    return 0;
}

namespace
{
// Creates the parent folders when the path has any and replaces an existing file. The path stands
// in single quotes on the shell line, so it must not contain one itself. The assertion needs a
// void function, and its failure ends this helper, not the calling test.
void WriteFile(const std::string& path, const std::string& text)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
    {
        ASSERT_EQ(system(("mkdir -p '" + path.substr(0, slash) + "'").c_str()), 0);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty text, not an error.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void SetTime(const std::string& path, time_t seconds)
{
    // Sets the access and the modification time, with no fraction of a second, so the value can be
    // compared exactly with what GetTime returns.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t GetTime(const std::string& path)
{
    struct stat st;
    // 0 stands for a file that does not exist; otherwise this is the modification time in whole
    // seconds.
    return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
}

// A temporary data root (the current directory), cache folder and unlocked file system.
class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the real folder name over the pattern in place, so root is copied from it
        // only after the call.
        std::string pattern = TempFolderPattern("onda-script");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        char cwd[1024];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        previousDirectory = cwd;
        ASSERT_EQ(chdir(root.c_str()), 0);
        // The value is copied before setenv replaces it, because the pointer from getenv may not
        // survive that. hadCache keeps an unset variable apart from an empty one, so TearDown
        // knows whether to set or to unset it.
        const char* cache = getenv("XDG_CACHE_HOME");
        previousCache = cache ? cache : "";
        hadCache = cache != nullptr;
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        __SetApplicationName("scripttest");
        previousRoot = gFileStreamManager->GetRoot();
        gFileStreamManager->SetRoot(".");
        // Binds and echoed texts are global and would otherwise carry over from an earlier test.
        gCommandManager->ClearBinds();
        gEchoed.clear();
    }
    void TearDown() override
    {
        gCommandManager->ClearBinds();
        gFileStreamManager->SetRoot(previousRoot);
        if (hadCache)
            setenv("XDG_CACHE_HOME", previousCache.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        // Leaves the temporary folder before it is deleted, so the process does not stand in a
        // directory that no longer exists.
        ASSERT_EQ(chdir(previousDirectory.c_str()), 0);
        // Shared by both removals below. The child process of a death test also runs SetUp, but
        // ends before its own TearDown, so its folder is left for this process to delete.
        auto remove = [](const std::string& path) { system(("rm -rf '" + path + "'").c_str()); };
        remove(root);
        RemoveChildTempFolders("onda-script", remove);
    }
    std::string CacheOf(const char* script) { return gCommandManager->GetCachePath(script); }

    std::string root;
    std::string previousDirectory;
    std::string previousCache;
    bool hadCache = false;
    TName previousRoot;
    TOutputCapture out;
};

// Compiles a text into its cached form in memory.
std::string CompiledBytes(const char* text)
{
    // Building and binding come before saving. The result serves as a sample for the loader tests
    // and as the exact content expected of a rebuilt cache file.
    TCommandProgram program;
    program.Build(text);
    program.Bind();
    TMemoryStream stream;
    EXPECT_EQ(program.SaveToStream(&stream), 0);
    // The size is passed along because the compiled form contains zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(stream.GetPointer()), stream.GetSize());
}

// Returns the loader's code. The tests below see 0 for a loaded program, 1 for data shorter than
// the header, 2 for a wrong first word, 3 for another registry stamp, 4 for damaged sizes, names
// or records, and 5 for positions that do not fit the live registry.
int LoadBytes(const std::string& bytes, TCommandProgram* program)
{
    // The stream reads from this copy without owning it, so the copy has to live until the load
    // returns.
    std::string copy = bytes;
    TMemoryStream stream;
    stream.OpenBuffer(copy.data(), static_cast<int>(copy.size()));
    return program->LoadFromStream(&stream);
}

void PutWord(std::string& bytes, size_t offset, uint32_t value)
{
    // Copies four bytes in the machine's own order, since an offset behind the names need not be
    // aligned. The caller makes sure that offset + 4 lies within the bytes.
    memcpy(&bytes[offset], &value, 4);
}

uint32_t GetWord(const std::string& bytes, size_t offset)
{
    uint32_t value;
    memcpy(&value, &bytes[offset], 4);
    return value;
}
}  // namespace

// ---------------------------------------------------------------------------
// Tokenizing and running

TEST_F(ScriptTest, StatementsCommentsAndErrorLines)
{
    WriteFile("system/a.ocom",
              "set test.int 1 // one\n"
              "set test.int 2// two\n"
              "\n"
              ";set nope 1; bogus\n"
              "test.echo \"a b;c //x\" d \"\"\n"
              "test.echo 1 2 3 4 5 6 7 8\n"
              "test.echo \"open");
    EXPECT_EQ(gCommandManager->Execute("a"), 0);
    // Still the value of the first statement: in the second one the // touches the 2, so that
    // token is lost with the comment and set is left with a single parameter.
    EXPECT_EQ(TestVariable("test.int")->value.GetInt(), 1);
    EXPECT_EQ(out.errors, (std::vector<std::string>{
                              "^Isystem/a.ocom(2): error: command does not take 1 parameters (at least 2 expected)",
                              "^Isystem/a.ocom(5): error: 'nope': undeclared variable",
                              "^Isystem/a.ocom(6): error: 'bogus': undeclared command"}));
    // Quotes protect spaces, semicolons and //, and an empty pair of quotes still counts as a
    // parameter. Of eight parameters the first six arrive, and a quote left open ends with the
    // text.
    EXPECT_EQ(gEchoed, (std::vector<std::string>{"a b;c //x|d|", "1|2|3|4|5|6", "open"}));
}

TEST_F(ScriptTest, QuotedTextsTravelInTheCache)
{
    WriteFile("system/q.ocom", "test.echo \"a b;c\" 12.5 unquoted\nnot.a.command\n");
    TLogCapture log;
    EXPECT_EQ(gCommandManager->Execute("q"), 0);
    EXPECT_EQ(gCommandManager->Execute("q"), 0);
    // The first run compiles and logs the change; the second runs from the cache, so the message
    // appears once while both runs echo the same.
    EXPECT_EQ(log.Count("TCommandManager::Execute(): command source file 'system/q.ocom' changed"), 1);
    EXPECT_EQ(gEchoed, (std::vector<std::string>{"a b;c|12.5|unquoted", "a b;c|12.5|unquoted"}));

    // The cache names the texts that no registration provides: quoted and numeric tokens and unknown
    // commands, in ascending signed hash order.
    TCommandProgram program;
    ASSERT_EQ(LoadBytes(ReadFile(CacheOf("q")), &program), 0);
    std::vector<std::string> names;
    for (int i = 0; i < program.GetNameCount(); ++i)
    {
        names.push_back(TName::FromValue(program.GetNameHash(i)).GetString());
        if (i)
        {
            // Strictly ascending, so a name cannot appear twice.
            EXPECT_LT(program.GetNameHash(i - 1), program.GetNameHash(i));
        }
    }
    // Hash order says nothing about text order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"12.5", "a b;c", "not.a.command"}));
    ASSERT_EQ(program.GetInstructionCount(), 2);
    EXPECT_EQ(program.GetInstruction(0).statement, 1);
    // An unknown command is not dropped when compiling. It keeps its instruction with index -1 and
    // its statement number, which is what an error at run time needs.
    EXPECT_EQ(program.GetInstruction(1).commandIndex, -1);
    EXPECT_EQ(program.GetInstruction(1).statement, 2);
}

TEST_F(ScriptTest, CacheFollowsTheSourceTime)
{
    TLogCapture log;
    WriteFile("system/b.ocom", "test.echo first\n");
    SetTime("system/b.ocom", 1500000000);
    gCommandManager->Execute("b");
    // The cache file is given the time of its source, so a later run can compare the two for
    // equality.
    EXPECT_EQ(GetTime(CacheOf("b")), 1500000000);
    gCommandManager->Execute("b");
    // Same time, other content: the cache is used.
    WriteFile("system/b.ocom", "test.echo second\n");
    // Writing the file has just given it the current time, so the old time is set again to make
    // the change invisible.
    SetTime("system/b.ocom", 1500000000);
    gCommandManager->Execute("b");
    // An older time rebuilds as well as a newer one.
    SetTime("system/b.ocom", 1400000000);
    gCommandManager->Execute("b");
    EXPECT_EQ(gEchoed, (std::vector<std::string>{"first", "first", "first", "second"}));
    // Four runs but two builds: the first one, and the one after the time went back. That is also
    // why the third run still echoes "first" and only the fourth echoes "second".
    EXPECT_EQ(log.Count("command source file 'system/b.ocom' changed"), 2);
}

TEST_F(ScriptTest, MissingSourceRunsNothing)
{
    TLogCapture log;
    // A missing source gives 1 and a log line. The exec command below does not turn it into an
    // error on the output.
    EXPECT_EQ(gCommandManager->Execute("missing"), 1);
    EXPECT_EQ(log.Count("TCommandManager::Compile(): error: missing resource 'system/missing.ocom'"), 1);
    gCommandManager->ExecuteLine("exec missing");
    EXPECT_TRUE(out.errors.empty());
}

TEST_F(ScriptTest, UserCopyIsPreferred)
{
    // The fixture does not restore the user directory, so a test that changes it saves it and puts
    // it back itself.
    TName previousUser = __GetUserDirectory();
    __SetUserDirectory((root + "/user").c_str());
    WriteFile("system/c.ocom", "test.echo data\n");
    WriteFile(root + "/user/system/c.ocom", "test.echo user\n");
    gCommandManager->Execute("c");
    __SetUserDirectory(previousUser);
    EXPECT_EQ(gEchoed, (std::vector<std::string>{"user"}));
}

TEST_F(ScriptTest, ExecReplacesTheScriptNameOfLaterErrors)
{
    WriteFile("system/outer.ocom", "exec inner\nbogus1\n");
    WriteFile("system/inner.ocom", "bogus2\n");
    gCommandManager->Execute("outer");
    // exec puts its script's name in place of the outer one, and the name is not put back
    // afterwards. The statement number still belongs to the running script: bogus1 is the second
    // statement of outer, yet it is reported as inner.ocom(2).
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Isystem/inner.ocom(1): error: 'bogus2': undeclared command",
                                                     "^Isystem/inner.ocom(2): error: 'bogus1': undeclared command"}));
}

// ---------------------------------------------------------------------------
// The compiled form

TEST_F(ScriptTest, LoaderRefusesForeignAndDamagedPrograms)
{
    const std::string good = CompiledBytes("set test.int 4\ntest.echo \"x y\"\n");
    ASSERT_EQ(GetWord(good, 0), 0x30317063u);
    ASSERT_EQ(GetWord(good, 4), gCommandManager->GetRegistryStamp());
    const uint32_t names = GetWord(good, 12);
    ASSERT_EQ(GetWord(good, 16), 2u);
    // The layout used by the cases below: 20 header bytes, the names, then 56 bytes for each
    // instruction. The word at 12 is the length of the names and the word at 16 the number of
    // instructions.
    ASSERT_EQ(good.size(), 20 + names + 2 * 56);
    const size_t first = 20 + names;   // first instruction record

    TCommandProgram program;
    EXPECT_EQ(LoadBytes(good, &program), 0);
    // For a set statement the first word of the instruction is the variable's position in the
    // registry.
    EXPECT_EQ(program.GetInstruction(0).word[0], gCommandManager->FindVariableIndex(TName("test.int")));

    std::string bytes;
    // 12 bytes are less than the 20 of the header, so nothing behind it is looked at.
    EXPECT_EQ(LoadBytes(good.substr(0, 12), &program), 1);
    bytes = good;
    bytes[0] = 'x';
    EXPECT_EQ(LoadBytes(bytes, &program), 2);
    bytes = good;
    // A stamp that is one higher belongs to a different set of registered commands and variables,
    // so the stored positions would mean nothing here.
    PutWord(bytes, 4, GetWord(good, 4) + 1);
    EXPECT_EQ(LoadBytes(bytes, &program), 3);
    // The names and the first record are complete, but the last record is 10 bytes short.
    EXPECT_EQ(LoadBytes(good.substr(0, good.size() - 10), &program), 4);
    bytes = good;
    bytes[20 + 6] ^= 1;   // the name's text no longer matches its hash
    EXPECT_EQ(LoadBytes(bytes, &program), 4);
    bytes = good;
    bytes[20] = static_cast<char>(0xFF);   // a name record running past the names
    EXPECT_EQ(LoadBytes(bytes, &program), 4);
    {
        // The capture lives only in this block, so it counts just the message of this one load.
        TLogCapture log;
        bytes = good;
        PutWord(bytes, 12, 70000);
        EXPECT_EQ(LoadBytes(bytes, &program), 4);
        EXPECT_EQ(log.Count("TCommandProgram::LoadFromStream(): error: name size too big 70000 (max 65536)"), 1);
    }
    // Stored positions must be what the live registry gives for the same names.
    bytes = good;
    // Bytes 36 to 39 of a record hold the command's position. The new value is a valid position,
    // but it belongs to test.echo while the record names set, so the result is 5 and not 4.
    PutWord(bytes, first + 36, static_cast<uint32_t>(gCommandManager->FindCommandIndex(TName("test.echo"))));
    EXPECT_EQ(LoadBytes(bytes, &program), 5);
    bytes = good;
    // Byte 40 starts the words of the record, here the variable's position. test.float exists too,
    // but it is not the variable that the statement names.
    PutWord(bytes, first + 40, static_cast<uint32_t>(gCommandManager->FindVariableIndex(TName("test.float"))));
    EXPECT_EQ(LoadBytes(bytes, &program), 5);
    bytes = good;
    PutWord(bytes, first + 4, 9);   // parameter count
    EXPECT_EQ(LoadBytes(bytes, &program), 4);
}

TEST_F(ScriptTest, TamperedCacheIsRebuiltNotRun)
{
    WriteFile("system/t.ocom", "test.info.fps\nset test.int 8\n");
    SetTime("system/t.ocom", 1500000000);
    ASSERT_EQ(gCommandManager->Execute("t"), 0);
    std::string bytes = ReadFile(CacheOf("t"));
    // Start of the first record: the header and the names, whose length is the word at 12.
    const size_t first = 20 + GetWord(bytes, 12);
    // Someone rewrites the cache: the first statement now names test.echo's position, the second
    // stores another variable's position; the time stamp is kept.
    PutWord(bytes, first + 36, static_cast<uint32_t>(gCommandManager->FindCommandIndex(TName("test.echo"))));
    // 56 skips the first record, and 40 is the place of the variable's position inside the second.
    PutWord(bytes, first + 56 + 40, static_cast<uint32_t>(gCommandManager->FindVariableIndex(TName("test.hidden"))));
    WriteFile(CacheOf("t"), bytes);
    // With the source's time on the file, the time check alone would accept this cache. Only the
    // check of the positions can refuse it.
    SetTime(CacheOf("t"), 1500000000);
    // Set to 0 so that the 8 checked below must come from the second run and not from the first.
    TestVariable("test.int")->SetInt(0);
    const int hidden = TestVariable("test.hidden")->value.GetInt();
    ASSERT_EQ(gCommandManager->Execute("t"), 0);
    // Nothing was echoed and the hidden variable kept its value, so neither of the changed
    // statements ran, not even the first one before the second was found to be wrong.
    EXPECT_TRUE(gEchoed.empty());
    EXPECT_EQ(TestVariable("test.int")->value.GetInt(), 8);
    EXPECT_EQ(TestVariable("test.hidden")->value.GetInt(), hidden);
    // The refused file has been replaced: it is byte for byte what compiling the source gives.
    EXPECT_EQ(ReadFile(CacheOf("t")), CompiledBytes("test.info.fps\nset test.int 8\n"));
}

TEST_F(ScriptTest, UnloadableProgramIsNotRebuiltForever)
{
    // 120 statements with 6 quoted texts make 720 names. The leading number makes each one
    // different, and each has at least 101 characters, so the names take at least 720 * 101 =
    // 72720 bytes, more than the limit of 65536.
    std::string text;
    for (int s = 0; s < 120; ++s)
    {
        text += "test.echo";
        for (int p = 0; p < 6; ++p)
            text += " \"" + std::to_string(s * 6 + p) + std::string(100, 'n') + "\"";
        text += "\n";
    }
    WriteFile("system/big.ocom", text);
    TLogCapture log;
    // Building again would give the same oversized program, so Execute returns 1 after one
    // attempt. The two log counts of 1 show that it did not try a second time.
    EXPECT_EQ(gCommandManager->Execute("big"), 1);
    EXPECT_EQ(log.Count("name size too big"), 1);
    EXPECT_EQ(log.Count("cannot be loaded"), 1);
    EXPECT_TRUE(gEchoed.empty());
}

TEST_F(ScriptTest, CacheLivesInAPrivateFolder)
{
    std::string folder = root + "/cache/ondarine/scripttest/command";
    ASSERT_EQ(system(("mkdir -p '" + folder + "' && chmod 0777 '" + folder + "'").c_str()), 0);
    // Asking for the path is what sets the folder modes checked below, so it has to come first.
    // The file name is the hash of the script name as eight hex digits.
    EXPECT_EQ(CacheOf("x"), folder + "/" + [] {
                  char hex[16];
                  snprintf(hex, sizeof(hex), "%08x", static_cast<unsigned>(NameHash("x")));
                  return std::string(hex);
              }() + ".ocom");
    // The folder was made with mode 0777. It and both of its parents below the cache root must now
    // be open to their owner only.
    for (const std::string& path : {root + "/cache/ondarine", root + "/cache/ondarine/scripttest", folder})
    {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
    // A link in place of a folder of ours is not used.
    ASSERT_EQ(system(("rm -rf '" + folder + "' && ln -s /tmp '" + folder + "'").c_str()), 0);
    TLogCapture log;
    // No folder is returned for a link, even though it leads to a directory that exists.
    EXPECT_EQ(gCommandManager->GetCacheFolder(), nullptr);
    WriteFile("system/l.ocom", "test.echo l\n");
    // Without a usable cache folder the script does not run at all; there is no way round the
    // cache that would run it straight from the source.
    EXPECT_EQ(gCommandManager->Execute("l"), 1);
    EXPECT_TRUE(gEchoed.empty());
    // At least once, since both the direct question above and the run have to look for the folder.
    EXPECT_GE(log.Count("unable to use cache folder"), 1);
}

TEST_F(ScriptTest, PurgeDeletesTheCompiledPrograms)
{
    WriteFile("system/p.ocom", "test.echo p\n");
    gCommandManager->Execute("p");
    // Shows that the file existed before the purge; otherwise the check after it would prove
    // nothing.
    ASSERT_EQ(access(CacheOf("p").c_str(), F_OK), 0);
    gCommandManager->__PurgeCache();
    EXPECT_NE(access(CacheOf("p").c_str(), F_OK), 0);
}

// ---------------------------------------------------------------------------
// System execution

TEST_F(ScriptTest, SystemScriptOpensTheFileSystemOnlyForReading)
{
    TLogCapture log;
    WriteFile("boot.ocom", "test.lockstate\nsystem.directory \".\"\ntest.lockstate\n");
    WriteFile("locked.ocom", "test.lockstate\n");
    sLockStates.clear();
    // The fixture has set a root, which opens the file system. An empty root locks it again, which
    // is the state a system script starts from.
    gFileStreamManager->SetRoot(TName());
    EXPECT_EQ(gCommandManager->__SystemExecute("boot"), 0);
    // The first statement already sees the lock, although the source had to be read just before:
    // the file system is open for the reading and closed again before the script runs. Then
    // system.directory sets a root, and the second entry is 0.
    EXPECT_EQ(sLockStates, (std::vector<int>{1, 0}));
    EXPECT_FALSE(__IsFileSystemLocked());
    EXPECT_EQ(log.Count("TCommandManager::__SystemExecute(): 'boot'"), 1);
    EXPECT_EQ(log.Count("TCommandManager::__SystemExecute(): command source file 'boot.ocom' changed"), 1);
    EXPECT_EQ(log.Count("TCommandManager::__SystemExecute(): execute"), 1);

    gFileStreamManager->SetRoot(TName());
    EXPECT_EQ(gCommandManager->__SystemExecute("locked"), 0);
    // This script sets no directory, so the lock is still there when it ends.
    EXPECT_TRUE(__IsFileSystemLocked());
    // The lock also has to come back when the source is not found. The missing script adds no
    // entry to the recorded states.
    EXPECT_EQ(gCommandManager->__SystemExecute("absent"), 1);
    EXPECT_TRUE(__IsFileSystemLocked());
    EXPECT_EQ(sLockStates, (std::vector<int>{1, 0, 1}));
}

TEST_F(ScriptTest, UserDirectoryExpandsTheEnvironment)
{
    TName previousUser = __GetUserDirectory();
    // The variable in $( ) is replaced inside the quoted text by the folder that
    // __GetUserGamesDirectory returns, and the rest of the text is kept.
    gCommandManager->ExecuteLine("user.directory \"$(systemdirectoryuser)/Farm\"");
    std::string expected = std::string(__GetUserGamesDirectory()) + "/Farm";
    EXPECT_EQ(__GetUserDirectory().GetString(), expected);
    // The new directory can in turn be read as the environment name directoryuser.
    EXPECT_EQ(gCommandManager->GetEnvironment(TName("directoryuser")), expected);
    __SetUserDirectory(previousUser);
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(ScriptTest, SaveWritesTheUserScriptsWithoutInjection)
{
    TLogCapture log;
    TName previousUser = __GetUserDirectory();
    const std::string user = root + "/user";
    __SetUserDirectory(user.c_str());

    // Only this test's variables are modified (the saved scripts run again below).
    for (int i = 0; i < gCommandManager->GetVariableCount(); ++i)
        gCommandManager->GetVariable(i)->flags &= ~static_cast<uint32_t>(kVariableModified);
    // One variable for each case of saving: test.int goes to the settings, test.startup to the
    // device script, test.hidden to neither, and test.name is given a text that can be saved.
    gCommandManager->ExecuteLine("set test.int 7; set test.startup 3; set test.hidden 9; set test.name \"safe name\"");
    // test.float is set and then reset, so it no longer counts as modified and must not appear in
    // the saved file.
    gCommandManager->ExecuteLine("set test.four 0.5 0.25 0 1; set test.float 1; reset test.float");
    gCommandManager->ExecuteLine("command.toggle shift+t test.int");
    gCommandManager->ExecuteLine("command.bind F1 \"test.echo one\" \"test.echo two\"");
    // Texts that code (not the tokenizer) put in place and that would break out of their quotes.
    gCommandManager->AddBind("F2", "test.echo \"x\" ; set test.int 666");
    TVariable* name = TestVariable("test.name");
    // Written between quotes as it stands, this would read: set test.name "a" ; set test.int 666
    // //". The quote in the text would close the value, and running the saved script would then
    // set test.int to 666.
    name->SetName(TName("a\" ; set test.int 666 //"));

    gCommandManager->ExecuteLine("command.save");
    const std::string settings = ReadFile(user + "/system/settings.ocom");
    const std::string device = ReadFile(user + "/system/device.ocom");
    const std::string actions = ReadFile(user + "/system/actions.ocom");
    EXPECT_EQ(settings.find("\n// startup variables\n"), std::string::npos);
    // Found at position 0, so the file begins with this heading and nothing stands before it.
    EXPECT_EQ(settings.find("\n// variables\n"), 0u);
    EXPECT_NE(settings.find("\nset test.int 7\n"), std::string::npos);
    // Four values were set but only the first two are written; the 0 and the 1 at the end are left
    // out.
    EXPECT_NE(settings.find("\nset test.four 0.5 0.25 \n"), std::string::npos);
    EXPECT_EQ(settings.find("test.float"), std::string::npos);
    EXPECT_EQ(settings.find("test.hidden"), std::string::npos);
    EXPECT_EQ(settings.find("test.startup"), std::string::npos);
    EXPECT_NE(settings.find("\n// command binds\ncommand.toggle \"shift+t\" test.int\n"
                            "command.bind \"F1\" \"test.echo one\" \"test.echo two\" \n"),
              std::string::npos);
    // Neither the bind nor the name left any of its text in the file. Both are skipped as a whole
    // and not written with the quotes changed.
    EXPECT_EQ(settings.find("666"), std::string::npos);
    EXPECT_EQ(settings.find("test.name"), std::string::npos);
    EXPECT_EQ(device.find("\n// startup variables\n"), 0u);
    EXPECT_NE(device.find("\nset test.startup 3\n"), std::string::npos);
    EXPECT_EQ(device.find("// variables"), std::string::npos);
    // No input actions are there to save, and the script is still written, with its heading alone.
    EXPECT_EQ(actions, "\n// input actions\n");
    // "settings" holds variables and binds: it is written twice, and reports twice.
    EXPECT_EQ(log.Count("TCommandManager::Save(): error: value of 'test.name' not saved"), 2);
    EXPECT_EQ(log.Count("TCommandManager::Save(): error: bind 'F2' not saved"), 2);

    // The saved scripts are the user copies that exec runs.
    gCommandManager->ClearBinds();
    // Both variables are set to 0 and the binds are cleared, so the values and binds checked below
    // can only come from the saved scripts.
    gCommandManager->ExecuteLine("set test.int 0; set test.startup 0");
    gCommandManager->ExecuteLine("exec settings; exec device");
    EXPECT_EQ(TestVariable("test.int")->value.GetInt(), 7);
    EXPECT_EQ(TestVariable("test.startup")->value.GetInt(), 3);
    // The toggle on shift+t and the bind on F1. The bind on F2 was refused when saving, so it does
    // not return.
    EXPECT_EQ(gCommandManager->GetBindCount(), 2);

    // A text longer than a script token would come back cut: it is not saved either.
    name->SetName(TName(std::string(128, 'n').c_str()));
    gCommandManager->ExecuteLine("command.save");
    EXPECT_EQ(ReadFile(user + "/system/settings.ocom").find("test.name"), std::string::npos);
    // The longer message, with its reason, sets this case apart from the two refusals above. It
    // counts 2 because the settings are written twice.
    EXPECT_EQ(log.Count("TCommandManager::Save(): error: value of 'test.name' not saved: longer than 127 characters"), 2);
    // 127 characters is the longest text a script token can carry, so this one is saved whole.
    // Together with the 128 above it pins the limit from both sides.
    name->SetName(TName(std::string(127, 'n').c_str()));
    gCommandManager->ExecuteLine("command.save");
    EXPECT_NE(ReadFile(user + "/system/settings.ocom").find("\nset test.name \"" + std::string(127, 'n') + "\"\n"),
              std::string::npos);
    // Variables outlive the test, so the long text is replaced by a short one before the next test
    // runs.
    name->SetName(TName("start"));
    __SetUserDirectory(previousUser);
}

// ---------------------------------------------------------------------------
// Other engine commands

TEST_F(ScriptTest, TerminateEndsTheProcessWithCode1337)
{
    // A POSIX parent sees the low eight bits of the exit code: 1337 arrives as 57.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(gCommandManager->ExecuteLine("terminate"), ::testing::ExitedWithCode(1337 & 0xFF), "");
}

TEST_F(ScriptTest, QuitSetsTheDeviceQuitFlag)
{
    // Static because the lambda below captures nothing and so could not use an ordinary local
    // variable.
    static int quits = 0;
    TLogCapture log;
    gCommandManager->ExecuteLine("quit");
    // Without a quit handler the command reports an error and does nothing else.
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: no render device to quit"}));
    gDeviceControl.quit = [] { ++quits; };
    gCommandManager->ExecuteLine("quit");
    // The handler is global; it is taken away again so that it does not stay set for later tests.
    gDeviceControl.quit = nullptr;
    EXPECT_EQ(quits, 1);
    // The command logs before it looks for a handler, so the call that failed is counted as well.
    EXPECT_EQ(log.Count("TCommandquit::Execute(): quit"), 2);
}

TEST_F(ScriptTest, CompressWritesACompressedFile)
{
    // The long run of one letter packs well, and the different ending would show a result that was
    // cut short.
    WriteFile("plain.txt", std::string(5000, 'z') + "end");
    gCommandManager->ExecuteLine("compress plain.txt packed.onda");
    DArray<uint8_t, 0> data;
    ASSERT_EQ(LoadCompressedFile("packed.onda", &data, nullptr), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.GetData()), data.GetCount()), std::string(5000, 'z') + "end");
    // The compressed file itself begins with these four bytes, so it is not just a copy of the
    // source.
    EXPECT_EQ(ReadFile("packed.onda").substr(0, 4), "ONDA");
    gCommandManager->ExecuteLine("compress nothing.txt x.onda");
    gCommandManager->ExecuteLine("compress plain.txt");
    // One error for the missing source file and one for the missing target name; the second call
    // stops at the parameter count.
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: unable to open file 'nothing.txt'",
                                                     "^Ierror: command does not take 1 parameter (2 expected)"}));
}

// ---------------------------------------------------------------------------
// Script functions and automats

namespace
{
// A script function whose result can be worked out in advance: Run returns twice its first
// parameter. count tells how many of the four slots are in use, so it must not exceed 4. The
// caller writes arguments straight into the slots through GetParameter and then calls Run.
class TTestFunction : public TScriptFunction
{
public:
    TTestFunction(const char* text, const char* returns, int thread) : functionName(text), returnType(returns)
    {
        isThread = thread;
    }
    TName GetName() override { return functionName; }
    TName GetTypeName() override { return TName("function"); }
    TName GetReturnType() override { return returnType; }
    int IsThreadFunction() override { return isThread; }
    int GetParameterCount() override { return count; }
    TVariableValue* GetParameter(int index) override { return &parameter[index]; }
    int Run(TVariableValue* result) override
    {
        ++runs;
        // With 21 in the first slot this gives the 42 that script.run prints. The slots start as
        // zero, so a function without parameters gives 0.
        result->SetInt(parameter[0].GetInt() * 2);
        return 0;
    }
    TName functionName;
    TName returnType;
    int isThread;
    int count = 0;
    int runs = 0;
    TVariableValue parameter[4] = {};
};

class TTestInstance : public TScriptInstance
{
public:
    // Keeps only the pointer; the function must outlive the instance.
    explicit TTestInstance(TScriptFunction* f) : function(f) {}
    TName GetName() override { return TName("instance1"); }
    TScriptFunction* GetFunction() override { return function; }
    TScriptFunction* function;
};

class TTestService : public TScriptService
{
public:
    // The instance points at the worker member of the same object. worker is declared before
    // instance and so is built first, and a copy of the service would still point at the
    // original's worker.
    TTestService() : twice("twice", "int", 0), worker("worker", "void", 1), instance(&worker)
    {
        // The slots are given their types here: int, float and name. The command turns each
        // argument into the type of its slot, so "1.5" arrives as a float and "field" as a name.
        twice.count = 3;
        twice.parameter[0] = TVariableValue::Int(0);
        twice.parameter[1] = TVariableValue::Float(0);
        twice.parameter[2] = TVariableValue::Name("");
    }
    int Rebuild() override { return ++rebuilds; }
    int Save(TStream*) override { return 0; }
    int Load(TStream*) override { return 0; }
    int GetFunctionCount() override { return 2; }
    // Only the indices 0 and 1 are asked for, as GetFunctionCount returns 2; every index other
    // than 0 gives worker.
    TScriptFunction* GetFunction(int index) override { return index ? &worker : &twice; }
    TScriptFunction* FindFunction(TName name) override
    {
        // A null result makes script.run report the name as undefined.
        return name == twice.functionName ? &twice : (name == worker.functionName ? &worker : nullptr);
    }
    int GetInstanceCount() override { return 1; }
    TScriptInstance* GetInstance(int) override { return &instance; }
    TTestFunction twice;
    TTestFunction worker;
    TTestInstance instance;
    int rebuilds = 0;
};
}  // namespace

TEST_F(ScriptTest, ScriptFunctionCommands)
{
    gCommandManager->ExecuteLine("script.list");
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: no script service"}));
    // Drops the error of the call without a service, so the lists compared at the end hold only
    // what comes after it.
    out.Clear();

    TTestService service;
    // The service lives on the stack of this test, so the global pointer has to be cleared before
    // the test ends.
    gScriptService = &service;
    gCommandManager->ExecuteLine("script.run twice 21 1.5 field");
    EXPECT_EQ(service.twice.parameter[1].GetFloat(), 1.5f);
    EXPECT_STREQ(service.twice.parameter[2].name.GetString(), "field");
    gCommandManager->ExecuteLine("script.run worker");
    // One argument where three are required: the function is not run, and its count stays at 1.
    gCommandManager->ExecuteLine("script.run twice 1");
    gCommandManager->ExecuteLine("script.run nothing");
    // worker now asks for a value of a type that script.run cannot fill from text, so this call is
    // refused and only the earlier one without parameters counts as a run.
    service.worker.count = 1;
    service.worker.parameter[0] = TVariableValue::Hex(1);
    gCommandManager->ExecuteLine("script.run worker 3");
    gCommandManager->ExecuteLine("script.list");
    gCommandManager->ExecuteLine("script.status");
    gCommandManager->ExecuteLine("script.rebuild");
    TCompletionList candidates, descriptions;
    gCommandManager->Complete("script.run w", &candidates, &descriptions);
    gScriptService = nullptr;

    EXPECT_EQ(service.twice.runs, 1);
    EXPECT_EQ(service.worker.runs, 1);
    EXPECT_EQ(service.rebuilds, 1);
    // Only the run of twice prints a result, since worker returns void. The listing shows one
    // parameter for worker because its count was raised before script.list ran.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"return 42", "   ^ktwice|320function int 3 parameters",
                                                    "   ^Fworker|320function void 1 parameters(thread function)",
                                                    "   instance1|320worker"}));
    EXPECT_EQ(out.errors, (std::vector<std::string>{"^Ierror: 'twice' script function requires 3 parameters",
                                                     "^Ierror: undefined 'nothing'",
                                                     "^Ierror: 'worker' script function requires unsupported type"}));
    // Both functions are offered although only "w" was typed: the candidates are not narrowed down
    // by the text already there.
    ASSERT_EQ(candidates.GetCount(), 2);
    EXPECT_STREQ(candidates[0].GetString(), "script.run twice ");
    EXPECT_STREQ(descriptions[0].GetString(), "int");
    EXPECT_STREQ(descriptions[1].GetString(), "void ^l(thread function)");
}

TEST_F(ScriptTest, AutomatsRunTheUpdateScriptOfTheirActiveState)
{
    TTestFunction script("onupdate", "void", 0);
    TAutomatManager* manager = gAutomatManager;
    ASSERT_EQ(gManagerManager->FindManager(TName("Automat")), manager);
    // One manager answers for two classes, the automats and their states.
    EXPECT_EQ(gCluster->GetArrayManager(kClassAutomat), manager);
    EXPECT_EQ(gCluster->GetArrayManager(kClassAutomatState), manager);

    manager->states.SetCount(2);
    manager->automats.SetCount(3);
    // The records are cleared by hand so that each pointer and flag the test does not set is null
    // or zero. The casts tell the compiler that overwriting class objects this way is intended.
    TAutomatState* state = manager->states[0];
    memset(static_cast<void*>(state), 0, sizeof(*state));
    state->pScriptOnUpdate = &script;
    TAutomatState* silent = manager->states[1];
    memset(static_cast<void*>(silent), 0, sizeof(*silent));
    for (int i = 0; i < 3; ++i)
        memset(static_cast<void*>(manager->automats[i]), 0, sizeof(TAutomat));
    // Of the three automats only this one has everything an update needs: it is running and its
    // active state has a script. Each of the other two lacks one of these.
    manager->automats[0]->pActiveState = state;
    manager->automats[0]->running = 1;
    manager->automats[1]->pActiveState = state;   // not running
    manager->automats[2]->pActiveState = silent;  // no update script
    manager->automats[2]->running = 1;

    manager->UpdateManager(0.05f);
    manager->UpdateManager(0.05f);
    // Two updates with one automat that qualifies give 2 runs. Had the stopped automat run the
    // shared script as well, the count would be 4.
    EXPECT_EQ(script.runs, 2);
    // The automats point at the states, so they go first. Both arrays are emptied before the local
    // script function is gone, so no later update can reach it through a state.
    manager->automats.SetCount(0);
    manager->states.SetCount(0);
}
