#pragma once
// Seams of the trade system to the services it uses that live elsewhere or are built later: the
// animal controller of animal items, the multiplayer session's role and sending, the tutorial's
// filter and stage, the forage actions that receive a storage's inflow, the machines an animal
// exit must keep clear of, and the drawing of the trade overlay. Each default is the service as it
// stands: the session and the tutorial filter go to the multiplayer manager and the frame seams,
// the drawing to the canvas; the animal controller and the forage actions are not built yet, so
// their defaults log an error when reached. Tests install recording fakes in gTradeSeams.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/name.h"

class TAnimalControl;
class TNode;
class TTexture;

// The animal controller of an animal item.
class TTradeAnimalSeam
{
public:
    virtual ~TTradeAnimalSeam() {}
    // TAnimalControl::Reset (ground height, node at the body's pose, idle state).
    virtual void Reset(TAnimalControl* animal);
    virtual void SnapToGround(TAnimalControl* animal, int recompute);
    // TAnimalControl::SetSimulated: the body simulated (1, tied) or kinematic (0, free).
    virtual void SetSimulated(TAnimalControl* animal, int on);
    // The current state (currstate), stored raw; re-entering it runs its entering actions.
    virtual int GetState(TAnimalControl* animal);
    virtual void SetState(TAnimalControl* animal, int state);
    virtual void EnterCurrentState(TAnimalControl* animal);
    virtual uint32_t GetAttribute(TAnimalControl* animal);
    virtual void SetAttribute(TAnimalControl* animal, uint32_t attribute);
    virtual TVector GetNewPos(TAnimalControl* animal);
    virtual void SetNewPos(TAnimalControl* animal, const TVector& position);
    // The controller's pose (its body's node) set to a matrix.
    virtual void SetPose(TAnimalControl* animal, const TMatrix& pose);
    // The storage exit the animal walks to, with its index (-1 none).
    virtual void SetExit(TAnimalControl* animal, TNode* exitNode, int exitIndex);
    // Shows the controller (its visibility notice) when the item is bound.
    virtual void Show(TAnimalControl* animal);
    // The animal's position (its body's node).
    virtual TVector GetPosition(TAnimalControl* animal);
};

// The multiplayer session: the local role, the players and the two trade messages.
class TTradeNetSeam
{
public:
    virtual ~TTradeNetSeam() {}
    // A multiplayer game runs.
    virtual int IsActive();
    // The local player is the server of the running game.
    virtual int IsServer();
    virtual int GetLocalPlayer();
    // The slot's player is connected (used slot in its active state).
    virtual int IsPlayerConnected(int slot);
    // Message 117 to the server; to every client except the host's own connection.
    virtual void SendToServer(const void* message, int size);
    virtual void SendToClients(const void* message, int size);

    // Single player, or the server of a multiplayer game.
    int IsAuthority() { return !IsActive() || IsServer(); }
    int IsClient() { return IsActive() && !IsServer(); }
};

// The running tutorial.
class TTradeTutorialSeam
{
public:
    virtual ~TTradeTutorialSeam() {}
    virtual int IsRunning();
    // The current stage's type and flags (0 without a stage).
    virtual int GetStageType();
    virtual uint32_t GetStageFlags();
    // TTutorialManager::FilterAction: 0 refuse, 1 allow, 2 allow and advance.
    virtual int FilterAction(int code);
    // The tutorial's action hook (event 1006: a storage's fill ratio).
    virtual void ActionHook(int event, float value);
};

// The forage action that receives what flows into a storage.
class TTradeForageSeam
{
public:
    virtual ~TTradeForageSeam() {}
    virtual void AddInflow(void* forageAction, float amount);
};

// The machines of the level.
class TTradeMachinesSeam
{
public:
    virtual ~TTradeMachinesSeam() {}
    // The point lies inside the box of a machine or an implement.
    virtual int IsInsideMachine(const TVector& point) { return 0; }
};

// Drawing of the trade overlay (screen coordinates in pixels).
class TTradeDrawSeam
{
public:
    virtual ~TTradeDrawSeam() {}
    // The render camera's position; 0 without a camera.
    virtual int GetCameraPosition(TVector* position);
    // The screen point (x, y) and depth (z) of a world point; 0 when it cannot be projected.
    virtual int Project(const TVector& world, TVector* screen);
    virtual void DrawImage(TTexture* texture, float x0, float y0, float x1, float y1, const TColor& color);
    virtual void DrawBox(const TMatrix& matrix, const TVector& min, const TVector& max, const TColor& color);
    virtual void DrawCross(const TVector& position, float size, const TColor& color);
    virtual void DrawLine(const TVector& a, const TVector& b, const TColor& color);
    virtual void DrawText(float x, float y, const TColor& color, const char* text);
    virtual void DrawText3D(const TVector& position, const TColor& color, const char* text);
};

struct TTradeSeams
{
    TTradeAnimalSeam* animals;
    TTradeNetSeam* net;
    TTradeTutorialSeam* tutorial;
    TTradeForageSeam* forage;
    TTradeMachinesSeam* machines;
    TTradeDrawSeam* draw;

    void Reset();
};

extern TTradeSeams gTradeSeams;
