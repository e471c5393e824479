// Physics patches of the terrain: height fields built around the objects that stand on it, grouped
// while they overlap, and the contact hook of the patches.
#include "farm/dynamicterrain/terraincollision.h"

#include <algorithm>
#include <cmath>

#include "core/system/memory.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"

float gTerrainContactImpulseScale = 1.0f;

namespace
{
TDynamicTerrainManager* Manager()
{
    return gDynamicTerrainManager;
}

void Count(int which, int amount = 1)
{
    if (Manager())
        Manager()->Stat(which, amount);
}

float Distance(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The union of two boxes (derived values recomputed).
TBoundingBox Union(const TBoundingBox& a, const TBoundingBox& b)
{
    TBoundingBox u;
    u.Set(TVector(std::min(a.box.min.x, b.box.min.x), std::min(a.box.min.y, b.box.min.y),
                  std::min(a.box.min.z, b.box.min.z), 1),
          TVector(std::max(a.box.max.x, b.box.max.x), std::max(a.box.max.y, b.box.max.y),
                  std::max(a.box.max.z, b.box.max.z), 1));
    return u;
}

// The hook that was installed before this one. Contacts without a terrain patch are passed on to
// it, or accepted if it is null.
phl::ContactModifyFn sPreviousHook = nullptr;
}  // namespace

// ---------------------------------------------------------------------------
// The object

TDynamicTerrainCollision::TDynamicTerrainCollision()
    : flags(kPatchParked), lastPosition(0, 0, 0, 0), radius(2.5f), moveThreshold(0.5f), heightField(nullptr),
      terrain(nullptr), pControllerBody(nullptr), leader(nullptr), previousAll(nullptr), nextAll(nullptr),
      previousIndependent(nullptr), nextIndependent(nullptr), reserved(0)
{
    memset(&groupBox, 0, sizeof(groupBox));
    className = TName("TDynamicTerrainCollision");
}

TDynamicTerrainCollision::~TDynamicTerrainCollision() {}

// Runs on loaded records before their virtual tables are restored (see the manager's SetArray).
__attribute__((no_sanitize("vptr"))) void TDynamicTerrainCollision::_ResetRuntime()
{
    // Pointers read from a record mean nothing in this run, so they are cleared without releasing
    // what they name. radius, moveThreshold and pControllerBody are left untouched.
    flags = kPatchParked;
    lastPosition = TVector(0, 0, 0, 0);
    heightField = nullptr;
    terrain = nullptr;
    leader = nullptr;
    members.count = 0;
    memset(&groupBox, 0, sizeof(groupBox));
    previousAll = nextAll = previousIndependent = nextIndependent = nullptr;
}

bool TDynamicTerrainCollision::BodyGate() const
{
    if (!pControllerBody)
        return true;
    return pControllerBody->IsDynamic() && pControllerBody->pNode && pControllerBody->pNode->IsVisible();
}

bool TDynamicTerrainCollision::IsActive()
{
    return NodeActive() && heightField && BodyGate();
}

bool TDynamicTerrainCollision::TerrainReady() const
{
    return terrain && terrain->columns > 0;
}

TVector TDynamicTerrainCollision::NodePosition() const
{
    return pNode ? pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

void TDynamicTerrainCollision::GetCube(TBoundingBox* box) const
{
    const TVector c = NodePosition();
    box->Set(TVector(c.x - radius, c.y - radius, c.z - radius, 1), TVector(c.x + radius, c.y + radius, c.z + radius, 1));
}

void TDynamicTerrainCollision::GetBounds(TBoundingBox* box)
{
    if (members.GetCount() > 0)
        *box = groupBox;
    else
        GetCube(box);
}

void TDynamicTerrainCollision::UpdateGroupBox()
{
    // Starts from the leader's own cube, so the box is valid even when no member is active.
    GetCube(&groupBox);
    for (int i = 0; i < members.GetCount(); ++i)
        if (members[i]->IsActive())
        {
            TBoundingBox b;
            members[i]->GetBounds(&b);
            groupBox = Union(groupBox, b);
        }
}

// ---------------------------------------------------------------------------
// Node notifications

void TDynamicTerrainCollision::OnVisibilityChanged(int visible)
{
    TDynamicTerrainManager* m = Manager();
    if (!m || m->GetTerrainCount() == 0)
        return;
    if (visible)
    {
        // Puts the last position far away so that the OnNodeUpdate call below sees a move and asks
        // for a rebuild at once. It must come before that call.
        lastPosition.y = 10000.0f;
        flags |= kPatchParked;
        m->AddPatch(this);
        m->AddIndependent(this);
        OnNodeUpdate(TName());
    }
    else
    {
        // The group is broken up first, so its members are independent again and can get fields of
        // their own before this patch leaves the lists.
        Dissolve();
        m->RemovePatch(this);
        m->RemoveIndependent(this);
        ReleaseHeightField();
    }
}

void TDynamicTerrainCollision::OnNodeUpdate(TName)
{
    TDynamicTerrainManager* m = Manager();
    if (!NodeActive() || !m || m->GetTerrainCount() == 0 || m->GetTerrain()->columns == 0)
        return;
    const TVector position = NodePosition();
    if (position.y < -200.0f)
        return;
    const bool moved = Distance(lastPosition, position) >= moveThreshold;
    // Returns before lastPosition is stored, so a move made while the gate is closed still counts
    // once it opens.
    if (!BodyGate())
        return;
    // A member does not rebuild by itself; its move flags the leader for regrouping instead.
    if (leader)
    {
        if (moved)
        {
            leader->flags |= kPatchRegroup;
            lastPosition = position;
        }
        return;
    }
    if (!heightField)
        CreateHeightField();
    if (moved)
    {
        RequestRebuild(1);
        // Stored on real moves, not on each update, so slow drift adds up: two steps of 0.3 pass a
        // threshold of 0.5.
        lastPosition = position;
    }
}

// ---------------------------------------------------------------------------
// Height field

void TDynamicTerrainCollision::CreateHeightField()
{
    if (heightField)
        return;
    terrain = Manager() ? Manager()->GetTerrain() : nullptr;
    if (!terrain || terrain->columns == 0)
    {
        terrain = nullptr;
        return;
    }
    if (!gCollisionManager)
        return;
    heightField = gCollisionManager->CreateHeightField();
    // Two samples per metre and a radius of 2.5 give 10 by 10 samples. The field starts flat, all
    // zeros, and gets its heights and place in Rebuild.
    const int n = std::max(1, int(std::ceil(float(terrain->samplesPerMetre) * radius * 2.0f)));
    const size_t bytes = size_t(n) * size_t(n) * 4;
    auto* samples = static_cast<uint32_t*>(MemoryAlloc(bytes));
    if (!samples)
        return;
    memset(samples, 0, bytes);
    heightField->Create(terrain->world, n, n, TVector(2.0f * radius, 100.0f, 2.0f * radius, 1.0f), samples, int(bytes));
    Count(kTerrainStatFieldCreates);
}

void TDynamicTerrainCollision::ReleaseHeightField()
{
    if (!heightField)
        return;
    heightField->Delete();
    Count(kTerrainStatFieldDeletes);
}

void TDynamicTerrainCollision::RequestRebuild(int force)
{
    if (!NodeActive() || !TerrainReady() || IsMember())
        return;
    // A lone patch whose gate is closed gives up its field and parks. A leader goes on, since its
    // field also serves its members.
    if (pControllerBody && members.GetCount() == 0 && !BodyGate())
    {
        ReleaseHeightField();
        flags |= kPatchParked;
        return;
    }
    // Without force, just a parked patch is queued. This sets the flag; Rebuild does the work.
    if (force || (flags & kPatchParked))
        flags |= kPatchRebuild;
}

void TDynamicTerrainCollision::Rebuild()
{
    if (!(flags & kPatchRebuild))
        return;
    // The request is used up before the checks below, so if the terrain or field is absent a new
    // RequestRebuild is needed.
    flags &= ~(kPatchParked | kPatchRebuild);
    if (!TerrainReady() || !heightField)
        return;
    TDynamicTerrain* t = terrain;
    TVector centre = NodePosition();
    float half = radius;
    if (members.GetCount() > 0)
    {
        // Members may have moved since the last update, so the box is refreshed before its centre
        // and size are read.
        UpdateGroupBox();
        centre = groupBox.centre;
        half = groupBox.size.w * 0.5f;
    }
    // 2.5 m at 2 samples per metre gives n = 5 and a side of 10. Beyond the upper limit the patch
    // stays centred but no longer reaches the outer parts of a large group.
    const int n = std::clamp(int(std::ceil(float(t->samplesPerMetre) * half)), 1, int(kPatchMaxHalfSide));
    const int side = 2 * n;
    const size_t bytes = size_t(side) * size_t(side) * 4;
    auto* samples = static_cast<uint32_t*>(MemoryAlloc(bytes));
    if (!samples)
        return;
    memset(samples, 0, bytes);
    float u, v;
    t->WorldToSample(centre, &u, &v);
    // Converting a float outside the int range is undefined, so it is bounded first; n is then
    // taken off to get from the centre to the corner.
    const int startColumn = int(std::clamp(u, -1.0e8f, 1.0e8f)) - n;
    const int startRow = int(std::clamp(v, -1.0e8f, 1.0e8f)) - n;
    const int pageSide = t->GetPageSide();
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
        {
            const int row = startRow + i, column = startColumn + j;
            // The column is the slow index, unlike in a row-by-row image: with side 10, row 1 and
            // column 2 land at 21.
            uint32_t& out = samples[size_t(j) * size_t(side) + size_t(i)];
            if (row < 0 || column < 0 || row >= t->rows || column >= t->columns)
            {
                // Outside the grid the low half holds 32769, the bits of -32767; the cast through
                // uint16_t keeps the sign from spilling into the upper half.
                out = uint16_t(int16_t(-32767));
                continue;
            }
            TPage* page = t->GetPage(column, row, 0);
            const TFieldSample* s = page ? page->SampleAt(column, row, pageSide) : nullptr;
            if (s)
                out = __PatchSample(double(s->GetRawHeight()), s->GetDiagonal());
        }
    // The patch's corner sample sits at the start column and row, and the patch spans its samples at
    // the terrain's own spacing.
    TMatrix pose = t->world;
    const TVector corner = t->SampleToWorld(float(startColumn), float(startRow));
    pose.m[3][0] = corner.x;
    pose.m[3][1] = corner.y;
    pose.m[3][2] = corner.z;
    const float extentX = float(side) * t->box.size.x / float(t->columns);
    const float extentZ = float(side) * t->box.size.z / float(t->rows);
    heightField->Create(pose, side, side, TVector(extentX, 100.0f, extentZ, 1.0f), samples, int(bytes));
    Count(kTerrainStatFieldUpdates);
    Count(kTerrainStatFieldBytes, int(bytes));
}

// ---------------------------------------------------------------------------
// Groups

bool TDynamicTerrainCollision::Overlaps(TDynamicTerrainCollision* other)
{
    const TVector c = other->NodePosition();
    const float r = other->radius;
    // A group is tested box against cube on all three axes, touching included; a lone patch
    // compares spheres, where mere touching is not enough.
    if (members.GetCount() > 0)
        return groupBox.box.min.x <= c.x + r && groupBox.box.max.x >= c.x - r && groupBox.box.min.y <= c.y + r &&
               groupBox.box.max.y >= c.y - r && groupBox.box.min.z <= c.z + r && groupBox.box.max.z >= c.z - r;
    return Distance(NodePosition(), c) < radius + r;
}

void TDynamicTerrainCollision::Join(TDynamicTerrainCollision* member)
{
    // A full group refuses without a sign to the caller, and the member keeps the state it had.
    if (members.GetCount() >= kPatchMaxMembers)
        return;
    member->leader = this;
    if (Manager())
        Manager()->RemoveIndependent(member);
    members.Add(member);
    // Taken before the member's field is released, because UpdateGroupBox skips inactive members
    // and IsActive asks for a field.
    UpdateGroupBox();
    if (member->heightField)
        member->ReleaseHeightField();
    Count(kTerrainStatJoins);
    RequestRebuild(1);
}

void TDynamicTerrainCollision::Leave(TDynamicTerrainCollision* member)
{
    for (int i = 0; i < members.GetCount(); ++i)
        if (members[i] == member)
        {
            members.Remove(i);
            break;
        }
    // Cleared before RequestRebuild, which turns members away.
    member->leader = nullptr;
    if (Manager())
        Manager()->AddIndependent(member);
    UpdateGroupBox();
    if (!member->heightField)
        member->CreateHeightField();
    member->RequestRebuild(1);
    Count(kTerrainStatDetaches);
}

void TDynamicTerrainCollision::Dissolve()
{
    // Does not go through Leave, which would remove entries from the array being walked. The list
    // is emptied in one go afterwards, so the leader's own rebuild falls back to its cube.
    for (int i = 0; i < members.GetCount(); ++i)
    {
        TDynamicTerrainCollision* member = members[i];
        member->leader = nullptr;
        if (Manager())
            Manager()->AddIndependent(member);
        if (!member->heightField)
            member->CreateHeightField();
        member->RequestRebuild(1);
    }
    members.SetCount(0);
    RequestRebuild(1);
}

void TDynamicTerrainCollision::Regroup()
{
    const int count = members.GetCount();
    if (count == 0)
        return;
    // Leave updates groupBox on the way, so the starting box is kept for the comparison at the
    // end.
    const TBoundingBox before = groupBox;
    struct TSubGroup
    {
        // Sub-group 0 belongs to this leader; the others are founded below. count includes the
        // founder, and 0 marks a slot that was merged away.
        TBoundingBox box;
        int count;
        TDynamicTerrainCollision* founder;
    } sub[kPatchMaxSubGroups];
    int subCount = 1;
    GetCube(&sub[0].box);
    sub[0].count = 1;
    sub[0].founder = this;
    TDynamicTerrainCollision* list[kPatchMaxMembers];
    int group[kPatchMaxMembers];
    for (int i = 0; i < count; ++i)
    {
        // Works on a copy because Leave changes members during the loops below; -1 means in no
        // sub-group yet.
        list[i] = members[i];
        group[i] = -1;
    }
    const TVector self = NodePosition();
    // Ties just the first member in reach to the leader; others get into sub-group 0 through the
    // pair pass.
    for (int i = 0; i < count; ++i)
        if (Distance(list[i]->NodePosition(), self) < list[i]->radius + radius)
        {
            TBoundingBox cube;
            list[i]->GetCube(&cube);
            sub[0].box = Union(sub[0].box, cube);
            sub[0].count = 2;
            group[i] = 0;
            break;
        }
    auto boundsOf = [](TDynamicTerrainCollision* p) {
        TBoundingBox b;
        p->GetBounds(&b);
        return b;
    };
    auto extend = [&](int k, TDynamicTerrainCollision* p) {
        TBoundingBox cube;
        p->GetCube(&cube);
        sub[k].box = Union(sub[k].box, cube);
        ++sub[k].count;
    };
    // Each member acts on its first touching partner of higher index and then stops, so chains are
    // linked step by step: if 0 meets 1 and 1 meets 2, all still ungrouped, the pass founds a
    // sub-group with 0 and 1, then adds 2.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
        {
            const int gi = group[i], gj = group[j];
            bool touch;
            // Sizes are used as diameters, so boxes are compared as spheres. Two members of one
            // sub-group are at distance 0 and touch, which ends the inner loop without a change.
            if (gi >= 0 && gj >= 0)
                touch = Distance(sub[gi].box.centre, sub[gj].box.centre) <
                        0.5f * (sub[gi].box.size.w + sub[gj].box.size.w);
            else if (gi >= 0 || gj >= 0)
            {
                const int g = gi >= 0 ? gi : gj;
                const TBoundingBox other = boundsOf(list[gi >= 0 ? j : i]);
                touch = Distance(sub[g].box.centre, other.centre) < 0.5f * (sub[g].box.size.w + other.size.w);
            }
            else
                touch = Distance(list[i]->NodePosition(), list[j]->NodePosition()) < list[i]->radius + list[j]->radius;
            if (!touch)
                continue;
            if (gi < 0 && gj >= 0)
            {
                group[i] = gj;
                extend(gj, list[i]);
            }
            else if (gi < 0 && gj < 0)
            {
                // Sub-groups beyond the last slot are not founded: their members leave below.
                if (subCount < kPatchMaxSubGroups)
                {
                    const int k = subCount++;
                    TBoundingBox a, b;
                    list[i]->GetCube(&a);
                    list[j]->GetCube(&b);
                    sub[k].box = Union(a, b);
                    sub[k].count = 2;
                    sub[k].founder = list[i];
                    group[i] = group[j] = k;
                }
            }
            else if (gi >= 0 && gj < 0)
            {
                group[j] = gi;
                extend(gi, list[j]);
            }
            else if (gi != gj)
            {
                // The lower index survives, so the leader's sub-group 0 is never merged into
                // another. The emptied slot has count 0 and is skipped when new leaders are set
                // up.
                const int low = std::min(gi, gj), high = std::max(gi, gj);
                for (int k = 0; k < count; ++k)
                    if (group[k] == high)
                        group[k] = low;
                sub[low].count += sub[high].count;
                sub[low].box = Union(sub[low].box, sub[high].box);
                sub[high].count = 0;
            }
            break;
        }
    for (int k = 1; k < subCount; ++k)
    {
        if (sub[k].count < 2)
            continue;
        TDynamicTerrainCollision* founder = sub[k].founder;
        Leave(founder);
        for (int i = 0; i < count; ++i)
            if (group[i] == k && list[i] != founder)
            {
                // Join does not take the member off its old leader's list, so it has to leave
                // first. Leave may give it a field for a moment, which Join releases again.
                Leave(list[i]);
                founder->Join(list[i]);
            }
        founder->CreateHeightField();
        founder->RequestRebuild(1);
    }
    for (int i = 0; i < count; ++i)
    {
        TDynamicTerrainCollision* member = list[i];
        // Members that followed a founder have another leader now and must not be detached again.
        if (member->leader != this)
            continue;
        const bool valid = member->NodeActive() && member->heightField && member->BodyGate();
        if (group[i] < 0 || !valid)
            Leave(member);
    }
    if (sub[0].count < 2)
        Dissolve();
    UpdateGroupBox();
    // Shifts of the centre or changes of the half size up to 1 m ask for no rebuild here, so small
    // moves stay cheap.
    if (Distance(groupBox.centre, before.centre) > 1.0f || std::fabs(groupBox.size.w - before.size.w) * 0.5f > 1.0f)
        RequestRebuild(1);
}

// ---------------------------------------------------------------------------
// Contact hook

bool TerrainContactModify(uint32_t& change, phl::Shape* s0, phl::Shape* s1, uint32_t f0, uint32_t f1,
                          phl::ContactModifyData& data)
{
    auto owner = [](phl::Shape* s) { return s ? static_cast<TNxUserData*>(s->user) : nullptr; };
    TNxUserData* u0 = owner(s0);
    TNxUserData* u1 = owner(s1);
    const bool patch = (u0 && u0->kind == kOwnerHeightField) || (u1 && u1->kind == kOwnerHeightField);
    if (!patch)
        return sPreviousHook ? sPreviousHook(change, s0, s1, f0, f1, data) : true;
    // Contacts on a capsule's end caps are dropped; a capsule whose caps reach past its middle
    // (radius below height) has none to drop.
    const TNxUserData* users[2] = {u0, u1};
    const float x[2] = {data.localPos0.x, data.localPos1.x};
    for (int side = 0; side < 2; ++side)
        if (users[side] && users[side]->kind == kOwnerGeometry)
        {
            auto* g = static_cast<TDynamicsGeometry*>(users[side]->owner);
            if (g && g->type == kGeometryCapsule)
            {
                // Sizes of 2 and 0.5 give a half of 0.75, so a contact at x = 0.8 is dropped. The
                // x is taken in the capsule's own frame, hence the side index.
                const float half = (g->size[0] - g->size[1]) * 0.5f;
                if (half > 0.0f && std::fabs(x[side]) > half)
                    return false;
            }
        }
    const float e = std::sqrt(data.error.x * data.error.x + data.error.y * data.error.y + data.error.z * data.error.z);
    if (e <= 0.01f)
        return true;
    change |= 2;
    // A depth up to 0.03 gets the limit 2. Just past it the limit falls to 0.5, then climbs to 1
    // at 0.08 and stays there: 0.05 gives 0.7. The global scale is applied on top.
    const float p = std::min(e - 0.03f, 0.1f);
    data.maxImpulse = (p <= 0.0f ? 2.0f : std::min(1.0f, 10.0f * p + 0.5f)) * gTerrainContactImpulseScale;
    return true;
}

void __InstallTerrainContactModify()
{
    // A second install would store this hook as its own predecessor and recurse without end on
    // contacts that involve no patch.
    if (gDynamics.contactModify == TerrainContactModify)
        return;
    sPreviousHook = gDynamics.contactModify;
    gDynamics.contactModify = TerrainContactModify;
}
