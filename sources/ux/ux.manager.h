#pragma once
// The UX manager ("UX"): runs the toolkit. It keeps the control managers of the control classes and
// the instance table of the game objects bound to layouts; it is the cluster manager of the layouts'
// styles, instance objects and its own section (the controls whose form-wide and global named
// actions are tested every frame); it keeps the keyboard focus, the pointer capture, the modal form
// and the pressed control; it queues the key events of the input manager and routes, every frame,
// named actions, mouse buttons and the pointer into the control trees of its two layers; it binds
// the pages of the most used texture fonts to the UX shader; it updates and draws the layers with
// the full-screen fader and the mouse cursor.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sset.h"
#include "engine/input/input.h"
#include "engine/localization/localization.h"
#include "engine/render/device.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "ux/controls/ux.control.combobox.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.core.h"
#include "ux/ux.services.h"
#include "ux/ux.texture.h"

class TTextureFont;
struct TInputCursor;

namespace UX
{
class TControlManager;
class TLayer;

enum
{
    kUXClusterId = 226,
    kKeyQueueSize = 16,
    kActionBearingEntries = 256,
    kActionBearingSectionSize = 4 + 8 * kActionBearingEntries,  // 2052
    kFontSetSize = 32,
    kFontSlots = 6,          // UX shader texture slots 6 to 11 hold font pages
    kFontFirstShaderSlot = 6,
    kMouseButtonCount = 3,
};

// Something a layer draws over its forms (the fader).
class TEffect
{
public:
    virtual ~TEffect() {}
    virtual void Start(int mode) = 0;
    virtual void Finish() = 0;
    virtual bool IsActive() = 0;
    virtual void Update(float step) = 0;
    virtual void Render() = 0;
};

// Modes of the fader.
enum : int32_t
{
    kFaderCovered = 0,
    kFaderCovering = 1,
    kFaderOff = 2,
    kFaderUncovering = 3,
};

// A black rectangle over the whole screen that fades in (mode 1, then stays covered) or out (mode 3,
// then off) over its duration; its completion event fires once when a fade ends (its argument is
// the fader: the event's handlers take controls as senders).
class TFader : public TEffect
{
public:
    TFader() : elapsed(0.0f), duration(1.0f), mode(kFaderOff) {}

    void Start(int newMode) override;
    void Finish() override;
    bool IsActive() override { return mode != kFaderOff; }
    void Update(float step) override;
    void Render() override;

    float elapsed;
    float duration;
    int32_t mode;
    TEventCallbackList completionEvent;
};

// A font of the font sets: its resource, the requests of the frame and the first slot it holds.
struct TFontCache
{
    TTextureFont* font = nullptr;
    int32_t useCount = 0;
    int32_t slot = -1;
};
using TFontSet = SSet<TMapKey<TName, TFontCache>, kFontSetSize, TName, 1>;

// One entry of the action-bearing list: a control's handle and its pointer, resolved on first use.
struct TActionBearing
{
    TClusterHandle handle;
    TControl* pControl;
};
static_assert(sizeof(TActionBearing) == 8);

// The stored section: a count and 256 entries.
struct TActionBearingList
{
    int32_t count;
    TActionBearing entries[kActionBearingEntries];
};
static_assert(sizeof(TActionBearingList) == kActionBearingSectionSize);

}  // namespace UX

class TUXManager : public TManager,
                   public TClusterMethods,
                   public TInputFocus,
                   public TResourceMethods,
                   public TDeviceMethods,
                   public TInputMethods,
                   public TLocalizationMethods,
                   public UX::TManagerState
{
public:
    TUXManager();
    ~TUXManager() override;

    // ---- control managers and instances (static initialisation) ----
    // Appends a control manager; 0, or 1 when the 128 places are taken (refused and logged).
    int RegisterControlManager(UX::TControlManager* manager);
    int GetControlManagerCount() const { return controlManagerCount; }
    UX::TControlManager* GetControlManager(int index) const { return aControlManager[index]; }
    // Gives the instance its number; -1 when the 128 places are taken (refused and logged).
    int RegisterInstance(UX::TInstance* instance);
    // Takes a destroyed instance out of the table (its number stays taken).
    void UnregisterInstance(UX::TInstance* instance);
    // Instances constructed from now on are not registered, for good.
    void CloseInstanceRegistration() { registrationClosed = true; }
    bool IsInstanceRegistrationClosed() const { return registrationClosed; }
    int GetInstanceCount() const { return instanceCount; }
    UX::TInstance* GetInstance(int index) const { return aInstance[index]; }

    // ---- UX::TManagerState ----
    UX::TControl* GetFocus() override { return pFocus; }
    void SetFocus(UX::TControl* control) override;
    UX::TControl* GetCapture() override { return pCapture; }
    void SetCapture(UX::TControl* control) override { pCapture = control; }
    UX::TControl* GetModalForm() override { return pModalForm; }
    void SetModalForm(UX::TControl* control) override { pModalForm = control; }
    UX::TControl* GetPressedControl() override { return pPressedControl; }
    void SetPressedControl(UX::TControl* control) override { pPressedControl = control; }
    UX::TTransitionStyle* FindTransitionStyle(TName name) override;
    UX::TInstanceObject* GetInstanceObject(int sequence) override;
    float GetMinimumLayoutWidth() override { return minimumLayoutWidth; }
    void GetBackBufferSize(int* width, int* height) override;
    UX::TControl* GetLayer(int index) override;
    int GetFontSlot(TTextureFont* font) override;

    // ---- the manager's own operations ----
    // Whether the control's form (or root) is shown and is the top form of layer 0 or 1.
    bool IsTopForm(UX::TControl* control);
    // Hides at once the form of the instance object whose instance shows that layout.
    void HideInstance(TName layoutName);
    // The language textures of every control's images, then the font aliases of the language.
    void UpdateLocalization();
    // Binds the pages of the most used requested fonts to the UX shader (before drawing).
    void AssignFontSlots();
    // The per-frame routing of named actions, mouse buttons and the pointer.
    void RouteInput();
    void QueueInputEvent(const TInputKeyEvent& event);
    UX::TFader* GetFader() { return &fader; }
    // The control of an entry of the action-bearing list, resolved on first use (null when none).
    UX::TControl* _GetActionBearing(int index);

    // ---- TManager ----
    void BeginManager() override;
    void UpdateManager(float step) override;
    void RenderManager() override;

    // ---- TClusterManager ----
    int SetArray(int classId, void* elements, int count) override;
    int GetSectionCount() override { return 1; }
    int GetSectionsSize() override { return UX::kActionBearingSectionSize; }
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;

    // ---- TClusterMethods ----
    void OnClusterClear() override;
    void OnClusterLoad() override;

    // ---- TDeviceMethods ----
    void OnDeviceReset() override;
    void OnDeviceCreate() override;

    // ---- TInputMethods ----
    void OnKeyEvent(const TInputKeyEvent& event) override { QueueInputEvent(event); }
    void Update() override { RouteInput(); }

    // ---- TInputFocus ----
    int WantsFocus() override;
    int OnFocusGained() override;
    void OnFocusLost() override;
    void Update(float step) override;

    // ---- TLocalizationMethods ----
    void OnLanguageChange(int previous) override { UpdateLocalization(); }

public:
    int32_t controlManagerCount;
    UX::TControlManager* aControlManager[UX::kMaxControlManagers];
    UX::TControl* pFocus;
    UX::TControl* pCapture;
    UX::TControl* pModalForm;
    UX::TControl* pPressedControl;
    int32_t keyCount;
    TInputKeyEvent aKey[UX::kKeyQueueSize];
    int32_t frameKeyCount;
    TInputKeyEvent aFrameKey[UX::kKeyQueueSize];
    UX::TActionBearingList actionBearing;
    UX::TMouse mouse;
    TInputCursor* pCursor;
    int32_t busy;
    int32_t focusGained;
    MArray<UX::TTransitionStyle, 1, 4096> styles;
    MArray<UX::TInstanceObject, 1, 4096> instanceObjects;
    MArray<UX::TSimpleToolTip, 1, 4096> toolTips;
    int32_t instanceCount;
    UX::TInstance* aInstance[UX::kMaxInstances];
    int32_t instanceSequence;
    bool registrationClosed;
    UX::TToolTip* pToolTip;
    UX::TFader fader;
    uint32_t pointerResult;
    float minimumLayoutWidth;
    UX::TFontSet requestedFonts;
    UX::TFontSet activeFonts;
    // The top forms of layers 0 and 1 of the current frame's routing.
    UX::TControl* aTopForm[2];
    // UX shader font slots bound by the last AssignFontSlots.
    int32_t boundFontSlots;

private:
    void _ArrangeLayers();
    // The input of a mouse button (0 left, 1 right, 2 middle), or null.
    TInput* _MouseButton(int button);
    UX::TControlManager* layerManager;
    TInput* aMouseButton[UX::kMouseButtonCount];
    uint32_t mouseButtonsReported;
};

// The UX manager (registered as "UX").
extern TUXManager* gUXManager;
