// UX::TTabButtons: a tab bar of up to 32 entries (class 202).

#include <algorithm>
#include <cstring>

#include "core/system/log.h"
#include "engine/render/texture.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/administration/tabbuttons.ux.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"

namespace UX
{
// Shows a list of entries on a fixed row of bound buttons and reports clicks on them. Initialize
// has to run first, since it numbers the buttons and binds the events through which the handlers
// find their entry. Entries arrive through SetEntries, while a click goes through OnButtonClick to
// Select; both paths end in LayOut, which measures the texts, has __LayoutTabButtons place the
// slots and pushes styles, texts and bounds to the buttons. The icons are painted by OnButtonDraw
// after a button has rendered, using the images of pImageButton.
TTabButtons::TTabButtons()
    : pImageButton(nullptr), aButton{}, aEntry{}, count(0), selected(-1), SelectionChangedEvent(), extraButton(0),
      extraIcon(-1), aStyle{}, upwards(0), metrics()
{
    ClassName = TName("TTabButtons");
}

TTabButtons::~TTabButtons()
{
    for (TEntry& e : aEntry)
        e.text.Release();
    SelectionChangedEvent.Clear();
}

void TTabButtons::Initialize()
{
    for (int i = 0; i < int(kTabEntries); ++i)
        if (TButton* button = aButton[i])
        {
            // UserData is the way back from an event's sender to its entry, so both handlers
            // depend on this number staying the slot index.
            button->UserData = i;
            button->ClickEvent.Add(this, &TTabButtons::OnButtonClick);
            button->RenderEndEvent.Add(this, &TTabButtons::OnButtonDraw);
        }
    LayOut();
}

void TTabButtons::SetEntries(int newCount, const int32_t* states, const char16_t (*texts)[kTabTextLength],
                             int newSelected, int extra)
{
    if (newCount > int(kTabEntries))
        LogWarning("TTabButtons::SetEntries", "%d entries clamped to %d", newCount, int(kTabEntries));
    // A negative count becomes 0 and a count of 40 becomes 32, which keeps the loops below inside
    // aEntry.
    count = std::clamp(newCount, 0, int(kTabEntries));
    for (int i = 0; i < count; ++i)
    {
        // Without a state array each entry gets icon index 0, not the negative value that means no
        // icon.
        aEntry[i].state = states ? states[i] : 0;
        if (texts && texts[i][0])
            aEntry[i].text.AssignText(texts[i]);
        else
            aEntry[i].text.AssignId(TName());
    }
    selected = newSelected;
    extraButton = extra;
    LayOut();
}

void TTabButtons::Select(int index)
{
    selected = index;
    // Listeners run with the new selection already stored but before the bar is laid out, so
    // entries they replace are picked up by the LayOut that follows. The argument points at a
    // local and is valid during the call alone.
    SelectionChangedEvent.Fire(this, &index);
    LayOut();
}

// In the bar's layout units: the tab window scales with the screen.
float TTabButtons::ScreenWidth() const
{
    int width = 0, height = 0;
    GetManagerState()->GetBackBufferSize(&width, &height);
    // A back buffer 1920 wide at scale 1.5 gives 1280 units. A scale of zero falls back to plain
    // pixels and avoids the division.
    return Current.Scale[0] > 0.0f ? float(width) / Current.Scale[0] : float(width);
}

void TTabButtons::LayOut()
{
    float widths[kTabEntries] = {};
    // Texts are measured in the normal style of the image button if it has one, then in its
    // current transition, and in the bar's own when there is no image button.
    const TTransition* font = pImageButton ? &pImageButton->Current : &Current;
    if (pImageButton && pImageButton->pStyle)
        font = &pImageButton->pStyle->aTransition[kStateNormal];
    for (int i = 0; i < count; ++i)
        widths[i] = GetLocalizedTextWidth(*font, aEntry[i].text);
    TTabSlot slots[kTabEntries];
    __LayoutTabButtons(count, widths, selected, extraButton, upwards, metrics, ScreenWidth(), slots);
    // The loop covers all slots, not just count: the extra button sits at index count, and buttons
    // left over from a longer list must be hidden.
    for (int i = 0; i < int(kTabEntries); ++i)
    {
        TButton* button = aButton[i];
        if (!button)
            continue;
        const TTabSlot& s = slots[i];
        if (!s.visible)
        {
            button->Hide(1);
            continue;
        }
        if (aStyle[s.style] != TName())
            button->ApplyStyle(aStyle[s.style]);
        if (i < count && s.hasText)
            button->SetText(aEntry[i].text);
        else
            button->SetText(TLocalization());
        button->SetBounds(s.x, s.y, s.width, s.height, 1);
        button->Show(0);
    }
}

int TTabButtons::OnButtonClick(TControl* sender, void*)
{
    if (!sender)
        return 0;
    const int index = sender->UserData;
    // With 5 entries and the extra button on, indexes 0 to 5 are accepted and 5 means the extra
    // one; with it off, 5 is ignored.
    if (index >= 0 && (index < count || (extraButton && index == count)))
        Select(index);
    return 0;
}

int TTabButtons::OnButtonDraw(TControl* sender, void*)
{
    if (!sender || !pImageButton)
        return 0;
    const int index = sender->UserData;
    const bool extra = extraButton && index == count;
    const int icon = extra ? extraIcon : index < count ? aEntry[index].state : -1;
    if (icon < 0 || icon >= kStateCount)
        return 0;
    const TImage& image = pImageButton->aTransitionImage[icon];
    if (!image.pTexture)
        return 0;
    // A lone entry takes the selected icon offsets whatever the selection says.
    const bool isSelected = index == selected || count == 1;
    float dx, dy;
    if (extra)
        dx = 25.0f, dy = 5.0f;
    else if (upwards)
        dx = isSelected ? 29.0f : 34.0f, dy = isSelected ? -2.0f : -6.0f;
    else
        dx = isSelected ? 22.0f : 29.0f, dy = isSelected ? 3.0f : 7.0f;
    const float x = sender->FrameRect.x + dx, y = sender->FrameRect.y + dy;
    // The icon keeps its texel size: a 256 wide texture with u from 0.25 to 0.5 gives a quad 64
    // wide.
    const float w = float(image.textureWidth) * (image.uR - image.uL);
    const float h = float(image.textureHeight) * (image.vB - image.vT);
    const float a[4] = {x, y, image.uL, image.vT}, b[4] = {x + w, y, image.uR, image.vT};
    const float c[4] = {x + w, y + h, image.uR, image.vB}, d[4] = {x, y + h, image.uL, image.vB};
    GetCanvas()->DrawQuad(image.pTexture, a, b, c, d, TColor{1.0f, 1.0f, 1.0f, 1.0f});
    return 0;
}

void TTabButtons::_CheckRecord()
{
    TControl::_CheckRecord();
    _CheckReference(reinterpret_cast<void**>(&pImageButton), kClassButton, "pImageButton");
    for (TButton*& button : aButton)
        _CheckReference(reinterpret_cast<void**>(&button), kClassButton, "aButton");
    if (count < 0 || count > int(kTabEntries))
    {
        LogWarning("TTabButtons::_CheckRecord", "%d entries clamped to %d", count, int(kTabEntries));
        count = std::clamp(count, 0, int(kTabEntries));
    }
    // Stored texts keep their keys; the owned-text pointers of the record mean nothing here.
    for (TEntry& e : aEntry)
        e.text.literal = nullptr;
    memset(static_cast<void*>(&SelectionChangedEvent), 0, sizeof(SelectionChangedEvent));
}

void TTabButtons::_Release()
{
    for (TEntry& e : aEntry)
        e.text.Release();
    SelectionChangedEvent.Clear();
    TControl::_Release();
}

namespace
{
// These objects are built in the order they stand here: the class info takes the prototype's
// address, and the registration and the manager both need the class info.
TTabButtons sPrototype;
TClusterClass<TTabButtons, "UX::TTabButtons"> sInfo(&sPrototype);
struct TRegistration
{
    TRegistration()
    {
        TControl::AddControlMembers(&sInfo, "UX::TControl::");
        sInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TTabButtons, pImageButton), kClassButton, 1,
                        "pImageButton");
        sInfo.AddMember(kClusterMemberReference, ONDA_RECORD_OFFSET(TTabButtons, aButton), kClassButton,
                        kTabEntries, "aButton");
    }
} sRegistration;
TControlManagerTemplate<TTabButtons> sManager("TTabButtons", &sInfo);
}  // namespace

TClassInfo* TTabButtons::GetClassInfo() { return &sInfo; }
}  // namespace UX
