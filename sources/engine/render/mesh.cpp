/*
 * Draws meshes at a level of detail chosen by camera distance, animates their texture matrices and
 * wraps the drawing of dynamic vertex batches. A mesh draw first publishes its texture matrix and
 * settings in shared state, then draws its data; the two shader plugins read that state when
 * parameters are set, so it has to be written before the draw. Animated meshes are linked through
 * their own next and prev pointers into a list whose ends the mesh manager holds. The manager's
 * update walks this list, and visibility changes and cluster loads edit it.
 */
#include "engine/render/mesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/system/fatal.h"
#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/render/shader.h"
#include "engine/render/skeleton.h"
#include "engine/system/command.h"

TMeshManager* gMeshManager = nullptr;
TDynamicMeshManager* gDynamicMeshManager = nullptr;
// Holds the matrix of the latest mesh draw until another one replaces it; nothing here resets it
// afterwards.
TMatrix gCurrentTextureMatrix = TMatrix::cIdentity;

namespace
{
const TName sMeshTypeName("TMesh");
const TName sDefaultSettingsName("Default");

ONDA_VARIABLE(render_mesh_loddistancefactor, TVariableValue::Float(1.0f), 0, "Mesh render LOD distance factor")
{
    float factor;
    switch (value.type)
    {
        case kValueInt: factor = float(value.scalar.i); break;
        case kValueInt64: factor = float(value.area.i64); break;
        case kValueFloat: factor = value.scalar.f; break;
        // Other value types give -1, which makes camera distances negative. With a positive
        // lodScale the full mesh is then chosen, and the distance cull never applies.
        default: factor = -1.0f; break;
    }
    if (gMeshManager)
        gMeshManager->lodDistanceFactor = factor;
}
}  // namespace

// The whole record is reset first, as doing it later would wipe the values set below. Meshes and
// instancing objects both start from these settings.
void InitMeshSettings(TMeshSettings* settings)
{
    *settings = TMeshSettings{};
    settings->vector[4] = TVector(1.0f, 1.0f, 1.0f, 1.0f);
    settings->vector[5].y = 0.5f;
    settings->name = sDefaultSettingsName;
}

// ---------------------------------------------------------------------------
// Records

TMeshData::TMeshData()
    : vertexCount(0), indexCount(0), flags(0), layout(), box(), surfaceCount(0), surfaces(), pInstancing(nullptr),
      pSkeletonMeshData(nullptr), completedReads(0), declaration(nullptr), vertexBuffer(nullptr),
      indexBuffer(nullptr), declarationEntries(), reserved(0), storedVertexSize(0), storedIndexSize(0)
{
    type = kResourceMesh;
}

TMeshData::~TMeshData() {}

TMeshDataInstancing::TMeshDataInstancing()
    : enabled(1), capacity(0), batchShader(nullptr), pMeshData(nullptr), pending(0), matrices(nullptr),
      colors(nullptr)
{
    InitMeshSettings(&settings);
}

TMeshDataInstancing::~TMeshDataInstancing() {}

TDynamicMeshData::TDynamicMeshData()
    : verticesWritten(0), indicesWritten(0), maxVertices(0), maxIndices(0), shader(nullptr),
      material(nullptr), primitive(kPrimitiveTriangles), layout(), vertexPosition(0), indexPosition(0), lockFlags(0),
      declaration(nullptr), vertexBuffer(nullptr), indexBuffer(nullptr)
{
    type = kResourceDynamicMesh;
}

TDynamicMeshData::~TDynamicMeshData() {}

TDynamicMeshManager::TDynamicMeshManager() {}
TDynamicMeshManager::~TDynamicMeshManager() {}

// ---------------------------------------------------------------------------
// Shader parameters of mesh draws

namespace
{
// The texture matrix of the latest mesh draw.
class TTextureMatrix : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        parameter->SetMatrix(gCurrentTextureMatrix);
    }
};
ONDA_SHADER_PLUGIN(TTextureMatrix);

// The ten vectors of the mesh settings the latest mesh draw pointed at (nothing without one).
class TObjectMeshSettings : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader*, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // Without settings the parameter is not written at all, rather than being filled with
        // defaults.
        if (gMeshManager && gMeshManager->currentSettings)
            parameter->SetVectorArray(10, gMeshManager->currentSettings->vector);
    }
};
ONDA_SHADER_PLUGIN(TObjectMeshSettings);

}  // namespace

// The object must not be null, but its node and mesh data may be: a missing name comes back as an
// empty string, not as null.
void __RenderObjectNames(TRenderObject* object, const char** meshName, const char** nodeName)
{
    *nodeName = object->pNode ? object->pNode->name.GetString() : "";
    // The type name guards the cast. It is an exact match with the name the TMesh constructor
    // sets, so an object that carries another name yields no mesh name.
    TMesh* mesh = object->typeName == sMeshTypeName ? static_cast<TMesh*>(object) : nullptr;
    *meshName = mesh && mesh->pMeshData ? mesh->pMeshData->name.GetString() : "";
}

// ---------------------------------------------------------------------------
// TMesh

TMesh::TMesh()
    : pMeshData(nullptr), pSkeleton(nullptr), animationName(), translationSpeed(), rotationSpeed(), unused68(0),
      wrapLimit(), stopAtLimit(0), textureMatrix(TMatrix::cIdentity), wrapListener(nullptr), animationActive(0),
      settings(), name324(), boundJointCount(0), boundJointIndex(0), unused330(), lodScale(1.0f), lodCount(0),
      aMeshLod(), animatedNext(nullptr), animatedPrev(nullptr), unused368(0)
{
    typeName = sMeshTypeName;
    InitMeshSettings(&settings);
}

TMesh::~TMesh() {}

bool TMesh::_NodeShown() const
{
    // Both bits are required: a node that is visible itself but not through its parents fails the
    // test.
    return pNode && (pNode->flags & (kNodeVisible | kNodeVisibleInherited)) == (kNodeVisible | kNodeVisibleInherited);
}

bool TMesh::_InAnimatedList() const
{
    // A mesh alone in the list has two null links, so it is recognised just by being the head.
    return animatedNext || animatedPrev || (gMeshManager && gMeshManager->animatedFirst == this);
}

// Needs a node; Render and RenderWithShader make sure of it through _NodeShown. Without a camera
// manager the distance is measured from the origin. The factor scales the result, so with a factor
// of 2 a mesh 50 units away counts as 100.
float TMesh::_CameraDistance() const
{
    const TVector p = pNode->world.GetTranslation();
    const TVector c = gCameraManager ? gCameraManager->GetCameraMatrix().GetTranslation() : TVector(0, 0, 0, 1);
    const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    const float factor = gMeshManager ? gMeshManager->lodDistanceFactor : 1.0f;
    return std::sqrt(dx * dx + dy * dy + dz * dz) * factor;
}

// Distance bands double from 100 up to 800, and lodCount caps the level. With lodScale 1, a
// distance of 250 and 3 levels, s is 250 and level 2 is taken, which is aMeshLod[1]; with 1 level
// the same distance gives aMeshLod[0]. The chosen entry can be null, so callers have to test the
// result.
TMesh* TMesh::_SelectLod(TMesh* mesh, float distance, TMesh* fallback)
{
    const float s = mesh->lodScale * distance;
    const int n = mesh->lodCount;
    if (s < 100.0f || n <= 0)
        return fallback;
    int level;
    if (s < 200.0f || n == 1)
        level = 1;
    else if (s < 400.0f || n == 2)
        level = 2;
    else if (s < 800.0f || n == 3)
        level = 3;
    else
        level = 4;
    return mesh->aMeshLod[level - 1];
}

// The cull and the settings come from the mesh passed in, while the texture matrix and the
// geometry come from the chosen level. The distance is taken from the mesh's node, not from the
// world matrix given.
void TMesh::_RenderLod(TMesh* mesh, const TMatrix& world, TShader* shader)
{
    const float d = mesh->_CameraDistance();
    TMeshData* data = mesh->pMeshData;
    if (!data)
        return;
    if (!(data->flags & kMeshDataNoCull))
    {
        // The diagonal is compared by division as the cull has always done (a zero diagonal never culls).
        const float diagonal = data->box.size.w;
        // A box with diagonal 2 is skipped once d exceeds 400. As d already contains the LOD
        // distance factor, that factor shifts the cull as well.
        if (diagonal > 0.0f && d / diagonal > 200.0f)
            return;
    }
    TMesh* chosen = _SelectLod(mesh, d, mesh);
    if (!chosen || !chosen->pMeshData)
        return;
    // Must be set before DrawWithShader, because TTextureMatrix reads it while the shader's
    // parameters are set.
    gCurrentTextureMatrix = chosen->textureMatrix;
    if (gMeshManager)
        gMeshManager->currentSettings = &mesh->settings;
    chosen->pMeshData->DrawWithShader(world, shader, chosen);
}

void TMesh::RenderWithShader(TShader* shader)
{
    if (!_NodeShown())
        return;
    _RenderLod(this, pNode->world, shader);
}

int TMesh::Render()
{
    // For a hidden mesh the result is whichever of the two visibility bits is set, so a nonzero
    // return does not prove that something was drawn.
    if (!_NodeShown())
        return pNode ? int(pNode->flags & (kNodeVisible | kNodeVisibleInherited)) : 0;
    TMesh* chosen = _SelectLod(this, _CameraDistance(), this);
    if (!chosen)
        return 0;
    // The level draws itself as a full mesh, with its own node, visibility test, LOD choice and
    // settings. The recursion ends at a mesh that chooses itself, such as one with lodCount 0.
    if (chosen != this)
        return chosen->Render();
    if (!pMeshData)
        return 0;
    gCurrentTextureMatrix = textureMatrix;
    if (gMeshManager)
        gMeshManager->currentSettings = &settings;
    return pMeshData->Draw(pNode->world, this);
}

const TBoundingBox& TMesh::GetBoundingBox()
{
    // Static because the function returns a reference, which must outlive the call even when there
    // is no mesh data.
    static TBoundingBox empty = {};
    if (!pMeshData)
        return empty;
    if (!pSkeleton || boundJointCount == 0)
        return pMeshData->box;
    return *__MeshSkeletonBox(this);
}

uint32_t TMesh::GetMeshFlag()
{
    return pMeshData ? (pMeshData->flags & kMeshDataRenderFlag) : 0u;
}

// A mesh with an animation name leaves the list while hidden, which pauses its texture matrix at
// its current value. Meshes without a name are not touched here.
void TMesh::OnVisibilityChanged(int visible)
{
    TRenderObject::OnVisibilityChanged(visible);
    if (animationName.IsEmpty() || !gMeshManager)
        return;
    if (visible)
    {
        // The list test prevents a second append, which would overwrite the links of a mesh
        // already in the chain.
        if (animationActive && !_InAnimatedList())
            gMeshManager->_AddAnimated(this);
    }
    else if (_InAnimatedList())
        gMeshManager->_RemoveAnimated(this);
}

// ---------------------------------------------------------------------------
// TMeshManager

TMeshManager::TMeshManager()
    : lodDistanceFactor(1.0f), currentSettings(nullptr), animatedFirst(nullptr), animatedLast(nullptr)
{
}

TMeshManager::~TMeshManager() {}

// Appends at the tail; the mesh must not be in the list yet.
void TMeshManager::_AddAnimated(TMesh* mesh)
{
    mesh->animatedNext = nullptr;
    mesh->animatedPrev = animatedLast;
    if (animatedLast)
        animatedLast->animatedNext = mesh;
    else
        animatedFirst = mesh;
    animatedLast = mesh;
}

// Moves the list ends first and then joins the neighbours, while the mesh's own links are still
// intact. For a mesh that is not linked this changes nothing.
void TMeshManager::_RemoveAnimated(TMesh* mesh)
{
    if (animatedFirst == mesh)
        animatedFirst = mesh->animatedNext;
    if (animatedLast == mesh)
        animatedLast = mesh->animatedPrev;
    if (mesh->animatedPrev)
        mesh->animatedPrev->animatedNext = mesh->animatedNext;
    if (mesh->animatedNext)
        mesh->animatedNext->animatedPrev = mesh->animatedPrev;
    // Cleared last, since _InAnimatedList takes any remaining link as membership.
    mesh->animatedNext = nullptr;
    mesh->animatedPrev = nullptr;
}

void TMeshManager::OnClusterClear()
{
    // Drops just the ends of the list and leaves the links inside the meshes alone; OnClusterLoad
    // resets those.
    animatedFirst = nullptr;
    animatedLast = nullptr;
    // The settings of the latest draw belong to a mesh or an instancing object of the records
    // being cleared: a draw that sets none must not read them once their data is freed.
    currentSettings = nullptr;
}

void TMeshManager::OnClusterLoad()
{
    OnClusterClear();
    for (int i = 0; i < GetMeshCount(); ++i)
    {
        TMesh* mesh = GetMesh(i);
        mesh->animatedNext = nullptr;
        mesh->animatedPrev = nullptr;
        // By now the mesh's old links are cleared, so appending builds the list in mesh order.
        if (mesh->animationActive)
            _AddAnimated(mesh);
    }
}

void TMeshManager::UpdateManager(float dt)
{
    for (TMesh* mesh = animatedFirst; mesh; mesh = mesh->animatedNext)
    {
        // A stopped mesh may still be linked; it is passed over, not removed.
        if (!mesh->animationActive)
            continue;
        const float rx = mesh->rotationSpeed[0] * dt, ry = mesh->rotationSpeed[1] * dt, rz = mesh->rotationSpeed[2] * dt;
        TMatrix step;
        step.SetRotationXYZ(rx, ry, rz);
        step.m[3][0] = mesh->translationSpeed[0] * dt;
        step.m[3][1] = mesh->translationSpeed[1] * dt;
        step.m[3][2] = mesh->translationSpeed[2] * dt;
        // Taken as stored, unlike the three components above, which are scaled by dt.
        step.m[3][3] = mesh->translationSpeed[3];
        TMatrix product;
        // A separate result keeps textureMatrix unchanged while it is read as an operand.
        product.SetProduct(step, mesh->textureMatrix);
        mesh->textureMatrix = product;
        bool wrapped = false;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float limit = mesh->wrapLimit[axis];
            float& t = mesh->textureMatrix.m[3][axis];
            // A limit of 0 turns wrapping off for this axis. With limit 1, a translation of 1.25
            // becomes 0.25; a single limit is subtracted per update, so 2.5 becomes 1.5.
            if (limit == 0.0f || t < limit)
                continue;
            if (mesh->stopAtLimit != 0.0f)
            {
                // Stopping puts this axis back to 0, not to the limit, and the remaining axes are
                // still checked in this update.
                t = 0.0f;
                mesh->animationActive = 0;
            }
            else
                t -= limit;
            wrapped = true;
        }
        // Called once per update even if several axes wrapped, with the rotation angles of this
        // step. The walk reads animatedNext afterwards, so the mesh has to stay linked during the
        // call or the meshes behind it miss this update.
        if (wrapped && mesh->wrapListener)
            mesh->wrapListener->OnMeshWrap(mesh, TVector(rx, ry, rz, 0.0f));
    }
}

// ---------------------------------------------------------------------------
// Dynamic vertex batches

TDynamicMeshData* __CreateDynamicBatch(int vertices, int elementCount, const TVertexElementEntry* elements,
                                       int primitive)
{
    // Returns null when there is no manager or it creates nothing, so callers must test the
    // result; __DrawDynamicBatch accepts a null batch.
    TDynamicMeshData* batch = gDynamicMeshManager ? gDynamicMeshManager->CreateMeshData() : nullptr;
    if (!batch)
        return nullptr;
    TVertexFormat layout;
    layout.Set(elementCount, elements);
    batch->primitive = primitive;
    // The batch is set up with room for 0 indices, so it is drawn from vertices alone.
    batch->Setup(vertices, 0, &layout, nullptr);
    return batch;
}

void __DrawDynamicBatch(TDynamicMeshData* batch, TShader* shader, TTexture* texture, int vertices)
{
    if (!batch || vertices <= 0)
        return;
    // Slot 0 is borrowed for this draw and put back afterwards, so other users of the shader find
    // their texture unchanged. The batch, however, keeps its shader pointer after the draw.
    TTexture* previous = shader ? shader->aTexture[0] : nullptr;
    if (shader)
        shader->SetTexture(0, texture);
    batch->shader = shader;
    batch->Draw(vertices, 0, 1);
    if (shader)
        shader->SetTexture(0, previous);
}
