#pragma once
// The test world of the flow menus: the interface object made once and bound to the built UI
// repository (loaded in the content compiler's engine world), recording menu and flow services, the
// real profile manager over a scratch storage root, and clicks on the loaded controls by name.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "farm/gamelogic/flowmenus/flowservices.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"
#include "farm/gamelogic/ui/ui.h"
#include "tools/contentc/content_fixture.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

namespace flowtest
{
class TRecordingMenuServices : public TMenuServices
{
public:
    void SetCursorActive(int on) override { calls.push_back(on ? "cursor 1" : "cursor 0"); }
    void PauseGame() override { calls.push_back("pause"); }
    void ResumeGame() override { calls.push_back("resume"); }
    void TutorialRestoreCursor() override {}
    int IsGameRunning() override { return gameRunning; }
    int LoadSavedGame(TPlayerSavedGame* savedGame) override
    {
        loaded.push_back(savedGame);
        calls.push_back("load saved game");
        return 0;
    }
    void Quit() override { calls.push_back("quit"); }
    float GetFrameTime() override { return frameTime; }
    void GetScreenSize(float* width, float* height) override
    {
        *width = screen[0];
        *height = screen[1];
    }

    std::vector<std::string> calls;
    std::vector<TPlayerSavedGame*> loaded;
    int gameRunning = 0;
    float frameTime = 0.0f;
    float screen[2] = {1920.0f, 1200.0f};
};

class TRecordingFlowServices : public TFlowServices
{
public:
    explicit TRecordingFlowServices(std::vector<std::string>* log) : calls(log) {}
    void CreateDefaultProfile() override { calls->push_back("default profile"); }
    int IsMultiplayerActive() override { return multiplayer; }
    void EndMultiplayerGame(int reason) override
    {
        calls->push_back("end multiplayer " + std::to_string(reason));
        multiplayer = 0;
    }
    void NewGame(TName level) override { calls->push_back(std::string("new game ") + level.GetString()); }
    void LoadGame(TName fileName) override { calls->push_back(std::string("load game ") + fileName.GetString()); }
    int FileExists(const char* path) override
    {
        for (const std::string& missing : missingFiles)
            if (missing == path)
                return 0;
        return 1;
    }
    int IsTutorialRunning() override { return tutorial; }
    TPlayerSavedGame* SaveGame(TPlayerProfile*, int index) override
    {
        calls->push_back("save game " + std::to_string(index));
        return nullptr;
    }
    void ClearLoadState() override { calls->push_back("no game loaded"); }
    void ExitToMenu() override { calls->push_back("exit to menu"); }
    void ResetTerrainChanges() override { calls->push_back("terrain changes dropped"); }
    int ReadFile(const char* path, std::string* data) override
    {
        const auto found = files.find(path);
        if (found == files.end())
            return 1;
        *data = found->second;
        return 0;
    }
    const char* GetLanguageName() override { return language.c_str(); }
    int TutorialCount() override { return int(tutorials.size()); }
    TName TutorialName(int index) override
    {
        return index >= 0 && index < int(tutorials.size()) ? TName(tutorials[index].c_str()) : TName();
    }
    uint32_t TutorialProgress() override { return tutorialProgress; }
    void StartTutorial(int index) override { calls->push_back("start tutorial " + std::to_string(index)); }

    std::vector<std::string>* calls;
    int multiplayer = 0;
    int tutorial = 0;
    std::map<std::string, std::string> files;
    std::string language = "en";
    std::vector<std::string> missingFiles;
    std::vector<std::string> tutorials;
    uint32_t tutorialProgress = 0;
};

class FlowTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        SetMenuServices(&menuServices);
        SetFlowServices(&flowServices);
        __CreateUI();
        const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
        gResourceManager->Associate(1, (data + "engine.data").c_str());
        ASSERT_EQ(gResourceManager->LoadRepository((data + "ui.data").c_str(), 0), 0);
        gUXManager->OnClusterLoad();
        // A scratch storage root for the profiles.
        static int serial = 0;
        root = "/tmp/onda-flow-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        saveDirectory = gCommandManager->FindVariable(TName("save.directory"));
        ASSERT_NE(saveDirectory, nullptr);
        previousRoot = saveDirectory->GetValue().name;
        saveDirectory->SetName(TName(root.c_str()));
        gPlayerProfileManager->FinalizeManager();
        ASSERT_EQ(gPlayerProfileManager->Initialize(14), 0);
        gUXManager->GetFader()->completionEvent.Clear();
        gUXManager->GetFader()->mode = UX::kFaderOff;
        gUIMain.menuScreen = 1;
    }
    void TearDown() override
    {
        gUXManager->GetFader()->completionEvent.Clear();
        gPlayerProfileManager->FinalizeManager();
        saveDirectory->SetName(previousRoot);
        std::filesystem::remove_all(root);
        gUIMain.messageDialog.resultEvent.Clear();
        gUIMain.messageDialog.ClearQueue();
        gUIMain.messageDialog.open = 0;
        SetMenuServices(nullptr);
        SetFlowServices(nullptr);
        UX::TForm::SetActiveForm(nullptr);
        ContentTest::TearDown();
    }

    // A loaded control by its class and name.
    template <class T = UX::TControl>
    static T* Named(const char* className, const char* name)
    {
        return LoadedControl<T>(className, name);
    }
    static UX::TButton* Button(const char* name) { return Named<UX::TButton>("TButton", name); }
    // A click on a loaded control (what the pointer's release over it fires).
    static void Click(UX::TControl* control)
    {
        ASSERT_NE(control, nullptr);
        control->ClickEvent.Fire(control, nullptr);
    }
    static bool Shown(UX::TControl* control)
    {
        return control && (control->Flags & UX::kVisible) && !(control->Flags & UX::kHiding);
    }
    static bool Enabled(UX::TControl* control) { return control && (control->Flags & UX::kEnabled); }
    // No profile: the storage root emptied and the manager started again.
    void ResetProfiles()
    {
        gPlayerProfileManager->FinalizeManager();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ASSERT_EQ(gPlayerProfileManager->Initialize(14), 0);
    }
    // A profile made and selected through the manager.
    TPlayerProfile* AddProfile(const char16_t* name)
    {
        auto* profile = new TFarmPlayerProfile(name);
        EXPECT_EQ(gPlayerProfileManager->AddProfile(profile), 0);
        return profile;
    }
    // A saved game listed in the profile (its file is not needed by the menus).
    static TFarmPlayerSavedGame* AddSavedGame(TPlayerProfile* profile, const char16_t* name)
    {
        auto* saved = new TFarmPlayerSavedGame();
        saved->name.Set(name);
        saved->profile = profile;
        profile->savedGames.Add(saved);
        return saved;
    }
    // A saved game listed in the profile with its file in the profile's folder.
    static TFarmPlayerSavedGame* AddSavedGameFile(TPlayerProfile* profile, const char16_t* name, int64_t id)
    {
        TFarmPlayerSavedGame* saved = AddSavedGame(profile, name);
        saved->id = id;
        const std::u16string path = profile->GetSavedGamePath(id);
        const std::string narrow(path.begin(), path.end());
        std::filesystem::create_directories(std::filesystem::path(narrow).parent_path());
        FILE* file = fopen(narrow.c_str(), "wb");
        if (file)
            fclose(file);
        return saved;
    }
    // A form shown again (its show event fires).
    static void Reshow(UX::TControl* form)
    {
        ASSERT_NE(form, nullptr);
        form->Hide(1);
        form->Show(0);
    }
    // Types into the message dialog's input box.
    static void Type(const char16_t* text)
    {
        auto* box = gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput);
        ASSERT_NE(box, nullptr);
        int n = 0;
        for (; text[n]; ++n)
            box->aText[n] = text[n];
        box->aText[n] = 0;
        box->textCount = n ? n + 1 : 0;
    }
    static std::u16string DialogInput()
    {
        auto* box = gUIMain.messageDialog.Control<UX::TTextBox>(TUIMessageDialog::kInput);
        return box && box->GetLength() ? std::u16string(box->GetText()) : std::u16string();
    }
    static std::u16string Text(const TGridText& cell) { return std::u16string(cell.text, cell.count); }
    // Answers the open message dialog.
    static void Answer(bool ok)
    {
        Click(gUIMain.messageDialog.Control(ok ? TUIMessageDialog::kOK : TUIMessageDialog::kCancel));
    }
    // Runs the fader to its end.
    static void FinishFade() { gUXManager->GetFader()->Finish(); }

    TRecordingMenuServices menuServices;
    TRecordingFlowServices flowServices{&menuServices.calls};
    std::string root;
    TVariable* saveDirectory = nullptr;
    TName previousRoot;
};
}  // namespace flowtest
