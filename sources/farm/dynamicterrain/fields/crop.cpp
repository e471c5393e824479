// The crop unit: its names, the "Crop" manager, the crops' shaders, variables and shader parameters,
// and the crop cluster's and its render proxy's field tables.
#include <cstring>

#include "core/system/log.h"
#include "core/system/random.h"
#include "core/system/sync.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/renderscene.h"
#include "engine/render/shader.h"
#include "engine/system/resource.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/gamerecords.h"

namespace
{
const TName sNames[] = {TName("farming.crop.seed"), TName("farming.crop.seedwheat"), TName("farming.crop.seedcorn"),
                        TName("farming.crop.seedsunflower"), TName("farming.crop.seedcanola")};
int sNodeClassNames = (__RegisterNodeClassNames(), 0);

TCropManager sCropManager;
}  // namespace

TCropManager* gCropManager = &sCropManager;

namespace
{
// The camera as it stood when the worker pass started: the near plants are built on a worker while
// the main thread may move the live camera.
bool FrameCameraPosition(TVector* position)
{
    const TCamera* camera = gCameraManager ? gCameraManager->GetFrameCamera() : nullptr;
    if (!camera)
        return false;
    const TMatrix& world = camera->GetCameraWorld();
    *position = TVector(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
    return true;
}
}  // namespace

TCropCameraSource gCropCameraSource = FrameCameraPosition;

ONDA_VARIABLE(crop_show, TVariableValue::Int(1), 2, "show crop imposters") {}
ONDA_VARIABLE(crop_range, TVariableValue::Int(10), 0, "crop range") {}
ONDA_VARIABLE(crop_shadow, TVariableValue::Int(1), 0, "Enable crop shadow")
{
    gCropManager->shadow = __CropShadowValue(value);
}

namespace
{
const TName sManagerName("TCropManager");

// The crop manager's two render-data blocks: the crops' object matrices and settings as the crops'
// shader parameters read them.
struct TCropRenderData
{
    TMatrix matrix;
    TVector settings[4];
};
TCropRenderData sCropRenderData[2];
}  // namespace

// Vector 0 (0, 0, 0, 1); vector 1 is cleared before every write.
class TCropImposterParameters : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        vectors[1] = TVector(0, 0, 0, 0);
        parameter->SetVectorArray(3, vectors);
    }
    TVector vectors[3] = {TVector(0, 0, 0, 1), TVector(0, 0, 0, 0), TVector(0, 0, 0, 0)};
};
ONDA_SHADER_PLUGIN(TCropImposterParameters);

// Vector 0: the distances over which the imposters give way to the props.
class TCrop2Param : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        parameter->SetVectorArray(8, __CropFadeParameters());
    }
};
ONDA_SHADER_PLUGIN(TCrop2Param);

namespace
{
struct TCropClasses
{
    TCropClasses()
    {
        cluster = __GetGameRecordClass(kClassCropCluster);
        cluster->AddMember(kClusterMemberArray, 40, kResourceLinkClassId, 1, "TResource::TResourceLink");
        cluster->AddMember(kClusterMemberArray, 52, kResourceLinkClassId, 1, "TResource::TResourceLink");
        proxy = __GetGameRecordClass(kClassCropClusterProxy);
        proxy->AddMember(kClusterMemberReference, 4, kClassNode, 1, "TRenderObject::TNodeObject::pNode");
        proxy->AddMember(kClusterMemberReference, 12, kClassRenderQueue, 1, "TRenderObject::pRenderQueue");
        proxy->AddMember(kClusterMemberReference, 16, 0, 1, "TRenderObject::pPrev");
        proxy->AddMember(kClusterMemberReference, 20, 0, 1, "TRenderObject::pNext");
        proxy->AddMember(kClusterMemberReference, 28, kClassCropCluster, 1, "pCluster");
    }
    TClassInfo* cluster;
    TClassInfo* proxy;
} sCropClasses;
}  // namespace

TClassInfo* __GetCropClusterClass()
{
    return sCropClasses.cluster;
}

TClassInfo* __GetCropClusterProxyClass()
{
    return sCropClasses.proxy;
}

int __CropShow()
{
    return TVariableValue(sVariablecrop_show.value).GetInt();
}

float __CropRange()
{
    return float(TVariableValue(sVariablecrop_range.value).GetInt());
}

int __CropShadowValue(const TVariableValue& value)
{
    switch (value.type)
    {
    case kValueInt:
        return value.scalar.i;
    case kValueFloat:
        return int(value.scalar.f);
    case kValueName:
        return value.name.value;
    default:
        return -1;
    }
}

TCropManager::TCropManager()
    : shadow(1), deferredShader{"Shader_crop_deferredrendering", nullptr},
      forwardShader{"Shader_crop_forwardrendering", nullptr}, shadowShader{"Shader_crop_shadow", nullptr}
{
    types = TCropTypeTable{};
    random = [] { return gRandom.GetFloat(); };
    workerNumber = 1;
    rateClass = 0;
    updateFlags = 0;
    SetClusterId(kClassCropCluster);
    gManagerManager->AddManager("Crop", "Crop", this);
}

void TCropManager::BeginManager()
{
    if (gImposterManager)
        gImposterManager->renderCallback = [](TShader* shader, int pass) { gCropManager->RenderImposters(shader, pass); };
    if (gCluster)
        gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

void TCropManager::FinalizeManager()
{
    DetachProxies();
}

void TCropManager::OnClusterClear()
{
    DetachProxies();
}

void TCropManager::ThreadUpdateManager(float)
{
    TVector camera;
    if (gCropCameraSource && gCropCameraSource(&camera))
        BuildNearPlants(camera, __CropRange());
}

void TCropManager::UpdateManager(float)
{
    SwapRenderLists();
    CountSown();
}

int TCropManager::GetSection(int index, void** data, int* size)
{
    return __GetStateSection(index, &types, kCropTypeTableBytes, data, size);
}

int TCropManager::SetSection(int index, void* data, int size)
{
    if (index == 0 && size == kCropTypeTableBytes && data)
    {
        int32_t count = 0;
        std::memcpy(&count, data, 4);
        if (count < 0 || count > kCropTypeEntries)
        {
            LogError("TCropManager::SetSection", "crop type table of %d entries ignored (at most %d)", count,
                     int(kCropTypeEntries));
            return 1;
        }
    }
    return __SetStateSection("TCropManager::SetSection", index, &types, kCropTypeTableBytes, data, size);
}

TCropManager::~TCropManager()
{
    // The manager goes with the program's statics, after the level's cluster and its render queues:
    // the proxies were detached from them when the managers were finalised or the cluster cleared.
    for (TCropClusterProxy* proxy : proxies)
        delete proxy;
    for (TCropCluster* c : clusters)
        delete c;
    if (gCropManager == this)
        gCropManager = nullptr;
}
