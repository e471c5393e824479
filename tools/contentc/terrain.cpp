/*
 * Turns the terrain, terrain_patch and grass tables of a manifest into engine objects in three
 * passes that share one record per manifest. ReadTerrainKind fills the record from the TOML and
 * checks each table by itself. CheckTerrainReferences then compares the names with the manifest's
 * nodes, bodies, meshes, textures and effects, and WriteTerrainObjects creates the objects and the
 * terrain file. The last pass looks names up without testing them, so it may run only when the
 * first two gave no errors. The record's output path must be set by then too, as it decides the
 * terrain file's folder.
 */
#include "terrain.h"

#include <cmath>
#include <cstdio>
#include <png.h>

#include <algorithm>
#include <cstring>

#include "compiler.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/grass/grass.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/gamelogic.h"
#include "tablereader.h"

// These are the names ReadTerrainKind compares against; a new kind has to be added in both places.
const char* const kTerrainKinds = "terrain, terrain_patch, grass";

namespace
{
// Keyed by the manifest's address, so a manifest must stay where it is from reading to writing; a
// copy would find an empty record.
std::map<const TManifest*, TTerrainEntries> sTerrainEntries;

// The terrain's texture roles and the place of each among its 15 textures.
struct TTextureRole
{
    const char* name;
    int index;
};
// The layers do not sit in a row: layer1 is at 1 but layer2 at 4, with detail at 3. Places 2 and 9
// to 13 belong to no role, so they get layer0's texture whenever textures are given.
const TTextureRole kTextureRoles[] = {{"layer0", 0}, {"layer1", 1}, {"layer2", 4}, {"layer3", 5}, {"layer4", 6},
                                      {"road", 7},   {"worked", 8}, {"detail", 3}, {"brush", 14}};

// Reports as many problems as it can instead of stopping at the first, and stores the entry even
// then. Only the error list tells whether the entry can be used.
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
        if (r.String("layers", &e.layers, false))
            e.layersPath = ResolvePath(m, e.layers);
        if (const toml::node* textures = r.Field("textures", false))
        {
            // Kept apart from the table's own line so that CheckTerrainReferences can point at the
            // textures when one of their names is unknown.
            e.texturesLine = LineOf(*textures);
            if (const toml::table* roles = textures->as_table())
                for (auto&& [key, value] : *roles)
                {
                    const std::string role(key.str());
                    bool known = false;
                    for (const TTextureRole& k : kTextureRoles)
                        known = known || role == k.name;
                    if (!known)
                        r.Error(e.texturesLine, "terrain: unknown texture role '" + role +
                                                    "' (layer0 .. layer4, road, worked, detail, brush)");
                    else if (!value.is_string() || value.as_string()->get().empty())
                        r.Error(e.texturesLine, "terrain: role '" + role + "' must name a texture");
                    else
                        e.textures[role] = value.as_string()->get();
                }
            else
                r.Error(e.texturesLine, "terrain: 'textures' must be a table of role = texture");
            // WriteTerrainObjects fetches layer0 without a test as soon as one role is stored. An
            // empty map passes, as no textures are set then.
            if (!e.textures.empty() && !e.textures.count("layer0"))
                r.Error(e.texturesLine, "terrain: 'textures' must name 'layer0'");
        }
        if (const toml::node* ploughed = r.Field("ploughed", false))
        {
            const toml::array* list = ploughed->as_array();
            bool good = list != nullptr;
            // Stops at the first bad element, so a list gives one error however many are wrong. A
            // value that is not an array leaves good false and skips the loop.
            for (size_t i = 0; good && i < list->size(); ++i)
            {
                const auto layer = (*list)[i].value<int64_t>();
                // toml++ converts permissively in value(), from a boolean for example, so
                // is_integer is asked as well. The range matters because the number later indexes
                // the five ploughed flags of TLayerImage.
                good = (*list)[i].is_integer() && layer && *layer >= 0 && *layer <= 4;
                if (good)
                    e.ploughed.push_back(*layer);
            }
            if (!good)
                r.Error(LineOf(*ploughed), "terrain: 'ploughed' must list layers 0 .. 4");
        }
        r.Finish();
        // The samples along a side are size times samples per metre: the default 256 m at 2 gives
        // 512, while 0.5 m at 2 gives 1 and is refused. The height along y has no part in this.
        if (e.samplesPerMetre < 1 || e.samplesPerMetre > 128)
            r.Error(e.line, "terrain: 'samples_per_metre' must lie in 1..128");
        else if (e.size[0] * float(e.samplesPerMetre) < 2.0f || e.size[2] * float(e.samplesPerMetre) < 2.0f ||
                 e.size[0] * float(e.samplesPerMetre) > 65536.0f || e.size[2] * float(e.samplesPerMetre) > 65536.0f)
            r.Error(e.line, "terrain: 'size' must give 2 .. 65536 samples along x and z");
        // The name is appended to the repository's folder when writing, so it may not bring a
        // folder of its own. The default name made from the manifest's name is held to the same
        // limit.
        if (e.file.find('/') != std::string::npos || e.file.size() > 63)
            r.Error(e.line, "terrain: 'file' must be a file name of at most 63 characters beside the repository");
        // Tested before the push, so the first table passes and each further one is reported on
        // its own line.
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
        // Written as negated comparisons so that a NaN, which TOML can express, fails as well.
        if (!(e.radius > 0.0f) || !(e.moveThreshold >= 0.0f))
            r.Error(e.line, "terrain_patch: 'radius' must be above 0 and 'move_threshold' not below 0");
        TerrainEntries(*m).patches.push_back(e);
    }
}

// Heights of a terrain being created: the PNG's values stretched over its samples.
struct THeightImage
{
    // The size of the PNG, filled by ReadHeightPng; columns and rows below are the terrain's
    // sample counts, set once the image is read.
    int width = 0, height = 0;
    std::vector<uint16_t> values;
    int columns = 0, rows = 0;

    float Value(int x, int y) const { return float(values[size_t(y) * size_t(width) + size_t(x)]); }
    // Static, with the image behind the user pointer, so that it can be handed to CreateLevels as
    // a plain function. It blends the four pixels around the sample's place in the image.
    static float At(void* user, int column, int row)
    {
        const THeightImage* image = static_cast<const THeightImage*>(user);
        // Maps the first sample to the first pixel and the last to the last. With 4 pixels and 7
        // columns, column 3 gives 3 * 3 / 6 = 1.5, halfway between pixels 1 and 2. A single column
        // would divide by zero and takes pixel 0 instead.
        const float u = image->columns > 1 ? float(column) * float(image->width - 1) / float(image->columns - 1) : 0.0f;
        const float v = image->rows > 1 ? float(row) * float(image->height - 1) / float(image->rows - 1) : 0.0f;
        const int x = std::min(int(u), image->width - 1), y = std::min(int(v), image->height - 1);
        // On the last pixel the right or lower neighbour is the pixel itself, which keeps the
        // reads inside the image.
        const int x1 = std::min(x + 1, image->width - 1), y1 = std::min(y + 1, image->height - 1);
        const float fu = u - float(x), fv = v - float(y);
        const float a = image->Value(x, y) + (image->Value(x1, y) - image->Value(x, y)) * fu;
        const float b = image->Value(x, y1) + (image->Value(x1, y1) - image->Value(x, y1)) * fu;
        // Stretches 0 .. 65535 over -50 .. 50 metres: 0 gives -50, 65535 gives 50, and 32768 lies
        // just above 0.
        return (a + (b - a) * fv) * 100.0f / 65535.0f - 50.0f;
    }
};

// The part before the last slash: "out/farm.db" gives "out", and a bare "farm.db" gives ".". For
// "/farm.db" the result is empty, which still works because the caller appends a slash.
std::string FolderOf(const char* path)
{
    const std::string p = path;
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}
}  // namespace

// Takes one plain table, unlike the other two kinds. An array of tables written [[grass]] is no
// table to toml++ and ends in the error below, so a manifest gets one grass entry at most.
void ReadGrass(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'grass' must be written as a [grass] table"});
        return;
    }
    TGrassEntry e;
    e.line = LineOf(*table);
    TTableReader r(*table, "grass", m->file, e.line, errors);
    r.String("blade", &e.blade, true);
    r.String("texture", &e.texture, true);
    r.String("fill", &e.fill, true);
    if (!r.String("paint", &e.paint, false))
        e.paint = "ShaderMeshPaintGrass";
    r.Finish();
    TerrainEntries(*m).grass.push_back(e);
}

// Creates an empty record at the first request, so callers need no test for manifests without
// terrain. The reference stays valid when other manifests are added, because std::map does not
// move its elements.
TTerrainEntries& TerrainEntries(const TManifest& m)
{
    return sTerrainEntries[&m];
}

// The result tells only whether the kind belongs here. A table with errors still gives true, so
// callers must look at the error list as well.
bool ReadTerrainKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "terrain")
        ReadTerrains(node, m, errors);
    else if (kind == "terrain_patch")
        ReadPatches(node, m, errors);
    else if (kind == "grass")
        ReadGrass(node, m, errors);
    else
        return false;
    return true;
}

// Needs the whole manifest to be read, since a terrain table may stand before the nodes or
// textures it names. The maps below serve as sets: only their keys count, not the zeros.
void CheckTerrainReferences(TManifest* m, std::vector<TContentError>* errors)
{
    std::map<std::string, int> nodes;
    for (const TNodeEntry& n : m->nodes)
        nodes[n.name] = 0;
    std::map<std::string, int> bodies;
    // A patch names the node that carries the body, so bodies are collected by node.
    for (const TBodyEntry& b : m->bodies)
        bodies[b.node] = 0;
    std::map<std::string, int> textures;
    for (const TTextureEntry& t : m->textures)
        textures[t.name] = 0;
    for (const TTerrainEntry& t : TerrainEntries(*m).terrains)
    {
        // The writing pass uses nodes[...], which would silently add a null node for an unknown
        // name.
        if (!nodes.count(t.node))
            errors->push_back({m->file, t.line, "terrain: no node '" + t.node + "' in this manifest"});
        for (const auto& [role, texture] : t.textures)
            if (!textures.count(texture))
                errors->push_back({m->file, t.texturesLine, "terrain: unknown texture '" + texture + "'"});
    }
    for (const TGrassEntry& g : TerrainEntries(*m).grass)
    {
        // A mesh of the right name without a node is not enough, because the blade's node becomes
        // the root of the grass.
        bool blade = false;
        for (const TMeshEntry& mesh : m->meshes)
            blade = blade || (mesh.name == g.blade && !mesh.node.empty());
        if (!blade)
            errors->push_back({m->file, g.line, "grass: no mesh '" + g.blade + "' on a node in this manifest"});
        for (const std::string* texture : {&g.texture, &g.fill})
            if (!textures.count(*texture))
                errors->push_back({m->file, g.line, "grass: unknown texture '" + *texture + "'"});
        // The default effect is accepted without a file in the manifest. Any other name must match
        // a source's file name without its folder: paint "Reed" is satisfied by
        // "effects/Reed.effect".
        bool paint = g.paint == "ShaderMeshPaintGrass";
        // An effect of this manifest, by its file's name.
        for (const TShaderEntry& shader : m->shaders)
        {
            const size_t slash = shader.source.find_last_of('/');
            const std::string file = slash == std::string::npos ? shader.source : shader.source.substr(slash + 1);
            paint = paint || file == g.paint + ".effect";
        }
        if (!paint)
            errors->push_back({m->file, g.line, "grass: unknown effect '" + g.paint + "'"});
    }
    for (const TTerrainPatchEntry& p : TerrainEntries(*m).patches)
    {
        if (!nodes.count(p.node))
            errors->push_back({m->file, p.line, "terrain_patch: no node '" + p.node + "' in this manifest"});
        // An empty body is allowed and leaves the patch without a controlling body.
        if (!p.body.empty() && !bodies.count(p.body))
            errors->push_back({m->file, p.line, "terrain_patch: no body on a node '" + p.body + "' in this manifest"});
    }
}

namespace
{
// The grey values of a PNG of the given bit depth (8 or 16): width, height and the values row by row.
std::string ReadGreyPng(const std::string& path, int depth, int* width, int* height, std::vector<uint16_t>* values)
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
        const size_t bytes = size_t(depth / 8);
        // The file must match exactly, as no libpng conversion is requested: a 4-bit grey, palette
        // or grey with alpha image is refused, not expanded.
        if (png_get_bit_depth(png, info) != depth || png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY)
            reason = depth == 16 ? "heights must be a 16-bit grey PNG" : "layers must be an 8-bit grey PNG";
        else if (w < 1 || h < 1 || w > 16384 || h > 16384)
            reason = "image size out of range";
        else
        {
            *width = int(w);
            *height = int(h);
            // One block holds the whole image and the row pointers point into it, so it must not
            // be resized before png_read_image has filled it.
            std::vector<uint8_t> pixels(size_t(w) * h * bytes);
            rows.resize(h);
            for (png_uint_32 y = 0; y < h; ++y)
                rows[y] = pixels.data() + size_t(y) * w * bytes;
            png_read_image(png, rows.data());
            values->resize(size_t(w) * h);
            // PNG stores 16-bit samples with the high byte first, so the bytes 0x12 0x34 become
            // 0x1234 whatever the byte order of the machine.
            for (size_t i = 0; i < values->size(); ++i)
                (*values)[i] = bytes == 2 ? uint16_t(pixels[2 * i] << 8 | pixels[2 * i + 1]) : pixels[i];
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return reason;
}

// The layer of each sample of a terrain being created: the image's nearest pixel, its whole weight;
// the samples of a ploughed layer lie ploughed (surface kind 1).
struct TLayerImage
{
    int width = 0, height = 0;
    std::vector<uint8_t> values;
    int columns = 0, rows = 0;
    // Indexed by layer number and filled from the manifest's list before the terrain is created.
    bool ploughed[5] = {};

    // Takes the nearest pixel instead of blending, because values are layer numbers: a mean of 1
    // and 3 would show the unrelated layer 2.
    static void Paint(void* user, int column, int row, TFieldSample* sample)
    {
        const TLayerImage* image = static_cast<const TLayerImage*>(user);
        // With 3 pixels and 5 columns, column 1 falls on 0.5 and lround takes it up to pixel 1;
        // column 4 reaches the last pixel, 2.
        const int x = image->columns > 1 ? int(std::lround(double(column) * (image->width - 1) / (image->columns - 1))) : 0;
        const int y = image->rows > 1 ? int(std::lround(double(row) * (image->height - 1) / (image->rows - 1))) : 0;
        float weights[5] = {};
        // Indexes two arrays of five without a test; ReadLayerPng has already refused values above
        // 4.
        const uint8_t layer = image->values[size_t(y) * size_t(image->width) + size_t(x)];
        weights[layer] = 1.0f;
        sample->SetLayerWeights(weights);
        if (image->ploughed[layer])
            sample->SetSurfaceKind(1);
    }
};
}  // namespace

std::string ReadHeightPng(const std::string& path, int* width, int* height, std::vector<uint16_t>* values)
{
    return ReadGreyPng(path, 16, width, height, values);
}

std::string ReadLayerPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* values)
{
    std::vector<uint16_t> grey;
    std::string reason = ReadGreyPng(path, 8, width, height, &grey);
    if (!reason.empty())
        return reason;
    // Narrowing loses nothing, since the values come from an 8-bit image.
    values->assign(grey.begin(), grey.end());
    for (uint8_t v : *values)
        if (v > 4)
            return "layer values must lie in 0..4";
    return "";
}

// Stops with 1 at the first terrain that fails, before patches and grass are handled. Names must
// have passed CheckTerrainReferences: an unknown node would be a null pointer here, and
// textures.at would throw.
int WriteTerrainObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                        const std::map<std::string, TResource*>& textures, TCompileResult* result,
                        std::vector<TClusterManager*>* managers)
{
    const TTerrainEntries& entries = TerrainEntries(m);
    TDynamicTerrainManager* manager = gDynamicTerrainManager;
    for (const TTerrainEntry& e : entries.terrains)
    {
        // An image of the entry (none when not named): false with the error when it cannot be read.
        auto image = [&](const std::string& written, const std::string& path, auto read) {
            if (path.empty())
                return true;
            // Recorded before the read, so an image that turns out unreadable is listed among the
            // inputs too.
            result->inputs.push_back(path);
            const std::string reason = read(path);
            if (!reason.empty())
                result->errors.push_back({m.file, e.line, "terrain: '" + written + "': " + reason});
            return reason.empty();
        };
        THeightImage heights;
        TLayerImage layers;
        // The layers are not read once the heights have failed. Both come before the terrain is
        // added, so an unreadable image leaves no half-made terrain in the manager.
        if (!image(e.heights, e.heightsPath,
                   [&](const std::string& path) { return ReadHeightPng(path, &heights.width, &heights.height, &heights.values); }) ||
            !image(e.layers, e.layersPath,
                   [&](const std::string& path) { return ReadLayerPng(path, &layers.width, &layers.height, &layers.values); }))
            return 1;
        TNode* node = nodes[e.node];
        TDynamicTerrain* t = manager->terrains.Add();
        node->AddObject(t);
        // The file is written beside the repository; the record names it as the data root holds it.
        const std::string path = FolderOf(entries.output.c_str()) + "/" + e.file;
        t->name.Set(e.file.c_str());
        TBoundingBox box;
        box.Set(TVector(0, 0, 0, 1), TVector(e.size[0], e.size[1], e.size[2], 1));
        const TMatrix& world = node->GetWorldMatrix();
        // Serves as the user data of the noise function, which gives the ground its height when no
        // image is named.
        TVector origin = world.GetTranslation();
        for (int64_t layer : e.ploughed)
            layers.ploughed[layer] = true;
        // Fractions are cut off: 10.3 m at 2 samples per metre gives 20 columns. Both images share
        // the counts, so heights and layers line up.
        heights.columns = layers.columns = int(float(e.samplesPerMetre) * e.size[0]);
        heights.rows = layers.rows = int(float(e.samplesPerMetre) * e.size[2]);
        // Without a layer image no sample is painted, so a ploughed list has no effect either.
        const TTerrainPaintFunction paint = layers.values.empty() ? nullptr : TLayerImage::Paint;
        // The file is written only if the levels could be created; a failure of either step ends
        // in the same error.
        const int failed = (heights.values.empty()
                                ? t->CreateLevels(world, box, int(e.samplesPerMetre), __TerrainNoiseHeight, &origin,
                                                  paint, &layers)
                                : t->CreateLevels(world, box, int(e.samplesPerMetre), THeightImage::At, &heights, paint,
                                                  &layers)) != 0 ||
                           t->WriteTerrainFile(path.c_str()) != 0;
        if (failed)
        {
            result->errors.push_back({m.file, e.line, "terrain: '" + path + "' cannot be written"});
            return 1;
        }
        // What the run time fills in is empty in the record.
        t->_Release();
        t->_ResetRuntime();
        // The textures by role; layer0 stands for the roles not named.
        if (!e.textures.empty())
        {
            // First every place gets layer0, then the named roles replace their own. With layer0 =
            // grass and road = gravel, place 7 holds gravel and all others grass.
            TTexture* first = static_cast<TTexture*>(textures.at(e.textures.at("layer0")));
            for (TTexture*& texture : t->aTexture)
                texture = first;
            for (const TTextureRole& role : kTextureRoles)
            {
                auto named = e.textures.find(role.name);
                if (named != e.textures.end())
                    t->aTexture[role.index] = static_cast<TTexture*>(textures.at(named->second));
            }
        }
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
    // Decided by the manifest's entries and done after both loops, so the manager is appended once
    // however many objects were made.
    if (!entries.terrains.empty() || !entries.patches.empty())
        managers->push_back(manager);

    TGrassSettings* grass = reinterpret_cast<TGrassSettings*>(gGameLogicManager->grassSettings);
    // Runs for manifests without grass too. The mesh search below relies on it, as it takes a null
    // aMesh[0] to mean not found yet.
    memset(grass, 0, sizeof(TGrassSettings));
    for (const TGrassEntry& e : entries.grass)
    {
        const TMeshEntry* blade = nullptr;
        for (const TMeshEntry& mesh : m.meshes)
            if (mesh.name == e.blade)
                blade = &mesh;
        TNode* root = nodes[blade->node];
        grass->render.pRoot = root;
        // Looks for the mesh by its node, not its name, and ends at the first match because
        // aMesh[0] is then set.
        for (int i = 0; i < gMeshManager->GetMeshCount() && !grass->render.aMesh[0]; ++i)
            if (gMeshManager->GetMesh(i)->pNode == root)
                grass->render.aMesh[0] = gMeshManager->GetMesh(i);
        grass->render.aMatrix[0] = TMatrix::cIdentity;
        grass->pGrassTexture = static_cast<TTexture*>(textures.at(e.texture));
        TClusterHandle fill;
        fill.SetObject(textures.at(e.fill));
        gCluster->userIds.FindOrAdd(TName("GrassFill")) = fill;
        managers->push_back(gGameLogicManager);
    }
    return 0;
}
