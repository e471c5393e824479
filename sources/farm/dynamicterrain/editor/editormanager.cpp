// The terrain editor manager: switching the editor on and off, its console variables and commands,
// the brush sizing and strokes of its input, and what it hands the terrain each frame.
#include "farm/dynamicterrain/editor/editormanager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/log.h"
#include "core/cluster/cluster.h"
#include "core/system/sysinfo.h"
#include "engine/console/overlaycanvas.h"
#include "engine/render/camera.h"
#include "engine/render/prop.h"
#include "engine/system/node.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/roads/roads.h"

namespace
{
// Constructed during static initialization, where its constructor already uses gManagerManager;
// its destructor stops the link's thread at exit.
TDynamicTerrainEditorManager sManager;

// A brush value read and written as one 32-bit float (the link's thread reads it without the lock).
void StoreFloat(float& target, float value)
{
    // Relaxed order is enough to keep the value from being read half written. Agreement between
    // several brush values comes from the lock that the callers hold.
    std::atomic_ref<float>(target).store(value, std::memory_order_relaxed);
}

// The prop takes the pool and stands, shown, at the position (its rotation kept).
void TakeProp(TProp* prop, TPropDataPool* pool, const TVector& position)
{
    prop->SetPropDataPool(pool);
    if (TNode* node = prop->pNode)
    {
        // Starting from the current matrix keeps rotation and scale. The w is set to 1 here, as
        // the position passed in may carry another value.
        TMatrix world = node->GetWorldMatrix();
        world.SetTranslation(TVector(position.x, position.y, position.z, 1.0f));
        node->SetWorldMatrix(world, gNodeForceUpdate);
        node->SetVisible(1, 0);
    }
}

// The prop's node moved onto the terrain surface under it (when the surface is found).
void SettleOnTerrain(TProp* prop)
{
    TNode* node = prop->pNode;
    TTerrainSurface surface;
    if (!node || !gDynamicTerrainManager)
        return;
    TMatrix world = node->GetWorldMatrix();
    const TVector at = world.GetTranslation();
    // Where no surface is found, for example beside the terrain, the prop stays where it is.
    if (!gDynamicTerrainManager->GetHeightAt(at, &surface, 0, 0, 0))
        return;
    // x and z are kept, so the prop moves straight up or down.
    world.SetTranslation(TVector(at.x, surface.height, at.z, 1.0f));
    node->SetWorldMatrix(world, gNodeForceUpdate);
}

// Deactivated (its data kept), hidden and without a pool again.
void FreeProp(TProp* prop)
{
    prop->Deactivate(1);
    if (prop->pNode)
        prop->pNode->SetVisible(0, 0);
    // The missing pool is what marks a prop as free: AddPropNode gives out the first listed prop
    // without one.
    prop->SetPropDataPool(nullptr);
}

// The camera becomes the render camera and the active camera.
void UseCamera(TCamera* camera)
{
    if (!gCameraManager)
        return;
    // The overlay's callback is optional; the camera manager is switched with or without it.
    if (gOverlayLink.setMainViewportCamera)
        gOverlayLink.setMainViewportCamera(camera);
    gCameraManager->SetRenderCamera(camera);
    gCameraManager->SetCamera(camera);
}
}  // namespace

TDynamicTerrainEditorManager* gDynamicTerrainEditorManager = &sManager;

// ---------------------------------------------------------------------------
// Console variables and commands

ONDA_VARIABLE(editor_activate, TVariableValue::Int(0), 2, "Editor activate.")
{
    // Any value other than 0 switches the editor on; 0 also stops the link and brings back the
    // previous camera.
    gDynamicTerrainEditorManager->Activate(value.GetInt());
}

ONDA_VARIABLE(editor_tool, TVariableValue::Int(0), 0, "Editor tool.")
{
    gDynamicTerrainEditorManager->GetContext().operation = value.GetInt();
}

ONDA_VARIABLE(editor_tool_brushsize, TVariableValue::Float4(5, 15, 0, 1), 0, "Editor tool brush size.")
{
    // Of the four numbers the first two are used, inner and then outer size: the default gives 5
    // and 15.
    gDynamicTerrainEditorManager->SetBrushSize(value);
}

ONDA_VARIABLE(editor_tool_power, TVariableValue::Float(1.0f), 0, "Editor tool brush power.")
{
    // The pointer to member says which brush value to set, so power, spacing and displacement
    // share one path that locks, stores and marks the block for sending.
    gDynamicTerrainEditorManager->SetBrushValue(&TEditorBrushValues::power, value.GetFloat());
}

ONDA_VARIABLE(editor_stamp_spacing, TVariableValue::Float(0.1f), 0, "Editor tool stamp spacing.")
{
    gDynamicTerrainEditorManager->SetBrushValue(&TEditorBrushValues::spacing, value.GetFloat());
}

ONDA_VARIABLE(editor_tool_maxdisplacement, TVariableValue::Float(1.0f), 0, "Editor tool brush max displacement.")
{
    gDynamicTerrainEditorManager->SetBrushValue(&TEditorBrushValues::maxDisplacement, value.GetFloat());
}

ONDA_VARIABLE(editor_undo_enable, TVariableValue::Int(1), 0, "editor undo enable")
{
    gDynamicTerrainEditorManager->GetUndoQueue().enabled = value.GetInt();
}

ONDA_COMMAND(editor_undo, "editor undo", "Terrain editor undo.", 0)
{
    // The command acts only when flag is 0; redo and clear follow the same rule.
    if (!flag)
        gDynamicTerrainEditorManager->GetUndoQueue().Undo();
    return 0;
}

ONDA_COMMAND(editor_redo, "editor redo", "Terrain editor redo.", 0)
{
    if (!flag)
        gDynamicTerrainEditorManager->GetUndoQueue().Redo();
    return 0;
}

ONDA_COMMAND(editor_undo_clear, "editor redo clear", "Clear terrain editor undo queue.", 0)
{
    if (!flag)
        gDynamicTerrainEditorManager->GetUndoQueue().Clear();
    return 0;
}

// ---------------------------------------------------------------------------
// The manager

TDynamicTerrainEditorManager::TDynamicTerrainEditorManager()
{
    // The lambda captures nothing, so the vegetation tool comes in through the user pointer set
    // below. This is how the tool hears from the undo queue about a removed plant.
    undo.plantRemoved = [](void* user, const TVector& position) {
        static_cast<TEditorVegetationTool*>(user)->Removed(position);
    };
    undo.plantRemovedUser = &vegetation;
    gManagerManager->AddManager("DynamicTerrainEditor", "DynamicTerrainEditor", this);
}

// The link's thread writes into this object's brush values, so it must have ended before the
// members go away.
TDynamicTerrainEditorManager::~TDynamicTerrainEditorManager()
{
    link.StopLink();
}

void TDynamicTerrainEditorManager::BeginManager()
{
    TManager::BeginManager();
    // Each registration is skipped when its manager does not exist. The cast picks the one base
    // class through which that manager calls back.
    if (gCluster)
        gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    if (gInputManager)
        gInputManager->RegisterInputFocus(this, 4);
    if (gDeviceManager)
        gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
}

void TDynamicTerrainEditorManager::AddRoad(TName name, const TVector* points, int count)
{
    gEditorRoads.AddRoad(name, points, count);
}

void TDynamicTerrainEditorManager::OnClusterLoad()
{
    // The list is rebuilt from nothing, so no pointer from an earlier load stays in it.
    editorProps.clear();
    // The prop manager's props without a data pool whose node is the editor's, in its order.
    std::vector<TProp*> found;
    const TName editorNode("$editorpropnode");
    for (int i = 0; gPropManager && i < gPropManager->props.GetCount(); ++i)
    {
        TProp* prop = gPropManager->props[i];
        // A prop that already has a pool is in use and is not collected as a spare one.
        if (!prop->pPropDataPool && prop->pNode && prop->pNode->GetName() == editorNode)
            found.push_back(prop);
    }
    if (found.size() > size_t(kEditorMaxProps))
    {
        LogWarning("TDynamicTerrainEditorManager::OnClusterLoad", "%d editor props, the last %d are not used",
                   int(found.size()), int(found.size()) - kEditorMaxProps);
        // Cuts the tail, so the props that come first in the prop manager's order are the ones
        // kept.
        found.resize(kEditorMaxProps);
    }
    editorProps = found;
}

// Creates nothing: it hands out a spare prop collected by OnClusterLoad. The result is null when
// the pool's name is unknown or no spare prop is left.
TProp* TDynamicTerrainEditorManager::AddPropNode(const TVector& position, const char* poolName)
{
    TPropDataPool* pool = gPropManager ? gPropManager->FindPropDataPool(TName(poolName)) : nullptr;
    if (!pool)
        return nullptr;
    for (TProp* prop : editorProps)
        if (!prop->pPropDataPool)
        {
            TakeProp(prop, pool, position);
            return prop;
        }
    return nullptr;
}

void TDynamicTerrainEditorManager::RemovePropNode(TProp* prop)
{
    // The prop is looked up among the editor's own first, so a pointer to any other prop, or null,
    // is ignored and not emptied.
    for (TProp* listed : editorProps)
        if (listed == prop)
        {
            FreeProp(prop);
            return;
        }
}

void TDynamicTerrainEditorManager::FinalizeManager()
{
    link.StopLink();
    TManager::FinalizeManager();
}

void TDynamicTerrainEditorManager::Activate(int flag)
{
    // The camera to go back to is the one in use when the editor is switched on; switching off
    // keeps it, so that the game's camera comes back and not the spectator.
    TCamera* current = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    TCamera* spectator = gCameraManager ? gCameraManager->FindCamera(TName("spectator")) : nullptr;
    if (!spectator)
    {
        LogError("TDynamicTerrainEditorManager::Activate", "unable to find 'spectator' camera");
        return;
    }
    spectatorCamera = spectator;
    if (flag)
    {
        // A second call with the editor already on would otherwise store the spectator as the
        // camera to return to.
        if (!active)
            previousCamera = current;
        active = 1;
        // The camera's actions (the four move actions exist but do nothing in the editor).
        if (gInputManager)
            for (const char* name : {"rotateleft", "rotateright", "rotateforward", "rotatebackward", "moveleft",
                                     "moveright", "moveup", "movedown", "zoomin", "zoomout"})
                if (!gInputManager->FindAction(TName(name)))
                    gInputManager->CreateAction(TName(name), 0);
        // Actions that already exist were left alone above; only missing ones are created.
        UseCamera(spectator);
        return;
    }
    // UpdateManager starts the link in any frame that finds this set, so it must be cleared for
    // the link to stay stopped.
    active = 0;
    // The link runs only while the editor is on.
    link.StopLink();
    if (previousCamera)
        UseCamera(previousCamera);
}

void TDynamicTerrainEditorManager::UpdateManager(float)
{
    if (!active)
        return;
    // Called every frame on purpose: it costs nothing while the thread runs and starts it again
    // when an earlier attempt failed.
    link.StartLink();
    if (TDynamicTerrainManager* terrain = gDynamicTerrainManager)
    {
        // The terrain gets the brush afresh each frame, so changes from the console, the input or
        // the tool show without further notice.
        terrain->brushActive = active;
        terrain->brushPosition = brushPosition;
        terrain->brushInner = context.brush.inner;
        terrain->brushOuter = context.brush.outer;
        terrain->brushFactor[0] = terrain->brushFactor[1] = 1.0f;
    }
    // One copy of the block supplies all settings, so a frame never mixes two answers. Before the
    // first answer the block is all zero, and so is the mode.
    context.tool = link.GetBlock().GetToolSettings();
    if (context.tool.mode == kEditorModeRoads)
        gEditorRoads.UpdateSelection();
    RunLinkCommands();
}

void TDynamicTerrainEditorManager::RunLinkCommands()
{
    std::vector<std::string> commands;
    // Fetching empties the queue under the lock, and the commands run after it is released. They
    // can therefore take the lock themselves, as editor_tool_power does through SetBrushValue.
    link.TakeCommands(&commands);
    for (const std::string& line : commands)
    {
        // The check stands directly before the execution, on the same string; a refused line is
        // logged and the remaining ones still run.
        if (TEditorCommunicationThread::IsAllowedCommand(line))
            gCommandManager->ExecuteLine(line.c_str());
        else
            LogWarning("TDynamicTerrainEditorManager::UpdateManager", "editor command '%s' refused", line.c_str());
    }
}

void TDynamicTerrainEditorManager::RenderManager()
{
    TOverlayCanvas* canvas = gOverlayCanvas;
    if (!active || !canvas)
        return;
    static const float kWhite[4] = {1, 1, 1, 1}, kRed[4] = {1, 0, 0, 1};
    char text[160];
    snprintf(text, sizeof(text), "brush position X %.2fm Z %.2fm - height %.2fm", brushPosition.x, brushPosition.z,
             brushPosition.y);
    canvas->WriteText(10.0f, 10.0f, kWhite, text, 0);
    snprintf(text, sizeof(text), "memory used %.2f MB free %.2f MB", double(__GetProcessMemoryKB()) / 1024.0,
             double(__GetAvailablePhysicalMemoryKB()) / 1024.0);
    canvas->WriteText(10.0f, 30.0f, kWhite, text, 0);
    // The power shows as a vertical needle.
    TVector top = brushPosition;
    // The needle's length equals the power: with a power of 2 it ends two units above the brush
    // position.
    top.y += context.brush.power;
    canvas->DrawLine3D(brushPosition, top, kRed);
    canvas->Flush();
    if (context.tool.mode == kEditorModeRoads)
        gEditorRoads.Draw(canvas);
}

// ---------------------------------------------------------------------------
// Brush values

void TDynamicTerrainEditorManager::SetBrushSize(const TVariableValue& value)
{
    // A value of any other type sets both sizes to 0.
    const bool four = value.type == kValueFloat4;
    TCriticalSectionLock lock(&linkLock);
    StoreFloat(context.brush.inner, four ? value.area.f4[0] : 0.0f);
    StoreFloat(context.brush.outer, four ? value.area.f4[1] : 0.0f);
    // CompareBrush needs the lock held. It runs after both stores, so the two sizes travel to the
    // tool in one block.
    link.CompareBrush();
}

void TDynamicTerrainEditorManager::SetBrushValue(float TEditorBrushValues::*field, float value)
{
    TCriticalSectionLock lock(&linkLock);
    StoreFloat(context.brush.*field, value);
    link.CompareBrush();
}

// The step grows with the value: 0.05 goes to 0.06, 5 to 5.1, 50 to 50.5 and 200 to 205. A value
// exactly on a limit takes the smaller step, so 100 becomes 100.5.
float TDynamicTerrainEditorManager::StepUp(float x)
{
    if (x > 100.0f)
        return x + 5.0f;
    if (x > 10.0f)
        return x + 0.5f;
    if (x > 0.1f)
        return x + 0.1f;
    return x + 0.01f;
}

// Here a value exactly on a limit takes the larger step: 100 becomes 95 and 10 becomes 9.5. Only
// the lowest range needs the clamp at 0, because the others start at no less than the step they
// subtract.
float TDynamicTerrainEditorManager::StepDown(float x)
{
    if (x < 0.1f)
        return std::max(x - 0.01f, 0.0f);
    if (x < 10.0f)
        return x - 0.1f;
    if (x < 100.0f)
        return x - 0.5f;
    return x - 5.0f;
}

// Scales the distance, so steps are finer close up. An h of -4 gives a factor of 0.8 and takes 50
// to 40. An h of 4 would give 1.2 but is held to 1.1, so 50 goes to 55. One call at most halves
// the distance or adds a tenth, within 1 to 1000.
float TDynamicTerrainEditorManager::Dolly(float distance, float h)
{
    if (h < 0.0f)
    {
        const float factor = 1.0f - std::clamp(-0.05f * h, 0.0001f, 0.5f);
        return distance * factor < 1.0f ? 1.0f : distance * factor;
    }
    if (h > 0.0f)
    {
        const float factor = 1.0f + std::clamp(0.05f * h, 0.0001f, 0.1f);
        return distance * factor > 1000.0f ? 1000.0f : distance * factor;
    }
    return distance;
}

int TDynamicTerrainEditorManager::Navigation(TEditorKeys* keys)
{
    if (!keys->IsHeld("LAlt"))
        return kEditorNavigateNone;
    const bool middle = keys->IsHeld("mbMiddleButton"), left = keys->IsHeld("mbLeftButton");
    // Both buttons together must be tested before either alone, or the pair would count as a pan.
    if (middle && left)
        return kEditorNavigateDolly;
    if (middle)
        return kEditorNavigatePan;
    if (keys->IsHeld("mbRightButton"))
        return kEditorNavigateDolly;
    if (left)
        return kEditorNavigateOrbit;
    return kEditorNavigateNone;
}

// ---------------------------------------------------------------------------
// Input

void TDynamicTerrainEditorManager::InputFrame(TEditorInput* input)
{
    // Found once at the start, as it decides both whether the wheel may change a size and whether
    // the left button may paint.
    const int navigation = Navigation(input);
    TEditorBrushValues& b = context.brush;

    // Wheel steps: the power with "LCtrl", else a size (the inner one with "LShift") when not
    // navigating.
    for (int up : {1, 0})
    {
        // Both directions are tested, so a frame with both steps up and then down.
        if (!input->WentDown(up ? "zoomin" : "zoomout"))
            continue;
        TCriticalSectionLock lock(&linkLock);
        if (input->IsHeld("LCtrl"))
            StoreFloat(b.power, up ? StepUp(b.power) : StepDown(b.power));
        else if (navigation == kEditorNavigateNone)
        {
            float& size = input->IsHeld("LShift") ? b.inner : b.outer;
            // The other size then follows to keep inner at or below outer. With both at 5,
            // shrinking the outer one gives 4.9 and pulls the inner one down to 4.9; growing the
            // inner one pushes the outer one up.
            StoreFloat(size, up ? StepUp(size) : StepDown(size));
            if (up)
                StoreFloat(b.outer, std::max(b.inner, b.outer));
            else
                StoreFloat(b.inner, std::min(b.inner, b.outer));
        }
        link.CompareBrush();
    }

    TVector hit;
    // When the pointer misses the terrain, the brush stays at its last hit.
    if (input->PickTerrain(&hit))
        brushPosition = hit;

    // Size drags with "B" (outer size), "N" (inner size) and "M" (power).
    const int key = input->IsHeld("M") ? 3 : input->IsHeld("N") ? 2 : input->IsHeld("B") ? 1 : 0;
    // The key counts only at the press of the button: letting go of it during the drag changes
    // nothing. With several held, "M" goes before "N" and "N" before "B".
    if (key && input->WentDown("mbMiddleButton"))
    {
        dragging = key;
        dragStartX = input->PointerX();
        // An outer size of 0 would divide by zero, so the ratio is then 0.
        dragRatio = b.outer != 0.0f ? b.inner / b.outer : 0.0f;
        dragStart = key == 1 ? b.outer : key == 2 ? b.inner : b.power;
    }
    else if (dragging && input->WentUp("mbMiddleButton"))
    {
        dragging = 0;
        // The pointer travelled during the drag while the brush stood still; putting it back keeps
        // the brush from jumping.
        input->SetPointerX(dragStartX);
    }
    else if (dragging && input->IsHeld("mbMiddleButton"))
    {
        TCriticalSectionLock lock(&linkLock);
        // Measured from the start of the drag, not added up per frame, so rounding does not pile
        // up. A pointer 40 to the right gives 2, which turns an outer size of 15 into 17.
        const float delta = (input->PointerX() - dragStartX) * 0.05f;
        if (dragging == 1)
        {
            StoreFloat(b.outer, std::max(dragStart + delta, 0.01f));
            // The inner size keeps its share: from 5 and 15, dragging the outer one to 18 makes
            // the inner one 6.
            StoreFloat(b.inner, std::min(b.outer * dragRatio, b.outer));
        }
        else if (dragging == 2)
        {
            StoreFloat(b.inner, std::max(dragStart + delta, 0.01f));
            // Here the inner size leads, and the outer one is pushed along once it would be
            // smaller.
            StoreFloat(b.outer, std::max(b.outer, b.inner));
        }
        else
            StoreFloat(b.power, dragStart + delta);
        // The power drag has no lower limit of its own, so this keeps a long drag to the left from
        // making it negative.
        StoreFloat(b.power, std::max(b.power, 0.0f));
        link.CompareBrush();
    }

    // Strokes.
    bool apply = false;
    const bool wentDown = input->WentDown("mbLeftButton");
    TEditorStroke stroke;
    stroke.previous = previousBrush;
    if (wentDown)
    {
        // Spacing is measured from here on, so the first stamp falls at once and the next needs a
        // real movement.
        lastStamp = brushPosition;
        // A stroke starts where the button went down, not where the pointer was a frame ago.
        stroke.previous = brushPosition;
        apply = true;
    }
    else if (input->WentUp("mbLeftButton"))
        undo.EndStep();
    else if (input->IsHeld("mbLeftButton"))
    {
        // Height is left out: the spacing is measured on the ground plane, however steep the
        // slope.
        const float dx = brushPosition.x - lastStamp.x, dz = brushPosition.z - lastStamp.z;
        if (std::sqrt(dx * dx + dz * dz) > b.spacing)
        {
            // Set to where the brush is, not one spacing further on, so a fast movement gives at
            // most one stamp per frame.
            lastStamp = brushPosition;
            apply = true;
        }
    }
    // Taken in every frame, with or without a stroke, so that the next stamp knows where the brush
    // was one frame earlier.
    previousBrush = brushPosition;
    // The frame after the window came back (the click that brought it back) does no brush work. The
    // skip lasts that one frame: a window brought back by the keyboard must not swallow a stroke
    // made long after.
    const bool skip = skipNextInput != 0;
    skipNextInput = 0;
    // The brush position, the sizes and the end of an undo step are already dealt with above.
    // While navigating, the left button orbits the camera and must not paint.
    if (!apply || skip || navigation != kEditorNavigateNone)
        return;
    stroke.brush = brushPosition;
    stroke.leftWentDown = wentDown;
    if (context.tool.mode == kEditorModeProp)
    {
        // The last pool of the list is not placed.
        const int pool = context.tool.propPool;
        const int pools = gPropManager ? gPropManager->pools.GetCount() : 0;
        // Placing needs the press itself, so holding the button does not lay a row of props. With
        // 5 pools the indices 0 to 3 can be placed; without a prop manager the count is 0 and none
        // can.
        if (wentDown && pool >= 0 && pool < pools - 1)
            AddPropNode(brushPosition, gPropManager->pools[pool]->name.GetString());
    }
    else if (context.tool.mode == kEditorModeVegetation)
        vegetation.Apply(&context, brushPosition, wentDown, input, &undo);
    else if (tools.Apply(&context, stroke, input, &undo))
    {
        // The ground moved: the placed editor props stand on it again.
        for (TProp* prop : editorProps)
            if (prop->pPropDataPool)
                SettleOnTerrain(prop);
    }
}

// ---------------------------------------------------------------------------
// The game's input

namespace
{
TInput* FindInput(const char* name)
{
    return gInputManager ? gInputManager->FindInput(TName(name)) : nullptr;
}

TInputAction* FindAction(const char* name)
{
    return gInputManager ? gInputManager->FindAction(TName(name)) : nullptr;
}
}  // namespace

// An action of that name goes before an input of the same name, and a name that is neither counts
// as not held. WentDown and WentUp look names up in the same order.
bool TEditorGameInput::IsHeld(const char* name)
{
    if (TInputAction* action = FindAction(name))
        return action->IsDown();
    TInput* input = FindInput(name);
    return input && input->IsDown();
}

bool TEditorGameInput::WentDown(const char* name)
{
    if (TInputAction* action = FindAction(name))
        return action->IsPressed();
    TInput* input = FindInput(name);
    return input && input->IsPressed();
}

bool TEditorGameInput::WentUp(const char* name)
{
    if (TInputAction* action = FindAction(name))
        return action->IsReleased();
    TInput* input = FindInput(name);
    return input && input->IsReleased();
}

float TEditorGameInput::ActionValue(const char* name)
{
    TInputAction* action = FindAction(name);
    // An unknown action gives 0, so the differences Navigate builds from pairs of actions stay
    // still.
    return action ? action->GetValue() : 0.0f;
}

bool TEditorGameInput::PickTerrain(TVector* hit)
{
    if (!camera || !gInputManager || !gDynamicTerrainManager)
        return false;
    const float* pointer = gInputManager->GetCursorPosition();
    // While frozen, the ray goes through the point where the pointer was before the drag, so the
    // brush keeps its place as its size changes.
    const TPickRay ray = camera->ScreenToWorld(frozen ? frozenX : pointer[0], frozen ? frozenY : pointer[1], 10000.0f);
    TTerrainSegment segment;
    segment.start = ray.origin;
    memcpy(segment.direction, ray.direction, sizeof(segment.direction));
    segment.length = ray.distance;
    return gDynamicTerrainManager->RayCast(segment, hit) != 0;
}

float TEditorGameInput::PointerX()
{
    return gInputManager ? gInputManager->GetCursorPosition()[0] : 0.0f;
}

void TEditorGameInput::SetPointerX(float x)
{
    // The height on the screen goes back to the frozen value as well, so that the pointer returns
    // to its place from before the drag.
    if (gInputManager)
        gInputManager->SetCursorPosition(int(x), int(frozen ? frozenY : gInputManager->GetCursorPosition()[1]));
}

void TDynamicTerrainEditorManager::Navigate(TEditorInput* input, TNode* node)
{
    const int navigation = Navigation(input);
    TMatrix world = node->GetWorldMatrix();
    TVector position = world.GetTranslation();
    // Opposite actions cancel each other, leaving one signed value per axis.
    const float h = TEditorGameInput::ActionValue("rotateleft") - TEditorGameInput::ActionValue("rotateright");
    const float v = TEditorGameInput::ActionValue("rotateforward") - TEditorGameInput::ActionValue("rotatebackward");
    // Captures position by reference, so it gives the distance at the moment of the call.
    const auto distance = [&] {
        const TVector d = position - orbitTarget;
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    };
    bool changed = false;
    if (navigation == kEditorNavigatePan && (h != 0.0f || v != 0.0f))
    {
        // Moves along the camera's own rows 0 and 1. The orbit target gets the same offset, which
        // keeps distance and direction between the two unchanged.
        TVector offset = world.GetRow(1) * v - world.GetRow(0) * h;
        offset.w = 0.0f;
        position = position + offset;
        orbitTarget = orbitTarget + offset;
        changed = true;
    }
    else if (navigation == kEditorNavigateOrbit && (h != 0.0f || v != 0.0f))
    {
        // Taken before the turn: the camera is then set this far behind the target along its new
        // forward row, so orbiting does not change the distance.
        const float d = distance();
        yaw += 2.0f * h;
        pitch -= 2.0f * v;
        world.SetRotationXY(-pitch, yaw);
        TVector forward = world.GetRow(2);
        forward.w = 0.0f;
        position = orbitTarget - forward * d;
        changed = true;
    }
    else if (navigation == kEditorNavigateDolly && h != 0.0f)
    {
        const float d = distance();
        // At a distance of 0 there is no direction to move along, and the scale below would divide
        // by zero.
        if (d > 0.0f)
        {
            TVector away = position - orbitTarget;
            away.w = 0.0f;
            // The offset is scaled by new over old distance: from 50 to 40 it shrinks to 0.8 of
            // its length.
            position = orbitTarget + away * (Dolly(d, h) / d);
            changed = true;
        }
    }
    if (input->WentDown("F"))
    {
        // The brush position becomes the new orbit centre. The camera turns towards it without
        // moving, and no navigation key is needed.
        orbitTarget = brushPosition;
        TVector forward = orbitTarget - position;
        const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
        if (length > 0.0f)
        {
            // Angles are in degrees, and pitch is negative when looking down: a target 45 degrees
            // below gives -45. The signs match the orbit branch, so a following orbit continues
            // from this view.
            pitch = std::asin(forward.y / length) * 57.29578f;
            yaw = std::atan2(forward.x, forward.z) * 57.29578f;
            world.SetRotationXY(-pitch, yaw);
            changed = true;
        }
    }
    if (changed)
    {
        world.SetTranslation(TVector(position.x, position.y, position.z, 1.0f));
        node->SetWorldMatrix(world, gNodeForceUpdate);
    }
}

void TDynamicTerrainEditorManager::Update(float)
{
    // Static because the frozen pointer position must last from frame to frame: it is not
    // refreshed during a drag.
    static TEditorGameInput input;
    input.camera = spectatorCamera;
    // The camera moves before InputFrame runs, so the terrain is picked from the camera's new
    // place.
    if (spectatorCamera && spectatorCamera->pNode)
        Navigate(&input, spectatorCamera->pNode);
    // Set before InputFrame and not changed in it, so in the frame that ends a drag SetPointerX
    // still finds the pointer frozen.
    input.frozen = dragging != 0;
    if (!dragging && gInputManager)
    {
        input.frozenX = gInputManager->GetCursorPosition()[0];
        input.frozenY = gInputManager->GetCursorPosition()[1];
    }
    InputFrame(&input);
}
