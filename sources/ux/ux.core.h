#pragma once
// The control core of the UX toolkit.
//
// UX::TControl is the base of every control: a node of a tree (parent, ordered children) with a
// name, a class name, a style and state flags. It lays itself out inside its parent's content
// rectangle from reference units (a 1920 x 1200 screen), animates between six visual states by
// timed transitions taken from its style, draws a background image, a state image and its own
// content, and passes its children to the same steps. Controls are cluster records: layouts are
// loaded raw and receive their class's virtual table (ux.controlmanager.h).
//
// The operations are spread over ux.core.cpp (tree, layout, style, transitions), ux.state.cpp
// (show, hide, enable, focus, tab order, the update pass and drawing) and ux.events.cpp (events,
// the pointer pass, named actions).

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/memory.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"
#include "engine/system/inputbind.h"
#include "ux/ux.text.h"
#include "ux/ux.texture.h"
#include "ux/ux.types.h"

class TGameSound;

namespace UX
{
class TControl;

// Control flags.
enum : uint32_t
{
    kEnabled = 0x1,
    kParentEnabled = 0x2,
    kVisible = 0x4,
    kHiding = 0x8,
    kParentVisible = 0x10,
    kActive = 0x20,
    kTabStop = 0x40,
    kFocused = 0x80,
    kChildFocused = 0x100,
    kPointerTransparent = 0x200,
    kToolTip = 0x400,
    kKeepsCapture = 0x800,
    kPart = 0x1000,
    kActionsFromChildren = 0x2000,
    kUpdateHidden = 0x4000,
    kPressed = 0x8000,
    kHovered = 0x10000,
    kPressedInside = 0x20000,
    kChildHovered = 0x40000,
    kChildEntered = 0x80000,
    kHitOutsideParent = 0x100000,
    kNoClip = 0x200000,
    kClip = 0x400000,
    kFixedLayout = 0x800000,
    kPointerInside = 0x1000000,
    kPointerWhenDisabled = 0x2000000,
    kPassPointer = 0x4000000,
    kChanged = 0x8000000,
    kSizeSet = 0x10000000,
    kPositionSet = 0x20000000,
};

// Visual states (index of the state images, of the style's transitions and of State).
enum : int32_t
{
    kStateHidden = 0,
    kStateFocused = 1,
    kStateNormal = 2,
    kStatePressed = 3,
    kStateDisabled = 4,
    kStateHover = 5,
    kStateCount = 6,
    kStateNone = 6,  // TargetState only: no transition runs
};

// Edge bits of TEdges; anchors also use the two centre bits (their fractions lie in left and top).
enum : uint32_t
{
    kEdgeLeft = 0x1,
    kEdgeRight = 0x2,
    kEdgeTop = 0x4,
    kEdgeBottom = 0x8,
    kAnchorCenterY = 0x10,
    kAnchorCenterX = 0x20,
};

// Transition record flags.
enum : uint32_t
{
    kTransitionScale = 0x20,     // the transition into this state animates the scale
    kTransitionUnused = 0x1000,  // the state is not used: a transition to it goes to Normal
};

enum
{
    kClassControl = -1,
    kClassTransitionStyle = 228,
    kClassCheckBox = 231,
    kClassSimpleToolTip = 249,
    kClassGameSound = 111,
    kClassTexture = 36,
    kControlMaxActions = 8,
    kEventHandlers = 2,  // per list; an event has two lists
};

// Reference resolution of layouts.
constexpr float kReferenceWidth = 1920.0f;
constexpr float kReferenceHeight = 1200.0f;

// Edges: flags, then left, top, right, bottom; an unset edge reads as 0.
struct TEdges
{
    uint32_t flags;
    float left, top, right, bottom;

    float Left() const { return (flags & kEdgeLeft) ? left : 0.0f; }
    float Top() const { return (flags & kEdgeTop) ? top : 0.0f; }
    float Right() const { return (flags & kEdgeRight) ? right : 0.0f; }
    float Bottom() const { return (flags & kEdgeBottom) ? bottom : 0.0f; }
};
ONDA_STORED_LAYOUT(TEdges, 20, left, 4, top, 8, right, 12, bottom, 16);

// The attributes of one visual state (a style holds six; a control its authored Layout and the
// Current record in effect this frame).
struct TTransition
{
    TTransition();

    uint32_t Flags;
    TRect Offset;  // added to the rectangle in the state; in Layout the position and size themselves
    TColor Color;
    float Scale[2];
    TImage _Image;
    TEdges Margin;     // rectangle to FrameRect
    TEdges Padding;    // FrameRect to ContentRect
    TEdges HitMargin;  // FrameRect to the hit rectangle (not scaled)
    TName Font;        // 0: no text is drawn
    TColor TextColor;
    float FontSize;
    uint32_t TextFormat;  // alignment flags of the text drawing
    float Duration;       // seconds a transition into the state takes
};
ONDA_STORED_LAYOUT(TTransition, 172, Offset, 4, Color, 20, Scale, 36, _Image, 44, Margin, 80, Padding, 100, HitMargin,
                   120, Font, 140, TextColor, 144, FontSize, 160, TextFormat, 164, Duration, 168);

// A named style: clip margins, the six state records and the click sound.
struct TTransitionStyle
{
    TTransitionStyle();

    // The class registration (class 228).
    static TClassInfo* GetClassInfo();
    // The style of controls that have none: six default state records.
    static const TTransitionStyle& GetDefault();

    TName Name;
    TEdges ClipMargin;
    TTransition aTransition[kStateCount];
    TGameSound* pSoundOnClick;
};
ONDA_STORED_LAYOUT(TTransitionStyle, 1060, ClipMargin, 4, aTransition, 24, pSoundOnClick, 1056);

// One handler slot of an event: a heap-allocated bound call.
class TEventCallback
{
public:
    // A bound call. Executing the base is the fatal error "unimplemented".
    class TObjectBase
    {
    public:
        virtual ~TObjectBase() {}
        virtual bool IsValid() const { return false; }
        virtual int Execute(TControl* sender, void* argument);
        virtual int Execute(void* argument);
    };

    // A member function of an owner: int (Owner::*)(Sender*, Argument*).
    template <class Owner, class Sender, class Argument>
    class TObject2 : public TObjectBase
    {
    public:
        using TMethod = int (Owner::*)(Sender*, Argument*);
        TObject2(Owner* o, TMethod m) : owner(o), method(m) {}
        bool IsValid() const override { return owner != nullptr; }
        int Execute(TControl* sender, void* argument) override
        {
            return owner ? (owner->*method)(static_cast<Sender*>(sender), static_cast<Argument*>(argument)) : 0;
        }
        using TObjectBase::Execute;

        Owner* owner;
        TMethod method;
    };

    TEventCallback() : object(nullptr) {}
    ~TEventCallback() { Release(); }
    TEventCallback(const TEventCallback&) = delete;
    TEventCallback& operator=(const TEventCallback&) = delete;

    void Release();

    TObjectBase* object;
};
static_assert(sizeof(TEventCallback) == 4);

// One event of a control: two lists of at most two handlers each; a third handler in one list is
// the fatal error "count too big".
class TEventCallbackList
{
public:
    using TList = SArray<TEventCallback, kEventHandlers, 1>;

    // Appends a handler to a list (0 or 1) unless the same owner and member function are in it.
    template <class Owner, class Sender, class Argument>
    void Add(Owner* owner, int (Owner::*method)(Sender*, Argument*), int list = 0)
    {
        TList& l = aList[list ? 1 : 0];
        if (IndexOf(owner, method, list) >= 0)
            return;
        l.Add().object = New<TEventCallback::TObject2<Owner, Sender, Argument>>(owner, method);
    }
    // The index of the handler of that owner and member function in a list, or -1.
    template <class Owner, class Sender, class Argument>
    int IndexOf(Owner* owner, int (Owner::*method)(Sender*, Argument*), int list = 0) const
    {
        using TBound = TEventCallback::TObject2<Owner, Sender, Argument>;
        const TList& l = aList[list ? 1 : 0];
        for (int i = 0; i < l.count; ++i)
            if (auto* bound = dynamic_cast<const TBound*>(l.items[i].object))
                if (bound->owner == owner && bound->method == method)
                    return i;
        return -1;
    }
    // Calls every set handler of the first list in order, then of the second; the result is that
    // of the last call (0 without handlers).
    int Fire(TControl* sender, void* argument);
    // Whether either list holds a handler.
    bool HasHandlers() const { return aList[0].count > 0 || aList[1].count > 0; }
    // Releases every handler.
    void Clear();

    TList aList[2];
};
static_assert(sizeof(TEventCallbackList) == 24);

// A named action of a control: its name, scope (0 while the control holds the keyboard focus, 1
// while the focus lies inside it, 2 while its form is the top form, 3 always) and key binding.
struct TNamedAction
{
    TName name;
    int32_t scope;
    TInputBind bind;
};
ONDA_STORED_LAYOUT(TNamedAction, 20, scope, 4, bind, 8);

// The tooltip a control shows (its record begins with these fields; the tooltip classes give the
// operations).
class TToolTip
{
public:
    virtual void Update(float step) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The pointer entered or left the owner control.
    virtual void Begin(TControl* owner, TMouse* mouse) = 0;
    virtual void End(TControl* owner, TMouse* mouse) = 0;

    float showDelay;
    float displayTime;
    uint8_t enabled;
    uint8_t _pad[3];
    int32_t shown;
    float showCountdown;
    float hideCountdown;
    float offsetX;
    float offsetY;

protected:
    TToolTip()
        : showDelay(0.5f), displayTime(0.0f), enabled(1), _pad{}, shown(0), showCountdown(0.0f), hideCountdown(0.0f),
          offsetX(0.0f), offsetY(0.0f)
    {
    }
    ~TToolTip() {}
};
ONDA_STORED_LAYOUT(TToolTip, 36, showDelay, 4, displayTime, 8, enabled, 12, shown, 16, showCountdown, 20, hideCountdown,
                   24, offsetX, 28, offsetY, 32);

// The root class of the toolkit.
class TObject
{
public:
    virtual ~TObject() {}
};

class TControl : public TObject
{
public:
    // The base of a layout handed to UpdateSizeEvent's handlers, which may change it.
    struct TUpdateSizeArgs
    {
        float x, y, width, height;
        float scaleX, scaleY;
    };

    TControl();
    ~TControl() override;

    // ---- virtual operations, in slot order ----
    virtual void SetText(const TLocalization& text) {}
    // Once after the layout is loaded (InitializeTree).
    virtual void Initialize() {}
    // Registers the class's default named actions.
    virtual void RegisterActions() {}
    // The check-box family copies its state images here.
    virtual void UpdateStateImages() {}
    virtual void OnShow() {}
    virtual void OnHide() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    // Per-frame work after the control's layout; changed is 0 only when nothing visible changed.
    virtual void Update(TMouse* mouse, float step, int changed) {}
    // Draws the class's own content (text, items).
    virtual void RenderContent() {}
    virtual void OnRefresh() {}
    virtual void OnClick(TMouse* mouse) {}
    virtual void OnPointerUp(TMouse* mouse) {}
    virtual void OnPointerDown(TMouse* mouse) {}
    virtual void OnMouseEnter(TMouse* mouse) {}
    virtual void OnMouseLeave(TMouse* mouse) {}
    // Composites take their parts from their own children and settings from the source.
    virtual void OnClone(TControl* source) {}
    // A named action on the control; 0 means handled.
    virtual int OnAction(TControl* sender, TName action) { return 0; }

    // ---- tree ----
    void AddChild(TControl* child);
    void RemoveChild(TControl* child);
    // The first control of the subtree (this control first, then each child's subtree) with the name.
    TControl* FindControl(TName name);
    bool IsDescendantOf(const TControl* control) const;
    // The pointer is over it or a child, or the keyboard focus lies on it or inside it: then the
    // scroll keys and the wheel move it.
    bool IsPointedOrFocused() const;

    // ---- state queries ----
    bool IsShown() const { return (Flags & (kVisible | kParentVisible)) == (kVisible | kParentVisible); }
    bool IsEffectivelyEnabled() const { return (Flags & (kEnabled | kParentEnabled)) == (kEnabled | kParentEnabled); }
    bool IsClass(TName name) const { return ClassName == name; }

    // ---- geometry (reference units unless said otherwise) ----
    void SetPosition(float x, float y);
    // -1 takes the pixel size of the Normal state image's texture.
    void SetSize(float width, float height);
    void SetBounds(float x, float y, float width, float height, int rederive);
    // A pixel rectangle, divided by the current scale; the set anchors are re-derived.
    void SetRect(const TRect& pixels);
    void SetAnchorLeft(float value);
    void SetAnchorRight(float value);
    void SetAnchorTop(float value);
    void SetAnchorBottom(float value);
    // The position that puts the control at the fractions of its parent's free space.
    void GetAlignedPosition(float fractionX, float fractionY, float* x, float* y);
    void SetAlignedPosition(float fractionX, float fractionY);
    void SetSizeFromImage(const TImage& image);
    void SetBackgroundImage(const TImage* image, int fit);
    void SetBackgroundTexture(TTexture* texture, int fit);
    void SetStateTextures(TTexture* texture, int fit);
    void UpdateLayout(int recurse);
    // The scale the layout gives the control in its parent now (its own and its parent's scale, then
    // its scale mode): screen pixels per reference unit. Divides pixel places into its units.
    void GetLayoutScale(float* sx, float* sy) const;
    void _ApplyScaleMode(float width, float height, float* sx, float* sy) const;
    void Refresh();

    // ---- style and visual states ----
    void ApplyStyle(TName styleName);
    // pStyle; without one the style "<class name>Default" is applied first (null when none exists).
    TTransitionStyle* GetStyle();
    void UpdateState(int immediate, int relayout);
    void StartTransition(int state, int immediate, int relayout);
    // Current from Layout and the style, running the transition by the time step.
    void _TransitionStep(float step, int relayout);
    // The style whose transitions drive the control: pStyle, or the default style.
    const TTransitionStyle& _Style() const { return pStyle ? *pStyle : TTransitionStyle::GetDefault(); }

    // ---- state operations (ux.state.cpp) ----
    // mode 0: nothing when already visible; 1: the parent's visibility; 2: forced, in Normal at once.
    void Show(int mode);
    void Hide(int immediate);
    void Enable();
    void Disable();
    void Activate();
    void Deactivate(int allAncestors);
    // 0 when a control on the way up took the focus; 1 when it already held it or none could.
    int SetFocus();
    void KillFocus();
    void SetPressed(int pressed, int immediate);
    TControl* NextTabStop(int index);
    TControl* PrevTabStop(int index);
    void InitializeTree();
    void UpdateTree(TMouse* mouse, float step);
    void Render();
    void SetClip(int on);
    void _FinishHide();
    void _SetParentVisible(int visible, int mode);

    // ---- events, pointer and named actions (ux.events.cpp) ----
    // Appends a named action bound to a key text ("shift+Tab"); a ninth is refused.
    void AddAction(TName action, const char* binding, int scope);
    void AddAction(TName action, TName binding, int scope) { AddAction(action, binding.GetString(), scope); }
    // The keys of a value control (slider, selector, track bar): "Left" and "Right" while the focus
    // lies on it or inside it (its arrow buttons).
    void AddValueKeys();
    // The keys of a scrolled list (grid, panel): "ScrollUp" and "ScrollDown" by Up and Down while the
    // focus lies inside it, and by the wheel (which moves it while the pointer is over it).
    void AddScrollKeys();
    // 0 when handled.
    int ExecuteAction(TControl* sender, TName action, int fromChild);
    void HandleMouse(TMouse* mouse, int insideParent);
    void ClearEnterFlags();

    // The record check of a loaded control: run-time fields that stored data cannot hold are
    // cleared, counts and states brought into range.
    void _CheckRecord();
    // What a loaded control took at run time (event handlers, owned texts) is given back before its
    // record goes with the layout; the record stays valid, with empty events.
    void _Release();
    // A loaded reference that names no record of the class becomes null (with an error line).
    void _CheckReference(void** reference, int classId, const char* what);

    // The registration of UX::TControl (class -1) and the 15 reference fields every control class
    // repeats under a prefix ("UX::TControl::").
    static TClassInfo* GetClassInfo();
    static void AddControlMembers(TClassInfo* info, const char* prefix);

private:
    void _ComputeRects();
    void _RederiveAnchors();
    void _Enter(TMouse* mouse);
    void _Leave(TMouse* mouse);
    void _ButtonStep(TMouse* mouse);
    void _ClipStage(int stage);
    void _DrawImages();

public:
    TName ClassName;
    int32_t ClipStage;
    TName Name;
    TName StyleName;
    uint32_t Flags;
    int32_t TabIndex;
    TTransitionStyle* pStyle;
    TImage aTransitionImage[kStateCount];
    int32_t State;
    int32_t TargetState;
    float TransitionTime;
    float TransitionLeft;
    TTransition Layout;
    TTransition Current;
    TRect FrameRect;
    TRect ContentRect;
    TEdges Anchors;
    int32_t _reserved;
    int32_t ScaleMode;
    TControl* pParent;
    int32_t ChildCount;
    struct
    {
        TControl* pFirst;
        TControl* pLast;
    } lChild;
    TControl* pNext;
    TControl* pPrev;
    TToolTip* pToolTip;
    TLocalization ToolTipText;
    TImage BackgroundImage;
    SArray<TNamedAction, kControlMaxActions, 0> aAction;
    TEventCallbackList ClickEvent;
    TEventCallbackList PointerDownEvent;
    TEventCallbackList PointerUpEvent;
    TEventCallbackList RenderBeginEvent;
    TEventCallbackList RenderBackgroundEvent;
    TEventCallbackList RenderEndEvent;
    TEventCallbackList ActivateEvent;
    TEventCallbackList DeactivateEvent;
    TEventCallbackList ShowEvent;
    TEventCallbackList HideEvent;
    TEventCallbackList MouseEnterEvent;
    TEventCallbackList MouseLeaveEvent;
    TEventCallbackList VisibilityEvent;
    TEventCallbackList EnableEvent;
    TEventCallbackList UpdateSizeEvent;
    TEventCallbackList UpdateEvent;
    TEventCallbackList ActionEvent;
    void* pUserObject;
    int32_t UserData;
};
ONDA_STORED_LAYOUT(TControl, 1320, ClassName, 4, ClipStage, 8, Name, 12, StyleName, 16, Flags, 20, TabIndex, 24, pStyle,
                   28, aTransitionImage, 32, State, 248, TargetState, 252, TransitionTime, 256, TransitionLeft, 260,
                   Layout, 264, Current, 436, FrameRect, 608, ContentRect, 624, Anchors, 640, _reserved, 660, ScaleMode,
                   664, pParent, 668, ChildCount, 672, lChild, 676, pNext, 684, pPrev, 688, pToolTip, 692, ToolTipText,
                   696, BackgroundImage, 704, aAction, 740, ClickEvent, 904, ActionEvent, 1288, pUserObject, 1312,
                   UserData, 1316);

// Class names the toolkit compares.
inline constexpr TName kNameForm = TName::FromText("TForm");
inline constexpr TName kNameCheckBox = TName::FromText("TCheckBox");
inline constexpr TName kNameRadioButton = TName::FromText("TRadioButton");
inline constexpr TName kNameStacker = TName::FromText("TStacker");
}  // namespace UX
