#pragma once
// Buildings the player buys and places on the farm. Each buildable kind is a TPlaceableObject (class
// 208) on a hidden template node of the level; each building placed is a TPlacedObject: a prop taken
// from the terrain editor's prop pool with the kind's prop data pool, standing at its world matrix.
// The TPlaceableObjectSystem keeps the placed buildings, saves them with the game together with the
// gardens, storages and maintenance objects inside them, and runs the placement: a ghost of the
// chosen kind follows the administration view's cursor, the assess button checks the spot (owned
// land, collisions, roads) and prices the earthwork, whose flattening is shown as a reversible step
// of the editor's undo queue, and the place button pays and keeps it.

#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"
#include "core/system/templates/darray.h"
#include "engine/system/node.h"

class TGameSaveContext;
class TProp;

enum : uint32_t
{
    kClassPlaceableObject = 208,
    // Template flags.
    kPlaceableFlatten = 0x2,
    kPlaceableTilt = 0x4,
    kPlaceablePaint = 0x8,
    kPlaceableOnRoads = 0x10,
};

// UpdateGhost's steps.
enum : int
{
    kGhostCheck = 1,
    kGhostCommit = 2,
    kGhostSilent = 4,
};

class TPlaceableObject : public TNodeObject
{
public:
    TPlaceableObject();

    float basePrice;        // 12: money units
    uint32_t flags;         // 16: kPlaceable*
    TName PropName;         // 20: the prop data pool of the building
    TName category;         // 24: the buildings window's category
    int32_t listed;         // 28: shown in the buildings window
    float footprint[4];     // 32: width, height, depth, 0
    TBoundingBox box;       // 48: the building's box in its own frame
    uint8_t authored[56];   // 112: further authored values, kept unread
};
ONDA_STORED_LAYOUT(TPlaceableObject, 168, pNode, 4, basePrice, 12, flags, 16, PropName, 20, category, 24, listed, 28,
                   footprint, 32, box, 48, authored, 112);

class TPlacedObject
{
public:
    // Takes a prop of the pool from the editor's props, shows it at the matrix and finds its placeable
    // object: 0, or 1 (logged).
    int Assign(TName propname, const TMatrix& matrix);
    // Gives the prop back to the editor's props.
    void Release();
    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);

    TProp* pProp = nullptr;
    TPlaceableObject* pPlaceableObject = nullptr;
};

// The objects kept inside a placed building, saved as chunks nested in its own: the first object of
// the class on the node, then the same for every child node, depth first. 0, or 1 (logged).
int SaveClass(TGameSaveContext* context, TNode* node, TName className);
int LoadClass(TGameSaveContext* context, TNode* node, TName className);

// Calls f with every object of the class T in the node's tree: the node's objects, then each
// child's tree in order.
template <class T, class F>
void ForEachTreeObject(TNode* node, F&& f)
{
    if (!node)
        return;
    for (int i = 0; i < node->GetObjectCount(); ++i)
        if (T* object = dynamic_cast<T*>(node->GetObject(i)))
            f(object);
    for (int i = 0; i < node->GetChildCount(); ++i)
        ForEachTreeObject<T>(node->GetChild(i), f);
}

// The game around the placement (placementworld.cpp): the terrain editor's props and undo queue,
// the terrain and its earthwork, land, money, the administration view, the input, the vegetation,
// the grass, the message line and the physics contact report.
struct TPlacementWorld
{
    // A free editor prop that took the pool, shown at the origin (null when none is free or no pool
    // has the name), and giving it back.
    static TProp* TakeProp(TName poolName);
    static void GiveBackProp(TProp* prop);
    // The administration view: whether it is on, and its cursor's point on the terrain.
    static int AdminIsActive();
    static int AdminCursor(TVector* point);
    static int GetHeightAt(float x, float z, float* height);
    // Whether the point lies on a land plot the player owns.
    static int IsOwned(const TVector& point);
    static float GetMoney();
    // 0 paid.
    static int SpendMoney(float amount, TName reason, TName item);
    // A line on the game's message line: a localization key, or a text.
    static void ShowMessageKey(TName key);
    static void ShowMessage(const char16_t* text);
    // The localised text of a key (the key itself without a language).
    static void GetText(TName key, char16_t* out, int capacity);
    static int Pressed(const char* name);
    static int Down(const char* name);
    static float Value(const char* name);
    // The undo queue emptied, with the earthwork preview taken back first when there is one; the
    // queue emptied so that the ground stays.
    static void RevertPreview(int undo);
    static void KeepPreview();
    // Flattens and repaints the ground under the building at the pose as a new undo step; the upper
    // and lower earth totals and the count of road samples touched. False when there is no terrain.
    static bool Earthwork(const TPlaceableObject* object, const TMatrix& pose, float* upper, float* lower, int* roads);
    // The vegetation inside the box at the pose removed and the grass cut there.
    static void ClearGround(const TBoundingBox& box, const TMatrix& pose);
    // The debug overlay's marker: the frame's axes, each of the size.
    static void DrawMarker(const TMatrix& at, float size);
    // The selection box around the ghost: the cube from (-1, -1, -1) to (1, 1, 1) under the matrix,
    // in the ghost's tint.
    static void DrawSelectionBox(const TMatrix& box, const TVector& colour);
    // Whether a body of the ghost touched something that is not part of the ghost since the last
    // call (the physics contact report). Each call makes the ghost's bodies found so far report
    // their contacts; ForgetGhost gives them their own report flags back, before the ghost is given
    // back or placed.
    static int GhostInContact(TPlacedObject* ghost);
    static void ForgetGhost();
};

// The buildings window and the placement as the administration view reaches them (installed into
// gAdminBuildings by the program's composition root).
class TAdminBuildingsMethods;
TAdminBuildingsMethods& GetAdminBuildingsMethods();

class TPlaceableObjectSystem
{
public:
    TPlaceableObjectSystem();
    ~TPlaceableObjectSystem();

    int OnSaveGame(TGameSaveContext* context);
    int OnLoadGame(TGameSaveContext* context);
    // Every placed building's prop given back, the list emptied; any placement cancelled.
    void Clear();
    // The category and name lists of the level's placeable objects.
    void OnClusterLoad();

    // ---- placement ----
    void StartPlacement(TName name);
    void CancelPlacement();
    // The frame's ghost update and the placement input.
    void Update();
    void OnInput();
    void UpdateGhost(const TVector& point, int steps);
    void RenderMarker();
    bool HasGhost() const { return ghost.pProp != nullptr; }
    // A building is being placed (the status window and the HUD step aside).
    bool IsPlacing() const { return HasGhost(); }

    // The placed buildings, in the order they were placed.
    int GetPlacedObjectCount() const { return aPlacedObject.count; }
    const TPlacedObject* GetPlacedObject(int index) const
    {
        return index >= 0 && index < aPlacedObject.count ? &aPlacedObject[index] : nullptr;
    }

    // The level's placeable objects (templates and the objects of placed copies alike), in level order.
    int GetObjectCount() const;
    TPlaceableObject* GetObject(int index) const;
    // The template of the name (hidden node), or null.
    TPlaceableObject* FindTemplate(TName name) const;

    DArray<TPlacedObject, 0> aPlacedObject;
    TPlacedObject ghost;
    int32_t collision = 0;
    float rotation = 0.0f;
    float heightoffset = 0.0f;
    int32_t assessed = 0;
    int32_t valid = 0;
    TMatrix assessedMatrix = TMatrix::cIdentity;
    float assessedRotation = 0.0f;
    float price = 0.0f;
    // Placement mode of the last input: 0, 1 height modifier, 2 rotate modifier.
    int32_t mode = 0;
    // Whether the editor's undo queue holds this placement's earthwork preview.
    int32_t preview = 0;
    // The template being placed.
    TName placing;
    // The selection box shown around the ghost: the unit cube's matrix (the pose with its axes scaled
    // by half the footprint) and the ghost's tint.
    TMatrix selectionBox = TMatrix::cIdentity;
    TVector tint = TVector(1.0f, 1.0f, 1.0f, 1.0f);
    DArray<TName, 0> categories;
    DArray<TName, 0> names;

private:
    void _Append(const TPlacedObject& placed);
    // The pose of the ghost at the point.
    TMatrix _Pose(const TPlaceableObject* object, const TVector& point);
    void _Tint(const TVector& colour);
    void _SetGhostCollision(int ghostly);
};

extern TPlaceableObjectSystem gPlaceableObjectSystem;

// The placement's input names.
extern const char* const kPlaceAction;
extern const char* const kAssessAction;
extern const char* const kCancelAction;
extern const char* const kHeightModifier;
extern const char* const kRotateModifier;
extern const char* const kWheelUp;
extern const char* const kWheelDown;
