#pragma once
// The fork lifter (class 190) of a bale fork: a trigger on each tine's pin catches a big bale the
// fork is pushed into, joints fasten the bale while the fork is lifted, and the bale is let go
// when the fork is lowered again. Its trigger events come on the main thread, from the machinery's
// listener of the dynamics manager, so that fastening and releasing never run inside a step.

#include <cstdint>

#include "ageia/dynamics.h"
#include "engine/system/prototype.h"

enum
{
    kForkLifterClassId = 190,
    kForkSides = 2,
    kForkMaxHeld = 2,
};

// One tine.
struct TForkSide
{
    TDynamicsJoint* aBaleJoint[3];  // 0 catches, 1 carries while lifted, 2 drives the tine
    TDynamicsGeometry* aPin[2];     // aPin[0] is the trigger that catches bales
    TDynamicsGeometry* pCollision;  // the tine's collision shape, hidden while a bale is fastened
    TDynamicsBody* pForkPin;        // its node's local position gives the lift height
    float releaseTime;              // game seconds: joint 0 holds its bale until then
    uint32_t unused32;
};
ONDA_STORED_LAYOUT(TForkSide, 36, aBaleJoint, 0, aPin, 12, pCollision, 20, pForkPin, 24, releaseTime, 28);

class TForkLifterControl
{
public:
    struct TListenerPart : TLeadingPart<TForkLifterControl, 0, TDynamicsMethods>
    {
        void OnTrigger(TNodeObject* a, TNodeObject* b, int status) override { GetOwner()->OnTrigger(a, b, status); }
        // Joints may break.
        int OnJointBreak(TDynamicsJoint* joint, float impulse) override { return 1; }
    };
    struct TNodePart : TLeadingPart<TForkLifterControl, 4, TNodeObject>
    {
    };

    TForkLifterControl();
    ONDA_PROTOTYPE_GETTER(TForkLifterControl)
    static TClassInfo* GetClassInfo();

    // The trigger handling of side 0, then of side 1.
    void OnTrigger(TNodeObject* a, TNodeObject* b, int status);
    // The side update of side 0, then of side 1 (called by the implement's update).
    void Update(float dt);

    void _Trigger(TForkSide& side, TNodeObject* a, TNodeObject* b, int status);
    void _UpdateSide(TForkSide& side, float dt);
    // A joint counts as fastened while its node is shown.
    static bool IsFastened(const TDynamicsJoint* joint);
    static void Release(TForkSide& side, int joint);
    static void Fasten(TForkSide& side, TDynamicsBody* body, int joint);

public:
    TListenerPart listener;
    TNodePart node;
    TForkSide aSide[kForkSides];
    int32_t heldCount;
    uint32_t unused92[4];
};
template <>
struct TRecordLeadingParts<TForkLifterControl>
{
    static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TForkLifterControl, listener),
                                          ONDA_LEADING_PART(TForkLifterControl, node)};
};
ONDA_STORED_LAYOUT(TForkLifterControl, 108, aSide, 16, heldCount, 88, unused92, 92);

// The game clock the fork lifter reads (game seconds).
float __MachineryTime();
