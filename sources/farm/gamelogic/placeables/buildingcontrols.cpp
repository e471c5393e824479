// The buildings window's category buttons and list entries.
#include "farm/gamelogic/placeables/buildingcontrols.h"

#include <utility>

#include "engine/system/prototype.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"

namespace UX
{
namespace
{
// Gives the buildings window a category button and a list entry, and registers both as cluster
// classes with control managers. A left release on a button ends in SetChecked, which unchecks its
// siblings through the parent's child list and swaps in the style of the new state. A list entry
// listens to its inner button and fires the click again as its own. _CheckRecord puts stored
// fields into the form the other methods expect. The static objects at the end depend on their
// order of declaration.
constexpr TName kNameRadio = TName::FromText("TBuildingRadioButton");
constexpr TName kNameButton = TName::FromText("TButton");
constexpr TName kNamePicture = TName::FromText("TPictureBox");
}  // namespace

// ---------------------------------------------------------------------------
// Category buttons

TBuildingRadioButton::TBuildingRadioButton() : pOtherStyle(nullptr), checked(0) { ClassName = kNameRadio; }

TBuildingRadioButton::~TBuildingRadioButton() { text.Release(); }

void TBuildingRadioButton::SetText(const TLocalization& value) { text.CopyFrom(value); }

void TBuildingRadioButton::OnClone(TControl* source)
{
    // A source of another class leaves the text as it is.
    if (auto* other = dynamic_cast<TBuildingRadioButton*>(source))
        text.CopyFrom(other->text);
}

void TBuildingRadioButton::RenderContent() { DrawLocalizedText(ContentRect, Current, text); }

void TBuildingRadioButton::OnClick(TMouse* mouse)
{
    // Clicking a button that is already checked leaves it checked, because SetChecked(1) then
    // finds nothing to change.
    if (mouse && (mouse->buttons & kMouseLeftReleased))
        SetChecked(1);
}

void TBuildingRadioButton::SetChecked(int value)
{
    const int32_t state = value ? 1 : 0;
    // This return also ends the recursion: an unchecked sibling told to uncheck stops here, and a
    // checked one skips the sibling loop because its new state is 0.
    if (state == checked)
        return;
    checked = state;
    // The class name test is what makes the static_cast valid, since the parent may hold other
    // kinds of control.
    if (checked && pParent)
        for (TControl* child = pParent->lChild.pFirst; child; child = child->pNext)
            if (child != this && child->ClassName == kNameRadio)
                static_cast<TBuildingRadioButton*>(child)->SetChecked(0);
    if (pOtherStyle)
    {
        // After the swap pStyle is the former pOtherStyle, just tested for null, so it can be read
        // below. The images are held per control and must be copied again, or those of the old
        // state would stay.
        std::swap(pStyle, pOtherStyle);
        for (int i = 0; i < kStateCount; ++i)
            aTransitionImage[i] = pStyle->aTransition[i]._Image;
    }
}

void TBuildingRadioButton::_CheckRecord()
{
    TControl::_CheckRecord();
    text.literal = nullptr;
    _CheckReference(reinterpret_cast<void**>(&pOtherStyle), kClassTransitionStyle, "pOtherStyle");
    // SetChecked compares with exactly 0 or 1, so a stored 2 would never count as already checked.
    checked = checked ? 1 : 0;
}

void TBuildingRadioButton::_Release()
{
    TControl::_Release();
    text.Release();
}

// ---------------------------------------------------------------------------
// List entries

TBuildingItem::TBuildingItem() : pButton(nullptr), pItem(nullptr) { ClassName = TName("TBuildingItem"); }

void TBuildingItem::Initialize()
{
    if (pButton)
        pButton->ClickEvent.Add(this, &TBuildingItem::OnButtonClick);
}

int TBuildingItem::OnButtonClick(TControl*, void* argument)
{
    // The sender becomes the entry instead of its button, which lets a listener recognise the
    // entry by its pointer.
    ClickEvent.Fire(this, argument);
    return 0;
}

void TBuildingItem::_CheckRecord()
{
    TControl::_CheckRecord();
    CheckPart(this, reinterpret_cast<TControl**>(&pButton), "pButton", kNameButton);
    CheckPart(this, reinterpret_cast<TControl**>(&pItem), "pItem", kNamePicture);
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
// Statics of one source file are built from top to bottom: the prototypes come before the infos
// that take their addresses, and the infos before sRegistration and the managers that use them.
TBuildingRadioButton sRadioPrototype;
TClusterClass<TBuildingRadioButton, "UX::TBuildingRadioButton"> sRadioInfo(&sRadioPrototype);
TBuildingItem sItemPrototype;
TClusterClass<TBuildingItem, "UX::TBuildingItem"> sItemInfo(&sItemPrototype);

struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sRadioInfo, "UX::TControl::");
        sRadioInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TBuildingRadioButton, pOtherStyle),
                             kClassTransitionStyle, 1, "pOtherStyle");
        TControl::AddControlMembers(&sItemInfo, "UX::TControl::");
        sItemInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TBuildingItem, pButton), kClassButton, 1,
                            "pButton");
        sItemInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TBuildingItem, pItem), kClassPictureBox, 1,
                            "pItem");
    }
} sRegistration;

TControlManagerTemplate<TBuildingRadioButton> sRadioManager("TBuildingRadioButton", &sRadioInfo);
TControlManagerTemplate<TBuildingItem> sItemManager("TBuildingItem", &sItemInfo);
}  // namespace

TClassInfo* TBuildingRadioButton::GetClassInfo() { return &sRadioInfo; }
TClassInfo* TBuildingItem::GetClassInfo() { return &sItemInfo; }
}  // namespace UX
