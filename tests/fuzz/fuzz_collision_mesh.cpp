// Cooked collision meshes ('PHLM'): the record's counts and the resource data as a repository holds
// them, loaded through the resource's own load; a loaded mesh is placed in a world and hit by rays
// and a box.
#include <vector>

#include "ageia/collision.h"
#include "engine/system/repository.h"
#include "fuzz.h"

// Input: byte 0 picks the data type (bit 0: 1 convex, else 2 triangles), then the cooked size, the
// normal count and the index count (4 bytes each, little-endian), then the resource data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    if (size < 13)
        return 0;
    int32_t fields[3];
    memcpy(fields, data + 1, 12);
    TRepository repository;
    repository.data.SetCount(int(size - 13));
    if (size > 13)
        memcpy(repository.data.data, data + 13, size - 13);
    static phl::World* world = phl::World::Create();
    try
    {
        TNxCollisionMeshData mesh;
        mesh.name = TName("fuzz");
        mesh.dataType = (data[0] & 1) ? kCollisionConvex : kCollisionTriangles;
        mesh.cookedSize = fields[0];
        mesh.normalCount = fields[1];
        mesh.indexCount = fields[2];
        mesh.repository = &repository;
        mesh.dataSize = uint32_t(size - 13);
        mesh.Load();
        if (mesh.IsLoaded() && mesh.sdkMesh)
        {
            phl::ShapeDesc d;
            d.SetToDefault(mesh.dataType == kCollisionConvex ? phl::ShapeKind::Convex : phl::ShapeKind::TriMesh);
            d.mesh = mesh.sdkMesh;
            d.groupsMask[0] = 1;
            const phl::ShapeDesc* list[] = {&d};
            phl::ActorDesc ad;
            ad.shapes = list;
            ad.shapeCount = 1;
            if (phl::Actor* a = world->CreateActor(ad))
            {
                phl::RayHit hit;
                for (float x : {-1.0f, 0.0f, 0.5f, 3.0f})
                    world->RaycastClosest({x, 100, x}, {0, -1, 0}, 200, phl::QueryFilter(), hit);
                phl::Shape* found[4];
                world->OverlapOBB(phl::Pose(), {1, 1, 1}, phl::QueryFilter(), true, found, 4);
                world->OverlapAABBTriangles(a->GetShape(0), {-2, -2, -2}, {2, 2, 2},
                                            [](const uint32_t*, int) { return true; });
                world->ReleaseActor(a);
            }
        }
        mesh.OnResourceUnload();
    }
    catch (const TFuzzFatal&)
    {
    }
    return 0;
}
