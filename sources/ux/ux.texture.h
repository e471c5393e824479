#pragma once
// Images and instances of the toolkit.
//
// UX::TImage is the image attribute of controls and styles: a texture, a UV rectangle and a drawing
// mode (stretch, vertical or horizontal three-slice, nine-slice, tile) drawn as textured quads of the
// toolkit's canvas.
//
// UX::TInstance binds a game object (every game menu and window) to a loaded layout: the layout's
// instance object of the same sequence number lists, per control slot of the game object, the
// handle of the control it uses, and Initialize resolves them after each load. Game objects derive
// from TInstanceSlots<N>, which holds the N slots in the order the layout lists them.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "ux/ux.types.h"

class TTexture;

namespace UX
{
class TControl;

enum : int32_t
{
    kImageStretch = 0,
    kImageVerticalSlices = 1,
    kImageHorizontalSlices = 2,
    kImageNineSlices = 3,
    kImageTile = 4,
};

enum : uint32_t
{
    kImageLanguage = 0x1,  // the texture has one variant per language
};

enum
{
    kClassImage = 229,
    kClassInstanceObject = 226,
    kInstanceObjectEntries = 128,
    kMaxInstances = 128,
};

class TImage
{
public:
    TImage();

    // Stores the texture; a texture also gives the image its pixel size (a null one keeps the old size).
    void SetTexture(TTexture* texture);
    // Draws the image into the pixel rectangle with a colour and a scale (the slice sizes follow the
    // scale); nothing without a texture or with a width or height of 0.
    void Draw(float x, float y, float width, float height, const TColor& color, float scaleX, float scaleY) const;
    void Draw(const TRect& rect, const TColor& color, float scaleX, float scaleY) const
    {
        Draw(rect.x, rect.y, rect.width, rect.height, color, scaleX, scaleY);
    }
    // A language-bound image takes the texture of its name for the current language ("title.X"
    // becomes "title.Y" for language Y) when that texture exists.
    void UpdateLocalization();

    // The class registration (class 229, one reference: pTexture).
    static TClassInfo* GetClassInfo();

public:
    uint32_t flags;
    TTexture* pTexture;
    int32_t value;  // kept with the image; the drawing does not read it
    int32_t mode;
    float uL, vT, uR, vB;
    uint16_t textureWidth, textureHeight;
};
ONDA_STORED_LAYOUT(TImage, 36, pTexture, 4, value, 8, mode, 12, uL, 16, vT, 20, uR, 24, vB, 28, textureWidth, 32,
                   textureHeight, 34);

// One control of a layout as a game object holds it.
struct TControlSlot
{
    TClusterHandle handle;
    TControl* pControl;
};
ONDA_STORED_LAYOUT(TControlSlot, 8, pControl, 4);

class TInstance
{
public:
    // Registers the instance (numbered in construction order) unless registration is closed.
    explicit TInstance(const char* layoutName);
    // Leaves the UX manager's table (its number stays taken).
    virtual ~TInstance();

    // Called at the end of Initialize: the game object prepares its controls.
    virtual void OnInitialize() {}
    // The game object's control slots (TInstanceSlots); none in the base.
    virtual int GetSlotCount() const { return 0; }
    virtual TControlSlot* GetSlots() { return nullptr; }

    // Takes the controls of the layout's instance object of this instance's number into the slots
    // and initialises their trees, then OnInitialize.
    void Initialize();

    // Instances constructed from now on are not registered (objects rebuilt in place over saved
    // data keep their numbers). For good. The table is the UX manager's.
    static void CloseRegistration();
    static bool IsRegistrationClosed();
    // The registered instances, in registration order.
    static int GetInstanceCount();
    static TInstance* GetInstance(int index);

public:
    TName layoutName;
    TName instanceName;  // "Default"
    int32_t sequence;    // -1 when not registered
};
static_assert(sizeof(TInstance) == 16);

template <int N>
class TInstanceSlots : public TInstance
{
public:
    explicit TInstanceSlots(const char* layoutName) : TInstance(layoutName), aControl{} {}
    // The slots are cached pointers of the cluster: they leave its list with the object (static
    // objects go after the core stopped, and the cluster with it).
    ~TInstanceSlots() override
    {
        for (TControlSlot& slot : aControl)
            if (gCluster)
                gCluster->RemoveCachedPointer(reinterpret_cast<void**>(&slot.pControl));
    }
    int GetSlotCount() const override { return N; }
    TControlSlot* GetSlots() override { return aControl; }

    TControlSlot aControl[N];
};

// What a layout holds per instance: the instance (set by the UX manager at load), the number of
// entries and each entry's control handle and cached pointer.
struct TInstanceObject
{
    struct TEntry
    {
        TClusterHandle handle;
        void* pointer;
    };
    TInstance* pInstance;
    int32_t count;
    TEntry entries[kInstanceObjectEntries];

    // The class registration (class 226, no reference fields).
    static TClassInfo* GetClassInfo();
};
ONDA_STORED_LAYOUT(TInstanceObject, 1032, count, 4, entries, 8);
}  // namespace UX
