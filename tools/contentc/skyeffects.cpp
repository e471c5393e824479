/*
 * Turns the sky, weather and screen effect tables of a manifest into engine objects. Reading
 * parses each table into entries kept per manifest in a static map, checking verifies the names
 * those entries use, and writing fills the global managers, attaches objects to nodes and reports
 * which managers now hold data. The steps must run in that order, because the writer looks up
 * nodes with at() and fills fixed arrays without testing their bounds. Billboards come from a
 * model file whose meshes become templates in one vertex pool. Emptying clears the managers but
 * leaves the parsed entries in place.
 */
#include "skyeffects.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/half.h"
#include "dependencies.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxtexture.h"
#include "engine/render/light.h"
#include "engine/render/mesh.h"
#include "engine/system/node.h"
#include "engine/system/repositorywriter.h"
#include "ogame/atmosphere/atmosphere.h"
#include "ogame/posteffects/posteffects.h"
#include "ogame/weather/weather.h"
#include "tablereader.h"
#include "texture.h"

// Lists the names that ReadSkyEffectKind accepts, so a new kind has to be added in both places.
const char* const kSkyEffectKinds = "atmosphere, atmosphere_change, effect_settings, weather_box, motion_blur";

namespace
{
// Keyed by the manifest's address, so the same object has to be passed to every step. A copy of a
// manifest would find no entries here.
std::map<const TManifest*, TSkyEffectEntries> sSkyeffectsEntries;

// [[template, x, y, z], ...]; false (with the error) when the list is not of that form.
bool ReadElements(TTableReader& r, const toml::table& table, const char* key, size_t capacity,
                  std::vector<TSkyElementEntry>* out, int line)
{
    // The key is optional: without it the list stays empty and the function still succeeds.
    const toml::node* node = r.Field(key, false);
    if (!node)
        return true;
    const toml::array* array = node->as_array();
    // The capacity matters beyond the message: the writer copies these lists into the atmosphere's
    // arrays without a bounds test of its own.
    bool good = array != nullptr && array->size() <= capacity;
    for (size_t i = 0; good && i < array->size(); ++i)
    {
        const toml::array* item = (*array)[i].as_array();
        good = item && item->size() == 4 && (*item)[0].is_integer();
        for (size_t k = 1; good && k < 4; ++k)
            good = IsFinite((*item)[k]);
        if (!good)
            break;
        TSkyElementEntry e;
        // The index is not compared with the number of templates here, because that is known only
        // once WriteSkyEffects has imported the model file.
        e.templateIndex = int((*item)[0].value<int64_t>().value_or(0));
        for (int k = 0; k < 3; ++k)
            e.position[k] = float((*item)[size_t(k + 1)].value<double>().value_or(0.0));
        // Entries before a bad one stay in *out, so the reported error, not an empty list, is what
        // marks the input as unusable.
        out->push_back(e);
    }
    if (!good)
        r.Error(LineOf(*node), std::string("atmosphere: '") + key + "' must be at most " + std::to_string(capacity) +
                                   " lists of [template, x, y, z]");
    (void)table;
    (void)line;
    return good;
}

// An absent key is accepted and gives no colour keys, but a key that is present must hold at least
// one. The message spells out 48, so it has to change together with kAtmosphereColorKeys.
bool ReadColors(TTableReader& r, const char* key, std::vector<std::array<float, 3>>* out)
{
    const toml::node* node = r.Field(key, false);
    if (!node)
        return true;
    const toml::array* array = node->as_array();
    bool good = array && !array->empty() && array->size() <= size_t(kAtmosphereColorKeys);
    for (size_t i = 0; good && i < array->size(); ++i)
    {
        const toml::array* c = (*array)[i].as_array();
        good = c && c->size() == 3 && IsFinite((*c)[0]) && IsFinite((*c)[1]) && IsFinite((*c)[2]);
        if (good)
            out->push_back({float((*c)[0].value<double>().value_or(0)), float((*c)[1].value<double>().value_or(0)),
                            float((*c)[2].value<double>().value_or(0))});
    }
    if (!good)
        r.Error(LineOf(*node), std::string("atmosphere: '") + key + "' must be 1 to 48 colours [r, g, b]");
    return good;
}

// An entry is stored even when it has errors, so the reference check can still report further
// problems with the same table.
void ReadAtmospheres(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "atmosphere", m->file, errors))
    {
        TAtmosphereEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "atmosphere", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("mesh", &e.mesh, true);
        r.String("shader", &e.shader, true);
        // A table without 'type' counts as a full sky. An unknown word is an error and leaves
        // e.type as it was.
        std::string type = "sky";
        r.String("type", &type, false);
        if (type == "sky")
            e.type = kAtmosphereFullSky;
        else if (type == "background")
            e.type = 1;
        else if (type == "none")
            e.type = 0;
        else
            r.Error(e.line, "atmosphere: 'type' must be one of sky, background, none");
        r.String("texture", &e.texture, false);
        r.Number("intensity", &e.intensity);
        r.String("background_texture", &e.backgroundTexture, false);
        r.String("sun_glow_texture", &e.sunGlowTexture, false);
        r.String("elements_texture", &e.elementsTexture, false);
        r.String("elements_shader", &e.elementsShader, false);
        r.String("sun_shader", &e.sunShader, false);
        r.String("light", &e.light, false);
        const char* colorKeys[3] = {"colors_a", "colors_b", "colors_c"};
        for (int k = 0; k < 3; ++k)
            ReadColors(r, colorKeys[k], &e.colors[k]);
        std::string elements;
        // Stored as ResolvePath returns it, so CheckSkyEffectReferences compares resolved paths
        // when it asks whether two skies use the same file.
        if (r.String("elements", &elements, false))
            e.elements = ResolvePath(m, elements);
        // Template 0 is a valid sun, so a sun is recognised by an index of 0 or above and not by a
        // nonzero one. The billboard test below and the writer both rely on this.
        int64_t sun = -1;
        if (r.Integer("sun", &sun, false))
            e.sun = int(sun);
        ReadElements(r, *table, "stars", kAtmosphereMaxStars, &e.stars, e.line);
        ReadElements(r, *table, "clouds", kAtmosphereMaxElements, &e.clouds, e.line);
        ReadElements(r, *table, "rain_clouds", kAtmosphereMaxElements, &e.rainClouds, e.line);
        ReadElements(r, *table, "far_elements", kAtmosphereMaxElements, &e.farElements, e.line);
        r.Numbers("rain_cloud", e.rainCloud, 4);
        r.Numbers("ambient_cloud", e.ambientCloud, 4);
        r.Finish();
        const size_t keys = e.colors[0].size();
        // The three tables share one key count, which the writer takes from 'colors_a'. Lengths of
        // 4, 4 and 3 are refused; leaving out all three passes with a count of 0.
        if (e.colors[1].size() != keys || e.colors[2].size() != keys)
            r.Error(e.line, "atmosphere: 'colors_a', 'colors_b' and 'colors_c' must hold as many keys");
        // Any use of a template counts as a billboard. Each index is looked up in the table
        // imported from 'elements', so without a file there would be nothing to look in.
        const bool billboards = e.sun >= 0 || !e.stars.empty() || !e.clouds.empty() || !e.rainClouds.empty() ||
                                !e.farElements.empty();
        if (billboards && e.elements.empty())
            r.Error(e.line, "atmosphere: billboards need the 'elements' file of their shapes");
        // Index 2 is the radius, as the writer maps the four numbers to range, height, radius and
        // speed in that order.
        if (e.rainCloud[2] == 0 || e.ambientCloud[2] == 0)
            r.Error(e.line, "atmosphere: a cloud radius must not be 0");
        SkyEffectEntries(*m).atmospheres.push_back(e);
    }
}

void ReadChanges(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "atmosphere_change", m->file, errors))
    {
        TAtmosphereChangeEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "atmosphere_change", m->file, e.line, errors);
        r.String("day", &e.day, false);
        r.String("night", &e.night, false);
        int at = e.line;
        r.Strings("day_lights", &e.dayLights, &at);
        r.Strings("night_lights", &e.nightLights, &at);
        r.Strings("day_meshes", &e.dayMeshes, &at);
        r.Strings("night_meshes", &e.nightMeshes, &at);
        r.Number("value", &e.value);
        r.Number("duration", &e.duration);
        r.Finish();
        // The writer copies these lists into the item arrays of the change object without a bounds
        // test, so this limit keeps it inside them. The 8 in the message must follow the constant.
        for (const auto* list : {&e.dayLights, &e.nightLights, &e.dayMeshes, &e.nightMeshes})
            if (list->size() > size_t(kAtmosphereChangeMaxItems))
                r.Error(e.line, "atmosphere_change: at most 8 lights or meshes in each list");
        if (e.value < 0 || e.value > 1)
            r.Error(e.line, "atmosphere_change: 'value' must lie in 0..1");
        SkyEffectEntries(*m).changes.push_back(e);
    }
}

// The templates of a glTF file: each triangle mesh in file order (node transforms are not applied), its
// triangles as a vertex list.
std::string ImportTemplates(const std::string& path, std::vector<TSkyVertex>* vertices,
                            std::vector<TSkyElementTemplate>* templates)
{
    // The importer owns the scene, so everything needed is copied out before it goes out of scope.
    // The function returns an empty string on success and the reason otherwise; after a failure
    // the two output vectors may be partly filled.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
    if (!scene || !scene->mRootNode)
        return "cannot import '" + path + "': " + importer.GetErrorString();
    for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi)
    {
        const aiMesh* mesh = scene->mMeshes[mi];
        // Skipped meshes take no template number. If the file's first mesh holds only points, its
        // second mesh becomes template 0.
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        // Records where this mesh starts in the shared vertex list. Two meshes of 2 and 4
        // triangles give the templates {0, 6} and {6, 12}.
        TSkyElementTemplate t{int32_t(vertices->size()), 0};
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        {
            const aiFace& face = mesh->mFaces[f];
            // Triangulation splits polygons but leaves points and lines alone, so a mixed mesh can
            // still contain faces with fewer than three corners.
            if (face.mNumIndices != 3)
                continue;
            for (unsigned k = 0; k < 3; ++k)
            {
                // Vertices are written out per corner with no index list, so a corner shared by
                // several triangles is repeated.
                const unsigned v = face.mIndices[k];
                const aiVector3D p = mesh->mVertices[v];
                // Missing normals point up and missing texture coordinates become 0, so a plain
                // mesh still yields complete vertices.
                const aiVector3D n = mesh->HasNormals() ? mesh->mNormals[v] : aiVector3D(0, 1, 0);
                const aiVector3D uv = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0][v] : aiVector3D(0, 0, 0);
                // The third texture coordinate is not tested because it is not written to the
                // vertex.
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(n.x) ||
                    !std::isfinite(n.y) || !std::isfinite(n.z) || !std::isfinite(uv.x) || !std::isfinite(uv.y))
                    return "'" + path + "': mesh " + std::to_string(mi) + " has numbers that are not finite";
                // V is flipped, so 0.25 becomes 0.75: Assimp places the texture origin at the
                // bottom left by default, while Direct3D samples from the top left.
                vertices->push_back({{p.x, p.y, p.z},
                                     {FloatToHalf(n.x), FloatToHalf(n.y), FloatToHalf(n.z), 0},
                                     {uv.x, 1.0f - uv.y}});
                ++t.count;
            }
        }
        // One template has to fit in a single batch. At 6000 vertices that is 2000 triangles; one
        // more triangle is refused.
        if (t.count > kSkyBatchVertices)
            return "'" + path + "': mesh " + std::to_string(mi) + " has more than 6000 vertices";
        templates->push_back(t);
    }
    if (templates->empty())
        return "'" + path + "' holds no triangles";
    // The writer stores the template index of an element as int16_t, whose largest value is 32767.
    if (templates->size() > 32767)
        return "'" + path + "': more than 32767 meshes";
    return "";
}

// Four vectors of four numbers.
bool ReadVectors(TTableReader& r, const char* what, const char* key, float out[4][4])
{
    // Without the key, out keeps the values the entry was initialised with. A malformed list may
    // already have overwritten part of them by the time the error is reported.
    const toml::node* node = r.Field(key, false);
    if (!node)
        return true;
    const toml::array* array = node->as_array();
    bool good = array && array->size() == 4;
    for (size_t i = 0; good && i < 4; ++i)
    {
        const toml::array* v = (*array)[i].as_array();
        good = v && v->size() == 4;
        for (size_t k = 0; good && k < 4; ++k)
        {
            good = IsFinite((*v)[k]);
            out[i][k] = float((*v)[k].value<double>().value_or(0.0));
        }
    }
    if (!good)
        r.Error(LineOf(*node), std::string(what) + ": '" + key + "' must be four lists of four numbers");
    return good;
}

void ReadSkySettings(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "effect_settings", m->file, errors))
    {
        TEffectSettingsEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "effect_settings", m->file, e.line, errors);
        r.String("name", &e.name, true);
        std::vector<std::string> stages;
        int stagesLine = e.line;
        r.Strings("stages", &stages, &stagesLine);
        // Each known word sets one flag, so the order does not matter and a repeated word changes
        // nothing. No list at all adds no flags.
        for (const std::string& stage : stages)
        {
            if (stage == "depth_of_field")
                e.flags |= kEffectDepthOfField;
            else if (stage == "haze")
                e.flags |= kEffectHaze;
            else if (stage == "overlay")
                e.flags |= kEffectOverlay;
            else if (stage == "depth_of_field_textures")
                e.flags |= kEffectDepthOfFieldTextures;
            else
                r.Error(stagesLine, "effect_settings: unknown stage '" + stage +
                                        "' (haze, depth_of_field, depth_of_field_textures, overlay)");
        }
        r.Number("time", &e.time);
        r.String("haze_texture", &e.hazeTexture, false);
        r.String("overlay_texture", &e.overlayTexture, false);
        r.String("depth_of_field_texture", &e.depthOfFieldTexture, false);
        r.String("rain_texture", &e.rainTexture, false);
        ReadVectors(r, "effect_settings", "haze", e.haze);
        ReadVectors(r, "effect_settings", "ambient_occlusion", e.ambientOcclusion);
        // The order of these eight numbers is fixed by WriteScreenEffects, which copies them onto
        // consecutive members starting at fallSpeed.
        r.Numbers("weather", e.weather, 8);
        r.Numbers("clouds", e.clouds, 2);
        r.Finish();
        // Runs before the entry is stored, or it would find itself. The error therefore falls on
        // the second table of a name, not on the first.
        for (const TEffectSettingsEntry& other : SkyEffectEntries(*m).settings)
            if (other.name == e.name)
                r.Error(e.line, "effect_settings: '" + e.name + "' is named twice");
        SkyEffectEntries(*m).settings.push_back(e);
    }
}

void ReadWeatherBoxes(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "weather_box", m->file, errors))
    {
        TWeatherBoxEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "weather_box", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.Numbers("half_size", e.halfSize, 3);
        r.Finish();
        // Written as a negated test so that a NaN fails too, since every comparison with NaN is
        // false.
        if (!(e.halfSize[0] > 0 && e.halfSize[1] > 0 && e.halfSize[2] > 0))
            r.Error(e.line, "weather_box: each 'half_size' must be above 0");
        SkyEffectEntries(*m).weatherBoxes.push_back(e);
    }
}

void ReadMotionBlurs(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "motion_blur", m->file, errors))
    {
        TMotionBlurEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "motion_blur", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.Number("velocity_scale", &e.velocityScale);
        r.Number("rotation_scale", &e.rotationScale);
        r.Number("fixed_angle", &e.fixedAngle);
        r.Finish();
        SkyEffectEntries(*m).motionBlurs.push_back(e);
    }
}

// The link to a texture of this repository: its handle (class and index in the repository's texture array).
TObjectLink TextureLink(const std::map<std::string, TResource*>& textures, const std::string& name)
{
    // The link stays empty when no name is given or no such texture was built. Otherwise the loop
    // searches for the texture's position, because the handle stores an index and not a pointer;
    // the texture array must therefore keep its order afterwards.
    TObjectLink link{};
    TTexture* t = name.empty() ? nullptr : FindBuiltTexture(textures, name);
    for (int i = 0; t && i < gDxTextureManager->GetTextureCount(); ++i)
        if (gDxTextureManager->GetTexture(i) == t)
            link.handle = TClusterHandle(kTextureClassId, i);
    return link;
}

// A shader of this repository wins over one of the same name in a dependency. Null stands for both
// an empty name and a failed search, so the caller has to look at the name to tell them apart.
TShader* Shader(const TDependencyObjects* dependencies, const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (TShader* own = gDxShaderManager->FindShader(TName(name.c_str())))
        return own;
    return dependencies ? dependencies->FindShader(name) : nullptr;
}

// className has to name the class T, because the cast is not checked. The result can be null,
// either for an unknown node or for a node without such an object, and the caller has to test it.
template <class T>
T* ObjectOn(std::map<std::string, TNode*>& nodes, const std::string& name, const char* className)
{
    auto it = nodes.find(name);
    return it == nodes.end() ? nullptr : static_cast<T*>(it->second->FindObject(TName(className)));
}

// Effect settings, rain occlusion boxes and motion-blur objects.
int WriteScreenEffects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                       const std::map<std::string, TResource*>& textures, std::vector<TClusterManager*>* managers)
{
    const TSkyEffectEntries& entries = SkyEffectEntries(m);
    for (const TEffectSettingsEntry& e : entries.settings)
    {
        // The defaults go in first, so members that the entry does not set below keep the values
        // of DefaultEffectSettings.
        TEffectSettings* s = gEffectsManager->settings.Add();
        *s = DefaultEffectSettings();
        s->name = TName(e.name.c_str());
        s->flags = e.flags;
        s->defaultTime = e.time;
        s->hazeTexture = TextureLink(textures, e.hazeTexture);
        s->overlayTexture = TextureLink(textures, e.overlayTexture);
        s->depthOfFieldTexture = TextureLink(textures, e.depthOfFieldTexture);
        for (int i = 0; i < 4; ++i)
        {
            s->haze[i] = TVector(e.haze[i][0], e.haze[i][1], e.haze[i][2], e.haze[i][3]);
            s->ambientOcclusion[i] = TVector(e.ambientOcclusion[i][0], e.ambientOcclusion[i][1],
                                             e.ambientOcclusion[i][2], e.ambientOcclusion[i][3]);
        }
        // Copies eight numbers through a pointer to the first member, which depends on those
        // members lying side by side in the order of the manifest's list. Inserting or moving a
        // member there would shift the values.
        std::copy(e.weather, e.weather + 8, &s->weather.fallSpeed);
        s->weather.rainTexture = TextureLink(textures, e.rainTexture);
        s->sky[0] = e.clouds[0];
        s->sky[1] = e.clouds[1];
    }
    for (const TWeatherBoxEntry& e : entries.weatherBoxes)
    {
        TWeatherOcclusionBox* b = gDynamicWeatherManager->boxes.Add();
        std::copy(e.halfSize, e.halfSize + 3, b->halfSize);
        // at() throws for an unknown name, which CheckSkyEffectReferences has ruled out by
        // reporting it earlier.
        nodes.at(e.node)->AddObject(b);
    }
    for (const TMotionBlurEntry& e : entries.motionBlurs)
    {
        TNode* node = nodes.at(e.node);
        TMotionBlurObject* o = gEffectsManager->motionBlurObjects.Add();
        // Found through the node's name, so the meshes have to be in the mesh manager before this
        // runs. The reference check made sure that the manifest puts a mesh on this node.
        o->pMesh = gMeshManager->FindMeshByNode(TName(e.node.c_str()));
        o->velocityScale = e.velocityScale;
        o->rotationScale = e.rotationScale;
        o->fixedAngle = e.fixedAngle;
        node->AddObject(o);
    }
    // Settings and motion blurs live in the same manager, so one test covers both and the manager
    // is added once at most. A manager that received nothing is not added.
    if (!entries.settings.empty() || !entries.motionBlurs.empty())
        managers->push_back(gEffectsManager);
    if (!entries.weatherBoxes.empty())
        managers->push_back(gDynamicWeatherManager);
    return 0;
}
}  // namespace

// Creates an empty set of entries on first use, so no caller has to ask whether a manifest has
// any. The reference stays valid while other manifests are added, because std::map does not move
// its elements. It can be changed even through a const manifest, as the entries live outside it.
TSkyEffectEntries& SkyEffectEntries(const TManifest& m)
{
    return sSkyeffectsEntries[&m];
}

// True means that the kind belongs here, not that its tables were good; faults appear only in
// errors.
bool ReadSkyEffectKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "atmosphere")
        ReadAtmospheres(node, m, errors);
    else if (kind == "atmosphere_change")
        ReadChanges(node, m, errors);
    else if (kind == "effect_settings")
        ReadSkySettings(node, m, errors);
    else if (kind == "weather_box")
        ReadWeatherBoxes(node, m, errors);
    else if (kind == "motion_blur")
        ReadMotionBlurs(node, m, errors);
    else
        return false;
    return true;
}

void CheckSkyEffectReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Names are gathered from the whole manifest before any entry is tested, so the order of
    // tables in the file does not matter.
    std::set<std::string> nodes, textures, meshes;
    for (const TNodeEntry& n : m->nodes)
        nodes.insert(n.name);
    for (const TTextureEntry& t : m->textures)
        textures.insert(t.name);
    for (const TMeshEntry& e : m->meshes)
        meshes.insert(e.name);
    const TSkyEffectEntries& entries = SkyEffectEntries(*m);
    std::set<std::string> skyNodes;
    std::string elements;
    for (const TAtmosphereEntry& e : entries.atmospheres)
    {
        for (const std::string* n : {&e.node, &e.light})
            if (!n->empty() && !nodes.count(*n))
                errors->push_back({m->file, e.line, "atmosphere: no node '" + *n + "' in this manifest"});
        for (const std::string* t : {&e.texture, &e.backgroundTexture, &e.sunGlowTexture, &e.elementsTexture})
            if (!t->empty() && !textures.count(*t))
                errors->push_back({m->file, e.line, "atmosphere: no texture '" + *t + "' in this manifest"});
        if (!meshes.count(e.mesh))
            errors->push_back({m->file, e.line, "atmosphere: no mesh '" + e.mesh + "' in this manifest"});
        // The writer imports one file into one template table that all skies index. If the first
        // sky uses a.glb, the second uses none and the third uses b.glb, the error falls on the
        // third.
        if (!e.elements.empty() && !elements.empty() && e.elements != elements)
            errors->push_back({m->file, e.line, "atmosphere: every sky of a manifest takes its billboards from one file"});
        if (!e.elements.empty())
            elements = e.elements;
        // Besides finding a second sky on a node, this set serves the atmosphere_change test
        // below, so the loop over the skies has to come first. The writer also keys its skies by
        // node name and could hold just one for each.
        if (!skyNodes.insert(e.node).second)
            errors->push_back({m->file, e.line, "atmosphere: one sky on node '" + e.node + "' only"});
    }
    for (const TEffectSettingsEntry& e : entries.settings)
        for (const std::string* t : {&e.hazeTexture, &e.overlayTexture, &e.depthOfFieldTexture, &e.rainTexture})
            if (!t->empty() && !textures.count(*t))
                errors->push_back({m->file, e.line, "effect_settings: no texture '" + *t + "' in this manifest"});
    for (const TWeatherBoxEntry& e : entries.weatherBoxes)
        if (!nodes.count(e.node))
            errors->push_back({m->file, e.line, "weather_box: no node '" + e.node + "' in this manifest"});
    // Motion blur needs a node that carries a mesh, so it is tested against the nodes that meshes
    // name and not against the plain node list.
    std::set<std::string> meshNodes;
    for (const TMeshEntry& e : m->meshes)
        meshNodes.insert(e.node);
    for (const TMotionBlurEntry& e : entries.motionBlurs)
        if (!meshNodes.count(e.node))
            errors->push_back({m->file, e.line, "motion_blur: no mesh on node '" + e.node + "' in this manifest"});
    for (const TAtmosphereChangeEntry& e : entries.changes)
    {
        // 'day' and 'night' give the node of a sky, so an ordinary node of the manifest is not
        // enough.
        for (const std::string* n : {&e.day, &e.night})
            if (!n->empty() && !skyNodes.count(*n))
                errors->push_back({m->file, e.line, "atmosphere_change: no atmosphere on node '" + *n + "'"});
        // Only the node's existence can be tested at this point. Whether it really carries a light
        // or a mesh is found out in WriteSkyEffects, once the objects exist.
        for (const auto* list : {&e.dayLights, &e.nightLights, &e.dayMeshes, &e.nightMeshes})
            for (const std::string& n : *list)
                if (!nodes.count(n))
                    errors->push_back({m->file, e.line, "atmosphere_change: no node '" + n + "' in this manifest"});
    }
}

// A shader used by several skies appears once. Whether it exists is not tested here;
// WriteSkyEffects reports a missing one.
std::set<std::string> SkyEffectShaderNames(const TManifest& m)
{
    std::set<std::string> names;
    for (const TAtmosphereEntry& e : SkyEffectEntries(m).atmospheres)
        for (const std::string* s : {&e.shader, &e.elementsShader, &e.sunShader})
            if (!s->empty())
                names.insert(*s);
    return names;
}

// Returns 0 on success and 1 after adding an error. Nodes, meshes, textures, lights and shaders
// must have been built already, because they are looked up and not created here. Objects added
// before a failure stay in the managers until EmptySkyEffects runs.
int WriteSkyEffects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                    const std::map<std::string, TResource*>& textures, const TDependencyObjects* dependencies,
                    TRepositoryWriter* writer, std::vector<TContentError>* errors, std::vector<std::string>* inputs,
                    std::vector<TClusterManager*>* managers)
{
    const TSkyEffectEntries& entries = SkyEffectEntries(m);
    // Comes before the sky work because the return just below ends the function for a manifest
    // without atmospheres.
    if (WriteScreenEffects(m, nodes, textures, managers) != 0)
        return 1;
    if (entries.atmospheres.empty())
        return 0;
    TAtmosphereManager* manager = gAtmosphereManager;
    std::map<std::string, TAtmosphere*> skies;
    // Filled by the first sky that names a file and then shared. The import below runs only while
    // it is empty, so later skies add no second pool.
    std::vector<TSkyElementTemplate> table;
    for (const TAtmosphereEntry& e : entries.atmospheres)
    {
        const std::string what = "atmosphere on '" + e.node + "': ";
        if (!e.elements.empty() && table.empty())
        {
            // Recorded before the import, so the file is among the inputs even when it cannot be
            // read.
            inputs->push_back(e.elements);
            std::vector<TSkyVertex> vertices;
            const std::string reason = ImportTemplates(e.elements, &vertices, &table);
            if (!reason.empty())
            {
                errors->push_back({m.file, e.line, what + reason});
                return 1;
            }
            // One block holds all vertices followed by all templates. With 18 vertices and 2
            // templates, the templates begin at byte 18 * sizeof(TSkyVertex), which a reader can
            // work out from vertexCount.
            std::vector<uint8_t> bytes(vertices.size() * sizeof(TSkyVertex) + table.size() * sizeof(TSkyElementTemplate));
            std::memcpy(bytes.data(), vertices.data(), vertices.size() * sizeof(TSkyVertex));
            std::memcpy(bytes.data() + vertices.size() * sizeof(TSkyVertex), table.data(),
                        table.size() * sizeof(TSkyElementTemplate));
            TAtmosphereVertexPool* pool = manager->vertexPools.Add();
            pool->name = TName("AtmosphereVertexPool");
            pool->vertexCount = int32_t(vertices.size());
            if (writer->AddResource(pool, bytes.data(), uint32_t(bytes.size()), 0) != 0)
            {
                errors->push_back({m.file, e.line, what + "the billboards cannot be written"});
                return 1;
            }
            // Kept in the same order as in table, so an index from the manifest means the same
            // template in both.
            for (const TSkyElementTemplate& t : table)
                *manager->templates.Add() = t;
        }
        TAtmosphere* a = manager->atmospheres.Add();
        a->Type = e.type;
        a->Intensity = e.intensity;
        a->pMeshData = gMeshManager->FindMeshData(TName(e.mesh.c_str()));
        a->pTexture = e.texture.empty() ? nullptr : FindBuiltTexture(textures, e.texture);
        a->pMainBackgroundTexture = e.backgroundTexture.empty() ? nullptr : FindBuiltTexture(textures, e.backgroundTexture);
        a->pSunGlowTexture = e.sunGlowTexture.empty() ? nullptr : FindBuiltTexture(textures, e.sunGlowTexture);
        a->pSkyElementsTexture = e.elementsTexture.empty() ? nullptr : FindBuiltTexture(textures, e.elementsTexture);
        // Pairs each slot with its name so that one loop fills all three. An empty name leaves a
        // null slot without an error; a name that cannot be found ends the write.
        const std::pair<TShader**, const std::string*> shaders[3] = {
            {&a->pShader, &e.shader}, {&a->pSkyElementsShader, &e.elementsShader}, {&a->pSkySunShader, &e.sunShader}};
        for (const auto& [slot, name] : shaders)
        {
            *slot = Shader(dependencies, *name);
            if (!name->empty() && !*slot)
            {
                errors->push_back({m.file, e.line, what + "no shader '" + *name + "' in this manifest or its dependencies"});
                return 1;
            }
        }
        a->pLight = e.light.empty() ? nullptr : nodes.at(e.light);
        // The count fits in eight bits because ReadColors allows no more than 48 keys, and the
        // reader has made sure that the other two tables are as long.
        a->ColorKeyCount = uint8_t(e.colors[0].size());
        float(*tables[3])[4] = {a->aDayColorA, a->aDayColorB, a->aDayColorC};
        for (int k = 0; k < 3; ++k)
            for (size_t i = 0; i < e.colors[k].size(); ++i)
            {
                std::copy(e.colors[k][i].begin(), e.colors[k][i].end(), tables[k][i]);
                // The manifest gives three components, so the fourth is set here.
                tables[k][i][3] = 1.0f;
            }
        a->RainCloudRange = e.rainCloud[0];
        a->RainCloudHeight = e.rainCloud[1];
        a->RainCloudRadius = e.rainCloud[2];
        a->RainCloudSpeed = e.rainCloud[3];
        a->AmbientCloudRange = e.ambientCloud[0];
        a->AmbientCloudHeight = e.ambientCloud[1];
        a->AmbientCloudRadius = e.ambientCloud[2];
        a->AmbientCloudSpeed = e.ambientCloud[3];
        // Makes one billboard, or reports the error and returns null when the index is outside the
        // imported table. With 5 templates, 0 to 4 are valid. The sun passes no position and so
        // keeps the identity placement.
        auto element = [&](int templateIndex, const float* position) -> TSkyElement* {
            if (templateIndex < 0 || size_t(templateIndex) >= table.size())
            {
                errors->push_back({m.file, e.line, what + "no template " + std::to_string(templateIndex) + " in '" +
                                                       e.elements + "' (" + std::to_string(table.size()) + ")"});
                return nullptr;
            }
            TSkyElement* s = manager->elements.Add();
            *s = TSkyElement{};
            s->Template = int16_t(templateIndex);
            s->Placement = TMatrix::cIdentity;
            s->World = TMatrix::cIdentity;
            s->Visible = 0;  // rain clouds show once the cloud amounts choose them
            if (position)
            {
                // Row 3 of the matrix holds the translation: [2, 10, 50, -20] places template 2
                // with (10, 50, -20, 1) in that row. BasePosition keeps the same point separately.
                s->Placement.SetRow(3, TVector(position[0], position[1], position[2], 1.0f));
                s->BasePosition = TVector(position[0], position[1], position[2], 1.0f);
            }
            return s;
        };
        if (e.sun >= 0)
            a->pSun = element(e.sun, nullptr);
        // The count is set from the entry without a limit, as ReadElements has already capped the
        // list. A bad index leaves a null item, which the error test after the four calls keeps
        // from reaching a node.
        auto fill = [&](auto& list, const std::vector<TSkyElementEntry>& from) {
            list.count = int32_t(from.size());
            for (size_t i = 0; i < from.size(); ++i)
                list.item[i] = element(from[i].templateIndex, from[i].position);
        };
        fill(a->aStars, e.stars);
        fill(a->aAmbientCloud, e.clouds);
        fill(a->aRainCloud, e.rainClouds);
        fill(a->aSkyElement, e.farElements);
        // Tests the caller's whole list, so an error from an earlier step stops the write here as
        // well, before the sky is attached to its node.
        if (!errors->empty())
            return 1;
        nodes.at(e.node)->AddObject(a);
        skies[e.node] = a;
    }
    for (const TAtmosphereChangeEntry& e : entries.changes)
    {
        TAtmosphereChange* c = manager->changes.Add();
        *c = TAtmosphereChange{};
        // operator[] would insert a null sky for an unknown name; the reference check has reported
        // such names before this point. The loop over the skies has to be finished, since a change
        // may use any of them.
        c->pDay = e.day.empty() ? nullptr : skies[e.day];
        c->pNight = e.night.empty() ? nullptr : skies[e.night];
        // Items may be null after this call and the next helper. The two loops further down turn
        // each null into an error, so neither helper reports anything itself.
        auto lights = [&](auto& list, const std::vector<std::string>& names) {
            list.count = int32_t(names.size());
            for (size_t i = 0; i < names.size(); ++i)
                list.item[i] = ObjectOn<TLight>(nodes, names[i], "TLight");
        };
        auto meshes = [&](auto& list, const std::vector<std::string>& names) {
            list.count = int32_t(names.size());
            for (size_t i = 0; i < names.size(); ++i)
                list.item[i] = gMeshManager->FindMeshByNode(TName(names[i].c_str()));
        };
        lights(c->aDayLight, e.dayLights);
        lights(c->aNightLight, e.nightLights);
        meshes(c->aDayMeshBlend, e.dayMeshes);
        meshes(c->aNightMeshBlend, e.nightMeshes);
        for (const auto* list : {&c->aDayLight, &c->aNightLight})
            for (int i = 0; i < list->count; ++i)
                if (!list->item[i])
                    errors->push_back({m.file, e.line, "atmosphere_change: a node of the light lists carries no light"});
        for (const auto* list : {&c->aDayMeshBlend, &c->aNightMeshBlend})
            for (int i = 0; i < list->count; ++i)
                if (!list->item[i])
                    errors->push_back({m.file, e.line, "atmosphere_change: a node of the mesh lists carries no mesh"});
        c->Value = e.value;
        c->Progress = -1.0f;
        c->Duration = e.duration;
    }
    // Gathers the errors of all changes before giving up, so one run shows them all. The
    // atmosphere manager is handed on only when there are none.
    if (!errors->empty())
        return 1;
    managers->push_back(manager);
    return 0;
}

// Covers every array that the writer adds to, so a new one there needs a line here. Changes point
// to atmospheres and atmospheres to elements, so the arrays have to be emptied together, with
// nothing using these objects in between.
void EmptySkyEffects()
{
    gEffectsManager->settings.DeleteAndFree();
    gEffectsManager->motionBlurObjects.DeleteAndFree();
    gDynamicWeatherManager->boxes.DeleteAndFree();
    TAtmosphereManager* m = gAtmosphereManager;
    m->atmospheres.DeleteAndFree();
    m->changes.DeleteAndFree();
    m->templates.DeleteAndFree();
    m->elements.DeleteAndFree();
    m->vertexPools.DeleteAndFree();
}
