/*
 * Drives the main menu, opens and closes the menu screen around the running game, and keeps the
 * map from image names to image slots. Button clicks arrive at the handlers bound in OnInitialize
 * and lead to Continue, to quitting, or to the form of a menu that SetTarget has stored
 * beforehand. Showing the menu screen pauses the game and refreshes the menu through the show
 * events; hiding it resumes the game. The flag menuScreen and the image map live in gUIMain and
 * travel through StoreState and RestoreState. The free functions at the top give the menus the
 * screen size, pointer, input, camera and language, with fallback values where a manager is
 * absent.
 */
#include "farm/gamelogic/menus/uimain.h"

#include <cstring>
#include <ctime>

#include "core/system/log.h"
#include "core/system/sysinfo.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/localization/localization.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/playerprofile.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.manager.h"
#include "ux/ux.services.h"

// ---------------------------------------------------------------------------
// What the menus use of the game

TLink<TAchievementDetailsMethods> gAchievementDetails("TAchievementDetailsMethods");
TLink<TMenuScreenMethods> gMenuScreen("TMenuScreenMethods");

void SetPointerCursor(int on)
{
    if (gUXManager && gUXManager->pCursor)
        gUXManager->pCursor->SetActive(on != 0, true);
}

void GetMenuScreenSize(float* width, float* height)
{
    int w = 0, h = 0;
    UX::GetManagerState()->GetBackBufferSize(&w, &h);
    *width = float(w);
    *height = float(h);
}

void GetMenuPointer(float* x, float* y)
{
    *x = gInputManager ? gInputManager->pointer[0] : 0.0f;
    *y = gInputManager ? gInputManager->pointer[1] : 0.0f;
}

int InputWentDown(TName input)
{
    TInput* found = gInputManager ? gInputManager->FindInput(input) : nullptr;
    return found && found->IsPressed();
}

// Returns 0 and leaves the outputs untouched without a camera or for a point not in front of it. A
// point beyond the screen's edges still returns 1, with coordinates outside the screen.
int ProjectToScreen(const TVector& world, float* x, float* y, float* depth, float* w)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera)
        return 0;
    const TVector p = camera->GetViewProjection().Transform4(TVector(world.x, world.y, world.z, 1.0f));
    // Dividing by a w of zero is undefined, and a negative one would mirror a point behind the
    // camera onto the screen.
    if (p.w <= 0.0f)
        return 0;
    float width, height;
    // The projected range -1 to 1 maps to the screen, with y flipped because screen rows count
    // downwards: on 1920 x 1080 the centre gives (960, 540) and a projected y of 1 gives row 0.
    GetMenuScreenSize(&width, &height);
    *x = (p.x / p.w + 1.0f) * 0.5f * width;
    *y = (1.0f - p.y / p.w) * 0.5f * height;
    *depth = p.z / p.w;
    *w = p.w;
    return 1;
}

int IsGameRunning() { return gGame.state == kGameStateRunning; }

float GetRealFrameTime() { return gTimer ? gTimer->GetRealFrameTime() : 0.0f; }

const char* CurrentLanguageName()
{
    if (!gLocalizationManager)
        return "";
    // The index is checked against the count, so a language not in the list gives an empty name
    // and no read outside it.
    const int current = gLocalizationManager->GetCurrentLanguage();
    return current >= 0 && current < gLocalizationManager->GetLanguageCount()
               ? gLocalizationManager->GetLanguageName(current).GetString()
               : "";
}

int CurrentYear()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 124 stands for 2024.
    return local.tm_year + 1900;
}

// Sets the focused and pressed bits as a look only, without calling SetFocus. The indicators of
// SetMenuDepth use it this way.
void SetControlLook(UX::TControl* control, int selected, int pressed)
{
    if (!control)
        return;
    const uint32_t before = control->Flags;
    if (selected)
        control->Flags |= UX::kFocused;
    else
        control->Flags &= ~UX::kFocused;
    if (pressed)
        control->Flags |= UX::kPressed;
    else
        control->Flags &= ~UX::kPressed;
    // The changed bit is raised only when one of the two bits really flipped, so repeated calls
    // with the same look do not mark the control.
    if (control->Flags != before)
        control->Flags |= UX::kChanged;
    control->UpdateState(0, 1);
}

// ---------------------------------------------------------------------------
// Menu buttons

int TFocusOnEnter::OnEnter(UX::TControl* sender, void*)
{
    if (sender)
        sender->SetFocus();
    return 0;
}

// One object, made on first use, serves all its bindings and lives until the program ends, so
// event lists can keep its address.
TFocusOnEnter* TFocusOnEnter::Get()
{
    static TFocusOnEnter focus;
    return &focus;
}

// ---------------------------------------------------------------------------
// The main menu

namespace
{
TPlayerProfile* SelectedProfile()
{
    return gPlayerProfileManager ? gPlayerProfileManager->GetSelectedProfile() : nullptr;
}

// The cast is not checked: the control passed must be a TLabel or null.
void SetLabelText(UX::TControl* label, const UX::TLocalization& text)
{
    if (label)
        static_cast<UX::TLabel*>(label)->SetText(text);
}

// The labels of the main menu keep this distance from the right screen edge (reference units).
constexpr float kLabelRightInset = 570.0f;
// Used at both ends of the reference height: the profile name sits at 70 and the version at 1200 -
// 70 = 1130.
constexpr float kLabelEdgeInset = 70.0f;
constexpr float kReferenceHeight = 1200.0f;
constexpr int kVersionLength = 64;
}  // namespace

void TUIMainMenu::OnInitialize()
{
    BindMenuButton(Control(kContinue), this, &TUIMainMenu::OnContinue);
    // These seven share one handler, which tells them apart by the sender.
    for (int button : {kNewGame, kAchievements, kSavedGames, kMultiplayer, kOptions, kTutorials, kCredits})
        BindMenuButton(Control(button), this, &TUIMainMenu::OnOpenTarget);
    BindMenuButton(Control(kQuit), this, &TUIMainMenu::OnQuit);
    if (UX::TControl* layer = Layer())
    {
        layer->ShowEvent.Add(this, &TUIMainMenu::OnLayerShown);
        layer->UpdateEvent.Add(this, &TUIMainMenu::OnLayerUpdate);
    }
    if (UX::TControl* panel = Panel())
        panel->ShowEvent.Add(this, &TUIMainMenu::OnPanelShown);
}

// aTarget is indexed by the control numbers themselves; an index outside them is ignored.
void TUIMainMenu::SetTarget(int button, UX::TInstance* menu)
{
    if (button >= 0 && button < kControls)
        aTarget[button] = menu;
}

int TUIMainMenu::OnContinue(UX::TControl*, void*)
{
    Continue();
    return 0;
}

int TUIMainMenu::OnOpenTarget(UX::TControl* sender, void*)
{
    // The loop relies on the numbers from kNewGame to kCredits following each other without a gap.
    for (int button = kNewGame; button <= kCredits; ++button)
        if (sender && Control(button) == sender)
        {
            // With the store client connected its own overlay shows the achievements.
            if (button == kAchievements && gStore->IsActive())
            {
                gStore->ShowAchievementsOverlay();
                return 0;
            }
            if (UX::TControl* form = GetTargetForm(aTarget[button], sender, "TUIMainMenu::OnOpenTarget"))
                OpenFirstLevelMenu(form);
            return 0;
        }
    return 0;
}

// A menu's form is the control in its first slot. A menu without slots is logged and gives null,
// so callers test the result before opening it.
UX::TControl* GetTargetForm(UX::TInstance* menu, UX::TControl* button, const char* method)
{
    UX::TControlSlot* slots = menu && menu->GetSlotCount() > 0 ? menu->GetSlots() : nullptr;
    if (!slots)
    {
        LogError(method, "'%s': the menu of this button is not built in", button ? button->Name.GetString() : "");
        return nullptr;
    }
    return slots[0].pControl;
}

int TUIMainMenu::OnQuit(UX::TControl*, void*)
{
    if (gDeviceManager)
        gDeviceManager->Quit();
    return 0;
}

int TUIMainMenu::OnLayerShown(UX::TControl*, void*)
{
    Refresh();
    return 0;
}

// The two labels are shown before Refresh, which then places them and sets their texts.
int TUIMainMenu::OnPanelShown(UX::TControl*, void*)
{
    if (UX::TControl* label = Control(kProfileName))
        label->Show(0);
    if (UX::TControl* label = Control(kVersion))
        label->Show(0);
    Refresh();
    return 0;
}

int TUIMainMenu::OnLayerUpdate(UX::TControl*, void*)
{
    // The game starts with the menu screen open: its layer and panel show from their layout, so no
    // show event refreshed them. Once the first level's load has read the profiles, the panel is
    // refreshed as its showing does (the profile's name, the version, Continue only with a game).
    if (refreshedAtStart || !gGameLogicManager || !gGameLogicManager->profilesInitialized)
        return 0;
    refreshedAtStart = 1;
    if (UX::TControl* panel = Panel(); panel && panel->IsShown())
        OnPanelShown(panel, nullptr);
    else
        Refresh();
    return 0;
}

// With a game running nothing is loaded, and closing the screen just resumes it. Otherwise the
// load is asked for before HideMenuScreen resumes the game.
void TUIMainMenu::Continue()
{
    TPlayerProfile* profile = SelectedProfile();
    if (!IsGameRunning() && profile && profile->GetSavedGameCount() > 0 && gGameLogicManager)
        gGameLogicManager->LoadSavedGame(profile->GetSavedGame(0));
    HideMenuScreen();
}

void TUIMainMenu::_PlaceLabel(UX::TControl* label, float top)
{
    if (!label)
        return;
    float width = 0.0f, height = 0.0f;
    GetMenuScreenSize(&width, &height);
    // Converts the screen width to units in which the height is 1200: on 1920 x 1080 it is about
    // 2133, which puts the label at x 1563. A height of zero gives width 0 instead of a division
    // by zero.
    const float referenceWidth = height > 0.0f ? width * kReferenceHeight / height : 0.0f;
    label->SetPosition(referenceWidth - kLabelRightInset, top);
}

void TUIMainMenu::Refresh()
{
    TPlayerProfile* profile = SelectedProfile();
    // The same conditions under which Continue has something to do: a running game to return to or
    // a saved game to load.
    UX::SetEnabled(Control(kContinue), IsGameRunning() || (profile && profile->GetSavedGameCount() > 0));
    UX::SetEnabled(Control(kOptions), profile != nullptr);
    for (int button : {kNewGame, kSavedGames, kMultiplayer, kTutorials})
        UX::SetEnabled(Control(button), true);

    UX::TControl* name = Control(kProfileName);
    _PlaceLabel(name, kLabelEdgeInset);
    // Without a profile an empty text replaces the name shown before.
    SetLabelText(name, profile ? UX::TLocalization::FromText(profile->name.GetString()) : UX::TLocalization());

    UX::TControl* version = Control(kVersion);
    _PlaceLabel(version, kReferenceHeight - kLabelEdgeInset);
    char text[kVersionLength + 1] = {};
    __GetFileVersion(text, int(sizeof(text)));
    char16_t wide[kVersionLength + 1] = {};
    // The buffer has one element more than the loop can fill, so a text of 64 characters still
    // ends in a zero. The cast to uint8_t keeps bytes above 127 from widening with their sign:
    // 0xE9 becomes 0x00E9, not 0xFFE9.
    for (int i = 0; i < kVersionLength && text[i]; ++i)
        wide[i] = char16_t(uint8_t(text[i]));
    SetLabelText(version, UX::TLocalization::FromText(wide));
}

void TUIMainMenu::SetMenuDepth(int depth)
{
    if (depth < 0 || depth > 2)
        return;
    // Both indicators get the same look. Depth 1 sets selected and clears pressed, depth 2 does
    // the reverse, and depth 0 clears both.
    for (int slot : {kDepthIndicator1, kDepthIndicator2})
        SetControlLook(Control(slot), depth == 1, depth == 2);
}

// The panel hides even when form is null, which would leave nothing to click, so OnOpenTarget
// calls this only with a form.
void TUIMainMenu::OpenFirstLevelMenu(UX::TControl* form)
{
    SetMenuDepth(1);
    if (UX::TControl* panel = Panel())
        panel->Hide(0);
    if (form)
        form->Show(0);
}

void SlideFormOut(UX::TControl* form, float offsetX, int depth)
{
    if (form)
        if (UX::TTransitionStyle* style = form->GetStyle())
            style->aTransition[UX::kStateHidden].Offset.x = offsetX;
    gUIMain.mainMenu.SetMenuDepth(depth);
    if (form)
        form->Hide(0);
}

// ---------------------------------------------------------------------------
// The menu object

TUIMain gUIMain;

TUIMain::TUIMain() : imageMap(), imageMapChanged(0), menuScreen(1) {}

// An unknown name takes two passes: the first inserts it with 0, the second finds it. The full-map
// check comes before the insert, so the loop ends after at most one insert.
int32_t TUIMain::FindImageSlot(TName name)
{
    for (;;)
    {
        if (const int32_t* value = imageMap.FindValue(name))
            return *value;
        if (imageMap.GetCount() >= kImageMapSize)
        {
            LogError("TUIMain::FindImageSlot", "'%s': the image map holds %d names already: not added",
                     name.GetString(), kImageMapSize);
            return 0;
        }
        imageMap.Insert({name, 0});
        imageMapChanged = 1;
    }
}

UX::TImage* TUIMain::GetImage(TName name)
{
    const int32_t slot = FindImageSlot(name);
    // The slot is checked here because RestoreState takes the values of the map as they are in the
    // block.
    if (!gGameLogicManager || slot < 0 || slot >= gGameLogicManager->aImage.GetCount())
        return nullptr;
    return gGameLogicManager->aImage[slot];
}

namespace
{
// The state block: a tag, the menu-screen flag, the changed flag, the image count and the pairs.
constexpr uint32_t kStateTag = 0x314D4955;  // "UIM1"
// Copied to and from the block as raw bytes, so the order and sizes of the fields are the stored
// format. The explicit padding puts imageCount at offset 8 and makes the header 12 bytes.
struct TStateHeader
{
    uint32_t tag;
    uint8_t menuScreen;
    uint8_t imageMapChanged;
    uint8_t _pad[2];
    int32_t imageCount;
};
struct TStatePair
{
    int32_t name;
    int32_t value;
};
// 12 bytes of header and 512 pairs of 8 make 4108. Both directions require this full size, however
// few pairs are in use.
constexpr int kStateSize = int(sizeof(TStateHeader) + kImageMapSize * sizeof(TStatePair));
}  // namespace

// A block that is null or too small is left as it is, without a log. Bytes behind the last pair
// are not written; imageCount tells the reader where to stop. With 3 images, 12 + 24 = 36 bytes
// are filled.
void TUIMain::StoreState(void* block, int size) const
{
    if (!block || size < kStateSize)
        return;
    auto* bytes = static_cast<uint8_t*>(block);
    TStateHeader header{kStateTag, menuScreen, imageMapChanged, {}, imageMap.GetCount()};
    memcpy(bytes, &header, sizeof(header));
    for (int i = 0; i < imageMap.GetCount(); ++i)
    {
        const TStatePair pair{imageMap[i].key.value, imageMap[i].value};
        memcpy(bytes + sizeof(header) + size_t(i) * sizeof(pair), &pair, sizeof(pair));
    }
}

// Returns 0 when the state was taken and 1 when it was refused.
int TUIMain::RestoreState(const void* block, int size)
{
    static const char* const kMethod = "TUIMain::RestoreState";
    if (!block || size < kStateSize)
    {
        LogError(kMethod, "a menu state of %d bytes: kept the current one", size);
        return 1;
    }
    const auto* bytes = static_cast<const uint8_t*>(block);
    TStateHeader header;
    // Copying with memcpy lets the block start at any address, whatever its alignment.
    memcpy(&header, bytes, sizeof(header));
    // The bound on imageCount also keeps the reads below inside the kStateSize bytes checked
    // above.
    if (header.tag != kStateTag || header.imageCount < 0 || header.imageCount > kImageMapSize ||
        header.menuScreen > 1 || header.imageMapChanged > 1)
    {
        LogError(kMethod, "the menu section holds no menu state: kept the current one");
        return 1;
    }
    // The pairs go into a local map first, so a block refused halfway leaves the current map and
    // flags whole.
    TImageMap restored;
    for (int i = 0; i < header.imageCount; ++i)
    {
        TStatePair pair;
        memcpy(&pair, bytes + sizeof(header) + size_t(i) * sizeof(pair), sizeof(pair));
        if (restored.Find(TName::FromValue(pair.name)) >= 0)
        {
            LogError(kMethod, "the menu section names an image twice: kept the current state");
            return 1;
        }
        restored.Insert({TName::FromValue(pair.name), pair.value});
    }
    imageMap = restored;
    imageMapChanged = header.imageMapChanged;
    // Only the flag changes; the layer is neither shown nor hidden here.
    menuScreen = header.menuScreen;
    return 0;
}

// ---------------------------------------------------------------------------
// The menu screen

bool IsMenuScreenShown() { return gUIMain.menuScreen != 0; }

// Asks the layer itself, while IsMenuScreenShown reads the flag. The two can differ, for instance
// after RestoreState has set the flag.
bool IsMenuScreenVisible()
{
    UX::TControl* layer = gUIMain.mainMenu.Layer();
    return layer && layer->IsShown();
}

void ShowMenuScreen()
{
    SetPointerCursor(1);
    if (gGameLogicManager)
        gGameLogicManager->PauseGame();
    if (UX::TControl* chat = gUIMain.chatDialog.Form())
        chat->Hide(0);
    // The show events of the layer and the panel lead to Refresh, so the buttons and labels are
    // brought up to date without a call here.
    if (UX::TControl* layer = gUIMain.mainMenu.Layer())
        layer->Show(0);
    if (UX::TControl* panel = gUIMain.mainMenu.Panel())
        panel->Show(0);
    gUIMain.menuScreen = 1;
}

void HideMenuScreen()
{
    if (UX::TControl* layer = gUIMain.mainMenu.Layer())
        layer->Hide(0);
    // The keys go back to the game: a menu control clicked last (Join, say) keeps no keyboard focus
    // once its menu is gone, which would hold the input focus for the interface.
    if (gUXManager)
        gUXManager->SetFocus(nullptr);
    SetPointerCursor(0);
    if (gGameLogicManager)
        gGameLogicManager->ResumeGame();
    gUIMain.menuScreen = 0;
    // Told last, with the flag already 0, so a listener that asks IsMenuScreenShown gets the
    // closed state.
    gMenuScreen->MenuScreenClosed();
}

void ShowMessageDialog(TName text, TName caption, int type, int screen)
{
    UX::TLocalization captionText, bodyText;
    captionText.AssignId(caption);
    bodyText.AssignId(text);
    // _Show takes the caption before the body, the reverse of this function's own parameters.
    gUIMain.messageDialog._Show(captionText, bodyText, type, screen);
}

namespace
{
// The menu interface block of the level data and the world menu, as the game core asks them.
class TGameMenus : public TMenusMethods
{
public:
    void StoreMenuState(void* block, int size) override { gUIMain.StoreState(block, size); }
    // The result of RestoreState is dropped: for the game core a refused block shows only in the
    // log.
    void RestoreMenuState(void* block, int size) override { gUIMain.RestoreState(block, size); }
    int IsWorldMenuOpen() override
    {
        const UX::TControl* form = gUICircularMenu.Form();
        // Tests the form's own visible bit rather than IsShown, so the state of its parents does
        // not count.
        return form && (form->Flags & UX::kVisible) ? 1 : 0;
    }
};
}  // namespace

TMenusMethods& __GameMenus()
{
    static TGameMenus menus;
    return menus;
}

