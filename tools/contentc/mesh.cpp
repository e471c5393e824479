// Generated shapes and glTF import of the content compiler.

#include "mesh.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "compiler.h"
#include "directx/render/dxmesh.h"
#include "dependencies.h"
#include "engine/render/material.h"
#include "engine/render/skeleton.h"
#include "engine/system/node.h"
#include "engine/system/repositorywriter.h"

namespace
{
const float kPi = 3.14159265358979f;

// The right-handed product: (1,0,0) and (0,1,0) give (0,0,1). The result must not share memory
// with an input, since its parts are written while the inputs are still being read.
void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Returns the new vertex's index. It has 16 bits, so a mesh can address at most 65536 vertices;
// the largest generated sphere, with 256 segments, has 129 x 257 = 33153.
uint16_t AddVertex(TBuiltMesh* mesh, float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    mesh->vertices.push_back({{x, y, z}, {nx, ny, nz}, {u, v}});
    return uint16_t(mesh->vertices.size() - 1);
}

// A quad of four new vertices (corners in order around it) facing along the normal.
void AddQuad(TBuiltMesh* mesh, const float corners[4][3], const float normal[3])
{
    // Goes with the corners by position: the first corner gets the lower left of the picture, as v
    // grows downwards.
    static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    uint16_t first = 0;
    for (int k = 0; k < 4; ++k)
    {
        const uint16_t i = AddVertex(mesh, corners[k][0], corners[k][1], corners[k][2], normal[0], normal[1],
                                     normal[2], uv[k][0], uv[k][1]);
        if (k == 0)
            first = i;
    }
    // Both triangles share the diagonal from the first to the third corner. Their winding need not
    // be right here, as AddTriangle settles it from the normals.
    mesh->AddTriangle(first, uint16_t(first + 1), uint16_t(first + 2));
    mesh->AddTriangle(first, uint16_t(first + 2), uint16_t(first + 3));
}

// Each of the six faces gets its own four vertices, 24 in all with 36 indices, because a shared
// corner could hold just one normal and the edges would look rounded.
void Box(TBuiltMesh* mesh, float sx, float sy, float sz)
{
    const float h[3] = {sx / 2, sy / 2, sz / 2};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2)
        {
            float normal[3] = {0, 0, 0};
            normal[axis] = float(side);
            // The two axes that span the face, taken in a cycle: for axis 1 (y) they are 2 (z) and
            // 0 (x). The corners run the same way for both sides, so one of the two opposite faces
            // needs its winding turned, which AddTriangle does.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            float corners[4][3];
            static const int signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int k = 0; k < 4; ++k)
            {
                corners[k][axis] = side * h[axis];
                corners[k][u] = signs[k][0] * h[u];
                corners[k][v] = signs[k][1] * h[v];
            }
            AddQuad(mesh, corners, normal);
        }
}

void Sphere(TBuiltMesh* mesh, float radius, int segments)
{
    // Half as many rings as segments, but at least 2, since with one ring there would be nothing
    // between the poles. 16 segments give 8 rings, 3 segments give 2.
    const int rings = segments / 2 < 2 ? 2 : segments / 2;
    for (int r = 0; r <= rings; ++r)
    {
        const float theta = kPi * float(r) / float(rings);
        // The last column repeats the position of the first with u = 1 instead of 0. Without it
        // the last strip would run the whole texture backwards.
        for (int s = 0; s <= segments; ++s)
        {
            const float phi = 2 * kPi * float(s) / float(segments);
            const float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            AddVertex(mesh, n[0] * radius, n[1] * radius, n[2] * radius, n[0], n[1], n[2], float(s) / float(segments),
                      float(r) / float(rings));
        }
    }
    // Vertices lie ring by ring from index 0, which holds because GenerateShape empties the mesh
    // first.
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            // The corners of one patch: a and b neighbours on the upper ring, c and d below them.
            // With 8 segments the patch r = 1, s = 2 has a = 11, b = 12, c = 20, d = 21.
            const uint16_t a = uint16_t(r * row + s), b = uint16_t(a + 1), c = uint16_t(a + row), d = uint16_t(c + 1);
            // At the top pole a and b are the same point, and at the bottom pole c and d are, so
            // the triangle with both of them would have no area and is left out. 8 segments and 4
            // rings thus give 48 triangles, not 64.
            if (r > 0)
                mesh->AddTriangle(a, b, c);
            if (r < rings - 1)
                mesh->AddTriangle(b, d, c);
        }
}

void Cylinder(TBuiltMesh* mesh, float radius, float height, int segments)
{
    const float h = height / 2;
    // The wall's vertices come in pairs, bottom at the even index and top at the odd one, and the
    // first pair is repeated at the end for the texture seam.
    for (int s = 0; s <= segments; ++s)
    {
        const float phi = 2 * kPi * float(s) / float(segments);
        const float x = std::cos(phi), z = std::sin(phi);
        AddVertex(mesh, x * radius, -h, z * radius, x, 0, z, float(s) / float(segments), 1);
        AddVertex(mesh, x * radius, h, z * radius, x, 0, z, float(s) / float(segments), 0);
    }
    for (int s = 0; s < segments; ++s)
    {
        // Two neighbouring pairs make one wall patch: for s = 1 the indices are 2 and 3, then 4
        // and 5. This counts from 0, so the wall must be the first thing in the mesh.
        const uint16_t a = uint16_t(2 * s), b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
        mesh->AddTriangle(a, b, c);
        mesh->AddTriangle(b, d, c);
    }
    // The caps do not reuse the wall's rim vertices, because their normals point along the axis
    // and their texture coordinates differ.
    for (int cap = -1; cap <= 1; cap += 2)
    {
        // The centre goes in before the rim, so rim vertex s has the index centre + 1 + s, which
        // the fan below relies on.
        const uint16_t centre = AddVertex(mesh, 0, cap * h, 0, 0, float(cap), 0, 0.5f, 0.5f);
        for (int s = 0; s <= segments; ++s)
        {
            const float phi = 2 * kPi * float(s) / float(segments);
            const float x = std::cos(phi), z = std::sin(phi);
            // The cap shows the circle that fits into the texture: the rim point at x = 1, z = 0
            // gets (1, 0.5).
            AddVertex(mesh, x * radius, cap * h, z * radius, 0, float(cap), 0, 0.5f + x / 2, 0.5f - z / 2);
        }
        for (int s = 0; s < segments; ++s)
            mesh->AddTriangle(centre, uint16_t(centre + 1 + s), uint16_t(centre + 2 + s));
    }
}
}  // namespace

// Stores the triangle with the engine's clockwise front, whatever order the caller gives. The
// vertices must already be in the mesh with their normals, as these decide which side is the
// front.
void TBuiltMesh::AddTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    const TMeshVertex& va = vertices[a];
    const TMeshVertex& vb = vertices[b];
    const TMeshVertex& vc = vertices[c];
    float ab[3], ac[3], n[3];
    for (int k = 0; k < 3; ++k)
    {
        ab[k] = vb.position[k] - va.position[k];
        ac[k] = vc.position[k] - va.position[k];
    }
    Cross(ab, ac, n);
    // Positive when the order a, b, c is counter-clockwise seen from the side the normals point
    // to. For (0,0,0), (1,0,0), (0,1,0) with normals (0,0,1) it is 3, and a, c, b is stored. At
    // exactly 0 the given order stays.
    float facing = 0;
    for (int k = 0; k < 3; ++k)
        facing += n[k] * (va.normal[k] + vb.normal[k] + vc.normal[k]);
    indices.push_back(a);
    indices.push_back(facing > 0 ? c : b);
    indices.push_back(facing > 0 ? b : c);
}

// Must run after the last vertex is added. The box starts at the first vertex, not at 0, so a mesh
// away from the origin does not stretch its box to it; an empty mesh gets a box of zeros.
void TBuiltMesh::UpdateBounds()
{
    for (int k = 0; k < 3; ++k)
    {
        minimum[k] = vertices.empty() ? 0 : vertices[0].position[k];
        maximum[k] = minimum[k];
    }
    for (const TMeshVertex& v : vertices)
        for (int k = 0; k < 3; ++k)
        {
            minimum[k] = std::fmin(minimum[k], v.position[k]);
            maximum[k] = std::fmax(maximum[k], v.position[k]);
        }
}

// Returns empty text on success, otherwise the reason, with the mesh left empty. Sizes are full
// extents: a sphere's number and a cylinder's first one are diameters, so a sphere of size 2 has
// radius 1.
std::string GenerateShape(const std::string& shape, const std::vector<float>& size, int segments, TBuiltMesh* mesh)
{
    *mesh = TBuiltMesh();
    // The count of numbers the shape takes; 0 marks an unknown shape. A new shape needs its count
    // here and its own branch below, as the last branch builds a cylinder for whatever is left.
    const size_t needed = shape == "plane" ? 2 : shape == "box" ? 3 : shape == "sphere" ? 1 : shape == "cylinder" ? 2 : 0;
    if (needed == 0)
        return "unknown shape '" + shape + "' (plane, box, sphere, cylinder)";
    if (size.size() != needed)
        return "a " + shape + " needs 'size' of " + std::to_string(needed) + (needed == 1 ? " number" : " numbers");
    // The test is written as not above 0, so that a value that is not a number is refused along
    // with zero and negative ones.
    for (float s : size)
        if (!(s > 0))
            return "the sizes of a " + shape + " must be above 0";
    // The upper bound keeps round shapes within 16-bit indices, and fewer than 3 segments would
    // enclose no volume. Planes and boxes are held to the range too, though they do not use the
    // number.
    if (segments < 3 || segments > 256)
        return "'segments' must lie between 3 and 256";
    if (shape == "plane")
    {
        const float w = size[0] / 2, d = size[1] / 2;
        const float corners[4][3] = {{-w, 0, -d}, {w, 0, -d}, {w, 0, d}, {-w, 0, d}};
        const float up[3] = {0, 1, 0};
        AddQuad(mesh, corners, up);
    }
    else if (shape == "box")
        Box(mesh, size[0], size[1], size[2]);
    else if (shape == "sphere")
        Sphere(mesh, size[0] / 2, segments);
    else
        Cylinder(mesh, size[0] / 2, size[1], segments);
    mesh->UpdateBounds();
    return "";
}

namespace
{
// Smooth normals of a mesh that has none: each vertex's is the sum of the (area-weighted) normals of
// its triangles, whose fronts are counter-clockwise; a vertex of degenerate triangles only points up.
std::vector<aiVector3D> SmoothNormals(const aiMesh* source)
{
    std::vector<aiVector3D> normals(source->mNumVertices, aiVector3D(0, 0, 0));
    for (unsigned f = 0; f < source->mNumFaces; ++f)
    {
        const aiFace& face = source->mFaces[f];
        // Faces that are not triangles or that point past the vertices add nothing, which keeps
        // the reads below inside the array.
        if (face.mNumIndices != 3 || face.mIndices[0] >= source->mNumVertices ||
            face.mIndices[1] >= source->mNumVertices || face.mIndices[2] >= source->mNumVertices)
            continue;
        const aiVector3D& a = source->mVertices[face.mIndices[0]];
        // Assimp's ^ is the cross product. Its length is twice the triangle's area and is kept,
        // which is what makes large triangles count for more.
        const aiVector3D n = (source->mVertices[face.mIndices[1]] - a) ^ (source->mVertices[face.mIndices[2]] - a);
        for (int k = 0; k < 3; ++k)
            normals[face.mIndices[k]] += n;
    }
    for (aiVector3D& n : normals)
    {
        const float length = n.Length();
        // Also catches sums that have overflowed, so each normal that leaves here is finite.
        n = length > 0 && std::isfinite(length) ? n / length : aiVector3D(0, 1, 0);
    }
    return normals;
}

// Appends the vertices and triangles of one imported mesh, in the engine's coordinates: glTF is
// right-handed and Y up as the engine is, so positions and normals stay as they are; its front faces
// are counter-clockwise, the engine's clockwise, so each triangle's winding turns around. A mesh
// without normals gets smooth ones, one without texture coordinates zeros, each said in a warning.
// Empty text, or the reason.
std::string AppendImportedMesh(const std::string& path, unsigned index, const aiMesh* source, TBuiltMesh* mesh,
                               std::vector<std::string>* warnings)
{
    const std::string which = "'" + path + "': mesh " + std::to_string(index);
    const auto finite = [](const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    // Positions are checked before anything is derived from them, as the generated normals are.
    for (unsigned v = 0; v < source->mNumVertices; ++v)
        if (!finite(source->mVertices[v]))
            return which + " has a position that is not a finite number";
    std::vector<aiVector3D> made;
    if (!source->HasNormals())
    {
        made = SmoothNormals(source);
        if (warnings)
            warnings->push_back(which + " has no normals: smooth normals are generated");
    }
    const bool uvs = source->HasTextureCoords(0);
    if (!uvs && warnings)
        warnings->push_back(which + " has no texture coordinates: they are set to 0");
    // The limit holds for all imported meshes together, because they share one vertex array.
    // Exactly 65536 still fits, with 65535 as the last index.
    if (mesh->vertices.size() + source->mNumVertices > 65536)
        return "'" + path + "': more than 65536 vertices";
    // Face indices count within the source mesh, so they are shifted by what is already there:
    // after 100 vertices, index 3 becomes 103.
    const size_t base = mesh->vertices.size();
    for (unsigned v = 0; v < source->mNumVertices; ++v)
    {
        const aiVector3D& p = source->mVertices[v];
        const aiVector3D& n = made.empty() ? source->mNormals[v] : made[v];
        const aiVector3D t = uvs ? source->mTextureCoords[0][v] : aiVector3D(0, 0, 0);
        // This can fail with part of the vertices already appended. Callers pass the reason on and
        // must not use the mesh then.
        if (!finite(n))
            return which + " has a normal that is not a finite number";
        if (!finite(t))
            return which + " has texture coordinates that are not finite numbers";
        // Assimp counts v from the bottom of the picture, the engine's vertices from the top as in
        // the generated cylinder, so 0.25 becomes 0.75.
        mesh->vertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {t.x, 1.0f - t.y}});
    }
    for (unsigned f = 0; f < source->mNumFaces; ++f)
    {
        const aiFace& face = source->mFaces[f];
        if (face.mNumIndices != 3)
            continue;
        mesh->indices.push_back(uint16_t(base + face.mIndices[0]));
        mesh->indices.push_back(uint16_t(base + face.mIndices[2]));
        mesh->indices.push_back(uint16_t(base + face.mIndices[1]));
    }
    return "";
}

}  // namespace

std::string ImportGltf(const std::string& path, TBuiltMesh* mesh, std::vector<std::string>* warnings)
{
    *mesh = TBuiltMesh();
    Assimp::Importer importer;
    // Node transforms are baked into the vertices, so the node tree can be ignored afterwards.
    // Sorting by primitive type puts points and lines into meshes of their own, which the loop
    // below passes over. The scene belongs to the importer and goes with it, so whatever is needed
    // has to be copied into the mesh.
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                       aiProcess_PreTransformVertices | aiProcess_SortByPType);
    if (!scene || !scene->mRootNode)
        return "cannot import '" + path + "': " + importer.GetErrorString();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        if (scene->mMeshes[m]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)
        {
            const std::string reason = AppendImportedMesh(path, m, scene->mMeshes[m], mesh, warnings);
            if (!reason.empty())
                return reason;
        }
    // Also reached when the file has only points or lines, or no mesh at all.
    if (mesh->indices.empty())
        return "'" + path + "' holds no triangles";
    mesh->UpdateBounds();
    return "";
}

namespace
{
// A glTF (column vectors) matrix in the engine's form: transposed into rows, the translation in the
// fourth row; both are right-handed, so nothing else changes. Products keep their meaning in reverse
// order: A * B becomes E(B) x E(A).
void EngineMatrix(const aiMatrix4x4& a, float out[4][4])
{
    // Assimp names its elements by row letter and column number, so the translation is a4, b4, c4.
    // After the swap a4 stands at out[3][0].
    const float rows[4][4] = {{a.a1, a.a2, a.a3, a.a4}, {a.b1, a.b2, a.b3, a.b4}, {a.c1, a.c2, a.c3, a.c4},
                              {a.d1, a.d2, a.d3, a.d4}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = rows[c][r];
}

// A key of an engine matrix: the rows' lengths are the scale, the rows made unit the rotation.
TAnimationKey KeyOfMatrix(const float m[4][4])
{
    TAnimationKey key{};
    TMatrix rotation = TMatrix::cIdentity;
    for (int r = 0; r < 3; ++r)
    {
        // A row of length 0 has no direction, so the matching identity row is used and the
        // division avoided; the scale keeps the 0.
        const float length = std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
        key.scale[r] = length;
        for (int c = 0; c < 3; ++c)
            rotation.m[r][c] = length > 0 ? m[r][c] / length : (r == c ? 1.0f : 0.0f);
        key.translation[r] = m[3][r];
    }
    key.scale[3] = key.translation[3] = 1.0f;
    TQuaternion q;
    // The quaternion is taken from the unit rows, so that the scale does not get into the
    // rotation.
    q.SetMatrix(rotation);
    key.SetRotation(q);
    return key;
}

// The value of a key list at a time (ticks): the first key before it, the last after it, between
// two keys the interpolation of the pair.
template <class Key, class Value, class Blend>
Value SampleKeys(const Key* keys, unsigned count, double time, Value rest, Blend blend)
{
    // Keys must be in ascending order of time. A channel without keys of this sort gives the rest
    // value.
    if (count == 0)
        return rest;
    if (time <= keys[0].mTime)
        return keys[0].mValue;
    for (unsigned k = 1; k < count; ++k)
        if (time < keys[k].mTime)
        {
            // With keys at 10 and 20, time 15 gives the weight 0.5. Two keys at the same time give
            // no span to divide by, and the earlier one is used.
            const double span = keys[k].mTime - keys[k - 1].mTime;
            const float w = span > 0 ? float((time - keys[k - 1].mTime) / span) : 0.0f;
            return blend(keys[k - 1].mValue, keys[k].mValue, w);
        }
    return keys[count - 1].mValue;
}

// The scene's animations of the skeleton's joints, sampled at the frame rate.
std::string ImportAnimations(const std::string& path, const aiScene* scene, const std::map<std::string, int>& jointOf,
                             const std::vector<aiMatrix4x4>& prefixes, std::vector<TBuiltAnimation>* out)
{
    // Keys are stored track by track with frames + 1 in each, so frame f of track t is at t *
    // (frames + 1) + f. Prefixes are indexed by joint number, like the skeleton's joints.
    for (unsigned a = 0; a < scene->mNumAnimations; ++a)
    {
        const aiAnimation* source = scene->mAnimations[a];
        TBuiltAnimation built;
        // An animation without a name is called by its number, such as "animation0". Names must
        // differ because WriteSkin builds the resource names from them.
        built.name = source->mName.length ? source->mName.C_Str() : "animation" + std::to_string(a);
        for (const TBuiltAnimation& other : *out)
            if (other.name == built.name)
                return "'" + path + "': two animations are named '" + built.name + "'";
        // A file that states no tick rate is read at 25 ticks a second.
        const double ticks = source->mTicksPerSecond > 0 ? source->mTicksPerSecond : 25.0;
        const double seconds = source->mDuration / ticks;
        // Tested on the floating point value, before the rounding to int below could overflow. A
        // negative or non-finite length ends here as well.
        if (!std::isfinite(seconds) || seconds < 0 || seconds * kBuiltAnimationFrameRate > kBuiltAnimationMaxFrames)
            return "'" + path + "': animation '" + built.name + "' lasts longer than ten minutes";
        // Rounded to the nearest whole frame. A length of 0 gives 0 frames and still one key for
        // each track.
        built.frames = int(std::lround(seconds * kBuiltAnimationFrameRate));
        for (unsigned c = 0; c < source->mNumChannels; ++c)
        {
            const aiNodeAnim* channel = source->mChannels[c];
            auto joint = jointOf.find(channel->mNodeName.C_Str());
            // Passed over are channels of nodes that are not joints, joints numbered beyond the
            // track limit, and a second channel for a joint that already has a track. Each joint
            // therefore has at most one track, and the track count stays within the limit too.
            if (joint == jointOf.end() || joint->second >= kAnimationMaxTracks ||
                std::find(built.trackJoints.begin(), built.trackJoints.end(), joint->second) != built.trackJoints.end())
                continue;
            // The search succeeds, since jointOf holds only names taken from nodes of this scene.
            // The node's own transform then fills in for whichever of scale, rotation and position
            // has no keys.
            const aiNode* node = scene->mRootNode->FindNode(channel->mNodeName);
            aiVector3D restScale(1, 1, 1), restPosition;
            aiQuaternion restRotation;
            node->mTransformation.Decompose(restScale, restRotation, restPosition);
            built.trackJoints.push_back(joint->second);
            // The end frame is included, hence the one key more than frames.
            for (int f = 0; f <= built.frames; ++f)
            {
                // From frame to seconds to the file's ticks: at 30 frames and 1000 ticks a second,
                // frame 15 would be tick 500.
                const double time = double(f) / kBuiltAnimationFrameRate * ticks;
                const auto lerp = [](const aiVector3D& x, const aiVector3D& y, float w) { return x + (y - x) * w; };
                const aiVector3D scale =
                    SampleKeys(channel->mScalingKeys, channel->mNumScalingKeys, time, restScale, lerp);
                const aiVector3D position =
                    SampleKeys(channel->mPositionKeys, channel->mNumPositionKeys, time, restPosition, lerp);
                // Rotations are blended along the arc between the two keys; adding parts as for
                // positions would change the speed of the turn and the quaternion's length.
                const aiQuaternion rotation = SampleKeys(
                    channel->mRotationKeys, channel->mNumRotationKeys, time, restRotation,
                    [](const aiQuaternion& x, const aiQuaternion& y, float w) {
                        aiQuaternion q;
                        aiQuaternion::Interpolate(q, x, y, w);
                        return q.Normalize();
                    });
                // The same product as for the joint's rest matrix, with the sampled transform in
                // place of the node's own. A key equal to the node's transform thus gives the rest
                // pose.
                const aiMatrix4x4 relative = prefixes[size_t(joint->second)] * aiMatrix4x4(scale, rotation, position);
                float m[4][4];
                EngineMatrix(relative, m);
                for (const auto& row : m)
                    for (float v : row)
                        if (!std::isfinite(v))
                            return "'" + path + "': animation '" + built.name + "' has a key that is not a finite number";
                built.keys.push_back(KeyOfMatrix(m));
            }
        }
        out->push_back(std::move(built));
    }
    return "";
}
}  // namespace

std::string ImportSkinnedGltf(const std::string& path, TBuiltMesh* mesh, std::vector<std::string>* warnings)
{
    *mesh = TBuiltMesh();
    Assimp::Importer importer;
    // Unlike in ImportGltf the vertices are not pre-transformed, as that would fold up the node
    // tree that the joints and animations are made from.
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
    if (!scene || !scene->mRootNode)
        return "cannot import '" + path + "': " + importer.GetErrorString();
    TBuiltSkin& skin = mesh->skin;
    std::vector<std::string> boneNames;
    std::map<std::string, aiMatrix4x4> offsets;
    // For each vertex of the combined mesh, the weight and bone index of every influence, gathered
    // first and cut to four afterwards.
    std::vector<std::vector<std::pair<float, uint8_t>>> influences;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh* source = scene->mMeshes[m];
        if (!(source->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        if (!source->HasBones())
            return "'" + path + "': mesh " + std::to_string(m) + " has no bones (the mesh_skinned layout needs them)";
        const size_t base = mesh->vertices.size();
        const std::string reason = AppendImportedMesh(path, m, source, mesh, warnings);
        if (!reason.empty())
            return reason;
        // Grows with the vertices and keeps the lists of earlier meshes.
        influences.resize(mesh->vertices.size());
        for (unsigned b = 0; b < source->mNumBones; ++b)
        {
            const aiBone* bone = source->mBones[b];
            const std::string name = bone->mName.C_Str();
            // Bones are matched by name across the meshes, so two meshes that hang on the same
            // bone share one index.
            auto found = std::find(boneNames.begin(), boneNames.end(), name);
            if (found == boneNames.end())
            {
                // Bone indices are stored in a byte, so the palette size must not go above 256.
                if (boneNames.size() == size_t(kSkeletonPaletteSize))
                    return "'" + path + "': more than " + std::to_string(kSkeletonPaletteSize) + " bones";
                boneNames.push_back(name);
                offsets[name] = bone->mOffsetMatrix;
                // Adding a name may move the vector's storage, so the position is taken anew
                // instead of using the old iterator.
                found = boneNames.end() - 1;
            }
            const uint8_t index = uint8_t(found - boneNames.begin());
            for (unsigned w = 0; w < bone->mNumWeights; ++w)
                if (!std::isfinite(bone->mWeights[w].mWeight))
                    return "'" + path + "': bone '" + name + "' has a weight that is not a finite number";
                else if (bone->mWeights[w].mWeight > 0 && bone->mWeights[w].mVertexId < source->mNumVertices)
                    influences[base + bone->mWeights[w].mVertexId].push_back({bone->mWeights[w].mWeight, index});
        }
    }
    if (mesh->indices.empty())
        return "'" + path + "' holds no triangles";

    // The strongest four influences of each vertex, scaled to sum 1.
    for (size_t v = 0; v < influences.size(); ++v)
    {
        std::vector<std::pair<float, uint8_t>>& list = influences[v];
        // Strongest first. The stable sort keeps equal weights in the order they were found, so
        // the same file gives the same bytes each time.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (list.size() > 4)
            list.resize(4);
        // For 0.5, 0.3, 0.1, 0.06 and 0.04 the last is dropped, the sum is 0.96 and the first
        // weight becomes about 0.521.
        float sum = 0;
        for (const auto& [weight, bone] : list)
            sum += weight;
        if (list.empty() || !(sum > 0))
            return "'" + path + "': vertex " + std::to_string(v) + " has no bone weights";
        // Places left over keep weight 0 and bone 0, which adds nothing to the vertex.
        std::array<float, 4> weights = {0, 0, 0, 0};
        std::array<uint8_t, 4> bones = {0, 0, 0, 0};
        for (size_t k = 0; k < list.size(); ++k)
        {
            weights[k] = list[k].first / sum;
            bones[k] = list[k].second;
        }
        skin.weights.push_back(weights);
        skin.bones.push_back(bones);
    }

    // The joints: the bones' nodes and the nodes between them, parents first (depth first through the
    // scene), each placed relative to the nearest joint above it.
    // Every bone has its offset matrix, by its name.
    const auto isBone = [&](const aiNode* node) { return offsets.count(node->mName.C_Str()) != 0; };
    std::map<const aiNode*, bool> needed;
    // Marks a node when it or something below it is a bone. The call to mark stands before the ||,
    // because the other way round the first marked child would keep its later siblings from being
    // visited.
    std::function<bool(const aiNode*)> mark = [&](const aiNode* node) {
        bool below = false;
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            below = mark(node->mChildren[c]) || below;
        return needed[node] = isBone(node) || below;
    };
    mark(scene->mRootNode);
    // Only the part of the tree from the topmost bone down: the scene root and the mesh's nodes above
    // the skeleton are not joints.
    std::map<std::string, int> jointOf;
    // Per joint, what stands between its parent joint and its own node transform: its rest matrix is
    // prefix x transform, and so is each animated matrix.
    std::vector<aiMatrix4x4> prefixes;
    // The walk cannot return a text, so it leaves one here, and the loops over children stop once
    // it is set.
    std::string reason;
    // Carries two matrices down: parentGlobal is that of the node directly above, jointGlobal that
    // of the nearest joint above. parentJoint is -1 while there is no joint yet, and inside turns
    // true at the topmost bone and stays so for everything below it.
    std::function<void(const aiNode*, const aiMatrix4x4&, int, const aiMatrix4x4&, bool)> walk =
        [&](const aiNode* node, const aiMatrix4x4& parentGlobal, int parentJoint, const aiMatrix4x4& jointGlobal,
            bool inside) {
            const aiMatrix4x4 global = parentGlobal * node->mTransformation;
            const bool bone = isBone(node);
            inside = inside || bone;
            int joint = parentJoint;
            aiMatrix4x4 placed = jointGlobal;
            if (inside && needed[node])
            {
                // Joint numbers are narrowed to a byte for boneJoints, so this limit must not go
                // above 256 either.
                if (skin.joints.size() == size_t(kSkeletonMaxJoints))
                {
                    reason = "'" + path + "': more than " + std::to_string(kSkeletonMaxJoints) + " joints";
                    return;
                }
                TSkinJoint j;
                j.name = node->mName.C_Str();
                j.parent = parentJoint;
                // Below a joint the two matrices cancel out to the identity. A topmost joint
                // instead takes over the transforms of all nodes above it: under a node scaled by
                // 0.01 its prefix holds that 0.01. Inverse() changes the matrix it is called on,
                // hence the copy.
                const aiMatrix4x4 prefix =
                    parentJoint >= 0 ? aiMatrix4x4(jointGlobal).Inverse() * parentGlobal : parentGlobal;
                aiMatrix4x4 relative = prefix * node->mTransformation;
                EngineMatrix(relative, j.rest);
                // A node between bones has no offset matrix in the file, so its inverse bind comes
                // from its place in the scene.
                aiMatrix4x4 inverseBind = bone ? offsets[j.name] : aiMatrix4x4(global).Inverse();
                EngineMatrix(inverseBind, j.inverseBind);
                // Bones and animation channels find their joints by name, so a name used twice
                // would be ambiguous.
                if (jointOf.count(j.name))
                {
                    reason = "'" + path + "': two joints are named '" + j.name + "'";
                    return;
                }
                // The number is the joint's position in the list, taken before it is added. A
                // parent is added before its children, so its number is the smaller one.
                joint = int(skin.joints.size());
                jointOf[j.name] = joint;
                skin.joints.push_back(j);
                prefixes.push_back(prefix);
                placed = global;
            }
            for (unsigned c = 0; c < node->mNumChildren && reason.empty(); ++c)
                if (needed[node->mChildren[c]])
                    walk(node->mChildren[c], global, joint, placed, inside);
        };
    // Starts at the root with identity matrices, no joint above and outside the skeleton.
    walk(scene->mRootNode, aiMatrix4x4(), -1, aiMatrix4x4(), false);
    if (!reason.empty())
        return reason;
    // Translates the bone index in the vertices into a joint number. The two differ, as bones are
    // numbered in the order the meshes name them and joints by the walk through the tree.
    for (const std::string& name : boneNames)
    {
        auto found = jointOf.find(name);
        if (found == jointOf.end())
            return "'" + path + "': bone '" + name + "' names no node of the scene";
        skin.boneJoints.push_back(uint8_t(found->second));
    }
    mesh->UpdateBounds();
    // Comes last, because it needs the joint numbers and the prefixes that the walk has filled in.
    return ImportAnimations(path, scene, jointOf, prefixes, &skin.animations);
}

// The vertex data as it goes into the resource. Unskinned vertices are taken over byte for byte;
// skinned ones are put together from the vertex, its weights and its bones.
std::vector<uint8_t> TBuiltMesh::VertexBytes() const
{
    if (!IsSkinned())
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(vertices.data()),
                                    reinterpret_cast<const uint8_t*>(vertices.data() + vertices.size()));
    // The skin must hold one entry of weights and bones for each vertex, which ImportSkinnedGltf
    // sees to by refusing a vertex without weights.
    std::vector<uint8_t> bytes(vertices.size() * sizeof(TSkinnedVertex));
    for (size_t v = 0; v < vertices.size(); ++v)
    {
        TSkinnedVertex s;
        s.base = vertices[v];
        std::memcpy(s.weights, skin.weights[v].data(), sizeof(s.weights));
        std::memcpy(s.bones, skin.bones[v].data(), sizeof(s.bones));
        std::memcpy(&bytes[v * sizeof(TSkinnedVertex)], &s, sizeof(s));
    }
    return bytes;
}

// The first three elements are also the whole layout of an unskinned mesh, as WriteMeshes passes
// the same array with a count of 3. New elements therefore belong after them.
void SkinnedLayoutElements(TVertexElementEntry elements[5])
{
    elements[0] = {TName("__Pos"), kUsagePosition, kTypeFloat3, 0};
    elements[1] = {TName("__Normal"), kUsageNormal, kTypeFloat3, 0};
    elements[2] = {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0};
    elements[3] = {TName("__BlendWeight"), kUsageBlendWeight, kTypeFloat4, 0};
    elements[4] = {TName("__BlendIndices"), kUsageBlendIndices, kTypeUByte4, 0};
}

// A skinned entry is imported whatever its shape says; otherwise an empty shape means import from
// the file. Returns the builder's text, empty on success, and generated shapes give no warnings.
std::string BuildMesh(const TMeshEntry& e, TBuiltMesh* mesh, std::vector<std::string>* warnings)
{
    if (e.skinned)
        return ImportSkinnedGltf(e.sourcePath, mesh, warnings);
    return e.shape.empty() ? ImportGltf(e.sourcePath, mesh, warnings) : GenerateShape(e.shape, e.size, e.segments, mesh);
}

namespace
{
// The skeleton data of a skinned mesh and the binding of its bones, made with the skeleton manager's
// classes; on a node, a skeleton with its pose there, which the mesh draws with.
int WriteSkin(const TMeshEntry& e, const TBuiltSkin& skin, TMeshData* d, TNode* node, TMesh* mesh,
              TRepositoryWriter* writer)
{
    TSkeletonData* data = gSkeletonManager->CreateSkeletonData(TName(e.name.c_str()));
    data->jointCount = int32_t(skin.joints.size());
    // The order of the joints is kept, because the parents, boneJoints and trackJoints all refer
    // to joints by position. A topmost joint keeps the parent -1.
    for (size_t j = 0; j < skin.joints.size(); ++j)
    {
        TSkeletonJoint& joint = data->joints[j];
        joint.name = TName(skin.joints[j].name.c_str());
        joint.parent = int16_t(skin.joints[j].parent);
        std::memcpy(&joint.inverseBind, skin.joints[j].inverseBind, sizeof(joint.inverseBind));
        std::memcpy(&joint.rest, skin.joints[j].rest, sizeof(joint.rest));
    }
    if (writer->AddResource(data, nullptr, 0, 0) != 0)
        return 1;
    TSkeletonMeshData* binding = gSkeletonManager->CreateSkeletonMeshData();
    // Ties the mesh's bone indices to the skeleton's joints. The mesh data points to the binding,
    // and the binding back to the mesh data and on to the skeleton data.
    binding->pMeshData = d;
    binding->pSkeletonData = data;
    binding->boneCount = int32_t(skin.boneJoints.size());
    std::copy(skin.boneJoints.begin(), skin.boneJoints.end(), binding->boneJoint);
    d->pSkeletonMeshData = binding;
    d->AddDependency(data, 0);
    // Without a node just the shared data is written: no skeleton, pose or animation is made, and
    // the mesh argument, null in that case, is not touched.
    if (!node)
        return 0;
    TSkeleton* skeleton = gSkeletonManager->CreateSkeleton();
    // The pose is a resource of its own without data, named after the mesh, such as "Hero pose"
    // for a mesh "Hero".
    TSkeletonPose* pose = gSkeletonManager->CreatePose(TName((e.name + " pose").c_str()));
    pose->pSkeleton = skeleton;
    pose->jointCount = data->jointCount;
    pose->controllerCount = 0;
    if (writer->AddResource(pose, nullptr, 0, 0) != 0)
        return 1;
    skeleton->pSkeletonData = data;
    skeleton->pSkeletonPose = pose;
    node->AddObject(skeleton);
    mesh->pSkeleton = skeleton;
    for (const TBuiltAnimation& a : skin.animations)
    {
        // Named by mesh and animation, such as "Hero.walk", so that two meshes may both have a
        // "walk".
        TAnimationData* keys = gAnimationManager->CreateAnimationData(TName((e.name + "." + a.name).c_str()));
        keys->frameCount = a.frames;
        // Tracks stay in the order of trackJoints, which is also the order of the keys in a.keys.
        keys->trackCount = int32_t(a.trackJoints.size());
        for (size_t t = 0; t < a.trackJoints.size(); ++t)
            keys->trackNames[t] = data->joints[a.trackJoints[t]].name;
        keys->motionKey.rotation[3] = 32767;
        keys->motionKey.translation[3] = 1.0f;
        for (float& s : keys->motionKey.scale)
            s = 1.0f;
        // The keys are written as they lie in memory, tracks x (frames + 1) of them.
        if (writer->AddResource(keys, a.keys.data(), uint32_t(a.keys.size() * sizeof(TAnimationKey)), 0) != 0)
            return 1;
        TAnimation* animation = gAnimationManager->CreateAnimation();
        animation->pSkeleton = skeleton;
        animation->pAnimationData = keys;
        animation->frameRate = kBuiltAnimationFrameRate;
        animation->loop = 1;
        // The reverse of trackJoints, from joint to track: for joints {4, 7} entry 7 becomes 1.
        // The track limit that the import puts on joint numbers bounds the index here.
        for (size_t t = 0; t < a.trackJoints.size(); ++t)
            animation->jointTrack[a.trackJoints[t]] = uint8_t(t);
    }
    return 0;
}
}  // namespace

// Builds each mesh entry and adds its records. A mesh that cannot be built is reported and passed
// over, so one run shows the faults of all of them; a failure while writing ends the run at once,
// before the managers are listed in owners.
int WriteMeshes(const TManifest& m, const std::map<std::string, TNode*>& nodes, TRepositoryWriter* writer,
                const TDependencyObjects* dependencies, TCompileResult* result, std::vector<TClusterManager*>* owners)
{
    TVertexFormat layout, skinnedLayout;
    TVertexElementEntry elements[5];
    SkinnedLayoutElements(elements);
    layout.Set(3, elements);
    skinnedLayout.Set(5, elements);
    bool meshes = false, skins = false, animations = false;
    for (const TMeshEntry& e : m.meshes)
    {
        TBuiltMesh built;
        // Noted before the import, so the file counts as an input even if reading it fails.
        if (e.shape.empty())
            result->inputs.push_back(e.sourcePath);
        std::vector<std::string> warnings;
        const std::string reason = BuildMesh(e, &built, &warnings);
        for (const std::string& warning : warnings)
            result->warnings.push_back({m.file, e.line, "mesh '" + e.name + "': " + warning});
        if (!reason.empty())
        {
            result->errors.push_back({m.file, e.line, "mesh '" + e.name + "': " + reason});
            continue;
        }
        TMeshData* d = gMeshManager->CreateMeshData(TName(e.name.c_str()));
        d->SetVertexLayout(built.IsSkinned() ? &skinnedLayout : &layout);
        d->vertexCount = int32_t(built.vertices.size());
        d->indexCount = int32_t(built.indices.size());
        d->surfaceCount = 1;
        // One surface spans the whole mesh. A box gives 24 vertices and 36 / 3 = 12 triangles.
        d->surfaces[0] = {0, 0, uint32_t(d->vertexCount), 0, uint32_t(d->indexCount / 3), nullptr};
        // A material found in the manager is also added as a dependency of the mesh data. One
        // found among the dependencies is just pointed to, and without dependencies the surface
        // has no material.
        if (!e.material.empty())
        {
            // A material of a dependency is named without a resource link.
            if (TMaterial* material = gMaterialManager->FindMaterial(TName(e.material.c_str())))
            {
                d->surfaces[0].pMaterial = material;
                d->AddDependency(material, 0);
            }
            else
                d->surfaces[0].pMaterial = dependencies ? dependencies->FindMaterial(e.material) : nullptr;
        }
        if (e.castsShadow)
            d->flags |= kMeshDataRenderFlag;
        d->box.Set(TVector(built.minimum[0], built.minimum[1], built.minimum[2], 1),
                   TVector(built.maximum[0], built.maximum[1], built.maximum[2], 1));
        std::vector<uint8_t> parts[2];
        // Vertices first, then indices; the stored bytes keep this order.
        parts[0] = built.VertexBytes();
        parts[1].assign(reinterpret_cast<const uint8_t*>(built.indices.data()),
                        reinterpret_cast<const uint8_t*>(built.indices.data() + built.indices.size()));
        std::vector<uint8_t> stored;
        for (int k = 0; k < 2; ++k)
        {
            // The two parts are packed separately and their packed sizes recorded, as the end of
            // the vertices can no longer be worked out from the vertex count.
            if (e.compressed)
            {
                DArray<uint8_t, 0> packed;
                TRepositoryWriter::CompressResourceBytes(parts[k].data(), uint32_t(parts[k].size()), &packed);
                parts[k].assign(packed.data, packed.data + packed.count);
                (k == 0 ? d->storedVertexSize : d->storedIndexSize) = uint32_t(parts[k].size());
            }
            stored.insert(stored.end(), parts[k].begin(), parts[k].end());
        }
        if (writer->AddResource(d, stored.data(), uint32_t(stored.size()), 0) != 0)
        {
            result->errors.push_back({m.file, e.line, "mesh '" + e.name + "': the data cannot be written"});
            return 1;
        }
        // What the engine's loader will check of the record.
        if (const char* refused = CheckMeshData(d, d->dataSize))
        {
            result->errors.push_back({m.file, e.line, "mesh '" + e.name + "': " + refused});
            return 1;
        }
        // The entry's node must be one of the given nodes, since at() throws otherwise. With no
        // node named, just the mesh data is written and no mesh is placed.
        TNode* node = e.node.empty() ? nullptr : nodes.at(e.node);
        TMesh* mesh = node ? gMeshManager->CreateMesh(d) : nullptr;
        if (node)
            node->AddObject(mesh);
        if (built.IsSkinned())
        {
            if (WriteSkin(e, built.skin, d, node, mesh, writer) != 0)
            {
                result->errors.push_back({m.file, e.line, "mesh '" + e.name + "': the skeleton cannot be written"});
                return 1;
            }
            skins = true;
            // WriteSkin makes animations only for a mesh on a node, so the animation manager is
            // needed only then.
            animations = animations || (node && !built.skin.animations.empty());
        }
        meshes = true;
    }
    // A manager is listed only if something was made with it, and once however many meshes used
    // it.
    if (meshes)
        owners->push_back(gDxMeshManager);
    if (skins)
        owners->push_back(gSkeletonManager);
    if (animations)
        owners->push_back(gAnimationManager);
    // Judges the whole list of errors, so errors already in the result before this call also lead
    // to 1.
    return result->errors.empty() ? 0 : 1;
}
