#pragma once
// Physics patches of the terrain (class 153): each object that stands on the terrain carries one,
// and a small height field is built from the terrain samples in a square around it. Patches whose
// squares overlap are merged into groups that share the leader's patch; groups are looked at again
// twice a second and split when their members drift apart. The contact-modification hook softens
// the contacts of bodies with the patches.

#include <cstdint>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/math/geometry.h"
#include "core/system/templates/sarray.h"
#include "engine/system/node.h"

class TDynamicTerrain;

enum : int
{
    kClassDynamicTerrainCollision = 153,
    kPatchMaxMembers = 256,
    kPatchMaxSubGroups = 16,
    kPatchMaxHalfSide = 400,
};

// Patch flags.
enum : uint32_t
{
    kPatchParked = 0x01,        // height field released while the body is not simulated (or edits
                                // invalidated the patch): the next request rebuilds it
    kPatchRegroup = 0x02,       // a member moved
    kPatchRebuild = 0x04,       // the samples are to be rebuilt
    kPatchListed = 0x08,        // in the list of all patches
    kPatchIndependent = 0x10,   // in the list of independent patches (standalone or leader)
};

class TDynamicTerrainCollision : public TNodeObject
{
public:
    TDynamicTerrainCollision();
    ~TDynamicTerrainCollision() override;

    void OnVisibilityChanged(int visible) override;
    void OnNodeUpdate(TName reason) override;

    // Run-time state back to a detached patch (also for records that come from cluster data).
    void _ResetRuntime();

    void CreateHeightField();
    void RequestRebuild(int force);
    void Rebuild();
    void Join(TDynamicTerrainCollision* member);
    void Leave(TDynamicTerrainCollision* member);
    void Dissolve();
    void Regroup();
    bool Overlaps(TDynamicTerrainCollision* other);
    bool IsActive();
    void GetBounds(TBoundingBox* box);
    void UpdateGroupBox();
    void ReleaseHeightField();

    bool IsMember() const { return leader != nullptr; }
    int GetMemberCount() const { return members.GetCount(); }
    bool NodeActive() const { return pNode && pNode->IsVisible(); }
    // No controller body, or the body is simulated and its node active.
    bool BodyGate() const;
    bool TerrainReady() const;
    TVector NodePosition() const;
    // The cube of side 2 x radius around the node.
    void GetCube(TBoundingBox* box) const;

    uint32_t flags;
    TVector lastPosition;
    float radius;
    float moveThreshold;
    TCollisionHeightField* heightField;
    TDynamicTerrain* terrain;
    TDynamicsBody* pControllerBody;
    TDynamicTerrainCollision* leader;
    SArray<TDynamicTerrainCollision*, kPatchMaxMembers, 0> members;
    TBoundingBox groupBox;
    TDynamicTerrainCollision* previousAll;
    TDynamicTerrainCollision* nextAll;
    TDynamicTerrainCollision* previousIndependent;
    TDynamicTerrainCollision* nextIndependent;
    uint32_t reserved;
};
ONDA_STORED_LAYOUT(TDynamicTerrainCollision, 1168, flags, 12, lastPosition, 16, radius, 32, moveThreshold, 36,
                   heightField, 40, terrain, 44, pControllerBody, 48, leader, 52, members, 56, groupBox, 1084,
                   previousAll, 1148, nextAll, 1152, previousIndependent, 1156, nextIndependent, 1160);

// The contact-modification hook of the physics scene: drops contacts on the end caps of capsule
// geometries and caps the impulse of deep contacts with a terrain patch. Other pairs go to the hook
// that was installed before it.
bool TerrainContactModify(uint32_t& change, phl::Shape* s0, phl::Shape* s1, uint32_t f0, uint32_t f1,
                          phl::ContactModifyData& data);
// Installs the hook once, keeping the one before it for the other pairs.
void __InstallTerrainContactModify();
// Factor on the impulse cap (1: as the patches ask).
extern float gTerrainContactImpulseScale;
