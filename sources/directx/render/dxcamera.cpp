/*
 * Runs the process's camera manager as a static object that publishes itself in two global
 * pointers and registers with the manager system while being constructed. BeginManager then
 * subscribes it to cluster and resource callbacks, through which a clear drops the selected
 * cameras and a load selects them again.
 */
#include "directx/render/dxcamera.h"

#include "core/system/fatal.h"
#include "engine/system/resourcemanager.h"

TDxCameraManager* gDxCameraManager = nullptr;

namespace
{
TDxCameraManager sCameraManager;
}

TDxCameraManager::TDxCameraManager()
{
    gDxCameraManager = this;
    gCameraManager = this;
    AddArray(cameras, GetCameraClassInfo());
    // This first entry is the default camera, and the one OnClusterLoad falls back on.
    cameras.Add();
    gManagerManager->AddManager("Camera", "Dx", this);
    // For the whole process: every worker pass reads the camera recorded before it.
    __AddWorkerPassMethod(static_cast<TWorkerPassMethods*>(this));
}

TDxCameraManager::~TDxCameraManager()
{
    cameras.DeleteAndFree();
    // Each pointer is cleared only while it still names this object, so another manager's
    // registration survives.
    if (gCameraManager == this)
        gCameraManager = nullptr;
    if (gDxCameraManager == this)
        gDxCameraManager = nullptr;
}

void TDxCameraManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
}

void TDxCameraManager::OnClusterClear()
{
    activeCamera = nullptr;
    renderCamera = nullptr;
}

void TDxCameraManager::OnClusterLoad()
{
    if (cameras.GetCount() <= 0)
        return;
    if (!activeCamera)
        SetCamera(cameras[0]);
    if (!renderCamera)
        SetRenderCamera(cameras[0]);
}

TCamera* TDxCameraManager::__CreateCamera(TNode* node)
{
    if (gManagerManager->IsLocked())
        __Abort("TDxCameraManager::__CreateCamera", "sources/directx/render/dxcamera", 33,
                "manager system 'initialize' is locked");
    TCamera* camera = cameras.Add();
    if (node)
        node->AddObject(camera);
    return camera;
}
