#pragma once
// The test world of the flow menus: the interface object made once and bound to the built UI
// repository (loaded in the content compiler's engine world), the real game flow, tutorial manager,
// timer and pointer cursor, the real profile manager over a scratch storage root, a recording
// multiplayer session, and clicks on the loaded controls by name. The scratch folder is the working
// folder: the level files, saved games and scenario lists a menu looks for are written there.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "directx/render/dxdevice.h"
#include "engine/input/input.h"
#include "engine/system/command.h"
#include "engine/system/log_capture.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/flowmenus/flowservices.h"
#include "farm/gamelogic/flowmenus/multiplayerservices.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/movies/video_player_scope.h"
#include "farm/gamelogic/playerprofile.h"
#include "farm/gamelogic/savedgame.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "farm/gamelogic/ui/ui.h"
#include "tools/contentc/content_fixture.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.textbox.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

namespace flowtest
{
// The multiplayer session and the server browser of the tests: the network lives outside the
// process, so the session records what it is asked and answers from the test's lists.
class TRecordingMultiplayer : public TMultiplayerServices
{
public:
    explicit TRecordingMultiplayer(std::vector<std::string>* log) : calls(log) {}
    int IsActive() override { return active; }
    void Disconnect() override
    {
        calls->push_back("disconnect");
        active = 0;
    }
    void StopHost() override { calls->push_back("stop host"); }
    int CreateServer(const char16_t* name, int maxPlayers, uint32_t flags, const char16_t* password, int internet) override
    {
        char text[160];
        snprintf(text, sizeof(text), "create %s %d %#x %s %s", Narrow(name).c_str(), maxPlayers, flags,
                 Narrow(password).c_str(), internet ? "internet" : "lan");
        calls->push_back(text);
        return createResult;
    }
    int JoinServer(const char* address, int port, int localPort, const char16_t* password) override
    {
        calls->push_back("join " + std::string(address) + ":" + std::to_string(port) + " from " +
                         std::to_string(localPort) + " " + Narrow(password));
        return joinResult;
    }
    int GetServerPort() override { return 43312; }
    int GetClientPort() override { return 43311; }
    void LanSearch() override { calls->push_back("lan search"); }
    int LanCount() override { return int(lan.size()); }
    int LanEntry(int index, TServerEntry* entry) override
    {
        if (index < 0 || index >= int(lan.size()))
            return 1;
        *entry = lan[index];
        return 0;
    }
    void RefreshServerList() override { calls->push_back("refresh list"); }
    int ServerCount() override { return int(internet.size()); }
    int GetServer(int index, TServerInfo* info) override
    {
        if (index < 0 || index >= int(internet.size()))
            return 1;
        *info = internet[index];
        return 0;
    }
    int IsServerReady(int index) override { return index >= 0 && index < int(internet.size()); }
    int ConnectToServer(int index) override
    {
        calls->push_back("connect " + std::to_string(index));
        running = 1;
        return 0;
    }
    int IsOperationRunning() override { return running; }
    int GetConnectAddress(TNetworkAddress* address, uint32_t* key) override
    {
        if (!connected)
            return 1;
        *address = TNetworkAddress{0x01020304, 43400, 0};
        *key = 0xBEEF;
        return 0;
    }
    void StopOperation() override { calls->push_back("stop operation"); }

    static std::string Narrow(const char16_t* text)
    {
        std::string out;
        for (; text && *text; ++text)
            out += char(*text);
        return out;
    }
    static TServerEntry Entry(const char16_t* name, uint32_t flags, uint32_t address = 0x0A000007)
    {
        TServerEntry e{};
        for (int i = 0; name[i] && i < 31; ++i)
            e.name[i] = name[i];
        e.first = TNetworkAddress{address, 43312, 0};
        e.players = 1;
        e.maxPlayers = 4;
        e.flags = flags;
        return e;
    }

    std::vector<std::string>* calls;
    int active = 0;
    int createResult = 0;
    int joinResult = 0;
    int running = 0;
    int connected = 0;
    std::vector<TServerEntry> lan;
    std::vector<TServerInfo> internet;
};

// An empty file in the working folder (its folders made).
inline void Touch(const std::string& path)
{
    const std::filesystem::path file(path);
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary);
}

// The interface's movie controls play through the real video player.
class FlowTest : private TVideoPlayerScope, public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        SetMultiplayerServices(&multiplayer);
        savedFlow = gGame;
        gGame.state = kGameStateNone;
        gGame.request = kGameRequestNone;
        gGame.paused = 0;
        gGame.savedGame = nullptr;
        savedTimer = gTimer;
        gTimer = &timer;
        __CreateUI();
        gMenuScreen.Install(gTutorialManager);
        deviceSize = gCommandManager->FindVariable(TName("device.size"));
        ASSERT_NE(deviceSize, nullptr);
        savedDeviceSize = deviceSize->value;
        SetScreenSize(1920, 1200);
        const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
        gResourceManager->Associate(1, (data + "engine.data").c_str());
        ASSERT_EQ(gResourceManager->LoadRepository((data + "ui.data").c_str(), 0), 0);
        BeforeLayouts();
        gUXManager->OnClusterLoad();
        // A scratch storage root for the profiles.
        static int serial = 0;
        root = "/tmp/onda-flow-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        saveDirectory = gCommandManager->FindVariable(TName("save.directory"));
        ASSERT_NE(saveDirectory, nullptr);
        previousRoot = saveDirectory->GetValue().name;
        // The user's settings scripts go there too.
        previousUser = __GetUserDirectory();
        __SetUserDirectory((root + "/user").c_str());
        saveDirectory->SetName(TName(root.c_str()));
        gPlayerProfileManager->FinalizeManager();
        ASSERT_EQ(gPlayerProfileManager->Initialize(14), 0);
        gUXManager->GetFader()->completionEvent.Clear();
        gUXManager->GetFader()->mode = UX::kFaderOff;
        gUIMain.menuScreen = 1;
        // The interface's pointer (the loaded layouts brought their own).
        savedCursor = gUXManager->pCursor;
        gUXManager->pCursor = &cursor;
    }
    void TearDown() override
    {
        gUXManager->GetFader()->completionEvent.Clear();
        gPlayerProfileManager->FinalizeManager();
        saveDirectory->SetName(previousRoot);
        __SetUserDirectory(previousUser);
        std::filesystem::remove_all(root);
        gUIMain.messageDialog.resultEvent.Clear();
        gUIMain.messageDialog.ClearQueue();
        gUIMain.messageDialog.open = 0;
        gTutorialManager->aTutorial.SetCount(0);
        gTutorialManager->progress = 0;
        gTutorialManager->current = nullptr;
        gResourceManager->RequestRepository(nullptr);
        deviceSize->value = savedDeviceSize;
        gDxDeviceManager->quit = 0;
        gMenuScreen.Install(nullptr);
        gUXManager->pCursor = savedCursor;
        gTimer = savedTimer;
        gGame = savedFlow;
        SetMultiplayerServices(nullptr);
        UX::TForm::SetActiveForm(nullptr);
        ContentTest::TearDown();
    }

    // What a test needs in place before the layouts bind (their menus read it as they initialise).
    virtual void BeforeLayouts() {}
    // The device's back buffer (the screen the menus lay themselves out on), in pixels.
    void SetScreenSize(int width, int height)
    {
        deviceSize->value = TVariableValue::Float4(float(width), float(height), 0, 1);
    }
    // A game runs (the game flow's state).
    static void RunGame() { gGame.state = kGameStateRunning; }
    // The level the game flow asked the resource manager to load ("" for none).
    static std::string RequestedLevel() { return gResourceManager->GetRequestedRepository(); }
    // The tutorial manager's tutorials, named by these keys, and its completion mask.
    static void SetTutorials(const std::vector<std::string>& names, uint32_t progress)
    {
        TTutorialManager* m = gTutorialManager;
        m->aTutorial.SetCount(int(names.size()));
        for (size_t i = 0; i < names.size(); ++i)
        {
            *m->aTutorial[int(i)] = TTutorial{};
            m->aTutorial[int(i)]->name = TName(names[i].c_str());
        }
        m->progress = progress;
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

    std::vector<std::string> calls;  // what the multiplayer session was asked
    TRecordingMultiplayer multiplayer{&calls};
    TGame savedFlow;
    TTimer timer;
    TTimer* savedTimer = nullptr;
    TInputCursor cursor{};
    TInputCursor* savedCursor = nullptr;
    TVariable* deviceSize = nullptr;
    TVariableValue savedDeviceSize;
    std::string root;
    TVariable* saveDirectory = nullptr;
    TName previousRoot;
    TName previousUser;
};
}  // namespace flowtest
