/*
 * Turns raw key and pointer state into named actions, cursors and focus updates for the rest of
 * the engine. Drivers and their elements sit in a static registry, while actions, groups, cursors
 * and objects are cluster records that a load can replace. In a frame, UpdateManager polls the
 * drivers first, then serves listeners, focus objects and cursors, so these read fresh state.
 * Binds outlive a load through a snapshot: it is taken before the old actions are cleared, and
 * applied once the new records and their name index are in place.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/stream/stream.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/namemanager.h"
#include "engine/localization/localization.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/device.h"
#include "engine/system/command.h"
#include "engine/system/prototype.h"
#include "engine/system/scriptservice.h"

namespace
{
// Drivers and elements register from static initialisers of other units, in any order relative
// to the manager's own construction: they live in storage built on first use.
struct TInputRegistry
{
    SArray<TInputDriver*, kInputMaxDrivers, 0> drivers;
    SSet<TMapKey<TName, TInput*>, kInputMaxInputs, TName, 0> inputs;
};

// A static driver's constructor finishes after this registry has been built, so at exit the
// registry is destroyed later than the driver and RemoveDriver can still search it.
TInputRegistry& Registry()
{
    static TInputRegistry registry;
    return registry;
}

TClusterClass<TInputAction, "TInputAction"> sActionInfo(nullptr);
TClusterClass<TInputActionGroup, "TInputActionGroup"> sGroupInfo(nullptr);
TClusterClass<TInputCursor, "TInputCursor"> sCursorInfo(nullptr);
TClusterClass<TInputObject, "TInputObject"> sObjectInfo(nullptr);

// Script functions (class 60) and textures (class 36) belong to services that not every program
// registers: their references accept a record of any class.
enum
{
    kClassScriptFunction = 0,
    kClassTexture = 0,
};

// Declares the reference fields of the four record types as a side effect of static construction.
// It has to stand between the class infos above and sInputManager below, because objects in one
// unit are constructed in the order of their definition.
struct TInputClassMembers
{
    TInputClassMembers()
    {
        sActionInfo.AddMember(kClusterMemberReference, 24, kClassInputActionGroup, 1, "pGroup");
        sGroupInfo.AddMember(kClusterMemberReference, 8, kClassInputAction, kInputGroupActions, "aSortedAction");
        sCursorInfo.AddMember(kClusterMemberReference, 28, kClassInputAction, 1, "pMoveUp");
        sCursorInfo.AddMember(kClusterMemberReference, 32, kClassInputAction, 1, "pMoveDown");
        sCursorInfo.AddMember(kClusterMemberReference, 36, kClassInputAction, 1, "pMoveLeft");
        sCursorInfo.AddMember(kClusterMemberReference, 40, kClassInputAction, 1, "pMoveRight");
        sCursorInfo.AddMember(kClusterMemberReference, 52, kClassInputAction, kInputCursorSlots, "pAction");
        sCursorInfo.AddMember(kClusterMemberReference, 72, kClassScriptFunction, kInputCursorSlots, "pScriptActionDown");
        sCursorInfo.AddMember(kClusterMemberReference, 92, kClassScriptFunction, kInputCursorSlots, "pScriptActionUp");
        sCursorInfo.AddMember(kClusterMemberReference, 128, kClassTexture, 1, "pTexture");
        sObjectInfo.AddMember(kClusterMemberReference, 24, kClassScriptFunction, 1, "pScriptUpdate");
        sObjectInfo.AddMember(kClusterMemberReference, 28, kClassScriptFunction, 1, "pScriptInput");
        sObjectInfo.AddMember(kClusterMemberReference, 32, kClassScriptFunction, 1, "pScriptActivate");
        sObjectInfo.AddMember(kClusterMemberReference, 36, kClassScriptFunction, 1, "pScriptDeactivate");
    }
} sInputClassMembers;

// The script's result is dropped; the zeroed block only serves as the argument Run requires.
void RunScript(TScriptFunction* script)
{
    TVariableValue result;
    memset(static_cast<void*>(&result), 0, sizeof(result));
    script->Run(&result);
}

// A plain function, since BeginManager stores its address in the localization manager. Publishing
// again matters after a language change because GetDisplayName depends on the current language.
void PublishActions()
{
    if (gInputManager)
        gInputManager->_UpdateEnvironment();
}

void WriteActionBinds(TStream* stream)
{
    if (gInputManager)
        gInputManager->WriteBinds(stream);
}

const char* NameText(const TName* name)
{
    return name ? name->GetString() : "";
}

// Defined after the class infos because its constructor passes their addresses to AddArray; moved
// above them, it would hand over objects not yet constructed.
TInputManager sInputManager;
}  // namespace

// The address is a constant, so the pointer is set before any constructor in the program runs. A
// non-null value therefore doesn't prove that the manager has been constructed.
TInputManager* gInputManager = &sInputManager;

// ---------------------------------------------------------------------------
// Elements and drivers

const TName* TInput::GetDisplayName()
{
    // Function statics, because the function hands out pointers to sA and sW that must stay valid
    // after the return.
    static const TName sFrancaise("Francaise");
    static const TName sFrancais("Francais");
    static const TName sQ("Q");
    static const TName sA("A");
    static const TName sZ("Z");
    static const TName sW("W");
    const TName* own = GetName();
    if (!gLocalizationManager || !own)
        return own;
    // An index outside the language list counts as no language, and the element keeps its own
    // name.
    const int current = gLocalizationManager->GetCurrentLanguage();
    if (current < 0 || current >= gLocalizationManager->GetLanguageCount())
        return own;
    const TName language = gLocalizationManager->GetLanguageName(current);
    if (!(language == sFrancaise) && !(language == sFrancais))
        return own;
    // Under the two French language names the element named Q is shown as A, and Z as W. This
    // changes the displayed text alone: look-ups and WriteBinds go on using GetName.
    if (*own == sQ)
        return &sA;
    if (*own == sZ)
        return &sW;
    return own;
}

TInputDriver::TInputDriver() : enabled(1), hookInstalled(0)
{
    TInputManager::AddDriver(this);
}

TInputDriver::~TInputDriver()
{
    TInputManager::RemoveDriver(this);
}

// ---------------------------------------------------------------------------
// Actions

void TInputAction::Consume()
{
    // The state is cleared on the elements and not on the action, so another action bound to the
    // same key loses its press as well.
    TInput* bound[2] = {pPrimary, pSecondary};
    for (TInput* input : bound)
        if (input)
        {
            input->ResetValue();
            input->ClearPressed();
            input->ClearReleased();
        }
}

void TInputAction::Bind(TInput* primary, TInput* secondary)
{
    // A lone secondary moves up to primary: Bind(null, K) gives primary K and no secondary. Code
    // such as WriteBinds can thus test pPrimary alone to learn whether an action is bound.
    if (!primary)
    {
        primary = secondary;
        secondary = nullptr;
    }
    pPrimary = primary;
    pSecondary = secondary;
    // The published text shows the primary element, so it has to be renewed after the pointers
    // change.
    _UpdateEnvironment();
}

// Unlike Bind, this also records the element names, which ResolveInputs can later turn back into
// pointers. The names are read after Bind so that they follow its promotion of a lone secondary.
void TInputAction::Define(TInput* primary, TInput* secondary)
{
    Bind(primary, secondary);
    primaryName = pPrimary ? *pPrimary->GetName() : TName();
    secondaryName = pSecondary ? *pSecondary->GetName() : TName();
}

// Rebuilds the pointers from the stored names. A name value of 0 means no element and skips the
// search; an unknown name is logged by FindInput and counts as unbound. The stored names stay as
// they are even when the secondary is promoted.
void TInputAction::ResolveInputs()
{
    TInput* primary = primaryName.value ? gInputManager->FindInput(primaryName) : nullptr;
    TInput* secondary = secondaryName.value ? gInputManager->FindInput(secondaryName) : nullptr;
    if (!primary)
    {
        primary = secondary;
        secondary = nullptr;
    }
    pPrimary = primary;
    pSecondary = secondary;
    _UpdateEnvironment();
}

void TInputAction::_UpdateEnvironment()
{
    if ((flags & kActionNoEnvironment) || !gCommandManager)
        return;
    // The extra 8 bytes hold the seven characters of "action:" and the terminating zero.
    char entry[kInputActionNameSize + 8];
    snprintf(entry, sizeof(entry), "action:%s", name.GetString());
    const TName* display = pPrimary ? pPrimary->GetDisplayName() : nullptr;
    // An unbound action publishes an empty text, so a key it had before does not linger in the
    // environment.
    gCommandManager->SetEnvironment(TName(entry), display ? *display : TName(""));
}

// ---------------------------------------------------------------------------
// Cursors

int TInputCursor::SetActive(bool on, bool absolute)
{
    if (absolute)
        activation = on ? 1 : 0;
    else
        activation = int8_t(uint8_t(activation) + (on ? 1 : 0xFF));
    if (activation <= 0)
        flags |= kCursorHidden;
    else
    {
        flags &= ~kCursorHidden;
        // While hidden, the cursor may have missed pointer moves, so it takes the current pointer
        // position as it reappears.
        if ((flags & kCursorFollowsPointer) && gInputManager)
            memcpy(position, gInputManager->GetCursorPosition(), sizeof(position));
    }
    return activation;
}

void TInputCursor::Update()
{
    // Up, left and right are required, whereas a missing pMoveDown counts as 0 below. A hidden
    // cursor stops here too, so its action scripts do not run.
    if (!pMoveUp || !pMoveLeft || !pMoveRight || (flags & kCursorHidden))
        return;
    if (!(flags & kCursorFollowsPointer))
    {
        const float dx = pMoveRight->GetValue() - pMoveLeft->GetValue();
        const float dy = pMoveUp->GetValue() - (pMoveDown ? pMoveDown->GetValue() : 0.0f);
        // Response curve that keeps the sign: with exponent 2, a deflection of -0.5 becomes -0.25,
        // so small movements get finer control. The power is taken of the magnitude because a
        // negative base with a fractional exponent has no real result.
        auto shape = [this](float d) {
            const double magnitude = std::pow(double(std::fabs(d)), double(exponent));
            return float(d < 0 ? -magnitude : (d > 0 ? magnitude : 0.0));
        };
        // The movement is per call and not scaled by a time step, so the cursor's pace follows the
        // frame rate.
        position[0] += speed * shape(dx);
        position[1] += speed * shape(dy);
        if (gDeviceManager)
        {
            position[0] = std::clamp(position[0], 0.0f, float(gDeviceManager->GetWidth()));
            position[1] = std::clamp(position[1], 0.0f, float(gDeviceManager->GetHeight()));
        }
    }
    for (int i = 0; i < kInputCursorSlots; ++i)
    {
        TInputAction* action = pAction[i];
        if (!action)
            continue;
        // Press and release are tested separately: a key that went down and up within one frame
        // runs both scripts, the down script first.
        if (action->IsPressed() && pScriptActionDown[i])
            RunScript(pScriptActionDown[i]);
        if (action->IsReleased() && pScriptActionUp[i])
            RunScript(pScriptActionUp[i]);
    }
}

void TInputCursor::Render()
{
    if (!pTexture || (flags & kCursorHidden) || !gCanvasManager)
        return;
    // A pointer outside the window (or that never entered it) has no place in the picture.
    if ((flags & kCursorFollowsPointer) && gInputManager && !gInputManager->IsPointerInside())
        return;
    // The hot spot is the point of the picture that lies on the position, so the quad starts that
    // far to the left and above. Its corners hold x, y and the texture coordinates.
    const float left = position[0] - hotSpotX, top = position[1] - hotSpotY;
    const float a[4] = {left, top, 0, 0}, b[4] = {left + width, top, 1, 0}, c[4] = {left + width, top + height, 1, 1},
                d[4] = {left, top + height, 0, 1};
    gCanvasManager->DrawQuad(a, b, c, d, gCanvasManager->GetShader(kCanvasShaderAlpha, pTexture), TVector(1, 1, 1, 1));
    gCanvasManager->Flush();
}

// ---------------------------------------------------------------------------
// Packed action states

int TInputActionState::Pack(int count, TInputAction* const* actions, int first)
{
    // Stores three bits per action, five actions to a 16-bit word: 1 down, 2 pressed, 4 released.
    // Slot 7 is word 1 at shift 6, so down and pressed together (3) are stored as 0xC0. The result
    // counts the slots whose bits differ from before, and a null action leaves its slot untouched.
    int changed = 0;
    for (int i = 0; i < count; ++i)
    {
        const TInputAction* action = actions[i];
        const int slot = first + i;
        if (!action || slot < 0 || slot >= kInputStateWords * 5)
            continue;
        const uint32_t bits = (action->IsDown() ? 1u : 0u) | (action->IsPressed() ? 2u : 0u) |
                              (action->IsReleased() ? 4u : 0u);
        const int shift = 3 * (slot % 5);
        uint16_t& w = word[slot / 5];
        if (((w >> shift) & 7u) != bits)
            ++changed;
        // Replaces just the slot's three bits; five slots fill bits 0 to 14, so bit 15 keeps its
        // value.
        w = uint16_t((w & ~(7u << shift)) | (bits << shift));
    }
    return changed;
}

void TInputActionState::Merge(const TInputActionState& later)
{
    // An empty state takes over the later one whole. Otherwise the bits are joined by OR, so that
    // a press seen in either of the two states survives the merge.
    if (word[0] & kEmpty)
    {
        memcpy(word, later.word, sizeof(word));
        word[0] &= uint16_t(~kEmpty);
    }
    else
        for (int i = 0; i < kInputStateWords; ++i)
            word[i] |= later.word[i];
    word[1] |= kHoldsData;
}

void TInputActionState::ClearBits(int n, uint32_t bits)
{
    // A count of -1 stands for kInputStateActions; larger counts are cut to the slots that exist.
    // Passing bits 6 removes pressed and released but leaves down: for slot 7 that clears the mask
    // 0x180.
    if (n == -1)
        n = kInputStateActions;
    n = std::min(n, kInputStateWords * 5);
    for (int i = 0; i < n; ++i)
        word[i / 5] &= uint16_t(~((bits & 7u) << (3 * (i % 5))));
}

// ---------------------------------------------------------------------------
// The manager

TInputManager::TInputManager()
    : actions(), actionIndex(), groups(), sortedGroups(), groupsSorted(0), cursors(), activeCursor(-1), objects(),
      snapshot(), hook(nullptr), listeners(), bufferedUse(0), ring(), ringWrite(0), ringRead(0), ringCount(0),
      pointer{0.0f, 0.0f, 0.0f, 1.0f}, pointerInside(0), section()
{
    rateClass = 0;
    // Keys and the pointer are read in every frame, also while the game's clock stands (the menu
    // screen over a paused game gets a zero step and still needs them).
    updateFlags = 0;
    SetClusterId(kInputClusterId);
    AddArray(groups, &sGroupInfo);
    AddArray(actions, &sActionInfo);
    AddArray(cursors, &sCursorInfo);
    AddArray(objects, &sObjectInfo);
    gManagerManager->AddManager("Input", "Input", &gInputManager, this);
}

TInputManager::~TInputManager()
{
    actions.DeleteAndFree();
    groups.DeleteAndFree();
    cursors.DeleteAndFree();
    objects.DeleteAndFree();
}

void TInputManager::_CheckLock(const char* method)
{
    // Guards the creating and finding functions that call it: using them while the manager system
    // is locked is treated as a fatal programming error, not as a failed look-up.
    if (gManagerManager && gManagerManager->IsLocked())
        ONDA_ABORT(method, "manager system 'initialize' is locked");
}

void TInputManager::AddDriver(TInputDriver* driver)
{
    Registry().drivers.Add(driver);
}

void TInputManager::RemoveDriver(TInputDriver* driver)
{
    auto& drivers = Registry().drivers;
    for (int i = 0; i < drivers.GetCount(); ++i)
        if (drivers[i] == driver)
        {
            drivers.Remove(i);
            return;
        }
}

void TInputManager::AddInput(TInput* input)
{
    auto& inputs = Registry().inputs;
    const TName name = *input->GetName();
    // The first element registered under a name wins, and a later one with the same name is
    // ignored without a message.
    if (inputs.Find(name) >= 0)
        return;
    inputs.Insert(TMapKey<TName, TInput*>{name, input});
    // A loaded name table replaces the registered texts: the element's text is kept with the
    // code's own names, so that binds and listings still show it after a level load.
    if (gNameManager && gNameManager->FindString(name.value))
        gNameManager->AddStaticName(name);
}

int TInputManager::GetDriverCount() const
{
    return Registry().drivers.GetCount();
}

TInputDriver* TInputManager::GetDriver(int index) const
{
    return Registry().drivers[index];
}

int TInputManager::GetInputCount() const
{
    return Registry().inputs.GetCount();
}

TInput* TInputManager::GetInput(int index) const
{
    return Registry().inputs[index].value;
}

TInputAction* TInputManager::CreateAction(TName name, uint32_t flags)
{
    _CheckLock("TInputManager::CreateAction");
    // Actions without a name all share the one record "$unknown", and the flags passed for them
    // are discarded.
    const char* text = name.GetString();
    if (!text || !*text)
    {
        name = TName("$unknown");
        flags = 0;
    }
    // An existing action is returned unchanged, so the flags of a second call have no effect.
    const int found = actionIndex.Find(name);
    if (found >= 0)
        return actions[actionIndex[found].value];
    if (actionIndex.GetCount() >= kInputMaxActions)
        ONDA_ABORT("TInputManager::CreateAction", "count too big");
    TInputAction* action = actions.Add();
    *action = TInputAction{};
    // Name and flags must be set before _RestoreBind: it searches the snapshot by name, and the
    // Bind it performs publishes the action according to both.
    action->name = name;
    action->flags = flags;
    actionIndex.Insert(TMapKey<TName, int32_t>{name, actions.GetCount() - 1});
    // An action created after a load thereby gets back the keys it had before; -1 means that no
    // likely snapshot place is known.
    _RestoreBind(-1, action);
    return action;
}

TInputAction* TInputManager::FindAction(TName name)
{
    _CheckLock("TInputManager::FindAction");
    const int i = actionIndex.Find(name);
    return i >= 0 ? actions[actionIndex[i].value] : nullptr;
}

// The result is a place in the actions array, as stored in the name index, and not a place in the
// index itself; -1 when the name is unknown.
int TInputManager::FindActionIndex(TName name)
{
    _CheckLock("TInputManager::FindActionIndex");
    const int i = actionIndex.Find(name);
    return i >= 0 ? actionIndex[i].value : -1;
}

TInput* TInputManager::FindInput(TName name)
{
    _CheckLock("TInputManager::FindInput");
    auto& inputs = Registry().inputs;
    const int i = inputs.Find(name);
    if (i >= 0)
        return inputs[i].value;
    LogError("TInputManager::FindInput", "unable to find input '%s'", name.GetString());
    return nullptr;
}

int TInputManager::FindInputIndex(TName name)
{
    _CheckLock("TInputManager::FindInputIndex");
    return Registry().inputs.Find(name);
}

int TInputManager::RegisterInputFocus(TInputFocus* object, int level)
{
    // Returns 0 on success and 1 on refusal. kInputFocusNone takes the object out of its list
    // without adding it to another.
    _CheckLock("TInputManager::RegisterInputFocus");
    if (level < 0 || level > kInputFocusNone)
    {
        LogError("TInputManager::RegisterInputFocus", "invalid focus level %d", level);
        return 1;
    }
    if (object->level == level)
        return 0;
    // Tested before the object leaves its old list, so that a refused move keeps it registered
    // where it was.
    if (level != kInputFocusNone && focus[level].IsFull())
    {
        LogError("TInputManager::RegisterInputFocus", "focus level %d is full (%d objects)", level,
                 kInputMaxFocusObjects);
        return 1;
    }
    if (object->level >= 0 && object->level < kInputFocusNone)
    {
        auto& list = focus[object->level];
        for (int i = 0; i < list.GetCount(); ++i)
            if (list[i] == object)
            {
                list.Remove(i);
                break;
            }
    }
    object->level = level;
    // Appended at the end, so within a level objects are updated in the order they were
    // registered.
    if (level != kInputFocusNone)
        focus[level].Add(object);
    return 0;
}

// Returns 0 when added, 1 when the listener is already present and 2 when the list is full.
int TInputManager::AddMethod(TInputMethods* listener)
{
    for (int i = 0; i < listeners.GetCount(); ++i)
        if (listeners[i] == listener)
            return 1;
    if (listeners.IsFull())
    {
        LogError("TInputManager::AddMethod", "too many key listeners (max %d)", kInputMaxListeners);
        return 2;
    }
    listeners.Add(listener);
    return 0;
}

int TInputManager::RemoveMethod(TInputMethods* listener)
{
    for (int i = 0; i < listeners.GetCount(); ++i)
        if (listeners[i] == listener)
        {
            listeners.Remove(i);
            return 0;
        }
    return 1;
}

void TInputManager::SetInputMethods(TInputMethods* newHook)
{
    // There is a single hook: a new one replaces the old, and null tells the drivers to stop their
    // raw reports.
    hook = newHook;
    auto& drivers = Registry().drivers;
    for (int i = 0; i < drivers.GetCount(); ++i)
        drivers[i]->SetHookActive(newHook != nullptr);
}

void TInputManager::OnRawInput(TInput* input)
{
    if (hook)
        hook->OnRawInput(input);
    else
        SetInputMethods(nullptr);
}

void TInputManager::OnKeyEvent(const TInputKeyEvent& event)
{
    // The command manager gets the key before the listeners and the ring do, whether or not
    // buffered input is in use.
    if (gCommandManager)
        gCommandManager->SetBindsPending(event.modifiers, event.key);
    for (int i = 0; i < listeners.GetCount(); ++i)
        listeners[i]->OnKeyEvent(event);
    if (bufferedUse == 0)
        return;
    const int next = (ringWrite + 1) % kInputRingSize;
    // One slot stays free, so that equal read and write places mean empty. With a ring of 4, write
    // 3 and read 0, the next place is 0: the oldest event is dropped (read 1, count 2), the new
    // one goes into slot 3, and the count is 3 again.
    if (next == ringRead)
    {
        ringRead = (ringRead + 1) % kInputRingSize;
        --ringCount;
    }
    ring[ringWrite] = event;
    ringWrite = next;
    ++ringCount;
}

int TInputManager::BufferedInputEnable()
{
    // Uses are counted, so nested users can share the buffer. Only the step from 0 to 1 resets the
    // drivers and empties the ring; a second enable must not throw away events the first user is
    // still to read.
    if (++bufferedUse == 1)
    {
        auto& drivers = Registry().drivers;
        for (int i = 0; i < drivers.GetCount(); ++i)
            drivers[i]->ResetDriver();
        ringWrite = ringRead = ringCount = 0;
        LogMessage("TInputManager::BufferedInputEnable", "Buffered input enabled");
    }
    return bufferedUse;
}

int TInputManager::BufferedInputDisable()
{
    // An unpaired disable leaves the count at 0 rather than switching buffered input on again.
    if (bufferedUse == 0)
        return 0;
    if (--bufferedUse == 0)
    {
        ringWrite = ringRead = ringCount = 0;
        LogMessage("TInputManager::BufferedInputDisable", "Buffered input disabled");
    }
    return bufferedUse;
}

const TInputKeyEvent* TInputManager::GetBufferedInput()
{
    // The result lives in one static record that the next call overwrites, so a caller that needs
    // it longer has to copy it. An all-zero event means nothing was waiting; otherwise the oldest
    // event is taken out.
    static TInputKeyEvent sResult;
    sResult = TInputKeyEvent{0, 0, 0};
    if (bufferedUse == 0 || ringCount == 0)
        return &sResult;
    sResult = ring[ringRead];
    if (ringRead != ringWrite)
    {
        ringRead = (ringRead + 1) % kInputRingSize;
        --ringCount;
    }
    return &sResult;
}

void TInputManager::SetCursorPosition(int x, int y)
{
    pointer[0] = float(x);
    pointer[1] = float(y);
    pointer[2] = 0.0f;
    pointer[3] = 1.0f;
    pointerInside = 1;
    // The pointer is recorded even when there is no active cursor; SetActive copies it later for a
    // following cursor that is shown.
    TInputCursor* cursor = GetActiveCursor();
    if (cursor && (cursor->flags & kCursorFollowsPointer))
        memcpy(cursor->position, pointer, sizeof(pointer));
}

TInputCursor* TInputManager::FindCursor(TName name)
{
    for (int i = 0; i < cursors.GetCount(); ++i)
        if (cursors[i] && cursors[i]->name == name)
            return cursors[i];
    return nullptr;
}

void TInputManager::SetActiveCursor(TInputCursor* cursor)
{
    for (int i = 0; i < cursors.GetCount(); ++i)
        if (cursors[i] == cursor && cursor)
        {
            activeCursor = i;
            cursor->flags |= kCursorFollowsPointer;
            return;
        }
}

TInputCursor* TInputManager::GetActiveCursor() const
{
    // The active cursor is kept as an index and checked at each use, so after a load shortens the
    // array the answer is null and not a dangling pointer.
    return activeCursor >= 0 && activeCursor < cursors.GetCount() ? cursors[activeCursor] : nullptr;
}

void TInputManager::_SortActionGroups()
{
    if (groupsSorted)
        return;
    // Sorts indices and leaves the groups themselves in place: groups "menu", "camera" give 1, 0.
    // The result is kept until SetArray or _RelinkActionGroups clears the flag. Equal names keep
    // their stored order.
    groupsSorted = 1;
    const int n = std::min(groups.GetCount(), int(kInputMaxGroups));
    sortedGroups.SetCount(n);
    for (int i = 0; i < n; ++i)
        sortedGroups[i] = i;
    std::stable_sort(sortedGroups.begin(), sortedGroups.end(), [this](int a, int b) {
        return strcmp(groups[a]->name.GetString(), groups[b]->name.GetString()) < 0;
    });
}

TPickRay TInputManager::GetPointerRay(const float* screen)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    // Without a render camera the ray is all zeros, so its direction has no length and must not be
    // normalised.
    if (!camera)
    {
        TPickRay ray;
        memset(static_cast<void*>(&ray), 0, sizeof(ray));
        return ray;
    }
    return camera->ScreenToWorld(screen[0], screen[1], 1000.0f);
}

void TInputManager::OnDeviceActivate()
{
    auto& drivers = Registry().drivers;
    for (int i = 0; i < drivers.GetCount(); ++i)
        drivers[i]->ResetDriver();
}

// ---------------------------------------------------------------------------
// Binds across repository loads

void TInputManager::_SaveBinds()
{
    // A repository that a load brings in as a dependency is announced after the contents have been
    // cleared: the binds saved before the clear stay.
    if (actions.GetCount() == 0)
        return;
    const int n = std::min(actions.GetCount(), int(kInputMaxActions));
    snapshot.SetCount(n);
    for (int i = 0; i < n; ++i)
    {
        TInputBindSnapshot& entry = snapshot[i];
        // The raw copy keeps the element pointers, which remain usable because elements live in
        // the registry and not in the cluster. Its pGroup refers to data about to be cleared and
        // must not be followed.
        memcpy(static_cast<void*>(&entry.action), actions[i], sizeof(TInputAction));
        // The text is kept beside the name value because a load can replace the name table;
        // _RestoreBinds creates missing actions from this text.
        snprintf(entry.name, sizeof(entry.name), "%s", actions[i]->name.GetString());
    }
}

void TInputManager::_RestoreBind(int hint, TInputAction* action)
{
    int found = -1;
    // The hint is the action's own index, which is right at once when the loaded actions have the
    // same order as before. Otherwise the whole snapshot is searched.
    if (hint >= 0 && hint < snapshot.GetCount() && snapshot[hint].action.name == action->name)
        found = hint;
    for (int i = 0; found < 0 && i < snapshot.GetCount(); ++i)
        if (snapshot[i].action.name == action->name)
            found = i;
    if (found < 0)
        return;
    const TInputAction& saved = snapshot[found].action;
    // Data that stores no keys of its own for the action keeps those it shipped with before the load.
    if (!action->primaryName.value && !action->secondaryName.value)
    {
        action->primaryName = saved.primaryName;
        action->secondaryName = saved.secondaryName;
    }
    // The saved elements replace the loaded ones even when both are null, so an action the user
    // unbound stays unbound after the load.
    action->Bind(saved.pPrimary, saved.pSecondary);
}

// Element pointers stored in loaded records are dropped and the environment is renewed to match.
// _RestoreBinds or ResolveInputs supplies usable ones afterwards.
void TInputManager::_ClearLoadedActionInputs()
{
    for (int i = 0; i < actions.GetCount(); ++i)
    {
        actions[i]->pPrimary = nullptr;
        actions[i]->pSecondary = nullptr;
        actions[i]->_UpdateEnvironment();
    }
}

void TInputManager::_UpdateEnvironment()
{
    for (int i = 0; i < actions.GetCount(); ++i)
        actions[i]->_UpdateEnvironment();
}

void TInputManager::WriteBinds(TStream* stream)
{
    char line[3 * kInputActionNameSize + 32];
    for (int i = 0; i < actions.GetCount(); ++i)
    {
        const TInputAction* action = actions[i];
        // Bind keeps a lone element as primary, so a null primary means there is nothing to write.
        if (!action->pPrimary)
            continue;
        // Produces command lines such as: action.bind "jump" SPACE. The elements are written by
        // their own names, not their display names, so the line means the same under another
        // language.
        if (action->pSecondary)
            snprintf(line, sizeof(line), "action.bind \"%s\" %s %s\n", action->name.GetString(),
                     NameText(action->pPrimary->GetName()), NameText(action->pSecondary->GetName()));
        else
            snprintf(line, sizeof(line), "action.bind \"%s\" %s\n", action->name.GetString(),
                     NameText(action->pPrimary->GetName()));
        stream->WriteString(line);
    }
}

// ---------------------------------------------------------------------------
// TManager

int TInputManager::InitializeManager()
{
    int result = 0;
    auto& drivers = Registry().drivers;
    for (int i = 0; i < drivers.GetCount(); ++i)
        result |= drivers[i]->InitializeDriver();
    return result;
}

void TInputManager::FinalizeManager()
{
    auto& drivers = Registry().drivers;
    for (int i = 0; i < drivers.GetCount(); ++i)
        drivers[i]->FinalizeDriver();
}

// The cluster must exist by now, while the resource, command and localization managers are
// optional. The last two receive plain function pointers through which they call back into this
// manager.
void TInputManager::BeginManager()
{
    // The device listener (window activation) is the device manager's own: it calls
    // OnDeviceActivate.
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gResourceManager)
        gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    if (gCommandManager)
        gCommandManager->inputActionWriter = &WriteActionBinds;
    if (gLocalizationManager)
        gLocalizationManager->actionPublisher = &PublishActions;
}

void TInputManager::UpdateManager(float step)
{
    auto& drivers = Registry().drivers;
    for (int i = 0; i < drivers.GetCount(); ++i)
        drivers[i]->UpdateDriver();
    for (int i = 0; i < listeners.GetCount(); ++i)
        listeners[i]->Update();

    // Levels run from 0 upwards, and a focused object that blocks shuts out those after it that
    // share its group, including later ones in the same level. Other groups go on undisturbed.
    bool blocked[kInputFocusLevels] = {};
    for (int level = 0; level < kInputFocusLevels; ++level)
        for (int i = 0; i < focus[level].GetCount(); ++i)
        {
            TInputFocus* object = focus[level][i];
            // The mask keeps the group inside the blocked array, given a level count that is a
            // power of two: with 8 levels, group 9 counts as group 1.
            const int group = object->group & (kInputFocusLevels - 1);
            if (blocked[group])
            {
                object->active = 0;
                // The flag is cleared before the call, and OnFocusLost runs once per loss, not in
                // each frame the object stays blocked.
                if (object->focused)
                {
                    object->focused = 0;
                    object->OnFocusLost();
                }
                continue;
            }
            // Active says that nothing blocks the object; it is set even when the object does not
            // want the focus.
            object->active = 1;
            if (!object->WantsFocus())
            {
                if (object->focused)
                {
                    object->focused = 0;
                    object->OnFocusLost();
                }
                continue;
            }
            if (!object->focused)
            {
                object->focused = 1;
                // A non-zero answer skips the update and the blocking for this frame. The object
                // stays focused, so the next frame goes straight to Update if it is still
                // eligible.
                if (object->OnFocusGained() != 0)
                    continue;
            }
            object->Update(step);
            if (object->BlocksLowerLevels())
                blocked[group] = true;
        }

    for (int i = 0; i < cursors.GetCount(); ++i)
        if (cursors[i] && cursors[i]->pMoveRight)
            cursors[i]->Update();
}

void TInputManager::RenderManager()
{
    for (int i = 0; i < cursors.GetCount(); ++i)
        if (cursors[i])
            cursors[i]->Render();
}

// ---------------------------------------------------------------------------
// Cluster

int TInputManager::SetArray(int classId, void* elements, int count)
{
    switch (classId)
    {
    case kClassInputAction:
        // An emptied action array makes the numbers in the name index meaningless, so the index
        // goes too. For new records the index is left to SetSection, and just their element
        // pointers are cleared.
        if (!elements || count == 0)
            actionIndex.Clear();
        else
            _ClearLoadedActionInputs();
        return 0;
    case kClassInputActionGroup:
        groupsSorted = 0;
        return 0;
    case kClassInputCursor:
        if (activeCursor >= cursors.GetCount())
            activeCursor = -1;
        return 0;
    case kClassInputObject:
        return 0;
    default:
        return 1;
    }
}

int TInputManager::GetSectionCount()
{
    return 1;
}

// Two header words and two words per entry: three actions take 8 + 24 = 32 bytes. GetSection and
// SetSection must keep to the same layout.
int TInputManager::GetSectionsSize()
{
    return 8 + 8 * actionIndex.GetCount();
}

int TInputManager::GetSection(int index, void** data, int* size)
{
    // The words are 0, the entry count, then a name value and an action number per entry. The
    // caller gets a pointer to the manager's own buffer, which the next call overwrites.
    if (index != 0)
        return 1;
    const int n = actionIndex.GetCount();
    section[0] = 0;
    section[1] = uint32_t(n);
    for (int i = 0; i < n; ++i)
    {
        section[2 + 2 * i] = uint32_t(actionIndex[i].key.value);
        section[3 + 2 * i] = uint32_t(actionIndex[i].value);
    }
    *data = section;
    *size = 8 + 8 * n;
    return 0;
}

int TInputManager::SetSection(int index, void* data, int size)
{
    if (index != 0)
        return 1;
    // Cleared before the checks, so a refused block leaves an empty index and not the one of the
    // previous actions.
    actionIndex.Clear();
    const uint32_t* words = static_cast<const uint32_t*>(data);
    const int n = size >= 8 && words ? int(words[1]) : -1;
    // The count is limited before it is multiplied, so 8 + 8 * n cannot overflow. A block of 32
    // bytes is accepted with n = 3 but refused with n = 4, which needs 40.
    if (size < 8 || n < 0 || n > kInputMaxActions || size != 8 + 8 * n)
    {
        LogError("TInputManager::SetSection", "action index of %d bytes refused (8 + 8 x n bytes, n <= %d)", size,
                 kInputMaxActions);
        return 1;
    }
    // Every entry must name one of the loaded actions.
    for (int i = 0; i < n; ++i)
    {
        // All entries are checked before the first is inserted, so a bad one cannot leave a
        // half-filled index. The actions must already be loaded, as their count is the limit.
        const int32_t actionNumber = int32_t(words[3 + 2 * i]);
        if (actionNumber < 0 || actionNumber >= actions.GetCount())
        {
            LogError("TInputManager::SetSection", "action index entry %d names action %d of %d", i, actionNumber,
                     actions.GetCount());
            return 1;
        }
    }
    for (int i = 0; i < n; ++i)
    {
        const int32_t actionNumber = int32_t(words[3 + 2 * i]);
        actionIndex.Insert(TMapKey<TName, int32_t>{TName::FromValue(int32_t(words[2 + 2 * i])), actionNumber});
    }
    return 0;
}

void TInputManager::OnClusterClear()
{
    for (int level = 0; level < kInputFocusLevels; ++level)
    {
        auto& list = focus[level];
        for (int i = 0; i < list.GetCount();)
        {
            TInputFocus* object = list[i];
            // After a removal the index stays put, because another object now occupies that place.
            if (object->KeepOnClusterClear())
            {
                ++i;
                continue;
            }
            list.Remove(i);
            // Without this, a later registration at the old level would return early as already
            // done, and the object would never be updated again.
            object->level = kInputFocusNone;
        }
    }
}

void TInputManager::OnClusterLoad()
{
    // Binds come first, so actions that the loaded data lacks are back in the name index before
    // the groups look for them.
    _RestoreBinds();
    _RelinkActionGroups();
}

// Groups of a repository below the one that brought the current actions (the interface's groups
// under a level's actions) point at action records the manager no longer holds: each such entry
// becomes the current action of its name, created when the loaded data does not declare it.
void TInputManager::_RelinkActionGroups()
{
    groupsSorted = 0;
    for (int g = 0; g < groups.GetCount(); ++g)
    {
        TInputActionGroup* group = groups[g];
        // The list ends at its first null entry; anything behind that is not relinked.
        for (int k = 0; k < kInputGroupActions && group->aSortedAction[k]; ++k)
        {
            TInputAction* stored = group->aSortedAction[k];
            const int found = actionIndex.Find(stored->name);
            // The limit is tested here because CreateAction aborts the program when the index is
            // full; with no room, the group keeps its stored record and an error is logged.
            TInputAction* current = found >= 0 ? actions[actionIndex[found].value]
                                               : actionIndex.GetCount() < kInputMaxActions
                                                     ? CreateAction(stored->name, stored->flags)
                                                     : nullptr;
            if (!current)
            {
                LogError("TInputManager::OnClusterLoad", "no room for action '%s' of a group (max %d)",
                         stored->name.GetString(), int(kInputMaxActions));
                current = stored;
            }
            // An action has one group pointer, so when several groups list it, the last one in
            // array order stays.
            current->pGroup = group;
            group->aSortedAction[k] = current;
        }
    }
}

void TInputManager::_RestoreBinds()
{
    if (snapshot.GetCount() == 0)
        return;
    for (int i = 0; i < actions.GetCount(); ++i)
        _RestoreBind(i, actions[i]);
    // A bound action that the loaded data does not declare is created again with its elements:
    // the keys the startup script or the console gave it stay, also for the code that only looks
    // actions up, and for the next load's snapshot.
    for (int i = 0; i < snapshot.GetCount(); ++i)
    {
        const TInputBindSnapshot& entry = snapshot[i];
        // Passes over entries that had no keys, have no text to create a name from, or were
        // declared by the loaded data and so handled in the loop above.
        if ((!entry.action.pPrimary && !entry.action.pSecondary) || !entry.name[0] ||
            actionIndex.Find(entry.action.name) >= 0)
            continue;
        if (actionIndex.GetCount() >= kInputMaxActions)
        {
            LogError("TInputManager::OnClusterLoad", "no room for action '%s' (max %d): its binds are dropped",
                     entry.name, int(kInputMaxActions));
            return;
        }
        // The keys are not passed here: CreateAction calls _RestoreBind, which finds this same
        // snapshot entry by name.
        CreateAction(TName(entry.name), entry.action.flags);
    }
}

void TInputManager::OnRepositoryLoad(const char* name)
{
    // Must run while the old actions are still held; with none left, _SaveBinds keeps the earlier
    // snapshot.
    _SaveBinds();
}
