#pragma once
// Fixture of the player-file tests: a temporary storage root with a profile manager started afresh
// (also on its own, for other fixtures), the game core's links to the real systems, and byte helpers
// for the files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/system/core.h"
#include "core/system/directory.h"
#include "core/system/path.h"
#include "core/system/text.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/play_fixture.h"
#include "farm/gamelogic/leaderboard.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/game_links.h"
#include "farm/gamelogic/tutorial/tutorial.h"

namespace persist_test
{
using TBytes = std::vector<uint8_t>;

inline std::string Utf8(const std::u16string& text)
{
    return __PathUtf8(text);
}
inline std::u16string Wide(const std::string& text)
{
    char16_t buffer[2048];
    __Utf8ToWide(buffer, 2048, text.c_str(), -1);
    return buffer;
}

inline TBytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return TBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::string& path, const TBytes& bytes)
{
    if (std::filesystem::path(path).has_parent_path())
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Little-endian record builder.
struct TRecord
{
    TBytes bytes;
    TRecord& Raw(const void* data, size_t n)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return *this;
    }
    template <class T>
    TRecord& Put(T value)
    {
        return Raw(&value, sizeof(T));
    }
    TRecord& Frame(int32_t patch = 14) { return Raw("0001", 4).Put<int32_t>(patch); }
    TRecord& Wide(const std::u16string& text)
    {
        Put<int32_t>(int32_t(text.size()));
        return Raw(text.data(), text.size() * 2);
    }
    TRecord& Narrow(const std::string& text)
    {
        Put<int32_t>(int32_t(text.size()));
        return Raw(text.data(), text.size());
    }
    TRecord& Zeros(size_t n) { return Raw(TBytes(n, 0).data(), n); }
};

// A profile file: frame, tagged UTF-16 (or legacy 8-bit) name, body with an achievement record.
inline TBytes ProfileFile(int64_t uid, const std::u16string& name, bool legacy = false, int32_t tutorial = 0,
                          uint8_t achievementByte = 0)
{
    TRecord r;
    r.Frame();
    if (legacy)
        r.Put<int64_t>(uid).Narrow(Utf8(name));
    else
        r.Put<uint8_t>(0xFF).Put<uint8_t>(1).Put<int64_t>(uid).Wide(name);
    TDateTime created{2013, 3, 5, 15, 10, 0, 0, 0};
    r.Raw(&created, 10).Put<int64_t>(0).Put<int32_t>(tutorial);
    TBytes achievements(kAchievementRecordSize, achievementByte);
    r.Raw(achievements.data(), achievements.size());
    return r.bytes;
}

// A temporary storage root (lower case, removed afterwards) named by `save.directory` and a
// temporary folder of its own, the profile manager started afresh, the tutorial progress and the
// achievements cleared, for the life of the object.
class TScratchProfiles
{
public:
    TScratchProfiles()
    {
        static int serial = 0;
        rootPath = "/tmp/onda-persist-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        std::filesystem::remove_all(rootPath);
        std::filesystem::create_directories(rootPath);
        // Saves stage their files in the temporary folder; each object gets its own so that test
        // processes running side by side do not see each other's staging files.
        tempPath = rootPath + "-tmp";
        std::filesystem::remove_all(tempPath);
        std::filesystem::create_directories(tempPath);
        const char* previousTemp = getenv("TMPDIR");
        hadTemp = previousTemp != nullptr;
        savedTemp = hadTemp ? previousTemp : "";
        setenv("TMPDIR", tempPath.c_str(), 1);
        variable = gCommandManager->FindVariable(TName("save.directory"));
        if (!variable)
        {
            ADD_FAILURE() << "no save.directory variable";
            return;
        }
        previousRoot = variable->GetValue().name;
        variable->SetName(TName(rootPath.c_str()));
        savedLocked = gFileStreamManager->locked;
        savedFsRoot = gFileStreamManager->root;
        gFileStreamManager->SetRoot(".");
        gTutorialManager->progress = 0;
        gAchievementSystem = TAchievementSystem();
        gPlayerProfileManager->FinalizeManager();
        static const TPlayerProfileManager::TFolderDelete original = gPlayerProfileManager->deleteFolder;
        gPlayerProfileManager->deleteFolder = original;
    }
    ~TScratchProfiles()
    {
        gPlayerProfileManager->FinalizeManager();
        gTutorialManager->progress = 0;
        gAchievementSystem = TAchievementSystem();
        if (variable)
        {
            variable->SetName(previousRoot);
            gFileStreamManager->locked = savedLocked;
            gFileStreamManager->root = savedFsRoot;
        }
        std::filesystem::remove_all(rootPath);
        if (hadTemp)
            setenv("TMPDIR", savedTemp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::filesystem::remove_all(tempPath);
    }
    TScratchProfiles(const TScratchProfiles&) = delete;
    TScratchProfiles& operator=(const TScratchProfiles&) = delete;

    std::string Path(const std::string& relative) const { return rootPath + "/" + relative; }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }
    int Initialize() { return gPlayerProfileManager->Initialize(14); }
    TPlayerProfileManager& Manager() { return *gPlayerProfileManager; }
    std::u16string NameOf(int index) { return Manager().GetProfile(index)->name.GetString(); }
    std::u16string SelectedName()
    {
        TPlayerProfile* p = Manager().GetSelectedProfile();
        return p ? p->name.GetString() : u"<none>";
    }
    // Adds a new profile through the manager (0 on success).
    int Add(const std::u16string& name)
    {
        TFarmPlayerProfile* profile = new TFarmPlayerProfile(name.c_str());
        const int result = Manager().AddProfile(profile);
        if (result != 0)
            delete profile;
        return result;
    }

    std::string rootPath;
    std::string tempPath;
    std::string savedTemp;
    bool hadTemp = false;
    TVariable* variable = nullptr;
    TName previousRoot;
    int32_t savedLocked = 0;
    TName savedFsRoot;
};

// A fresh storage root and profile manager for each test, with the game frame and the game core's
// links joined to the real systems (the tutorial manager and the achievement system take what profiles
// hold; loading a game ends the running one first).
class PersistTest : public ::testing::Test, public TScratchProfiles
{
protected:
    void SetUp() override {}
    void TearDown() override {}

    TGameFrameLinks frame;
    TGameLinks links;
};
}  // namespace persist_test
