#pragma once
// UI elements of the UI event manager: a tree of rectangles laid out by anchors and docks inside their
// parent's content rectangle, with components that draw them and handlers of the manager's events.
// Element classes, and who creates and attaches elements, are the element code's; the manager only
// reads and maintains the state below.

#include <cstdint>
#include <vector>

struct TUIPointerState;
class TUIElement;

// Element flags.
enum : uint32_t
{
    kUIKeepsNothing = 0x1,        // keeps neither the capture nor the focus (as 0x4)
    kUIHidden = 0x2,
    kUIKeepsNothingToo = 0x4,
    kUIHiddenWithParent = 0x8,    // drawn while the parent's draw record is passive
    kUIHitWhileHidden = 0x10,
    kUITransition = 0x20,         // hit, given events and drawn (passive) while hidden
    kUITransitionSilent = 0x40,   // the end of the transition fires no notification
    kUISwapX = 0x80,              // left and right margins swapped
    kUISwapY = 0x100,             // top and bottom margins swapped
    kUIHovered = 0x800,
    kUIOverUI = 0x1000,           // the pointer inside it counts as over the UI
    kUICaptureNotOverUI = 0x2000,
    kUIFocusable = 0x4000,
    kUIModal = 0x8000,
    kUILayoutRunning = 0x10000,
    kUILayoutAgain = 0x20000,
    kUIDeletePending = 0x40000,
    kUINotifyPending = 0x80000,
    kUIDisabledBits = kUIHidden | kUIHiddenWithParent | kUIDeletePending,
};

// Handler lists of an element.
enum
{
    kUIOnFrame,
    kUIOnShown,
    kUIOnHidden,
    kUIOnDown,
    kUIOnHeld,
    kUIOnUp,
    kUIOnEnter,
    kUIOnOver,
    kUIOnLeave,
    kUIHandlerLists,
};

// Action handler maps: InputDown, InputHeld, InputUp.
enum
{
    kUIActionDown,
    kUIActionHeld,
    kUIActionUp,
    kUIActionMaps,
};

// The layout word: bits 0-3 x anchor, 4-7 width mode, 8-11 y anchor, 12-15 height mode, 16-19 dock.
struct TUILayout
{
    uint32_t mode;
    float x, width, y, height;

    static uint32_t Mode(int xAnchor, int widthMode, int yAnchor, int heightMode, int dock)
    {
        return uint32_t(xAnchor) | uint32_t(widthMode) << 4 | uint32_t(yAnchor) << 8 | uint32_t(heightMode) << 12 |
               uint32_t(dock) << 16;
    }
    int XAnchor() const { return int(mode & 15); }
    int WidthMode() const { return int((mode >> 4) & 15); }
    int YAnchor() const { return int((mode >> 8) & 15); }
    int HeightMode() const { return int((mode >> 12) & 15); }
    int Dock() const { return int((mode >> 16) & 15); }
};
static_assert(sizeof(TUILayout) == 20);

// Margins of an element: bit 0 outer margins present, bit 1 inner margins present; left, top, right,
// bottom each.
struct TUIMarginStyle
{
    uint32_t flags;
    float outer[4];
    float inner[4];
};

// What an element's draw hands its components and children: the element, whether it is drawn and
// passive, its content origin and its frame and content rectangles (left, top, right, bottom).
struct TUIDrawRecord
{
    TUIElement* element;
    int drawable;
    int passive;
    float originX, originY;
    float frame[4];
    float content[4];
};

class TUIEventHandler
{
public:
    virtual ~TUIEventHandler() {}
    // With the pointer state, or (shown and hidden) with the element.
    virtual void Handle(TUIPointerState* state, TUIElement* element) = 0;
};

class TUIElementComponent
{
public:
    virtual ~TUIElementComponent() {}
    virtual void Step(TUIPointerState* state) {}
    virtual void DrawBefore(TUIDrawRecord* record) {}
    virtual void DrawAfter(TUIDrawRecord* record) {}
    virtual void BeforeLayout(TUIElement* element) {}

    TUIElementComponent* pNext = nullptr;
};

struct TUIActionHandlers
{
    uint32_t hash;
    std::vector<TUIEventHandler*> handlers;
};

class TUIElement
{
public:
    TUIElement();
    // Leaves its parent's children or the manager's root list.
    virtual ~TUIElement();
    // The layout of the element and its children is done.
    virtual void OnLayoutDone() {}

    // Lays the element out and stacks it into the rectangle (left, top, right, bottom), which docked
    // elements shrink; flag 0 runs the layout-done notification.
    void Layout(float rect[4], int flag);
    void Draw(TUIDrawRecord* parent);
    // Appends a child (taken from its former parent or the root list).
    void AddChild(TUIElement* child);
    void AddHandler(int list, TUIEventHandler* handler) { handlers[list].push_back(handler); }
    // Keeps the map sorted by hash.
    void AddActionHandler(int map, uint32_t hash, TUIEventHandler* handler);
    // The handlers of an action hash (found by bisection), or null.
    const std::vector<TUIEventHandler*>* FindActionHandlers(int map, uint32_t hash) const;

    bool IsEnabled() const { return !(flags & kUIDisabledBits); }
    // The margins of a side: 0 left, 1 top, 2 right, 3 bottom, swapped by 0x80 / 0x100.
    float Outer(int side) const;
    float Inner(int side) const;
    float ContentWidth() const { return width - Outer(0) - Outer(2) - Inner(0) - Inner(2); }
    float ContentHeight() const { return height - Outer(1) - Outer(3) - Inner(1) - Inner(3); }

public:
    uint32_t flags;
    TUIElement* parent;
    std::vector<TUIElement*> children;
    float x, y;
    float absoluteX, absoluteY;
    float width, height;
    TUILayout layout;
    float scale, effectiveScale;
    const TUIMarginStyle* marginStyle;
    TUIElementComponent* components;
    std::vector<TUIEventHandler*> handlers[kUIHandlerLists];
    std::vector<TUIActionHandlers> actions[kUIActionMaps];

private:
    float _Margin(const float* values, uint32_t present, int side) const;
};
