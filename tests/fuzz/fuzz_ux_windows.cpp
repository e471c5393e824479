// UX windows: repositories of layouts (styles, layers, forms, the control classes with the composites
// and tooltips, instance objects and the UX manager's action-bearing section) loaded by the resource manager over the program's UX
// manager and control managers, then the UX manager at work on what the load left: linked to the
// target's two instances, routing frames of pointer, buttons and keys into the layers, the controls'
// named actions and state changes, and drawing on a canvas that draws nothing.
#include <cstdlib>
#include <string>

#include "engine/input/input.h"
#include "engine/render/device.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "farm/gamelogic/showroom/showroomcontrols.h"
#include "fuzz.h"
#include "ux/controls/ux.control.form.h"
#include "ux/controls/ux.control.tab.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

bool FuzzRepositoryLoad(void (*load)(const std::string& path), const std::string& path);
void FuzzForgetRepositories();

namespace
{
using namespace UX;

// The game objects a layout binds: two, as the seed's instance objects expect.
TInstanceSlots<4> sMenu("Main");
TInstanceSlots<4> sDialog("Dialog");

class TButtonInput : public TInput
{
public:
    explicit TButtonInput(const char* buttonName) { name = TName(buttonName); }
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return released; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override { released = false; }
    bool pressed = false, released = false;
};

TButtonInput* Buttons()
{
    static TButtonInput buttons[3] = {TButtonInput("mbLeftButton"), TButtonInput("mbRightButton"),
                                      TButtonInput("mbMiddleButton")};
    static bool registered = false;
    if (!registered)
        for (TButtonInput& b : buttons)
            TInputManager::AddInput(&b);
    registered = true;
    return buttons;
}

void Frame(float x, float y, uint32_t bits)
{
    TButtonInput* buttons = Buttons();
    gInputManager->pointer[0] = x;
    gInputManager->pointer[1] = y;
    for (int b = 0; b < 3; ++b)
    {
        buttons[b].value = (bits & (kMouseLeftHeld << b)) ? 1.0f : 0.0f;
        buttons[b].pressed = bits & (kMouseLeftPressed << b);
        buttons[b].released = bits & (kMouseLeftReleased << b);
    }
    gUXManager->RouteInput();
    if (gUXManager->WantsFocus())
        gUXManager->Update(0.05f);
    gUXManager->UpdateManager(0.05f);
    TDeviceManager* device = gDeviceManager;
    gDeviceManager = nullptr;  // drawn as on an active device
    gUXManager->RenderManager();
    gDeviceManager = device;
}

void Key(const char* key, uint32_t character)
{
    TInputBind bind{};
    bind.Parse(key);
    bind.extra = character;
    gUXManager->QueueInputEvent(bind);
    gInputManager->OnKeyEvent(bind);
}

// The loaded controls at work.
void Drive()
{
    gUXManager->OnClusterLoad();
    static const float kPoints[][2] = {{20, 20}, {60, 70}, {150, 120}, {400, 300}, {700, 500}, {5, 5}};
    for (const auto& p : kPoints)
    {
        Frame(p[0], p[1], 0);
        Frame(p[0], p[1], kMouseLeftHeld | kMouseLeftPressed);
        Frame(p[0] + 30, p[1] + 10, kMouseLeftHeld);
        Frame(p[0] + 30, p[1] + 10, kMouseLeftReleased);
        Frame(p[0], p[1], kMouseRightHeld | kMouseRightPressed);
        Frame(p[0], p[1], kMouseRightReleased);
    }
    static const struct
    {
        const char* key;
        uint32_t character;
    } kKeys[] = {{"Tab", 9},       {"shift+Tab", 9}, {"Space", ' '}, {"Enter", 13}, {"F5", 0}, {"F6", 0},
                 {"Left", 0},      {"shift+Left", 0}, {"Backspace", 8}, {"Delete", 0}, {"a", 'a'}, {"ctrl+a", 1},
                 {"ctrl+c", 3},    {"ctrl+v", 22},   {"Home", 0},     {"shift+End", 0}};
    for (const auto& k : kKeys)
    {
        Key(k.key, k.character);
        Frame(150, 120, 0);
    }
    static const char* const kActions[] = {"$OnClick", "$Hide",    "$Show",   "$Disable",  "$Enable",
                                           "$Focus",   "$Refresh", "TabNext", "TabPrev",   "$Activate",
                                           "Left",     "Right",    "ScrollUp", "ScrollDown"};
    constexpr int kActionCount = int(sizeof(kActions) / sizeof(kActions[0]));
    for (int m = 0; m < TControlManager::GetManagerCount(); ++m)
    {
        TControlManager* manager = TControlManager::GetManager(m);
        for (int i = 0; i < manager->GetCount(); ++i)
        {
            TControl* control = manager->Get(i);
            control->ExecuteAction(control, TName::FromText(kActions[(m + i) % kActionCount]), 0);
            if (auto* box = dynamic_cast<TCheckBox*>(control))
                box->SetChecked(!box->checked, i & 1);
        }
        Frame(100, 100, 0);
    }
    gUXManager->HideInstance(TName("Main"));
    gUXManager->fader.Start(kFaderUncovering);
    Frame(0, 0, 0);
    gUXManager->UpdateLocalization();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    // The showroom's control classes and the filter groups are part of the program.
    static TClassInfo* const showRoomClasses[] = {TMachineShopUpgrade::GetClassInfo(), TMachineFilters::GetClassInfo()};
    (void)showRoomClasses;
    static TNoCanvas canvas;
    SetCanvas(&canvas);
    gCluster->BuildTypeTable();
    const std::string& path = FuzzWriteFile("input.data", data, size);
    if (FuzzRepositoryLoad([](const std::string& input) { gResourceManager->LoadRepository(input.c_str(), 0); }, path))
    {
        try
        {
            Drive();
        }
        catch (const TFuzzFatal&)
        {
        }
    }
    gUXManager->OnClusterClear();
    gCluster->Clear();
    gResourceManager->UnloadAll();
    FuzzForgetRepositories();
    TForm::SetActiveForm(nullptr);
    gUXManager->fader.Start(kFaderOff);
    SetCanvas(nullptr);
    FuzzResetNames();
    return 0;
}
