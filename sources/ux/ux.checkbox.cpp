/*
 * Toggles a two-state control and keeps its stored state, style pointer and transition images in
 * step. A left-button release and the "$OnClick" action both end in SetChecked, which stores the
 * state, then updates the visuals, then raises CheckEvent; UncheckSilently takes the same route
 * without the event. The static objects at the end describe the class for loading; the prototype
 * and class info come first because the registration and the manager use them.
 */
#include "ux/ux.checkbox.h"

#include <cstring>

#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"

namespace UX
{
namespace
{
constexpr TName kOnClick = TName::FromText("$OnClick");
}

TCheckBox::TCheckBox() : notifying(0), checked(0), _pad{}, apStyle{nullptr, nullptr}
{
    ClassName = TName("TCheckBox");
}

TCheckBox::~TCheckBox() { text.Release(); }

void TCheckBox::SetText(const TLocalization& value) { text.CopyFrom(value); }

void TCheckBox::UpdateStateImages()
{
    const TTransitionStyle* style = GetCheckStyle();
    if (!style)
        return;
    for (int i = 0; i < kStateCount; ++i)
        aTransitionImage[i] = style->aTransition[i]._Image;
}

void TCheckBox::RenderContent() { DrawLocalizedText(ContentRect, Current, text); }

void TCheckBox::OnRefresh() { UpdateStateImages(); }

void TCheckBox::OnClick(TMouse* mouse)
{
    if (mouse && (mouse->buttons & kMouseLeftReleased))
        SetChecked(!checked, 0);
}

void TCheckBox::OnClone(TControl* source)
{
    // A source of another class leaves this control as it is. The text must be copied here because
    // Clone has already emptied it through _CheckRecord.
    TCheckBox* box = dynamic_cast<TCheckBox*>(source);
    if (!box)
        return;
    text.CopyFrom(box->text);
    apStyle[0] = box->apStyle[0];
    apStyle[1] = box->apStyle[1];
}

int TCheckBox::OnAction(TControl* sender, TName action)
{
    if (action == kOnClick)
        SetChecked(!checked, 0);
    return 0;
}

void TCheckBox::SetChecked(int value, int silent)
{
    // Reduced to 0 or 1 so that it can index apStyle and compare with checked: a value of 5 on a
    // checked box counts as no change.
    const uint8_t state = value ? 1 : 0;
    if (state == checked)
        return;
    // Stored before UpdateStateImages, which picks the style from checked.
    checked = state;
    UpdateStateImages();
    pStyle = apStyle[checked];
    if (!silent)
        FireCheck();
}

void TCheckBox::FireCheck()
{
    if (notifying)
        return;
    // A handler that calls SetChecked still changes the state, but raises no nested event.
    notifying = 1;
    CheckEvent.Fire(this, nullptr);
    notifying = 0;
}

void TCheckBox::UncheckSilently()
{
    if (!checked)
        return;
    checked = 0;
    ApplyCheckStyle();
}

void TCheckBox::Uncheck() { SetChecked(0, 0); }

void TCheckBox::ApplyCheckStyle()
{
    UpdateStateImages();
    pStyle = apStyle[checked ? 1 : 0];
}

void TCheckBox::_Release()
{
    TControl::_Release();
    CheckEvent.Clear();
    text.Release();
}

void TCheckBox::_CheckRecord()
{
    TControl::_CheckRecord();
    // Zeroed rather than cleared, because the stored words describe no list made in this run.
    memset(static_cast<void*>(&CheckEvent), 0, sizeof(CheckEvent));
    text.literal = nullptr;
    notifying = 0;
    checked = checked ? 1 : 0;
    for (TTransitionStyle*& style : apStyle)
        _CheckReference(reinterpret_cast<void**>(&style), kClassTransitionStyle, "pStyle");
}

namespace
{
TCheckBox sCheckBoxPrototype;
TClusterClass<TCheckBox, "UX::TCheckBox"> sCheckBoxInfo(&sCheckBoxPrototype);
struct TCheckBoxRegistration
{
    TCheckBoxRegistration()
    {
        TControl::AddControlMembers(&sCheckBoxInfo, "UX::TControl::");
        sCheckBoxInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TCheckBox, apStyle), kClassTransitionStyle, 2,
                                "pStyle");
    }
} sCheckBoxRegistration;
TControlManagerTemplate<TCheckBox> sCheckBoxManager("TCheckBox", &sCheckBoxInfo);
}  // namespace

TClassInfo* TCheckBox::GetClassInfo() { return &sCheckBoxInfo; }
}  // namespace UX
