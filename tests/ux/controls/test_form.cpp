// Forms and layers: the modal form, forms attached to it, the active form and the order of a layer's
// forms, focus cycling, dragging, the layer's bounds, and the limits of a layer's list.

#include "ux/controls/ux.control.button.h"
#include "ux/manager_fixture.h"

using namespace UX;
using namespace uxtest;

namespace
{
// Each test builds its own layer and forms through the fixture, drives them by direct calls or
// simulated pointer frames, and reads the result back from the manager, the layer's list, the
// drawn quads or the captured log. The manager holds what the forms share: the modal form, the
// focus and the back buffer size. Positions in FrameRect are read only after UpdateLayout has run,
// and a log capture is created before the calls whose messages it checks.
TEST_F(ManagerTest, OneModalFormAtATime)
{
    TLayer* layer = AddLayer();
    TForm* a = Make<TForm>("A", 100, 100, 400, 300);
    TForm* b = Make<TForm>("B", 200, 200, 400, 300);
    for (TForm* form : {a, b})
    {
        form->options = kFormModal;
        // Both forms start hidden, so the Show calls below are what open them.
        form->Flags &= ~kVisible;
        layer->AddChild(form);
    }
    TLogCapture log;
    a->Show(0);
    EXPECT_EQ(manager.GetModalForm(), a);
    b->Show(0);
    EXPECT_TRUE(log.Contains("UX::TForm::OnShow(): warning: 'B' another modal window already opened ('A')"));
    // The warning does not refuse the second form: B replaces A as the modal form.
    EXPECT_EQ(manager.GetModalForm(), b);
    a->Hide(1);
    EXPECT_TRUE(log.Contains("UX::TForm::OnHide(): warning: 'A' another modal window to control"));
    // A is no longer the modal form, so hiding it logs a warning and leaves B in control.
    EXPECT_EQ(manager.GetModalForm(), b);
    b->Hide(1);
    EXPECT_EQ(manager.GetModalForm(), nullptr);
    // One message came from showing B and one from hiding A; hiding B, the current modal form,
    // adds none.
    EXPECT_EQ(log.Count("another modal window"), 2);
    EXPECT_EQ(layer->formCount, 0);
}

TEST_F(ManagerTest, FormsAttachedToTheModalFormMoveWithIt)
{
    TLayer* layer = AddLayer();
    TForm* modal = AddForm("Modal", layer, 100, 100, 800, 600);
    modal->options = kFormModal;
    // The form joined the layer before it got kFormModal, so it is hidden and shown again to open
    // with the option set.
    modal->Hide(1);
    modal->Show(0);
    TForm* tip = Make<TForm>("Tip", 300, 250, 200, 100);
    tip->options = kFormAttachToModal;
    tip->Flags &= ~kVisible;
    layer->AddChild(tip);
    tip->Show(0);
    EXPECT_EQ(tip->pParent, modal);
    layer->UpdateLayout(1);
    EXPECT_FLOAT_EQ(tip->FrameRect.x, 300);  // its place on the screen stays
    EXPECT_FLOAT_EQ(tip->FrameRect.y, 250);
    // The modal form moves by 50 and 20, from (100, 100) to (150, 120), so the tip goes from (300,
    // 250) to (350, 270).
    modal->SetPosition(150, 120);
    layer->UpdateLayout(1);
    EXPECT_FLOAT_EQ(tip->FrameRect.x, 350);
    EXPECT_FLOAT_EQ(tip->FrameRect.y, 270);
    // Activated (clicked), it stays with the modal form.
    tip->Deactivate(0);
    tip->Activate();
    EXPECT_EQ(tip->pParent, modal);
    tip->Hide(1);
    // Hiding ends the attachment, and the tip does not fall back into the layer's list either.
    EXPECT_EQ(tip->pParent, nullptr);
    EXPECT_LT(layer->IndexOfForm(tip), 0);
}

TEST_F(ManagerTest, ShowingRaisesAFormAboveTheOthers)
{
    TLayer* layer = AddLayer();
    TForm* lower = AddForm("Lower", layer, 100, 100, 400, 300);
    TForm* upper = AddForm("Upper", layer, 100, 100, 400, 300);
    // Each form draws one textured quad, so the texture name tells which form was drawn when.
    lower->BackgroundImage.SetTexture(Texture("lower", 4, 4));
    upper->BackgroundImage.SetTexture(Texture("upper", 4, 4));
    TEventLog lowerPresses, upperPresses;
    lower->PointerDownEvent.Add(&lowerPresses, &TEventLog::Record);
    upper->PointerDownEvent.Add(&upperPresses, &TEventLog::Record);
    lower->Hide(1);
    lower->Show(0);
    // The end of the list is the top. Both forms cover the same rectangle, so only this order
    // decides which one gets the press at (200, 200).
    EXPECT_EQ(layer->aControl[layer->formCount - 1], lower);
    EXPECT_EQ(TForm::GetActiveForm(), lower);
    Render();
    ASSERT_EQ(canvas.quads.size(), 2u);
    EXPECT_STREQ(canvas.quads[1].texture->GetName().GetString(), "lower");  // drawn last
    Frame(200, 200, kMouseLeftHeld | kMouseLeftPressed);
    EXPECT_EQ(lowerPresses.Count(), 1);  // the pointer goes to it first
    EXPECT_EQ(upperPresses.Count(), 0);
}

TEST_F(ManagerTest, TabNextAndTabPrevCycleTheFormsTabStops)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer);
    TForm* other = AddForm("Other", layer, 600, 100);
    TButton* stops[3];
    for (int i = 0; i < 3; ++i)
        stops[i] = Make<TButton>("Stop", 10, 10 + 40 * float(i), 100, 30, form);
    TButton* outside = Make<TButton>("Outside", 10, 10, 100, 30, other);
    form->RegisterActions();
    ASSERT_EQ(form->aAction.count, 2);
    const TName next("TabNext"), prev("TabPrev");
    struct TStep
    {
        TControl* focus;  // before the action
        TName action;
        TControl* expected;
    };
    // Without a focus, next takes the first stop and prev the last; both wrap around at the ends.
    // A focus in another form is left where it is.
    const TStep steps[] = {{nullptr, next, stops[0]},   {nullptr, prev, stops[2]},  {stops[2], next, stops[0]},
                           {stops[0], prev, stops[2]},  {stops[1], next, stops[2]}, {outside, next, outside}};
    for (const TStep& s : steps)
    {
        manager.SetFocus(s.focus);
        form->ExecuteAction(form, s.action, 0);
        EXPECT_EQ(manager.GetFocus(), s.expected) << s.action.GetString();
    }
    // A hidden form does nothing.
    manager.SetFocus(nullptr);
    form->Hide(1);
    // With no focus, TabNext on a visible form would pick the first stop, so a focus that stays
    // null shows that the action was ignored.
    EXPECT_EQ(form->OnAction(form, next), 0);
    EXPECT_EQ(manager.GetFocus(), nullptr);
}

TEST_F(ManagerTest, DraggedFormStopsAtTheScreenEdge)
{
    manager.backWidth = 1000;
    manager.backHeight = 800;
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer, 100, 100, 400, 300);
    form->options = kFormDraggable;
    // The press lands 50 pixels inside the form's corner. Moving on by (100, 20) takes the offset
    // from (100, 100) to (200, 120).
    Frame(150, 150, kMouseLeftHeld | kMouseLeftPressed);
    ASSERT_TRUE(form->dragging);
    Frame(250, 170, kMouseLeftHeld);
    EXPECT_FLOAT_EQ(form->Layout.Offset.x, 200);  // follows the pointer one to one
    EXPECT_FLOAT_EQ(form->Layout.Offset.y, 120);
    // Unlimited, the offset would be (1950, -550). It stops at 1000 - 400 = 600 on the right and
    // at 0 on top.
    Frame(2000, -500, kMouseLeftHeld);
    EXPECT_FLOAT_EQ(form->Layout.Offset.x, 600);  // its right side at the edge
    EXPECT_FLOAT_EQ(form->Layout.Offset.y, 0);
    // The release ends the drag even though the pointer is far outside the form.
    Frame(2000, -500, kMouseLeftReleased);
    EXPECT_FALSE(form->dragging);
}

TEST_F(ManagerTest, FocusOptionsOfForms)
{
    TLayer* layer = AddLayer();
    TForm* form = AddForm("Form", layer, 100, 100, 400, 300);
    TButton* first = Make<TButton>("First", 10, 10, 100, 30, form);
    form->options = kFormFocusFirst | kFormLeaveDrops;
    form->Activate();
    // The pointer is outside the form here, so the focus comes from the form being active, not
    // from hovering.
    Frame(0, 0);
    EXPECT_EQ(manager.GetFocus(), first);  // the first tab stop while active
    // The pointer leaving drops the focus inside.
    Frame(150, 150);
    // The pointer has to be inside for a frame before it can leave. The form is deactivated first
    // because an active form with kFormFocusFirst gives its first stop the focus.
    form->Deactivate(0);
    Frame(1500, 900);
    EXPECT_EQ(manager.GetFocus(), nullptr);
}

TEST_F(ManagerTest, LayersSpanTheBackBufferAfterADeviceReset)
{
    TLayer* layers2[2] = {AddLayer(), AddLayer()};
    TForm* shown = AddForm("Shown", layers2[0]);
    TForm* hidden = AddForm("Hidden", layers2[0]);
    hidden->Flags &= ~kVisible;  // hidden without its hide: still listed
    manager.backWidth = 800;
    manager.backHeight = 600;
    manager.OnDeviceReset();
    for (TLayer* layer : layers2)
    {
        layer->UpdateLayout(1);
        EXPECT_FLOAT_EQ(layer->FrameRect.width, 800);
        EXPECT_FLOAT_EQ(layer->FrameRect.height, 600);
    }
    // Two forms were listed; the one without kVisible has been dropped from the list.
    ASSERT_EQ(layers2[0]->formCount, 1);
    EXPECT_EQ(layers2[0]->aControl[0], shown);
}

TEST_F(ManagerTest, LayerListsAtMost64Forms)
{
    TLayer* layer = AddLayer();
    for (int i = 0; i < kLayerForms; ++i)
        AddForm("Form", layer);
    TLogCapture log;
    TForm* extra = Make<TForm>("Extra");
    // A full list answers 2 and keeps its count.
    EXPECT_EQ(layer->AddForm(extra), 2);
    EXPECT_EQ(layer->formCount, kLayerForms);
    EXPECT_TRUE(log.Contains("UX::TLayer::AddForm(): error: '': the layer lists 64 forms already: 'Extra' is not listed"));
    // A loaded layer keeps 64 forms; entries that name no loaded control go.
    layer->formCount = 70;
    layer->effectCount = 3;
    layer->_CheckRecord();
    // The count is first cut from 70 to 64, then the remaining entries are dropped one and all;
    // the message still reports the 70 that were found.
    EXPECT_EQ(layer->formCount, 0);  // forms made by the test are no loaded records
    EXPECT_EQ(layer->effectCount, 0);
    EXPECT_TRUE(log.Contains("'': 70 forms, at most 64 are kept"));
}
}  // namespace
