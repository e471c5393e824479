#pragma once
// The test world of the options pages: the menus' world (message dialog, main menu shell), a scratch
// user folder for the settings scripts an Apply writes, languages loaded from files written there,
// action groups of the real input manager, and rows made in code like the game's layouts make them.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../menus/menu_fixture.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "engine/input/input.h"
#include "engine/localization/language_file.h"
#include "engine/localization/localization.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/options/optionpage.h"
#include "farm/gamelogic/options/optionsservices.h"
#include "input_groups.h"
#include "ux/controls/ux.control.stacker.h"

namespace optionstest
{
// A console variable of the tests: counts its change handler's calls.
class TTestVariable : public TVariable
{
public:
    TTestVariable(const char* name, const TVariableValue& initial) : TVariable(name, "", 0)
    {
        value = initial;
    }
    void OnChange() override
    {
        ++changes;
        if (onChange)
            onChange(this);
    }
    int changes = 0;
    void (*onChange)(TTestVariable*) = nullptr;
};

class OptionsTest : public menutest::MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        static int serial = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("onda-options-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        savedUser = __GetUserDirectory();
        __SetUserDirectory(folder.string().c_str());
        // The file system opens once it has a root.
        savedRoot = gFileStreamManager->root;
        savedFsLocked = gFileStreamManager->locked;
        gFileStreamManager->SetRoot(folder.string().c_str());
        savedLocked = gLanguageLocked;
    }
    void TearDown() override
    {
        groups.Clear();
        gLocalizationManager->SetSection(0, nullptr, 0);
        gLanguageLocked = savedLocked;
        gFileStreamManager->root = savedRoot;
        gFileStreamManager->locked = savedFsLocked;
        __SetUserDirectory(savedUser);
        std::filesystem::remove_all(folder);
        MenuTest::TearDown();
    }

    // A language of that name and code with these texts, loaded from a file of the user folder.
    void LoadLanguage(const char* name, const std::vector<languagefile::TText>& texts)
    {
        const std::vector<uint8_t> bytes = languagefile::LanguageFile(1001, name, name, texts);
        const std::filesystem::path path = folder / (std::string(name) + ".language");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_EQ(gLocalizationManager->LoadLanguageFile(path.string().c_str()), kLanguageLoaded) << name;
    }
    // The settings script of that name in the user folder ("" when none was written).
    std::string UserScript(const char* name) const
    {
        std::ifstream in(folder / "system" / (std::string(name) + ".ocom"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Saved(const char* name) const { return std::filesystem::exists(folder / "system" / (std::string(name) + ".ocom")); }
    // The settings scripts are gone again.
    void ForgetScripts() const { std::filesystem::remove_all(folder / "system"); }

    // The options menu and its pages, outside the UX manager's instance table.
    template <class T>
    static std::unique_ptr<T> MakeUnregistered()
    {
        const bool closed = gUXManager->registrationClosed;
        gUXManager->registrationClosed = true;
        auto object = std::make_unique<T>();
        gUXManager->registrationClosed = closed;
        return object;
    }

    // Rows of the options pages: a caption and the inner control.
    UX::TExtendedTrackBar* TrackRow(const char* name, UX::TControl* parent, int minimum, int maximum)
    {
        auto* row = Make<UX::TExtendedTrackBar>(name, 0, 0, 600, 40, parent);
        row->pLabel = Make<UX::TLabel>("Caption", 0, 0, 200, 40, row);
        row->pTrackbar = Make<UX::TTrackBar>("Bar", 300, 0, 200, 40, row);
        row->pTrackbar->minimum = int16_t(minimum);
        row->pTrackbar->maximum = int16_t(maximum);
        row->Initialize();
        return row;
    }
    UX::TExtendedSelector* SelectorRow(const char* name, UX::TControl* parent)
    {
        auto* row = Make<UX::TExtendedSelector>(name, 0, 0, 600, 40, parent);
        row->pLabel = Make<UX::TLabel>("Caption", 0, 0, 200, 40, row);
        row->pSelector = Make<UX::TSelector>("Choice", 300, 0, 200, 40, row);
        row->Initialize();
        return row;
    }
    UX::TExtendedCheckBox* CheckRow(const char* name, UX::TControl* parent)
    {
        auto* row = Make<UX::TExtendedCheckBox>(name, 0, 0, 600, 40, parent);
        row->pLabel = Make<UX::TLabel>("Caption", 0, 0, 200, 40, row);
        row->pCheckBox = Make<UX::TCheckBox>("Box", 300, 0, 40, 40, row);
        row->Initialize();
        return row;
    }
    UX::TForm* PageForm(const char* name)
    {
        auto* form = Make<UX::TForm>(name, 0, 0, 1920, 1200, screen);
        form->Hide(1);
        return form;
    }
    template <class Menu>
    void BindButton(Menu& menu, int slot, const char* name, UX::TControl* form)
    {
        Bind(menu, slot, Make<UX::TButton>(name, 0, 1100, 150, 50, form));
    }
    // A click: the control's click event.
    static void Click(UX::TControl* control) { control->ClickEvent.Fire(control, nullptr); }
    static bool Enabled(UX::TControl* control) { return control->Flags & UX::kEnabled; }
    static bool Visible(UX::TControl* control) { return (control->Flags & UX::kVisible) && !(control->Flags & UX::kHiding); }
    // Answers the open question of the message dialog.
    void Answer(bool ok)
    {
        ASSERT_TRUE(dialog->IsOpen());
        Click(dialog->Control(ok ? TUIMessageDialog::kOK : TUIMessageDialog::kCancel));
    }
    std::u16string Caption() { return TextOf(dialog->Control(TUIMessageDialog::kCaption)); }

    std::filesystem::path folder;  // the user folder
    TName savedUser;
    TName savedRoot;
    int32_t savedFsLocked = 0;
    int32_t savedLocked = 0;
    inputtest::TActionGroups groups;
};
}  // namespace optionstest
