/*
 * Puts shop machines on a stand one at a time and lets the player orbit, filter, page and search
 * them. Initialize has to find the scene first, because most calls return at once unless ready is
 * set; Enter then sets active, which updating and paging also need, and Leave clears it. Filters
 * narrow the level's items into list, listIndex picks one, and ShowMachine loads it into the
 * vehicle or the implement prop. The shown pointers are static and are refilled on each such call,
 * so they must not be kept across one.
 */
#include "farm/gamelogic/showroom/showroom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/prop.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/orbitcamera.h"
#include "farm/gamelogic/showroom/roomview.h"
#include "farm/gamelogic/showroom/showroomwindow.h"
#include "farm/gamelogic/showroom/upgraderoom.h"

TShowRoom gShowRoom;
float TShowRoom::sPitch = -15.0f;
TGameVehicle* TShowRoom::sShownVehicle = nullptr;
TGameVehicleExtension* TShowRoom::sShownExtension = nullptr;
// Set by TestEntry while the player is within 25 units, even if the entry lies outside the view.
int32_t TShowRoom::sEntryInRange = 0;
SArray<char, kShowRoomSearchLength + 1, 0> TShowRoom::sSearch;

namespace
{
constexpr TName kHistorical = TName::FromText("locaHistorical");
constexpr TName kLeftButton = TName::FromText("mbLeftButton");
constexpr TName kRightButton = TName::FromText("mbRightButton");

TNode* FindNode(const char* name) { return gNodeManager ? gNodeManager->FindNode(TName(name)) : nullptr; }

// Any kind other than 1 and 2 gives the brand; callers here pass 1 to 3.
TName KeyOfKind(const TMachineShopItem* item, int kind)
{
    switch (kind)
    {
    case 1:
        return item->category;
    case 2:
        return item->filter;
    default:
        return item->brand;
    }
}

// A visible node is the sign used throughout that a prop holds a machine.
bool PropShown(const TProp* prop) { return prop && prop->pNode && prop->pNode->IsVisible(); }

// Only a to z change. Accented letters keep their case, in names as well as in typed text.
void UpperCase(char* text)
{
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z')
            *text = char(*text - 'a' + 'A');
}

}  // namespace

ONDA_VARIABLE(showroom_autorotate, TVariableValue::Int(1), 0, "Showroom vehicle autorotate") {}

// Does nothing in a level without the room or its white child.
ONDA_VARIABLE(showroom_white, TVariableValue::Int(0), 0, "Showroom white background")
{
    TNode* room = FindNode("ShowRoom");
    TNode* white = room ? room->FindChild(TName("AllWhite")) : nullptr;
    if (white)
        white->SetVisible(value.GetInt() != 0, 0);
}

// ---------------------------------------------------------------------------
// Helpers

int IsNonCharacterKey(const TShowRoomKey& key)
{
    // The space itself counts as a character; codes above it do not, and neither does a key held
    // with Ctrl or Alt.
    return key.code > kKeyCodeSpace || (key.modifiers & (kKeyModifierCtrl | kKeyModifierAlt)) ? 1 : 0;
}

// From -15, a dy of 4 gives -23; a dy of 12 would give -39 and stops at -35.
float OrbitPitch(float pitch, float dy) { return std::clamp(pitch - 2.0f * dy, -35.0f, 5.0f); }

float ZoomDistance(float distance, float dy)
{
    if (dy < 0.0f)
    {
        // A dy of -4 takes off a tenth, so 8 becomes 7.2. One step can at most halve the distance,
        // and it stops at 3.
        const float factor = 1.0f - std::clamp(-0.025f * dy, 0.0001f, 0.5f);
        return factor * distance < 3.0f ? 3.0f : factor * distance;
    }
    if (dy > 0.0f)
    {
        // Moving out is held to a tenth per step, reached at a dy of 4: 8 becomes at most 8.8. It
        // stops at 10.
        const float factor = 1.0f + std::clamp(0.025f * dy, 0.0001f, 0.1f);
        return factor * distance > 10.0f ? 10.0f : factor * distance;
    }
    return distance;
}

TMatrix OrbitMatrix(const TVector& pivot, float distance, float pitch, float yaw)
{
    TMatrix m;
    m.SetRotationXY(-pitch, yaw);
    // The camera is set back from the pivot along its own z axis, so the pivot stays in the middle
    // of the view at any angle.
    const TVector axisZ = m.GetRow(2);
    m.SetTranslation(pivot - axisZ * distance);
    return m;
}

// Full size and opacity up to 5 units, gone at 25. Halfway, at 15, alpha is 0.5 and the half size
// is 0.75 * 24 = 18 pixels.
void EntryIconSize(float d, float* alpha, float* halfSize)
{
    *alpha = InterpolateClamped(d, 5.0f, 25.0f, 1.0f, 0.0f);
    *halfSize = InterpolateClamped(d, 5.0f, 25.0f, 1.0f, 0.5f) * 24.0f;
}

// Zero without a game, which keeps the loops over the items from calling GetLevelShopItem with no
// manager.
int GetLevelShopItemCount() { return gGameLogicManager ? gGameLogicManager->aMachineShopItem.count : 0; }

// Neither the manager nor the index is tested; the index must be below GetLevelShopItemCount.
TMachineShopItem* GetLevelShopItem(int index)
{
    return reinterpret_cast<TMachineShopItem*>(gGameLogicManager->aMachineShopItem[index]);
}

// ---------------------------------------------------------------------------
// The showroom

TShowRoom::TShowRoom()
    : pCamera(nullptr), savedCamera(nullptr), pNodeMachinery(nullptr), pNodeUpgrades(nullptr),
      pUpgradeEnterance(nullptr), pShowPropVeh(nullptr), pShowPropExt(nullptr), active(0), ready(0), listIndex(0),
      yaw(0.0f), list(), filters(), pShowRoomProp(nullptr), pEntryPoint(nullptr), pEntryIcon(nullptr),
      pUpgradeIcon(nullptr), refreshCountdown(kShowRoomRefreshFrames), clickCountdown(kShowRoomClickFrames),
      enterRequested(0), aPalette{}, pWindow(nullptr)
{
}

int FindRoomScene(TNodeObject** camera, TNode** stand)
{
    if (!FindNode("ShowRoom1"))
        return 0;
    // The camera is left unwritten when its node is missing, while the stand is written either
    // way. Enter therefore tests pCamera besides ready.
    if (TNode* node = FindNode("CameraShowRoom"))
        *camera = node->FindObject(TName("TCamera"));
    *stand = FindNode("ShowRoomMachineryPosition");
    // The stand's own children are hidden, leaving the place free for the machine.
    if (*stand)
        for (int i = 0; i < (*stand)->GetChildCount(); ++i)
            (*stand)->GetChild(i)->SetVisible(0, 0);
    // The values are dropped; the calls make sure these actions exist before the camera and the
    // drive model look for them.
    for (const char* action : {"moveleft", "moveright", "moveup", "movedown", "rotateleft", "rotateright",
                               "rotateforward", "rotatebackward"})
        RoomActionValue(TName(action));
    gShowRoom.SetLights(0);
    return 1;
}

void TShowRoom::Initialize()
{
    ready = FindRoomScene(&pCamera, &pNodeMachinery);
    if (!ready)
        return;
    pNodeUpgrades = FindNode("ShowRoomUpgradePosition");
    gUpgradeRoom.position = pNodeMachinery;
    // Copied once, so pUpgradeEnterance has to be set before Initialize runs.
    gUpgradeRoom.entrance = pUpgradeEnterance;
}

// The room's lights and the sun are swapped as a pair. If either node is missing nothing changes,
// so the scene is not left without both.
void TShowRoom::SetLights(int on)
{
    TNode* lights = FindNode("ShowRoomLights");
    TNode* sun = FindNode("directionalLight1");
    if (!lights || !sun)
        return;
    for (int i = 0; i < lights->GetChildCount(); ++i)
        lights->GetChild(i)->SetVisible(on, 0);
    sun->SetVisible(!on, 0);
}

// Needs a matching Leave before the next call: a second Enter would save the showroom's own camera
// as the one to go back to.
void TShowRoom::Enter()
{
    if (!ready || !pCamera)
        return;
    listIndex = 0;
    TShowRoomFilter values[kShowRoomFilterValues];
    // Collected from the whole stock and not from the filtered list, so the panel also offers
    // values the present filters exclude.
    const int count = CollectFilterValues(values, kShowRoomFilterValues);
    if (pWindow)
        pWindow->BuildFilterPanel(values, count);
    // Must be read before RoomUseCamera replaces the current camera.
    savedCamera = RoomCurrentCamera();
    // Set before the first machine is shown, because ShowMachine registers machines with the
    // machinery system only while active.
    active = 1;
    RebuildList();
    RoomUseCamera(pCamera);
    if (list.GetCount() > 0)
    {
        listIndex = 0;
        _ShowTwice(0);
    }
    if (pWindow)
    {
        pWindow->Refresh();
        pWindow->Show(1);
    }
    RoomSetCursor(1);
    sSearch.Clear();
    RoomSetBufferedInput(1);
}

// Call only after Enter, since savedCamera is put back whatever it holds.
void TShowRoom::Leave()
{
    if (!ready)
        return;
    SetLights(0);
    active = 0;
    // With show at 0 this releases the props and clears the shown pointers and their registration.
    ShowMachine(0, 0);
    RoomUseCamera(savedCamera);
    savedCamera = nullptr;
    if (pWindow)
        pWindow->Show(0);
    RoomSetCursor(0);
    RoomSetBufferedInput(0);
}

void TShowRoom::UpdateInput(float dt)
{
    if (ready && active)
        ControlRoomCamera(pCamera, sShownVehicle, &sPitch, &yaw, dt);
}

void ControlRoomCamera(TNodeObject* cameraObject, TGameVehicle* tractor, float* pitch, float* yaw, float dt)
{
    // The left button wins when both are held: 1 orbits, 2 zooms.
    const int mode = RoomInputHeld(kLeftButton) ? 1 : RoomInputHeld(kRightButton) ? 2 : 0;
    // Runs before the camera checks, so steering works even without a camera or pivot.
    RoomSteerTractor(tractor, dt);
    const float dx = RoomActionValue(TName("rotateleft")) - RoomActionValue(TName("rotateright"));
    const float dy = RoomActionValue(TName("rotateforward")) - RoomActionValue(TName("rotatebackward"));
    TNode* camera = cameraObject ? cameraObject->GetNode() : nullptr;
    // The camera orbits its parent node, so the scene must have it attached to the pivot.
    TNode* pivot = camera ? camera->GetParent() : nullptr;
    if (!pivot)
        return;
    const TVector center = pivot->GetWorldMatrix().GetTranslation();
    const TVector position = camera->GetWorldMatrix().GetTranslation();
    // Measured from where the camera stands now. That is how a zoom survives later orbiting
    // without a stored distance.
    const float distance = position.Distance(center);
    if (mode == 1 && (dx != 0.0f || dy != 0.0f))
    {
        *pitch = OrbitPitch(*pitch, dy);
        *yaw += 2.0f * dx;
        // The whole matrix is rebuilt from the stored angles, so a turn given to the camera
        // elsewhere is lost here.
        camera->SetWorldMatrix(OrbitMatrix(center, distance, *pitch, *yaw), TName());
    }
    else if (mode == 2 && dy != 0.0f && distance > 0.0f)
    {
        // The rotation is kept and only the distance along the present line changes. At distance 0
        // that line has no direction, hence the test above.
        TMatrix m = camera->GetWorldMatrix();
        m.SetTranslation(center + (position - center).GetNormalized() * ZoomDistance(distance, dy));
        camera->SetWorldMatrix(m, TName());
    }
}

// The same orbit as a drag, driven by given angles and keeping the present distance.
void PlaceCameraOnOrbit(TNodeObject* cameraObject, float pitch, float yaw)
{
    TNode* camera = cameraObject ? cameraObject->GetNode() : nullptr;
    TNode* pivot = camera ? camera->GetParent() : nullptr;
    if (!pivot)
        return;
    const TVector center = pivot->GetWorldMatrix().GetTranslation();
    const float distance = camera->GetWorldMatrix().GetTranslation().Distance(center);
    camera->SetWorldMatrix(OrbitMatrix(center, distance, pitch, yaw), TName());
}

void TShowRoom::Update(float dt)
{
    if (!ready || !active)
        return;
    ProcessSearchKeys();
    if (refreshCountdown > 0)
        --refreshCountdown;
    else
    {
        // When the countdown has run out, the current item's prop is checked, and a machine that
        // is not visible is loaded again. Most updates skip this.
        if (TMachineShopItem* item = GetCurrentItem())
        {
            TProp* prop = item->IsVehicle() ? pShowPropVeh : pShowPropExt;
            if (prop && !PropShown(prop))
                _ShowTwice(listIndex);
        }
        refreshCountdown = kShowRoomRefreshFrames;
    }
    if (sShownVehicle)
        sShownVehicle->UpdateAppearance();
    if (sShownExtension)
        sShownExtension->UpdateAppearance();
    SetLights(1);
    // Holding the left button pauses the turning, so it does not fight the player's drag. It goes
    // on from the yaw the drag left.
    if (pCamera && !RoomInputHeld(kLeftButton) && sVariableshowroom_autorotate.value.GetInt() != 0)
    {
        yaw += 5.0f * dt;
        // One subtraction is enough for the small steps made here: 361 becomes 1.
        if (yaw > 360.0f)
            yaw -= 360.0f;
        PlaceCameraOnOrbit(pCamera, sPitch, yaw);
    }
}

int TShowRoom::TestEntry()
{
    TVector player;
    if (!pEntryPoint || !RoomPlayerPosition(&player))
        return 0;
    sEntryInRange = 0;
    const TVector entry = pEntryPoint->GetWorldMatrix().GetTranslation();
    float x = 0, y = 0, depth = 0;
    RoomProject(entry, &x, &y, &depth);
    const float d = player.Distance(entry);
    if (d > 25.0f)
        return 0;
    sEntryInRange = 1;
    // In range, but the projected depth is outside the view, so no icon is drawn and it cannot be
    // aimed at.
    if (depth > 1.0f)
        return 0;
    float alpha = 0, half = 0;
    EntryIconSize(d, &alpha, &half);
    RoomDrawIcon(pEntryIcon, x - half, y - half, x + half, y + half, alpha);
    float width = 0, height = 0;
    RoomScreenSize(&width, &height);
    const float cx = width * 0.5f, cy = height * 0.5f;
    // Aimed means the screen's centre lies inside the icon. On a 1920-wide screen with a half size
    // of 18, the icon's x must be from 942 to 978. A fully faded icon does not count.
    return alpha != 0.0f && cx >= x - half && cx <= x + half && cy >= y - half && cy <= y + half ? 1 : 0;
}

int TShowRoom::UpdateEntry()
{
    const int aimed = TestEntry();
    // Counts down on every call, aimed or not, so clicks in the first frames are ignored.
    if (clickCountdown > 0)
        --clickCountdown;
    if (aimed && RoomInputWentDown(kLeftButton) && clickCountdown == 0)
        enterRequested = 1;
    return aimed;
}

// Stops at the last item without wrapping round; a list of fewer than two has nothing to page.
void TShowRoom::Next()
{
    if (!ready || !active || list.GetCount() < 2 || listIndex + 1 >= list.GetCount())
        return;
    ++listIndex;
    _ShowTwice(listIndex);
}

void TShowRoom::Previous()
{
    if (!ready || !active || list.GetCount() < 2 || listIndex == 0)
        return;
    --listIndex;
    _ShowTwice(listIndex);
}

void TShowRoom::AddFilter(int kind, TName value)
{
    // A filter already set is ignored, and the machine on show stays without a reload.
    for (const TShowRoomFilter& f : filters)
        if (f.kind == kind && f.value == value)
            return;
    if (filters.IsFull())
        return;
    filters.Add({value, kind});
    _AfterFilterChange();
}

void TShowRoom::RemoveFilter(int kind, TName value)
{
    for (int i = 0; i < filters.GetCount(); ++i)
        if (filters[i].kind == kind && filters[i].value == value)
        {
            filters.Remove(i);
            break;
        }
    // Runs even when no filter matched, so the list goes back to its first item in any case.
    _AfterFilterChange();
}

void TShowRoom::_AfterFilterChange()
{
    RebuildList();
    // The old index may lie beyond the shorter list, so the view starts again at the first item.
    listIndex = 0;
    if (list.GetCount() == 0)
    {
        ShowMachine(0, 0);
        if (pWindow)
            pWindow->SetPager(0, 0);
    }
    else
        _ShowTwice(0);
}

void TShowRoom::RebuildList()
{
    list.Clear();
    bool historical = false;
    // Indexed by kind directly, 1 to 3; place 0 stays unused.
    bool kindOn[4] = {};
    for (const TShowRoomFilter& f : filters)
    {
        // The historical entry is a switch, not a category, so it must not turn on the test of its
        // kind. Alone it would otherwise reject every item.
        if (f.value == kHistorical)
            historical = true;
        else if (f.kind >= 1 && f.kind <= 3)
            kindOn[f.kind] = true;
    }
    const int count = GetLevelShopItemCount();
    // Stops once the list is full; items after that are left out.
    for (int i = 0; i < count && !list.IsFull(); ++i)
    {
        TMachineShopItem* item = GetLevelShopItem(i);
        // The switch lets historical items in beside the others; it does not limit the list to
        // them.
        bool passes = !(item->flags & kShopItemHistorical) || historical;
        // Values of one kind are alternatives, while different kinds must all match. Two
        // categories A and B with brand C pass items of A or B that are also of C.
        for (int kind = 1; kind <= 3 && passes; ++kind)
        {
            if (!kindOn[kind])
                continue;
            bool match = false;
            for (const TShowRoomFilter& f : filters)
                match = match || (f.kind == kind && f.value == KeyOfKind(item, kind));
            passes = match;
        }
        if (passes && (item->flags & kShopItemInShowroom))
            list.Add(item);
    }
}

int TShowRoom::CollectFilterValues(TShowRoomFilter* values, int capacity) const
{
    // The last place is kept for the historical switch.
    int count = 0;
    const int items = GetLevelShopItemCount();
    for (int i = 0; i < items; ++i)
    {
        const TMachineShopItem* item = GetLevelShopItem(i);
        if (!(item->flags & kShopItemInShowroom))
            continue;
        for (int kind = 1; kind <= 3; ++kind)
        {
            const TName value = KeyOfKind(item, kind);
            // An empty key starts as already listed and so is never offered.
            bool listed = value.IsEmpty();
            // Compared by value alone: a name used both as a category and as a brand is offered
            // once, under the kind met first.
            for (int j = 0; j < count && !listed; ++j)
                listed = values[j].value == value;
            if (!listed && count < capacity - 1)
                values[count++] = {value, kind};
        }
    }
    if (count < capacity)
        values[count++] = {kHistorical, 1};
    return count;
}

// Null when the list is empty or the index lies outside it.
TMachineShopItem* TShowRoom::GetCurrentItem() const
{
    return listIndex >= 0 && listIndex < list.GetCount() ? list[listIndex] : nullptr;
}

void TShowRoom::ProcessSearchKeys()
{
    // Turned on again if something else switched it off while the player is in the room.
    if (!RoomIsBufferedInput())
        RoomSetBufferedInput(1);
    char before[kShowRoomSearchLength + 1];
    // Copies the terminator too; with no text stored yet, the literal supplies it.
    std::memcpy(before, sSearch.GetCount() > 0 ? sSearch.items : "", size_t(sSearch.GetLength()) + 1);
    char text[kShowRoomSearchLength + 1];
    std::memcpy(text, before, sizeof(before));
    int length = int(std::strlen(text));
    bool changed = false;
    TShowRoomKey key;
    // All queued keys are applied to a working copy first, so one search serves the whole batch.
    while (RoomNextKey(&key))
    {
        if (key.code == kKeyCodeBackspace && key.modifiers == 0)
        {
            if (length > 0)
                text[--length] = 0;
            // Set even when the text was already empty. An empty text matches the first item, so
            // clearing the search goes back to the top of the list.
            changed = true;
        }
        else if (key.code == kKeyCodeDelete && key.modifiers == 0)
        {
            length = 0;
            text[0] = 0;
            changed = true;
        }
        else if (!IsNonCharacterKey(key))
        {
            // Beyond 31 characters a key is refused; a key without a character appends nothing.
            if (key.character > 0 && key.character < 0x80 && length < kShowRoomSearchLength)
            {
                text[length++] = char(key.character);
                text[length] = 0;
            }
            changed = true;
        }
    }
    if (!changed)
        return;
    UpperCase(text);
    // The text is kept only if it matches: with "JO" typed and no name holding "JOX", the X is
    // dropped and "JO" stays.
    const int found = _FindByName(text);
    if (found < 0)
        return;  // the text stays as it was before these keys
    sSearch.Assign(text);
    listIndex = found;
    _ShowTwice(found);
    if (pWindow)
        pWindow->Refresh();
}

// Finds the first listed item whose localised name holds the text anywhere, not just at the start.
// The text must already be upper case.
int TShowRoom::_FindByName(const char* upper) const
{
    const size_t wanted = std::strlen(upper);
    for (int i = 0; i < list.GetCount(); ++i)
    {
        const char16_t* name = RoomLocalize(list[i]->GetLocaName());
        char narrow[256];
        size_t n = 0;
        // Names are cut at 255 characters, and those above 0xFF become '?'. A missing name gives
        // an empty string, which only an empty search matches.
        for (; name && name[n] && n < 255; ++n)
            narrow[n] = name[n] < 0x100 ? char(name[n]) : '?';
        narrow[n] = 0;
        UpperCase(narrow);
        if (n >= wanted && std::strstr(narrow, upper))
            return i;
    }
    return -1;
}

// The second call releases what the first one showed and loads it again.
void TShowRoom::_ShowTwice(int index)
{
    ShowMachine(index, 1);
    ShowMachine(index, 1);
}

void TShowRoom::ShowMachine(int index, int show)
{
    if (!ready)
        return;
    // The old machine is released first, since its prop may be the one filled again below.
    for (TProp* prop : {pShowPropVeh, pShowPropExt})
        if (PropShown(prop))
            __ReleaseProp(prop);
    // Cleared before the index test, so hiding or a bad index leaves no pointer to a released
    // machine.
    sShownVehicle = nullptr;
    sShownExtension = nullptr;
    MachinerySystem.SetShowRoomMachines(nullptr, nullptr);
    if (!show || index < 0 || index >= list.GetCount())
        return;
    TMachineShopItem* item = list[index];
    if (pWindow)
    {
        pWindow->SetMachineName(item->name);
        // The page comes from listIndex and not from the parameter, so callers set listIndex
        // before showing.
        pWindow->SetPager(listIndex + 1, list.GetCount());
    }
    TProp* prop = item->IsVehicle() ? pShowPropVeh : pShowPropExt;
    if (prop)
        __TakePropData(prop, item->model);
    // Asked after loading: if the data did not make the prop visible, the pointer stays null and
    // _Place skips it.
    if (PropShown(pShowPropVeh))
        sShownVehicle = __PropVehicle(pShowPropVeh);
    if (PropShown(pShowPropExt))
        sShownExtension = __PropExtension(pShowPropExt);
    _Place(sShownVehicle, sShownExtension);
    // The colour commands and the cheats act on the machines on show while the player is here.
    if (active)
        MachinerySystem.SetShowRoomMachines(sShownVehicle, sShownExtension);
    RoomInvalidateShadows();
}

void TShowRoom::_Place(TGameVehicle* vehicle, TGameVehicleExtension* implement)
{
    if (!pNodeMachinery)
        return;
    // A machine with a pShowRoomNode is placed by that node, with the stand's matrix converted to
    // one for its root. Others put their root straight on the stand.
    const TMatrix& stand = pNodeMachinery->GetWorldMatrix();
    if (vehicle)
        vehicle->Teleport(vehicle->pShowRoomNode ? __ShowRoomToRoot(stand, vehicle->pShowRoomNode, vehicle->pBody,
                                                                    vehicle->BodyOffset)
                                                 : stand,
                          1, 1);
    if (implement)
        implement->Reset(implement->pShowRoomNode ? __ShowRoomToRoot(stand, implement->pShowRoomNode, implement->pBody,
                                                                     implement->BodyOffset)
                                                  : stand,
                         1, 1);
}

// Changes the machine on show in place, without releasing or reloading its prop.
void TShowRoom::ApplyOptions(TMachineShopItem* item)
{
    if (!item)
        return;
    if (sShownVehicle && PropShown(pShowPropVeh))
        sShownVehicle->SetShopItem(*item);
    if (sShownExtension && PropShown(pShowPropExt))
        sShownExtension->SetShopItem(*item);
}

// The prop is tested again because the static pointer can outlast it when the prop is hidden
// elsewhere.
TGameVehicle* TShowRoom::GetVehicle() const { return PropShown(pShowPropVeh) ? sShownVehicle : nullptr; }
TGameVehicleExtension* TShowRoom::GetExtension() const { return PropShown(pShowPropExt) ? sShownExtension : nullptr; }
