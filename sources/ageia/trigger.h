#pragma once
// Triggers: volumes (a sphere or an oriented box on a node) and tracked points (actors on nodes)
// tested geometrically whenever their nodes move; an actor entering or leaving a volume runs the
// enter or exit scripts of both. Manager "Trigger" owns the three cluster arrays (classes 66, 67,
// 68). No physics scene is involved.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/templates/marray.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/statesave.h"

class TScriptFunction;

enum : int
{
    kClassTriggerGeometry = 66,
    kClassTriggerGeometryLink = 67,
    kClassTriggerActor = 68,
};

// Volume shapes; any other value never reports contact.
enum : int32_t
{
    kTriggerSphere = 0,
    kTriggerBox = 1,
};

// Results of the segment test of a move against a volume.
enum : int
{
    kTriggerNoContact = 0,
    kTriggerEntered = 1,
    kTriggerLeft = 2,
    kTriggerPassed = 3,  // both ends outside, the segment crosses the volume
    kTriggerInside = 4,
};

// Parameter type of an object pointer in a script's parameter slots.
enum : int32_t
{
    kScriptParameterObject = 6,
};

class TTriggerActor;

// A trigger volume (class 66).
class TTriggerGeometry : public TNodeObject
{
public:
    TTriggerGeometry();
    // The node moved: every actor is tested by position.
    void OnNodeUpdate(TName reason) override;
    // Told when an actor enters or leaves; nothing here.
    virtual void OnActorEnter(TTriggerActor* actor) {}
    virtual void OnActorLeave(TTriggerActor* actor) {}

    // Whether a point lies in the volume (bounds inclusive); never for an unknown shape.
    bool Contains(const TVector& point) const;
    // The segment test of a move from a to b: one of the kTrigger* results.
    int TestSegment(const TVector& a, const TVector& b) const;

    int32_t shape;
    uint32_t insideMask;  // bit (actor index mod 32) while that actor is inside
    uint8_t reserved20[28];
    float diameter;
    float boxMin[4];
    float boxMax[4];
    TScriptFunction* pScriptOnEnter;
    TScriptFunction* pScriptOnExit;
};
ONDA_STORED_LAYOUT(TTriggerGeometry, 92, pNode, 4, className, 8, shape, 12, insideMask, 16, reserved20, 20, diameter,
                   48, boxMin, 52, boxMax, 68, pScriptOnEnter, 84, pScriptOnExit, 88);

// A volume that takes part in detection (class 67): only linked volumes are tested, in link order.
struct TTriggerGeometryLink
{
    TTriggerGeometry* pGeometry;
};
ONDA_STORED_LAYOUT(TTriggerGeometryLink, 4, pGeometry, 0);

// A tracked point (class 68): the world position of its node.
class TTriggerActor : public TNodeObject
{
public:
    TTriggerActor();
    // The node moved: the actor is tested along the segment it travelled.
    void OnNodeUpdate(TName reason) override;

    // The actor's bit in the volumes' inside masks.
    uint32_t GetMaskBit() const { return 1u << (uint32_t(index) & 31u); }

    float position[4];  // last known world position
    int32_t index;
    TScriptFunction* pScriptOnEnter;
    TScriptFunction* pScriptOnExit;
};
ONDA_STORED_LAYOUT(TTriggerActor, 40, pNode, 4, className, 8, position, 12, index, 28, pScriptOnEnter, 32,
                   pScriptOnExit, 36);

class TTriggerManager : public TManager, public TStateMethods
{
public:
    TTriggerManager();
    ~TTriggerManager() override;

    // TManager
    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    void BeginManager() override;
    // TStateMethods: a load switches detection off at pass 0 and on again at pass 4.
    int OnStateSave(int pass, TStream* stream) override { return 0; }
    int OnStateLoad(int pass, TStream* stream) override;

    // The actor moved to position: tested along the segment from its last known position.
    void TestActor(TTriggerActor* actor, const TVector& position);
    // The volume moved: every actor is tested by position against every linked volume.
    void TestGeometry(TTriggerGeometry* geometry);

    void _Enter(TTriggerActor* actor, TTriggerGeometry* geometry);
    void _Leave(TTriggerActor* actor, TTriggerGeometry* geometry);
    // Runs a script (if any) with the actor and the volume as its object parameters 0 and 1.
    static void _RunScript(TScriptFunction* script, TTriggerActor* actor, TTriggerGeometry* geometry);

    MArray<TTriggerGeometry, 1, 1024> geometries;
    MArray<TTriggerGeometryLink, 1, 1024> links;
    MArray<TTriggerActor, 1, 1024> actors;
    int32_t enabled;
};

extern TTriggerManager* gTriggerManager;
