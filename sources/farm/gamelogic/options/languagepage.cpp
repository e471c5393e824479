/*
 * Offers the known languages as buttons and switches to the one clicked. Each time the form is
 * shown, OnFormShow calls BuildList, which joins the localization manager's languages with those
 * found as data files, and stores each language in its button's Name. The click handler reads that
 * Name, sets the language, returns to the parent menu and has WriteLanguageScript save the choice.
 * IsLanguageName filters names both on their way into the list and before they are written to the
 * script.
 */
#include "farm/gamelogic/options/languagepage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/system/directory.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "farm/gamelogic/menus/uimain.h"
#include "core/system/core.h"
#include "engine/localization/localization.h"
#include "farm/gamelogic/options/optionsservices.h"
#include "ux/controls/ux.control.button.h"

namespace
{
const char* const kClickMethod = "TUIOptionsLanguageMenu::btnLanguage_OnClick";

bool SameIgnoringCase(const char* a, const char* b)
{
    // The loop ends with the shorter text, so the final comparison is what tells "en" from "eng".
    // The casts matter because tolower is undefined for negative char values.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

bool Listed(const TName* names, int count, const char* name)
{
    for (int i = 0; i < count; ++i)
        if (SameIgnoringCase(names[i].GetString(), name))
            return true;
    return false;
}

void ShowForm(UX::TInstance* menu)
{
    if (menu && menu->GetSlotCount() > 0)
        if (auto* form = static_cast<UX::TControl*>(menu->GetSlots()[0].pControl))
            form->Show(0);
}
}  // namespace

// Accepts 1 to kLanguageNameSize - 1 letters, digits, '-' or '_'. Quotes, slashes and line breaks
// are refused, so a name fits between the quotes of the script line.
bool IsLanguageName(const char* name)
{
    if (!name || !*name)
        return false;
    int n = 0;
    for (; name[n]; ++n)
    {
        const unsigned char c = static_cast<unsigned char>(name[n]);
        if (n >= kLanguageNameSize - 1 || !(std::isalnum(c) || c == '-' || c == '_'))
            return false;
    }
    return true;
}

TUIOptionsLanguageMenu::TUIOptionsLanguageMenu() : TUIMenu<2 + kLanguageButtons>("TUIOptionsLanguageMenu"), parentMenu(nullptr)
{
}

void TUIOptionsLanguageMenu::OnInitialize()
{
    BindMenuButton(Control(kBack), this, &TUIOptionsLanguageMenu::OnBack);
    for (int i = 0; i < kLanguageButtons; ++i)
        if (UX::TControl* button = Control(kFirstButton + i))
        {
            BindMenuButton(button, this, &TUIOptionsLanguageMenu::btnLanguage_OnClick);
            button->Hide(0);
        }
    if (UX::TControl* form = Form())
        form->ShowEvent.Add(this, &TUIOptionsLanguageMenu::OnFormShow);
}

int TUIOptionsLanguageMenu::BuildList(TName names[kLanguageButtons])
{
    int count = 0;
    const int languages = gLocalizationManager ? gLocalizationManager->GetLanguageCount() : 0;
    // The manager's languages come first, last one leading, and file names fill what is left of
    // the buttons.
    for (int i = languages - 1; i >= 0 && count < kLanguageButtons; --i)
    {
        const TName name = gLocalizationManager->GetLanguageName(i);
        if (IsLanguageName(name.GetString()))
            names[count++] = name;
    }
    // Static because of its size; each call overwrites the results of the one before.
    static char files[kLanguageButtons * 4][260];
    const int fileCount = FindFiles("data/*.language", files, kLanguageButtons * 4);
    for (int f = 0; f < fileCount && count < kLanguageButtons; ++f)
    {
        char name[260];
        int n = 0;
        // Keeps the part before the first dot in lower case, so "German.language" gives "german".
        // Listed then drops it if the manager already supplied that language in any case.
        for (const char* c = files[f]; *c && *c != '.' && n < 259; ++c)
            name[n++] = (*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : *c;
        name[n] = 0;
        if (IsLanguageName(name) && !Listed(names, count, name))
            names[count++] = TName(name);
    }
    return count;
}

int TUIOptionsLanguageMenu::OnFormShow(UX::TControl*, void*)
{
    TName names[kLanguageButtons];
    const int count = BuildList(names);
    for (int i = 0; i < kLanguageButtons; ++i)
    {
        UX::TControl* button = Control(kFirstButton + i);
        if (!button)
            continue;
        // Buttons beyond the list are hidden again, as an earlier show may have used them.
        if (i >= count)
        {
            button->Hide(1);
            continue;
        }
        button->SetText(UX::TLocalization::FromText(GetOptionsText(names[i])));
        button->Name = names[i];
        button->Show(1);
    }
    return 0;
}

int TUIOptionsLanguageMenu::btnLanguage_OnClick(UX::TControl* sender, void*)
{
    if (!sender)
        return 0;
    const TName language = sender->Name;
    SetLanguage(language);
    SlideMenuOutBack(this);
    ShowForm(parentMenu);
    // Looked up after SetLanguage, so that the new language is already set when the text is
    // fetched.
    SetSavedGameName(GetOptionsText(TName("locNewSavedGame")));
    // The result is not used: if the script cannot be written, the language chosen for this run
    // stays.
    WriteLanguageScript(language.GetString());
    return 0;
}

int TUIOptionsLanguageMenu::OnBack(UX::TControl*, void*)
{
    SlideMenuOutBack(this);
    ShowForm(parentMenu);
    return 0;
}

int TUIOptionsLanguageMenu::WriteLanguageScript(const char* name)
{
    char path[512], temporary[520];
    FormatStringN(path, sizeof(path), "%s/system/language.ocom", __GetUserDirectory().GetString());
    // The line goes to a temporary file that is moved into place once complete, so a failed write
    // leaves the previous script as it was. Returns 0 on success and 1 on failure.
    FormatStringN(temporary, sizeof(temporary), "%s.tmp", path);
    if (!IsLanguageName(name))
    {
        LogError(kClickMethod, "'%s': unable to write language settings", path);
        return 1;
    }
    char line[64];
    const int length = FormatStringN(line, sizeof(line), "language \"%s\"\r\n", name);
    FILE* file = __DirectoryCreate(temporary, 1) == 0 ? std::fopen(temporary, "wb") : nullptr;
    bool written = file && std::fwrite(line, 1, size_t(length), file) == size_t(length);
    // Buffered bytes may reach the disk only at the close, so a failing fclose counts as a failed
    // write. It also has to come before the move.
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written || __FileMove(temporary, path) != 0)
    {
        if (file)
            std::remove(temporary);
        LogError(kClickMethod, "'%s': unable to write language settings", path);
        return 1;
    }
    return 0;
}
