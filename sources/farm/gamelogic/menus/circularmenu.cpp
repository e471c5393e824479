/*
 * Draws icons at points in the world and runs a ring of buttons that walks through a tree of menu
 * items. DrawCircularMenuIcons marks the points near the middle of the screen, and
 * UpdateCircularMenus turns the marks of the last draw into press, enter and leave calls to the
 * listeners. gCircularMenuPoint.Set opens the ring on a root item; clicks end in Choose, which
 * asks the handler and then stays, changes level or closes. A level change waits in pPending until
 * OnFrame makes it current and rebuilds the buttons with _Setup.
 */
#include "farm/gamelogic/menus/circularmenu.h"

#include <algorithm>
#include <cmath>

#include "core/math/matrix.h"
#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/system/prototype.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/menus/menuservices.h"
#include "farm/gamelogic/menus/uimain.h"
#include "ux/ux.draw.h"
#include "ux/ux.services.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
const TName kInputLeft("mbLeftButton");
const TName kInputRight("mbRightButton");
const TName kInputEsc("Esc");
const char* const kSetup = "TUICircularMenu::_Setup";
}  // namespace

// ---------------------------------------------------------------------------
// The level's world menus

TCircularMenuItemDesc* FindCircularMenuItemDesc(TName name)
{
    // A linear search in which the first of two equal names wins. The result is null when the name
    // is unknown or there is no manager yet, and SetDesc stores that null in the item.
    if (!gGameLogicManager)
        return nullptr;
    auto& descs = gGameLogicManager->aCircularMenuItemDesc;
    for (int i = 0; i < descs.GetCount(); ++i)
    {
        auto* desc = reinterpret_cast<TCircularMenuItemDesc*>(descs[i]);
        if (desc->name == name)
            return desc;
    }
    return nullptr;
}

// With no manager the count is 0 and *points is left unwritten, so callers must not read it then.
int GetCircularMenus(TCircularMenu* const** points)
{
    if (!gGameLogicManager)
        return 0;
    *points = reinterpret_cast<TCircularMenu* const*>(gGameLogicManager->aCircularMenu.items);
    return gGameLogicManager->aCircularMenu.GetCount();
}

namespace
{
// A shown node's world position.
int NodePosition(TNode* node, TVector* position)
{
    // A hidden node counts as having no position, which makes its icon vanish and keeps it from
    // being pointed at.
    if (!node || !node->IsVisible())
        return 0;
    *position = node->GetWorldMatrix().GetTranslation();
    return 1;
}

TVector CameraPosition()
{
    return gCameraManager ? gCameraManager->GetRenderCameraMatrix().GetTranslation() : TVector::cZero;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

namespace
{
// Has to stand above sPointInfo: objects of one source file are constructed in order, and
// PointInfo hands this prototype to the class registration.
TCircularMenu sPointPrototype;

TClassInfo* DescInfo()
{
    // The lambda runs on the first call and its result is kept, so the members are added once
    // however often GetClassInfo is asked.
    static TClassInfo* info = [] {
        TClassInfo* i = __DefineGameRecordClass<kClassCircularMenuItemDesc, TCircularMenuItemDesc>(nullptr);
        for (int k = 0; k < TCircularMenuItemDesc::kImages; ++k)
        {
            char name[40];
            snprintf(name, sizeof(name), "aImage[%d].pTexture", k);
            // Registers the texture pointer inside image k: the start of aImage, plus k whole
            // images, plus the pointer's place within one image.
            i->AddMember(kClusterMemberReference,
                         int(offsetof(TCircularMenuItemDesc, aImage) + size_t(k) * sizeof(UX::TImage) +
                             offsetof(UX::TImage, pTexture)),
                         36, 1, name);
        }
        return i;
    }();
    return info;
}

TClassInfo* PointInfo()
{
    static TClassInfo* info = [] {
        TClassInfo* i = __DefineGameRecordClass<kClassCircularMenu, TCircularMenu>(&sPointPrototype);
        i->AddMember(kClusterMemberReference, 4, 0, 1, "TNodeObject::pNode");
        // All kCircularMenuIcons slots are registered, whatever the record's own count says;
        // CheckCircularMenuPoints holds the count to the same limit.
        i->AddMember(kClusterMemberReference, int(ONDA_RECORD_OFFSET(TCircularMenu, aIcon) + 4),
                     kClassCircularMenuItemDesc, kCircularMenuIcons, "aIcon");
        i->AddMember(kClusterMemberReference, int(ONDA_RECORD_OFFSET(TCircularMenu, pObject)), 0, 1, "pObject");
        return i;
    }();
    return info;
}

// These initialisers exist for their side effect: they register both classes at program start
// instead of at the first GetClassInfo call.
[[maybe_unused]] TClassInfo* sDescInfo = DescInfo();
[[maybe_unused]] TClassInfo* sPointInfo = PointInfo();
}  // namespace

TClassInfo* TCircularMenuItemDesc::GetClassInfo() { return DescInfo(); }
TClassInfo* TCircularMenu::GetClassInfo() { return PointInfo(); }

TCircularMenu::TCircularMenu() : aIcon(), iconIndex(0), pObject(nullptr), type(0), flags(0), _reserved{} {}

// An iconIndex outside the list gives null, which DrawCircularMenuIcons takes as a point without
// an icon.
TCircularMenuItemDesc* TCircularMenu::GetIcon() const
{
    return iconIndex >= 0 && iconIndex < aIcon.count ? aIcon[iconIndex] : nullptr;
}

// A point whose icon count is outside its list takes none.
void CheckCircularMenuPoints(TCircularMenu* const* points, int count)
{
    for (int i = 0; i < count; ++i)
        if (points[i]->aIcon.count < 0 || points[i]->aIcon.count > kCircularMenuIcons)
        {
            LogError("TCircularMenu::CheckLoaded", "point %d: %d icons, at most %d: refused", i, points[i]->aIcon.count,
                     kCircularMenuIcons);
            points[i]->aIcon.count = 0;
        }
}

// ---------------------------------------------------------------------------
// Items

TCircularMenuItem::TCircularMenuItem()
    : pParent(nullptr), pDesc(nullptr), flags(kCircularItemEnabled), slotHint(-1), textKey(), userValue(0)
{
    // Reserves room for a full ring, but sets no limit: further items can be added, and _Setup
    // shows the first kCircularMenuSlots.
    aItem.reserve(kCircularMenuSlots);
}

TCircularMenuItem::~TCircularMenuItem() = default;

// The parent owns the new item, and the returned pointer stays valid while further items are
// added, until ClearItems or the parent's destruction. The key is stored directly, without
// SetText, so adding to a level on screen shows nothing until the next _Setup.
TCircularMenuItem* TCircularMenuItem::AddItem(TName descName, TName key)
{
    aItem.push_back(std::make_unique<TCircularMenuItem>());
    TCircularMenuItem* item = aItem.back().get();
    item->pParent = this;
    item->SetDesc(descName);
    item->textKey = key;
    return item;
}

void TCircularMenuItem::ClearItems() { aItem.clear(); }

void TCircularMenuItem::SetDesc(TName descName) { pDesc = FindCircularMenuItemDesc(descName); }

namespace
{
// The ring shows this item's button: rebuild it.
void RefreshShownButton(TCircularMenuItem* item)
{
    // Only a child of the level on screen has a button there. Changes elsewhere in the tree need
    // no rebuild, as _Setup reads them when their level opens.
    if (gUICircularMenu.pShown && item->pParent == gUICircularMenu.pShown)
        if (UX::TControl* form = gUICircularMenu.Form(); form && form->IsShown())
            gUICircularMenu._Setup();
}
}  // namespace

void TCircularMenuItem::SetText(TName key)
{
    textKey = key;
    RefreshShownButton(this);
}

void TCircularMenuItem::SetEnabled(int enabled)
{
    flags = enabled ? (flags | kCircularItemEnabled) : (flags & ~kCircularItemEnabled);
    RefreshShownButton(this);
}

// No refresh is needed here: _Setup does not look at the mark, and Choose reads it at the moment
// of the click.
void TCircularMenuItem::SetMarked(int marked)
{
    flags = marked ? (flags | kCircularItemMarked) : (flags & ~kCircularItemMarked);
}

TCircularMenuItem* TCircularMenuItem::FindItem(TName descName, int* index) const
{
    for (size_t i = 0; i < aItem.size(); ++i)
        if (aItem[i]->pDesc && aItem[i]->pDesc->name == descName)
        {
            if (index)
                *index = int(i);
            return aItem[i].get();
        }
    // A failed search sets the index to the item count, one past the last item, so the caller can
    // tell it from a hit.
    if (index)
        *index = int(aItem.size());
    return nullptr;
}

// ---------------------------------------------------------------------------
// The menu state

TCircularMenuPoint gCircularMenuPoint;

// The old menu goes first, so its handler is released before the new one is stored. Clear would
// otherwise wipe the new fields.
void TCircularMenuPoint::Set(void* data, TCircularMenuItem* root, TCircularMenuHandler* handler)
{
    Clear();
    pData = data;
    pRoot = root;
    pHandler = handler;
    gUICircularMenu.Open();
}

void TCircularMenuPoint::Clear()
{
    // The fields are emptied before Release is called, so a handler that calls Clear again from
    // there finds none and is not released twice.
    TCircularMenuHandler* handler = pHandler;
    pHandler = nullptr;
    pRoot = nullptr;
    pData = nullptr;
    if (handler)
        handler->Release();
    // Dropping pPending also cancels a level change that was waiting, or OnFrame would bring an
    // item of the closed menu back.
    gUICircularMenu.pShown = gUICircularMenu.pPending = nullptr;
    gUICircularMenu.Hide();
}

// Returns 0 when the listener was added and 1 when it was not, either because it is registered
// already or because the table is full.
int TCircularMenuPoint::AddListener(TCircularMenuListener* listener)
{
    for (int i = 0; i < listenerCount; ++i)
        if (aListener[i] == listener)
            return 1;
    if (listenerCount >= kCircularMenuListeners)
    {
        LogError("TCircularMenuPoint::AddListener", "%d listeners are registered already: refused", kCircularMenuListeners);
        return 1;
    }
    aListener[listenerCount++] = listener;
    return 0;
}

void TCircularMenuPoint::RemoveListener(TCircularMenuListener* listener)
{
    for (int i = 0; i < listenerCount; ++i)
        if (aListener[i] == listener)
        {
            // The later entries move up instead of the last one filling the gap, since the order
            // decides who is offered a press first.
            for (int k = i + 1; k < listenerCount; ++k)
                aListener[k - 1] = aListener[k];
            aListener[--listenerCount] = nullptr;
            return;
        }
}

// ---------------------------------------------------------------------------
// The ring

TUICircularMenu& gUICircularMenu = gUIMain.circularMenu;

TUICircularMenu::TUICircularMenu()
    : TUIMenu<18>("TUICircularMenu"), pShown(nullptr), selected(-1), pPending(nullptr), countdown(0), positions(2)
{
}

void TUICircularMenu::OnInitialize()
{
    if (UX::TControl* form = Form())
    {
        form->UpdateEvent.Add(this, &TUICircularMenu::OnFrame);
        form->RenderEndEvent.Add(this, &TUICircularMenu::OnDrawHighlight);
    }
    for (int i = 0; i < 4; ++i)
        if (UX::TControl* ring = Control(kRing + i))
            ring->ClickEvent.Add(this, &TUICircularMenu::OnRingClick);
    for (int i = 0; i < kCircularMenuSlots; ++i)
        if (UX::TControl* button = Control(kButton + i))
        {
            button->ClickEvent.Add(this, &TUICircularMenu::OnButtonClick);
            button->RenderEndEvent.Add(this, &TUICircularMenu::OnDrawButton);
        }
    if (UX::TControl* centre = Control(kCentre))
    {
        centre->ClickEvent.Add(this, &TUICircularMenu::OnCentreClick);
        centre->RenderEndEvent.Add(this, &TUICircularMenu::OnDrawCentre);
    }
}

void TUICircularMenu::Open()
{
    pShown = gCircularMenuPoint.pRoot;
    pPending = nullptr;
    countdown = 0;
    if (UX::TControl* form = Form())
    {
        // Centred on the screen: the screen's size in the form's units, as its scale mode lays it out.
        float width, height, sx, sy;
        GetMenuScreenSize(&width, &height);
        form->GetLayoutScale(&sx, &sy);
        // The screen size is turned into form units before centring: 1920 pixels at a scale of 1.5
        // are 1280 units, so a form 400 wide starts at (1280 - 400) / 2 = 440.
        form->SetPosition((width / sx - form->Layout.Offset.width) / 2.0f,
                          (height / sy - form->Layout.Offset.height) / 2.0f);
        form->Show(0);
    }
    _Setup();
    SetPointerCursor(1);
}

void TUICircularMenu::Hide()
{
    UX::TControl* form = Form();
    // Clear calls this even when no menu is open; the test keeps it from resetting the pointer
    // cursor then.
    if (!form || !(form->Flags & UX::kVisible))
        return;
    form->Hide(0);
    SetPointerCursor(0);
}

// Goes back one level, or ends the whole menu at the root. From two levels down it takes three
// calls: two steps up, then Clear.
void TUICircularMenu::Close()
{
    if (pShown && pShown->pParent)
    {
        // The handler hears of the step while pShown is still the level being left.
        if (TCircularMenuHandler* handler = gCircularMenuPoint.pHandler)
            handler->OnBack(gCircularMenuPoint.pData, pShown);
        pPending = pShown->pParent;
        // OnFrame counts this down to 0 on its next run and switches then, so the buttons are not
        // rebuilt inside the click that asked for it.
        countdown = 1;
        return;
    }
    gCircularMenuPoint.Clear();
}

// Rounds up to one of the four ring layouts: 0 to 2 give 2, 3 gives 4, 5 gives 6, and 7 or more
// give 8.
int TUICircularMenu::PositionsOf(int slots) const
{
    return slots <= 2 ? 2 : slots <= 4 ? 4 : slots <= 6 ? 6 : 8;
}

void TUICircularMenu::_Setup()
{
    const int items = pShown ? pShown->GetItemCount() : 0;
    if (items > kCircularMenuSlots)
        LogError(kSetup, "%d menu items, the first %d are shown", items, kCircularMenuSlots);
    const int shown = std::min(items, int(kCircularMenuSlots));
    // A slotHint above the item count asks for a larger ring: 3 items with a hint of 6 get six
    // positions, three of them empty. The default of -1 leaves the choice to the item count.
    positions = PositionsOf(std::max(shown, pShown ? int(pShown->slotHint) : 0));
    for (int r = 0; r < 4; ++r)
        if (UX::TControl* ring = Control(kRing + r))
        {
            // Ring r belongs to (r + 1) * 2 positions, so of the four pictures the one that fits
            // the layout is shown.
            if ((r + 1) * 2 == positions)
                ring->Show(0);
            else
                ring->Hide(1);
        }
    UX::TControl* form = Form();
    const float cx = form ? form->Layout.Offset.width / 2.0f : 0.0f;
    const float cy = form ? form->Layout.Offset.height / 2.0f : 0.0f;
    const float step = StepOf(positions);
    // The ring of eight is turned by half a step, so its buttons lie to either side of the axes.
    // UpdateSelection and OnDrawHighlight add the same offset and must change together with this
    // one.
    const float half = positions == 8 ? step / 2.0f : 0.0f;
    for (int i = 0; i < kCircularMenuSlots; ++i)
    {
        UX::TControl* button = Control(kButton + i);
        if (!button)
            continue;
        TCircularMenuItem* item = i < shown ? pShown->GetItem(i) : nullptr;
        // An item without a description leaves its slot empty; the others keep their places,
        // because slot number and item index have to stay equal for the selection.
        if (item && !item->pDesc)
        {
            LogError(kSetup, "undefined menu item desc");
            item = nullptr;
        }
        if (!item)
        {
            // A null user object makes a click or a label draw on this button do nothing, and
            // keeps no pointer to an item of an earlier level.
            button->pUserObject = nullptr;
            button->Hide(1);
            continue;
        }
        const TCircularMenuItemDesc& desc = *item->pDesc;
        const UX::TImage& face = desc.aImage[TCircularMenuItemDesc::kImageFace];
        const float width = face.pTexture ? float(face.textureWidth) : 56.0f;
        const float height = face.pTexture ? float(face.textureHeight) : 56.0f;
        // Slot 0 stands left of the centre and the rest follow clockwise, as y grows downwards.
        // With four positions the angles are -180, -90, 0 and 90 degrees: left, top, right,
        // bottom.
        const float angle = (float(i) * 360.0f / float(positions) - 180.0f + half) * kPi / 180.0f;
        // A button with a label sits higher, since OnDrawButton puts text in the lower part of its
        // area.
        const float lift = item->textKey.value ? float(kTextLift) : 0.0f;
        button->SetSize(width, height);
        button->SetPosition(cx + std::cos(angle) * float(kRadius) - width / 2.0f,
                            cy + std::sin(angle) * float(kRadius) - height / 2.0f - lift);
        button->aTransitionImage[UX::kStatePressed] = desc.aImage[TCircularMenuItemDesc::kImagePressed];
        button->aTransitionImage[UX::kStateNormal] = face;
        button->aTransitionImage[UX::kStateHover] = face;
        const UX::TImage& disabled = desc.aImage[TCircularMenuItemDesc::kImageDisabled];
        button->aTransitionImage[UX::kStateDisabled] = disabled.pTexture ? disabled : face;
        if (item->IsEnabled())
            button->Enable();
        else
            button->Disable();
        button->pUserObject = item;
        button->Show(0);
        // UpdateSelection uses the pressed flag to show the pointed button, so the flag of the
        // previous level must not carry over.
        button->Flags &= ~UX::kPressed;
    }
    if (form)
        form->UpdateLayout(1);
}

void TUICircularMenu::UpdateSelection()
{
    selected = -1;
    UX::TControl* form = Form();
    if (!form || !pShown)
        return;
    float px, py;
    GetMenuPointer(&px, &py);
    if (UX::TControl* centre = Control(kCentre))
    {
        const UX::TRect& r = centre->FrameRect;
        // Over the centre control no sector is selected, as a click there means going back.
        if (px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height)
            return;
    }
    const float cx = form->FrameRect.x + form->FrameRect.width / 2.0f;
    const float cy = form->FrameRect.y + form->FrameRect.height / 2.0f;
    const float step = StepOf(positions);
    const float half = positions == 8 ? step / 2.0f : 0.0f;
    // The angle of the centre seen from the pointer: button i stands at i x step + half on this
    // scale, so each sector reaches half a step to either side of its button.
    const float angle = std::atan2(cy - py, cx - px) * 180.0f / kPi;
    // Adding half a step makes a sector reach to both sides of its button, and 360 keeps the value
    // positive for fmod. With a step of 90 and the pointer straight below, the angle is -90: -90 +
    // 45 + 360 = 315, and 315 / 90 gives index 3, the bottom button. The min catches a quotient
    // that rounds up to the number of positions.
    const int index = std::min(int(std::fmod(angle - half + step / 2.0f + 360.0f, 360.0f) / step), positions - 1);
    const int items = std::min(pShown->GetItemCount(), int(kCircularMenuSlots));
    // A sector with no item or a disabled one selects nothing, so selected stays -1 and no
    // highlight is drawn.
    if (index >= items || !pShown->GetItem(index)->IsEnabled())
        return;
    selected = index;
    for (int i = 0; i < kCircularMenuSlots; ++i)
        if (UX::TControl* button = Control(kButton + i))
        {
            if (i == index)
                button->Flags |= UX::kPressed;
            else
                button->Flags &= ~UX::kPressed;
        }
}

// The handler's answer comes first: kCircularStay leaves the ring as it is. Next, kCircularUp or a
// marked item goes to the parent level, even if the item has children. At the root there is no
// parent, so both fall through to the last rule: an item without children closes the menu, one
// with children opens them. Without a handler the code is 0 and the item alone decides.
void TUICircularMenu::Choose(TCircularMenuItem* item)
{
    if (!item || !item->IsEnabled())
        return;
    TCircularMenuHandler* handler = gCircularMenuPoint.pHandler;
    const int code = handler ? handler->OnSelect(gCircularMenuPoint.pData, item) : 0;
    if (code == kCircularStay)
        return;
    if ((code == kCircularUp || (item->flags & kCircularItemMarked)) && pShown && pShown->pParent)
    {
        pPending = pShown->pParent;
        countdown = 1;
        return;
    }
    if (item->GetItemCount() == 0)
    {
        gCircularMenuPoint.Clear();
        return;
    }
    pPending = item;
    countdown = 1;
}

int TUICircularMenu::OnFrame(UX::TControl*, void*)
{
    // The switch comes before UpdateSelection, so the selection is worked out against the new
    // level's items and positions.
    if (pPending && --countdown <= 0)
    {
        pShown = pPending;
        pPending = nullptr;
        countdown = 0;
        _Setup();
    }
    UX::TControl* form = Form();
    if (form && form->IsShown())
        UpdateSelection();
    return 0;
}

int TUICircularMenu::OnButtonClick(UX::TControl* sender, void*)
{
    if (sender)
        Choose(static_cast<TCircularMenuItem*>(sender->pUserObject));
    return 0;
}

int TUICircularMenu::OnRingClick(UX::TControl*, void*)
{
    // The selection dates from the last frame, so it is checked against the current level before
    // it is used as an index.
    if (pShown && selected >= 0 && selected < pShown->GetItemCount())
        Choose(pShown->GetItem(selected));
    return 0;
}

int TUICircularMenu::OnCentreClick(UX::TControl*, void*)
{
    Close();
    return 0;
}

int TUICircularMenu::OnDrawHighlight(UX::TControl*, void*)
{
    UX::TControl* form = Form();
    // Highlights are stored by layout like the rings: 2, 4, 6 and 8 positions use pictures 0, 1, 2
    // and 3.
    UX::TControl* highlight = Control(kHighlight + positions / 2 - 1);
    if (selected < 0 || !form || !highlight)
        return 0;
    const UX::TImage& image = highlight->aTransitionImage[UX::kStateFocused];
    if (!image.pTexture)
        return 0;
    const float step = StepOf(positions);
    // The picture points up when unturned, hence the -90: selection 0 with a step of 90 is turned
    // by -90 degrees and points left, where _Setup places button 0.
    const float rotation = (float(selected) * step + (positions == 8 ? step / 2.0f : 0.0f) - 90.0f) * kPi / 180.0f;
    // The picture is in the form's units: drawn at the form's scale, as its buttons are.
    float sx = 1.0f, sy = 1.0f;
    form->GetLayoutScale(&sx, &sy);
    const float w = float(image.textureWidth) * sx, h = float(image.textureHeight) * sy;
    const float cx = form->FrameRect.x + form->FrameRect.width / 2.0f;
    const float cy = form->FrameRect.y + form->FrameRect.height / 2.0f;
    // The texture turns about the middle of its bottom edge, which sits on the centre.
    const float corners[4][2] = {{-w / 2, -h}, {w / 2, -h}, {w / 2, 0}, {-w / 2, 0}};
    const float uv[4][2] = {{image.uL, image.vT}, {image.uR, image.vT}, {image.uR, image.vB}, {image.uL, image.vB}};
    float v[4][4];
    const float c = std::cos(rotation), s = std::sin(rotation);
    for (int k = 0; k < 4; ++k)
    {
        // Turns a corner about the origin and then moves it to the centre. The two bottom corners
        // have y = 0, so they swing about the centre while the top edge sweeps outwards.
        v[k][0] = cx + corners[k][0] * c - corners[k][1] * s;
        v[k][1] = cy + corners[k][0] * s + corners[k][1] * c;
        v[k][2] = uv[k][0];
        v[k][3] = uv[k][1];
    }
    UX::GetCanvas()->DrawQuad(image.pTexture, v[0], v[1], v[2], v[3], UX::TColor{1, 1, 1, 1});
    return 0;
}

int TUICircularMenu::OnDrawButton(UX::TControl* sender, void*)
{
    auto* item = sender ? static_cast<TCircularMenuItem*>(sender->pUserObject) : nullptr;
    if (!item || !item->textKey.value)
        return 0;
    UX::TLocalization text;
    text.AssignId(item->textKey);
    const UX::TRect& r = sender->FrameRect;
    // The text area keeps the button's size but starts 30 lower, so it reaches past the button's
    // lower edge.
    UX::DrawLocalizedText(UX::TRect{r.x, r.y + 30.0f, r.width, r.height}, sender->Current, text);
    return 0;
}

int TUICircularMenu::OnDrawCentre(UX::TControl* sender, void*)
{
    if (!sender || !pShown)
        return 0;
    const UX::TRect& r = sender->FrameRect;
    // The centre shows the level that is open, not the selected item. The picture spans 50 to 110
    // from the top and the text 90 to 120, so the text, drawn second, covers the picture's lower
    // edge.
    if (pShown->pDesc)
        pShown->pDesc->aImage[TCircularMenuItemDesc::kImageCentre].Draw(r.x + 50, r.y + 50, 60, 60,
                                                                        UX::TColor{1, 1, 1, 1}, 1, 1);
    if (pShown->textKey.value)
    {
        UX::TLocalization text;
        text.AssignId(pShown->textKey);
        UX::DrawLocalizedText(UX::TRect{r.x + 50, r.y + 90, 60, 30}, sender->Current, text);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The frame

void DrawCircularMenuIcons(TCircularMenu* const* points, int count)
{
    const TVector camera = CameraPosition();
    float screenWidth, screenHeight;
    GetMenuScreenSize(&screenWidth, &screenHeight);
    CheckCircularMenuPoints(points, count);
    for (int i = 0; i < count; ++i)
    {
        TCircularMenu* point = points[i];
        // Cleared before the tests below, so a point that is hidden, too far away or off the
        // screen does not stay pointed from an earlier draw.
        point->flags &= ~kCircularPointPointed;
        TVector position;
        TCircularMenuItemDesc* desc = point->GetIcon();
        if (!desc || !NodePosition(point->GetNode(), &position))
            continue;
        const bool far = point->type == 1;
        // Type 1 points are seen from three times as far and drawn twice as large; within near
        // they can be pointed at.
        const float range = far ? 30.0f : 10.0f, near = far ? 15.0f : 5.0f, factor = far ? 2.0f : 1.0f;
        const float distance = camera.Distance(position);
        if (distance > range)
            continue;
        float x, y, depth, w;
        // A w of 0 or less means the point is not in front of the camera, and the size below
        // divides by w.
        if (!ProjectToScreen(position, &x, &y, &depth, &w) || depth >= 1.0f || w <= 0.0f)
            continue;
        // Full up to 80 % of the range, then fading to 0. At range 10 and distance 9 this is (10 -
        // 9) / 2 = 0.5, which the halving beyond near brings to 0.25.
        float opacity = distance <= 0.8f * range ? 1.0f : (range - distance) / (0.2f * range);
        // Shrinks with distance: at factor 1 a w of 10 gives 24 pixels and a w of 5 gives 48. The
        // same size is the radius around the screen's middle that counts as pointed.
        const float size = factor * 24.0f / (w * 0.1f);
        if (distance > near)
            opacity *= 0.5f;
        else if (std::hypot(x - screenWidth / 2.0f, y - screenHeight / 2.0f) < size)
            point->flags |= kCircularPointPointed;
        desc->aImage[TCircularMenuItemDesc::kImageIcon].Draw(x - size / 2.0f, y - size / 2.0f, size, size,
                                                             UX::TColor{1, 1, 1, opacity}, 1, 1);
    }
}

void UpdateCircularMenus(TCircularMenu* const* points, int count)
{
    // Runs even with no menu open; Close then reaches Clear, which finds nothing to release or
    // hide.
    if (InputWentDown(kInputRight))
        gUICircularMenu.Close();
    UX::TControl* form = gUICircularMenu.Form();
    if (form && (form->Flags & UX::kVisible) && !(form->Flags & UX::kHiding))
    {
        // Esc hides the form alone: the root and the handler stay in gCircularMenuPoint until a
        // Clear or the next Set.
        if (InputWentDown(kInputEsc))
            gUICircularMenu.Hide();
        return;
    }
    const bool press = InputWentDown(kInputLeft);
    TCircularMenuPoint& state = gCircularMenuPoint;
    for (int i = 0; i < count; ++i)
    {
        TCircularMenu* point = points[i];
        const bool pointed = point->flags & kCircularPointPointed;
        // A press goes to the listeners in order of registration until one returns 0, which means
        // it took the press. Enter and leave below go to all of them, whatever they return.
        if (pointed && press)
            for (int l = 0; l < state.listenerCount; ++l)
                if (state.aListener[l]->OnPoint(point, kCircularPointPress) == 0)
                    break;
        // kCircularPointEntered remembers the last state, so enter and leave are sent on a change
        // and not on each frame.
        if (pointed && !(point->flags & kCircularPointEntered))
        {
            point->flags |= kCircularPointEntered;
            for (int l = 0; l < state.listenerCount; ++l)
                state.aListener[l]->OnPoint(point, kCircularPointEnter);
        }
        else if (!pointed && (point->flags & kCircularPointEntered))
        {
            point->flags &= ~kCircularPointEntered;
            for (int l = 0; l < state.listenerCount; ++l)
                state.aListener[l]->OnPoint(point, kCircularPointLeave);
        }
        // The mark is used up here; the point counts as pointed again once the next draw sets it.
        point->flags &= ~kCircularPointPointed;
    }
}
