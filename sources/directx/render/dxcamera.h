#pragma once
// The camera manager of the device layer ("Camera", "Dx"): owns every camera object (cameras loaded with
// cluster data land in its array) and picks the active and the render camera after data is loaded.

#include "core/system/templates/marray.h"
#include "engine/render/camera.h"
#include "engine/system/resourcemanager.h"

class TDxCameraManager : public TCameraManager, public TClusterMethods, public TResourceMethods
{
public:
    TDxCameraManager();
    ~TDxCameraManager() override;

    // TManager
    void BeginManager() override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;

    TCamera* GetDefaultCamera() override { return cameras.GetCount() > 0 ? cameras[0] : nullptr; }
    int GetCameraCount() override { return cameras.GetCount(); }
    TCamera* GetCameraAt(int index) override { return cameras[index]; }
    // Appends a new camera attached to the node; fatal while the manager system is locked.
    virtual TCamera* __CreateCamera(TNode* node);

    MArray<TCamera, 1, 1024> cameras;
};
extern TDxCameraManager* gDxCameraManager;
