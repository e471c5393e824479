#pragma once
// The terrain editor manager "DynamicTerrainEditor": switched on by "editor_activate", it takes the
// view over with the "spectator" camera, follows the pointer with a brush on the terrain and applies
// the selected tool. It owns the brush values (shared with the link to the external editor tool,
// written under the link's lock), the undo queue and the tools.

#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "core/system/sync.h"
#include "engine/input/input.h"
#include "engine/render/device.h"
#include "engine/system/manager.h"
#include "farm/dynamicterrain/editor/editorlink.h"
#include "farm/dynamicterrain/editor/tools.h"
#include "farm/dynamicterrain/editor/undoqueue.h"

class TCamera;
class TProp;
class TPropDataPool;
struct TVariableValue;

enum : int
{
    kEditorMaxProps = 4096,
};

// The editor's input in one frame.
class TEditorInput : public TEditorKeys
{
public:
    // Whether the key or button went down or up this frame.
    virtual bool WentDown(const char* name) = 0;
    virtual bool WentUp(const char* name) = 0;
    // The pointer ray's hit on the terrain, when there is one (from the frozen pointer during a
    // size drag).
    virtual bool PickTerrain(TVector* hit) = 0;
    // The pointer's horizontal position; the pointer put back where a drag began.
    virtual float PointerX() = 0;
    virtual void SetPointerX(float x) = 0;
};

// Navigation from the mouse buttons while "LAlt" is held.
enum : int
{
    kEditorNavigateNone = 0,
    kEditorNavigateDolly = 1,
    kEditorNavigatePan = 2,
    kEditorNavigateOrbit = 3,
};

// The editor's input from the input manager and the spectator camera.
class TEditorGameInput : public TEditorInput
{
public:
    bool IsHeld(const char* name) override;
    bool WentDown(const char* name) override;
    bool WentUp(const char* name) override;
    bool PickTerrain(TVector* hit) override;
    float PointerX() override;
    void SetPointerX(float x) override;
    // The value of an action (0 when it is not there).
    static float ActionValue(const char* name);

    TCamera* camera = nullptr;
    bool frozen = false;
    float frozenX = 0.0f, frozenY = 0.0f;
};

class TDynamicTerrainEditorManager : public TManager,
                                     public TClusterMethods,
                                     public TInputFocus,
                                     public TDeviceMethods,
                                     public TTerrainEditorMethods
{
public:
    TDynamicTerrainEditorManager();
    ~TDynamicTerrainEditorManager() override;

    void Activate(int flag);
    void BeginManager() override;
    // The editor props are listed again after every cluster load.
    void OnClusterLoad() override;
    // A free editor prop of the named pool at the position, or null.
    TProp* AddPropNode(const TVector& position, const char* poolName);
    void RemovePropNode(TProp* prop);
    const std::vector<TProp*>& GetEditorProps() const { return editorProps; }
    void FinalizeManager() override;
    void UpdateManager(float step) override;
    void RenderManager() override;

    // The brush part of a frame's input: wheel steps, picking, strokes and the tool.
    void InputFrame(TEditorInput* input);
    // The camera part: pan, orbit and dolly of the spectator camera around the orbit target, and
    // "F" to look at the brush.
    void Navigate(TEditorInput* input, TNode* camera);

    // TInputFocus: enabled while the editor is on; each frame the camera and the brush.
    int WantsFocus() override { return active; }
    void Update(float step) override;
    // TDeviceMethods: the game window came back; its first frame does no brush work.
    void OnDeviceActivate() override { skipNextInput = 1; }

    // Wheel steps of a size or the power.
    static float StepUp(float x);
    static float StepDown(float x);
    // The camera's distance to its target after a dolly with axis value h (1 to 1000 m).
    static float Dolly(float distance, float h);
    static int Navigation(TEditorKeys* keys);

    // The console variables' values (brush values written under the link's lock).
    void SetBrushSize(const TVariableValue& value);
    void SetBrushValue(float TEditorBrushValues::*field, float value);

    // Runs the commands the link received, in order (only those it allows; others are logged).
    void RunLinkCommands();

    // TTerrainEditorMethods: the terrain's brush, road stamping and height query work with the undo
    // step; the terrain's status lines go to the link; the level's road curves become the editor's
    // roads.
    const TFieldSample* GetSavedSample(int column, int row) override { return undo.GetSavedSample(column, row); }
    const TFieldSample* SaveSample(const TFieldSampleId& id) override { return undo.SaveSample(id); }
    void SetStatus(const char* text, float progress) override { link.SetStatus(text, progress); }
    void AddRoad(TName name, const TVector* points, int count) override;

    TEditorUndoQueue& GetUndoQueue() { return undo; }
    TEditorVegetationTool& GetVegetationTool() { return vegetation; }
    TEditorCommunicationThread& GetLink() { return link; }
    const TEditorBrushValues& GetBrush() const { return context.brush; }
    TEditorBrushContext& GetContext() { return context; }

public:
    int32_t active = 0;
    TCamera* previousCamera = nullptr;
    TCamera* spectatorCamera = nullptr;
    TVector orbitTarget{0, 0, 0, 1};
    int32_t skipNextInput = 0;
    TVector brushPosition{0, 0, 0, 1};
    TVector lastStamp{0, 0, 0, 1};
    TVector previousBrush{0, 0, 0, 1};
    float yaw = 0.0f, pitch = -45.0f;
    int32_t currentRoad = -1;
    // A size drag with "B", "N" or "M" and the middle button.
    int32_t dragging = 0;
    float dragStartX = 0.0f, dragRatio = 0.0f, dragStart = 0.0f;
    // Guards the brush values against the link's thread (the link's lock).
    TCriticalSection linkLock;

private:
    TEditorBrushContext context;
    TEditorTerrainTools tools;
    TEditorVegetationTool vegetation;
    std::vector<TProp*> editorProps;
    TEditorUndoQueue undo;
    TEditorCommunicationThread link{&context.brush, &linkLock};
};

extern TDynamicTerrainEditorManager* gDynamicTerrainEditorManager;
