// The game around the placement (the terrain editor's props and undo queue, the terrain and its
// earthwork, land, money, the administration view, the input, vegetation, grass, the message line
// and the physics contact report), and the placed buildings' place in the game frame, its
// clean-up, its level load and its saved games.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "core/math/noise.h"
#include "engine/console/overlaycanvas.h"
#include "engine/localization/localization.h"
#include "engine/render/prop.h"
#include "farm/dynamicterrain/editor/editormanager.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "ogame/vegetation/vegetation.h"
#include "engine/input/input.h"
#include "farm/gamelogic/administration/adminsystem.h"
#include "farm/gamelogic/administration/logwindow.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/placeables/placeables.h"

namespace
{
// ---- the earthwork ----

constexpr float kEarthworkDiameter = 51.0f;
constexpr float kEarthworkReach = 5.0f;

// What one earthwork pass hands to its sample callback: the target height in base, the running
// totals and the undo queue to save into.
struct TEarthwork
{
    const TPlaceableObject* object;
    TMatrix pose;
    float base;
    float upper = 0.0f;
    float lower = 0.0f;
    int roads = 0;
    TEditorUndoQueue* undo;
};

// Levels and paints one terrain sample. Its distance outside the building's box becomes a blend
// factor j, low under the building and 1 at the rim, where the ground keeps its old height.
void EarthworkSample(TDynamicTerrain* terrain, TFieldSampleId* id, float, void* user)
{
    TEarthwork* w = static_cast<TEarthwork*>(user);
    const TBox& box = w->object->box.box;
    // The sample's value before this step, when the step keeps it.
    TFieldSample before = *id->sample;
    // The blend starts from the height before the step, so a sample already changed in it is not
    // levelled from its own result.
    if (const TFieldSample* kept = w->undo->GetSavedSample(id->x, id->y))
        before = *kept;
    TVector world = terrain->SampleToWorld(*id);
    world.y = before.GetHeight();
    const TVector origin = w->pose.GetTranslation();
    const TVector offset = world.Sub(origin);
    // Dot products with the unit axes turn the world offset into the building's frame, where the
    // box can be compared axis by axis whatever the rotation.
    const float lx = offset.Dot(w->pose.GetRow(0).GetNormalized());
    const float ly = offset.Dot(w->pose.GetRow(1).GetNormalized());
    const float lz = offset.Dot(w->pose.GetRow(2).GetNormalized());
    (void)ly;
    if (lx < box.min.x - kEarthworkReach || lx > box.max.x + kEarthworkReach || lz < box.min.z - kEarthworkReach ||
        lz > box.max.z + kEarthworkReach)
        return;
    if (box.min.y > kEarthworkReach || box.max.y < -kEarthworkReach)
        return;
    // With x from -4 to 4 and z from -3 to 3, a sample at 7, 7 lies 3 and 4 outside, so f is 5;
    // inside the box both parts are 0.
    const float fx = lx < box.min.x ? box.min.x - lx : lx > box.max.x ? lx - box.max.x : 0.0f;
    const float fz = lz < box.min.z ? box.min.z - lz : lz > box.max.z ? lz - box.max.z : 0.0f;
    const float f = std::sqrt(fx * fx + fz * fz);
    // The noise varies the width of the rim, so its edge is uneven. With noise 0, f = 2.5 gives j
    // = 0.5.
    float j = f / (5.0f + FractalNoise2D(world.x / 2.0f, world.z / 2.0f, 2.0f, 2.0f, 3));
    if (j > 1.0f)
        return;
    // Roughens the inner half, fading out at 0.5 so that no step shows there. With noise 0, j = 0
    // becomes 0.1 and j = 0.25 becomes 0.3.
    if (j < 0.5f)
        j += (FractalNoise2D(0.4f * world.x, 0.4f * world.z, 2.0f, 2.0f, 3) + 1.0f) * 0.1f * (1.0f - 2.0f * j);
    bool changed = false;
    if (w->object->flags & kPlaceableFlatten)
    {
        w->undo->SaveSample(*id);
        const float old = before.GetHeight();
        // The cosine eases the slope at both ends. With base 10, old height 14 and j = 0.5 the
        // weight is 0.5 and the new height 12; upper grows by 2, the distance left above the base.
        const float weight = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * j);
        const float height = w->base + weight * (old - w->base);
        id->sample->SetHeight(height, id->x, id->y, terrain);
        if (height > w->base)
            w->upper += height - w->base;
        else
            w->lower += w->base - height;
        if (before.GetRoadFlag())
            ++w->roads;
        changed = true;
    }
    const bool inside = fx == 0.0f && fz == 0.0f && box.min.y <= 0.0f && box.max.y >= 0.0f;
    if ((w->object->flags & kPlaceablePaint) && inside)
    {
        float weights[5];
        id->sample->GetLayerWeights(weights);
        // Ground where a layer already weighs 0.5 or more keeps its paint; weights of 0.4, 0.3,
        // 0.2, 0.1 and 0 get the one at index 3 set to 1.
        if (std::all_of(weights, weights + 5, [](float v) { return v < 0.5f; }))
        {
            // A kind that paints without flattening has not saved the sample yet.
            w->undo->SaveSample(*id);
            weights[3] = 1.0f;
            id->sample->SetLayerWeights(weights);
            changed = true;
        }
    }
    if (changed)
        id->UpdateLevels();
}

// ---- the ghost's contacts ----

// Hears the physics contact report on the main thread and remembers when a body of the ghost
// touched something that is not part of the ghost (its other bodies and its collision meshes are).
class TGhostContacts : public TDynamicsMethods
{
public:
    // The ghost may be either side of the pair, so both orders are tried. The mark stays until
    // Watch reads it.
    void OnContact(void* owner, void* other, const phl::Vec3&, const phl::Vec3&, uint32_t,
                   const phl::ContactPair&) override
    {
        if ((_IsBody(owner) && !_IsPart(other)) || (_IsBody(other) && !_IsPart(owner)))
            touched = 1;
    }

    // Follows the ghost's tree (bodies and meshes found since the last call are taken in, the
    // bodies made to report their touches) and answers whether it was touched since the last call.
    int Watch(TPlacedObject* ghost)
    {
        TProp* prop = ghost ? ghost->pProp : nullptr;
        // A different prop means another ghost, so the old one's bodies get their flags back
        // first.
        if (prop != watched)
            Forget();
        watched = prop;
        if (!prop || !gNxDynamicsManager)
            return 0;
        _Listen();
        // Each body is recorded once, with the flags it had before the change; a second record
        // would take the widened flags for its own, and Forget could not restore them.
        ForEachTreeObject<TDynamicsBody>(prop->pNode, [&](TDynamicsBody* body) {
            for (const TWatchedBody& w : bodies)
                if (w.body == body)
                    return;
            bodies.push_back({body, body->reportFlags, body->desc.contactReportThreshold});
            parts.push_back(body);
            body->SetContactReport(body->reportFlags | phl::CP_START | phl::CP_TOUCH,
                                   body->desc.contactReportThreshold);
        });
        ForEachTreeObject<TCollisionMesh>(prop->pNode, [&](TCollisionMesh* mesh) {
            if (std::find(parts.begin(), parts.end(), mesh) == parts.end())
                parts.push_back(mesh);
        });
        const int answer = touched;
        touched = 0;
        return answer;
    }

    // The watched bodies report as they did before; bodies the manager no longer holds are left.
    void Forget()
    {
        // A body may be gone since it was recorded, so its address is looked up in the manager
        // before the pointer is used.
        for (const TWatchedBody& w : bodies)
            if (_Held(w.body))
                w.body->SetContactReport(w.flags, w.threshold);
        bodies.clear();
        parts.clear();
        watched = nullptr;
        touched = 0;
    }

private:
    struct TWatchedBody
    {
        TDynamicsBody* body;
        uint32_t flags;
        float threshold;
    };

    // Once in the manager's listeners (main-thread delivery); the list is emptied when the manager
    // finalizes.
    void _Listen()
    {
        // The manager's list is searched each time instead of keeping a flag, so the watcher
        // registers again after the list was emptied.
        for (int i = 0; i < gNxDynamicsManager->GetMethodCount(); ++i)
            if (gNxDynamicsManager->GetMethod(i) == this)
                return;
        gNxDynamicsManager->AddMethod(this, 1);
    }
    bool _IsBody(const void* owner) const
    {
        for (const TWatchedBody& w : bodies)
            if (w.body == owner)
                return true;
        return false;
    }
    bool _IsPart(const void* owner) const { return std::find(parts.begin(), parts.end(), owner) != parts.end(); }
    static bool _Held(const TDynamicsBody* body)
    {
        if (!gNxDynamicsManager)
            return false;
        for (int i = 0; i < gNxDynamicsManager->GetBodyCount(); ++i)
            if (gNxDynamicsManager->GetBody(i) == body)
                return true;
        return false;
    }

    TProp* watched = nullptr;
    std::vector<TWatchedBody> bodies;
    // The ghost's bodies and collision meshes, kept as addresses that are compared and not
    // followed.
    std::vector<const void*> parts;
    int touched = 0;
} sGhostContacts;
}  // namespace

TProp* TPlacementWorld::TakeProp(TName poolName)
{
    if (!gDynamicTerrainEditorManager)
        return nullptr;
    TProp* prop = gDynamicTerrainEditorManager->AddPropNode(TVector(0, 0, 0, 1), poolName.GetString());
    if (prop && !prop->pPropData)
    {
        // A building keeps its copy whatever the distance to the camera.
        prop->flags |= kPropInstantNow | kPropProtected;
        prop->OnVisibilityChanged(1);
    }
    return prop;
}

void TPlacementWorld::GiveBackProp(TProp* prop)
{
    // The flags set by TakeProp come off first, so they do not stay on a prop that is back with
    // the editor. The prop must not be null.
    prop->flags &= ~(kPropInstantNow | kPropProtected);
    if (gDynamicTerrainEditorManager)
        gDynamicTerrainEditorManager->RemovePropNode(prop);
}

int TPlacementWorld::AdminIsActive()
{
    return AdminSystem.IsActive() ? 1 : 0;
}

int TPlacementWorld::AdminCursor(TVector* point)
{
    if (!AdminSystem.IsCursorOnGround())
        return 0;
    *point = TVector(AdminSystem.cursor.x, AdminSystem.cursor.y, AdminSystem.cursor.z, 1.0f);
    return 1;
}

// On failure the output is left untouched; _Pose relies on this and fills in a fallback
// beforehand.
int TPlacementWorld::GetHeightAt(float x, float z, float* height)
{
    TTerrainSurface surface;
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(TVector(x, 0, z, 1), &surface, 0, 0, 0))
        return 0;
    *height = surface.height;
    return 1;
}

int TPlacementWorld::IsOwned(const TVector& point)
{
    if (!gGameLogicManager)
        return 0;
    for (int i = 0; i < gGameLogicManager->aGameLand.GetCount(); ++i)
    {
        const TGameLand* land = reinterpret_cast<const TGameLand*>(gGameLogicManager->aGameLand[i]);
        if (land->IsOwned() && land->IsInside(point))
            return 1;
    }
    return 0;
}

float TPlacementWorld::GetMoney()
{
    // Without a game there is no money, and SpendMoney below answers 1, not paid.
    return gGameLogicManager ? gGameLogicManager->status.money : 0.0f;
}

int TPlacementWorld::SpendMoney(float amount, TName reason, TName item)
{
    return gGameLogicManager ? gGameLogicManager->status.SpendMoney(amount, reason, item) : 1;
}

void TPlacementWorld::ShowMessageKey(TName key)
{
    gLogWindow.AddLogKey(key);
}

void TPlacementWorld::ShowMessage(const char16_t* text)
{
    gLogWindow.AddLog(text);
}

void TPlacementWorld::GetText(TName key, char16_t* out, int capacity)
{
    if (gLocalizationManager && gLocalizationManager->FindText(key) >= 0)
    {
        gLocalizationManager->CopyText(out, capacity, key, 0);
        return;
    }
    const char* s = key.GetString();
    int i = 0;
    // One place is kept for the terminator, so a capacity of 4 takes 3 characters. The step
    // through uint8_t keeps a byte such as 0xE9 at 0x00E9 where char is signed.
    for (; s && s[i] && i + 1 < capacity; ++i)
        out[i] = char16_t(uint8_t(s[i]));
    out[i] = 0;
}

int TPlacementWorld::Pressed(const char* name)
{
    // An action wins over an input of the same name, and a name known as neither counts as not
    // pressed. Down and Value look names up the same way.
    if (TInputAction* action = gInputManager ? gInputManager->FindAction(TName(name)) : nullptr)
        return action->IsPressed() ? 1 : 0;
    TInput* input = gInputManager ? gInputManager->FindInput(TName(name)) : nullptr;
    return input && input->IsPressed() ? 1 : 0;
}

int TPlacementWorld::Down(const char* name)
{
    if (TInputAction* action = gInputManager ? gInputManager->FindAction(TName(name)) : nullptr)
        return action->IsDown() ? 1 : 0;
    TInput* input = gInputManager ? gInputManager->FindInput(TName(name)) : nullptr;
    return input && input->IsDown() ? 1 : 0;
}

float TPlacementWorld::Value(const char* name)
{
    if (TInputAction* action = gInputManager ? gInputManager->FindAction(TName(name)) : nullptr)
        return action->GetValue();
    TInput* input = gInputManager ? gInputManager->FindInput(TName(name)) : nullptr;
    return input ? input->GetValue() : 0.0f;
}

void TPlacementWorld::RevertPreview(int undo)
{
    if (!gDynamicTerrainEditorManager)
        return;
    TEditorUndoQueue& queue = gDynamicTerrainEditorManager->GetUndoQueue();
    // Undo must come before Clear, which drops the step it needs. The queue is emptied even
    // without a preview, so the next earthwork starts with an empty one.
    if (undo)
        queue.Undo();
    queue.Clear();
}

void TPlacementWorld::KeepPreview()
{
    if (gDynamicTerrainEditorManager)
        gDynamicTerrainEditorManager->GetUndoQueue().Clear();
}

bool TPlacementWorld::Earthwork(const TPlaceableObject* object, const TMatrix& pose, float* upper, float* lower, int* roads)
{
    TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    if (!terrain || !gDynamicTerrainEditorManager)
        return false;
    TEditorUndoQueue& undo = gDynamicTerrainEditorManager->GetUndoQueue();
    // The base is the pose's height, so the wheel's offset raises or lowers the levelled ground
    // with the building.
    TEarthwork w{object, pose, pose.GetTranslation().y, 0.0f, 0.0f, 0, &undo};
    TDynamicTerrain::MarkAreaStart(0);
    undo.BeginStep(kUndoStepTerrain);
    gDynamicTerrainManager->ForEachSample(pose.GetTranslation(), kEarthworkDiameter, EarthworkSample, &w);
    undo.EndStep();
    TDynamicTerrain::MarkAreaEnd();
    if (gGrassSystem)
        gGrassSystem->Refresh();
    // The sums are divided by the spacing squared, the road count is not. At a spacing of 2 a
    // lower sum of 20 becomes 5, for which UpdateGhost charges 150.
    const float scale = 1.0f / (terrain->spacing * terrain->spacing);
    *upper = w.upper * scale;
    *lower = w.lower * scale;
    *roads = w.roads;
    return true;
}

// UpdateGhost calls this in its commit step and not while assessing, so trying out spots leaves
// the plants standing.
void TPlacementWorld::ClearGround(const TBoundingBox& box, const TMatrix& pose)
{
    if (gVegetationManager)
        gVegetationManager->HideInstancesInBox(box, pose);
    if (gGrassSystem)
        gGrassSystem->QueueArea(pose, box, 0);
}

void TPlacementWorld::DrawMarker(const TMatrix& at, float size)
{
    gOverlayCanvas->DrawMatrixAxes(at, size);
}

void TPlacementWorld::DrawSelectionBox(const TMatrix& box, const TVector& colour)
{
    // The cube's corners: bit 0 x, bit 1 y, bit 2 z at +1; an edge joins corners one bit apart.
    TVector corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] = box.TransformPoint(TVector(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f, 1.0f));
    const float rgba[4] = {colour.x, colour.y, colour.z, colour.w};
    // Following clear bits alone draws each of the 12 edges once, from its lower-numbered corner:
    // corner 5 at (1, -1, 1) has just the y bit clear and joins corner 7.
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                gOverlayCanvas->DrawLine3D(corner[i], corner[i | bit], rgba);
}

int TPlacementWorld::GhostInContact(TPlacedObject* ghost)
{
    return sGhostContacts.Watch(ghost);
}

// With nothing watched there are no bodies to restore, so StartPlacement calls this without asking
// whether a ghost exists.
void TPlacementWorld::ForgetGhost()
{
    sGhostContacts.Forget();
}
