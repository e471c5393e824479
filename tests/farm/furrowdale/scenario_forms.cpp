// Every window of the interface fits the game's window: laid out in the windows of 800x600 and
// 1280x800 (the default), each menu and HUD window's frame lies inside the window.
#include <cstdint>
#include <string>
#include <utility>

#include "directx/render/dxdevice.h"
#include "farm/gamelogic/menus/uimain.h"
#include "gfx/gfx.h"
#include "scenario_fixture.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.core.h"

namespace
{
// Windows that reach past the window's edge by design: the help bar's frame runs 5 units beyond both
// sides, the credits fill the window's height and are cut at its sides.
bool ReachesBeyondTheEdges(const UX::TControl* form)
{
    return form->Name == TName("frmHelp") || form->Name == TName("frmCredits");
}

void ExpectEveryFormInside(int width, int height)
{
    UX::TControlManager* forms = UX::TControlManager::Find(TName("TForm"));
    ASSERT_NE(forms, nullptr);
    ASSERT_GT(forms->GetCount(), 30);
    for (int i = 0; i < forms->GetCount(); ++i)
    {
        UX::TControl* form = forms->Get(i);
        if (!form->pParent || ReachesBeyondTheEdges(form))
            continue;
        form->UpdateLayout(0);
        const UX::TRect& r = form->FrameRect;
        EXPECT_TRUE(r.x >= -0.5f && r.y >= -0.5f && r.x + r.width <= float(width) + 0.5f &&
                    r.y + r.height <= float(height) + 0.5f)
            << "'" << (form->Name.GetString() ? form->Name.GetString() : "?") << "' (layout " << form->Layout.Offset.x
            << ", " << form->Layout.Offset.y << ", mode " << form->ScaleMode << ") at " << r.x << ", " << r.y << " size " << r.width << " x " << r.height
            << " in " << width << " x " << height;
    }
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, EveryMenuAndHudWindowFitsTheWindowAt800x600And1280x800)
{
    TPlayScript s;
    s.Until("the main menu shows after the intro",
            [] { return IsMenuScreenShown() && Shown(gUIMain.mainMenu.Control(TUIMainMenu::kNewGame)); });
    s.Do("every window fits 800 x 600", [] {
        ASSERT_EQ(gDxDeviceManager->GetWidth(), 800);
        ExpectEveryFormInside(800, 600);
    });
    s.Do("the window is resized to 1280 x 800", [] {
        gfx::HeadlessBackend* window = gfx::AsHeadless(gDxDeviceManager->GetBackend());
        ASSERT_NE(window, nullptr);
        window->UserResize(1280, 800);
    });
    s.Until("the device takes the new size", [] { return gDxDeviceManager->GetWidth() == 1280; }, 30);
    s.Wait(2);
    s.Do("every window fits 1280 x 800", [] { ExpectEveryFormInside(1280, 800); });
    Play(s, "set device.size 800 600\n");
}
