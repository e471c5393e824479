#pragma once
// Helpers of the platform tests: a scratch folder, and a recorder of main-log messages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/system/log.h"

// Records every main-log message while it lives.
class TLogRecorder : public TLogListener
{
public:
    TLogRecorder()
    {
        if (gLog)
        {
            previous = gLog->GetListener();
            gLog->SetListener(this);
        }
    }
    ~TLogRecorder() override
    {
        if (gLog)
            gLog->SetListener(previous);
    }
    void OnLogMessage(int, const char* message) override { lines.push_back(message); }

    bool Contains(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line == text)
                return true;
        return false;
    }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& line : lines)
            n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    std::vector<std::string> lines;

private:
    TLogListener* previous = nullptr;
};

// Sets an environment variable while it lives and restores the value it had (or its absence).
class TScopedEnvironment
{
public:
    TScopedEnvironment(const char* name, const char* value) : variable(name)
    {
        if (const char* old = getenv(name))
            previous = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    TScopedEnvironment(const char* name, const std::string& value) : TScopedEnvironment(name, value.c_str()) {}
    ~TScopedEnvironment()
    {
        if (previous)
            setenv(variable.c_str(), previous->c_str(), 1);
        else
            unsetenv(variable.c_str());
    }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    std::string variable;
    std::optional<std::string> previous;
};

// Death tests run in the "threadsafe" style start the test again in a child process, which makes its
// own scratch folder and then dies without removing it. Such a child names its folder after its
// parent ("/tmp/<prefix>-child<parent pid>-XXXXXX"), and the parent removes those folders when it
// removes its own.
inline std::string TempFolderPattern(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-";
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
        pattern += "child" + std::to_string(getppid()) + "-";
    return pattern + "XXXXXX";
}

// Calls remove(path) for every folder that death-test children of this process left behind.
template <class TRemove>
void RemoveChildTempFolders(const std::string& prefix, TRemove remove)
{
    const std::string start = prefix + "-child" + std::to_string(getpid()) + "-";
    DIR* folder = opendir("/tmp");
    if (!folder)
        return;
    std::vector<std::string> found;
    while (dirent* entry = readdir(folder))
        if (std::string(entry->d_name).rfind(start, 0) == 0)
            found.push_back("/tmp/" + std::string(entry->d_name));
    closedir(folder);
    for (const std::string& path : found)
        remove(path);
}

// A fresh folder below /tmp, made the current folder; removed afterwards. Removal never leaves the
// folder: links are removed themselves, never followed, and nothing else is touched.
class TScratchFolder
{
public:
    TScratchFolder()
    {
        std::string pattern = TempFolderPattern("onda-platform");
        if (mkdtemp(pattern.data()))
            path = pattern;
        char cwd[4096];
        previous = getcwd(cwd, sizeof(cwd)) ? cwd : "/";
        if (path.empty())
        {
            ADD_FAILURE() << "no scratch folder";
            return;
        }
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~TScratchFolder()
    {
        if (path.empty())
            return;
        if (chdir(previous.c_str()) != 0)
            (void)!chdir("/");
        Remove(path);
        RemoveChildTempFolders("onda-platform", Remove);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    // Removes a tree below /tmp/onda-platform-*: folders are made writable first (tests lock some).
    static void Remove(const std::string& root)
    {
        if (root.rfind("/tmp/onda-platform-", 0) != 0 || root.find("/..") != std::string::npos)
            return;
        nftw(root.c_str(), [](const char* name, const struct stat* info, int kind, FTW*) {
            if (kind == FTW_D || kind == FTW_DNR)
                chmod(name, (info->st_mode & 07777) | S_IRWXU);
            return 0;
        }, 16, FTW_PHYS);
        nftw(root.c_str(), [](const char* name, const struct stat*, int kind, FTW*) {
            (kind == FTW_DP || kind == FTW_D || kind == FTW_DNR) ? rmdir(name) : unlink(name);
            return 0;
        }, 16, FTW_PHYS | FTW_DEPTH);
    }

    static void WriteFile(const std::string& name, const std::string& text)
    {
        FILE* f = fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    static std::string ReadFile(const std::string& name)
    {
        std::string text;
        FILE* f = fopen(name.c_str(), "rb");
        if (!f)
            return text;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        fclose(f);
        return text;
    }
    static bool IsDirectory(const std::string& name)
    {
        struct stat info;
        return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    static bool Exists(const std::string& name)
    {
        struct stat info;
        return lstat(name.c_str(), &info) == 0;
    }

    std::string path;
    std::string previous;
};
