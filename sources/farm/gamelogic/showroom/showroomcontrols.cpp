/*
 * Implements the controls that the showroom and upgrade room windows are built from and describes
 * their classes to the cluster system. Each control checks its child pointers by name and class in
 * `_CheckRecord` and binds a child's event in Initialize. Filter buttons, the options panel and
 * upgrade rows hand their events to the window in `sBound`, while a colour radio settles the
 * choice among its neighbours itself. The static objects at the end depend on their order:
 * prototypes and class infos, then the member registration, then the control managers.
 */
#include "farm/gamelogic/showroom/showroomcontrols.h"

#include "core/system/fatal.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/showroom/showroomwindow.h"
#include "farm/gamelogic/showroom/upgraderoomwindow.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"

namespace UX
{
namespace
{
constexpr TName kOnClick = TName::FromText("$OnClick");
constexpr TName kNameLabel = TName::FromText("TShowRoomMachineLabel");
constexpr TName kNamePicture = TName::FromText("TPictureBox");
constexpr TName kNameRadio = TName::FromText("TShowRoomRadioButton");
// Also the class test in SetRadioChecked, so it has to stay the ClassName that TColorRadioButton
// sets.
constexpr TName kNameColorButton = TName::FromText("TColorRadioButton");

// Hands over the address of the pointer itself, viewed as a TControl pointer. That view adjusts
// nothing, so it only works for classes whose TControl base lies at offset zero.
template <class T>
void Check(const TControl* owner, T** part, const char* what, TName className)
{
    CheckPart(owner, reinterpret_cast<TControl**>(part), what, className);
}
}  // namespace

// A null control is ignored, so callers can pass a part the layout did not supply.
void ResizeControl(TControl* control, float width, float height)
{
    if (control)
        control->SetSize(width, height);
}

// ---------------------------------------------------------------------------
// Text values

TTextValueControl::~TTextValueControl() { text.Release(); }
void TTextValueControl::SetText(const TLocalization& value) { text.CopyFrom(value); }

void TTextValueControl::OnClone(TControl* source)
{
    // A source without a text value fails the cast, and this control then keeps the text it has.
    if (auto* other = dynamic_cast<TTextValueControl*>(source))
        text.CopyFrom(other->text);
}

void TTextValueControl::_CheckRecord()
{
    TControl::_CheckRecord();
    // Whatever literal arrived with the record is dropped here, after the base class has done its
    // own check.
    text.literal = nullptr;
}

// The destructor releases the text as well, so a control that goes through both relies on Release
// accepting a text that is already released.
void TTextValueControl::_Release()
{
    TControl::_Release();
    text.Release();
}

TShowRoomMachineLabel::TShowRoomMachineLabel() { ClassName = kNameLabel; }
void TShowRoomMachineLabel::RenderContent() { DrawLocalizedText(ContentRect, Current, text); }

// ---------------------------------------------------------------------------
// The colour radio

TShowRoomRadioButton::TShowRoomRadioButton() : optionIndex(0) { ClassName = kNameRadio; }

void TShowRoomRadioButton::OnClick(TMouse* mouse)
{
    // Acts on the release of the left button, not the press. The check box's own click handler is
    // not called, so clicking a checked radio cannot toggle it off.
    if (mouse && (mouse->buttons & kMouseLeftReleased))
        SetRadioChecked(1);
}

int TShowRoomRadioButton::OnAction(TControl*, TName action)
{
    if (action == kOnClick)
        SetRadioChecked(1);
    return 0;
}

// Bypasses SetRadioChecked, which would end in FireCheck and report a second change for a single
// choice.
void TShowRoomRadioButton::Uncheck() { UncheckSilently(); }

void TShowRoomRadioButton::SetRadioChecked(int value)
{
    // Any non-zero value becomes 1, so 5 on a checked radio compares equal below and fires no
    // event.
    const uint8_t state = value ? 1 : 0;
    if (state == checked)
        return;
    checked = state;
    // The direct parent is the colour button and its parent holds all the choices. Without either
    // one, the radio still changes its own state and fires, but clears nobody.
    TControl* container = pParent ? pParent->pParent : nullptr;
    if (checked && container)
        for (TControl* child = container->lChild.pFirst; child; child = child->pNext)
        {
            // The name test has to come before the static_cast, which checks nothing at run time;
            // children with another class name are passed over.
            if (child->ClassName != kNameColorButton)
                continue;
            TShowRoomRadioButton* other = static_cast<TColorButtonBase*>(child)->button;
            // The button pointer may be null, and this radio is among those found, so without the
            // second test it would clear itself again.
            if (other && other != this)
                other->Uncheck();
        }
    // Style and event come last, so a listener already sees the final state. With A checked and B
    // clicked: B is set, A clears silently, B refreshes, and one event comes from B.
    ApplyCheckStyle();
    FireCheck();
}

void TShowRoomRadioButton::_CheckRecord() { TCheckBox::_CheckRecord(); }

// ---------------------------------------------------------------------------
// Filter buttons

TFilterMachineButton::TFilterMachineButton() : button(nullptr), value(), kind(0), _reserved{}
{
    ClassName = TName("TFilterMachineButton");
}

void TFilterMachineButton::Initialize()
{
    if (button)
        button->ClickEvent.Add(this, &TFilterMachineButton::OnButtonClick);
}

int TFilterMachineButton::OnButtonClick(TControl*, void*)
{
    // With no window bound the click is dropped. The button passes itself because it carries the
    // filter's value and kind.
    if (TShowRoomWindow* window = TShowRoomWindow::sBound)
        window->OnFilterToggled(this);
    return 0;
}

void TFilterMachineButton::RenderContent()
{
    const TRect& r = FrameRect;
    // The width shrinks by the same inset, so the right edge stays put: a frame at x 100 with
    // width 200 gives text from 154, 146 wide, still ending at 300. A frame narrower than the
    // inset would give a negative width.
    const TRect inset{r.x + float(kFilterTextInset), r.y - 1.0f, r.width - float(kFilterTextInset), r.height};
    DrawLocalizedText(inset, Current, text);
}

void TFilterMachineButton::_CheckRecord()
{
    TTextValueControl::_CheckRecord();
    Check(this, &button, "button", kNameCheckBox);
}

// ---------------------------------------------------------------------------
// Colour buttons

TColorButtonBase::TColorButtonBase()
    : button(nullptr), imgColor(nullptr), imgColorMsk(nullptr), lblPrice(nullptr), lblName(nullptr), previewColor(0),
      appliedColor(0)
{
}

void TColorButtonBase::Initialize()
{
    // The bound handler does nothing but return 0; the choice itself is made by the radio's own
    // OnClick.
    if (button)
        button->ClickEvent.Add(this, &TColorButtonBase::OnButtonClick);
}

void TColorButtonBase::SetName(const TLocalization& name)
{
    SetText(name);
    if (lblName)
        lblName->SetText(name);
}

// Shared by both colour button classes. A new child pointer needs a check here and a row in the
// registration table for each of the two classes.
void TColorButtonBase::_CheckParts()
{
    TTextValueControl::_CheckRecord();
    Check(this, &button, "button", kNameRadio);
    Check(this, &imgColor, "imgColor", kNamePicture);
    Check(this, &imgColorMsk, "imgColorMsk", kNamePicture);
    Check(this, &lblPrice, "lblPrice", kNameLabel);
    Check(this, &lblName, "lblName", kNameLabel);
}

TColorRadioButton::TColorRadioButton() { ClassName = kNameColorButton; }
void TColorRadioButton::_CheckRecord() { _CheckParts(); }

TUpgradeRoomColorButton::TUpgradeRoomColorButton() { ClassName = TName("TUpgradeRoomColorButton"); }
void TUpgradeRoomColorButton::_CheckRecord() { _CheckParts(); }

// ---------------------------------------------------------------------------
// Upgrade boxes, the options panel and upgrade rows

TUpgradeCheckBox::TUpgradeCheckBox() : button(nullptr), lblPrice(nullptr), lblName(nullptr), _reserved(0)
{
    ClassName = TName("TUpgradeCheckBox");
}

void TUpgradeCheckBox::Initialize()
{
    if (button)
        button->ClickEvent.Add(this, &TUpgradeCheckBox::OnButtonClick);
}

void TUpgradeCheckBox::SetName(const TLocalization& name)
{
    // This control has no text of its own, so without the label the name is lost.
    if (lblName)
        lblName->SetText(name);
}

void TUpgradeCheckBox::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &button, "button", kNameCheckBox);
    Check(this, &lblPrice, "lblPrice", kNameLabel);
    Check(this, &lblName, "lblName", kNameLabel);
}

TMachineShopUpgrade::TMachineShopUpgrade() : Stacker(nullptr), aButton{}, aBtnUpg{}, _reserved(0)
{
    ClassName = TName("TMachineShopUpgrade");
}

void TMachineShopUpgrade::Initialize()
{
    if (Stacker)
        Stacker->ArrangedEvent.Add(this, &TMachineShopUpgrade::OnStackerArranged);
}

int TMachineShopUpgrade::OnStackerArranged(TControl*, void*)
{
    // Passes the panel on once its stacker reports an arrangement; without a bound window nothing
    // happens.
    if (TShowRoomWindow* window = TShowRoomWindow::sBound)
        window->OnOptionsArranged(this);
    return 0;
}

void TMachineShopUpgrade::_CheckRecord()
{
    TTextValueControl::_CheckRecord();
    Check(this, &Stacker, "Stacker", TName("TSimpleStacker"));
    // The loop variable must be a reference, since Check needs the address of the array slot and
    // not that of a local copy.
    for (TColorRadioButton*& b : aButton)
        Check(this, &b, "aButton", kNameColorButton);
    for (TUpgradeCheckBox*& b : aBtnUpg)
        Check(this, &b, "aBtnUpg", TName("TUpgradeCheckBox"));
}

TUpgradeRoomCheckBox::TUpgradeRoomCheckBox()
    : btnCheck(nullptr), lblPrice(nullptr), lblName(nullptr), upgradeOrdinal(0), price(-1.0f)
{
    ClassName = TName("TUpgradeRoomCheckBox");
}

void TUpgradeRoomCheckBox::Initialize()
{
    // Marks the row as empty again whatever it held before, so a row has to be filled after
    // Initialize, not ahead of it.
    price = -1.0f;
    upgradeOrdinal = 0;
    if (btnCheck)
        btnCheck->ClickEvent.Add(this, &TUpgradeRoomCheckBox::OnCheckClick);
}

int TUpgradeRoomCheckBox::OnCheckClick(TControl*, void*)
{
    if (TUpgradeRoomWindow* window = TUpgradeRoomWindow::sBound)
        window->OnUpgradeRowToggled(this);
    return 0;
}

void TUpgradeRoomCheckBox::_CheckRecord()
{
    TControl::_CheckRecord();
    Check(this, &btnCheck, "btnCheck", kNameCheckBox);
    Check(this, &lblPrice, "lblPrice", kNameLabel);
    Check(this, &lblName, "lblName", kNameLabel);
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
// For TColorRadioButton this defines sTColorRadioButtonPrototype and sTColorRadioButtonInfo, the
// latter named "UX::TColorRadioButton". The names are built from T, so the macro takes the class
// name without its namespace.
#define ONDA_SHOWROOM_CONTROL(T)     \
    T s##T##Prototype;               \
    TClusterClass<T, "UX::" #T> s##T##Info(&s##T##Prototype)

ONDA_SHOWROOM_CONTROL(TFilterMachineButton);
ONDA_SHOWROOM_CONTROL(TColorRadioButton);
ONDA_SHOWROOM_CONTROL(TMachineShopUpgrade);
ONDA_SHOWROOM_CONTROL(TShowRoomMachineLabel);
ONDA_SHOWROOM_CONTROL(TShowRoomRadioButton);
ONDA_SHOWROOM_CONTROL(TUpgradeCheckBox);
ONDA_SHOWROOM_CONTROL(TUpgradeRoomCheckBox);
ONDA_SHOWROOM_CONTROL(TUpgradeRoomColorButton);
#undef ONDA_SHOWROOM_CONTROL

struct TField
{
    TClassInfo* info;
    int offset;
    // The class id of the object pointed to.
    int target;
    // The number of consecutive pointers: 1 for a single field, 12 for aButton.
    int count;
    const char* name;
};

// The described name is the C++ field name, so renaming a member also changes the name layouts
// must use.
#define ONDA_FIELD(T, member, target, count) {&s##T##Info, int(ONDA_RECORD_OFFSET(T, member)), target, count, #member}

// Does its work in the constructor of a static object. Statics of one file are built from top to
// bottom, so it must stay below the class infos it fills.
struct TRegistration
{
    TRegistration()
    {
        // The casts give the list one element type, since each info is a different template class.
        // The radio is left out because it derives from TCheckBox and gets that prefix below.
        for (TClassInfo* info :
             {static_cast<TClassInfo*>(&sTFilterMachineButtonInfo), static_cast<TClassInfo*>(&sTColorRadioButtonInfo),
              static_cast<TClassInfo*>(&sTMachineShopUpgradeInfo), static_cast<TClassInfo*>(&sTShowRoomMachineLabelInfo),
              static_cast<TClassInfo*>(&sTUpgradeCheckBoxInfo), static_cast<TClassInfo*>(&sTUpgradeRoomCheckBoxInfo),
              static_cast<TClassInfo*>(&sTUpgradeRoomColorButtonInfo)})
            TControl::AddControlMembers(info, "UX::TControl::");
        TControl::AddControlMembers(&sTShowRoomRadioButtonInfo, "UX::TCheckBox::");
        // Describes the two style pointers of apStyle as one member, under a name that differs
        // from the field's.
        sTShowRoomRadioButtonInfo.AddMember(kClusterMemberReference, int(ONDA_RECORD_OFFSET(TCheckBox, apStyle)),
                                            kClassTransitionStyle, 2, "UX::TCheckBox::pStyle");
        // Only child pointers are listed; plain values such as kind or previewColor have no row.
        // The colour button parts appear twice because each class info describes its inherited
        // fields itself.
        const TField fields[] = {
            ONDA_FIELD(TFilterMachineButton, button, kClassCheckBox, 1),
            ONDA_FIELD(TColorRadioButton, button, kClassShowRoomRadioButton, 1),
            ONDA_FIELD(TColorRadioButton, imgColor, kClassPictureBox, 1),
            ONDA_FIELD(TColorRadioButton, imgColorMsk, kClassPictureBox, 1),
            ONDA_FIELD(TColorRadioButton, lblPrice, kClassShowRoomMachineLabel, 1),
            ONDA_FIELD(TColorRadioButton, lblName, kClassShowRoomMachineLabel, 1),
            ONDA_FIELD(TMachineShopUpgrade, Stacker, kClassSimpleStacker, 1),
            ONDA_FIELD(TMachineShopUpgrade, aButton, kClassColorRadioButton, kShopUpgradeColorButtons),
            ONDA_FIELD(TMachineShopUpgrade, aBtnUpg, kClassUpgradeCheckBox, kShopUpgradeBoxes),
            ONDA_FIELD(TUpgradeCheckBox, button, kClassCheckBox, 1),
            ONDA_FIELD(TUpgradeCheckBox, lblPrice, kClassShowRoomMachineLabel, 1),
            ONDA_FIELD(TUpgradeCheckBox, lblName, kClassShowRoomMachineLabel, 1),
            ONDA_FIELD(TUpgradeRoomCheckBox, btnCheck, kClassCheckBox, 1),
            ONDA_FIELD(TUpgradeRoomCheckBox, lblPrice, kClassShowRoomMachineLabel, 1),
            ONDA_FIELD(TUpgradeRoomCheckBox, lblName, kClassShowRoomMachineLabel, 1),
            ONDA_FIELD(TUpgradeRoomColorButton, button, kClassShowRoomRadioButton, 1),
            ONDA_FIELD(TUpgradeRoomColorButton, imgColor, kClassPictureBox, 1),
            ONDA_FIELD(TUpgradeRoomColorButton, imgColorMsk, kClassPictureBox, 1),
            ONDA_FIELD(TUpgradeRoomColorButton, lblPrice, kClassShowRoomMachineLabel, 1),
            ONDA_FIELD(TUpgradeRoomColorButton, lblName, kClassShowRoomMachineLabel, 1),
        };
        for (const TField& f : fields)
            f.info->AddMember(kClusterMemberReference, f.offset, f.target, f.count, f.name);
    }
} sRegistration;
#undef ONDA_FIELD

// Managers come after the registration, so the infos they receive already have their members. They
// use the short class name, without "UX::".
TControlManagerTemplate<TFilterMachineButton> sFilterButtonManager("TFilterMachineButton", &sTFilterMachineButtonInfo);
TControlManagerTemplate<TColorRadioButton> sColorButtonManager("TColorRadioButton", &sTColorRadioButtonInfo);
TControlManagerTemplate<TMachineShopUpgrade> sShopUpgradeManager("TMachineShopUpgrade", &sTMachineShopUpgradeInfo);
TControlManagerTemplate<TShowRoomMachineLabel> sLabelManager("TShowRoomMachineLabel", &sTShowRoomMachineLabelInfo);
TControlManagerTemplate<TUpgradeCheckBox> sUpgradeBoxManager("TUpgradeCheckBox", &sTUpgradeCheckBoxInfo);
TControlManagerTemplate<TShowRoomRadioButton> sRadioManager("TShowRoomRadioButton", &sTShowRoomRadioButtonInfo);
TControlManagerTemplate<TUpgradeRoomCheckBox> sRoomBoxManager("TUpgradeRoomCheckBox", &sTUpgradeRoomCheckBoxInfo);
TControlManagerTemplate<TUpgradeRoomColorButton> sRoomColorManager("TUpgradeRoomColorButton",
                                                                   &sTUpgradeRoomColorButtonInfo);
}  // namespace

// The infos are local to this file, so other files reach them through these accessors. Code
// running in another file's static initialisation may get one that is not constructed yet.
TClassInfo* TFilterMachineButton::GetClassInfo() { return &sTFilterMachineButtonInfo; }
TClassInfo* TColorRadioButton::GetClassInfo() { return &sTColorRadioButtonInfo; }
TClassInfo* TMachineShopUpgrade::GetClassInfo() { return &sTMachineShopUpgradeInfo; }
TClassInfo* TShowRoomMachineLabel::GetClassInfo() { return &sTShowRoomMachineLabelInfo; }
TClassInfo* TShowRoomRadioButton::GetClassInfo() { return &sTShowRoomRadioButtonInfo; }
TClassInfo* TUpgradeCheckBox::GetClassInfo() { return &sTUpgradeCheckBoxInfo; }
TClassInfo* TUpgradeRoomCheckBox::GetClassInfo() { return &sTUpgradeRoomCheckBoxInfo; }
TClassInfo* TUpgradeRoomColorButton::GetClassInfo() { return &sTUpgradeRoomColorButtonInfo; }
}  // namespace UX
