#pragma once
// The debug manager ("Debug"): the spectator camera, the variables that switch the information pages
// and debug drawings, `info.reset`, and the handlers of the variables that change rendering. Its
// render operation draws the switched-on information pages over the finished scene.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "engine/input/input.h"
#include "engine/render/device.h"
#include "engine/render/renderscene.h"
#include "engine/system/command.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"

class TCamera;

enum
{
    kDebugCameraActions = 8,
    kDebugResourceTypes = 23,   // rows 0..22; row 23 is the sum
    kDebugObjectOrder = 256,
    kDebugMeshRows = 40,
};

// One row of the resource statistics.
struct TDebugResourceRow
{
    int32_t totalSize;
    int32_t loadedSize;
    int32_t largestSize;
    int32_t totalCount;
    int32_t loadedCount;
};

class TDebugManager : public TManager, public TDeviceMethods, public TInputFocus, public TClusterMethods,
                      public TResourceMethods, public TRenderSceneMethods
{
public:
    TDebugManager();
    ~TDebugManager() override;

    // TManager
    int InitializeManager() override;
    void BeginManager() override;
    void UpdateManager(float step) override {}
    void ThreadUpdateManager(float step) override {}
    void RenderManager() override;

    // TClusterMethods: the camera actions exist once a repository is loaded.
    void OnClusterLoad() override;

    // TInputFocus
    int WantsFocus() override { return cameraEnabled; }
    int BlocksLowerLevels() override { return 1; }
    int KeepOnClusterClear() override { return 1; }
    int OnFocusGained() override { return 0; }
    void OnFocusLost() override {}
    void Update(float step) override { ProcessInput(step); }

    // Moves the spectator camera with the camera actions.
    void ProcessInput(float step);
    // Switches the spectator camera on (non-zero) or off.
    void CameraEnable(int on);

    // The pages (each draws only what its variable asks; the frame order is RenderManager's).
    void _DrawProps();
    void _DrawPerformance();
    void _DrawRender();
    void _DrawLocation();
    void _DrawGrid();
    void _DrawSkeletons(int withNames);
    void _DrawFrameRate();
    void _DrawRenderTargets();
    void _DrawShadowMaps();
    void _DrawLights();
    void _DrawMeshList();
    void _DrawObjects();
    void _DrawTraffic();
    void _DrawSyncObjects();
    void _DrawResources();
    // Text drawn five times: four black copies two pixels off, then in its colour.
    void _PrintOutlined(float x, float y, const float color[4], const char* format, ...);

public:
    // rotateleft, rotateright, rotateforward, rotatebackward, moveleft, moveright, moveup, movedown
    TInputAction* actions[kDebugCameraActions];
    TInput* inputCtrl;
    TInput* inputShift;
    TInput* inputPlus;
    TInput* inputMinus;
    int32_t cameraEnabled;
    TCamera* savedCamera;

    // Page state kept between frames.
    float trafficUpdateTime;
    float resourceRefreshTime;
    TDebugResourceRow resourceRows[kDebugResourceTypes + 1];
    float managerDeadline[kManagerMaxManagers];
    int32_t objectOrder[kDebugObjectOrder];
    int32_t objectOrderSet;
    int32_t meshFirst;
    int32_t meshSelected;
    int32_t meshDirection;
    TInput* meshKeys[5];   // Space, PgDn, PgUp, Down, Up
    int32_t meshKeysFound;
};

// The debug manager (registered as "Debug").
extern TDebugManager* gDebugManager;

// A byte count as a size text ("%.0f b", "%.1f kb" or "%.2f Mb"), in one of four rotating buffers.
const char* __FormatSize(float bytes);
// The name of a light type (0 "ambient" .. 5 "volume"; "" for others).
const char* __LightTypeName(int type);
// The name of a resource statistics row (0..22 the types, 23 "Total").
const char* __ResourceRowName(int row);
// The direction of a vector (w 0); a zero vector as it is.
TVector __DebugNormalised(const TVector& v);
