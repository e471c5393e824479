#pragma once
// Seams of the player on foot, the drive model, achievements, land ownership and the cheat
// commands to the systems that are built elsewhere: machines, trade items and carrying, gardens,
// forage, terrain and fields, the award display and other HUD windows, the administration view and
// multiplayer key sync. Each call carries the name of the operation it stands for; each default does
// nothing and answers "none" (key sync packs the states locally and sends nothing; the profile save
// reaches the profile manager). The system that implements a service installs its object in
// gCoreSeams; tests install recording fakes.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"

class TDynamicsBody;
class TPropDataRender;
class TShader;
class TSyncObject;
struct TInputAction;
struct TInputActionState;

// Machines (TGameVehicle, TGameVehicleExtension, the showroom and the shop items).
class TCoreMachinerySeam
{
public:
    virtual ~TCoreMachinerySeam() {}
    // TGameVehicle: its main body, and its further bodies used for targeting (i = 0..3; null when
    // none).
    virtual TDynamicsBody* GetMainBody(void* vehicle) { return nullptr; }
    virtual TDynamicsBody* GetTargetBody(void* vehicle, int i) { return nullptr; }
    // TGameVehicleExtension: its list of bodies.
    virtual int GetExtensionBodyCount(void* extension) { return 0; }
    virtual TDynamicsBody* GetExtensionBody(void* extension, int i) { return nullptr; }
    // The overall dirt value and the four part dirt values of a vehicle; an implement's overall one.
    virtual void SetDirt(void* vehicle, float value) {}
    virtual void SetImplementDirt(void* implement, float value) {}
    virtual void UpdateImplementAppearance(void* implement) {}
    // The implements coupled to the vehicle's connectors.
    virtual int GetCoupledCount(void* vehicle) { return 0; }
    virtual void* GetCoupled(void* vehicle, int i) { return nullptr; }
    virtual float GetTankCapacity(void* vehicle) { return 0.0f; }
    virtual void SetFuel(void* vehicle, float fuel) {}
    // TGameVehicle::GetImplement (null when none); the trade storages of a vehicle and an implement
    // (null when none).
    virtual void* GetImplement(void* vehicle) { return nullptr; }
    virtual void* GetStorage(void* vehicle) { return nullptr; }
    virtual void* GetImplementStorage(void* implement) { return nullptr; }
    // The machine actions of a vehicle, and TMachineAction::Control (value, mode, 0, 0).
    virtual int GetMachineActionCount(void* vehicle) { return 0; }
    virtual TName GetMachineActionName(void* vehicle, int i) { return TName(); }
    virtual void ControlMachineAction(void* vehicle, int i, float value, int mode) {}
    // The machine shown in the showroom (null when none).
    virtual void* GetShowRoomMachine() { return nullptr; }
    // TMachineShopItem: its two names; TMachineShopItem::SelectOption; TMachinerySystem::CreateMachine
    // (the slot index).
    virtual TName GetShopItemName(void* item) { return TName(); }
    virtual TName GetShopItemName2(void* item) { return TName(); }
    virtual void SelectOption(void* item, int n) {}
    virtual int CreateMachine(const TMatrix& world, void* item, int mode) { return -1; }
};

// Trade items, carrying, storages, forage and gardens.
class TCoreEconomySeam
{
public:
    virtual ~TCoreEconomySeam() {}
    // The carry record of a player slot: its item (null when none) and whether the item is flagged.
    virtual void* GetCarriedItem(int slot, int* flagged) { return nullptr; }
    // The two turning rates of the carried item of a player slot.
    virtual void SetCarryTurn(int slot, float rate1, float rate2) {}
    // TTradeItem: the name of its item class, and its node's world position (0 without a node).
    virtual TName GetTradeItemClassName(void* item) { return TName(); }
    virtual int GetTradeItemPosition(void* item, TVector* position) { return 0; }
    // TTradeItemClass: its name and its first float value.
    virtual TName GetTradeClassName(void* itemClass) { return TName(); }
    virtual float GetTradeClassValue(void* itemClass) { return 0.0f; }
    // TTradeSystem::CreateItem (class, world matrix, 1, 1, -1).
    virtual void CreateItem(void* itemClass, const TMatrix& world) {}
    // TTradeStorage::AddAmount and TTradeStorage::Clear.
    virtual void StorageAddAmount(void* storage, float amount, void* itemClass) {}
    virtual void StorageClear(void* storage) {}
    // TForageSystem::AddHeap (position, kind name, 1.0, 0.0, tint).
    virtual void AddForageHeap(const TVector& position, TName kind, float a, float b, const TColor& tint) {}
    // TGardenBed: its state (0 empty, 1 growing, 2 ripe) and position; planting a crop of the level's
    // crop array; the growth values; harvesting.
    virtual int GetBedState(void* bed) { return 0; }
    virtual TVector GetBedPosition(void* bed) { return TVector::cZero; }
    virtual void PlantBed(void* bed, void* crop) {}
    virtual void SetBedGrowth(void* bed, int stage, float progress, int state, float quality) {}
    virtual void HarvestBed(void* bed) {}
};

// One terrain sample under a probe: the surface point and the 16-byte field sample.
struct TTerrainProbe
{
    TVector point;
    uint8_t sample[16];
};

// Terrain, fields and their outlines.
class TCoreFieldsSeam
{
public:
    virtual ~TCoreFieldsSeam() {}
    // TDynamicTerrainManager::GetHeightAt (position, result, 0, 0, 0): nonzero when the terrain
    // answers.
    virtual int GetHeightAt(const TVector& position, TTerrainProbe* probe) { return 0; }
    // TAISystem::FindField (null when none) and TAISystem::QueueFieldJob (field, 0, stage, crop, value).
    virtual void* FindField(const char16_t* name) { return nullptr; }
    virtual void QueueFieldJob(void* field, int stage, TName crop, int value) {}
    // TAISystem::QueueFieldJob (field, first phase, last phase, crop, value).
    virtual void QueueFieldJobFrom(void* field, int firstPhase, int lastPhase, TName crop, int value) {}
    // DrawOutlineStrip with the default 16-byte point stride.
    virtual void DrawOutlineStrip(int count, const TVector* points, uint32_t color, const TVector& offset,
                                  float segmentLimit, float width, int closed)
    {
    }
};

// HUD windows, the administration view and drawing of level objects.
class TCoreHudSeam
{
public:
    virtual ~TCoreHudSeam() {}
    // TUIAchievementAward::Add.
    virtual void ShowAward(void* achievement, int stage) {}
    // The world interaction menu is open.
    virtual int IsWorldMenuOpen() { return 0; }
    // TAdminSystem::RefreshLists, and the plot of the administration land panel (null when none).
    virtual void AdminRefreshLists() {}
    virtual void* AdminSelectedLand() { return nullptr; }
    // TPropDataRender::Render of a level prop (help marker, border post, field pole; null draws
    // nothing) under the matrix, in white, in the pass the render queue draws with the shader.
    virtual void RenderProp(TPropDataRender* render, const TMatrix& world, TShader* shader) {}
    // Saves the selected player profile (TPlayerProfileManager::FindProfile, SaveProfile); nothing
    // without one.
    virtual void SaveSelectedProfile();
};

// A link of the HUD seam's chain: every call goes on to the seam installed before, so that a system
// overrides only the calls it answers.
class TCoreHudSeamChain : public TCoreHudSeam
{
public:
    void ShowAward(void* achievement, int stage) override { previous->ShowAward(achievement, stage); }
    int IsWorldMenuOpen() override { return previous->IsWorldMenuOpen(); }
    void AdminRefreshLists() override { previous->AdminRefreshLists(); }
    void* AdminSelectedLand() override { return previous->AdminSelectedLand(); }
    void RenderProp(TPropDataRender* render, const TMatrix& world, TShader* shader) override
    {
        previous->RenderProp(render, world, shader);
    }
    void SaveSelectedProfile() override { previous->SaveSelectedProfile(); }

    TCoreHudSeam* previous = nullptr;
};

// Multiplayer key sync (TKeyInfoSync): packs the action states into the block and, in a
// multiplayer game, sends them for the object when changed.
class TKeySyncSeam
{
public:
    virtual ~TKeySyncSeam() {}
    virtual void Update(TSyncObject* object, TInputActionState* state, int count, TInputAction* const* actions);
};

struct TCoreSeams
{
    TCoreMachinerySeam* machinery;
    TCoreEconomySeam* economy;
    TCoreFieldsSeam* fields;
    TCoreHudSeam* hud;
    TKeySyncSeam* keySync;

    // Every seam back to its default.
    void Reset();
};

extern TCoreSeams gCoreSeams;
