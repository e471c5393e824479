#pragma once
// The test world of the options pages: the menus' world (message dialog, main menu shell),
// recording options services (display modes, command lines, profile saves, languages, files) and
// rows made in code like the game's layouts make them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../menus/menu_fixture.h"
#include "core/system/format.h"
#include "engine/input/input.h"
#include "farm/gamelogic/menus/gamecontrols.h"
#include "farm/gamelogic/options/optionpage.h"
#include "farm/gamelogic/options/optionsservices.h"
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

class TRecordingOptions : public TOptionsServices
{
public:
    void GetScreenSize(int* w, int* h) override
    {
        *w = width;
        *h = height;
    }
    int IsFullScreen() override { return fullScreen; }
    int GetDisplayModeCount() override { return int(modes.size()); }
    TVector GetDisplayMode(int index) override { return modes[size_t(index)]; }
    void SetResolution(int w, int h, int full) override
    {
        calls.push_back("resolution " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(full));
    }
    void ExecuteLine(const char* line) override
    {
        calls.push_back(std::string("exec ") + line);
        if (onLine)
            onLine(line);
    }
    void SaveProfile() override { calls.push_back("save profile"); }
    void RefreshMainMenu() override { calls.push_back("main menu"); }
    int IsLanguageLocked() override { return locked; }
    int GetLanguageCount() override { return int(languages.size()); }
    TName GetLanguageName(int index) override { return TName(languages[size_t(index)].c_str()); }
    TName GetCurrentLanguage() override { return TName(current.c_str()); }
    void SetLanguage(TName name) override
    {
        current = name.GetString();
        calls.push_back("language " + current);
    }
    const char16_t* GetText(TName id) override
    {
        static std::u16string text;
        text.clear();
        auto found = texts.find(id.GetString());
        if (found != texts.end())
            text = found->second;
        else
            for (const char* c = id.GetString(); *c; ++c)
                text += char16_t(*c);
        return text.c_str();
    }
    int FindFiles(const char* pattern, char (*names)[260], int capacity) override
    {
        calls.push_back(std::string("find ") + pattern);
        int n = 0;
        for (const std::string& file : files)
            if (n < capacity)
                FormatStringN(names[n++], 260, "%s", file.c_str());
        return n;
    }
    const char* GetUserDirectory() override { return userDirectory.c_str(); }
    void SetSavedGameName(const char16_t* name) override { savedGameName = name; }
    int GetActionGroupCount() override { return int(groups.size()); }
    TInputActionGroup* GetActionGroup(int index) override
    {
        return index >= 0 && index < int(groups.size()) ? groups[size_t(index)] : nullptr;
    }
    TInput* FindInput(TName name) override
    {
        for (TInput* input : inputs)
            if (*input->GetName() == name)
                return input;
        calls.push_back(std::string("no input ") + name.GetString());
        return nullptr;
    }
    void SetInputMethods(TInputMethods* methods) override { hook = methods; }

    int width = 1920, height = 1200, fullScreen = 0;
    std::vector<TVector> modes;
    std::vector<std::string> calls;
    void (*onLine)(const char*) = nullptr;
    int locked = 0;
    std::vector<std::string> languages;
    std::string current;
    std::map<std::string, std::u16string> texts;
    std::vector<std::string> files;
    std::string userDirectory;
    std::u16string savedGameName;
    std::vector<TInputActionGroup*> groups;
    std::vector<TInput*> inputs;
    TInputMethods* hook = nullptr;
};

class OptionsTest : public menutest::MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        SetOptionsServices(&options);
    }
    void TearDown() override
    {
        SetOptionsServices(nullptr);
        MenuTest::TearDown();
    }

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

    TRecordingOptions options;
};
}  // namespace optionstest
