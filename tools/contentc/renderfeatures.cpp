/*
 * Turns the imposter_data, environment and lens_flare tables of a manifest into repository records
 * in three steps. ReadRenderFeatureKind fills entry lists kept per manifest,
 * CheckRenderFeatureReferences compares the names in them with the manifest's nodes and textures,
 * and WriteRenderFeatures makes the records and hangs environments and lens flares on their nodes.
 * The steps depend on this order, since writing looks nodes up without testing that they exist.
 * The readers report a bad value but still store its entry, so writing must wait until reading and
 * checking have left no errors.
 */
#include "renderfeatures.h"

#include <algorithm>

#include "directx/render/dxtexture.h"
#include "engine/render/renderscene.h"
#include "engine/system/node.h"
#include "engine/system/repositorywriter.h"
#include "ogame/environment/environment.h"
#include "ogame/imposter/imposter.h"
#include "ogame/lensflare/lensflare.h"
#include "tablereader.h"
#include "texture.h"

const char* const kRenderFeatureKinds = "imposter_data, environment, lens_flare";

namespace
{
// The key is the manifest's address, not its content: a copy of a manifest has its own, empty
// entries. All three steps must therefore be given the same object.
std::map<const TManifest*, TRenderFeatureEntries> sRenderfeaturesEntries;

// A name of a list, or -1 (the reader's error then given).
int Choice(TTableReader& r, const char* key, const std::vector<const char*>& names, int line, const char* what)
{
    std::string text;
    // An absent key gives -2 and an unknown name -1. Both are negative and the caller stores
    // results from 0 up only, so the entry keeps its default either way.
    if (!r.String(key, &text, false))
        return -2;
    // The index found is the value stored in the record, so the order of the names at the call
    // matters: with {"alpha", "add", "multiply"}, "add" gives 1, which is also the default of
    // blend.
    for (size_t i = 0; i < names.size(); ++i)
        if (text == names[i])
            return int(i);
    std::string list;
    for (const char* n : names)
        list += list.empty() ? n : std::string(", ") + n;
    r.Error(line, std::string(what) + ": '" + key + "' must be one of " + list);
    return -1;
}

void ReadImposterData(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "imposter_data", m->file, errors))
    {
        TImposterDataEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "imposter_data", m->file, e.line, errors);
        r.String("color", &e.color, true);
        r.String("normal", &e.normal, false);
        r.Number("size", &e.size);
        r.Numbers("cell", e.cell, 3);
        r.Finish();
        // Written as a negated comparison so that nan, which TOML allows as a number, is refused
        // as well; 'size <= 0' would let it through.
        if (!(e.size > 0))
            r.Error(e.line, "imposter_data: 'size' must be above 0");
        // The third value is the side of the square, so it is added to both corner coordinates:
        // [0.5, 0.25, 0.25] ends at 0.75 and 0.5 and fits, while [0.9, 0.0, 0.25] ends at 1.15 and
        // is refused.
        if (e.cell[0] < 0 || e.cell[1] < 0 || e.cell[2] < 0 || e.cell[0] + e.cell[2] > 1 || e.cell[1] + e.cell[2] > 1)
            r.Error(e.line, "imposter_data: 'cell' must lie inside the texture (0 .. 1)");
        // Tested before the entry is added: the 255th entry finds 254 and passes with index 254,
        // the 256th finds 255 and is reported.
        if (RenderFeatureEntries(*m).imposterData.size() >= 255)
            r.Error(e.line, "imposter_data: at most 255 (their index is a byte of the billboards)");
        RenderFeatureEntries(*m).imposterData.push_back(e);
    }
}

void ReadEnvironments(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "environment", m->file, errors))
    {
        TEnvironmentEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "environment", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("node", &e.node, true);
        // Starts as the line of the table, so that the error about the number of faces still has a
        // place to point to when 'faces' is absent.
        int facesLine = e.line;
        std::vector<std::string> faces;
        r.Strings("faces", &faces, &facesLine);
        r.Number("radius", &e.radius);
        r.Number("fade", &e.fade);
        r.Finish();
        // BuildCube reads paths 0 to 5 without looking at the size of the list, so any other count
        // has to be stopped by this error.
        if (faces.size() != 6)
            r.Error(facesLine, "environment: 'faces' must name six PNG files (+x, -x, +y, -y, +z, -z)");
        for (const std::string& f : faces)
            e.faces.push_back(ResolvePath(m, f));
        if (e.radius < 0 || e.fade < 0)
            r.Error(e.line, "environment: 'radius' and 'fade' must not be negative");
        RenderFeatureEntries(*m).environments.push_back(e);
    }
}

void ReadLensFlares(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "lens_flare", m->file, errors))
    {
        TLensFlareEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "lens_flare", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("texture", &e.texture, false);
        r.Numbers("color", e.color, 4);
        r.Numbers("size", e.size, 2);
        r.Number("test_size", &e.testSize);
        r.Numbers("test_offset", e.testOffset, 3);
        r.Numbers("fade", e.fade, 2);
        r.Numbers("angle_fade", e.angleFade, 2);
        const int orientation = Choice(r, "orientation", {"camera", "node", "axis"}, e.line, "lens_flare");
        const int blend = Choice(r, "blend", {"alpha", "add", "multiply"}, e.line, "lens_flare");
        r.Finish();
        if (orientation >= 0)
            e.orientation = orientation;
        if (blend >= 0)
            e.blend = blend;
        // Only the times are tested for their sign. The angle fade holds cosines, for which
        // negative values are normal; its default is -1 for both.
        if (e.fade[0] < 0 || e.fade[1] < 0)
            r.Error(e.line, "lens_flare: 'fade' times must not be negative");
        RenderFeatureEntries(*m).lensFlares.push_back(e);
    }
}

// A cube texture of one A8R8G8B8 level per face from six square images of one size.
std::string BuildCube(TName name, const std::vector<std::string>& paths, TBuiltTexture* built)
{
    TRgbaImage faces[6];
    for (int f = 0; f < 6; ++f)
    {
        std::string reason = LoadPng(paths[size_t(f)], &faces[f]);
        if (!reason.empty())
            return paths[size_t(f)] + ": " + reason;
        // Each face is compared with the first one, which for the first face itself leaves just
        // the test for a square. A 256 x 256 face after a 128 x 128 one fails on the second
        // condition.
        if (faces[f].width != faces[f].height || faces[f].width != faces[0].width)
            return paths[size_t(f)] + ": the faces must be squares of one size";
    }
    const int size = faces[0].width;
    TTexture* t = gDxTextureManager->CreateTexture(name, size, size, 0, 1, kTextureCube, kTextureFormatA8R8G8B8, 0u);
    built->texture = t;
    built->data.clear();
    const uint32_t bytes = EncodedLevelSize(kTextureFormatA8R8G8B8, size, size);
    for (int f = 0; f < 6; ++f)
    {
        TTextureLevel& entry = t->levels[f];
        // The faces lie one behind the other in list order, so the offset is the size of the data
        // before this face is added: 0 for +x, bytes for -x, up to 5 * bytes for -z.
        entry.offset = uint32_t(built->data.size());
        entry.size = entry.storedSize = bytes;
        built->data.resize(built->data.size() + bytes);
        // The target address is taken after the resize, since growing the vector may move its
        // storage; an address kept from an earlier face could be stale.
        EncodeLevel(kTextureFormatA8R8G8B8, faces[f], built->data.data() + entry.offset);
    }
    t->levelData = 1;
    return std::string();
}
}  // namespace

TRenderFeatureEntries& RenderFeatureEntries(const TManifest& m)
{
    // Makes an empty set of lists on first use, so a manifest without render features needs no
    // special case. References into a std::map stay valid when other manifests are added.
    return sRenderfeaturesEntries[&m];
}

bool ReadRenderFeatureKind(const std::string& kind, const toml::node& node, TManifest* m,
                           std::vector<TContentError>* errors)
{
    // The result only says whether the kind belongs here. A table with bad values still returns
    // true, with its errors in the list.
    if (kind == "imposter_data")
        ReadImposterData(node, m, errors);
    else if (kind == "environment")
        ReadEnvironments(node, m, errors);
    else if (kind == "lens_flare")
        ReadLensFlares(node, m, errors);
    else
        return false;
    return true;
}

void CheckRenderFeatureReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Only the keys of these maps count; they serve as sets of the names the manifest defines.
    std::map<std::string, int> nodes, textures;
    for (const TNodeEntry& n : m->nodes)
        nodes[n.name] = 0;
    for (const TTextureEntry& t : m->textures)
        textures[t.name] = 0;
    const TRenderFeatureEntries& entries = RenderFeatureEntries(*m);
    // Empty names are passed over: 'normal' may be left out, and a missing 'color' is a matter for
    // the reader, which asks for it as a required key.
    for (const TImposterDataEntry& e : entries.imposterData)
        for (const std::string* t : {&e.color, &e.normal})
            if (!t->empty() && !textures.count(*t))
                errors->push_back({m->file, e.line, "imposter_data: no texture '" + *t + "' in this manifest"});
    // WriteRenderFeatures calls AddObject on whatever the node map holds under this name, so an
    // unknown node has to be caught here.
    for (const TEnvironmentEntry& e : entries.environments)
        if (!nodes.count(e.node))
            errors->push_back({m->file, e.line, "environment: no node '" + e.node + "' in this manifest"});
    for (const TLensFlareEntry& e : entries.lensFlares)
    {
        if (!nodes.count(e.node))
            errors->push_back({m->file, e.line, "lens_flare: no node '" + e.node + "' in this manifest"});
        if (!e.texture.empty() && !textures.count(e.texture))
            errors->push_back({m->file, e.line, "lens_flare: no texture '" + e.texture + "' in this manifest"});
    }
}

int WriteRenderFeatures(const TManifest& m, std::map<std::string, TNode*>& nodes,
                        const std::map<std::string, TResource*>& textures, TRepositoryWriter* writer,
                        std::vector<TContentError>* errors, std::vector<std::string>* inputs,
                        std::vector<TClusterManager*>* managers)
{
    const TRenderFeatureEntries& entries = RenderFeatureEntries(m);
    if (!entries.imposterData.empty())
    {
        for (const TImposterDataEntry& e : entries.imposterData)
        {
            // Records are added in the order of the manifest, because billboards refer to their
            // atlas by its index.
            TImposterData* d = gImposterManager->data.Add();
            d->pTextureColor = FindBuiltTexture(textures, e.color);
            d->pTextureNormal = e.normal.empty() ? nullptr : FindBuiltTexture(textures, e.normal);
            // 'size' is half the extent, so 4.0 gives a cube from -4 to 4 on each axis, centred on
            // the origin.
            d->box.Set(TVector(-e.size, -e.size, -e.size, 1), TVector(e.size, e.size, e.size, 1));
            // The shaders take the first, second and fourth value (the third is passed as 0.125).
            d->atlas20[0] = e.cell[0];
            d->atlas20[1] = e.cell[1];
            d->atlas20[3] = e.cell[2];
        }
        managers->push_back(gImposterManager);
        // The imposters' queue in the repository's render scene.
        TRenderQueue* queue = gRenderSceneManager->queues.Add();
        queue->name = TName("Normal");
        queue->flags = kRenderQueueInScene;
        // The scene manager is appended only when the scene is made here. Scene 0 is then the new
        // scene, otherwise the one that was there before.
        if (gRenderSceneManager->GetSceneCount() == 0)
        {
            gRenderSceneManager->scenes.Add();
            managers->push_back(gRenderSceneManager);
        }
        TRenderScene* scene = gRenderSceneManager->GetScene(0);
        // queueCount is both the number of queues and the next free slot: at 2 the queue goes into
        // slot 2 and the count becomes 3. The test keeps the write inside the fixed array.
        if (scene->queueCount < kRenderSceneMaxQueues)
            scene->aRenderQueue[scene->queueCount++] = queue;
    }
    if (!entries.environments.empty())
    {
        for (const TEnvironmentEntry& e : entries.environments)
        {
            // The faces are listed as inputs before they are loaded, so they are in the list even
            // when building the cube fails.
            for (const std::string& f : e.faces)
                inputs->push_back(f);
            TBuiltTexture cube;
            const std::string reason = BuildCube(TName(e.name.c_str()), e.faces, &cube);
            // A failure ends the whole step at once. Records made up to here stay in their
            // managers until EmptyRenderFeatures deletes them.
            if (!reason.empty())
            {
                errors->push_back({m.file, e.line, "environment '" + e.name + "': " + reason});
                return 1;
            }
            if (writer->AddResource(cube.texture, cube.data.data(), uint32_t(cube.data.size()), 0) != 0)
            {
                errors->push_back({m.file, e.line, "environment '" + e.name + "': the cube map cannot be written"});
                return 1;
            }
            TEnvironment* environment = gEnvironmentManager->environments.Add();
            environment->radius = e.radius;
            environment->fadeDistance = e.fade;
            environment->pTexture = cube.texture;
            // The subscript would insert a null pointer for an unknown name, so this relies on the
            // node check made earlier.
            nodes[e.node]->AddObject(environment);
        }
        // The texture manager may already be in the list, so it is searched for first and not
        // appended a second time.
        if (std::find(managers->begin(), managers->end(), gDxTextureManager) == managers->end())
            managers->push_back(gDxTextureManager);
        managers->push_back(gEnvironmentManager);
    }
    if (!entries.lensFlares.empty())
    {
        for (const TLensFlareEntry& e : entries.lensFlares)
        {
            TLensFlare* flare = gLensFlareManager->flares.Add();
            flare->orientation = e.orientation;
            flare->blend = e.blend;
            // A flare may go without a texture; the record then holds null and no lookup is made
            // for the empty name.
            flare->pTexture = e.texture.empty() ? nullptr : FindBuiltTexture(textures, e.texture);
            std::copy(e.color, e.color + 4, flare->colour);
            flare->width = e.size[0];
            flare->height = e.size[1];
            flare->testHalfSize = e.testSize;
            std::copy(e.testOffset, e.testOffset + 3, flare->testOffset);
            flare->fadeIn = e.fade[0];
            flare->fadeOut = e.fade[1];
            flare->angleFadeStart = e.angleFade[0];
            flare->angleFadeEnd = e.angleFade[1];
            nodes[e.node]->AddObject(flare);
            // The visible list is the run time's: no links are stored.
            gLensFlareManager->Unlink(flare);
        }
        managers->push_back(gLensFlareManager);
    }
    return 0;
}

void EmptyRenderFeatures()
{
    // Clears the three record lists only. The "Normal" queue, a scene made for it and the cube
    // textures belong to other managers and are not touched here.
    gImposterManager->data.DeleteAndFree();
    gEnvironmentManager->environments.DeleteAndFree();
    gLensFlareManager->flares.DeleteAndFree();
}
