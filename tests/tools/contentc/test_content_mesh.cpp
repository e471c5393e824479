/*
 * Builds meshes from named shapes and glTF files and checks them twice: straight from the builder
 * or importer, and after a trip through a compiled manifest and the resource manager. For that
 * trip a test writes m.toml, compiles it to m.data and loads it; the manifest is then read again
 * and CompareMeshes rebuilds its entries to compare them with what the global mesh manager holds.
 * The managers are shared state, and the exact counts hold only while the manifest's repository is
 * the one loaded. Skinned meshes are followed further, into their skeleton, bone weights, rest
 * pose and sampled animations.
 */
#include <algorithm>
#include <cmath>

#include "content_fixture.h"
#include "gltf_triangle.h"
#include "directx/render/dxmesh.h"
#include "engine/render/skeleton.h"
#include "engine/system/node.h"
#include "engine/system/repository.h"
#include "mesh_compare.h"
#include "tools/contentc/mesh.h"
#include "tools/contentc/vegetation.h"

namespace
{

// The front side of every triangle faces away from the shape's centre (for the plane: up): the camera
// mirrors x, so a front face's (b - a) x (c - a) points inwards. Counts the triangles that face inwards.
int InwardTriangles(const TBuiltMesh& mesh, bool plane)
{
    int inward = 0;
    // Three indices make a triangle; the bound t + 2 keeps an incomplete group at the end from
    // being read.
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
    {
        const float* a = mesh.vertices[mesh.indices[t]].position;
        const float* b = mesh.vertices[mesh.indices[t + 1]].position;
        const float* c = mesh.vertices[mesh.indices[t + 2]].position;
        const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
        // The sum of the corners is three times the triangle's centre, and since the sign alone
        // matters it is not divided. It points outwards because the shapes are centred on the
        // origin. For the plane this vector would lie in the surface and give a product of 0, so
        // up is used instead.
        const float out[3] = {plane ? 0 : a[0] + b[0] + c[0], plane ? 1 : a[1] + b[1] + c[1],
                              plane ? 0 : a[2] + b[2] + c[2]};
        // A positive product means the cross product points outwards, which by the rule above is a
        // triangle facing inwards. A triangle without area gives 0 and is not counted.
        inward += n[0] * out[0] + n[1] * out[1] + n[2] * out[2] > 0;
    }
    return inward;
}

TEST(ContentMesh, ShapesFaceOutwardWithTheirBounds)
{
    struct TCase
    {
        const char* shape;
        std::vector<float> size;
        size_t vertices, indices;
        float maximum[3];
    };
    // Sizes are full extents, so the maxima are their halves: a plane of 100 x 60 reaches 50 and
    // 30. A box has 6 faces of 4 vertices and 6 indices. With 16 segments the sphere is a grid of
    // 17 x 9 vertices, the seam column doubled; its 16 * 8 quads take 768 indices, less 96 because
    // the quads at the two poles are single triangles, which leaves 672. The cylinder has 34
    // vertices on its side and 18 on each cap.
    const TCase cases[] = {
        {"plane", {100, 60}, 4, 6, {50, 0, 30}},
        {"box", {2, 4, 6}, 24, 36, {1, 2, 3}},
        {"sphere", {2}, 17 * 9, 16 * 8 * 6 - 16 * 6, {1, 1, 1}},
        {"cylinder", {2, 3}, 34 + 2 * 18, 16 * 6 + 2 * 16 * 3, {1, 1.5f, 1}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.shape);
        TBuiltMesh mesh;
        ASSERT_EQ(GenerateShape(c.shape, c.size, 16, &mesh), "");
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_EQ(mesh.indices.size(), c.indices);
        EXPECT_EQ(InwardTriangles(mesh, std::string(c.shape) == "plane"), 0);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(mesh.maximum[k], c.maximum[k], 1e-5f);
            // The shapes are symmetric about the origin, so the minimum is the negated maximum.
            EXPECT_NEAR(mesh.minimum[k], -c.maximum[k], 1e-5f);
        }
    }
}

TEST(ContentMesh, BadShapesAreRefused)
{
    // GenerateShape returns the reason as text, and an empty string on success. The calls break
    // one rule each: the name, the count of sizes, their sign and the range of segments, where 2
    // is the first value below the limit.
    TBuiltMesh mesh;
    EXPECT_EQ(GenerateShape("cone", {1}, 16, &mesh), "unknown shape 'cone' (plane, box, sphere, cylinder)");
    EXPECT_EQ(GenerateShape("box", {1, 2}, 16, &mesh), "a box needs 'size' of 3 numbers");
    EXPECT_EQ(GenerateShape("sphere", {-1}, 16, &mesh), "the sizes of a sphere must be above 0");
    EXPECT_EQ(GenerateShape("cylinder", {1, 1}, 2, &mesh), "'segments' must lie between 3 and 256");
}

// Fixture for tests that take a manifest through compiling and loading. A fatal assertion inside
// the helper returns from the helper alone, so a test that goes on to use the loaded objects must
// check HasFatalFailure() first.
class ContentMeshImport : public ContentTest
{
protected:
    // Compiles m.toml (its sources among the inputs), loads the repository and compares its meshes.
    void BuildLoadAndCompare(const std::vector<std::string>& sources)
    {
        TCompileResult result;
        // The streamed errors[0] is evaluated only when the assertion fails, so an empty error
        // list does no harm on success.
        ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
        for (const std::string& source : sources)
            EXPECT_NE(std::find(result.inputs.begin(), result.inputs.end(), source), result.inputs.end()) << source;
        ASSERT_EQ(gResourceManager->LoadRepository(Path("m.data").c_str(), 0), 0);
        TManifest m;
        std::vector<TContentError> errors;
        std::vector<std::string> inputs;
        // The manifest is read a second time to get its entries, from which CompareMeshes works
        // out what must have been loaded.
        ASSERT_EQ(ReadManifest(Path("m.toml"), &m, &errors, &inputs), 0);
        CompareMeshes(m);
    }
};

TEST_F(ContentMeshImport, GltfTrianglesKeepTheirNumbersAndTurnTheirWinding)
{
    Write("triangle.gltf", TriangleGltf(true));
    TBuiltMesh mesh;
    ASSERT_EQ(ImportGltf(Path("triangle.gltf"), &mesh), "");
    ASSERT_EQ(mesh.vertices.size(), 3u);
    // Exchanging the last two corners reverses the winding and keeps the first corner in place.
    ASSERT_EQ(mesh.indices, (std::vector<uint16_t>{0, 2, 1}));
    // The file is right-handed as the engine: the normal (0, 0, 1) stays, and the reversed (clockwise)
    // winding keeps the front facing it.
    EXPECT_EQ(mesh.vertices[0].normal[2], 1.0f);
    EXPECT_EQ(mesh.maximum[0], 1.0f);

    EXPECT_NE(ImportGltf(Path("missing.gltf"), &mesh).find("cannot import"), std::string::npos);
}

TEST_F(ContentMeshImport, GltfWithoutNormalsOrTextureCoordinatesIsCompletedWithAWarning)
{
    // The third case also fixes the order of the warnings: normals before texture coordinates.
    const struct
    {
        const char* what;
        bool normals, uvs;
        std::vector<std::string> warnings;
    } cases[] = {
        {"no normals", false, true, {"mesh 0 has no normals: smooth normals are generated"}},
        {"no texture coordinates", true, false, {"mesh 0 has no texture coordinates: they are set to 0"}},
        {"neither", false, false,
         {"mesh 0 has no normals: smooth normals are generated", "mesh 0 has no texture coordinates: they are set to 0"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Write("bare.gltf", TriangleGltf(c.normals, c.uvs));
        TBuiltMesh mesh;
        std::vector<std::string> warnings;
        ASSERT_EQ(ImportGltf(Path("bare.gltf"), &mesh, &warnings), "");
        ASSERT_EQ(mesh.vertices.size(), 3u);
        std::vector<std::string> expected;
        for (const std::string& w : c.warnings)
            expected.push_back("'" + Path("bare.gltf") + "': " + w);
        EXPECT_EQ(warnings, expected);
        for (const TMeshVertex& v : mesh.vertices)
        {
            // The triangle lies in the z = 0 plane, its front towards +z.
            EXPECT_NEAR(std::fabs(v.normal[2]), 1.0f, 1e-5f);
            if (!c.uvs)
            {
                // The import turns v into 1 - v, so a coordinate filled in as 0 comes out as 1,
                // while u stays 0.
                EXPECT_TRUE(v.texCoord[0] == 0 && v.texCoord[1] == 1.0f) << "zero coordinates, turned as the others";
            }
        }
    }
    // The compiler passes the warnings on with the manifest's file and the mesh's line, and builds.
    Write("bare.gltf", TriangleGltf(false, false));
    Write("m.toml", "[repository]\nid = 5\n[[mesh]]\nname = \"bare\"\nsource = \"bare.gltf\"\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 0) << result.errors[0].Text();
    ASSERT_EQ(result.warnings.size(), 2u);
    // The 3 is the line of the [[mesh]] header in m.toml, after "[repository]" and "id = 5".
    EXPECT_EQ(result.warnings[0].Text(),
              Path("m.toml") + ":3: mesh 'bare': '" + Path("bare.gltf") + "': mesh 0 has no normals: smooth normals are generated");
}

TEST_F(ContentMeshImport, GltfNumbersThatAreNotFiniteAreRefused)
{
    // The third argument spoils a position and the fourth a normal. The second file passes 0 for
    // the position, so that the import gets past it and stops at the normal.
    for (float bad : {NAN, INFINITY})
    {
        Write("bad.gltf", TriangleGltf(true, true, bad));
        TBuiltMesh mesh;
        EXPECT_EQ(ImportGltf(Path("bad.gltf"), &mesh), "'" + Path("bad.gltf") + "': mesh 0 has a position that is not a finite number");
        Write("bad.gltf", TriangleGltf(true, true, 0, bad));
        EXPECT_EQ(ImportGltf(Path("bad.gltf"), &mesh), "'" + Path("bad.gltf") + "': mesh 0 has a normal that is not a finite number");
    }
}

}  // namespace

// Compares the loaded meshes with a fresh build of the entries of m. The repository compiled from
// m must be loaded already, and no other mesh data may be present, or the counts at both ends
// fail. It lies outside the unnamed namespace so that it has external linkage.
void CompareMeshes(const TManifest& m)
{
    ASSERT_EQ(gMeshManager->GetMeshDataCount(), int(m.meshes.size()));
    // Counts the entries placed on a node, for the total at the end.
    int meshes = 0;
    for (const TMeshEntry& e : m.meshes)
    {
        SCOPED_TRACE(e.name);
        TMeshData* d = gMeshManager->FindMeshData(TName::FromText(e.name.c_str()));
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name.GetString(), e.name.c_str());
        EXPECT_EQ(d->GetType(), kResourceMesh);
        // The first word of a polymorphic object is its virtual table pointer on the usual ABIs.
        // Being equal to the prototype's shows that the loaded record was given the concrete class
        // and that virtual calls on it will work.
        EXPECT_EQ(*reinterpret_cast<void**>(d), *reinterpret_cast<void**>(TDxMeshData::GetPrototype()));
        TBuiltMesh built;
        ASSERT_EQ(BuildMesh(e, &built), "");
        ASSERT_EQ(built.IsSkinned(), e.skinned);
        ASSERT_EQ(d->vertexCount, int32_t(built.vertices.size()));
        ASSERT_EQ(d->indexCount, int32_t(built.indices.size()));
        // Position, normal and texture coordinates are 3 + 3 + 2 floats, 32 bytes. Weights and
        // bone indices add 20 more for a skinned vertex.
        EXPECT_EQ(d->layout.stride, e.skinned ? 52 : 32);
        EXPECT_EQ(std::string(d->layout.key.GetString()),
                  std::string("_transform_normal...|__Pos:010300|__Normal:040300|__TexCoord:060200|") +
                      (e.skinned ? "__BlendWeight:020400|__BlendIndices:030600|" : ""));
        EXPECT_EQ(d->pSkeletonMeshData != nullptr, e.skinned);
        for (int k = 0; k < 3; ++k)
        {
            // Reads x, y and z as three floats in a row, which relies on the vector keeping them
            // next to each other.
            EXPECT_FLOAT_EQ((&d->box.GetMin().x)[k], built.minimum[k]);
            EXPECT_FLOAT_EQ((&d->box.GetMax().x)[k], built.maximum[k]);
        }
        EXPECT_EQ(CheckMeshData(d, d->dataSize), nullptr);

        // The two stored parts, plain or compressed, are the built vertices and indices.
        const std::vector<uint8_t> builtVertices = built.VertexBytes();
        std::vector<uint8_t> vertices(builtVertices.size());
        std::vector<uint16_t> indices(built.indices.size());
        // A stored size of 0 means that the part is not compressed, so its plain size counts. The
        // indices follow directly after the vertices: an uncompressed plane has 4 * 32 = 128 bytes
        // of vertices, then 6 * 2 = 12 of indices from offset 128, 140 in total.
        const uint32_t vertexStored = d->storedVertexSize ? d->storedVertexSize : uint32_t(vertices.size());
        const uint32_t indexStored = d->storedIndexSize ? d->storedIndexSize : uint32_t(indices.size() * 2);
        EXPECT_EQ(d->storedVertexSize != 0, e.compressed);
        EXPECT_EQ(d->dataSize, vertexStored + indexStored);
        const uint8_t* v = static_cast<const uint8_t*>(d->GetData(0, vertexStored));
        const uint8_t* i = static_cast<const uint8_t*>(d->GetData(vertexStored, indexStored));
        ASSERT_NE(v, nullptr);
        ASSERT_NE(i, nullptr);
        if (e.compressed)
        {
            // The plain sizes come from the fresh build, because the stored sizes tell only how
            // many bytes go in.
            ASSERT_EQ(__InflateResourceBytes("vertices", v, vertexStored, vertices.data(), uint32_t(vertices.size())), 0);
            ASSERT_EQ(__InflateResourceBytes("indices", i, indexStored, indices.data(), uint32_t(indices.size() * 2)), 0);
        }
        else
        {
            memcpy(vertices.data(), v, vertices.size());
            memcpy(indices.data(), i, indices.size() * 2);
        }
        EXPECT_EQ(vertices, builtVertices);
        EXPECT_EQ(indices, built.indices);
        // The index check gets the unpacked copy, since the stored bytes may be compressed.
        EXPECT_EQ(CheckMeshIndices(d, indices.data()), nullptr);

        // An entry without a node loads as mesh data alone; there is no TMesh to look for.
        if (e.node.empty())
            continue;
        ++meshes;
        TMesh* mesh = gMeshManager->FindMeshByNode(TName::FromText(e.node.c_str()));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->pMeshData, d);
        EXPECT_EQ(*reinterpret_cast<void**>(mesh), *reinterpret_cast<void**>(TMesh::GetPrototype()));
        // The node needs a render object beside the mesh.
        EXPECT_NE(mesh->GetNode()->FindObject(TName::FromText("TRenderObject")), nullptr);
    }
    // Each vegetation area draws its own copies of its meshes.
    EXPECT_EQ(gMeshManager->GetMeshCount(), meshes + VegetationAreaMeshCount(m));
}

namespace
{
TEST_F(ContentMeshImport, EveryShapeAndAGltfFileLoadAsTheyWereBuilt)
{
    Write("tri.gltf", TriangleGltf(true));
    // The five entries mix plain and compressed storage, and meshes with and without a node. Two
    // of them, "plane" and "ball", are placed, so CompareMeshes expects five mesh data and two
    // meshes.
    Write("m.toml", "[repository]\nid = 9\n"
                    "[[node]]\nname = \"A\"\n[[node]]\nname = \"B\"\n"
                    "[[mesh]]\nname = \"plane\"\nshape = \"plane\"\nsize = [4, 2]\nnode = \"A\"\n"
                    "[[mesh]]\nname = \"box\"\nshape = \"box\"\nsize = [1, 2, 3]\ncompressed = true\n"
                    "[[mesh]]\nname = \"ball\"\nshape = \"sphere\"\nsize = [2]\nsegments = 24\nnode = \"B\"\n"
                    "[[mesh]]\nname = \"can\"\nshape = \"cylinder\"\nsize = [1, 2]\ncompressed = true\n"
                    "[[mesh]]\nname = \"tri\"\nsource = \"tri.gltf\"\n");
    BuildLoadAndCompare({Path("tri.gltf")});
}
}  // namespace

namespace
{
// The two-bone bar of the content folder: built skinned onto a node, it loads with the skeleton of its
// two joints (placed as glTF places them), the binding of its bones, and a skeleton with its
// pose on the node, whose rest pose skins the bar to where it stands (an identity palette).
TEST_F(ContentMeshImport, SkinnedGltfLoadsWithItsSkeletonAndRestPose)
{
    const std::string bar = std::string(ONDA_TEST_SOURCE_DIR) + "/content/models/bar.gltf";
    Write("m.toml", "[repository]\nid = 9\n[[node]]\nname = \"Bar\"\n"
                    "[[mesh]]\nname = \"bar\"\nsource = \"" + bar + "\"\nskinned = true\nnode = \"Bar\"\n"
                    "[[mesh]]\nname = \"loose\"\nsource = \"" + bar + "\"\nskinned = true\ncompressed = true\n");
    BuildLoadAndCompare({bar});
    // Without this the test would go on after a failed load and use objects that may not exist.
    if (HasFatalFailure())
        return;

    // Skeleton data and bindings for both meshes; a skeleton and pose only for the one on a node.
    ASSERT_EQ(gSkeletonManager->data.GetCount(), 2);
    ASSERT_EQ(gSkeletonManager->meshData.GetCount(), 2);
    ASSERT_EQ(gSkeletonManager->skeletons.GetCount(), 1);
    ASSERT_EQ(gSkeletonManager->poses.GetCount(), 1);
    TMeshData* d = gMeshManager->FindMeshData(TName::FromText("bar"));
    ASSERT_NE(d, nullptr);
    TSkeletonMeshData* binding = d->pSkeletonMeshData;
    ASSERT_NE(binding, nullptr);
    TSkeletonData* data = binding->pSkeletonData;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(binding->pMeshData, static_cast<void*>(d));
    EXPECT_STREQ(data->name.GetString(), "bar");
    EXPECT_TRUE(data->CheckRecord());
    EXPECT_TRUE(binding->CheckRecord());
    // The mesh data names its skeleton data as a dependency, and it is the same object that the
    // binding points to.
    ASSERT_EQ(d->GetDependencyCount(), 1);
    EXPECT_EQ(d->GetDependency(0), data);

    // Joint 0 "root" at glTF z 0.5, joint 1 "tip" one unit above it.
    ASSERT_EQ(data->jointCount, 2);
    EXPECT_EQ(data->joints[0].parent, -1);
    EXPECT_EQ(data->joints[1].parent, 0);
    EXPECT_STREQ(data->joints[0].name.GetString(), "root");
    EXPECT_STREQ(data->joints[1].name.GetString(), "tip");
    // For each joint, first the translation of its rest matrix, then that of its inverse bind
    // matrix; both stand in row 3. The rest matrix is relative to the parent, the inverse bind
    // matrix to the whole model: "tip" lies at (0, 0, 0.5) + (0, 1, 0) = (0, 1, 0.5), so its
    // inverse is (0, -1, -0.5).
    const float expected[4][2][3] = {{{0, 0, 0.5f}, {0, 0, -0.5f}}, {{0, 1, 0}, {0, -1, -0.5f}}};
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(data->joints[j].rest.m[3][k], expected[j][0][k], 1e-6f) << j;
            EXPECT_NEAR(data->joints[j].inverseBind.m[3][k], expected[j][1][k], 1e-6f) << j;
        }

    // The weight of the bone of joint "tip" grows with the height along the bar.
    ASSERT_EQ(binding->boneCount, 2);
    TBuiltMesh built;
    ASSERT_EQ(ImportSkinnedGltf(bar, &built), "");
    for (size_t v = 0; v < built.vertices.size(); ++v)
    {
        float tip = 0, sum = 0;
        for (int k = 0; k < 4; ++k)
        {
            sum += built.skin.weights[v][k];
            // A vertex holds indices of bones, not of joints, so boneJoint must translate them
            // before the comparison with joint 1. Slots with weight 0 are passed over, as their
            // index has no effect.
            if (built.skin.weights[v][k] > 0 && binding->boneJoint[built.skin.bones[v][k]] == 1)
                tip += built.skin.weights[v][k];
        }
        EXPECT_FLOAT_EQ(sum, 1.0f) << v;
        // The weight is y / 2: a vertex at height 1 is shared equally between the two joints, and
        // one at height 2 follows "tip" alone.
        EXPECT_FLOAT_EQ(tip, built.vertices[v].position[1] / 2) << v;
    }

    TMesh* mesh = gMeshManager->FindMeshByNode(TName::FromText("Bar"));
    ASSERT_NE(mesh, nullptr);
    TSkeleton* skeleton = gSkeletonManager->skeletons[0];
    EXPECT_EQ(mesh->pSkeleton, skeleton);
    EXPECT_EQ(skeleton->GetNode(), mesh->GetNode());
    EXPECT_EQ(skeleton->pSkeletonData, data);
    ASSERT_NE(skeleton->pSkeletonPose, nullptr);
    EXPECT_EQ(skeleton->pSkeletonPose->pSkeleton, skeleton);
    EXPECT_EQ(skeleton->pSkeletonPose->jointCount, 2);

    // The pose is loaded before it is written, and published before the palette is computed from
    // it.
    skeleton->pSkeletonPose->Load();
    ASSERT_TRUE(skeleton->IsUsable());
    skeleton->SetRestPose(1);
    skeleton->pSkeletonPose->Publish();
    TMatrix palette[kSkeletonPaletteSize];
    // A palette entry joins a joint's inverse bind matrix with its present place. In the rest pose
    // the two cancel out: for "tip", (0, -1, -0.5) and (0, 1, 0.5) add up to 0, which leaves the
    // identity.
    ASSERT_TRUE(__ComputeBonePalette(skeleton, binding, TMatrix::cIdentity, palette));
    for (int b = 0; b < 2; ++b)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(palette[b].m[r][k], r == k ? 1.0f : 0.0f, 1e-5f) << b << " " << r << " " << k;
}

TEST_F(ContentMeshImport, SkinnedMeshesNeedBones)
{
    // The same triangle builds as a plain mesh in the test of every shape; 'skinned = true' is
    // what turns its lack of bones into an error.
    Write("tri.gltf", TriangleGltf(true));
    Write("m.toml", "[repository]\nid = 9\n[[mesh]]\nname = \"m\"\nsource = \"tri.gltf\"\nskinned = true\n");
    TCompileResult result;
    ASSERT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].reason,
              "mesh 'm': '" + Path("tri.gltf") + "': mesh 0 has no bones (the mesh_skinned layout needs them)");
}
}  // namespace

// The herd's animal: its three animations sampled at 30 frames a second, a track per joint they turn;
// a quarter into the walk the front left leg has swung 0.35 rad about x around its place on the body.
TEST(ContentMesh, SkinnedGltfAnimationsBecomeJointKeys)
{
    TBuiltMesh built;
    ASSERT_EQ(ImportSkinnedGltf(std::string(ONDA_TEST_SOURCE_DIR) + "/content/models/cow.gltf", &built), "");
    const auto& animations = built.skin.animations;
    ASSERT_EQ(animations.size(), 3u);
    // At 30 frames a second the lengths are 4 s, 1.2 s and 0.6 s.
    const struct
    {
        const char* name;
        int frames;
        size_t tracks;
    } expected[] = {{"idle", 120, 2}, {"walk", 36, 5}, {"run", 18, 6}};
    for (size_t a = 0; a < 3; ++a)
    {
        EXPECT_EQ(animations[a].name, expected[a].name);
        EXPECT_EQ(animations[a].frames, expected[a].frames);
        EXPECT_EQ(animations[a].trackJoints.size(), expected[a].tracks);
        // A track has one key more than there are frames, as both ends are stored: the walk has 5
        // * 37 = 185 keys.
        EXPECT_EQ(animations[a].keys.size(), expected[a].tracks * size_t(expected[a].frames + 1));
    }
    const TBuiltAnimation& walk = animations[1];
    // Tracks exist only for the joints an animation turns, so a track's index is not a joint's
    // index and the leg is looked up by its joint's name. If it is not found, -1 remains and the
    // assertion stops the test before it is used as an index.
    int leg = -1;
    for (size_t t = 0; t < walk.trackJoints.size(); ++t)
        if (built.skin.joints[size_t(walk.trackJoints[t])].name == "leg_fl")
            leg = int(t);
    ASSERT_GE(leg, 0);
    // Keys lie track after track, each frames + 1 long, so in the walk track 2 would begin at key
    // 74.
    const TAnimationKey* keys = &walk.keys[size_t(leg) * size_t(walk.frames + 1)];
    TMatrix m;
    // The walk starts with the leg in its rest pose, so key 0 must give back the joint's rest
    // matrix.
    keys[0].GetMatrix(m);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(m.m[r][k], built.skin.joints[size_t(walk.trackJoints[size_t(leg)])].rest[r][k], 1e-3f) << r << k;
    // Key 9 of 36 frames is a quarter of the walk.
    keys[9].GetMatrix(m);
    const float c = std::cos(0.35f), s = std::sin(0.35f);
    // The first three rows are a turn by 0.35 rad about x for row vectors. The last is the joint's
    // place relative to its parent, which the turn must leave alone.
    const float rows[4][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}, {0.2f, -0.05f, 0.55f}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(m.m[r][k], rows[r][k], 1e-3f) << r << k;
}
