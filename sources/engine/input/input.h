#pragma once
// Input: elements owned by the input drivers (keys, mouse buttons and axes, joystick elements), named
// input actions bound to at most two elements, action groups, on-screen cursors, the eight focus
// levels of the objects that take input, the key-event path (command binds, key listeners, a one-shot
// raw-input hook and the buffered text input), and the packed action states of the key sync.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/plugin.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sarray.h"
#include "core/system/templates/sset.h"
#include "engine/render/camera.h"
#include "engine/system/inputbind.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"

class TScriptFunction;
class TTexture;
struct TInputActionGroup;

enum
{
    kInputClusterId = 22,
    kClassInputAction = 23,
    kClassInputActionGroup = 24,
    kClassInputCursor = 25,
    kClassInputObject = 26,

    kInputMaxInputs = 512,
    kInputMaxActions = 512,
    kInputMaxGroups = 512,
    kInputMaxDrivers = 8,
    kInputMaxListeners = 16,
    kInputFocusLevels = 8,
    kInputFocusNone = 8,          // the level of an object that is not registered
    kInputMaxFocusObjects = 32,   // per level
    kInputRingSize = 32,          // holds 31 events
    kInputActionNameSize = 64,
    kInputGroupActions = 512,
    kInputCursorSlots = 5,
    kInputStateWords = 16,
    kInputStateActions = 40,
};

// Flags of an action.
enum : uint32_t
{
    kActionNoEnvironment = 4,    // keeps no "action:%s" environment entry
};

// Flags of a cursor.
enum : uint32_t
{
    kCursorHidden = 1,
    kCursorFollowsPointer = 4,
};

// Further modifier bits of key events (besides those of the binds).
enum : uint32_t
{
    kInputExtraKeyBit = 0x08,   // the extra bit of a key-down message
    kInputKeyDown = 0x20,       // the event comes from a key-down message
};

// A key event shares the bind's record: modifier bits, key index, virtual-key code or character.
using TInputKeyEvent = TInputBind;

// ---------------------------------------------------------------------------
// Elements and drivers

// One input element, owned by a driver.
class TInput
{
public:
    TInput() : name(), value(0.0f), state(0) {}
    virtual ~TInput() {}

    virtual const TName* GetName() { return &name; }
    // The name of the owning driver's description text.
    virtual const TName* GetDriverDescription() = 0;
    virtual uint32_t* GetStateWord() { return &state; }
    virtual float GetValue() { return value; }
    virtual bool IsDown() { return value > 0.0f; }
    // Went down this frame.
    virtual bool IsPressed() = 0;
    // Went up this frame.
    virtual bool IsReleased() = 0;
    virtual void ResetValue() { value = 0.0f; }
    virtual void ClearPressed() = 0;
    virtual void ClearReleased() = 0;

    // The name shown to the player: "Q" reads "A" and "Z" reads "W" under a French language.
    const TName* GetDisplayName();

public:
    TName name;
    float value;
    uint32_t state;
};

// Base of the input drivers; each registers itself with the input manager when it is constructed.
class TInputDriver : public TPlugin
{
public:
    TInputDriver();
    ~TInputDriver() override;

    virtual const TName* GetDescription() = 0;
    virtual int GetDriverValue0() { return 0; }
    virtual int GetDriverValue1() { return 0; }
    virtual bool IsEnabled() { return enabled != 0; }
    virtual void Enable() { enabled = 1; }
    virtual void Disable() { enabled = 0; }
    // Records whether a raw-input hook is installed.
    virtual void SetHookActive(int active) { hookInstalled = active; }
    // 0 success, else an error code.
    virtual int InitializeDriver() { return 0; }
    virtual void FinalizeDriver() {}
    virtual void UpdateDriver() {}
    // Clears element values and pending state. Base: nothing.
    virtual void ResetDriver() {}

public:
    int32_t enabled;
    int32_t hookInstalled;
};

// Key listeners and the raw-input hook.
class TInputMethods
{
public:
    virtual ~TInputMethods() {}
    // The hook's operation: an element went down.
    virtual void OnRawInput(TInput* input) {}
    virtual void OnKeyEvent(const TInputKeyEvent& event) {}
    virtual void Update() {}
};

// Managers that take input through a focus level.
class TInputFocus
{
public:
    TInputFocus() : group(0), focused(0), active(0), level(kInputFocusNone) {}
    virtual ~TInputFocus() {}

    virtual int WantsFocus() = 0;
    virtual int BlocksLowerLevels() { return 1; }
    virtual int KeepOnClusterClear() { return 1; }
    // Non-zero skips this frame's Update.
    virtual int OnFocusGained() { return 0; }
    virtual void OnFocusLost() {}
    virtual void Update(float step) = 0;

public:
    int32_t group;     // 0..7
    int32_t focused;
    int32_t active;    // reached this frame
    int32_t level;     // 0..7, 8 = not registered
};

// ---------------------------------------------------------------------------
// Cluster records

// A named action bound to at most two elements (a lone element is always the primary one).
struct TInputAction
{
    TName name;
    TInput* pPrimary;
    TInput* pSecondary;
    TName primaryName;      // the elements' names as stored: the shipped keys, which binding
    TName secondaryName;    // leaves as they are
    uint32_t flags;
    TInputActionGroup* pGroup;

    float GetValue() const
    {
        if (!pPrimary)
            return 0.0f;
        const float a = pPrimary->GetValue();
        if (!pSecondary)
            return a;
        const float b = pSecondary->GetValue();
        return a > b ? a : b;
    }
    bool IsDown() const { return (pPrimary && pPrimary->IsDown()) || (pSecondary && pSecondary->IsDown()); }
    bool IsPressed() const { return (pPrimary && pPrimary->IsPressed()) || (pSecondary && pSecondary->IsPressed()); }
    bool IsReleased() const { return (pPrimary && pPrimary->IsReleased()) || (pSecondary && pSecondary->IsReleased()); }
    // Both elements' values reset and their pressed and released flags cleared.
    void Consume();
    // Binds both elements (a lone secondary becomes the primary) and refreshes the environment entry.
    // The stored names stay: they are the keys the action ships with.
    void Bind(TInput* primary, TInput* secondary);
    // The keys the action ships with: both elements' names stored (a lone secondary first), and bound.
    void Define(TInput* primary, TInput* secondary);
    // Looks the stored element names up, a found element first, and refreshes the environment entry.
    void ResolveInputs();
    // "action:<name>" := the primary element's display name ("" unbound), unless flag 4 is set.
    void _UpdateEnvironment();
};
ONDA_STORED_LAYOUT(TInputAction, 28, pPrimary, 4, pSecondary, 8, primaryName, 12, secondaryName, 16, flags, 20,
                   pGroup, 24);

struct TInputActionGroup
{
    TName name;
    uint32_t value;    // read by the game's controls menu
    TInputAction* aSortedAction[kInputGroupActions];
};
ONDA_STORED_LAYOUT(TInputActionGroup, 2056, value, 4, aSortedAction, 8);

struct TInputCursor
{
    TName name;
    uint32_t flags;
    float position[4];
    int8_t activation;
    uint8_t padding[3];
    TInputAction* pMoveUp;
    TInputAction* pMoveDown;
    TInputAction* pMoveLeft;
    TInputAction* pMoveRight;
    float speed;
    float exponent;
    TInputAction* pAction[kInputCursorSlots];
    TScriptFunction* pScriptActionDown[kInputCursorSlots];
    TScriptFunction* pScriptActionUp[kInputCursorSlots];
    float width;
    float height;
    float hotSpotX;
    float hotSpotY;
    TTexture* pTexture;

    // New activation count: absolute sets 1 or 0, else counts up or down (8-bit); shown while above 0.
    int SetActive(bool on, bool absolute);
    void Update();
    void Render();
};
ONDA_STORED_LAYOUT(TInputCursor, 132, flags, 4, position, 8, activation, 24, pMoveUp, 28, pMoveDown, 32,
                   pMoveLeft, 36, pMoveRight, 40, speed, 44, exponent, 48, pAction, 52, pScriptActionDown, 72,
                   pScriptActionUp, 92, width, 112, height, 116, hotSpotX, 120, hotSpotY, 124, pTexture, 128);

struct TInputObject
{
    uint32_t data[6];
    TScriptFunction* pScriptUpdate;
    TScriptFunction* pScriptInput;
    TScriptFunction* pScriptActivate;
    TScriptFunction* pScriptDeactivate;
    uint32_t tail[2];
};
ONDA_STORED_LAYOUT(TInputObject, 48, pScriptUpdate, 24, pScriptInput, 28, pScriptActivate, 32, pScriptDeactivate, 36);

// The key-sync payload: 3 bits per action (1 down, 2 pressed, 4 released), 5 actions per 16-bit word.
struct TInputActionState
{
    enum : uint16_t
    {
        kEmpty = 0x8000,     // word 0: nothing merged yet
        kHoldsData = 0x8000, // word 1
    };
    uint16_t word[kInputStateWords];

    // Packs count actions into the slots from first on; the number of slots whose bits changed.
    int Pack(int count, TInputAction* const* actions, int first);
    void Merge(const TInputActionState& later);
    // Clears the bits of the first n slots (40 when n is -1).
    void ClearBits(int n, uint32_t bits);
    bool IsDown(int i) const { return (word[i / 5] >> (3 * (i % 5))) & 1; }
    uint32_t GetBits(int i) const { return (word[i / 5] >> (3 * (i % 5))) & 7; }
};
static_assert(sizeof(TInputActionState) == 32);

// One saved bind of the snapshot taken before a repository load.
struct TInputBindSnapshot
{
    TInputAction action;
    char name[kInputActionNameSize];
};

// ---------------------------------------------------------------------------
// The manager

class TInputManager : public TManager, public TClusterMethods, public TResourceMethods
{
public:
    TInputManager();
    ~TInputManager() override;

    // Drivers and elements (registration from the drivers' constructors).
    static void AddDriver(TInputDriver* driver);
    static void RemoveDriver(TInputDriver* driver);
    static void AddInput(TInput* input);
    int GetDriverCount() const;
    TInputDriver* GetDriver(int index) const;
    int GetInputCount() const;
    TInput* GetInput(int index) const;

    // Actions and elements by name.
    TInputAction* CreateAction(TName name, uint32_t flags);
    TInputAction* FindAction(TName name);
    int FindActionIndex(TName name);
    TInput* FindInput(TName name);
    int FindInputIndex(TName name);
    int GetActionCount() const { return actions.GetCount(); }
    TInputAction* GetAction(int index) const { return actions[index]; }

    // Focus levels: 0..7, 8 unregisters. 0, or 1 when the level is full (refused and logged).
    int RegisterInputFocus(TInputFocus* object, int level);
    int GetFocusCount(int level) const { return focus[level].GetCount(); }
    TInputFocus* GetFocusObject(int level, int index) const { return focus[level][index]; }

    // Key listeners: 0 added, 1 already listed, 2 the list is full (refused and logged).
    int AddMethod(TInputMethods* listener);
    int RemoveMethod(TInputMethods* listener);
    void SetInputMethods(TInputMethods* hook);
    TInputMethods* GetInputMethods() const { return hook; }
    void OnRawInput(TInput* input);
    void OnKeyEvent(const TInputKeyEvent& event);

    // Buffered (text) input.
    int BufferedInputEnable();
    int BufferedInputDisable();
    const TInputKeyEvent* GetBufferedInput();
    int GetBufferedInputCount() const { return ringCount; }

    // Pointer and cursors.
    void SetCursorPosition(int x, int y);
    const float* GetCursorPosition() const { return pointer; }
    // The pointer left the window: a cursor that follows it is not drawn until it moves inside again.
    void OnPointerLeft() { pointerInside = 0; }
    // Whether the pointer has a position in the window (it moved inside since it last left it, or at all).
    bool IsPointerInside() const { return pointerInside != 0; }
    TInputCursor* FindCursor(TName name);
    void SetActiveCursor(TInputCursor* cursor);
    TInputCursor* GetActiveCursor() const;
    int GetCursorCount() const { return cursors.GetCount(); }
    TInputCursor* GetCursor(int index) const { return cursors[index]; }
    void _RestoreBinds();
    void _RelinkActionGroups();
    void _SortActionGroups();
    int GetSortedGroupCount() const { return sortedGroups.GetCount(); }
    int GetSortedGroup(int index) const { return sortedGroups[index]; }
    TPickRay GetPointerRay(const float* screen);

    // The window was activated: every driver is reset, so that keys held meanwhile do not stay down.
    void OnDeviceActivate();

    // Binds across repository loads.
    void _SaveBinds();
    void _RestoreBind(int hint, TInputAction* action);
    void _ClearLoadedActionInputs();
    // Refreshes the environment entry of every action.
    void _UpdateEnvironment();
    // Writes one "action.bind" line per bound action.
    void WriteBinds(TStream* stream);

    // TManager
    int InitializeManager() override;
    void FinalizeManager() override;
    void BeginManager() override;
    void UpdateManager(float step) override;
    void RenderManager() override;

    // TClusterManager: the action index as one raw-data section.
    int SetArray(int classId, void* elements, int count) override;
    int GetSectionCount() override;
    int GetSectionsSize() override;
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;

    // TClusterMethods
    void OnClusterClear() override;
    // Restores the snapshot's binds; bound actions the load did not bring are created again.
    void OnClusterLoad() override;
    // TResourceMethods
    void OnRepositoryLoad(const char* name) override;

public:
    using TActionIndex = SSet<TMapKey<TName, int32_t>, kInputMaxActions, TName, 0>;

    MArray<TInputAction, 1, 1024> actions;
    TActionIndex actionIndex;
    MArray<TInputActionGroup, 1, 1024> groups;
    SArray<int32_t, kInputMaxGroups, 0> sortedGroups;
    int32_t groupsSorted;
    MArray<TInputCursor, 1, 1024> cursors;
    int32_t activeCursor;
    MArray<TInputObject, 1, 1024> objects;
    SArray<TInputBindSnapshot, kInputMaxActions, 0> snapshot;
    TInputMethods* hook;
    SArray<TInputMethods*, kInputMaxListeners, 0> listeners;
    int32_t bufferedUse;
    TInputKeyEvent ring[kInputRingSize];
    int32_t ringWrite;
    int32_t ringRead;
    int32_t ringCount;
    SArray<TInputFocus*, kInputMaxFocusObjects, 0> focus[kInputFocusLevels];
    float pointer[4];
    int32_t pointerInside;

private:
    void _CheckLock(const char* method);
    // The stored section: reserved word, count, then (hash, index) pairs.
    uint32_t section[2 + 2 * kInputMaxActions];
};

// The input manager (registered as "Input").
extern TInputManager* gInputManager;
