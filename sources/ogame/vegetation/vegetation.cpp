/*
 * Keeps a square grid of mesh patches standing on the ground around the camera. ApplyRange turns a
 * range into a grid radius and decides whether vegetation is off. The worker pass then casts one
 * ray down per cell and stores the hits in the areas, and the next main update turns them into
 * node positions and visibility. placedCount hands the results over: nonzero means hits wait to be
 * applied, zero lets the worker place again. On a level load the handles in the settings are
 * resolved first, then the range is applied again, because the loaded areas limit the grid.
 */
#include "ogame/vegetation/vegetation.h"

#include <cmath>
#include <cstring>

#include "core/cluster/cluster.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "ogame/vegetation/groundray.h"

// Constant-initialised, so the value is in place before the constructor of sVegetationManager
// below stores itself here during dynamic initialisation.
TVegetationManager* gVegetationManager = nullptr;
int32_t gVegetationDisabled = 0;
void (*gVegetationPreDraw)() = nullptr;

namespace
{
constexpr int32_t kShaderTextureSlot = 9;
const TName sDeferredShader("Shader_deferredrendering_gbuffer");
const TName sForwardShader("Shader_forwardrendering_light_directional");
const TName sForwardDefine("DForward");
const TName sVegetationShader("Shader_vegetation");
const TName sDefineOn("1");
// The ray starts 20 above the camera and is 220 long, so it finds ground down to 200 below the
// camera's height.
constexpr float kRayAbove = 20.0f;
constexpr float kRayLength = 220.0f;
constexpr float kMoveBeforeReplacing = 10.0f;

// Statics of one source file are built in order of definition: this record must stay above the
// member table and sVegetationManager, whose constructors both use it.
TClusterClass<TVegetationArea, "TVegetationArea"> sAreaInfo(TVegetationArea::GetPrototype());

struct TVegetationClassMembers
{
    TVegetationClassMembers()
    {
        TRenderObject::DescribeClass(&sAreaInfo);
        // 96 is the byte offset of aMesh. The assertions in the header hold the layout but not
        // this literal, so a moved field needs a change here too.
        sAreaInfo.AddMember(kClusterMemberReference, 96, kClassMesh, kVegetationAreaMeshes, "aMesh");
    }
} sVegetationClassMembers;

// Vector 0 of the vegetation parameter: half the range, the range, the settings' z, 1.
TVector sParameter0(0.0f, 0.0f, 1.0f, 1.0f);

// The object a handle of the repository just loaded names, when it is of the class and in range.
void* ResolveHandle(TClusterHandle handle, int classId)
{
    if (handle.IsNull() || handle.GetClassId() != classId || !gCluster)
        return nullptr;
    gCluster->RefreshTypeTable();
    const TClusterManagerItem& slot = gCluster->typeTable[classId];
    // The index is checked against the loaded array before GetObject runs. A slot marked dynamic
    // is refused as well, and callers must cope with the null.
    if (slot.dynamic || !slot.array || handle.GetIndex() >= slot.array->GetCount())
        return nullptr;
    return handle.GetObject();
}

// The camera as it stood when the worker pass started (the live camera may move while it runs).
bool FrameCameraPosition(TVector* position)
{
    const TCamera* camera = gCameraManager ? gCameraManager->GetFrameCamera() : nullptr;
    if (!camera)
        return false;
    const TMatrix& world = camera->GetCameraWorld();
    *position = TVector(world.m[3][0], world.m[3][1], world.m[3][2], world.m[3][3]);
    return true;
}

TVegetationManager sVegetationManager;
}  // namespace


// The grid radius in metres; applies the range, which writes the effective range back.
ONDA_VARIABLE(vegetation_range, TVariableValue::Int(40), 0, "vegetation range")
{
    // A value of another type leaves -1, which ApplyRange reads as vegetation off.
    float range = -1.0f;
    switch (value.type)
    {
    case kValueInt:
        range = float(value.scalar.i);
        break;
    case kValueInt64:
        range = float(value.area.i64);
        break;
    case kValueFloat:
        range = value.scalar.f;
        break;
    default:
        break;
    }
    if (gVegetationManager)
        gVegetationManager->ApplyRange(range);
}

float VegetationRange()
{
    return sVariablevegetation_range.value.GetFloat();
}

namespace
{
// The vegetation shaders' constants: the grid's extent and the level's settings.
class TVegetationParam : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        TVector v[3] = {sParameter0, TVector(0, 0, 0, 0), TVector(0, 0, 0, 0)};
        // Without a manager, vectors 1 and 2 stay zero and only the grid's extent in vector 0
        // reaches the shader.
        if (gVegetationManager)
        {
            const TVegetationSettings& s = gVegetationManager->settings;
            v[1] = TVector(s.constants0[0], s.constants0[2], s.constants0[4], s.constants0[6]);
            v[2] = TVector(s.constants1[0], s.constants1[2], s.constants1[4], s.constants1[6]);
        }
        parameter->SetVectorArray(3, v);
    }
};
ONDA_SHADER_PLUGIN(TVegetationParam);
}  // namespace

void __ResetVegetationSettings(TVegetationSettings* settings)
{
    *settings = TVegetationSettings();
    // The fresh copy above has zeroed the block, so only start values other than zero are set
    // here. With cells of 20, a range of 60 asks for a radius of 3, which is 49 areas.
    settings->parameterZ = 1.0f;
    settings->cellSize = 20.0f;
    settings->quantisation[0] = settings->quantisation[1] = settings->quantisation[2] = 0.1f;
    settings->unread92 = 1.0f;
}

TVegetationArea::TVegetationArea()
    : box(), meshCount(0), aMesh(), placed(), placedFlag(0.0f)
{
    memset(&box, 0, sizeof(box));
}

// Drawn by its render queue: the meshes under the area node's world matrix.
void TVegetationArea::RenderWithShader(TShader* shader)
{
    if (gVegetationDisabled || !pNode)
        return;
    if (gVegetationPreDraw)
        gVegetationPreDraw();
    // meshCount can come from level data, so it is held to the four slots of aMesh before it
    // bounds the loop.
    const int32_t count = meshCount < 0 ? 0 : meshCount > kVegetationAreaMeshes ? kVegetationAreaMeshes : meshCount;
    // In the renderers' main passes a mesh whose material draws with a vegetation shader is drawn with it
    // (which follows the ground under the area); otherwise with the shader the queue gives.
    const TName name = shader ? shader->GetName() : TName();
    const int pass = name == sDeferredShader ? 1 : name == sForwardShader ? 2 : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        TMesh* mesh = aMesh[i];
        if (!mesh)
            continue;
        TShader* own = pass && gVegetationManager ? gVegetationManager->VegetationShaderOf(mesh) : nullptr;
        // own is null outside the two main passes and for meshes without a vegetation shader. This
        // relies on the request turning a null down, so that the mesh falls back to the shader of
        // the queue.
        if (!__RequestShader(own))
        {
            TMesh::_RenderLod(mesh, pNode->GetWorldMatrix(), shader);
            continue;
        }
        // The define is set on a shader object that other meshes and passes share, so it is taken
        // off again right after this mesh is drawn.
        if (pass == 2)
            own->SetDefine(sForwardDefine, sDefineOn);
        TMesh::_RenderLod(mesh, pNode->GetWorldMatrix(), own);
        if (pass == 2)
            own->RemoveDefine(sForwardDefine);
    }
}

// Judges a mesh by the material of its first surface alone. A mesh without data, surfaces,
// material or shader gives null.
TShader* TVegetationManager::VegetationShaderOf(TMesh* mesh)
{
    const TMeshData* data = mesh->pMeshData;
    TMaterial* material = data && data->surfaceCount > 0 ? data->surfaces[0].pMaterial : nullptr;
    TShader* shader = material ? material->pShader : nullptr;
    if (!shader)
        return nullptr;
    // The engine's own vegetation effect is known by its name (a level cannot hand out a handle of another
    // repository's shader).
    if (shader->GetName() == sVegetationShader)
        return shader;
    for (int32_t i = 0; i < resolvedShaderCount; ++i)
        if (shaders[i] == shader)
            return shader;
    return nullptr;
}

int TVegetationArea::Render()
{
    ONDA_ABORT("TVegetationArea::Render", "unimplemented");
}

TVegetationManager::TVegetationManager()
    : radius(1), settings(), lastCamera(-10000.0f, -10000.0f, -10000.0f, -10000.0f), placedCount(0),
      nearInstanceCount(0), lodFactor(1.0f), nearPool(), nearPoolCount(0), propRenderLogged(0),
      shaders(), resolvedShaderCount(0), texture(nullptr), settingsLoaded(0)
{
    __ResetVegetationSettings(&settings);
    gVegetationManager = this;
    workerNumber = 1;
    rateClass = 0;
    updateFlags = 0;
    AddArray(areas, &sAreaInfo);
    RegisterInstanceArrays();
    SetClusterId(kVegetationSection);
    gManagerManager->AddManager("Vegetation", "", this);
}

TVegetationManager::~TVegetationManager()
{
    if (gVegetationManager == this)
        gVegetationManager = nullptr;
}

int TVegetationManager::GetSection(int index, void** data, int* size)
{
    return __GetStateSection(index, &settings, kVegetationSettingsSize, data, size);
}

int TVegetationManager::SetSection(int index, void* data, int size)
{
    // Handles can be resolved only once the cluster's tables are there, so this mark leaves that
    // work to OnClusterLoad.
    settingsLoaded = 1;
    return __SetStateSection("TVegetationManager::SetSection", index, &settings, kVegetationSettingsSize, data, size);
}

void TVegetationManager::BeginManager()
{
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    // While no areas are loaded this sets the off flag and returns, leaving the variable as it is.
    ApplyRange(60.0f);
}

void TVegetationManager::OnClusterLoad()
{
    if (settingsLoaded)
    {
        settingsLoaded = 0;
        ResolveSettings();
    }
    // Runs on every load, also when no new settings came. The comparison skips shaders that
    // already hold the texture.
    if (texture)
        for (int32_t i = 0; i < resolvedShaderCount; ++i)
        {
            TShader* shader = shaders[i];
            if (shader && shader->aTexture[kShaderTextureSlot] != texture)
                shader->LinkTexture(kShaderTextureSlot, texture);
        }
    PrepareLoadedClusters();
    propRenderLogged = 0;
    // Runs the variable's change handler, and so ApplyRange, now that the areas are loaded and the
    // grid can be sized.
    sVariablevegetation_range.OnChange();
}

void TVegetationManager::ResolveSettings()
{
    texture = static_cast<TTexture*>(ResolveHandle(settings.texture, kTextureClassId));
    int32_t count = settings.shaderCount;
    // The count comes from level data. Clamping it keeps the loops over aShader and shaders within
    // their eight slots.
    if (count < 0 || count > kVegetationMaxShaders)
    {
        LogError("TVegetationManager::OnClusterLoad", "%d vegetation shaders, at most %d are bound", count,
                 int(kVegetationMaxShaders));
        count = count < 0 ? 0 : kVegetationMaxShaders;
    }
    resolvedShaderCount = count;
    // Walks all eight slots, so that pointers left from an earlier level become null beyond the
    // new count.
    for (int32_t i = 0; i < kVegetationMaxShaders; ++i)
        shaders[i] = i < count ? static_cast<TShader*>(ResolveHandle(settings.aShader[i], kClassShader)) : nullptr;
}

void TVegetationManager::OnClusterClear()
{
    // The queues the proxies were linked into went with the cluster data.
    for (int i = 0; i < proxies.GetCount(); ++i)
    {
        // The links are cleared before the proxies are deleted, so that nothing can follow them
        // into queues that no longer exist.
        TVegetationClusterProxy* proxy = proxies[i];
        proxy->pRenderQueue = nullptr;
        proxy->pPrev = proxy->pNext = nullptr;
        proxy->pCluster = nullptr;
    }
    proxies.DeleteAndFree();
    clusters.DeleteAndFree();
    nearPoolCount = 0;
}

void TVegetationManager::RenderManager()
{
    if (!gVegetationDisabled && texture)
        texture->Load();
}

void TVegetationManager::ApplyRange(float range)
{
    gVegetationDisabled = range <= 0.0f ? 1 : 0;
    // Without areas (no level yet) vegetation is off and the range asked for stays for the level.
    if (areas.GetCount() == 0)
    {
        gVegetationDisabled = 1;
        return;
    }
    const float cell = settings.cellSize;
    int32_t n = 0;
    if (!gVegetationDisabled && cell > 0.0f)
    {
        const float cells = range / cell;
        // The quotient is compared as a float before the cast, so a huge range cannot overflow the
        // integer. Range 40 with cell 20 gives 2; range 10 gives 0.5, which is raised to 1.
        n = cells >= float(kVegetationMaxRadius) ? kVegetationMaxRadius : cells < 1.0f ? 1 : int32_t(cells);
        // The grid takes the first (2n + 1)^2 areas: fewer areas give the largest grid they fill.
        while (n > 0 && (2 * n + 1) * (2 * n + 1) > areas.GetCount())
            --n;
    }
    // Zero is reached when vegetation is off, the cell size is not positive or there are fewer
    // than 9 areas. With 24 areas a wanted radius of 2 needs 25, so it drops to 1 and the
    // effective range becomes 20.
    if (n == 0)
        gVegetationDisabled = 1;
    else
        radius = n;
    const float effective = gVegetationDisabled ? 0.0f : float(radius) * cell;
    // Written without the change handler, which would apply it again.
    sVariablevegetation_range.value.SetFloat(effective);
    sParameter0 = TVector(effective * 0.5f, effective, settings.parameterZ, 1.0f);
    // The areas are hidden because their places belong to the old grid. They show again once
    // ApplyPlacements has new hits.
    for (int32_t i = 0; i < areas.GetCount(); ++i)
        if (TNode* node = areas[i]->GetNode())
            node->SetVisible(0, 0);
    lastCamera = TVector(-10000.0f, -10000.0f, -10000.0f, -10000.0f);
    // Drops hits that were not applied yet, since they were laid out for the former radius.
    placedCount = 0;
}

void TVegetationManager::ThreadUpdateManager(float)
{
    PlaceAreas();
}

void TVegetationManager::PlaceAreas()
{
    lodFactor = 0.5f;
    nearInstanceCount = 0;
    TVector camera;
    if (gVegetationDisabled || !FrameCameraPosition(&camera))
        return;
    // Hits still waiting for the main update must not be overwritten, so no new rays are cast
    // until ApplyPlacements has zeroed the count.
    if (placedCount != 0)
    {
        if (camera.Distance(lastCamera) >= kMoveBeforeReplacing)
            lastCamera = camera;
        return;
    }
    lastCamera = camera;
    const float cell = settings.cellSize;
    // Rounds the camera to the nearest grid point, so the patches keep fixed places while it moves
    // within a cell. With cell 20, x = 47 gives 2 (40) and x = -13 gives -1 (-20); a plain cast
    // would turn the latter into 0.
    const float cx = std::floor(camera.x / cell + 0.5f), cz = std::floor(camera.z / cell + 0.5f);
    const int32_t n = radius;
    int32_t index = 0;
    for (int32_t j = -n; j <= n; ++j)
        for (int32_t i = -n; i <= n; ++i, ++index)
        {
            // Not checked against the array here: ApplyRange has cut the radius until (2n + 1)^2
            // areas exist.
            TVegetationArea* area = areas[index];
            const TVector from((cx + float(i)) * cell, camera.y + kRayAbove, (cz + float(j)) * cell, 1.0f);
            TCollisionResult result;
            memset(&result, 0, sizeof(result));
            if (gVegetationRayCast && gVegetationRayCast(VegetationDownRay(from, kRayLength), &result))
            {
                area->placed[0] = result.point[0];
                // Only the height is rounded, down to a whole unit: ground at 12.7 puts the patch
                // at 12, and ground at -0.3 puts it at -1.
                area->placed[1] = std::floor(result.point[1]);
                area->placed[2] = result.point[2];
                area->placedFlag = 1.0f;
            }
            else
            {
                area->placed[0] = area->placed[1] = area->placed[2] = 0.0f;
                area->placedFlag = 0.0f;
            }
        }
    // Set after the loop, so the count turns nonzero only when each cell of the grid has its
    // result.
    placedCount = (2 * n + 1) * (2 * n + 1);
}

void TVegetationManager::UpdateManager(float)
{
    ApplyPlacements();
}

void TVegetationManager::ApplyPlacements()
{
    // Emptied in each main update, before the early return, because the near list entries are
    // valid for one frame only.
    nearPoolCount = 0;
    if (placedCount == 0)
        return;
    for (int32_t k = 0; k < placedCount && k < areas.GetCount(); ++k)
    {
        TVegetationArea* area = areas[k];
        TNode* node = area->GetNode();
        if (!node)
            continue;
        if (area->placedFlag == 0.0f)
        {
            node->SetVisible(0, 0);
            continue;
        }
        TMatrix local = TMatrix::cIdentity;
        local.SetTranslation(TVector(area->placed[0], area->placed[1], area->placed[2], 1.0f));
        if (TNode* parent = node->GetParent())
        {
            // The hit is in world space while the node stores a matrix relative to its parent.
            // Multiplying by the parent's inverse makes the node's world position land on the hit.
            TMatrix inverse;
            inverse.SetInverse(parent->GetWorldMatrix());
            local.MultiplyInPlace(inverse);
        }
        node->SetLocalMatrix(local, TName());
        node->UpdateWorldMatrix(TName());
        node->SetVisible(1, 0);
    }
    // Gives the areas back to the worker, whose next pass may cast rays again.
    placedCount = 0;
}
