// Height-field records: rows, columns, size and samples queued as the terrain patches queue them,
// built by the dynamics manager's processing, then hit by rays, a box and a falling body.
#include <cmath>
#include <vector>

#include "ageia/collision.h"
#include "core/system/memory.h"
#include "fuzz.h"

// Input: rows and columns (1 byte each, 1..8), the size (4 floats), then the samples (4 bytes each,
// missing ones 0).
// The physics library's narrow phase is x87 code, which qemu-user emulates in software: each
// box-triangle test costs about half a millisecond there and a dynamics step one and a half. So the
// fields stay small (8 x 8 takes every path a larger one does), the box covers the first cell and
// reaches past the field's edge (a tiny scale still puts the whole field in it) and the body falls
// for one step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    if (size < 18)
        return 0;
    static bool scene = false;
    if (!scene)
    {
        scene = true;
        gNxDynamicsManager->_CreateScene();
    }
    const int rows = 1 + data[0] % 8, columns = 1 + data[1] % 8;
    float s[4];
    memcpy(s, data + 2, 16);
    const size_t count = size_t(rows) * size_t(columns);
    auto* samples = static_cast<uint32_t*>(MemoryAlloc(count * 4));
    memset(samples, 0, count * 4);
    memcpy(samples, data + 18, std::min(count * 4, size - 18));
    static TNxHeightField field;
    try
    {
        field.Create(TMatrix::cIdentity, rows, columns, TVector(s[0], s[1], s[2], s[3]), samples, int(count * 4));
        __ProcessHeightFields();
        if (field.IsCreated())
        {
            TCollisionResult r{};
            r.mask = ~0u;
            for (float x : {0.5f, 2.0f, 17.0f})
                gNxCollisionManager->Raycast(TRay{TVector(x, 1000, x, 1), {0, -1, 0}, 2000}, &r);
            TRay slant{TVector(-5, 50, -3, 1), {0.6f, -0.64f, 0.48f}, 500};
            gNxCollisionManager->Raycast(slant, &r);
            TBoundingBox box;
            box.Set(TVector(-0.5f, -60, -0.5f, 1), TVector(0.5f, 60, 0.5f, 1));
            uint32_t mask = ~0u;
            gNxCollisionManager->CheckBox(TMatrix::cIdentity, box, &mask);
            phl::World* w = gNxDynamicsManager->world;
            phl::ShapeDesc ball;
            ball.SetToDefault(phl::ShapeKind::Sphere);
            ball.sphereRadius = 0.5f;
            ball.groupsMask[0] = 0x2;
            const phl::ShapeDesc* list[] = {&ball};
            phl::BodyDesc body;
            body.mass = 1;
            phl::ActorDesc ad;
            ad.pose = phl::Pose::At(1, 5, 1);
            ad.body = &body;
            ad.shapes = list;
            ad.shapeCount = 1;
            phl::Actor* a = w->CreateActor(ad);
            w->Simulate(1.0f / 60);
            w->ReleaseActor(a);
        }
        field.Delete();
        __ProcessHeightFields();
    }
    catch (const TFuzzFatal&)
    {
        __ClearHeightFieldRequests();
        field.__Release();
    }
    return 0;
}
