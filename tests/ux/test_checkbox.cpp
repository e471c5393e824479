// The check box: toggling by clicks and "$OnClick", its check event, the style of each state and
// the click sound of the new state's style.

#include "ux_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Each test drives one box that holds two styles, off in slot 0 and on in slot 1. The two styles
// differ in texture and sound, so a test can tell which one was in use.
class CheckBoxTest : public UXTest
{
protected:
    void SetUp() override
    {
        UXTest::SetUp();
        root = Screen();
        root->Flags |= kPointerTransparent;
        off = state.AddStyle("BoxOff");
        on = state.AddStyle("BoxOn");
        // Sounds are compared by pointer only, so the addresses of two ints serve as distinct
        // sounds. Nothing may read through them.
        off->pSoundOnClick = reinterpret_cast<TGameSound*>(&soundOff);
        on->pSoundOnClick = reinterpret_cast<TGameSound*>(&soundOn);
        off->aTransition[kStateNormal]._Image.SetTexture(Texture("off", 16, 16));
        on->aTransition[kStateNormal]._Image.SetTexture(Texture("on", 16, 16));
        box = Make<TCheckBox>("Box", 0, 0, 100, 30, root);
        box->apStyle[0] = off;
        box->apStyle[1] = on;
        // Needs both slots filled, because it picks the style by the checked state.
        box->ApplyCheckStyle();
        box->CheckEvent.Add(&checks, &TEventLog::Record);
        box->ClickEvent.Add(&clicks, &TEventLog::Record);
        root->UpdateLayout(1);
    }
    void Click(uint32_t pressed, uint32_t released)
    {
        // A click takes three pointer passes at (10, 10), inside the 100 x 30 box: hover without
        // buttons, press, release. The enter flags are cleared before each pass.
        for (uint32_t buttons : {0u, pressed, released})
        {
            UX::TMouse mouse = Mouse(10, 10, buttons);
            root->ClearEnterFlags();
            root->HandleMouse(&mouse, 1);
        }
    }

    int soundOff = 0, soundOn = 0;
    TTransitionStyle* off = nullptr;
    TTransitionStyle* on = nullptr;
    TControl* root = nullptr;
    TCheckBox* box = nullptr;
    TEventLog checks, clicks;
};

TEST_F(CheckBoxTest, ALeftClickTogglesAndSoundsInTheNewStatesStyle)
{
    Click(kMouseLeftHeld | kMouseLeftPressed, kMouseLeftReleased);
    EXPECT_EQ(box->checked, 1);
    EXPECT_EQ(box->pStyle, on);
    // The box keeps its own state images, so a new style pointer alone would not prove that the
    // image was switched too.
    EXPECT_EQ(box->aTransitionImage[kStateNormal].pTexture, on->aTransition[kStateNormal]._Image.pTexture);
    EXPECT_EQ(checks.Count(), 1);
    EXPECT_EQ(clicks.Count(), 1);
    // One sound, and it is the on style's: the toggle has changed the style before the sound is
    // picked.
    EXPECT_EQ(PlayedSounds(), std::vector<TGameSound*>{on->pSoundOnClick});
}

TEST_F(CheckBoxTest, ARightClickSoundsAndClicksWithoutToggling)
{
    Click(kMouseRightHeld | kMouseRightPressed, kMouseRightReleased);
    EXPECT_EQ(box->checked, 0);
    EXPECT_EQ(checks.Count(), 0);
    EXPECT_EQ(clicks.Count(), 1);
    EXPECT_EQ(PlayedSounds(), std::vector<TGameSound*>{off->pSoundOnClick});
}

TEST_F(CheckBoxTest, CheckEventsFireOnChangesOnlyAndNeverNest)
{
    box->SetChecked(0, 0);
    EXPECT_EQ(checks.Count(), 0);
    // The second argument of 1 changes state and style silently, so the count stays 0.
    box->SetChecked(1, 1);
    EXPECT_EQ(box->checked, 1);
    EXPECT_EQ(box->pStyle, on);
    EXPECT_EQ(checks.Count(), 0);

    // A handler that turns the box back changes it without a second event.
    struct TUndo
    {
        int Handle(TControl* sender, void*)
        {
            ++calls;
            static_cast<TCheckBox*>(sender)->SetChecked(!static_cast<TCheckBox*>(sender)->checked, 0);
            return 0;
        }
        int calls = 0;
    } undo;
    box->CheckEvent.Add(&undo, &TUndo::Handle);
    // The box is at 1 here. The action turns it to 0 and fires the check event, and the handler
    // sets it back to 1 without a nested event. That leaves one call and a checked box.
    box->ExecuteAction(box, TName("$OnClick"), 0);
    EXPECT_EQ(undo.calls, 1);
    EXPECT_EQ(box->checked, 1);
    EXPECT_EQ(box->notifying, 0);
    EXPECT_EQ(clicks.Count(), 1);  // "$OnClick" fires the click event and toggles
}

TEST_F(CheckBoxTest, TextIsDrawnAndCopiedWithTheStyles)
{
    canvas.AddFont("Arial");
    TTransition& normal = off->aTransition[kStateNormal];
    normal.Font = TName("Arial");
    normal.FontSize = 12;
    // The font was put into the style after SetUp had applied it, so the layout runs again before
    // drawing.
    box->UpdateLayout(0);
    box->Render();
    EXPECT_EQ(canvas.Find("text"), nullptr);  // no text yet
    box->SetText(TLocalization::FromText(u"Remember me"));
    box->Render();
    ASSERT_NE(canvas.Find("text"), nullptr);
    EXPECT_EQ(canvas.Find("text")->text, u"Remember me");

    TCheckBox* copy = Make<TCheckBox>("Copy");
    copy->OnClone(box);
    EXPECT_EQ(copy->apStyle[1], on);
    EXPECT_EQ(std::u16string(copy->text.GetText()), u"Remember me");
    copy->OnClone(root);  // not a check box: nothing is copied
    EXPECT_EQ(copy->apStyle[0], off);
}
}  // namespace
