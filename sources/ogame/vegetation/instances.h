#pragma once
// Vegetation instances: single vegetation objects packed as six billboard vertices each (the imposter
// format), grouped in clusters of 1000 m cells of the ground plane. Far away the imposter manager draws
// a cluster's billboards; near the camera each instance is also drawn as the meshes of its type's prop
// render description, cross-fading between the two. Every cluster is drawn through two proxies: one in
// the "Normal" queue (opaque meshes, casts shadows) and one in "Alpha blend".

#include <cstddef>
#include <cstdint>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/templates/darray.h"
#include "engine/render/renderscene.h"
#include "engine/system/prototype.h"
#include "engine/system/resource.h"
#include "ogame/imposter/imposter.h"

class TMesh;
class TNode;
class TShader;
class TVegetationCluster;

enum : int32_t
{
    kClassVegetationCluster = 123,
    kClassVegetationClusterProxy = 124,
    kClassPropDataRender = 125,
    kVegetationCell = 1000,
    kVegetationNearEntries = 4000,
    kPropRenderMeshes = 8,
    kVegetationNormalPass = 2,
    kVegetationAlphaPass = 1,
};

// One instance: six billboard vertices equal but for their corner index (96 bytes).
struct TVegetationInstance
{
    TImposterVertex vertex[6];

    int Type() const { return vertex[0].dataIndex; }
    // Red in the low byte.
    uint32_t Colour() const
    {
        return uint32_t(vertex[0].color[0]) | uint32_t(vertex[0].color[1]) << 8 | uint32_t(vertex[0].color[2]) << 16;
    }
};
static_assert(sizeof(TVegetationInstance) == 96);

// One near instance of this frame's near pass.
struct TVegetationNearEntry
{
    uint32_t colour;  // red in the low byte, the mesh weight as alpha
    int32_t index;    // of the instance in its cluster
    TVegetationNearEntry* next;
};

// A prop render description: up to eight meshes, each under its own local matrix.
class TPropDataRender
{
public:
    // Draws the meshes whose render queue is the key (with the shader the queue gives) under the
    // world matrix, each with the colour as its instance colour.
    void RenderKey(const TMatrix& world, TShader* shader, const TRenderQueue* key, const TVector& colour);
    // Draws every mesh.
    void Render(const TMatrix& world, TShader* shader, const TVector& colour);

    TNode* pRoot;                       // 0
    uint32_t reserved;                  // 4
    int32_t meshCount;                  // 8: at most 8 are read
    TMesh* aMesh[kPropRenderMeshes];    // 12
    TMatrix local[kPropRenderMeshes];   // 44

private:
    void Draw(const TMatrix& world, TShader* shader, const TRenderQueue* key, bool everyMesh, const TVector& colour);
};
ONDA_STORED_LAYOUT(TPropDataRender, 556, pRoot, 0, meshCount, 8, aMesh, 12, local, 44);

// The instances of one 1000 m cell.
class TVegetationCluster
{
public:
    // The billboard source the imposter manager draws from.
    struct TBillboardPart : TLeadingPart<TVegetationCluster, 0, TImposterRenderObject>
    {
        int GetBillboardCount() override { return GetOwner()->instances.count; }
        const TImposterVertex* GetBillboards() override
        {
            return GetOwner()->instances.data ? GetOwner()->instances.data->vertex : nullptr;
        }
    };
    // The resource whose data holds the stored instance records.
    struct TResourcePart : TLeadingPart<TVegetationCluster, 4, TResource>
    {
        void OnResourceLoad() override;
        void OnResourceUnload() override;
    };

    TVegetationCluster();
    ~TVegetationCluster();

    // The instance list becomes the cluster's own (a copy of the stored records while it refers to them).
    void MakeOwn();
    // Requests the resource (which attaches the stored records).
    void Request();

    TBillboardPart billboards;                 // 0
    TResourcePart resource;                    // 4
    const uint8_t* pStored;                    // 72: the stored records outside a repository (or null)
    TBoundingBox cellBox;                      // 76: the cell, y from -1000 to 1000
    TBoundingBox bounds;                       // 140: of the instances' boxes; empty while min.w is 0
    int32_t storedCount;                       // 204
    int32_t reserved;                          // 208
    DArray<TVegetationInstance, 0> instances;  // 212: capacity -1 while it refers to the stored records
    int32_t fadeCounter;                       // 224
    int32_t frameStamp;                        // 228
    TVegetationNearEntry* nearFirst;           // 232
    TVegetationNearEntry* nearLast;            // 236

    static TVegetationCluster* GetPrototype();
};
template <>
struct TRecordLeadingParts<TVegetationCluster>
{
    static constexpr size_t kOffsets[] = {ONDA_LEADING_PART(TVegetationCluster, billboards),
                                          ONDA_LEADING_PART(TVegetationCluster, resource)};
};
ONDA_STORED_LAYOUT(TVegetationCluster, 240, resource, 4, pStored, 72, cellBox, 76, bounds, 140, storedCount, 204,
                   instances, 212, fadeCounter, 224, frameStamp, 228, nearFirst, 232, nearLast, 236);

// One of a cluster's two render objects.
class TVegetationClusterProxy : public TRenderObject
{
public:
    TVegetationClusterProxy();
    ONDA_PROTOTYPE_GETTER(TVegetationClusterProxy)

    // Draws the cluster with this proxy's queue as the key.
    void RenderWithShader(TShader* shader) override;
    int Render() override { return 0; }
    const TBoundingBox& GetBoundingBox() override;
    // The normal pass casts shadows.
    uint32_t GetMeshFlag() override { return (flags & kVegetationNormalPass) ? 1 : 0; }

    TVegetationCluster* pCluster;  // 28
    int32_t flags;                 // 32: 2 normal pass, 1 alpha pass
};
ONDA_STORED_LAYOUT(TVegetationClusterProxy, 36, pCluster, 28, flags, 32);

// Spares an instance from RemoveInstances when it returns non-zero: its position (x, y, z, 1) and record.
using TVegetationKeep = int (*)(const TVector& position, const TVegetationInstance& record, void* user);

// Where the cluster drawing finds the render camera; replaceable for tests. False without one.
using TVegetationViewSource = bool (*)(TVector* position);
extern TVegetationViewSource gVegetationViewSource;

// The billboard weight (0 near, 1 far) and the mesh weight (1 near, 0 far) of an instance at a distance,
// for the near and far distances; far = near switches at once.
void __VegetationWeights(float distance, float nearDistance, float farDistance, float* billboard, float* mesh);
// The corner of the 1000 m cell holding a coordinate: floor(v / 1000) x 1000, an exact negative multiple
// of 1000 going to the cell below.
float __VegetationCellStart(float v);
