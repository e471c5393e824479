// Placing a building: the ghost that follows the administration view's cursor, the assessment of the
// spot (owned land, collisions, roads, the earthwork's price), the wheel's height and turn, and
// buying it.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/system/log.h"
#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "ageia/collision.h"
#include "farm/gamelogic/placeables/placeables.h"

// Carries one building from choice to purchase. StartPlacement takes a ghost prop, Update moves it
// to the cursor and has UpdateGhost judge and price the spot on the assess button, and OnInput
// turns the wheel into height or angle and buys the spot. They meet in assessed, valid, price and
// assessedMatrix: buying needs an assessment that still stands. The preview flag tells whether the
// undo queue holds this placement's earthwork, so it changes together with the queue.
const char* const kPlaceAction = "mbLeftButton";
const char* const kAssessAction = "mbRightButton";
const char* const kCancelAction = "Esc";
const char* const kHeightModifier = "LShift";
const char* const kRotateModifier = "LCtrl";
const char* const kWheelUp = "mbWheelUp";
const char* const kWheelDown = "mbWheelDown";

namespace
{
constexpr float kAssessReach = 5.0f;
constexpr float kHeightLimit = 3.0f;
constexpr uint32_t kCollide = 0x2;
constexpr uint32_t kGhostCollide = 0x8000;
const TVector kNormalTint(1.0f, 1.0f, 1.0f, 1.0f);
const TVector kRedTint(1.0f, 0.50196f, 0.50196f, 1.0f);
const TVector kGreenTint(0.50196f, 1.0f, 0.50196f, 1.0f);

// The localised text of the key with its %d placeholders filled in order.
std::u16string FormatKey(TName key, const int* values, int count)
{
    char16_t text[512];
    TPlacementWorld::GetText(key, text, 512);
    std::u16string out;
    int next = 0;
    for (const char16_t* p = text; *p; ++p)
    {
        // Missing values print as 0 and surplus ones are ignored; a percent sign before another
        // character is copied as it stands. With 1170, 1000 and 170, "%d (%d + %d)" gives "1170
        // (1000 + 170)".
        if (p[0] == u'%' && p[1] == u'%')
        {
            out += u'%';
            ++p;
        }
        else if (p[0] == u'%' && p[1] == u'd')
        {
            char number[16];
            snprintf(number, sizeof(number), "%d", next < count ? values[next] : 0);
            ++next;
            for (const char* c = number; *c; ++c)
                out += char16_t(*c);
            ++p;
        }
        else
            out += *p;
    }
    return out;
}
}  // namespace

TMatrix TPlaceableObjectSystem::_Pose(const TPlaceableObject* object, const TVector& point)
{
    TMatrix pose;
    pose.SetRotationY(rotation);
    float ground = point.y;
    TPlacementWorld::GetHeightAt(point.x, point.z, &ground);
    if (object->flags & kPlaceableTilt)
    {
        // The plane through the ground at three footprint corners.
        const TVector right = pose.GetRow(0), ahead = pose.GetRow(2);
        const float hw = object->footprint[0] * 0.5f, hd = object->footprint[2] * 0.5f;
        TVector corner[3] = {point.Add(right.GetScaled(hw)).Add(ahead.GetScaled(hd)),
                             point.Add(right.GetScaled(-hw)).Add(ahead.GetScaled(hd)),
                             point.Add(right.GetScaled(-hw)).Add(ahead.GetScaled(-hd))};
        for (TVector& c : corner)
        {
            float h = point.y;
            if (TPlacementWorld::GetHeightAt(c.x, c.z, &h))
                c.y = h;
        }
        // The first edge runs along ahead and the second along right, so the product points up:
        // unturned on level ground, a 10 by 8 footprint gives (0, 0, 8) x (10, 0, 0) = (0, 80, 0).
        // A footprint without area gives zero and keeps the upright pose.
        TVector up = corner[1].Sub(corner[2]).Cross(corner[0].Sub(corner[1]));
        if (up.y < 0.0f)
            up = up.GetScaled(-1.0f);
        if (up.Length() > 1e-6f)
            pose.SetOrientation(ahead, up, TMatrix::cOrientNormalize);
    }
    pose.SetTranslation(TVector(point.x, ground + heightoffset, point.z, 1.0f));
    return pose;
}

void TPlaceableObjectSystem::_Tint(const TVector& colour)
{
    tint = colour;
    ForEachTreeObject<TMesh>(ghost.pProp ? ghost.pProp->pNode : nullptr,
                             [&](TMesh* mesh) { mesh->settings.vector[4] = colour; });
}

void TPlaceableObjectSystem::_SetGhostCollision(int ghostly)
{
    ForEachTreeObject<TCollisionMesh>(ghost.pProp ? ghost.pProp->pNode : nullptr, [&](TCollisionMesh* mesh) {
        // A mask of 0x7 becomes 0x8005 for the ghost and 0x7 again afterwards. Meshes without the
        // collide bit stay as they are, and repeating a call in the same direction changes
        // nothing.
        const uint32_t mask = mesh->GetGroupsMask();
        if (ghostly && (mask & kCollide))
            mesh->SetGroupsMask((mask & ~kCollide) | kGhostCollide);
        else if (!ghostly && (mask & kGhostCollide))
            mesh->SetGroupsMask((mask & ~kGhostCollide) | kCollide);
    });
}

void TPlaceableObjectSystem::StartPlacement(TName name)
{
    // The old placement ends first, even if the new name turns out to be unknown. The contact
    // watcher must let go before Release, because it holds pointers to bodies in the ghost's tree.
    TPlacementWorld::RevertPreview(preview);
    preview = 0;
    TPlacementWorld::ForgetGhost();
    ghost.Release();
    assessed = 0;
    TPlaceableObject* object = FindTemplate(name);
    if (!object)
    {
        LogWarning("TPlaceableObjectSystem::StartPlacement", "no placeable object '%s'", name.GetString());
        return;
    }
    // The rotation is left alone, so buildings placed one after another keep their angle.
    heightoffset = 0.0f;
    placing = name;
    if (ghost.Assign(object->PropName, TMatrix::cIdentity))
        return;
    _SetGhostCollision(1);
}

void TPlaceableObjectSystem::CancelPlacement()
{
    TPlacementWorld::RevertPreview(preview);
    preview = 0;
    TPlacementWorld::ForgetGhost();
    ghost.Release();
    assessed = 0;
}

void TPlaceableObjectSystem::Update()
{
    // The contacts heard since the last frame are taken every frame, so that none is left over
    // for a later one.
    const int touched = HasGhost() && TPlacementWorld::GhostInContact(&ghost);
    if (!HasGhost() || !TPlacementWorld::AdminIsActive())
    {
        collision = 0;
        return;
    }
    TVector point;
    if (TPlacementWorld::AdminCursor(&point))
    {
        if (touched)
            collision = 1;
        const int assess = TPlacementWorld::Pressed(kAssessAction);
        const TVector at = assessedMatrix.GetTranslation();
        const float dx = point.x - at.x, dz = point.z - at.z;
        // An assessed ghost stays put while the cursor is within 5 units on the ground plane, the
        // angle is unchanged and no new assessment is asked. Assessed at x 100, z 50, a cursor at
        // 103, 54 gives 9 + 16 = 25 and holds; at 104, 54 the sum is 32 and the ghost follows
        // again.
        if (!(assessed && dx * dx + dz * dz <= kAssessReach * kAssessReach && rotation == assessedRotation && !assess))
        {
            assessed = 0;
            UpdateGhost(point, assess ? kGhostCheck : 0);
        }
    }
    collision = 0;
}

void TPlaceableObjectSystem::UpdateGhost(const TVector& point, int steps)
{
    TPlaceableObject* object = ghost.pPlaceableObject;
    if (!object)
        return;
    const TMatrix pose = _Pose(object, point);
    selectionBox = pose;
    // A footprint 10 wide gives row 0 a length of 5, so the cube's -1 to 1 spans the full width.
    for (int axis = 0; axis < 3; ++axis)
        selectionBox.SetRow(axis, pose.GetRow(axis).GetScaled(object->footprint[axis] * 0.5f));
    if (TNode* node = ghost.pProp->pNode)
        node->SetWorldMatrix(pose, TName());
    if (steps & kGhostCheck)
    {
        const TVector right = pose.GetRow(0), ahead = pose.GetRow(2), origin = pose.GetTranslation();
        const float hw = object->footprint[0] * 0.5f, hd = object->footprint[2] * 0.5f;
        int owned = 1;
        for (int i = 0; i < 4; ++i)
        {
            // Bit 0 of i picks left or right, bit 1 back or front. All four corners must be owned,
            // but they may lie on different plots.
            const TVector corner = origin.Add(right.GetScaled(i & 1 ? hw : -hw)).Add(ahead.GetScaled(i & 2 ? hd : -hd));
            owned = owned && TPlacementWorld::IsOwned(corner);
        }
        valid = !collision && owned;

        // The earthwork: the previous preview back, then the ground under the building levelled and
        // painted as a new undo step.
        TPlacementWorld::RevertPreview(preview);
        preview = 0;
        float upper = 0.0f, lower = 0.0f;
        int roads = 0;
        if ((object->flags & (kPlaceableFlatten | kPlaceablePaint)) &&
            TPlacementWorld::Earthwork(object, pose, &upper, &lower, &roads))
            preview = 1;
        if (!(object->flags & kPlaceableOnRoads) && roads > 0)
            valid = 0;
        // A base price of 1000 with an upper total of 2 and a lower total of 5 gives 1000 + 20 +
        // 150 = 1170.
        price = object->basePrice + 10.0f * upper + 30.0f * lower;
        assessedMatrix = pose;
        assessedRotation = rotation;
        // For a flattening kind the offset is now in the ground itself, which the commit pass
        // measures before the preview is undone. Ground at 20 with an offset of 2 is levelled
        // towards 22; keeping the offset would then lift the building towards 24.
        heightoffset = 0.0f;
        assessed = 1;

        if (!(steps & kGhostSilent))
        {
            if (!owned)
                TPlacementWorld::ShowMessageKey(TName("locaObjectPlacedOnUnownedLand"));
            if (valid)
            {
                const int values[3] = {int(price), int(object->basePrice), int(price - object->basePrice)};
                std::u16string line = FormatKey(TName("locaAssessedPrice"), values, 3);
                char16_t next[512];
                // The comparison is strict, here and in OnInput: money equal to the price is not
                // enough.
                TPlacementWorld::GetText(
                    TName(TPlacementWorld::GetMoney() > price ? "locaPressLMBToPlace" : "locaNotEnoughtMoney"), next, 512);
                line += u' ';
                line += next;
                TPlacementWorld::ShowMessage(line.c_str());
            }
            else
                TPlacementWorld::ShowMessageKey(
                    TName(collision ? "locaObjectPlacedInCollision" : "locaObjectPlacedOnLockedLand"));
        }
    }
    if (steps & kGhostCommit)
    {
        TPlacementWorld::ClearGround(object->box, pose);
        _SetGhostCollision(0);
    }
    // The silent pass comes just before the purchase, so the building does not keep its ghost's
    // green.
    if (steps & kGhostSilent)
        _Tint(kNormalTint);
    else if (collision)
        _Tint(kRedTint);
    else if (!assessed)
        _Tint(kNormalTint);
    else
        _Tint(valid ? kGreenTint : kRedTint);
}

void TPlaceableObjectSystem::OnInput()
{
    if (!HasGhost())
        return;
    mode = TPlacementWorld::Down(kRotateModifier) ? 2 : TPlacementWorld::Down(kHeightModifier) ? 1 : 0;
    const float d = TPlacementWorld::Value(kWheelUp) - TPlacementWorld::Value(kWheelDown);
    if (d != 0.0f)
    {
        // The offset is clamped: 2.5 with d = 1 stops at 3. The angle wraps but keeps its sign:
        // 350 with d = 2 gives 10, and 0 with d = -1 gives -10.
        if (mode == 1)
            heightoffset = std::fmin(std::fmax(heightoffset + d, -kHeightLimit), kHeightLimit);
        else if (mode == 2)
            rotation = std::fmod(rotation + 10.0f * d, 360.0f);
    }
    if (TPlacementWorld::Pressed(kPlaceAction))
    {
        if (!assessed)
            TPlacementWorld::ShowMessageKey(TName("locaPressRMBToAssessLocation"));
        else if (valid)
        {
            // The money is asked before the ground is cleared under the building.
            if (!(TPlacementWorld::GetMoney() > price))
                TPlacementWorld::ShowMessageKey(TName("locaNotEnoughtMoney"));
            else
            {
                // The building goes to the assessed spot, not to the cursor, which may have moved
                // away a little. This pass recomputes valid and price, so both are tested again,
                // with SpendMoney last so that a refusal costs nothing.
                UpdateGhost(assessedMatrix.GetTranslation(), kGhostCheck | kGhostCommit | kGhostSilent);
                const TName name = placing;
                if (valid && TPlacementWorld::GetMoney() > price && TPlacementWorld::SpendMoney(price, TName("locaMsgBuilding"), name) == 0)
                {
                    // The earthwork must be made permanent before StartPlacement runs, whose
                    // RevertPreview would otherwise take the ground back from under the new
                    // building.
                    TPlacementWorld::KeepPreview();
                    preview = 0;
                    TPlacementWorld::ForgetGhost();
                    _Append(ghost);
                    // The prop now belongs to the placed building, so the ghost is emptied without
                    // Release, which would give the prop back.
                    ghost = TPlacedObject();
                    assessed = 0;
                    // With the height modifier held the same building follows at once.
                    if (mode == 1)
                        StartPlacement(name);
                }
                else if (valid)
                    TPlacementWorld::ShowMessageKey(TName("locaNotEnoughtMoney"));
            }
        }
    }
    if (TPlacementWorld::Pressed(kCancelAction))
        CancelPlacement();
}

void TPlaceableObjectSystem::RenderMarker()
{
    if (!HasGhost() || !TPlacementWorld::AdminIsActive())
        return;
    // Both values come from the last UpdateGhost, so the box stays with a ghost held at its
    // assessed spot.
    TPlacementWorld::DrawSelectionBox(selectionBox, tint);
    // The template's node.
    if (TPlaceableObject* object = FindTemplate(placing))
        if (object->pNode)
            TPlacementWorld::DrawMarker(object->pNode->GetWorldMatrix(), 1.0f);
}
