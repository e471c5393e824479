#pragma once
// The engine's UI event manager ("UI"). It owns a tree of UI elements and, every frame, turns the
// pointer (the input manager's "Mouse" cursor and its first three actions) and the pressed input
// actions into events for the elements under the pointer and the focused element: Enter, Over,
// Leave, Down, Held, Up and InputDown, InputHeld, InputUp. It keeps the hovered, pressed, focused,
// captured and modal state, lays the tree out in a virtual resolution, draws it through the canvas
// with the mouse cursor on top, and takes part in the input focus levels (level 4) so that game input
// is held back while the pointer is over the UI. It also holds the loaded icon, text and item styles
// of the game's interface. The retained-mode UX toolkit is a separate system.

#include <cstdint>
#include <vector>

#include "core/cluster/cluster.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/marray.h"
#include "engine/input/input.h"
#include "engine/render/device.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "engine/ui/uielement.h"

class TTexture;
class TTextureFont;
class TGameSound;
class TUIManager;

// Hit entry flags.
enum : uint32_t
{
    kUIEntryInside = 0x1,
    kUIEntryPassive = 0x2,
    kUIEntryFocused = 0x4,   // at or after the focused element in pass order
    kUIEntryModal = 0x8,     // at or after the modal element in pass order
    kUIEntryActions = 0x10,  // action events delivered to it this frame
};

enum
{
    kUIPassFocused = 0x4,  // the pass is inside the focused element's subtree
    kUIActionReferences = 14,
    kUIIconSlots = 5,
};

struct TUIHitEntry
{
    TUIElement* element;
    float x, y;  // the pointer relative to the element's rectangle less its outer margins
    uint32_t flags;
};

class TUIManagerEvent;

// The pointer state handed to every event operation.
struct TUIPointerState
{
    float frameTime;
    int32_t current;  // the hit entry being delivered to
    uint32_t passFlags;
    float x, y;       // UI units
    // Button bits: bit 0 the cursor's first action, bit 2 its second, bit 1 its third.
    uint32_t pressed, held, released;
    TUIManagerEvent* event;
    DArray<TUIHitEntry> hits;
    DArray<int32_t> focusChain;
    DArray<TUIManagerEvent*> active;
    DArray<TUIManagerEvent*> activeActions;

    TUIHitEntry& Current() { return hits[current]; }
};

// An event of the manager; each appends itself to the manager's event list.
class TUIManagerEvent
{
public:
    explicit TUIManagerEvent(TUIManager* manager);
    virtual ~TUIManagerEvent() {}
    // Becomes active (the pointer events by their button bits, the action events by the actions).
    virtual void Prepare(TUIPointerState* state) { isActive = 1; }
    virtual int IsInput() { return 0; }
    // Delivers the event to the pointer state's current entry; clearing isActive stops it.
    virtual void Deliver(TUIPointerState* state) = 0;

    TUIManager* manager;
    int32_t isActive;
};

class TUIManagerEventEnter : public TUIManagerEvent
{
public:
    using TUIManagerEvent::TUIManagerEvent;
    void Deliver(TUIPointerState* state) override;
};

class TUIManagerEventOver : public TUIManagerEvent
{
public:
    using TUIManagerEvent::TUIManagerEvent;
    void Deliver(TUIPointerState* state) override;
};

class TUIManagerEventLeave : public TUIManagerEvent
{
public:
    using TUIManagerEvent::TUIManagerEvent;
    void Prepare(TUIPointerState* state) override
    {
        isActive = 1;
        leaveBehind = 0;
    }
    void Deliver(TUIPointerState* state) override;
    // Every hovered element behind leaves.
    int32_t leaveBehind = 0;
};

// Down, Held and Up: active when a button was pressed, is held or was released.
class TUIManagerEventButton : public TUIManagerEvent
{
public:
    TUIManagerEventButton(TUIManager* manager, int kind) : TUIManagerEvent(manager), kind(kind) {}
    void Prepare(TUIPointerState* state) override;
    void Deliver(TUIPointerState* state) override;
    int kind;  // kUIOnDown, kUIOnHeld, kUIOnUp
};

class TUIManagerEventDown : public TUIManagerEventButton
{
public:
    explicit TUIManagerEventDown(TUIManager* manager) : TUIManagerEventButton(manager, kUIOnDown) {}
};
class TUIManagerEventHeld : public TUIManagerEventButton
{
public:
    explicit TUIManagerEventHeld(TUIManager* manager) : TUIManagerEventButton(manager, kUIOnHeld) {}
};
class TUIManagerEventUp : public TUIManagerEventButton
{
public:
    explicit TUIManagerEventUp(TUIManager* manager) : TUIManagerEventButton(manager, kUIOnUp) {}
};

// The action events: the name hashes of the actions pressed, down or released this frame.
template <int Map>
class TUIManagerEventInputBase : public TUIManagerEvent
{
public:
    using TUIManagerEvent::TUIManagerEvent;
    void Prepare(TUIPointerState* state) override;
    int IsInput() override { return 1; }
    void Deliver(TUIPointerState* state) override;
    DArray<uint32_t> hashes;
};
using TUIManagerEventInputDown = TUIManagerEventInputBase<kUIActionDown>;
using TUIManagerEventInputHeld = TUIManagerEventInputBase<kUIActionHeld>;
using TUIManagerEventInputUp = TUIManagerEventInputBase<kUIActionUp>;

// Receives buffered key events while element code asks for text input.
class TUIKeyListener
{
public:
    virtual ~TUIKeyListener() {}
    virtual void OnKey(const TInputKeyEvent& event) = 0;
};

// The style classes of the game's interface, kept in the manager's arrays. Their references lead the
// records; the rest is kept raw for the interface code.
struct TUITextStyle
{
    TTextureFont* pTextureFont;
    uint8_t data[48];

    static TClassInfo* GetClassInfo();
};
static_assert(sizeof(TUITextStyle) == 52);

struct TUIIcon
{
    TTexture* pDefaultTexture;
    TUITextStyle* pDefaultTextStyle;
    TTexture* aTexture[kUIIconSlots];
    TUITextStyle* aTextStyle[kUIIconSlots];
    TGameSound* pSoundOnClick;
    uint8_t data[208];

    static TClassInfo* GetClassInfo();
};
static_assert(sizeof(TUIIcon) == 260);

class TUIManager : public TManager,
                   public TDeviceMethods,
                   public TClusterMethods,
                   public TResourceMethods,
                   public TInputFocus
{
public:
    TUIManager();
    ~TUIManager() override;

    // ---- TManager ----
    void BeginManager() override;
    void UpdateManager(float step) override;
    void RenderManager() override;

    // ---- TDeviceMethods ----
    void OnDeviceReset() override { _RelayoutRoots(); }
    void OnDeviceCreate() override { _RelayoutRoots(); }

    // ---- TClusterMethods ----
    void OnClusterClear() override;
    void OnClusterLoad() override;

    // ---- TInputFocus ----
    int WantsFocus() override;
    int BlocksLowerLevels() override { return 1; }
    int KeepOnClusterClear() override { return 1; }
    int OnFocusGained() override;
    void OnFocusLost() override { hasFocus = 0; }
    void Update(float) override {}

    // ---- the tree ----
    void AddRoot(TUIElement* element);
    // Moves the element to the end of its parent's children (or of the root list).
    void Raise(TUIElement* element);
    // The scale and layout size for a screen (reference size or not).
    void ComputeScale(float screenWidth, float screenHeight);
    // The pointer pass over the tree with the pointer state as it is.
    void PointerPass();

    static bool ShowsUI();

public:
    DArray<TUIManagerEvent*> events;
    TUIManagerEventEnter enterEvent{this};
    TUIManagerEventOver overEvent{this};
    TUIManagerEventLeave leaveEvent{this};
    TUIManagerEventDown downEvent{this};
    TUIManagerEventHeld heldEvent{this};
    TUIManagerEventUp upEvent{this};
    TUIManagerEventInputDown inputDownEvent{this};
    TUIManagerEventInputHeld inputHeldEvent{this};
    TUIManagerEventInputUp inputUpEvent{this};
    std::vector<TUIElement*> roots;
    TUIElement* capture;
    TUIElement* focused;
    int32_t pointerOverUI;
    TUIElement* modal;
    TInputAction* aAction[kUIActionReferences];
    MArray<TUIIcon, 1, 4096> icons;
    MArray<TUITextStyle, 1, 4096> textStyles;
    TInputCursor* cursor;
    float referenceWidth, referenceHeight;
    float layoutWidth, layoutHeight;
    float scale;
    int32_t textInputRequest;
    int32_t passDone;
    std::vector<TUIKeyListener*> keyListeners;
    int32_t hasFocus;
    TUIPointerState pointer;

private:
    void _FindCursor();
    void _TextInput();
    void _ElementPass(std::vector<TUIElement*>& list, int* hitByPointer);
    void _Deliver();
    void _ScreenSize(float* width, float* height);
    void _RelayoutRoots();
    // Buffered input switched on by this manager (enabled once per text-input request).
    int32_t bufferedOn;
};

// The UI manager (registered as "UI").
extern TUIManager* gUIManager;
