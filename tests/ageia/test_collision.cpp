// The collision manager: the stream adaptor, cooking, cooked mesh resources, collision meshes and
// their life with the cluster, state loads and world replacement.
#include <cmath>
#include <functional>

#include "collision_fixture.h"
#include "engine/system/log_capture.h"

namespace {

// Follows collision data from a vertex grid through cooking and loading to the actors of meshes
// and height fields. Cooked puts the cooked bytes into an in-memory repository, Load checks them
// and builds the SDK mesh, and the later tests take the resulting actors through node, cluster,
// state and world changes. Captured log lines serve as results too, so several tests also check
// that nothing else was logged. The first test asks for four bytes where three exist, then reads
// values back in the order they were written.
TEST_F(CollisionTest, AShortReadLogsWhatArrivedAndWhatWasAsked)
{
    uint8_t three[3] = {1, 2, 3};
    TMemoryStream memory;
    memory.OpenBuffer(three, 3);
    TNxStream stream(&memory);
    TLogCapture log;
    stream.readDword();
    EXPECT_EQ(log.Count("TNxStream::_Read(): error: read 3, expected 4"), 1);
    EXPECT_EQ(log.lines.size(), 1u);
    // Whole values read back in the machine's order.
    TMemoryStream out;
    TNxStream w(&out);
    w.storeWord(0x1234).storeDword(0xdeadbeef).storeFloat(2.5f).storeDouble(-1.25).storeByte(7);
    out.Seek(0, kSeekStart);
    TNxStream r(&out);
    EXPECT_EQ(r.readWord(), 0x1234);
    EXPECT_EQ(r.readDword(), 0xdeadbeefu);
    EXPECT_EQ(r.readFloat(), 2.5f);
    EXPECT_EQ(r.readDouble(), -1.25);
    EXPECT_EQ(r.readByte(), 7);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(CollisionTest, CookingStartsOnceAndTwoInstancesCookTheFirstOnly)
{
    TCollisionGrid g(4, 0, 2);
    TLogCapture log;
    // Not compared with 0, because another test in the same process may have cooked already.
    EXPECT_LE(__CookingStarts(), 1);
    TCollisionMeshData* d =
        c->CreateCollisionMeshData(TName("twice"), g.VertexCount(), 24, g.vertices.data(), g.IndexCount(),
                                   g.indices.data(), 2, nullptr, kCollisionTriangles, 0);
    c->CreateCollisionMeshData(TName("again"), g.VertexCount(), 24, g.vertices.data(), g.IndexCount(),
                               g.indices.data(), 2, nullptr, kCollisionTriangles, 0);
    __InitializeCooking();
    EXPECT_EQ(__CookingStarts(), 1) << "started by the first cooking, never again";
    // One instance of the 4 x 4 grid has 5 x 5 = 25 vertices and 16 x 6 = 96 indices. Normals are
    // kept for the first instance only, indices for both.
    EXPECT_EQ(d->normalCount, 25);
    EXPECT_EQ(d->indexCount, 2 * 96);
    EXPECT_EQ(d->GetName(), TName("twice"));
    EXPECT_EQ(log.lines.size(), 0u);
    // Loaded: half the triangles, the full index list after the normals.
    TCollisionMeshData* loaded = Cooked(g, kCollisionTriangles, 2);
    loaded->Load();
    ASSERT_TRUE(loaded->IsLoaded());
    auto* mesh = static_cast<phl::TriangleMesh*>(loaded->sdkMesh);
    EXPECT_EQ(mesh->VertexCount(), 25);
    // 96 indices make 32 triangles, so the second instance is not in the cooked mesh.
    EXPECT_EQ(mesh->TriangleCount(), 32);
    // 191 is the last of the 2 x 96 indices, which shows that the second instance's part of the
    // list was stored too.
    EXPECT_EQ(loaded->indices[191], g.indices[191]);
    EXPECT_EQ(loaded->normals[1], 1.0f);
    // Cooked with flipped winding.
    EXPECT_EQ(mesh->Triangles()[1], g.indices[2]);
}

TEST_F(CollisionTest, MoreThanTwentyThousandIndicesLogTheFaces)
{
    TCollisionGrid g(1, 0);
    // The two counts sit on either side of the limit: 20001 indices are 6667 faces and get a line,
    // exactly 20000 stay silent.
    for (int count : {20001, 20000})
    {
        // Filled with 0, 1, 2 repeating, so the indices stay within the grid's four vertices
        // however long the list is.
        std::vector<uint16_t> indices(size_t(count), 0);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint16_t(i % 3);
        TLogCapture log;
        c->CreateCollisionMeshData(TName("big"), g.VertexCount(), 24, g.vertices.data(), count, indices.data(), 1,
                                   nullptr, kCollisionTriangles, 0);
        EXPECT_EQ(log.Count("TNxCollisionManager::CreateCollisionMeshData(): 'big' 6667 faces"), count == 20001 ? 1 : 0);
    }
}

TEST_F(CollisionTest, ResourcesLoadOnlyWhenTheirBytesHold)
{
    TCollisionGrid g(2, 0);
    std::vector<uint8_t> good;
    TCollisionMeshData* ok = Cooked(g, kCollisionTriangles, 1, &good);
    // The undamaged resource must load first, so that the refusals below can be blamed on the
    // damage.
    ok->Load();
    ASSERT_TRUE(ok->IsLoaded());
    ASSERT_NE(ok->sdkMesh, nullptr);
    const int cooked = ok->cookedSize;
    struct Case
    {
        const char* what;
        // Receives a copy of the bytes and the new record, and may spoil either. After the cooked
        // bytes come nine normals of 12 bytes, one for each vertex of the 2 x 2 grid, and then the
        // indices. Byte cooked + 12 * 9 therefore belongs to the first index, and 200 is far
        // beyond nine vertices.
        std::function<void(std::vector<uint8_t>&, TCollisionMeshData*)> damage;
    } cases[] = {
        {"foreign magic", [](auto& b, auto*) { memcpy(b.data(), "NXS1", 4); }},
        {"version", [](auto& b, auto*) { b[4] = 9; }},
        {"counts beyond the data", [](auto&, auto* d) { d->indexCount += 1; }},
        {"normals beyond the data", [](auto&, auto* d) { d->normalCount = 1 << 28; }},
        {"negative count", [](auto&, auto* d) { d->indexCount = -4; }},
        {"index beyond the vertices", [cooked](auto& b, auto* d) { b[size_t(cooked) + 12 * 9] = 200; }},
        {"cooked size short of the cooked bytes", [](auto&, auto* d) { d->cookedSize -= 4; }},
        {"cooked size past the cooked bytes",
         [](auto& b, auto* d) {
             // Twelve bytes more of cooked data and one 12-byte normal less leave the total
             // unchanged, so a check of the overall size alone would not notice.
             d->cookedSize += 12;
             d->normalCount -= 1;
         }},
        {"no data", [](auto& b, auto*) { b.clear(); }},
    };
    for (auto& k : cases)
    {
        TNxCollisionMeshData* d = c->meshData.Add();
        d->name = TName("damaged");
        d->dataType = kCollisionTriangles;
        d->cookedSize = ok->cookedSize;
        d->normalCount = ok->normalCount;
        d->indexCount = ok->indexCount;
        std::vector<uint8_t> bytes = good;
        k.damage(bytes, d);
        // Attach copies the bytes, so it has to come after the damage.
        Attach(d, bytes.data(), uint32_t(bytes.size()));
        TLogCapture log;
        d->Load();
        EXPECT_FALSE(d->IsLoaded()) << k.what;
        EXPECT_EQ(d->sdkMesh, nullptr) << k.what;
        EXPECT_GE(log.lines.size(), 1u) << k.what;
    }
}

TEST_F(CollisionTest, AttachedToABodyTheMeshBecomesABodyGeometry)
{
    TNode* root = MakeNode(0, 3, 0, "tractor");
    TNode* part = MakeNode(0, 3, 0, "hood");
    // The body sits on the root, one node above the mesh, so creation has to find it through the
    // parent.
    part->pParent = root;
    TDynamicsBody* body = m->CreateBody(root);
    body->SetMass(100);
    TCollisionGrid g(2, 0);
    TCollisionMeshData* triangles = Cooked(g);
    TLogCapture log;
    auto* mesh = static_cast<TNxCollisionMesh*>(c->CreateCollisionMesh(part, triangles, 1));
    EXPECT_EQ(log.Count(std::string("TNxCollisionManager::CreateCollisionMesh(): warning: '") + part->GetPath() +
                        "': dynamics body with triangle mesh collision have have significant performace penalty"),
              1);
    ASSERT_EQ(body->geometryCount, 1);
    TDynamicsGeometry* geometry = body->aGeometry[0];
    EXPECT_EQ(geometry->type, kGeometryTriangleMesh);
    EXPECT_EQ(geometry->pNode, part);
    EXPECT_EQ(geometry->pCollisionData, triangles);
    EXPECT_EQ(mesh->GetGeometry(), geometry);
    EXPECT_EQ(mesh->bodyGeometry, 1);
    mesh->__Create();
    // A mesh that belongs to a body makes no actor of its own, even when asked to.
    EXPECT_EQ(mesh->actor, nullptr);
    // The body carries the mesh.
    body->__Create();
    ASSERT_NE(body->actor, nullptr);
    EXPECT_EQ(body->actor->GetShapeCount(), 1);
    EXPECT_EQ(geometry->shape->Kind(), phl::ShapeKind::TriMesh);
    // Convex data: a type 2 geometry and no warning.
    TCollisionGrid cube(1, 0);
    // The grid gives four corners at height 0; four more at height 1 complete a unit cube, so the
    // hull has a volume.
    for (float x : {0.0f, 1.0f})
        for (float z : {0.0f, 1.0f})
            cube.vertices.insert(cube.vertices.end(), {x, 1, z, 0, 1, 0});
    TCollisionMeshData* hull = Cooked(cube, kCollisionConvex);
    // Emptied so that the check below sees only what the convex mesh logs.
    log.lines.clear();
    c->CreateCollisionMesh(part, hull, 1);
    EXPECT_EQ(body->aGeometry[1]->type, kGeometryConvex);
    EXPECT_TRUE(log.lines.empty());
    // A primitive type asked of a collision mesh gives a bare geometry on the mesh's node.
    TDynamicsGeometry* bare = body->__CreateGeometry(static_cast<TCollisionMesh*>(mesh), kGeometryBox);
    EXPECT_EQ(bare->pNode, part);
    EXPECT_EQ(bare->pCollisionData, nullptr);
    EXPECT_EQ(bare->desc.kind, 0u);
    EXPECT_EQ(bare->desc.boxDimensions.x, 0.0f) << "no descriptor set up";
    // The extra box does not replace the geometry the mesh was attached with.
    EXPECT_EQ(mesh->GetGeometry(), geometry);
}

TEST_F(CollisionTest, PlacementScaledBeyondFivePercentWarnsAndLosesItsScale)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(2, 0));
    for (float scale : {1.04f, 1.06f})
    {
        TNode* n = MakeNode(1, 2, 3, "shed");
        // Only the world matrix is scaled, and before __Create, which takes the placement from it.
        n->world.m[0][0] = scale;
        TLogCapture log;
        TNxCollisionMesh* mesh = Mesh(n, d);
        mesh->__Create();
        ASSERT_NE(mesh->actor, nullptr);
        EXPECT_EQ(log.Count("TNxCollisionMesh::__Create(): warning: 'shed': matrix scaled (1.060 , 1.000 , 1.000)"),
                  scale > 1.05f ? 1 : 0);
        phl::Pose p = mesh->actor->GetGlobalPose();
        EXPECT_FLOAT_EQ(p.r[0][0], scale > 1.05f ? 1.0f : scale);
        EXPECT_FLOAT_EQ(p.t.z, 3);
        mesh->SetDominanceGroup(5);
        EXPECT_EQ(mesh->GetDominanceGroup(), 0);
        EXPECT_EQ(mesh->actor->GetDominanceGroup(), 5);
        mesh->SetGroup(7);
        EXPECT_EQ(mesh->shape->GetGroup(), 7);
        // The actor points back at the mesh's user data, whose kind tells code that holds only the
        // actor what sort of owner it has.
        EXPECT_EQ(mesh->actor->user, &mesh->userData);
        EXPECT_EQ(mesh->userData.kind, kOwnerCollisionMesh);
    }
}

TEST_F(CollisionTest, ActorsFollowNodeVisibilityThroughClusterAndStateEvents)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(2, 0));
    TNode* shown = MakeNode(0, 0, 0, "shown");
    TNode* hidden = MakeNode(10, 0, 0, "hidden");
    // The flag is changed directly, so no visibility callback runs and OnClusterLoad must look at
    // the flag itself.
    hidden->flags &= ~kNodeVisible;
    TNxCollisionMesh* a = Mesh(shown, d);
    TNxCollisionMesh* b = Mesh(hidden, d);
    c->OnClusterLoad();
    EXPECT_NE(a->actor, nullptr);
    EXPECT_EQ(b->actor, nullptr);
    c->OnClusterClear();
    EXPECT_EQ(a->actor, nullptr);
    EXPECT_EQ(c->GetHeightFieldCount(), 0);
    // State load pass 4: the shown mesh gets its actor back; a mesh whose node went hidden loses it.
    c->OnClusterLoad();
    // Swapped without callbacks, which leaves both meshes out of step with their nodes until pass
    // 4; pass 3 must not touch them yet.
    shown->flags &= ~kNodeVisible;
    hidden->flags |= kNodeVisible;
    EXPECT_EQ(c->OnStateLoad(3, nullptr), 0);
    EXPECT_NE(a->actor, nullptr);
    EXPECT_EQ(c->OnStateLoad(4, nullptr), 0);
    EXPECT_EQ(a->actor, nullptr);
    EXPECT_NE(b->actor, nullptr);
    // Visibility changes of the node.
    b->OnVisibilityChanged(0);
    EXPECT_EQ(b->actor, nullptr);
    b->OnVisibilityChanged(1);
    EXPECT_NE(b->actor, nullptr);
    c->EndManager();
    EXPECT_EQ(b->actor, nullptr);
}

TEST_F(CollisionTest, MovedNodesMoveTheMeshAndTellTheControllers)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(2, 0));
    TNode* n = MakeNode(0, 0, 0, "gate");
    TNxCollisionMesh* mesh = Mesh(n, d);
    mesh->__Create();
    // The counter belongs to a global manager and may already have grown, so only the difference
    // is checked.
    int before = gNxControllerManager->staticMoves;
    // The matrix is written directly and OnNodeUpdate called by hand in place of the node.
    n->world.m[3][1] = 4;
    mesh->OnNodeUpdate(TName());
    EXPECT_FLOAT_EQ(mesh->actor->GetGlobalPose().t.y, 4);
    EXPECT_EQ(gNxControllerManager->staticMoves, before + 1);
}

TEST_F(CollisionTest, MeshesAndHeightFieldsMoveIntoAReplacedWorld)
{
    TCollisionMeshData* d = Cooked(TCollisionGrid(2, 1));
    TNxCollisionMesh* mesh = Mesh(MakeNode(0, 0, 0, "barn"), d);
    mesh->__Create();
    // The field covers -20 to -12 on both axes and the mesh 0 to 2, so each ray below can meet
    // only one of them.
    TNxHeightField* field = Field(-20, -20);
    ASSERT_NE(field->actor, nullptr);
    int before = m->world->GetActorCount();
    m->OnClusterLoad();  // a fresh world (it may take the old one's address)
    // An equal count shows that no actor was lost and none was made twice.
    EXPECT_EQ(m->world->GetActorCount(), before);
    ASSERT_NE(mesh->actor, nullptr);
    EXPECT_EQ(mesh->actor->GetWorld(), m->world);
    ASSERT_NE(field->actor, nullptr);
    EXPECT_EQ(field->actor->GetWorld(), m->world);
    TCollisionResult r{};
    r.mask = 0x5C02 | 1;
    // Starts at height 10 and reaches down to -10, past the mesh at 1 and the field at 0.
    TRay down{TVector(1, 10, 1, 1), {0, -1, 0}, 20};
    ASSERT_TRUE(c->Raycast(down, &r));
    EXPECT_EQ(r.object, mesh);
    down.origin = TVector(-15, 10, -15, 1);
    ASSERT_TRUE(c->Raycast(down, &r));
    EXPECT_NEAR(r.point[1], 0, 1e-5);
}

}  // namespace
