/*
 * Stacks seam objects on one slot of gFrameSeams. A call through the slot enters the newest link
 * and runs down the `previous` pointers until a link overrides it, or until it reaches the object
 * that was in the slot first. __ChainSeam builds the stack: it asks __SeamInChain whether the
 * object is already linked, and if not puts it in front. The chain classes hold no state but their
 * `previous` pointer, which has to be set before the first forwarded call.
 */
#pragma once
// Links of the chains of game-core seams: every call goes on to the seam installed before, so that
// a system overrides only the calls it answers (help points, tutorials, the administration view,
// the farm rules, the trade system). Also a once-only error for calls whose service is not part of
// the program.

#include "farm/gamelogic/frameseams.h"

// Each virtual call of TFramePlayerSeam has a forwarder here, so a subclass overrides just the
// calls it serves. A call added to the base needs a forwarder too: without one, the first link
// would run the base's own default and the seams behind it would not be reached.
class TFramePlayerSeamChain : public TFramePlayerSeam
{
public:
    void PlayerUpdate(void* p, float dt) override { previous->PlayerUpdate(p, dt); }
    void PlayerOnInput(void* p, float dt) override { previous->PlayerOnInput(p, dt); }
    void PlayerSpawn(void* p, const TVector& at) override { previous->PlayerSpawn(p, at); }
    void PlayerDeactivate(void* p) override { previous->PlayerDeactivate(p); }
    void PlayerLookAt(void* p, const TVector& at) override { previous->PlayerLookAt(p, at); }
    void PlayerShowCamera(void* p) override { previous->PlayerShowCamera(p); }
    void PlayerClearInput(void* p) override { previous->PlayerClearInput(p); }
    // Results come back unchanged through the links, so the caller gets the answer of the newest
    // link that overrides the call.
    TMatrix PlayerWorldMatrix(void* p) override { return previous->PlayerWorldMatrix(p); }
    TSyncObject* PlayerSyncObject(void* p) override { return previous->PlayerSyncObject(p); }
    // A void call ends at the link that overrides it, unless that override calls `previous`
    // itself. Older links get no sign that the call was made.
    void HelpUpdate(float dt) override { previous->HelpUpdate(dt); }
    void HelpFindNearby() override { previous->HelpFindNearby(); }
    void HelpResetDone() override { previous->HelpResetDone(); }
    void HelpRender() override { previous->HelpRender(); }
    void AchievementsUpdate() override { previous->AchievementsUpdate(); }
    void AdminUpdate(float dt) override { previous->AdminUpdate(dt); }
    int AdminIsActive() override { return previous->AdminIsActive(); }
    void AdminOnInput() override { previous->AdminOnInput(); }
    void AdminDeactivate() override { previous->AdminDeactivate(); }
    void AdminRenderMarker() override { previous->AdminRenderMarker(); }
    // The links pass `land` on as an untyped pointer without looking at it, so the caller and the
    // link that answers must agree on what it points to.
    int LandIsInside(void* land, const TVector& at) override { return previous->LandIsInside(land, at); }
    int LandIsOwned(void* land) override { return previous->LandIsOwned(land); }
    void LandResetOwnership() override { previous->LandResetOwnership(); }
    void LandClearOwnership() override { previous->LandClearOwnership(); }
    void LandDrawOutlines() override { previous->LandDrawOutlines(); }
    int TutorialIsRunning() override { return previous->TutorialIsRunning(); }
    int TutorialOpenStage(int* kind, TName* action, int* control) override
    {
        // The output pointers go down as they came. A link that answers 0 must leave them
        // unwritten, because the base's contract lets the caller keep its earlier values in that
        // case.
        return previous->TutorialOpenStage(kind, action, control);
    }
    // The answer has three values (0, 1 and 2), so it must be handed back as it is: reduced to a
    // yes or no, the 2 that also advances the tutorial would be lost.
    int TutorialFilterAction(int code, int value) override { return previous->TutorialFilterAction(code, value); }
    void TutorialEnd() override { previous->TutorialEnd(); }
    void TutorialStart(int index) override { previous->TutorialStart(index); }
    void TutorialCreateField() override { previous->TutorialCreateField(); }

    // Null until __ChainSeam sets it. The forwarders do not test it, so a link may be called only
    // after it has been chained.
    TFramePlayerSeam* previous = nullptr;
};

// TEngineFrame derives from this class and shows the ways to override a call: answer it alone,
// fall back to `previous` when it has no answer, or do its own part and then forward.
// DrawImageCentred is the one call it leaves to the forwarder here.
class TFrameEngineSeamChain : public TFrameEngineSeam
{
public:
    int DynamicsRayCast(const TVector& from, const TVector& to, uint32_t mask, TNode* ignore, TVector* hit) override
    {
        // An override decides the result alone, a miss included: when TEngineFrame finds no hit it
        // returns 0 and the older seams are not asked.
        return previous->DynamicsRayCast(from, to, mask, ignore, hit);
    }
    void ViewportSetCamera(TCamera* camera) override { previous->ViewportSetCamera(camera); }
    void ViewportEnable(int flag) override { previous->ViewportEnable(flag); }
    int DeferredRenderingSupported() override { return previous->DeferredRenderingSupported(); }
    void SetPerformanceScore(int score) override { previous->SetPerformanceScore(score); }
    // When no link has a size to give, the base class answers 1920 by 1080, so callers get a
    // usable size even before there is a render device.
    int GetScreenWidth() override { return previous->GetScreenWidth(); }
    int GetScreenHeight() override { return previous->GetScreenHeight(); }
    void DrawText(const char* font, int size, const TColor& color, float x, float y, const char* text) override
    {
        previous->DrawText(font, size, color, x, y, text);
    }
    void DrawImageCentred(void* image) override { previous->DrawImageCentred(image); }

    // Subclasses read this directly as well, as TEngineFrame does for the screen size while the
    // device is not ready.
    TFrameEngineSeam* previous = nullptr;
};

// Forwards the economy calls by the same rule: what a subclass does not override reaches the seam
// behind it with the same arguments.
class TFrameEconomySeamChain : public TFrameEconomySeam
{
public:
    void SettingsVisibilityStep(void* s, float dt) override { previous->SettingsVisibilityStep(s, dt); }
    void PlaceablesUpdate() override { previous->PlaceablesUpdate(); }
    void PlaceablesOnInput() override { previous->PlaceablesOnInput(); }
    void PlaceablesClear() override { previous->PlaceablesClear(); }
    void PlaceablesRenderMarker() override { previous->PlaceablesRenderMarker(); }
    void TradeUpdate(float dt) override { previous->TradeUpdate(dt); }
    void TradeRender() override { previous->TradeRender(); }
    void TradeCreateStart() override { previous->TradeCreateStart(); }
    void TradeCreateClean() override { previous->TradeCreateClean(); }
    void StorageLinkToParent(void* s) override { previous->StorageLinkToParent(s); }
    // Null is passed on like any other answer. It marks the end of the list, but it is also the
    // base's default, so a caller cannot tell an empty rest of the list from a call that no link
    // serves.
    void* StorageActiveNext(void* s) override { return previous->StorageActiveNext(s); }
    void AnimalUpdate(void* a, float dt) override { previous->AnimalUpdate(a, dt); }
    void AnimalThreadUpdate(void* a, float dt) override { previous->AnimalThreadUpdate(a, dt); }
    void AnimalReset(void* a) override { previous->AnimalReset(a); }
    void AnimalRenderDebug(void* a) override { previous->AnimalRenderDebug(a); }
    void AnimalAreaRenderDebug(void* a) override { previous->AnimalAreaRenderDebug(a); }
    void ForageActionRenderDebug(void* f) override { previous->ForageActionRenderDebug(f); }
    void ForageUpdate(float dt) override { previous->ForageUpdate(dt); }
    void DoorsUpdate(void* d, float dt) override { previous->DoorsUpdate(d, dt); }
    void DoorsOnInput(void* d, void* action) override { previous->DoorsOnInput(d, action); }
    void DayTimeNodeUpdate(void* n, float hour) override { previous->DayTimeNodeUpdate(n, hour); }
    void GardenUpdate(void* g, float dt) override { previous->GardenUpdate(g, dt); }
    void GardensClear() override { previous->GardensClear(); }
    void GardensRender() override { previous->GardensRender(); }
    void GardenSystemNewDay() override { previous->GardenSystemNewDay(); }
    int MaintenanceIsVisibleActive(void* m) override { return previous->MaintenanceIsVisibleActive(m); }
    void MaintenanceUpdate(void* m, float dt) override { previous->MaintenanceUpdate(m, dt); }
    void ChickenCoopUpdate(float dt) override { previous->ChickenCoopUpdate(dt); }

    // Holds whatever the slot contained when this link was chained, and is overwritten if the link
    // is chained anew after a reset. The pointer is not owned: nothing here deletes it.
    TFrameEconomySeam* previous = nullptr;
};

// A link of the chain of the menus' frame seams: the calls a system does not answer go on to the seam
// installed before (the menu framework, the status window, the machine-actions and chat windows).
class TFrameMenusSeamChain : public TFrameMenusSeam
{
public:
    // The visibility queries answer 0 when they fall through to the base class, so a window that
    // no link serves reads as hidden.
    int IsMenuScreenShown() override { return previous->IsMenuScreenShown(); }
    int IsMenuScreenVisible() override { return previous->IsMenuScreenVisible(); }
    void ShowMenuScreen() override { previous->ShowMenuScreen(); }
    void HideMenuScreen() override { previous->HideMenuScreen(); }
    int MachineActionsWindowIsVisible() override { return previous->MachineActionsWindowIsVisible(); }
    void ShowMachineActionsWindow(int flag) override { previous->ShowMachineActionsWindow(flag); }
    void RefreshMachineActionsWindow() override { previous->RefreshMachineActionsWindow(); }
    void MachineActionsWindowThreadUpdate(float dt) override { previous->MachineActionsWindowThreadUpdate(dt); }
    void UpdateMachineActionButtons() override { previous->UpdateMachineActionButtons(); }
    int StatusInfoWindowIsVisible() override { return previous->StatusInfoWindowIsVisible(); }
    void ShowStatusInfoWindow(int flag) override { previous->ShowStatusInfoWindow(flag); }
    void RefreshStatusInfoWindow() override { previous->RefreshStatusInfoWindow(); }
    void CircularMenuOnInput() override { previous->CircularMenuOnInput(); }
    void CircularMenuRender() override { previous->CircularMenuRender(); }
    void MessageDialogShow(TName text, TName caption, int buttons, int kind) override
    {
        previous->MessageDialogShow(text, caption, buttons, kind);
    }
    int ChatIsVisible() override { return previous->ChatIsVisible(); }
    void ChatShow() override { previous->ChatShow(); }
    void ChatHide() override { previous->ChatHide(); }
    void FaderStart(int mode) override { previous->FaderStart(mode); }

    // Set once per installation. Later links are put in front of this one and leave its pointer
    // alone.
    TFrameMenusSeam* previous = nullptr;
};

// A link of the chain of the machinery's frame seams: the calls a system does not answer go on to the
// seam installed before (the machines themselves; the showrooms and the upgrade room).
class TFrameMachinerySeamChain : public TFrameMachinerySeam
{
public:
    // `list` selects one of several active lists. A link that serves only some of them must
    // forward the other values to `previous`: answering null for them would end the caller's walk
    // early.
    void* ActiveNext(int list, void* item) override { return previous->ActiveNext(list, item); }
    void MachinerySystemUpdate(float dt) override { previous->MachinerySystemUpdate(dt); }
    void MachinerySystemResetAll() override { previous->MachinerySystemResetAll(); }
    void CreateStartMachinery(void* createMachinery) override { previous->CreateStartMachinery(createMachinery); }
    void Activate(void* vehicle, int flag) override { previous->Activate(vehicle, flag); }
    // The result has to travel back, since non-zero tells the caller that the vehicle refuses to
    // stop. The base answers 0, so an unserved call counts as stopped.
    int Deactivate(void* vehicle, int flag) override { return previous->Deactivate(vehicle, flag); }
    void Update(void* vehicle, float dt, int flag) override { previous->Update(vehicle, dt, flag); }
    void UpdateIdle(void* vehicle, float dt) override { previous->UpdateIdle(vehicle, dt); }
    void OnInput(void* vehicle, float dt) override { previous->OnInput(vehicle, dt); }
    void SetHandbrake(void* vehicle, int flag) override { previous->SetHandbrake(vehicle, flag); }
    void ReleaseControls(void* vehicle) override { previous->ReleaseControls(vehicle); }
    void ApplyDriveSettings(void* vehicle) override { previous->ApplyDriveSettings(vehicle); }
    void UpdateAppearance(void* vehicle) override { previous->UpdateAppearance(vehicle); }
    TSyncObject* GetSyncObject(void* vehicle) override { return previous->GetSyncObject(vehicle); }
    TNode* GetNode(void* vehicle) override { return previous->GetNode(vehicle); }
    TVector GetPosition(void* vehicle) override { return previous->GetPosition(vehicle); }
    TVector GetVelocity(void* vehicle) override { return previous->GetVelocity(vehicle); }
    int GetExitJoint(void* vehicle) override { return previous->GetExitJoint(vehicle); }
    int GetSkeletonJointWorld(void* vehicle, int joint, TMatrix* out) override
    {
        // The base answers 0 without writing `out`, so the matrix may be read only after a
        // non-zero result.
        return previous->GetSkeletonJointWorld(vehicle, joint, out);
    }
    TMatrix GetBodyWorld(void* vehicle) override { return previous->GetBodyWorld(vehicle); }
    TVector GetWheelPosition(void* vehicle, int wheel) override { return previous->GetWheelPosition(vehicle, wheel); }
    void* ProxyVehicle(void* proxy) override { return previous->ProxyVehicle(proxy); }
    void ProxyActivateProp(void* proxy) override { previous->ProxyActivateProp(proxy); }
    void* ExtensionProxyVehicle(void* proxy) override { return previous->ExtensionProxyVehicle(proxy); }
    void ExtensionUpdate(void* extension, float dt) override { previous->ExtensionUpdate(extension, dt); }
    int ConnectorIsVisibleActive(void* connector) override { return previous->ConnectorIsVisibleActive(connector); }
    void ConnectorUpdate(void* connector, float dt) override { previous->ConnectorUpdate(connector, dt); }
    void ConnectorRender(void* connector) override { previous->ConnectorRender(connector); }
    void AttachmentUpdate(void* attachment, float dt) override { previous->AttachmentUpdate(attachment, dt); }
    void MachineActionUpdate(void* action, float dt) override { previous->MachineActionUpdate(action, dt); }
    int ShowRoomIsActive(void* showRoom) override { return previous->ShowRoomIsActive(showRoom); }
    int ShowRoomOpenRequested(void* showRoom) override { return previous->ShowRoomOpenRequested(showRoom); }
    void ShowRoomClearOpenRequest(void* showRoom) override { previous->ShowRoomClearOpenRequest(showRoom); }
    int ShowRoomShowsMachine(void* showRoom) override { return previous->ShowRoomShowsMachine(showRoom); }
    int ShowRoomMachinePosition(void* showRoom, TVector* out) override
    {
        // The same rule holds for this position: 0 leaves `out` unwritten, and a caller has to
        // test the result first.
        return previous->ShowRoomMachinePosition(showRoom, out);
    }
    void ShowRoomOpen(void* showRoom) override { previous->ShowRoomOpen(showRoom); }
    void ShowRoomLeave(void* showRoom) override { previous->ShowRoomLeave(showRoom); }
    void ShowRoomOnInput(void* showRoom) override { previous->ShowRoomOnInput(showRoom); }
    void ShowRoomUpdate(void* showRoom, float dt) override { previous->ShowRoomUpdate(showRoom, dt); }
    void ShowRoomRender(void* showRoom) override { previous->ShowRoomRender(showRoom); }
    int ShowRoomInRange() override { return previous->ShowRoomInRange(); }
    int UpgradeRoomExists() override { return previous->UpgradeRoomExists(); }
    int UpgradeRoomIsActive() override { return previous->UpgradeRoomIsActive(); }
    void UpgradeRoomUpdate(float dt) override { previous->UpgradeRoomUpdate(dt); }
    void UpgradeRoomLeave() override { previous->UpgradeRoomLeave(); }
    void UpgradeRoomOnInput() override { previous->UpgradeRoomOnInput(); }
    void UpgradeRoomRender() override { previous->UpgradeRoomRender(); }
    void InteractionExecute(void* interaction) override { previous->InteractionExecute(interaction); }
    void InteractionRender(void* interaction) override { previous->InteractionRender(interaction); }

    // The machinery link behind this one, not owned. It must outlive each link that points to it,
    // because calls run through it for as long as the chain is in use.
    TFrameMachinerySeam* previous = nullptr;
};

// Logs "<owner>(): error: <what> is not part of this program" the first time `what` (a string
// literal) is asked for.
void __LogUnavailable(const char* owner, const char* what);

// The link before a chained seam object (its `previous`), for the chain walk of __ChainSeam.
using TSeamPrevious = void* (*)(void* link);
// Notes the object as a link of the slot's chains and answers whether it is in the chain that starts
// at the slot's current object already.
bool __SeamInChain(void* slot, void* head, void* own, TSeamPrevious previous);

// Puts a system's seam object in a seam slot, keeping the object it replaces as its `previous`
// (the calls the system does not serve go on to it). Installing an object that is in the slot's
// chain already does nothing, wherever it stands: chaining it again would close the chain into a
// ring. After the slot is reset to its default, the object is chained anew.
template <class TOwn, class TBase>
void __ChainSeam(TOwn* own, TBase*& slot)
{
    // Links travel as void pointers, so each one has to be the address of the TBase part. In a
    // class with several bases the TOwn and TBase addresses can differ, and the same object would
    // then not compare equal.
    TBase* base = own;
    // The lambda captures nothing, so it converts to the plain function pointer that __SeamInChain
    // takes. That keeps the chain walk out of the template.
    const TSeamPrevious previous = [](void* link) -> void* {
        // The casts retrace the pointer's way: from void to TBase first, then down to TOwn,
        // because `previous` is a member of the chain class and not of the seam base. The downcast
        // holds only for a link that really is a TOwn.
        return static_cast<TBase*>(static_cast<TOwn*>(static_cast<TBase*>(link))->previous);
    };
    // The slot's address identifies its chains, since its content changes with each installation.
    // On a hit both the slot and the object's `previous` stay as they were.
    if (__SeamInChain(&slot, static_cast<TBase*>(slot), base, previous))
        return;
    // The old head must be saved before the slot is overwritten; in the other order the object
    // would become its own `previous` and a forwarded call would never end. Example: with D in the
    // slot, chaining A gives A to D, and chaining B gives B to A to D. Chaining A once more would
    // point A at B while B still points at A.
    own->previous = slot;
    slot = own;
}
