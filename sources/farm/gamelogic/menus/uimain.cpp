#include "farm/gamelogic/menus/uimain.h"

#include <cstring>
#include <ctime>

#include "core/system/clipboard.h"
#include "core/system/log.h"
#include "core/system/sysinfo.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/device.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/playerprofile.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.manager.h"

// ---------------------------------------------------------------------------
// The game's services

void TMenuServices::SetCursorActive(int on)
{
    if (gUXManager && gUXManager->pCursor)
        gUXManager->pCursor->SetActive(on != 0, true);
}

void TMenuServices::PauseGame()
{
    if (gGameLogicManager)
        gGameLogicManager->PauseGame();
}

void TMenuServices::ResumeGame()
{
    if (gGameLogicManager)
        gGameLogicManager->ResumeGame();
}

void TMenuServices::TutorialRestoreCursor()
{
    if (gGamePlay->IsTutorialRunning())
        SetCursorActive(1);
}

void TMenuServices::ExitVehicleToStart()
{
    if (!gGameLogicManager)
        return;
    gGameLogicManager->RemovePlayer();
    gGameLogicManager->ExitVehicle(1);
}

void TMenuServices::CopyToClipboard(const char16_t* text) { __ClipboardSetTextW(text ? text : u""); }

int TMenuServices::CurrentYear()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

namespace
{
TAchievementDetailsView* sDetailsView = nullptr;
}  // namespace

void SetAchievementDetailsView(TAchievementDetailsView* view) { sDetailsView = view; }

void TMenuServices::ShowAchievementDetails(TAchievement* achievement, int stage, float x, float y)
{
    if (!sDetailsView)
    {
        LogError("TMenuServices::ShowAchievementDetails", "the achievement details window is not built in");
        return;
    }
    sDetailsView->ShowStage(achievement, stage, x, y);
}

void TMenuServices::HideAchievementDetails()
{
    if (sDetailsView)
        sDetailsView->HidePopup();
}

int TMenuServices::InputWentDown(TName input)
{
    TInput* found = gInputManager ? gInputManager->FindInput(input) : nullptr;
    return found && found->IsPressed();
}

int TMenuServices::IsGameRunning() { return gGame.state == kGameStateRunning; }

int TMenuServices::LoadSavedGame(TPlayerSavedGame* savedGame)
{
    return gGameLogicManager ? gGameLogicManager->LoadSavedGame(savedGame) : 1;
}

void TMenuServices::Quit()
{
    if (gDeviceManager)
        gDeviceManager->Quit();
}

float TMenuServices::GetFrameTime() { return gTimer ? gTimer->GetRealFrameTime() : 0.0f; }

void TMenuServices::GetScreenSize(float* width, float* height)
{
    int w = 0, h = 0;
    if (gUXManager)
        gUXManager->GetBackBufferSize(&w, &h);
    *width = float(w);
    *height = float(h);
}

void TMenuServices::GetPointer(float* x, float* y)
{
    *x = gInputManager ? gInputManager->pointer[0] : 0.0f;
    *y = gInputManager ? gInputManager->pointer[1] : 0.0f;
}

namespace
{
TMenuServices sGameServices;
TMenuServices* sServices = &sGameServices;
}  // namespace

TMenuServices* GetMenuServices() { return sServices; }
void SetMenuServices(TMenuServices* services) { sServices = services ? services : &sGameServices; }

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

void SetLabelText(UX::TControl* label, const UX::TLocalization& text)
{
    if (label)
        static_cast<UX::TLabel*>(label)->SetText(text);
}

// The labels of the main menu keep this distance from the right screen edge (reference units).
constexpr float kLabelRightInset = 570.0f;
constexpr float kLabelEdgeInset = 70.0f;
constexpr float kReferenceHeight = 1200.0f;
constexpr int kVersionLength = 64;
}  // namespace

void TUIMainMenu::OnInitialize()
{
    BindMenuButton(Control(kContinue), this, &TUIMainMenu::OnContinue);
    for (int button : {kNewGame, kAchievements, kSavedGames, kMultiplayer, kOptions, kTutorials, kCredits})
        BindMenuButton(Control(button), this, &TUIMainMenu::OnOpenTarget);
    BindMenuButton(Control(kQuit), this, &TUIMainMenu::OnQuit);
    if (UX::TControl* layer = Layer())
        layer->ShowEvent.Add(this, &TUIMainMenu::OnLayerShown);
    if (UX::TControl* panel = Panel())
        panel->ShowEvent.Add(this, &TUIMainMenu::OnPanelShown);
}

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
    GetMenuServices()->Quit();
    return 0;
}

int TUIMainMenu::OnLayerShown(UX::TControl*, void*)
{
    Refresh();
    return 0;
}

int TUIMainMenu::OnPanelShown(UX::TControl*, void*)
{
    if (UX::TControl* label = Control(kProfileName))
        label->Show(0);
    if (UX::TControl* label = Control(kVersion))
        label->Show(0);
    Refresh();
    return 0;
}

void TUIMainMenu::Continue()
{
    TMenuServices* services = GetMenuServices();
    TPlayerProfile* profile = SelectedProfile();
    if (!services->IsGameRunning() && profile && profile->GetSavedGameCount() > 0)
        services->LoadSavedGame(profile->GetSavedGame(0));
    HideMenuScreen();
}

void TUIMainMenu::_PlaceLabel(UX::TControl* label, float top)
{
    if (!label)
        return;
    float width = 0.0f, height = 0.0f;
    GetMenuServices()->GetScreenSize(&width, &height);
    const float referenceWidth = height > 0.0f ? width * kReferenceHeight / height : 0.0f;
    label->SetPosition(referenceWidth - kLabelRightInset, top);
}

void TUIMainMenu::Refresh()
{
    TMenuServices* services = GetMenuServices();
    TPlayerProfile* profile = SelectedProfile();
    UX::SetEnabled(Control(kContinue), services->IsGameRunning() || (profile && profile->GetSavedGameCount() > 0));
    UX::SetEnabled(Control(kOptions), profile != nullptr);
    for (int button : {kNewGame, kSavedGames, kMultiplayer, kTutorials})
        UX::SetEnabled(Control(button), true);

    UX::TControl* name = Control(kProfileName);
    _PlaceLabel(name, kLabelEdgeInset);
    SetLabelText(name, profile ? UX::TLocalization::FromText(profile->name.GetString()) : UX::TLocalization());

    UX::TControl* version = Control(kVersion);
    _PlaceLabel(version, kReferenceHeight - kLabelEdgeInset);
    char text[kVersionLength + 1] = {};
    __GetFileVersion(text, int(sizeof(text)));
    char16_t wide[kVersionLength + 1] = {};
    for (int i = 0; i < kVersionLength && text[i]; ++i)
        wide[i] = char16_t(uint8_t(text[i]));
    SetLabelText(version, UX::TLocalization::FromText(wide));
}

void TUIMainMenu::SetMenuDepth(int depth)
{
    if (depth < 0 || depth > 2)
        return;
    for (int slot : {kDepthIndicator1, kDepthIndicator2})
        SetControlLook(Control(slot), depth == 1, depth == 2);
}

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
    if (!gGameLogicManager || slot < 0 || slot >= gGameLogicManager->aImage.GetCount())
        return nullptr;
    return gGameLogicManager->aImage[slot];
}

namespace
{
// The state block: a tag, the menu-screen flag, the changed flag, the image count and the pairs.
constexpr uint32_t kStateTag = 0x314D4955;  // "UIM1"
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
constexpr int kStateSize = int(sizeof(TStateHeader) + kImageMapSize * sizeof(TStatePair));
}  // namespace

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
    memcpy(&header, bytes, sizeof(header));
    if (header.tag != kStateTag || header.imageCount < 0 || header.imageCount > kImageMapSize ||
        header.menuScreen > 1 || header.imageMapChanged > 1)
    {
        LogError(kMethod, "the menu section holds no menu state: kept the current one");
        return 1;
    }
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
    menuScreen = header.menuScreen;
    return 0;
}

// ---------------------------------------------------------------------------
// The menu screen

bool IsMenuScreenShown() { return gUIMain.menuScreen != 0; }

bool IsMenuScreenVisible()
{
    UX::TControl* layer = gUIMain.mainMenu.Layer();
    return layer && layer->IsShown();
}

void ShowMenuScreen()
{
    TMenuServices* services = GetMenuServices();
    services->SetCursorActive(1);
    services->PauseGame();
    if (UX::TControl* chat = gUIMain.chatDialog.Form())
        chat->Hide(0);
    if (UX::TControl* layer = gUIMain.mainMenu.Layer())
        layer->Show(0);
    if (UX::TControl* panel = gUIMain.mainMenu.Panel())
        panel->Show(0);
    gUIMain.menuScreen = 1;
}

void HideMenuScreen()
{
    TMenuServices* services = GetMenuServices();
    if (UX::TControl* layer = gUIMain.mainMenu.Layer())
        layer->Hide(0);
    services->SetCursorActive(0);
    services->ResumeGame();
    gUIMain.menuScreen = 0;
    services->TutorialRestoreCursor();
}

void ShowMessageDialog(TName text, TName caption, int type, int screen)
{
    UX::TLocalization captionText, bodyText;
    captionText.AssignId(caption);
    bodyText.AssignId(text);
    gUIMain.messageDialog._Show(captionText, bodyText, type, screen);
}

namespace
{
// The menu interface block of the level data and the world menu, as the game core asks them.
class TGameMenus : public TMenusMethods
{
public:
    void StoreMenuState(void* block, int size) override { gUIMain.StoreState(block, size); }
    void RestoreMenuState(void* block, int size) override { gUIMain.RestoreState(block, size); }
    int IsWorldMenuOpen() override
    {
        const UX::TControl* form = gUICircularMenu.Form();
        return form && (form->Flags & UX::kVisible) ? 1 : 0;
    }
};
}  // namespace

TMenusMethods& __GameMenus()
{
    static TGameMenus menus;
    return menus;
}

