#pragma once
// The showroom: a lit scene inside the level ("ShowRoom1") where the player looks at the machines the
// level offers and buys them. Entering switches to the showroom camera and buffered input and opens
// the window; the player orbits (left button) and zooms (right button) the camera, turns the shown
// tractor's front wheels, steps through the list, narrows it with filters (kinds 1 category,
// 2 second filter key, 3 brand; filters of one kind are alternatives, kinds combine, historical
// machines only with "locaHistorical") or by typing part of a name, and leaves with Esc.
//
//     gShowRoom.Initialize();           // at level load
//     gShowRoom.Enter();                // the entry icon was clicked
//     gShowRoom.AddFilter(3, TName("locaBrandA"));
//     gShowRoom.Next();
//
// The scene is the level's nodes; the machines on show are the machinery's props, the engine is
// reached as roomview.h says, and the window is the showroom window.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"
#include "core/system/templates/sarray.h"

class TNode;
class TNodeObject;
class TProp;
class TTexture;
class TGameVehicle;
class TGameVehicleExtension;
struct TMachineShopItem;
class TShowRoomRecord;
class TShowRoomWindow;

enum
{
    kShowRoomClassId = 166,
    kShowRoomListSize = 256,
    kShowRoomFilters = 48,
    kShowRoomFilterValues = 64,
    kShowRoomSearchLength = 31,
    kShowRoomRefreshFrames = 5,
    kShowRoomClickFrames = 10,
    kShowRoomPaletteSize = 32,
    kKeyCodeSpace = 57,
    kKeyCodeBackspace = 14,
    kKeyCodeDelete = 153,
    kKeyModifierAlt = 2,
    kKeyModifierCtrl = 4,
};

// A buffered key: its code, its character (0: none) and the modifier bits (4 ctrl, 2 alt).
struct TShowRoomKey
{
    int32_t code;
    char16_t character;
    uint32_t modifiers;
};

// 1 when the key is above "Space" or ctrl or alt is held.
int IsNonCharacterKey(const TShowRoomKey& key);

struct TShowRoomFilter
{
    TName value;
    int32_t kind;
};

// The camera: pitch clamped to -35..5 degrees; zoom kept between 3 and 10 m.
float OrbitPitch(float pitch, float dy);
// The distance after one zoom step of dy (dy < 0 nearer, > 0 farther).
float ZoomDistance(float distance, float dy);
// The camera's world matrix on the rotation (-pitch about X, then yaw about Y) at the distance.
TMatrix OrbitMatrix(const TVector& pivot, float distance, float pitch, float yaw);
// The scene both rooms share: 0 when the level has no "ShowRoom1"; else 1 with the camera object of
// "CameraShowRoom" (left as it is without that node) and the stand "ShowRoomMachineryPosition" with
// its children hidden, the room's input actions made and the room lights off.
int FindRoomScene(TNodeObject** camera, TNode** stand);
// One input frame of a room's camera (the showroom's and the upgrade room's): the tractor on the
// stand turns its front wheels with its drive model's actions 2 and 3; the left button orbits the
// camera about its parent node, the right button zooms.
void ControlRoomCamera(TNodeObject* camera, TGameVehicle* tractor, float* pitch, float* yaw, float dt);
// The camera on the rotation (-pitch, yaw) at its current distance from its parent node.
void PlaceCameraOnOrbit(TNodeObject* camera, float pitch, float yaw);
// The entry icon at distance d: alpha 1 at 5 m to 0 at 25 m, half-size 24 to 12 pixels.
void EntryIconSize(float d, float* alpha, float* halfSize);

class TShowRoom
{
public:
    TShowRoom();

    // The stored fields of the level's record (scene, props, icons, palette); the run starts anew.
    void TakeRecord(const TShowRoomRecord& record);
    void Initialize();
    void Enter();
    void Leave();
    void UpdateInput(float dt);
    void Update(float dt);
    // Draws the entry icon and records a click; 1 while the player aims at the icon.
    int UpdateEntry();
    int TestEntry();
    void Next();
    void Previous();
    void AddFilter(int kind, TName value);
    void RemoveFilter(int kind, TName value);
    TMachineShopItem* GetCurrentItem() const;
    void ShowMachine(int index, int show);
    void ApplyOptions(TMachineShopItem* item);
    TGameVehicle* GetVehicle() const;
    TGameVehicleExtension* GetExtension() const;
    void SetLights(int on);
    // The list from the filters (list index unchanged).
    void RebuildList();
    // The filter values of the offered items, then "locaHistorical" (kind 1).
    int CollectFilterValues(TShowRoomFilter* values, int capacity) const;
    // Keys typed: the first machine whose name contains the text is shown; a text that matches
    // nothing goes back to what it was.
    void ProcessSearchKeys();

    // Serialised with the level.
    TNodeObject* pCamera;
    TNodeObject* savedCamera;
    TNode* pNodeMachinery;
    TNode* pNodeUpgrades;
    TNode* pUpgradeEnterance;
    TProp* pShowPropVeh;
    TProp* pShowPropExt;
    // Run time.
    int32_t active;
    int32_t ready;
    int32_t listIndex;
    float yaw;
    SArray<TMachineShopItem*, kShowRoomListSize, 0> list;
    SArray<TShowRoomFilter, kShowRoomFilters, 0> filters;
    TNode* pShowRoomProp;
    TNode* pEntryPoint;
    TTexture* pEntryIcon;
    TTexture* pUpgradeIcon;
    int32_t refreshCountdown;
    int32_t clickCountdown;
    int32_t enterRequested;
    uint32_t aPalette[kShowRoomPaletteSize * kShowRoomPaletteSize];

    TShowRoomWindow* pWindow;

    // Shared by every showroom.
    static float sPitch;
    static TGameVehicle* sShownVehicle;
    static TGameVehicleExtension* sShownExtension;
    static int32_t sEntryInRange;
    static SArray<char, kShowRoomSearchLength + 1, 0> sSearch;

private:
    void _ShowTwice(int index);
    void _AfterFilterChange();
    void _Place(TGameVehicle* vehicle, TGameVehicleExtension* implement);
    void _SetCameraOnOrbit();
    int _FindByName(const char* upper) const;
};

// The level's first showroom.
extern TShowRoom gShowRoom;

// The level's shop items (none without a game).
int GetLevelShopItemCount();
TMachineShopItem* GetLevelShopItem(int index);
