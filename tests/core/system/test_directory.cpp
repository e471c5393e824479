// Directory trees, recursive and single-folder searches, disk space.
#include <gtest/gtest.h>

#include <grp.h>
#include <string>

#include "core/system/file.h"
#include "platform_test_util.h"

namespace
{
// The user and group id of nobody on common Linux systems; the tests use it as an owner without
// special rights.
constexpr uid_t kNobody = 65534;

TEST(DirectoryCreate, CreatesEveryFolderOrStopsBeforeTheFileName)
{
    TScratchFolder scratch;
    TLogRecorder log;
    // The second argument tells whether the last component is a file name: 0 creates the whole
    // path, 1 leaves the last part out.
    EXPECT_EQ(__DirectoryCreate("a/b/c", 0), 0);
    EXPECT_TRUE(TScratchFolder::IsDirectory("a/b/c"));
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): Creating 'a'"));
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): Creating 'a/b'"));
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): Creating 'a/b/c'"));

    EXPECT_EQ(__DirectoryCreate("x/y/file.txt", 1), 0);
    EXPECT_TRUE(TScratchFolder::IsDirectory("x/y"));
    EXPECT_FALSE(TScratchFolder::Exists("x/y/file.txt"));

    // Existing parts are not logged again.
    log.lines.clear();
    EXPECT_EQ(__DirectoryCreate("a/b/d", 0), 0);
    EXPECT_EQ(log.Count("__DirectoryCreate(): Creating"), 1);
}

TEST(DirectoryCreate, NormalisesSeparators)
{
    TScratchFolder scratch;
    TLogRecorder log;
    EXPECT_EQ(__DirectoryCreate("a\\b/c", 1), 0);
    EXPECT_TRUE(TScratchFolder::IsDirectory("a/b"));
    EXPECT_FALSE(TScratchFolder::Exists("a/b/c"));
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): Creating 'a'"));
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): Creating 'a/b'"));

    // A leading run of separators counts as one: an absolute path.
    const std::string absolute = "//" + scratch.path.substr(1) + "/abs/x";
    EXPECT_EQ(__DirectoryCreate(absolute.c_str(), 0), 0);
    EXPECT_TRUE(TScratchFolder::IsDirectory(scratch.path + "/abs/x"));
}

TEST(DirectoryCreate, FailuresAndTheirTexts)
{
    TScratchFolder scratch;
    TLogRecorder log;
    TScratchFolder::WriteFile("plain", "x");
    // The message names the part that stands in the way, plain, and not the whole path asked for.
    EXPECT_EQ(__DirectoryCreate("plain/sub", 0), 2);
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): error: Part of path exists and is not a directory: 'plain'."));

    // With the terminator this takes 2048 characters, the first size refused.
    const std::string tooLong(2047, 'a');
    EXPECT_EQ(__DirectoryCreate(tooLong.c_str(), 0), 1);
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): error: Destination path '" + tooLong + "' too long."));
    // Argument 1 matters here: the only component counts as a file name, so no folder with a name
    // too long for the file system is asked for.
    EXPECT_EQ(__DirectoryCreate(std::string(2046, 'b').c_str(), 1), 0);  // the longest accepted (one component)

    if (geteuid() != 0)  // root may create folders anywhere
    {
        ASSERT_EQ(mkdir("locked", 0555), 0);
        EXPECT_EQ(__DirectoryCreate("locked/sub", 0), 2);
        EXPECT_TRUE(log.Contains("__DirectoryCreate(): error: Unable to create partial path 'locked/sub'."));
    }
}

TEST(DirectoryCreate, WideTwinStopsBeforeTheLastComponent)
{
    TScratchFolder scratch;
    TLogRecorder log;
    // The wide version has no second argument and takes the last component as a file name, as the
    // narrow one does with 1.
    EXPECT_EQ(__DirectoryCreateW(u"w\u00e9/x/name"), 0);
    EXPECT_TRUE(TScratchFolder::IsDirectory("w\xc3\xa9/x"));
    EXPECT_FALSE(TScratchFolder::Exists("w\xc3\xa9/x/name"));
    // "%S" of the wide path: in the narrow log text it is code page 1252.
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): Creating 'w\xe9'"));

    EXPECT_EQ(__DirectoryCreateW(std::u16string(2047, u'a').c_str()), 1);
    EXPECT_TRUE(log.Contains("__DirectoryCreate(): error: Destination path too long."));
    // 0xD800 is the first half of a surrogate pair without the second, which has no UTF-8 form.
    const char16_t lone[] = {u'x', 0xD800, u'/', u'f', 0};
    EXPECT_EQ(__DirectoryCreateW(lone), 2);  // no valid text: nothing is created
    EXPECT_EQ(log.Count("__DirectoryCreate(): error: Unable to create partial path"), 1);
}

TEST(DirectoryCreate, WideTwinTakesLongNonAsciiPaths)
{
    // 1,100 characters of two UTF-8 bytes each, in folders of 60: the UTF-8 path is longer than
    // 2,048 bytes while the wide path stays well within the limit.
    TScratchFolder scratch;
    // Each level adds 61 characters to the wide path, 18 * 61 + 4 = 1102 in all. In UTF-8 a folder
    // name has 120 bytes, so the 18 names with 17 slashes come to 2177, while each name stays
    // below the usual limit of 255 bytes.
    std::u16string path;
    std::string deepest;
    const std::u16string folder(60, u'\u00e9');
    const std::string folderUtf8 = [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "\xc3\xa9";
        return s;
    }();
    for (int i = 0; i < 18; ++i)
    {
        path += folder + u"/";
        deepest += (i ? "/" : "") + folderUtf8;
    }
    path += u"name";
    // These two check the test's own input: with other lengths it could pass without reaching the
    // case it is for.
    ASSERT_GT(deepest.size(), 2048u);
    ASSERT_LT(path.size(), 2047u);
    EXPECT_EQ(__DirectoryCreateW(path.c_str()), 0);
    EXPECT_TRUE(TScratchFolder::IsDirectory(deepest));
}

TEST(DirectoryDelete, DeletesTreeWithReadOnlyFile)
{
    TScratchFolder scratch;
    ASSERT_EQ(__DirectoryCreate("tree/sub/deeper", 0), 0);
    TScratchFolder::WriteFile("tree/top.txt", "1");
    TScratchFolder::WriteFile("tree/sub/locked.txt", "2");
    ASSERT_EQ(chmod("tree/sub/locked.txt", 0444), 0);
    TScratchFolder::WriteFile("tree/sub/deeper/z", "3");
    EXPECT_EQ(__DirectoryDelete(u"tree"), 0);
    EXPECT_FALSE(TScratchFolder::Exists("tree"));
}

TEST(DirectoryDelete, MissingOrNotAFolder)
{
    TScratchFolder scratch;
    TLogRecorder log;
    // A missing path and a plain file share the result 2; only the log line tells them apart.
    EXPECT_EQ(__DirectoryDelete(u"nothing"), 2);
    EXPECT_TRUE(log.Contains("__DirectoryDelete(): error: 'nothing' does not exist."));
    TScratchFolder::WriteFile("file", "x");
    EXPECT_EQ(__DirectoryDelete(u"file"), 2);
    EXPECT_TRUE(log.Contains("__DirectoryDelete(): error: 'file' is not a directory."));
    EXPECT_TRUE(TScratchFolder::Exists("file"));
}

TEST(DirectoryDelete, NeverFollowsSymbolicLinksOutOfTheTree)
{
    TScratchFolder scratch;
    ASSERT_EQ(__DirectoryCreate("outside/keep", 0), 0);
    TScratchFolder::WriteFile("outside/keep/precious", "data");
    TScratchFolder::WriteFile("outside/file", "data");
    ASSERT_EQ(__DirectoryCreate("tree", 0), 0);
    // The target of a link counts from the folder of the link, so ../outside leads from tree to
    // its neighbour. The link itself is to be removed, whatever it points to; if links were
    // followed, the dangling one would seem to be missing.
    ASSERT_EQ(symlink("../outside", "tree/dirlink"), 0);
    ASSERT_EQ(symlink("../outside/file", "tree/filelink"), 0);
    ASSERT_EQ(symlink("../missing", "tree/dangling"), 0);
    EXPECT_EQ(__DirectoryDelete(u"tree/"), 0);
    EXPECT_FALSE(TScratchFolder::Exists("tree"));
    EXPECT_EQ(TScratchFolder::ReadFile("outside/keep/precious"), "data");
    EXPECT_EQ(TScratchFolder::ReadFile("outside/file"), "data");

    // A link given as the tree itself is not a folder.
    ASSERT_EQ(symlink("outside", "link"), 0);
    // The check must look at the link itself: with the link followed, this would be a folder and
    // outside would lose its content.
    EXPECT_EQ(__DirectoryDelete(u"link"), 2);
    EXPECT_TRUE(TScratchFolder::Exists("outside/keep/precious"));
}

TEST(DirectoryDelete, ReportsASubFolderThatCannotBeDeleted)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root deletes anything";
    TScratchFolder scratch;
    ASSERT_EQ(__DirectoryCreate("tree/sub", 0), 0);
    TScratchFolder::WriteFile("tree/sub/f", "x");
    // The sub-folder's content cannot be listed: the recursion fails, result 4 at the top.
    ASSERT_EQ(chmod("tree/sub", 0), 0);
    EXPECT_EQ(__DirectoryDelete(u"tree"), 4);
    // Gives the permissions back, so that the folder can be listed and emptied afterwards.
    chmod("tree/sub", 0755);
}

// In a death-test child: deletes the tree as an unprivileged user and exits with the result
// (100 when the user cannot be changed, 101 when the expected error line is missing).
void DeleteAsNobody(const char16_t* tree, const char* expectedLine)
{
    TLogRecorder log;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Dropping the extra groups keeps root's memberships from granting access.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
        _exit(100);
    const int result = __DirectoryDelete(tree);
    // The result becomes the exit code, where 100 and 101 stay clear of the codes 0 to 5 that the
    // tests expect from a deletion.
    _exit(expectedLine && !log.Contains(expectedLine) ? 101 : result);
}

TEST(DirectoryDelete, ResultCodesOfWhatCannotBeDeleted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to build trees another user cannot delete";
    TScratchFolder scratch;
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);  // the other user works in here
    // chmod repeats the mode because mkdir lets the umask take bits away, such as write bits of
    // 01777. A failed ASSERT leaves only the lambda, and the test goes on.
    auto make = [](const char* folder, uid_t owner, mode_t mode) {
        ASSERT_EQ(mkdir(folder, mode), 0) << folder;
        ASSERT_EQ(chown(folder, owner, owner), 0) << folder;
        ASSERT_EQ(chmod(folder, mode), 0) << folder;
    };
    auto write = [](const char* file, uid_t owner, mode_t mode) {
        TScratchFolder::WriteFile(file, "x");
        ASSERT_EQ(chown(file, owner, owner), 0) << file;
        ASSERT_EQ(chmod(file, mode), 0) << file;
    };

    // 1: the emptied folder itself cannot be removed (its parent is not the user's).
    make("parent", 0, 0755);
    make("parent/tree", kNobody, 0755);
    write("parent/tree/f", kNobody, 0644);
    // The child gives up root for good while this process keeps it. The files are shared, so the
    // lines below see what the child did: f is gone, then the removal of tree failed.
    EXPECT_EXIT(DeleteAsNobody(u"parent/tree", nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(TScratchFolder::IsDirectory("parent/tree"));
    EXPECT_FALSE(TScratchFolder::Exists("parent/tree/f"));

    // 3: a read-only file of another owner cannot be made writable.
    make("t3", kNobody, 0755);
    write("t3/locked", 0, 0444);
    // Only its owner or root may change the mode of a file. The user nobody owns the folder and
    // could delete the file there, but the step before that fails.
    EXPECT_EXIT(DeleteAsNobody(u"t3", "__DirectoryDelete(): error: Can't set 't3/locked' writeable."),
                ::testing::ExitedWithCode(3), "");
    EXPECT_TRUE(TScratchFolder::Exists("t3/locked"));

    // 5: a writable file that cannot be deleted (another owner's, in a sticky folder).
    make("t5", 0, 01777);
    write("t5/f", 0, 0666);
    // With mode 0666 the file needs no change of mode, so the deletion itself is reached. In a
    // sticky folder that is left to the owner of the file, the owner of the folder and root.
    EXPECT_EXIT(DeleteAsNobody(u"t5", nullptr), ::testing::ExitedWithCode(5), "");
    EXPECT_TRUE(TScratchFolder::Exists("t5/f"));

    // 4: a sub-folder that cannot be emptied.
    make("t4", kNobody, 0755);
    make("t4/sub", 0, 0755);
    write("t4/sub/f", 0, 0644);
    // Whatever stopped the recursion in sub, the top reports 4 for it.
    EXPECT_EXIT(DeleteAsNobody(u"t4", nullptr), ::testing::ExitedWithCode(4), "");
    EXPECT_TRUE(TScratchFolder::Exists("t4/sub/f"));
}

TEST(FileSearch, ListsMatchesRecursivelyWithRelativePaths)
{
    TScratchFolder scratch;
    ASSERT_EQ(__DirectoryCreate("sub/deeper", 0), 0);
    TScratchFolder::WriteFile("sub/x.txt", "12");
    TScratchFolder::WriteFile("sub/y.txt", "345");
    TScratchFolder::WriteFile("sub/other.bin", "");
    TScratchFolder::WriteFile("top.TXT", "");
    TScratchFolder::WriteFile("sub/deeper/z.txt", "");

    TFileSearch search("*.txt");
    // The constructor has searched already. Here 1 stands for a hit, while Search returns 0 for a
    // hit and 1 for none.
    EXPECT_EQ(search.found, 1);
    ASSERT_EQ(search.GetCount(), 4);
    std::vector<std::string> paths;
    for (int i = 0; i < search.GetCount(); ++i)
        paths.push_back(search.GetEntry(i).path);
    // The expected list is in order of path, which the order of creation above does not give.
    // top.TXT is in it because case is ignored.
    EXPECT_EQ(paths, (std::vector<std::string>{"sub/deeper/z.txt", "sub/x.txt", "sub/y.txt", "top.TXT"}));
    EXPECT_EQ(search.GetEntry(1).size, 2u);
    EXPECT_EQ(search.GetEntry(2).size, 3u);
    // Growth 2n + 1 from 0: 1, 3, 7.
    EXPECT_EQ(search.entries.GetCapacity(), 7);

    EXPECT_EQ(search.Search("*.none"), 1);
    EXPECT_EQ(search.found, 0);
    EXPECT_EQ(search.GetCount(), 0);
}

TEST(FileSearch, TwoMatchesInASubFolder)
{
    TScratchFolder scratch;
    ASSERT_EQ(__DirectoryCreate("sub", 0), 0);
    TScratchFolder::WriteFile("sub/x", "");
    TScratchFolder::WriteFile("sub/y", "");
    TFileSearch search;
    // The mask *.* takes names without a dot too. The folder sub is not counted as a match.
    EXPECT_EQ(search.Search("*.*"), 0);
    ASSERT_EQ(search.GetCount(), 2);
    EXPECT_STREQ(search.GetEntry(0).path, "sub/x");
    EXPECT_STREQ(search.GetEntry(1).path, "sub/y");
}

TEST(FileFind, WalksOneFolder)
{
    TScratchFolder scratch;
    ASSERT_EQ(__DirectoryCreate("data/sub", 0), 0);
    TScratchFolder::WriteFile("data/b.language", "");
    TScratchFolder::WriteFile("data/a.language", "");
    TScratchFolder::WriteFile("data/c.other", "");
    TScratchFolder::WriteFile("data/sub/d.language", "");

    // The constructor stands on the first match already. The matches come in order of name,
    // although b was written first, and d.language in the sub-folder is left out.
    TFileFind find("data/*.language");
    ASSERT_TRUE(find.IsValid());
    EXPECT_STREQ(find.GetName(), "a.language");
    EXPECT_EQ(find.Next(), 0);
    EXPECT_STREQ(find.GetName(), "b.language");
    EXPECT_EQ(find.Next(), 1);
    EXPECT_FALSE(find.IsValid());
    EXPECT_EQ(find.Next(), 1);

    TFileFind none("data/*.missing");
    EXPECT_FALSE(none.IsValid());

    TFileFindW wide;
    EXPECT_EQ(wide.First(u"data/*.other"), 0);
    EXPECT_EQ(std::u16string(wide.GetName()), u"c.other");
    EXPECT_EQ(wide.Next(), 1);
    EXPECT_EQ(wide.First(u"nowhere/*"), 1);
}

TEST(DiskFreeSpace, ShortPathsAndRealFolders)
{
    EXPECT_EQ(__GetDiskFreeSpace(nullptr), -1);
    // Refused for its length of two characters: a path that is merely missing would be measured on
    // its parent, as below.
    EXPECT_EQ(__GetDiskFreeSpace(u"/t"), -1);
    EXPECT_GT(__GetDiskFreeSpace(u"/tmp"), 0);
    // A path that does not exist yet is measured on the folder that would hold it.
    EXPECT_GT(__GetDiskFreeSpace(u"/tmp/not/yet/made"), 0);
}

TEST(MatchMask, WildcardsIgnoreCase)
{
    EXPECT_TRUE(__MatchMask("Readme.TXT", "*.txt"));
    EXPECT_TRUE(__MatchMask("noext", "*.*"));
    EXPECT_TRUE(__MatchMask("a1b", "a?b"));
    // A question mark stands for exactly one character, not for none.
    EXPECT_FALSE(__MatchMask("ab", "a?b"));
    EXPECT_TRUE(__MatchMask("x.tar.gz", "*.gz"));
    EXPECT_FALSE(__MatchMask("x.gzip", "*.gz"));
}
}  // namespace
