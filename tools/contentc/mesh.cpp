// Generated shapes and glTF import of the content compiler.

#include "mesh.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>

#include "compiler.h"
#include "directx/render/dxmesh.h"
#include "dependencies.h"
#include "engine/render/material.h"
#include "engine/system/node.h"
#include "engine/system/repositorywriter.h"

namespace
{
const float kPi = 3.14159265358979f;

void Cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

uint16_t AddVertex(TBuiltMesh* mesh, float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    mesh->vertices.push_back({{x, y, z}, {nx, ny, nz}, {u, v}});
    return uint16_t(mesh->vertices.size() - 1);
}

// A quad of four new vertices (corners in order around it) facing along the normal.
void AddQuad(TBuiltMesh* mesh, const float corners[4][3], const float normal[3])
{
    static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    uint16_t first = 0;
    for (int k = 0; k < 4; ++k)
    {
        const uint16_t i = AddVertex(mesh, corners[k][0], corners[k][1], corners[k][2], normal[0], normal[1],
                                     normal[2], uv[k][0], uv[k][1]);
        if (k == 0)
            first = i;
    }
    mesh->AddTriangle(first, uint16_t(first + 1), uint16_t(first + 2));
    mesh->AddTriangle(first, uint16_t(first + 2), uint16_t(first + 3));
}

void Box(TBuiltMesh* mesh, float sx, float sy, float sz)
{
    const float h[3] = {sx / 2, sy / 2, sz / 2};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2)
        {
            float normal[3] = {0, 0, 0};
            normal[axis] = float(side);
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
    const int rings = segments / 2 < 2 ? 2 : segments / 2;
    for (int r = 0; r <= rings; ++r)
    {
        const float theta = kPi * float(r) / float(rings);
        for (int s = 0; s <= segments; ++s)
        {
            const float phi = 2 * kPi * float(s) / float(segments);
            const float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            AddVertex(mesh, n[0] * radius, n[1] * radius, n[2] * radius, n[0], n[1], n[2], float(s) / float(segments),
                      float(r) / float(rings));
        }
    }
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            const uint16_t a = uint16_t(r * row + s), b = uint16_t(a + 1), c = uint16_t(a + row), d = uint16_t(c + 1);
            if (r > 0)
                mesh->AddTriangle(a, b, c);
            if (r < rings - 1)
                mesh->AddTriangle(b, d, c);
        }
}

void Cylinder(TBuiltMesh* mesh, float radius, float height, int segments)
{
    const float h = height / 2;
    for (int s = 0; s <= segments; ++s)
    {
        const float phi = 2 * kPi * float(s) / float(segments);
        const float x = std::cos(phi), z = std::sin(phi);
        AddVertex(mesh, x * radius, -h, z * radius, x, 0, z, float(s) / float(segments), 1);
        AddVertex(mesh, x * radius, h, z * radius, x, 0, z, float(s) / float(segments), 0);
    }
    for (int s = 0; s < segments; ++s)
    {
        const uint16_t a = uint16_t(2 * s), b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
        mesh->AddTriangle(a, b, c);
        mesh->AddTriangle(b, d, c);
    }
    for (int cap = -1; cap <= 1; cap += 2)
    {
        const uint16_t centre = AddVertex(mesh, 0, cap * h, 0, 0, float(cap), 0, 0.5f, 0.5f);
        for (int s = 0; s <= segments; ++s)
        {
            const float phi = 2 * kPi * float(s) / float(segments);
            const float x = std::cos(phi), z = std::sin(phi);
            AddVertex(mesh, x * radius, cap * h, z * radius, 0, float(cap), 0, 0.5f + x / 2, 0.5f - z / 2);
        }
        for (int s = 0; s < segments; ++s)
            mesh->AddTriangle(centre, uint16_t(centre + 1 + s), uint16_t(centre + 2 + s));
    }
}
}  // namespace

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
    float facing = 0;
    for (int k = 0; k < 3; ++k)
        facing += n[k] * (va.normal[k] + vb.normal[k] + vc.normal[k]);
    indices.push_back(a);
    indices.push_back(facing < 0 ? c : b);
    indices.push_back(facing < 0 ? b : c);
}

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

std::string GenerateShape(const std::string& shape, const std::vector<float>& size, int segments, TBuiltMesh* mesh)
{
    *mesh = TBuiltMesh();
    const size_t needed = shape == "plane" ? 2 : shape == "box" ? 3 : shape == "sphere" ? 1 : shape == "cylinder" ? 2 : 0;
    if (needed == 0)
        return "unknown shape '" + shape + "' (plane, box, sphere, cylinder)";
    if (size.size() != needed)
        return "a " + shape + " needs 'size' of " + std::to_string(needed) + (needed == 1 ? " number" : " numbers");
    for (float s : size)
        if (!(s > 0))
            return "the sizes of a " + shape + " must be above 0";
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

std::string ImportGltf(const std::string& path, TBuiltMesh* mesh)
{
    *mesh = TBuiltMesh();
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                       aiProcess_PreTransformVertices | aiProcess_SortByPType);
    if (!scene || !scene->mRootNode)
        return "cannot import '" + path + "': " + importer.GetErrorString();
    size_t triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh* source = scene->mMeshes[m];
        if (!(source->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        if (!source->HasNormals())
            return "'" + path + "': mesh " + std::to_string(m) + " has no normals (the mesh layout needs them)";
        if (!source->HasTextureCoords(0))
            return "'" + path + "': mesh " + std::to_string(m) +
                   " has no texture coordinates (the mesh layout needs them)";
        if (mesh->vertices.size() + source->mNumVertices > 65536)
            return "'" + path + "': more than 65536 vertices";
        const size_t base = mesh->vertices.size();
        for (unsigned v = 0; v < source->mNumVertices; ++v)
        {
            // glTF is right-handed: z turns around, and so does the winding.
            const aiVector3D& p = source->mVertices[v];
            const aiVector3D& n = source->mNormals[v];
            const aiVector3D& t = source->mTextureCoords[0][v];
            mesh->vertices.push_back({{p.x, p.y, -p.z}, {n.x, n.y, -n.z}, {t.x, 1.0f - t.y}});
        }
        for (unsigned f = 0; f < source->mNumFaces; ++f)
        {
            const aiFace& face = source->mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            mesh->indices.push_back(uint16_t(base + face.mIndices[0]));
            mesh->indices.push_back(uint16_t(base + face.mIndices[2]));
            mesh->indices.push_back(uint16_t(base + face.mIndices[1]));
            ++triangles;
        }
    }
    if (triangles == 0)
        return "'" + path + "' holds no triangles";
    mesh->UpdateBounds();
    return "";
}

std::string BuildMesh(const TMeshEntry& e, TBuiltMesh* mesh)
{
    return e.shape.empty() ? ImportGltf(e.sourcePath, mesh) : GenerateShape(e.shape, e.size, e.segments, mesh);
}

int WriteMeshes(const TManifest& m, const std::map<std::string, TNode*>& nodes, TRepositoryWriter* writer,
                const TDependencyObjects* dependencies, TCompileResult* result, TClusterManager** owner)
{
    *owner = nullptr;
    TVertexFormat layout;
    const TVertexElementEntry elements[3] = {{TName("__Pos"), kUsagePosition, kTypeFloat3, 0},
                                             {TName("__Normal"), kUsageNormal, kTypeFloat3, 0},
                                             {TName("__TexCoord"), kUsageTexCoord, kTypeFloat2, 0}};
    layout.Set(3, elements);
    for (const TMeshEntry& e : m.meshes)
    {
        TBuiltMesh built;
        if (e.shape.empty())
            result->inputs.push_back(e.sourcePath);
        const std::string reason = BuildMesh(e, &built);
        if (!reason.empty())
        {
            result->errors.push_back({m.file, e.line, "mesh '" + e.name + "': " + reason});
            continue;
        }
        TMeshData* d = gMeshManager->CreateMeshData(TName(e.name.c_str()));
        d->SetVertexLayout(&layout);
        d->vertexCount = int32_t(built.vertices.size());
        d->indexCount = int32_t(built.indices.size());
        d->surfaceCount = 1;
        d->surfaces[0] = {0, 0, uint32_t(d->vertexCount), 0, uint32_t(d->indexCount / 3), nullptr};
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
        d->box.Set(TVector(built.minimum[0], built.minimum[1], built.minimum[2], 1),
                   TVector(built.maximum[0], built.maximum[1], built.maximum[2], 1));
        std::vector<uint8_t> parts[2];
        parts[0].assign(reinterpret_cast<const uint8_t*>(built.vertices.data()),
                        reinterpret_cast<const uint8_t*>(built.vertices.data() + built.vertices.size()));
        parts[1].assign(reinterpret_cast<const uint8_t*>(built.indices.data()),
                        reinterpret_cast<const uint8_t*>(built.indices.data() + built.indices.size()));
        std::vector<uint8_t> stored;
        for (int k = 0; k < 2; ++k)
        {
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
        if (!e.node.empty())
            nodes.at(e.node)->AddObject(gMeshManager->CreateMesh(d));
        *owner = gDxMeshManager;
    }
    return result->errors.empty() ? 0 : 1;
}
