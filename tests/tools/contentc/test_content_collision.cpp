// Cooked collision meshes of the content build: the collision manager's records and resource bytes
// as the engine loads them, and their placements on nodes and bodies.

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "content_fixture.h"
#include "engine/system/node.h"
#include "phl/phl.h"
#include "tools/contentc/mesh.h"

namespace
{

// Adds a lookup by name to the content fixture, because the tests identify cooked data by its
// manifest name and not by its position in the manager.
class ContentCollisionTest : public ContentTest
{
protected:
    // Scans the global manager's list and returns the first entry with that name, or null when
    // there is none.
    TCollisionMeshData* FindData(const char* name)
    {
        for (int i = 0; i < gNxCollisionManager->GetCollisionMeshDataCount(); ++i)
            if (gNxCollisionManager->GetCollisionMeshData(i)->GetName() == TName(name))
                return gNxCollisionManager->GetCollisionMeshData(i);
        return nullptr;
    }
};

// Compiles a manifest with three collision meshes, loads the result and follows each one from
// record to cooked mesh to placement. Between them they cover a generated box, a convex glTF mesh
// attached to a body, and a glTF mesh with neither type nor node.
TEST_F(ContentCollisionTest, CookedMeshesLoadWithTheirNormalsIndicesAndPlacements)
{
    const std::string ramp = std::string(ONDA_TEST_SOURCE_DIR) + "/content/models/ramp.gltf";
    // The first collision mesh has no name of its own and is found below under its mesh's name,
    // "block". Only two of the three name a node, hence three data records but two placements.
    Write("m.toml", "[repository]\nid = 5\n"
                    "[[node]]\nname = \"Spot\"\n"
                    "[[node]]\nname = \"Cart\"\n[[node]]\nname = \"Bed\"\nparent = \"Cart\"\n"
                    "[[body]]\nnode = \"Cart\"\nmass = 50.0\n"
                    "[[mesh]]\nname = \"block\"\nshape = \"box\"\nsize = [2, 1, 3]\n"
                    "[[collision_mesh]]\nmesh = \"block\"\nnode = \"Spot\"\n"
                    "[[collision_mesh]]\nname = \"wedge\"\nsource = \"" + ramp + "\"\ntype = \"convex\"\n"
                    "node = \"Bed\"\nattach = true\n"
                    "[[collision_mesh]]\nname = \"loose\"\nsource = \"" + ramp + "\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    // The glTF file has to be listed among the compile's inputs as well as the manifest's own
    // data.
    EXPECT_NE(std::find(result.inputs.begin(), result.inputs.end(), ramp), result.inputs.end());
    gResourceManager->LoadRepository(Path("m.data").c_str(), 0);
    ASSERT_EQ(gNxCollisionManager->GetCollisionMeshDataCount(), 3);

    // Triangle data: the cooked bytes, a normal per vertex and every index of the source, in order.
    TBuiltMesh box;
    // The same shape and size as in the manifest, built directly, give the reference for the
    // vertices and indices that were stored.
    TMeshEntry entry;
    entry.shape = "box";
    entry.size = {2, 1, 3};
    ASSERT_EQ(BuildMesh(entry, &box), "");
    TCollisionMeshData* block = FindData("block");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->dataType, int32_t(kCollisionTriangles));
    EXPECT_GT(block->cookedSize, 0);
    ASSERT_EQ(block->normalCount, int32_t(box.vertices.size()));
    ASSERT_EQ(block->indexCount, int32_t(box.indices.size()));
    // Each normal takes 12 bytes (three floats) and each index 2. For example, 24 normals and 36
    // indices would add 288 + 72 = 360 bytes to the cooked size.
    EXPECT_EQ(block->dataSize, uint32_t(block->cookedSize + 12 * block->normalCount + 2 * block->indexCount));
    // Loading the repository brings in only the record and its bytes; the physics mesh exists
    // after Load().
    EXPECT_EQ(block->sdkMesh, nullptr);
    block->Load();
    ASSERT_TRUE(block->IsLoaded());
    auto* triangles = static_cast<phl::TriangleMesh*>(block->sdkMesh);
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(triangles->VertexCount(), block->normalCount);
    EXPECT_EQ(triangles->TriangleCount(), block->indexCount / 3);
    // Normals are compared exactly, without a tolerance, since they should be stored copies and
    // not recomputed values.
    for (int v = 0; v < block->normalCount; ++v)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(block->normals[3 * v + k], box.vertices[size_t(v)].normal[k]) << v;
    for (int i = 0; i < block->indexCount; ++i)
        ASSERT_EQ(block->indices[i], box.indices[size_t(i)]) << i;

    // Convex data: the cooked hull only.
    TCollisionMeshData* wedge = FindData("wedge");
    ASSERT_NE(wedge, nullptr);
    EXPECT_EQ(wedge->dataType, int32_t(kCollisionConvex));
    // Without normals and indices the size formula above shrinks to the cooked bytes alone.
    EXPECT_EQ(wedge->normalCount, 0);
    EXPECT_EQ(wedge->indexCount, 0);
    EXPECT_EQ(wedge->dataSize, uint32_t(wedge->cookedSize));
    wedge->Load();
    ASSERT_TRUE(wedge->IsLoaded());
    ASSERT_NE(wedge->sdkMesh, nullptr);
    EXPECT_EQ(static_cast<phl::ConvexMesh*>(wedge->sdkMesh)->VertexCount(), 6);  // the ramp's corners
    // An entry that gives no type becomes triangle data.
    EXPECT_EQ(FindData("loose")->dataType, int32_t(kCollisionTriangles));

    // Placements: one on its node, one made a convex geometry of the body above its node.
    ASSERT_EQ(gNxCollisionManager->GetCollisionMeshCount(), 2);
    // Placements come in manifest order, counting only entries with a node: 0 is the block, 1 the
    // wedge.
    TCollisionMesh* placed = gNxCollisionManager->GetCollisionMesh(0);
    TCollisionMesh* attached = gNxCollisionManager->GetCollisionMesh(1);
    ASSERT_NE(placed->GetNode(), nullptr);
    EXPECT_EQ(placed->GetNode()->GetName(), TName("Spot"));
    EXPECT_EQ(placed->GetCollisionMeshData(), block);
    EXPECT_EQ(placed->gameMaterial, TName("Default"));
    // Without attach the placement stays free of any body, so it has no geometry either.
    EXPECT_EQ(placed->bodyGeometry, 0);
    EXPECT_EQ(placed->pGeometry, nullptr);
    EXPECT_EQ(gNodeManager->FindNode(TName("Spot"))->FindObject(TName("TCollisionMesh")), placed);
    ASSERT_NE(attached->GetNode(), nullptr);
    EXPECT_EQ(attached->GetNode()->GetName(), TName("Bed"));
    EXPECT_EQ(attached->GetCollisionMeshData(), wedge);
    EXPECT_EQ(attached->bodyGeometry, 1);
    TDynamicsGeometry* geometry = attached->pGeometry;
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->type, int32_t(kGeometryConvex));
    EXPECT_EQ(geometry->pCollisionData, wedge);
    ASSERT_NE(geometry->pBody, nullptr);
    // The wedge's node "Bed" has no body, so the geometry joins the one on its parent "Cart" while
    // staying on "Bed" itself.
    EXPECT_EQ(geometry->pBody->GetNode()->GetName(), TName("Cart"));
    EXPECT_EQ(geometry->GetNode(), attached->GetNode());
}

// Placements take their collision group and groups mask from the manifest, group 0 and mask 1 when it
// names none: in a running world a ray finds the built slab and a box dropped on it comes to rest there.
TEST_F(ContentCollisionTest, PlacementsTakeTheirGroupAndMaskAndStopRaysAndBoxes)
{
    // The slab is 1 high and centred on its node, which puts its top at y = 0.5. The second
    // placement lies 50 away along z, clear of both the ray and the falling box, and serves to
    // check an explicit group and mask.
    Write("m.toml", "[repository]\nid = 6\n"
                    "[[node]]\nname = \"Floor\"\n[[node]]\nname = \"Far\"\nposition = [0.0, 0.0, 50.0]\n"
                    "[[mesh]]\nname = \"slab\"\nshape = \"box\"\nsize = [10, 1, 10]\n"
                    "[[collision_mesh]]\nmesh = \"slab\"\nnode = \"Floor\"\n"
                    "[[collision_mesh]]\nname = \"far\"\nmesh = \"slab\"\nnode = \"Far\"\ngroup = 3\nmask = 6\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();

    // A world for the placements, as the dynamics manager keeps it.
    TNxDynamicsManager* dynamics = gNxDynamicsManager;
    // Each 1/60 s frame simulated below spans two steps of this length.
    dynamics->stepLength = 1.0f / 120;
    // The dynamics manager is global, so a world that already exists is kept.
    if (!dynamics->world)
        dynamics->InitializeManager();
    dynamics->parameters.gravity[1] = -9.81f;
    dynamics->OnClusterLoad();
    dynamics->AddSceneMethod(gNxCollisionManager);
    gResourceManager->LoadRepository(Path("m.data").c_str(), 0);
    ASSERT_EQ(gNxCollisionManager->GetCollisionMeshCount(), 2);
    TCollisionMesh* floor = gNxCollisionManager->GetCollisionMesh(0);
    TCollisionMesh* far = gNxCollisionManager->GetCollisionMesh(1);
    // These are read before the collision manager's OnClusterLoad, so the values must come from
    // loading the repository itself.
    EXPECT_EQ(floor->GetGroup(), 0);
    EXPECT_EQ(floor->GetGroupsMask(), 1u);
    EXPECT_EQ(far->GetGroup(), 3);
    EXPECT_EQ(far->GetGroupsMask(), 6u);
    gNxCollisionManager->OnClusterLoad();

    TCollisionResult hit{};
    hit.mask = 1;
    // The ray starts at y = 10 and could reach y = -10, so a hit at 0.5 shows that it stopped at
    // the slab's top.
    ASSERT_TRUE(gNxCollisionManager->Raycast(TRay{TVector(1, 10, 1, 1), {0, -1, 0}, 20}, &hit));
    EXPECT_NEAR(hit.point[1], 0.5f, 1e-3);
    EXPECT_EQ(hit.object, floor);

    // The node lives on the stack, so the body and geometry created on it must be removed before
    // the test returns.
    TNode box;
    box.flags &= ~kNodeDeferredUpdate;
    TMatrix place = TMatrix::cIdentity;
    place.m[3][1] = 3.0f;
    box.local = box.world = place;
    TDynamicsBody* body = dynamics->CreateBody(&box);
    body->SetMass(10.0f);
    TDynamicsGeometry* geometry = body->__CreateGeometry(&box, kGeometryBox);
    // These are half extents: a cube of side 1 whose centre rests 0.5 above whatever it lies on.
    geometry->SetSize(0.5f, 0.5f, 0.5f, 0);
    geometry->SetGroupsMask(1);
    body->__Create();
    // The cube's underside starts at 2.5 and falls 2 to the slab, which takes about 0.64 s. The
    // 180 frames cover 3 s, leaving over two seconds to settle at a centre height of 0.5 + 0.5 =
    // 1.
    for (int frame = 0; frame < 180; ++frame)
    {
        dynamics->ThreadUpdateManager(1.0f / 60);
        dynamics->UpdateManager(1.0f / 60);
    }
    EXPECT_NEAR(box.world.m[3][1], 1.0f, 0.05f) << "the box rests on the slab's top at 0.5";

    // The managers outlive this test, so its objects are released first, then taken off the local
    // node, and the lists and the scene method registration are emptied last.
    dynamics->_ReleaseAll();
    box.DeleteObject(geometry);
    box.DeleteObject(body);
    dynamics->geometries.DeleteAndFree();
    dynamics->bodies.DeleteAndFree();
    dynamics->sceneMethodCount = 0;
    gNxCollisionManager->OnClusterClear();
}

// The build's physics repository: every collision mesh it names, cooked from its glTF file and placed
// on its node.
TEST_F(ContentCollisionTest, BuiltCollisionMeshesMatchTheirManifest)
{
    // The manifest is read from the source tree but the repositories come from the build tree, so
    // the content must be built before this test runs.
    const std::string manifestPath = std::string(ONDA_TEST_SOURCE_DIR) + "/content/physics.toml";
    TManifest m;
    std::vector<TContentError> errors;
    std::vector<std::string> inputs;
    ASSERT_EQ(ReadManifest(manifestPath, &m, &errors, &inputs), 0);
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(m.collisionMeshes.empty());
    gResourceManager->Associate(1, (std::string(ONDA_TEST_BINARY_DIR) + "/data/engine.data").c_str());
    gResourceManager->LoadRepository((std::string(ONDA_TEST_BINARY_DIR) + "/data/physics.data").c_str(), 0);
    // Equal counts, together with the lookup of each name below, also rule out extra records in
    // the repository.
    ASSERT_EQ(gNxCollisionManager->GetCollisionMeshDataCount(), int(m.collisionMeshes.size()));
    for (const TCollisionMeshEntry& e : m.collisionMeshes)
    {
        SCOPED_TRACE(e.name);
        TCollisionMeshData* d = FindData(e.name.c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->dataType, e.type);
        TBuiltMesh built;
        // The source is imported again to give the expected counts, which apply to triangle data
        // only because convex data stores no normals or indices.
        ASSERT_EQ(ImportGltf(e.sourcePath, &built), "");
        if (e.type == kCollisionTriangles)
        {
            EXPECT_EQ(d->normalCount, int32_t(built.vertices.size()));
            EXPECT_EQ(d->indexCount, int32_t(built.indices.size()));
        }
        // Every entry of this manifest has to name a node; one without a placement would fail
        // here.
        TNode* node = gNodeManager->FindNode(TName(e.node.c_str()));
        ASSERT_NE(node, nullptr);
        // One object is returned per node, so two entries sharing a node could not both match
        // their data.
        TNodeObject* placed = node->FindObject(TName("TCollisionMesh"));
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(static_cast<TCollisionMesh*>(placed)->GetCollisionMeshData(), d);
        d->Load();
        EXPECT_TRUE(d->IsLoaded());
    }
}

}  // namespace
