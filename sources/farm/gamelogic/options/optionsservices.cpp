/*
 * Passes the requests of the options pages on to the engine's managers and the player profile.
 * Each call reads the global manager pointer at that moment and falls back to zero, an empty
 * result or no action when the manager does not exist. Callers reach these methods through one
 * replaceable services object.
 */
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

namespace
{
TOptionsServices sDefaultServices;
TOptionsServices* sServices = &sDefaultServices;
}  // namespace

TOptionsServices* GetOptionsServices() { return sServices; }
// Null brings the default object back, so the pointer is never null. Only the address is kept: a
// replacement must outlive its use here.
void SetOptionsServices(TOptionsServices* services) { sServices = services ? services : &sDefaultServices; }

// Both pointers are written without a test, so the caller must pass valid ones; without a device
// the size is 0 by 0.
void TOptionsServices::GetScreenSize(int* width, int* height)
{
    *width = gDeviceManager ? gDeviceManager->GetWidth() : 0;
    *height = gDeviceManager ? gDeviceManager->GetHeight() : 0;
}

int TOptionsServices::IsFullScreen() { return gDeviceManager ? gDeviceManager->fullscreen != 0 : 0; }

int TOptionsServices::GetDisplayModeCount() { return gDeviceManager ? gDeviceManager->GetDisplayModeCount() : 0; }

TVector TOptionsServices::GetDisplayMode(int index)
{
    // A null mode becomes four zeros, so callers can read the width and height without a test of
    // their own.
    const float* mode = gDeviceManager ? gDeviceManager->GetDisplayMode(index) : nullptr;
    return mode ? TVector(mode[0], mode[1], mode[2], mode[3]) : TVector(0, 0, 0, 0);
}

void TOptionsServices::SetResolution(int width, int height, int fullScreen)
{
    if (gDeviceManager)
        gDeviceManager->SetResolution(width, height, fullScreen);
}

void TOptionsServices::ExecuteLine(const char* line)
{
    if (gCommandManager)
        gCommandManager->ExecuteLine(line);
}

void TOptionsServices::SaveProfile()
{
    if (gPlayerProfileManager)
        gPlayerProfileManager->SaveSelectedProfile();
}

void TOptionsServices::RefreshMainMenu()
{
    if (UX::TControl* layer = gUIMain.mainMenu.Layer())
        layer->UpdateLayout(1);
}

int TOptionsServices::IsLanguageLocked()
{
    return gLocalizationManager ? gLocalizationManager->IsLanguageLocked() : 0;
}

int TOptionsServices::GetLanguageCount() { return gLocalizationManager ? gLocalizationManager->GetLanguageCount() : 0; }

TName TOptionsServices::GetLanguageName(int index)
{
    return gLocalizationManager ? gLocalizationManager->GetLanguageName(index) : TName();
}

TName TOptionsServices::GetCurrentLanguage()
{
    if (!gLocalizationManager)
        return TName();
    const int current = gLocalizationManager->GetCurrentLanguage();
    // The index is checked against the list first, so a current language of -1, for example, gives
    // the empty name.
    return current >= 0 && current < gLocalizationManager->GetLanguageCount()
               ? gLocalizationManager->GetLanguageName(current)
               : TName();
}

void TOptionsServices::SetLanguage(TName name)
{
    // The language is switched before the controls update, because they would otherwise fetch
    // their texts in the former language.
    if (gLocalizationManager)
        gLocalizationManager->SetLanguage(name);
    if (gUXManager)
        gUXManager->UpdateLocalization();
}

const char16_t* TOptionsServices::GetText(TName id)
{
    return gLocalizationManager ? gLocalizationManager->GetText(id, 1) : u"";
}

int TOptionsServices::FindFiles(const char* pattern, char (*names)[260], int capacity)
{
    int count = 0;
    for (TFileFind find(pattern); find.IsValid() && count < capacity; find.Next())
    {
        // strncpy adds no terminator when the name fills all 259 characters, so the last byte is
        // set by hand. A name of 300 characters is cut to its first 259.
        std::strncpy(names[count], find.GetName(), 259);
        names[count][259] = 0;
        ++count;
    }
    return count;
}

const char* TOptionsServices::GetUserDirectory() { return __GetUserDirectory().GetString(); }

void TOptionsServices::SetSavedGameName(const char16_t* name)
{
    if (gPlayerProfileManager)
        if (TFarmPlayerSettings* settings = gPlayerProfileManager->GetSettings())
            settings->savedGameName.Set(name);
}

int TOptionsServices::GetActionGroupCount()
{
    if (!gInputManager)
        return 0;
    // Sorted on every call, so the count and the order include groups added since the last one.
    gInputManager->_SortActionGroups();
    return gInputManager->GetSortedGroupCount();
}

TInputActionGroup* TOptionsServices::GetActionGroup(int index)
{
    // The count call also sorts the groups, so the lookup below uses a fresh order. The manager
    // test must come first.
    if (!gInputManager || index < 0 || index >= GetActionGroupCount())
        return nullptr;
    // The display index is translated into a position in the unsorted group array.
    return gInputManager->groups[gInputManager->GetSortedGroup(index)];
}

TInput* TOptionsServices::FindInput(TName name) { return gInputManager ? gInputManager->FindInput(name) : nullptr; }

void TOptionsServices::SetInputMethods(TInputMethods* hook)
{
    if (gInputManager)
        gInputManager->SetInputMethods(hook);
}
