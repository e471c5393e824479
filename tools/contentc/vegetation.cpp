/*
 * Reads four kinds of manifest table (grass settings, grass areas, groups of meshes used as props,
 * terrain vectors) and writes them into the engine's vegetation and terrain managers. What is read
 * stays in one record per manifest, keyed by the manifest's address, and the later steps look it
 * up there. The order is reset, read, check references, write: the writer dereferences mesh
 * lookups that only the check has proved. Writing records each prop's index in the manager's list,
 * which the settings and later lookups by name depend on. Emptying clears the managers but leaves
 * the records.
 */
#include "vegetation.h"

#include <cstring>

#include "directx/render/dxshader.h"
#include "directx/render/dxtexture.h"
#include "engine/render/mesh.h"
#include "engine/render/renderscene.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "ogame/terrainsettings/terrainsettings.h"
#include "ogame/vegetation/vegetation.h"
#include "decals.h"
#include "tablereader.h"

// The same four names that ReadVegetationKind compares against; a new kind must be added in both
// places.
const char* const kVegetationKinds = "vegetation, vegetation_area, prop_render, terrain_settings";

namespace
{
// Holds the one settings table of a manifest. The initial values are what a key left out of the
// table means.
struct TVegetationSettingsEntry
{
    // Where the table stands in the manifest, kept so that the checking and writing steps can
    // still report a position.
    int line = 0;
    float cellSize = 20.0f;
    std::vector<std::string> shaders;
    std::string texture;
    float parameterZ = 1.0f;
    float constants[8] = {};
    float constants2[8] = {};
    float quantisation[3] = {0.1f, 0.1f, 0.1f};
    // Names of prop_render tables. The position in this list is the slot in the manager's
    // propRender array, so reordering the list changes which prop each slot means.
    std::vector<std::string> types;
};

// One table stands for many engine areas: the writer makes 'count' of them, each with its own node
// and its own instances of the listed meshes.
struct TVegetationAreaEntry
{
    int line = 0;
    std::vector<std::string> meshes;
    int count = 225;
};

struct TPropRenderEntry
{
    int line = 0;
    std::string name;
    std::vector<std::string> meshes;
    // Either empty, which leaves the meshes at identity, or one x, y, z per mesh in the order of
    // 'meshes'.
    std::vector<std::vector<double>> offsets;
    // Name of a queue that must exist in the render scene by the time of writing; it is looked up
    // only then, so a wrong name passes the reference check.
    std::string queue = "Normal";
};

struct TVegetationEntries
{
    // Tells a table that was given from one that is only defaults; without it the writer would
    // overwrite the manager's settings for a manifest that has areas or props alone.
    bool hasSettings = false;
    TVegetationSettingsEntry settings;
    std::vector<TVegetationAreaEntry> areas;
    std::vector<TPropRenderEntry> props;
    bool hasTerrain = false;
    int terrainLine = 0;
    std::vector<std::vector<double>> terrainVectors;
    // The written prop renders: their index in the manager's list, by name.
    std::map<std::string, int> written;
};

// Keyed by address, so a manifest object that is reused, or a new one at an old address, sees the
// former entries until ResetVegetationEntries runs. Lookups with [] create an empty record, which
// makes the queries answer zero or nothing for a manifest that has no vegetation.
std::map<const TManifest*, TVegetationEntries> sVegetationEntries;

// For kinds that may appear once. Returns null after reporting the error, so callers just return.
const toml::table* SingleTable(const toml::node& node, const char* kind, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
        errors->push_back({m->file, LineOf(node), std::string("'") + kind + "' must be written as a [" + kind + "] table"});
    return table;
}

void ReadVegetationSettings(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = SingleTable(node, "vegetation", m, errors);
    if (!table)
        return;
    TVegetationEntries& entries = sVegetationEntries[m];
    TVegetationSettingsEntry& e = entries.settings;
    entries.hasSettings = true;
    e.line = LineOf(node);
    TTableReader r(*table, "vegetation", m->file, e.line, errors);
    r.Number("cell_size", &e.cellSize);
    // The lists report their own lines, so a list that is too long is flagged at its key and not
    // at the head of the table.
    int shadersLine = 0, typesLine = 0;
    r.Strings("shaders", &e.shaders, &shadersLine);
    r.String("texture", &e.texture, false);
    r.Number("parameter_z", &e.parameterZ);
    r.Numbers("constants", e.constants, 8);
    r.Numbers("constants2", e.constants2, 8);
    r.Numbers("quantisation", e.quantisation, 3);
    r.Strings("types", &e.types, &typesLine);
    r.Finish();
    // Written as a negated comparison so that nan, which TOML allows, is refused along with zero
    // and negative numbers.
    if (!(e.cellSize > 0.0f))
        r.Error(e.line, "vegetation: 'cell_size' must be above 0");
    if (e.shaders.size() > size_t(kVegetationMaxShaders))
        r.Error(shadersLine, "vegetation: at most 8 shaders");
    if (e.types.size() > size_t(kVegetationTypes))
        r.Error(typesLine, "vegetation: at most 64 types");
    for (float q : e.quantisation)
        if (!(q > 0.0f))
            r.Error(e.line, "vegetation: 'quantisation' must be above 0");
}

void ReadAreas(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "vegetation_area", m->file, errors))
    {
        TVegetationAreaEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "vegetation_area", m->file, e.line, errors);
        int meshesLine = 0;
        if (!r.Strings("meshes", &e.meshes, &meshesLine))
            r.Error(e.line, "vegetation_area without 'meshes'");
        // Starts from the default of 225, so a table without 'count' keeps it. The range is tested
        // on the 64-bit value, before the narrowing to int could turn a huge number into a
        // plausible one.
        int64_t count = e.count;
        if (r.Integer("count", &count, false) && (count < 1 || count > 225))
            r.Error(e.line, "vegetation_area: 'count' must lie in 1..225");
        e.count = int(count);
        r.Finish();
        if (e.meshes.empty() || e.meshes.size() > size_t(kVegetationAreaMeshes))
            r.Error(e.line, "vegetation_area: 1 to 4 meshes");
        sVegetationEntries[m].areas.push_back(e);
    }
}

void ReadProps(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "prop_render", m->file, errors))
    {
        TPropRenderEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "prop_render", m->file, e.line, errors);
        r.String("name", &e.name, true);
        int meshesLine = 0;
        if (!r.Strings("meshes", &e.meshes, &meshesLine))
            r.Error(e.line, "prop_render without 'meshes'");
        NumberLists(r, "prop_render", "offsets", 3, 3, &e.offsets, e.line);
        r.String("queue", &e.queue, false);
        r.Finish();
        if (e.meshes.empty() || e.meshes.size() > size_t(kPropRenderMeshes))
            r.Error(e.line, "prop_render: 1 to 8 meshes");
        // The writer indexes offsets by mesh number whenever the list is not empty, so a shorter
        // list would be read past its end.
        if (!e.offsets.empty() && e.offsets.size() != e.meshes.size())
            r.Error(e.line, "prop_render: one offset per mesh");
        sVegetationEntries[m].props.push_back(e);
    }
}

void ReadTerrainSettings(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = SingleTable(node, "terrain_settings", m, errors);
    if (!table)
        return;
    TVegetationEntries& entries = sVegetationEntries[m];
    entries.hasTerrain = true;
    entries.terrainLine = LineOf(node);
    TTableReader r(*table, "terrain_settings", m->file, entries.terrainLine, errors);
    NumberLists(r, "terrain_settings", "vectors", 4, 4, &entries.terrainVectors, entries.terrainLine);
    r.Finish();
    // The list is cut as well as reported, so the copy loop in WriteVegetation cannot index the
    // terrain settings beyond kTerrainSettingsVectors.
    if (entries.terrainVectors.size() > size_t(kTerrainSettingsVectors))
    {
        r.Error(entries.terrainLine, "terrain_settings: at most 48 vectors");
        entries.terrainVectors.resize(kTerrainSettingsVectors);
    }
}

// Returns the first entry of that name, or null. The pointer goes into m.meshes and lasts only
// while that vector is unchanged.
const TMeshEntry* FindMeshEntry(const TManifest& m, const std::string& name)
{
    for (const TMeshEntry& e : m.meshes)
        if (e.name == name)
            return &e;
    return nullptr;
}

// The mesh object a mesh entry placed on its node.
TMesh* PlacedMesh(const TMeshEntry& entry, std::map<std::string, TNode*>& nodes)
{
    // Indexing the map gives null for a name it lacks (and adds it), which the loop condition then
    // catches, so an unknown node ends in a null result.
    TNode* node = nodes[entry.node];
    for (int i = 0; node && i < gMeshManager->GetMeshCount(); ++i)
        if (gMeshManager->GetMesh(i)->pNode == node)
            return gMeshManager->GetMesh(i);
    return nullptr;
}

TRenderQueue* FindQueue(const std::string& name)
{
    for (int i = 0; i < gRenderSceneManager->queues.GetCount(); ++i)
        if (gRenderSceneManager->queues[i]->name == TName(name.c_str()))
            return gRenderSceneManager->queues[i];
    return nullptr;
}

template <class T, class Array>
int IndexIn(const Array& array, const T* object)
{
    // Testing the object first keeps a null pointer from matching an empty slot; it gives -1 like
    // anything not found.
    for (int i = 0; object && i < array.GetCount(); ++i)
        if (array[i] == object)
            return i;
    return -1;
}
}  // namespace

void ResetVegetationEntries(const TManifest& m)
{
    sVegetationEntries[&m] = TVegetationEntries();
}

// Counts the engine areas that will be made, not the tables: tables with counts 225 and 10 give
// 235.
int VegetationAreaCount(const TManifest& m)
{
    int count = 0;
    for (const TVegetationAreaEntry& e : sVegetationEntries[&m].areas)
        count += e.count;
    return count;
}

// Each area gets its own instance of each mesh, so a table with count 225 and 2 meshes plus one
// with count 10 and 4 meshes give 450 + 40 = 490.
int VegetationAreaMeshCount(const TManifest& m)
{
    int count = 0;
    for (const TVegetationAreaEntry& e : sVegetationEntries[&m].areas)
        count += e.count * int(e.meshes.size());
    return count;
}

// True means the kind belongs here, even when its table had errors; those show only in the errors
// list.
bool ReadVegetationKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "vegetation")
        ReadVegetationSettings(node, m, errors);
    else if (kind == "vegetation_area")
        ReadAreas(node, m, errors);
    else if (kind == "prop_render")
        ReadProps(node, m, errors);
    else if (kind == "terrain_settings")
        ReadTerrainSettings(node, m, errors);
    else
        return false;
    return true;
}

// Run after all tables are read, since a name may refer to a table further down. It needs no test
// for a missing settings table: the default entry has no types and no texture, so those checks
// pass. Shaders and queues are checked only while writing.
void CheckVegetationReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const TVegetationEntries& entries = sVegetationEntries[m];
    // Used as a set of the names seen so far; the zeros mean nothing.
    std::map<std::string, int> props;
    for (const TPropRenderEntry& e : entries.props)
    {
        if (props.count(e.name))
            errors->push_back({m->file, e.line, "prop_render: a second '" + e.name + "'"});
        props[e.name] = 0;
        for (const std::string& mesh : e.meshes)
        {
            const TMeshEntry* found = FindMeshEntry(*m, mesh);
            // A prop borrows a mesh that already sits on a node, so an unplaced entry is refused.
            // An area creates its own instances from the mesh data, so for it the entry's
            // existence is enough.
            if (!found || found->node.empty())
                errors->push_back({m->file, e.line, "prop_render: no mesh '" + mesh + "' placed on a node in this manifest"});
        }
    }
    for (const TVegetationAreaEntry& e : entries.areas)
        for (const std::string& mesh : e.meshes)
            if (!FindMeshEntry(*m, mesh))
                errors->push_back({m->file, e.line, "vegetation_area: no mesh '" + mesh + "' in this manifest"});
    const TVegetationSettingsEntry& s = entries.settings;
    for (const std::string& type : s.types)
        if (!props.count(type))
            errors->push_back({m->file, s.line, "vegetation: no prop_render '" + type + "' in this manifest"});
    if (!s.texture.empty())
    {
        bool found = false;
        for (const TTextureEntry& t : m->textures)
            found = found || t.name == s.texture;
        if (!found)
            errors->push_back({m->file, s.line, "vegetation: no texture '" + s.texture + "' in this manifest"});
    }
}

// Returns 0 on success and 1 after reporting an error. The meshes must already be placed on their
// nodes and the queues must exist. Each manager that received data is appended to 'managers'; the
// vegetation manager is added only at the end, so a failed write never lists it.
int WriteVegetation(const TManifest& m, std::map<std::string, TNode*>& nodes, const TNamedResources& resources,
                    std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers)
{
    const TVegetationEntries& entries = sVegetationEntries[&m];
    if (entries.hasTerrain)
    {
        for (size_t i = 0; i < entries.terrainVectors.size(); ++i)
        {
            const std::vector<double>& v = entries.terrainVectors[i];
            gTerrainManager->settings[i] = TVector(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
        }
        managers->push_back(gTerrainManager);
    }
    if (!entries.hasSettings && entries.areas.empty() && entries.props.empty())
        return 0;
    TVegetationManager* v = gVegetationManager;

    // The same map element as 'entries', reached without const so the indices can be stored.
    // References into a std::map stay valid when other keys are added, so both can be used side by
    // side.
    std::map<std::string, int>& propIndex = sVegetationEntries[&m].written;
    for (const TPropRenderEntry& e : entries.props)
    {
        TRenderQueue* queue = FindQueue(e.queue);
        if (!queue)
        {
            errors->push_back({m.file, e.line, "prop_render: the render scene has no queue '" + e.queue + "'"});
            return 1;
        }
        // Taken before Add, so the count is the index the new element is about to get.
        propIndex[e.name] = v->propRenders.GetCount();
        TPropDataRender* render = v->propRenders.Add();
        // Clears the whole record, so the mesh slots beyond meshCount are null.
        std::memset(static_cast<void*>(render), 0, sizeof(*render));
        render->meshCount = int32_t(e.meshes.size());
        for (size_t k = 0; k < e.meshes.size(); ++k)
        {
            // The dereference relies on CheckVegetationReferences having found an entry for this
            // name.
            TMesh* mesh = PlacedMesh(*FindMeshEntry(m, e.meshes[k]), nodes);
            if (!mesh)
            {
                errors->push_back({m.file, e.line, "prop_render: the mesh '" + e.meshes[k] + "' was not placed"});
                return 1;
            }
            // This changes the placed mesh itself, so the prop's queue replaces the one it was
            // drawn in before.
            mesh->SetRenderQueue(queue);
            // The prop's root: the node its first mesh is placed on.
            if (k == 0)
                render->pRoot = mesh->pNode;
            render->aMesh[k] = mesh;
            render->local[k] = TMatrix::cIdentity;
            if (!e.offsets.empty())
                render->local[k].SetTranslation(
                    TVector(float(e.offsets[k][0]), float(e.offsets[k][1]), float(e.offsets[k][2]), 1.0f));
        }
    }

    for (const TVegetationAreaEntry& e : entries.areas)
    {
        TRenderQueue* queue = FindQueue("Opaque");
        if (!queue)
        {
            errors->push_back({m.file, e.line, "vegetation_area: the render scene has no 'Opaque' queue (place a mesh "
                                               "of this manifest on a node)"});
            return 1;
        }
        // Looked up once per table and shared by all its areas. A name without data gives null
        // here and is reported when the first area tries to create its mesh.
        std::vector<TMeshData*> data;
        for (const std::string& name : e.meshes)
            data.push_back(gMeshManager->FindMeshData(TName(name.c_str())));
        for (int a = 0; a < e.count; ++a)
        {
            // Numbered by the manager's running count, read before Add, so names keep rising
            // across tables: counts of 2 and 3 in an empty manager give vegetation_area.0 to
            // vegetation_area.4.
            const std::string name = "vegetation_area." + std::to_string(v->areas.GetCount());
            TNode* node = gNodeManager->CreateNode(TName(name.c_str()));
            node->SetVisible(0, 0);
            TVegetationArea* area = v->areas.Add();
            area->meshCount = int32_t(data.size());
            bool boxed = false;
            for (size_t k = 0; k < data.size(); ++k)
            {
                TMesh* mesh = data[k] ? gMeshManager->CreateMesh(data[k]) : nullptr;
                if (!mesh)
                {
                    errors->push_back({m.file, e.line, "vegetation_area: the mesh '" + e.meshes[k] + "' was not made"});
                    return 1;
                }
                // The vegetation shader finds the ground grid's cell of a vertex from the mesh box:
                // (minimum x, minimum z, 8 / size x, 8 / size z).
                const TBox& b = data[k]->box.box;
                const float sx = b.max.x - b.min.x, sz = b.max.z - b.min.z;
                // A mesh flat in x or z gets factor 0 instead of a division by zero. For x from -4
                // to 12 the size is 16 and the factor 0.5, so a vertex at x = 0 falls at (0 + 4) *
                // 0.5 = 2 on a scale of 0 to 8.
                mesh->settings.vector[6] = TVector(b.min.x, b.min.z, sx > 0 ? 8.0f / sx : 0.0f, sz > 0 ? 8.0f / sz : 0.0f);
                node->AddObject(mesh);
                area->aMesh[k] = mesh;
                // The first mesh sets the box and the others widen it; merging from the start
                // would let the box's earlier contents into the result.
                if (!boxed)
                    area->box.Set(b.min, b.max);
                else
                    area->box.Merge(data[k]->box);
                boxed = true;
            }
            node->AddObject(area);
            area->SetRenderQueue(queue);
        }
    }

    // Comes after the props, because the types are translated through the indices stored above.
    if (entries.hasSettings)
    {
        const TVegetationSettingsEntry& e = entries.settings;
        TVegetationSettings& s = v->settings;
        s.cellSize = e.cellSize;
        s.parameterZ = e.parameterZ;
        // The three copies take their length from the destination, so the entry's arrays must be
        // at least as large as the manager's.
        std::memcpy(s.constants0, e.constants, sizeof(s.constants0));
        std::memcpy(s.constants1, e.constants2, sizeof(s.constants1));
        std::memcpy(s.quantisation, e.quantisation, sizeof(s.quantisation));
        s.shaderCount = int32_t(e.shaders.size());
        for (size_t i = 0; i < e.shaders.size(); ++i)
        {
            auto found = resources.shaders.find(e.shaders[i]);
            // Shaders are stored as a handle of class and index, so the resource found by name is
            // turned into its position in the shader manager. A missing name and a shader the
            // manager doesn't hold both end as -1.
            const int index = found == resources.shaders.end()
                                  ? -1
                                  : IndexIn(gDxShaderManager->shaders, static_cast<TDxShader*>(found->second));
            if (index < 0)
            {
                errors->push_back({m.file, e.line, "vegetation: no shader '" + e.shaders[i] + "' in this manifest"});
                return 1;
            }
            s.aShader[i] = TClusterHandle(kClassShader, index);
        }
        if (!e.texture.empty())
        {
            auto found = resources.textures.find(e.texture);
            for (int i = 0; found != resources.textures.end() && i < gDxTextureManager->GetTextureCount(); ++i)
                if (gDxTextureManager->GetTexture(i) == found->second)
                    s.texture = TClusterHandle(kTextureClassId, i);
        }
        // With props Grass and Bush written at 0 and 1, types = ["Bush", "Grass"] stores 1 in slot
        // 0 and 0 in slot 1.
        for (size_t t = 0; t < e.types.size(); ++t)
            s.propRender[t] = uint8_t(propIndex[e.types[t]]);
    }
    managers->push_back(v);
    return 0;
}

// Comes from the tables read, so it can be asked before anything is written.
std::set<std::string> PropRenderNames(const TManifest& m)
{
    std::set<std::string> names;
    for (const TPropRenderEntry& e : sVegetationEntries[&m].props)
        names.insert(e.name);
    return names;
}

// Null until WriteVegetation has stored an index for the name. The indices outlive
// EmptyVegetation, which deletes the list they point into, so call this only between the two.
TPropDataRender* WrittenPropRender(const TManifest& m, const std::string& name)
{
    const std::map<std::string, int>& written = sVegetationEntries[&m].written;
    auto found = written.find(name);
    return found == written.end() ? nullptr : gVegetationManager->propRenders[found->second];
}

void EmptyVegetation()
{
    TVegetationManager* v = gVegetationManager;
    v->OnClusterClear();
    v->propRenders.DeleteAndFree();
    // The node pointers are cleared first so that deleting an area cannot reach its node through
    // them.
    for (int i = 0; i < v->areas.GetCount(); ++i)
        v->areas[i]->pNode = nullptr;
    v->areas.DeleteAndFree();
    __ResetVegetationSettings(&v->settings);
    // The terrain vectors live in another manager, which the reset above doesn't touch; left
    // alone, they would carry over into the next manifest written.
    for (TVector& vector : gTerrainManager->settings)
        vector = TVector(0, 0, 0, 0);
}
