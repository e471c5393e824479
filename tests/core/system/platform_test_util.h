#pragma once
// Helpers of the platform tests: a scratch folder, and a recorder of main-log messages.

#include <gtest/gtest.h>

#include <cstdlib>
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

// A fresh folder below the temporary folder, made the current folder; removed afterwards.
class TScratchFolder
{
public:
    TScratchFolder()
    {
        char pattern[] = "/tmp/onda-platform-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made ? made : "/tmp";
        char cwd[4096];
        previous = getcwd(cwd, sizeof(cwd)) ? cwd : "/";
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~TScratchFolder()
    {
        if (chdir(previous.c_str()) != 0)
            (void)!chdir("/");
        const std::string command = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
        (void)!system(command.c_str());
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
