#include "terrain.h"

#include <cmath>
#include <cstdio>
#include <png.h>

#include <algorithm>

#include "compiler.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "tablereader.h"

const char* const kTerrainKinds = "terrain, terrain_patch";

namespace
{
std::map<const TManifest*, TTerrainEntries> sEntries;

void ReadTerrains(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "terrain", m->file, errors))
    {
        TTerrainEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "terrain", m->file, e.line, errors);
        r.String("node", &e.node, true);
        if (!r.String("file", &e.file, false))
            e.file = m->name + ".terrain";
        r.Numbers("size", e.size, 3);
        r.Integer("samples_per_metre", &e.samplesPerMetre, false);
        if (r.String("heights", &e.heights, false))
            e.heightsPath = ResolvePath(m, e.heights);
        r.Finish();
        if (e.samplesPerMetre < 1 || e.samplesPerMetre > 128)
            r.Error(e.line, "terrain: 'samples_per_metre' must lie in 1..128");
        else if (e.size[0] * float(e.samplesPerMetre) < 2.0f || e.size[2] * float(e.samplesPerMetre) < 2.0f ||
                 e.size[0] * float(e.samplesPerMetre) > 65536.0f || e.size[2] * float(e.samplesPerMetre) > 65536.0f)
            r.Error(e.line, "terrain: 'size' must give 2 .. 65536 samples along x and z");
        if (e.file.find('/') != std::string::npos || e.file.size() > 63)
            r.Error(e.line, "terrain: 'file' must be a file name of at most 63 characters beside the repository");
        if (!TerrainEntries(*m).terrains.empty())
            r.Error(e.line, "terrain: at most one terrain in a manifest");
        TerrainEntries(*m).terrains.push_back(e);
    }
}

void ReadPatches(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "terrain_patch", m->file, errors))
    {
        TTerrainPatchEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "terrain_patch", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("body", &e.body, false);
        r.Number("radius", &e.radius);
        r.Number("move_threshold", &e.moveThreshold);
        r.Finish();
        if (!(e.radius > 0.0f) || !(e.moveThreshold >= 0.0f))
            r.Error(e.line, "terrain_patch: 'radius' must be above 0 and 'move_threshold' not below 0");
        TerrainEntries(*m).patches.push_back(e);
    }
}

// Heights of a terrain being created: the PNG's values stretched over its samples.
struct THeightImage
{
    int width = 0, height = 0;
    std::vector<uint16_t> values;
    int columns = 0, rows = 0;

    float Value(int x, int y) const { return float(values[size_t(y) * size_t(width) + size_t(x)]); }
    static float At(void* user, int column, int row)
    {
        const THeightImage* image = static_cast<const THeightImage*>(user);
        const float u = image->columns > 1 ? float(column) * float(image->width - 1) / float(image->columns - 1) : 0.0f;
        const float v = image->rows > 1 ? float(row) * float(image->height - 1) / float(image->rows - 1) : 0.0f;
        const int x = std::min(int(u), image->width - 1), y = std::min(int(v), image->height - 1);
        const int x1 = std::min(x + 1, image->width - 1), y1 = std::min(y + 1, image->height - 1);
        const float fu = u - float(x), fv = v - float(y);
        const float a = image->Value(x, y) + (image->Value(x1, y) - image->Value(x, y)) * fu;
        const float b = image->Value(x, y1) + (image->Value(x1, y1) - image->Value(x, y1)) * fu;
        return (a + (b - a) * fv) * 100.0f / 65535.0f - 50.0f;
    }
};

std::string FolderOf(const char* path)
{
    const std::string p = path;
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}
}  // namespace

TTerrainEntries& TerrainEntries(const TManifest& m)
{
    return sEntries[&m];
}

bool ReadTerrainKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "terrain")
        ReadTerrains(node, m, errors);
    else if (kind == "terrain_patch")
        ReadPatches(node, m, errors);
    else
        return false;
    return true;
}

void CheckTerrainReferences(TManifest* m, std::vector<TContentError>* errors)
{
    std::map<std::string, int> nodes;
    for (const TNodeEntry& n : m->nodes)
        nodes[n.name] = 0;
    std::map<std::string, int> bodies;
    for (const TBodyEntry& b : m->bodies)
        bodies[b.node] = 0;
    for (const TTerrainEntry& t : TerrainEntries(*m).terrains)
        if (!nodes.count(t.node))
            errors->push_back({m->file, t.line, "terrain: no node '" + t.node + "' in this manifest"});
    for (const TTerrainPatchEntry& p : TerrainEntries(*m).patches)
    {
        if (!nodes.count(p.node))
            errors->push_back({m->file, p.line, "terrain_patch: no node '" + p.node + "' in this manifest"});
        if (!p.body.empty() && !bodies.count(p.body))
            errors->push_back({m->file, p.line, "terrain_patch: no body on a node '" + p.body + "' in this manifest"});
    }
}

std::string ReadHeightPng(const std::string& path, int* width, int* height, std::vector<uint16_t>* values)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return "cannot be read";
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string reason;
    std::vector<png_bytep> rows;
    if (!png || !info)
        reason = "libpng cannot start";
    else if (setjmp(png_jmpbuf(png)))
        reason = "not a readable PNG file";
    else
    {
        png_init_io(png, file);
        png_read_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        if (png_get_bit_depth(png, info) != 16 || png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY)
            reason = "heights must be a 16-bit grey PNG";
        else if (w < 1 || h < 1 || w > 16384 || h > 16384)
            reason = "image size out of range";
        else
        {
            *width = int(w);
            *height = int(h);
            std::vector<uint8_t> bytes(size_t(w) * h * 2);
            rows.resize(h);
            for (png_uint_32 y = 0; y < h; ++y)
                rows[y] = bytes.data() + size_t(y) * w * 2;
            png_read_image(png, rows.data());
            values->resize(size_t(w) * h);
            for (size_t i = 0; i < values->size(); ++i)
                (*values)[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return reason;
}

int WriteTerrainObjects(const TManifest& m, std::map<std::string, TNode*>& nodes, TCompileResult* result,
                        std::vector<TClusterManager*>* managers)
{
    const TTerrainEntries& entries = TerrainEntries(m);
    TDynamicTerrainManager* manager = gDynamicTerrainManager;
    for (const TTerrainEntry& e : entries.terrains)
    {
        THeightImage image;
        if (!e.heightsPath.empty())
        {
            result->inputs.push_back(e.heightsPath);
            const std::string reason = ReadHeightPng(e.heightsPath, &image.width, &image.height, &image.values);
            if (!reason.empty())
            {
                result->errors.push_back({m.file, e.line, "terrain: '" + e.heights + "': " + reason});
                return 1;
            }
        }
        TNode* node = nodes[e.node];
        TDynamicTerrain* t = manager->terrains.Add();
        node->AddObject(t);
        // The file is written beside the repository; the record names it as the data root holds it.
        const std::string path = FolderOf(entries.output.c_str()) + "/" + e.file;
        t->name.Set(path.c_str());
        TBoundingBox box;
        box.Set(TVector(0, 0, 0, 1), TVector(e.size[0], e.size[1], e.size[2], 1));
        const TMatrix& world = node->GetWorldMatrix();
        TVector origin = world.GetTranslation();
        image.columns = int(float(e.samplesPerMetre) * e.size[0]);
        image.rows = int(float(e.samplesPerMetre) * e.size[2]);
        const int failed = image.values.empty()
                               ? t->CreateTerrainFile(world, box, int(e.samplesPerMetre), __TerrainNoiseHeight, &origin)
                               : t->CreateTerrainFile(world, box, int(e.samplesPerMetre), THeightImage::At, &image);
        if (failed)
        {
            result->errors.push_back({m.file, e.line, "terrain: '" + path + "' cannot be written"});
            return 1;
        }
        t->name.Set(e.file.c_str());
        // What the run time fills in is empty in the record.
        t->_Release();
        t->_ResetRuntime();
    }
    for (const TTerrainPatchEntry& e : entries.patches)
    {
        TDynamicTerrainCollision* p = manager->patches.Add();
        p->radius = e.radius;
        p->moveThreshold = e.moveThreshold;
        if (!e.body.empty())
            p->pControllerBody = static_cast<TDynamicsBody*>(nodes[e.body]->FindObject(TName("TDynamicsBody")));
        nodes[e.node]->AddObject(p);
    }
    if (!entries.terrains.empty() || !entries.patches.empty())
        managers->push_back(manager);
    return 0;
}
