#pragma once
// What the trade system asks of the systems built above it. Each system implements its interface
// once and the program's composition root installs it in the link below: the animal controllers of
// animal items (farm_animals), the running tutorial (farm_tutorial), the machines that keep an
// animal exit taken and that drag logs (farm_machinery), and the forage actions that take what
// flows into a storage (farm_fields).

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/link.h"

class TAnimalControl;
class TGameForageAction;
class TMachineAction;
class TNode;

// The animal controller of an animal item.
class TTradeAnimalMethods
{
public:
    // Ground height, node at the body's pose, idle state.
    virtual void Reset(TAnimalControl* animal) = 0;
    virtual void SnapToGround(TAnimalControl* animal, int recompute) = 0;
    // The body simulated (1, tied) or kinematic (0, free).
    virtual void SetSimulated(TAnimalControl* animal, int on) = 0;
    // The current state (currstate): stored as it was saved; re-entering it runs its entering actions.
    virtual int GetState(TAnimalControl* animal) = 0;
    virtual void SetState(TAnimalControl* animal, int state) = 0;
    virtual void EnterCurrentState(TAnimalControl* animal) = 0;
    virtual uint32_t GetAttribute(TAnimalControl* animal) = 0;
    virtual void SetAttribute(TAnimalControl* animal, uint32_t attribute) = 0;
    virtual TVector GetNewPos(TAnimalControl* animal) = 0;
    virtual void SetNewPos(TAnimalControl* animal, const TVector& position) = 0;
    // The controller's pose (its body's node) set to a matrix.
    virtual void SetPose(TAnimalControl* animal, const TMatrix& pose) = 0;
    // The storage exit the animal walks to, with its index (-1 none).
    virtual void SetExit(TAnimalControl* animal, TNode* exitNode, int exitIndex) = 0;
    // The controller is shown (its visibility notice) when its item is bound.
    virtual void Show(TAnimalControl* animal) = 0;
    // The animal's position (its body's node).
    virtual TVector GetPosition(TAnimalControl* animal) = 0;
    // The touch call of an animal the player takes hold of (unless a call plays).
    virtual void TouchCall(TAnimalControl* animal) = 0;
};

// The running tutorial.
class TTradeTutorialMethods
{
public:
    virtual int IsRunning() = 0;
    // The current stage's type and flags (0 without a stage).
    virtual int GetStageType() = 0;
    virtual uint32_t GetStageFlags() = 0;
    // The tutorial's action filter: 0 refuse, 1 allow, 2 allow and advance; the value goes with the
    // code (a storage's fill ratio with event 1006).
    virtual int FilterAction(int code, float value) = 0;
};

// The machines of the level and the machine actions that drag logs.
class TTradeMachineMethods
{
public:
    // The point lies inside the box of a machine or an implement.
    virtual int IsInsideMachine(const TVector& point) = 0;
    // TMachineAction::Control (on, mode) and the action's state.
    virtual void ControlAction(TMachineAction* action, int on, int mode) = 0;
    virtual int GetActionState(TMachineAction* action) = 0;
    // The log attachment under the node ("Extension_Attachment_Log") is uncoupled.
    virtual void DisconnectLog(TNode* parent) = 0;
    // The node holds the log attachment and the node above it a connected log hitch
    // ("Hook_Hitch_Log").
    virtual int IsLogHitched(TNode* parent) = 0;
};

// The forage action a storage's inflow goes to.
class TTradeForageMethods
{
public:
    virtual void AddInflow(TGameForageAction* action, float amount) = 0;
};

extern TLink<TTradeAnimalMethods> gTradeAnimals;
extern TLink<TTradeTutorialMethods> gTradeTutorial;
extern TLink<TTradeMachineMethods> gTradeMachines;
extern TLink<TTradeForageMethods> gTradeForage;
