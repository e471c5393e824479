// The collision manager "Collision": the stream adaptor, cooking, cooked collision meshes and the
// collision mesh node objects over the physics layer.
#include <cstring>

#include "ageia/collision.h"
#include "core/system/fatal.h"
#include "core/system/log.h"
#include "core/system/memory.h"
#include "engine/system/prototype.h"
#include "engine/system/repositorywriter.h"

namespace {

// Turns vertex and index data into cooked collision resources, loads them back, and places them in
// the physics world as actors that follow scene nodes. Cooking writes one byte block through the
// stream adaptor: the cooked mesh, then for triangle meshes the normals and indices; the resource
// load checks that block and builds the layer's mesh from it. A mesh object loads its data on
// demand, then either owns an actor or leaves its shape to a dynamics body. The manager holds the
// arrays and creates, moves or drops actors as clusters, saved states and physics worlds change.
TNxCollisionMeshData sMeshDataPrototype;
TNxCollisionMesh sMeshPrototype;
TClusterClass<TCollisionMeshData, "TCollisionMeshData"> sMeshDataInfo(&sMeshDataPrototype);
TClusterClass<TCollisionMesh, "TCollisionMesh"> sMeshInfo(&sMeshPrototype);

// Registers the class members from a constructor, so it happens during static initialisation.
// Statics of one source file are built in order of definition, so this object must stay below
// sMeshDataInfo and sMeshInfo, which it uses.
struct TCollisionClassMembers
{
    TCollisionClassMembers()
    {
        TResource::DescribeClass(&sMeshDataInfo);
        sMeshInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode");
        sMeshInfo.AddMember(kClusterMemberReference, 20, kClassCollisionMeshData, 1, "pCollisionMeshData");
        sMeshInfo.AddMember(kClusterMemberReference, 24, kClassDynamicsGeometry, 1, "pGeometry");
    }
} sCollisionClassMembers;

// Layer messages of mesh loading reach the log as errors of the resource load.
struct TMeshLoadLog : phl::LogSink
{
    // Borrowed text that Message prints without a check, so it must be set before the sink is
    // handed to a Create call.
    const char* name;
    void Message(int level, const char* text) override
    {
        LogError("TNxCollisionMeshData::OnResourceLoad", "'%s': %s", name, text);
    }
};

// The cooking library: one process-wide object, made on first use and never released.
phl::Cooker* sCookingLibrary = nullptr;
// Raised only when the library object is really built, so repeated initialise calls leave it at 1.
int sCookingStarts = 0;

// Gives null while there is no dynamics manager, so callers test the result before using it.
phl::World* World()
{
    return gNxDynamicsManager ? gNxDynamicsManager->world : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TNxStream

int TNxStream::_Read(void* buffer, int size)
{
    // A missing stream counts as a transfer of 0 bytes, so it is logged as a short read unless
    // size is 0.
    int n = stream ? stream->Read(buffer, size) : 0;
    if (n != size)
        LogError("TNxStream::_Read", "read %d, expected %d", n, size);
    return n;
}

void TNxStream::_Write(const void* buffer, int size)
{
    int n = stream ? stream->Write(buffer, size) : 0;
    if (n != size)
        LogError("TNxStream::_Write", "written %d, expected %d", n, size);
}

uint8_t TNxStream::readByte()
{
    return _ReadValue<uint8_t>();
}

uint16_t TNxStream::readWord()
{
    return _ReadValue<uint16_t>();
}

uint32_t TNxStream::readDword()
{
    return _ReadValue<uint32_t>();
}

float TNxStream::readFloat()
{
    return _ReadValue<float>();
}

double TNxStream::readDouble()
{
    return _ReadValue<double>();
}

// The byte count from Read is dropped here, so a short read shows up only in the log.
void TNxStream::readBuffer(void* buffer, uint32_t size)
{
    Read(buffer, size);
}

// Returns the bytes actually read. The stream's result is signed, so a negative one is turned into
// 0 instead of wrapping to a huge unsigned count.
uint32_t TNxStream::Read(void* buffer, uint32_t size)
{
    int n = stream ? stream->Read(buffer, int(size)) : 0;
    if (n != int(size))
        LogError("TNxStream::readBuffer", "read %d, expected %d", n, int(size));
    return n > 0 ? uint32_t(n) : 0;
}

TNxStream& TNxStream::storeByte(uint8_t v)
{
    return _WriteValue(v);
}

TNxStream& TNxStream::storeWord(uint16_t v)
{
    return _WriteValue(v);
}

TNxStream& TNxStream::storeDword(uint32_t v)
{
    return _WriteValue(v);
}

TNxStream& TNxStream::storeFloat(float v)
{
    return _WriteValue(v);
}

TNxStream& TNxStream::storeDouble(double v)
{
    return _WriteValue(v);
}

TNxStream& TNxStream::storeBuffer(const void* buffer, uint32_t size)
{
    Write(buffer, size);
    return *this;
}

// True only when the full size was written. Without a stream the count is 0, so a request for 0
// bytes still succeeds.
bool TNxStream::Write(const void* buffer, uint32_t size)
{
    int n = stream ? stream->Write(buffer, int(size)) : 0;
    if (n != int(size))
        LogError("TNxStream::storeBuffer", "written %d, expected %d", n, int(size));
    return n == int(size);
}

// Can be called before every cook: once the library exists, the call returns at once.
void __InitializeCooking()
{
    if (sCookingLibrary)
        return;
    sCookingLibrary = new phl::Cooker();
    ++sCookingStarts;
}

int __CookingStarts()
{
    return sCookingStarts;
}

// ---------------------------------------------------------------------------
// Cooked collision meshes

TCollisionMeshData::TCollisionMeshData()
    : dataType(0), cookedSize(0), sdkMesh(nullptr), normalCount(0), normals(nullptr), indexCount(0), indices(nullptr)
{
    type = kResourceCollision;
}

// Checks the block, builds the layer's mesh from its cooked part and, for triangles, points
// normals and indices into the rest. A rejected block ends with SetLoaded(0, 0) and a null
// sdkMesh, which __Create and the geometry lookup both have to expect.
void TNxCollisionMeshData::OnResourceLoad()
{
    const char* label = name.GetString();
    // The type later decides which class sdkMesh is cast to on release, so an unknown value is
    // stopped before any mesh is made.
    if (dataType != kCollisionConvex && dataType != kCollisionTriangles)
        __Abort("TNxCollisionMeshData::OnResourceLoad", "sources/ageia/nxcollision", __LINE__,
                "invalid resource data type");
    // The stored counts must fit the data before anything is read.
    const uint64_t need = uint64_t(uint32_t(cookedSize)) + 12ull * uint32_t(normalCount) + 2ull * uint32_t(indexCount);
    // The block holds the cooked bytes, 12 bytes per normal and 2 bytes per index. With 100 cooked
    // bytes, 4 normals and 6 indices it needs 100 + 48 + 12 = 160 bytes. The sum is taken in 64
    // bits so that large counts cannot wrap round and appear to fit.
    const uint8_t* data = dataSize ? static_cast<const uint8_t*>(GetData(0, 0)) : nullptr;
    // Negative counts are refused separately because the sum above treats them as unsigned. Convex
    // data must carry neither normals nor indices, as cooking writes none for it.
    if (!data || cookedSize < int32_t(phl::kCookedHeaderSize) || normalCount < 0 || indexCount < 0 || need > dataSize ||
        (dataType == kCollisionConvex && (normalCount || indexCount)))
    {
        LogError("TNxCollisionMeshData::OnResourceLoad", "'%s': cooked %d, %d normals, %d indices do not fit %u bytes",
                 label, cookedSize, normalCount, indexCount, dataSize);
        SetLoaded(0, 0);
        return;
    }
    TMemoryStream memory;
    // The stream is given just the cooked part, so the mesh reader does not run on into the
    // normals that follow.
    memory.OpenBuffer(const_cast<uint8_t*>(data), cookedSize);
    TNxStream stream(&memory);
    TMeshLoadLog log;
    log.name = label;
    if (dataType == kCollisionConvex)
    {
        phl::ConvexMesh* mesh = phl::ConvexMesh::Create(stream, &log);
        sdkMesh = mesh;
    }
    else
    {
        phl::TriangleMesh* mesh = phl::TriangleMesh::Create(stream, &log);
        if (mesh)
        {
            // Indices start after the normals: with 100 cooked bytes and 4 normals, at byte 148.
            const uint16_t* list = reinterpret_cast<const uint16_t*>(data + cookedSize + 12 * normalCount);
            // There must be a normal for each cooked vertex, and each index must name a cooked
            // vertex. With 4 vertices, index 3 passes and index 4 rejects the whole mesh.
            bool fits = normalCount >= mesh->VertexCount();
            for (int i = 0; fits && i < indexCount; ++i)
                fits = list[i] < mesh->VertexCount();
            if (!fits)
            {
                LogError("TNxCollisionMeshData::OnResourceLoad", "'%s': normals or indices beyond the %d vertices",
                         label, mesh->VertexCount());
                mesh->Release();
                mesh = nullptr;
            }
            else
            {
                // Both pointers refer into the resource's own data rather than to copies, so they
                // are not freed on unload and hold only as long as that data stays in place.
                normals = reinterpret_cast<const float*>(data + cookedSize);
                indices = list;
            }
        }
        sdkMesh = mesh;
    }
    // The reader must consume exactly cookedSize bytes. Stopping early means the stored size and
    // the mesh disagree, and then the place computed for the normals cannot be relied on either.
    if (!sdkMesh || memory.GetPosition() != cookedSize)
    {
        if (sdkMesh)
            LogError("TNxCollisionMeshData::OnResourceLoad", "'%s': %d of %d cooked bytes read", label,
                     memory.GetPosition(), cookedSize);
        // Releases a mesh that was built but failed the size check, and clears the normals and
        // indices set above.
        OnResourceUnload();
        SetLoaded(0, 0);
        return;
    }
    SetLoaded(1, 0);
}

// Also runs on the failure path of the load, so sdkMesh may be null. dataType selects the cast, so
// it must not change while a mesh is held. Clearing the pointers keeps a second call from
// releasing the mesh again.
void TNxCollisionMeshData::OnResourceUnload()
{
    if (sdkMesh)
    {
        if (dataType == kCollisionConvex)
            static_cast<phl::ConvexMesh*>(sdkMesh)->Release();
        else
            static_cast<phl::TriangleMesh*>(sdkMesh)->Release();
    }
    sdkMesh = nullptr;
    normals = nullptr;
    indices = nullptr;
}

// Hands a body's geometry the layer mesh it needs, loading the data on demand. The result is null
// when there is no data, when the load failed, or when the data type does not match; every
// geometry type other than triangle mesh is expected to use convex data.
void* __CollisionMeshForGeometry(TDynamicsGeometry* g)
{
    auto* data = static_cast<TCollisionMeshData*>(g->pCollisionData);
    if (!data)
        return nullptr;
    int expected = g->type == kGeometryTriangleMesh ? kCollisionTriangles : kCollisionConvex;
    if (data->dataType != expected)
        return nullptr;
    data->Load();
    return data->sdkMesh;
}

// ---------------------------------------------------------------------------
// Collision meshes

TCollisionMesh::TCollisionMesh()
    : gameMaterial("Default"), materialIndex(0), padMaterial(0), pCollisionMeshData(nullptr), pGeometry(nullptr),
      reserved(0), groupsMask(0), group(0), padGroup(0), actor(nullptr), shape(nullptr), bodyGeometry(0),
      userData{0, nullptr}
{
    className = TName("TCollisionMesh");
}

// Builds the actor for a mesh that stands on its own. It does nothing when an actor exists or when
// the world, data or node is missing, so callers may repeat it. Group, mask and material come from
// the stored fields, which is how values set before the actor existed take effect.
void TNxCollisionMesh::__Create()
{
    phl::World* w = World();
    if (actor || !w || !pCollisionMeshData || !pNode)
        return;
    // Must come before sdkMesh is read, since the load is what fills it.
    pCollisionMeshData->Load();
    userData = {kOwnerCollisionMesh, this};
    void* mesh = pCollisionMeshData->sdkMesh;
    int kind = pCollisionMeshData->dataType;
    // A mesh with bodyGeometry set already has its shape in a dynamics body; an actor here would
    // add the same collision twice.
    if (!mesh || (kind != kCollisionConvex && kind != kCollisionTriangles) || bodyGeometry)
        return;
    phl::ShapeDesc d;
    d.SetToDefault(kind == kCollisionConvex ? phl::ShapeKind::Convex : phl::ShapeKind::TriMesh);
    d.mesh = mesh;
    d.group = group;
    d.material = materialIndex;
    d.mass = 1.0f;
    // The address of the member is handed over, so this object must stay where it is while the
    // actor refers to it.
    d.userData = &userData;
    d.groupsMask[0] = groupsMask;
    const bool visible = pNode->IsVisible();
    // The list and the descriptor live on the stack, so they are valid only for the CreateActor
    // call below.
    const phl::ShapeDesc* list[] = {&d};
    phl::ActorDesc ad;
    ad.pose = __PoseFromMatrix(__PlacementMatrix("TNxCollisionMesh::__Create", pNode));
    ad.group = group;
    ad.shapes = list;
    ad.shapeCount = 1;
    // A hidden node still gets its actor, but with collision off; raycasts and scene queries are
    // then switched off on the shape, which exists only after creation.
    ad.actorFlags = visible ? 0u : uint32_t(phl::AF_DISABLE_COLLISION);
    ad.user = &userData;
    actor = w->CreateActor(ad);
    if (!actor)
        return;
    shape = actor->GetShape(0);
    if (!visible)
    {
        shape->SetFlag(phl::SF_DISABLE_RAYCASTING, true);
        shape->SetFlag(phl::SF_DISABLE_SCENE_QUERIES, true);
    }
}

// Leaves meshes owned by a body alone. The pointers are cleared even when the world is already
// gone, and the shape needs no release of its own because it belongs to the actor.
void TNxCollisionMesh::__Delete()
{
    if (bodyGeometry || !actor)
        return;
    if (phl::World* w = World())
        w->ReleaseActor(actor);
    actor = nullptr;
    shape = nullptr;
}

// Showing and hiding builds and releases the actor instead of toggling flags, so the actor pointer
// differs after each hide and show.
void TNxCollisionMesh::OnVisibilityChanged(int visible)
{
    if (visible)
        __Create();
    else
        __Delete();
}

// Moves the existing actor to the node's current placement. The controller manager is told
// afterwards, so that it sees the new pose.
void TNxCollisionMesh::OnNodeUpdate(TName reason)
{
    if (!actor || !pNode)
        return;
    actor->SetGlobalPose(__PoseFromMatrix(__PlacementMatrix("TNxCollisionMesh::OnNodeUpdate", pNode)));
    if (gNxControllerManager)
        gNxControllerManager->OnStaticGeometryMoved();
}

// The stored value is what __Create reads later; the geometry and the shape are updated as well if
// they exist already.
void TNxCollisionMesh::SetGroupsMask(uint32_t mask)
{
    groupsMask = mask;
    if (pGeometry)
        pGeometry->SetGroupsMask(uint16_t(mask));
    if (shape)
    {
        uint32_t words[4] = {mask, 0, 0, 0};
        shape->SetGroupsMask(words);
    }
}

uint32_t TNxCollisionMesh::GetGroupsMask()
{
    return groupsMask;
}

// Stored first for a later __Create, then passed to whichever of geometry, actor and shape exist.
// Actor and shape each hold a group, and __Create sets both, so they are kept equal here too.
void TNxCollisionMesh::SetGroup(uint16_t g)
{
    group = g;
    if (pGeometry)
        pGeometry->SetGroup(g);
    if (actor)
        actor->SetGroup(g);
    if (shape)
        shape->SetGroup(g);
}

uint16_t TNxCollisionMesh::GetGroup()
{
    return group;
}

void TNxCollisionMesh::SetDominanceGroup(uint16_t g)
{
    if (actor)
        actor->SetDominanceGroup(g);
}

uint16_t TNxCollisionMesh::GetDominanceGroup()
{
    return 0;
}

void TNxCollisionMesh::SetGeometry(TDynamicsGeometry* geometry)
{
    pGeometry = geometry;
}

TDynamicsGeometry* TNxCollisionMesh::GetGeometry()
{
    return pGeometry;
}

// ---------------------------------------------------------------------------
// The manager

static TNxCollisionManager sNxCollisionManager;
// Initialised with a constant address, so both pointers are set before the manager's constructor
// runs.
TNxCollisionManager* gNxCollisionManager = &sNxCollisionManager;
TCollisionManager* gCollisionManager = &sNxCollisionManager;

// Uses the class infos defined at the top of the file, which are built earlier because they come
// first. Registers the manager under the name "Collision".
TNxCollisionManager::TNxCollisionManager() : groundNode(nullptr)
{
    AddArray(meshData, &sMeshDataInfo);
    AddArray(meshes, &sMeshInfo);
    gManagerManager->AddManager("Collision", "Nx", &gNxCollisionManager, this);
}

TNxCollisionManager::~TNxCollisionManager()
{
    if (gNxCollisionManager == this)
        gNxCollisionManager = nullptr;
    if (gCollisionManager == this)
        gCollisionManager = nullptr;
}

// Called when a loaded block is installed, before its references are relinked and its virtual
// tables restored: the records are not objects yet, and only their data words are reset here.
__attribute__((no_sanitize("vptr"))) int TNxCollisionManager::SetArray(int classId, void* elements, int count)
{
    // Loaded records: the run-time fields start empty.
    if (classId == kClassCollisionMeshData)
        for (int i = 0; i < meshData.GetCount(); ++i)
        {
            TCollisionMeshData* d = meshData[i];
            d->sdkMesh = nullptr;
            d->normals = nullptr;
            d->indices = nullptr;
        }
    if (classId == kClassCollisionMesh)
        for (int i = 0; i < meshes.GetCount(); ++i)
        {
            TCollisionMesh* m = meshes[i];
            m->actor = nullptr;
            m->shape = nullptr;
            m->userData = {kOwnerCollisionMesh, m};
        }
    return 0;
}

// Signs up for cluster, state and scene events; the On... methods below are reached through these
// registrations. Without a dynamics manager there are no scene events to follow.
void TNxCollisionManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
    if (gNxDynamicsManager)
        gNxDynamicsManager->AddSceneMethod(this);
}

// Releases the actors while the mesh objects still exist, because the actors carry pointers to
// their userData.
void TNxCollisionManager::EndManager()
{
    for (int i = 0; i < meshes.GetCount(); ++i)
        meshes[i]->__Delete();
}

bool __CookCollisionMeshData(TCollisionMeshData* d, int vertexCount, int vertexStride, const void* vertices,
                             int indexCount, const uint16_t* indices, int instances, uint32_t flags,
                             TMemoryStream* memory)
{
    __InitializeCooking();
    // Guards the divisions by instances below against zero and negative values.
    if (instances < 1)
        instances = 1;
    // With bit 0 of flags set, the caller's stride is ignored and vertices are taken as 24 bytes:
    // 12 bytes, then the 12-byte normal.
    int stride = (flags & 1) ? 24 : vertexStride;
    if (indexCount > 20000)
        LogMessage("TNxCollisionManager::CreateCollisionMeshData", "'%s' %d faces", d->name.GetString(),
                   indexCount / 3);
    // Just the first instance's share of the vertices is cooked: 48 vertices with 2 instances give
    // 24.
    const int vertexUsed = vertexCount / instances;
    memory->data.Reserve(32767);
    TNxStream stream(memory);
    bool cooked;
    if (d->dataType == kCollisionConvex)
    {
        cooked = sCookingLibrary->CookConvex(vertices, vertexUsed, stride, stream);
        // The size of the whole stream is taken as the cooked size, so the memory stream must be
        // empty on entry.
        d->cookedSize = memory->GetSize();
    }
    else
    {
        cooked = sCookingLibrary->CookTriangleMesh(vertices, vertexUsed, stride, indices, indexCount / 3 / instances, true,
                                               stream);
        // Must be read before the normals are appended, or they would be counted as cooked bytes
        // and the load would look for them in the wrong place.
        d->cookedSize = memory->GetSize();
        d->normalCount = vertexUsed;
        const uint8_t* v = static_cast<const uint8_t*>(vertices);
        // Copies the 12 bytes at offset 12 of each vertex. With stride 32, the normal of vertex 2
        // is at byte 2 * 32 + 12 = 76. The order, normals and then indices, is the one the load
        // expects.
        for (int i = 0; cooked && i < vertexUsed; ++i)
            stream.storeBuffer(v + size_t(i) * size_t(stride) + 12, 12);
        d->indexCount = indexCount;
        if (cooked && indexCount > 0)
            stream.storeBuffer(indices, uint32_t(indexCount) * 2);
    }
    if (!cooked)
        LogError("TNxCollisionManager::CreateCollisionMeshData", "'%s': cooking failed", d->name.GetString());
    return cooked;
}

// Adds a resource entry, cooks into a temporary stream and, if a repository is given, writes the
// bytes there. The type is set first because cooking branches on it, and the name because the log
// messages use it.
TCollisionMeshData* TNxCollisionManager::CreateCollisionMeshData(TName name, int vertexCount, int vertexStride,
                                                                 const void* vertices, int indexCount,
                                                                 const uint16_t* indices, int instances,
                                                                 TRepositoryWriter* repository, int dataType,
                                                                 uint32_t flags)
{
    TNxCollisionMeshData* d = meshData.Add();
    d->dataType = dataType;
    d->name = name;
    TMemoryStream memory;
    __CookCollisionMeshData(d, vertexCount, vertexStride, vertices, indexCount, indices, instances, flags, &memory);
    if (repository)
        repository->AddResource(d, memory.GetPointer(0), uint32_t(memory.GetSize()), 0);
    return d;
}

// Adds a mesh to the node and, if asked, gives its shape to a dynamics body. When no body is found
// the mesh is returned without a geometry and can get its own actor through __Create.
TCollisionMesh* TNxCollisionManager::CreateCollisionMesh(TNode* node, TCollisionMeshData* data, int attachToBody)
{
    TNxCollisionMesh* m = meshes.Add();
    m->pCollisionMeshData = data;
    m->userData = {kOwnerCollisionMesh, m};
    if (node)
        node->AddObject(m);
    if (!attachToBody || !node)
        return m;
    static const TName bodyClass("TDynamicsBody");
    TDynamicsBody* body = nullptr;
    // Starts at the node itself and climbs through the parents, so the nearest body wins.
    for (TNode* n = node; n && !body; n = n->GetParent())
        body = static_cast<TDynamicsBody*>(n->FindObject(bodyClass));
    if (!body)
        return m;
    bool triangles = data && data->dataType == kCollisionTriangles;
    if (triangles)
        LogWarning("TNxCollisionManager::CreateCollisionMesh",
                   "'%s': dynamics body with triangle mesh collision have have significant performace penalty",
                   node->GetPath());
    body->__CreateGeometry(static_cast<TCollisionMesh*>(m), triangles ? kGeometryTriangleMesh : kGeometryConvex);
    // From here on __Create and __Delete leave this mesh alone, as the body holds its shape.
    m->bodyGeometry = 1;
    return m;
}

TCollisionHeightField* TNxCollisionManager::CreateHeightField()
{
    return &heightFields.Add();
}

// Works on live actors, so it has no effect unless both meshes have one.
void TNxCollisionManager::SetMeshPairCollision(TCollisionMesh* a, TCollisionMesh* b, int enable)
{
    phl::World* w = World();
    if (!w || !a || !b || !a->actor || !b->actor)
        return;
    // The current flags are read first so that only the ignore bit changes and the pair's other
    // flags survive.
    uint32_t f = w->GetActorPairFlags(a->actor, b->actor);
    w->SetActorPairFlags(a->actor, b->actor, enable ? (f & ~phl::CP_IGNORE_PAIR) : (f | phl::CP_IGNORE_PAIR));
}

void TNxCollisionManager::SetGroupCollision(int g1, int g2, int enable)
{
    if (phl::World* w = World())
        w->SetGroupCollisionFlag(uint16_t(g1), uint16_t(g2), enable != 0);
}

// Mesh actors go first, then queued height field requests, then the built fields, and the array is
// emptied last because the releases still need its entries.
void TNxCollisionManager::OnClusterClear()
{
    for (int i = 0; i < meshes.GetCount(); ++i)
        meshes[i]->__Delete();
    // Queued releases are carried out, and so are the fields still built: their actors would
    // otherwise point at entries that the next cluster reuses.
    __ClearHeightFieldRequests();
    for (int i = 0; i < heightFields.GetCount(); ++i)
        heightFields[i].__Release();
    heightFields.SetCount(0);
    groundNode = nullptr;
}

// Queues the ground if its node is new, then builds actors for visible meshes. Meshes that already
// have an actor are left as they are, since __Create returns early for them.
void TNxCollisionManager::OnClusterLoad()
{
    // The level content names its ground with the node "$ground".
    // A later load without a clear between keeps the ground it has.
    static const TName ground("$ground");
    TNode* node = gNodeManager ? gNodeManager->FindNode(ground) : nullptr;
    if (node && node != groundNode)
        __QueueGround(node);
    // Also stores null when no such node is found, so a ground that appears in a later load is
    // queued as new.
    groundNode = node;
    for (int i = 0; i < meshes.GetCount(); ++i)
    {
        TNxCollisionMesh* m = meshes[i];
        if (m->pNode && m->pNode->IsVisible())
            m->__Create();
    }
}

// Acts on pass 4 alone. It brings actors in line with the restored nodes: hidden or detached
// meshes lose theirs, existing actors move to the node's placement, and missing ones are built.
int TNxCollisionManager::OnStateLoad(int pass, TStream* stream)
{
    if (pass != 4)
        return 0;
    for (int i = 0; i < meshes.GetCount(); ++i)
    {
        TNxCollisionMesh* m = meshes[i];
        if (!m->pNode || !m->pNode->IsVisible())
            m->__Delete();
        else if (m->actor)
            m->OnNodeUpdate(TName());
        else
            m->__Create();
    }
    return 0;
}

// Must run while the old world still exists, because actors are released through it. Clearing the
// pointers matters as much: __Create refuses to build while actor is set.
void TNxCollisionManager::OnSceneReplacing(phl::World* old)
{
    // The actors of the old world go with it; those that had one are marked for re-creation.
    for (int i = 0; i < meshes.GetCount(); ++i)
    {
        TNxCollisionMesh* m = meshes[i];
        if (m->actor)
        {
            old->ReleaseActor(m->actor);
            m->actor = nullptr;
            m->shape = nullptr;
            // Used as a marker between the two scene events, so that OnSceneReplaced rebuilds just
            // the meshes that had an actor.
            m->reserved = 1;
        }
    }
    for (int i = 0; i < heightFields.GetCount(); ++i)
    {
        TNxHeightField& h = heightFields[i];
        if (h.actor)
            old->ReleaseActor(h.actor);
        h.actor = nullptr;
        h.shape = nullptr;
    }
}

// Second half of the world change. __Create takes its world from the dynamics manager, so the
// manager must already hold the new one at this point.
void TNxCollisionManager::OnSceneReplaced(phl::World* fresh)
{
    for (int i = 0; i < meshes.GetCount(); ++i)
    {
        TNxCollisionMesh* m = meshes[i];
        if (m->reserved)
        {
            // Cleared before the rebuild, so a mesh whose creation fails is not tried again at the
            // next world change.
            m->reserved = 0;
            m->__Create();
        }
    }
    for (int i = 0; i < heightFields.GetCount(); ++i)
        heightFields[i].__Recreate(fresh);
}
