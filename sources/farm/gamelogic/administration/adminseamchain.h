/*
 * Hands the administration view's questions down a linked line of seams. Each method here calls
 * the method of the same name on previous with its arguments unchanged and returns the answer as
 * it came. A call enters at the seam installed last and runs down until an override answers
 * without asking previous; the line ends at the plain TAdminSeam that TAdminSystem::pSeam starts
 * with. An override may also answer in some cases and pass on the others, as the spectator camera
 * does when the level has none.
 */
#pragma once
// A part of the program that answers some of the administration view's questions derives from this
// chain, overrides those and is installed over the seam in place; every other question goes on to
// the seam installed before.
//
//     class TMySeam : public TAdminSeamChain { int LandCount() override; };
//     __ChainSeam(&sMySeam, TAdminSystem::pSeam);

#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/chaining.h"

// A virtual method added to TAdminSeam needs its forwarding line here too. Without one, a chained
// seam that does not override it would answer with TAdminSeam's own default and hide the seams
// below it.
class TAdminSeamChain : public TAdminSeam
{
public:
    int Pressed(const char* name) override { return previous->Pressed(name); }
    int Down(const char* name) override { return previous->Down(name); }
    float Value(const char* name) override { return previous->Value(name); }
    void Pointer(float* x, float* y) override { previous->Pointer(x, y); }
    void ScreenSize(float* width, float* height) override { previous->ScreenSize(width, height); }
    int RayToTerrain(float x, float y, TVector* hit) override { return previous->RayToTerrain(x, y, hit); }
    int TerrainHeight(float x, float z, float* height) override { return previous->TerrainHeight(x, z, height); }
    void MarkerSwitch(int on) override { previous->MarkerSwitch(on); }
    void MarkerMode(int mode) override { previous->MarkerMode(mode); }
    void MarkerPlace(const TVector& at, float size) override { previous->MarkerPlace(at, size); }
    void SetCursorCount(int count) override { previous->SetCursorCount(count); }
    int PointerOverInterface() override { return previous->PointerOverInterface(); }
    int FindSpectator() override { return previous->FindSpectator(); }
    // Override this together with SetCameraWorld: the view reads the matrix, changes it and writes
    // it back in one frame, so both must mean the same camera.
    TMatrix CameraWorld() override { return previous->CameraWorld(); }
    void SetCameraWorld(const TMatrix& world) override { previous->SetCameraWorld(world); }
    void UseSpectator() override { previous->UseSpectator(); }
    void* PlayerBody() override { return previous->PlayerBody(); }
    void* DrivenMachine() override { return previous->DrivenMachine(); }
    int StartNode(TVector* position) override { return previous->StartNode(position); }
    void SwitchPlayerBody(int on) override { previous->SwitchPlayerBody(on); }
    void LeaveVehicle() override { previous->LeaveVehicle(); }
    void EnterVehicle(void* machine) override { previous->EnterVehicle(machine); }
    void PlayerCamera() override { previous->PlayerCamera(); }
    int TutorialRunning() override { return previous->TutorialRunning(); }
    int ShowRoomActive() override { return previous->ShowRoomActive(); }
    int UpgradeRoomActive() override { return previous->UpgradeRoomActive(); }
    int BuildingsWindowVisible() override { return previous->BuildingsWindowVisible(); }
    int PointerOverBuildingsList() override { return previous->PointerOverBuildingsList(); }
    void ShowBuildingsWindow() override { previous->ShowBuildingsWindow(); }
    void HideBuildingsWindow() override { previous->HideBuildingsWindow(); }
    void CancelPlacement() override { previous->CancelPlacement(); }
    // The count, the index and the untyped worker pointers belong together. A seam that answers
    // one of the worker questions should answer those that take its pointers, for the seams below
    // know nothing of them. The same holds for the fields.
    int WorkerCount() override { return previous->WorkerCount(); }
    void* Worker(int i) override { return previous->Worker(i); }
    TVector WorkerPosition(void* worker) override { return previous->WorkerPosition(worker); }
    const char16_t* WorkerName(void* worker) override { return previous->WorkerName(worker); }
    int WorkerState(void* worker) override { return previous->WorkerState(worker); }
    void WorkerFacts(void* worker, TWorkerFacts* facts) override { previous->WorkerFacts(worker, facts); }
    void HireWorker() override { previous->HireWorker(); }
    int FieldCount() override { return previous->FieldCount(); }
    void* Field(int i) override { return previous->Field(i); }
    int FieldContains(void* field, const TVector& at) override { return previous->FieldContains(field, at); }
    TVector FieldPoint(void* field) override { return previous->FieldPoint(field); }
    const char16_t* FieldName(void* field) override { return previous->FieldName(field); }
    float FieldArea(void* field) override { return previous->FieldArea(field); }
    void WorkerCommand(void* worker, TName command) override { previous->WorkerCommand(worker, command); }
    void FieldCommand(void* field, TName command) override { previous->FieldCommand(field, command); }
    int LandCount() override { return previous->LandCount(); }
    TGameLand* Land(int i) override { return previous->Land(i); }
    int LandContains(TGameLand* land, const TVector& at) override { return previous->LandContains(land, at); }
    float Money() override { return previous->Money(); }
    // Returns nothing: the player's answer comes later, through AdminSystem.OnBuyAnswer or
    // OnSellAnswer, and an override with its own dialog must make those calls.
    void MessageDialog(TName text, TName caption, int buttons) override
    {
        previous->MessageDialog(text, caption, buttons);
    }
    void TextEntryDialog(TName text, TName caption, const char16_t* value, int limit) override
    {
        previous->TextEntryDialog(text, caption, value, limit);
    }

    // The next seam down, not owned. It is null until the seam is installed and the methods above
    // do not test it, so no question may be asked before that.
    TAdminSeam* previous = nullptr;
};
