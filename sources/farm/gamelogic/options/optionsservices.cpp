#include "farm/gamelogic/options/optionsservices.h"

#include <cstring>

#include "core/system/core.h"
#include "core/system/directory.h"
#include "engine/input/input.h"
#include "engine/localization/localization.h"
#include "engine/render/device.h"
#include "engine/system/command.h"
#include "farm/gamelogic/menus/uimain.h"
#include "farm/gamelogic/playerprofile.h"
#include "ux/ux.manager.h"

void GetDeviceSize(int* width, int* height)
{
    *width = gDeviceManager ? gDeviceManager->GetWidth() : 0;
    *height = gDeviceManager ? gDeviceManager->GetHeight() : 0;
}

int IsFullScreen() { return gDeviceManager ? gDeviceManager->fullscreen != 0 : 0; }

int GetDisplayModeCount() { return gDeviceManager ? gDeviceManager->GetDisplayModeCount() : 0; }

TVector GetDisplayMode(int index)
{
    const float* mode = gDeviceManager ? gDeviceManager->GetDisplayMode(index) : nullptr;
    return mode ? TVector(mode[0], mode[1], mode[2], mode[3]) : TVector(0, 0, 0, 0);
}

void SetDeviceResolution(int width, int height, int fullScreen)
{
    if (gDeviceManager)
        gDeviceManager->SetResolution(width, height, fullScreen);
}

void SaveSettings(int mask)
{
    if (gPlayerProfileManager)
        if (TPlayerProfile* profile = gPlayerProfileManager->GetSelectedProfile())
            gPlayerProfileManager->SaveProfile(profile);
    if (gCommandManager)
        gCommandManager->Save(mask);
}

void RefreshMainMenu()
{
    if (UX::TControl* layer = gUIMain.mainMenu.Layer())
        layer->UpdateLayout(1);
}

int IsLanguageLocked() { return gLocalizationManager ? gLocalizationManager->IsLanguageLocked() : 0; }

TName GetCurrentLanguage()
{
    if (!gLocalizationManager)
        return TName();
    const int current = gLocalizationManager->GetCurrentLanguage();
    return current >= 0 && current < gLocalizationManager->GetLanguageCount()
               ? gLocalizationManager->GetLanguageName(current)
               : TName();
}

void SetLanguage(TName name)
{
    if (gLocalizationManager)
        gLocalizationManager->SetLanguage(name);
    if (gUXManager)
        gUXManager->UpdateLocalization();
}

const char16_t* GetOptionsText(TName id) { return gLocalizationManager ? gLocalizationManager->GetText(id, 1) : u""; }

int FindFiles(const char* pattern, char (*names)[260], int capacity)
{
    int count = 0;
    for (TFileFind find(pattern); find.IsValid() && count < capacity; find.Next())
    {
        std::strncpy(names[count], find.GetName(), 259);
        names[count][259] = 0;
        ++count;
    }
    return count;
}

void SetSavedGameName(const char16_t* name)
{
    if (gPlayerProfileManager)
        if (TFarmPlayerSettings* settings = gPlayerProfileManager->GetSettings())
            settings->savedGameName.Set(name);
}

int GetActionGroupCount()
{
    if (!gInputManager)
        return 0;
    gInputManager->_SortActionGroups();
    return gInputManager->GetSortedGroupCount();
}

TInputActionGroup* GetActionGroup(int index)
{
    if (!gInputManager || index < 0 || index >= GetActionGroupCount())
        return nullptr;
    return gInputManager->groups[gInputManager->GetSortedGroup(index)];
}
