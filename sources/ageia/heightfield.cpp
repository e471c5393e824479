// Height fields: creation and release requests queued under "__CSHeightField" from any thread,
// carried out by the dynamics manager between steps.
#include <cstring>
#include <functional>

#include "ageia/collision.h"
#include "core/system/log.h"
#include "core/system/memory.h"

// Queues the building and teardown of height fields and carries them out later in a batch. Create
// and Delete edit the two shared lists and the field's flag bits under this lock;
// __ProcessHeightFields then runs releases before creations, and each creation ends in __Build. A
// queued request owns its sample buffer, which is freed when the request is built, replaced or
// dropped. The last part encodes a level ground at a node's height and sends it through the same
// queue.
TCriticalSection __CSHeightField;

namespace {

// Bits of TNxHeightField::flags that mirror list membership, so Create and Delete know what is
// queued without a search.
enum : uint32_t
{
    kCreateQueued = 0x1,
    kReleaseQueued = 0x2,
};

// The two shared lists (each height field has at most one request of each kind queued).
SArray<TNxHeightFieldRequest, kCollisionMaxHeightFields, 0> sCreates;
SArray<TNxHeightField*, kCollisionMaxHeightFields, 0> sReleases;

// Shifts the later requests down one place, so the queue keeps its order.
void RemoveCreate(int i)
{
    for (int k = i + 1; k < sCreates.GetCount(); ++k)
        sCreates[k - 1] = sCreates[k];
    sCreates.SetCount(sCreates.GetCount() - 1);
}

int FindCreate(const TNxHeightField* h)
{
    for (int i = 0; i < sCreates.GetCount(); ++i)
        if (sCreates[i].field == h)
            return i;
    return -1;
}

phl::World* World()
{
    return gNxDynamicsManager ? gNxDynamicsManager->world : nullptr;
}

// The height field's static actor with its one shape, at the placement matrix.
void MakeActor(TNxHeightField* h, phl::World* w)
{
    phl::ShapeDesc d;
    d.SetToDefault(phl::ShapeKind::HeightField);
    d.heightField = h->shapeDesc;
    // Actor and shape get the address of the field's own userData, so the field must not move
    // while they exist.
    d.userData = &h->userData;
    d.groupsMask[0] = 0x5C02;
    const phl::ShapeDesc* list[] = {&d};
    phl::ActorDesc ad;
    ad.pose = __PoseFromMatrix(h->matrix);
    ad.shapes = list;
    ad.shapeCount = 1;
    ad.user = &h->userData;
    // Without a world, actor and shape stay null but the height data is kept; __Recreate can add
    // the actor later.
    h->actor = w ? w->CreateActor(ad) : nullptr;
    h->shape = h->actor ? h->actor->GetShape(0) : nullptr;
}

}  // namespace

int __HeightFieldCreateCount()
{
    return sCreates.GetCount();
}

int __HeightFieldReleaseCount()
{
    return sReleases.GetCount();
}

void TNxHeightField::Create(const TMatrix& m, int rows, int columns, const TVector& size, uint32_t* samples,
                            int byteCount)
{
    TCriticalSectionLock lock(&__CSHeightField);
    // A queued release has to go, because __ProcessHeightFields drops creations of any field it
    // releases. __Build frees the old objects itself.
    if (flags & kReleaseQueued)
    {
        flags &= ~kReleaseQueued;
        for (int i = 0; i < sReleases.GetCount(); ++i)
            if (sReleases[i] == this)
            {
                for (int k = i + 1; k < sReleases.GetCount(); ++k)
                    sReleases[k - 1] = sReleases[k];
                sReleases.SetCount(sReleases.GetCount() - 1);
                break;
            }
    }
    if (flags & kCreateQueued)
    {
        // The newest samples win: the queued request takes them, the older ones are freed.
        int i = FindCreate(this);
        if (i >= 0)
        {
            MemoryFree(sCreates[i].samples);
            sCreates[i] = {this, m, rows, columns, {size.x, size.y, size.z, size.w}, samples, byteCount};
            return;
        }
    }
    flags |= kCreateQueued;
    sCreates.Add({this, m, rows, columns, {size.x, size.y, size.z, size.w}, samples, byteCount});
}

void TNxHeightField::Delete()
{
    TCriticalSectionLock lock(&__CSHeightField);
    if (flags & kCreateQueued)
    {
        flags &= ~kCreateQueued;
        int i = FindCreate(this);
        if (i >= 0)
        {
            MemoryFree(sCreates[i].samples);
            RemoveCreate(i);
        }
    }
    // Only a built field has something to release; a creation still waiting was cancelled above.
    if (field && !(flags & kReleaseQueued))
    {
        flags |= kReleaseQueued;
        sReleases.Add(this);
    }
}

// Releases the actor before the height data its shape uses. Null checks let __Build call it on a
// field never built.
void TNxHeightField::__Release()
{
    if (actor)
        if (phl::World* w = World())
            w->ReleaseActor(actor);
    actor = nullptr;
    shape = nullptr;
    if (field)
        field->Release();
    field = nullptr;
    flags &= ~kReleaseQueued;
}

void TNxHeightField::__Build(const TNxHeightFieldRequest& r)
{
    __Release();
    flags &= ~kCreateQueued;
    userData = {kOwnerHeightField, this};
    phl::HeightFieldDesc hd;
    hd.rows = r.rows;
    hd.columns = r.columns;
    hd.samples = r.samples;
    hd.thickness = -100;
    field = phl::HeightField::Create(hd);
    if (!field)
    {
        LogError("TNxHeightField::__Build", "height field of %d x %d samples refused", r.rows, r.columns);
    }
    else
    {
        shapeDesc = {};
        shapeDesc.field = field;
        // Sample steps become world units: a height of 100 gives 100 / 65535, about 0.0015 per
        // step, and a size of 128 over 64 rows gives a row scale of 2.
        shapeDesc.heightScale = r.size[1] / 65535.0f;
        shapeDesc.rowScale = r.size[0] / float(r.rows);
        shapeDesc.columnScale = r.size[2] / float(r.columns);
        shapeDesc.materialIndexHighBits = 0;
        shapeDesc.holeMaterial = 2;
        shapeDesc.meshFlags = 1;
        matrix = r.matrix;
        MakeActor(this, World());
    }
    // Freed whether or not the layer accepted the data, so the layer must not keep this pointer.
    MemoryFree(r.samples);
}

void TNxHeightField::__Recreate(phl::World* w)
{
    if (field && !actor)
        MakeActor(this, w);
}

void __ProcessHeightFields()
{
    for (int i = 0; i < sReleases.GetCount(); ++i)
    {
        TNxHeightField* h = sReleases[i];
        // Pending creations for the same field are dropped.
        for (int k = sCreates.GetCount() - 1; k >= 0; --k)
            if (sCreates[k].field == h)
            {
                MemoryFree(sCreates[k].samples);
                sCreates[k].field->flags &= ~kCreateQueued;
                // The scan runs from the end down, so the entries this shifts have already been
                // checked.
                RemoveCreate(k);
            }
        h->__Release();
    }
    sReleases.SetCount(0);
    for (int i = 0; i < sCreates.GetCount(); ++i)
    {
        sCreates[i].field->__Build(sCreates[i]);
        // __Build has freed the buffer, so the list must not keep its address.
        sCreates[i].samples = nullptr;
    }
    sCreates.SetCount(0);
}

void __ClearHeightFieldRequests()
{
    TCriticalSectionLock lock(&__CSHeightField);
    // Queued releases are still carried out, while queued creations are dropped unbuilt.
    for (int i = 0; i < sReleases.GetCount(); ++i)
        sReleases[i]->__Release();
    sReleases.SetCount(0);
    for (int i = 0; i < sCreates.GetCount(); ++i)
    {
        sCreates[i].field->flags &= ~kCreateQueued;
        MemoryFree(sCreates[i].samples);
    }
    sCreates.SetCount(0);
}

// ---------------------------------------------------------------------------
// The level's ground until the terrain's patches exist

uint32_t __PatchSample(double terrainValue, int tessellation)
{
    // The patch height v - 32767.5 (truncated); the tessellation flag is the top bit of byte 2.
    const uint32_t height = uint16_t(int16_t(int((terrainValue / 32767.5 - 1) * 32767.5)));
    // Value 65535 gives 32767 (0x7FFF), 0 gives -32767 (0x8001). The uint16_t cast keeps the sign
    // from filling the upper bytes.
    return height | (tessellation ? 0x800000u : 0u);
}

void __EncodePatchSamples(uint32_t* samples, int side, const std::function<float(int row, int column)>& metres)
{
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
        {
            // Terrain value v (metres = v x 100 / 65535 - 50).
            double v = (double(metres(r, c)) + 50) * 65535 / 100;
            // Heights from -50 to 50 span the range; 60 would give 72088.5 and is held at 65535.
            v = v < 0 ? 0 : v > 65535 ? 65535 : v;
            // The row runs fastest: with side 4, row 1 of column 2 lands at index 9.
            samples[size_t(c) * size_t(side) + size_t(r)] = __PatchSample(v, 0);
        }
}

TCollisionHeightField* __QueueGround(TNode* node, int side, float samplesPerMetre)
{
    // Written as !(x > 0) so that NaN is refused too.
    if (!node || !gCollisionManager || side < 2 || !(samplesPerMetre > 0))
        return nullptr;
    const float height = node->GetWorldMatrix().m[3][1];
    auto* samples = static_cast<uint32_t*>(MemoryAlloc(size_t(side) * size_t(side) * 4));
    if (!samples)
        return nullptr;
    __EncodePatchSamples(samples, side, [height](int, int) { return height; });
    TMatrix pose = node->GetWorldMatrix();
    // The samples already hold the height; leaving it in the pose would count it twice.
    pose.m[3][1] = 0;
    const float metres = float(side) / samplesPerMetre;
    TCollisionHeightField* field = gCollisionManager->CreateHeightField();
    // The height of 100 matches the encoder's 100 metre range, and the buffer now belongs to the
    // request.
    field->Create(pose, side, side, TVector(metres, 100, metres, 1), samples, side * side * 4);
    return field;
}
