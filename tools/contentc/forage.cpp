/*
 * Turns the forage tables of a manifest into game logic records in three passes that share one set
 * of entries per manifest. Reading parses and range-checks the tables, checking compares their
 * names with the manifest's meshes and nodes, and writing makes the records and resolves the names
 * to nodes, a mesh, item classes and storages. Writing relies on an error-free check: it uses the
 * heap's mesh entry and the actions' nodes without testing them. Nodes, meshes, trade classes and
 * storages must exist by then, since they are looked up and not made here.
 */
#include "forage.h"
#include "references.h"

#include <cstring>
#include <set>

#include "engine/render/mesh.h"
#include "engine/render/renderscene.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "records.h"
#include "render.h"
#include "tablereader.h"

// Names the kinds ReadForageKind accepts; a new branch there belongs in this list too.
const char* const kForageKinds = "forage, forage_action";

namespace
{
struct TForageSettingsEntry
{
    int line = 0;
    std::string heap;
};

struct TForageActionEntry
{
    int line = 0;
    std::string node, output, storage;
    std::vector<std::string> classes;
    // mode is an index into kModes, or -1 after an unknown name. Both values are narrowed to
    // int32_t when the action is written.
    int64_t mode = kForageClearAway, groundValue = -1;
    float radius = 1.0f, amountFactor = 1.0f, scatter = 0.0f, rakeOffset = 1.0f, workStep = 1.0f;
    bool grassMeasuring = false;
};

struct TForageEntries
{
    std::vector<TForageSettingsEntry> settings;
    std::vector<TForageActionEntry> actions;
};

// Keyed by the manifest's address, so entries outlive their manifest: a later manifest at the same
// address would inherit them unless ResetForageEntries runs first.
std::map<const TManifest*, TForageEntries> sForageEntries;

// The order matters: the position found here is written as the action's mode and compared with
// kForageLay and kForageLoad, so it must follow those constants.
const char* const kModes[] = {"clear", "lay", "load", "rake"};
}  // namespace

void ResetForageEntries(const TManifest& m)
{
    sForageEntries.erase(&m);
}

// Returns true for both forage kinds even when their tables are faulty, since the errors are in
// the list by then; false means the kind is not one of these.
bool ReadForageKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "forage")
    {
        // [[forage]] would parse as an array, for which as_table gives null, so it ends in this
        // error rather than as several heaps.
        const toml::table* table = node.as_table();
        if (!table)
        {
            errors->push_back({m->file, LineOf(node), "'forage' must be written as a [forage] table"});
            return true;
        }
        TForageSettingsEntry e;
        e.line = LineOf(node);
        TTableReader r(*table, "forage", m->file, e.line, errors);
        r.String("heap", &e.heap, true);
        r.Finish();
        sForageEntries[m].settings.push_back(e);
        return true;
    }
    if (kind == "forage_action")
    {
        for (const toml::table* t : Tables(node, "forage_action", m->file, errors))
        {
            TForageActionEntry e;
            e.line = LineOf(*t);
            TTableReader r(*t, "forage_action", m->file, e.line, errors);
            r.String("node", &e.node, true);
            std::string mode = "clear";
            if (r.String("mode", &mode, false))
            {
                // -1 marks a name not found yet: 'load' leaves the loop with 2, while 'mow' keeps
                // -1 and is reported.
                e.mode = -1;
                for (int k = 0; k < 4; ++k)
                    if (mode == kModes[k])
                        e.mode = k;
                if (e.mode < 0)
                    r.Error(e.line, "forage_action: 'mode' must be clear, lay, load or rake");
            }
            int classesLine = e.line;
            if (r.Strings("classes", &e.classes, &classesLine) && e.classes.size() > 4)
                r.Error(classesLine, "forage_action: at most four classes");
            r.String("output", &e.output, false);
            r.String("storage", &e.storage, false);
            r.Number("radius", &e.radius);
            r.Number("amount_factor", &e.amountFactor);
            r.Number("scatter", &e.scatter);
            r.Number("rake_offset", &e.rakeOffset);
            r.Number("work_step", &e.workStep);
            r.Bool("grass_measuring", &e.grassMeasuring);
            if (r.Integer("ground_value", &e.groundValue, false) && (e.groundValue < -1 || e.groundValue > 255))
                r.Error(e.line, "forage_action: 'ground_value' must be -1 .. 255");
            // One report covers the five values: with radius -1 and scatter -2 the loop stops at
            // the radius.
            for (float v : {e.radius, e.amountFactor, e.scatter, e.rakeOffset, e.workStep})
                if (v < 0.0f)
                {
                    r.Error(e.line, "forage_action: lengths and factors must not be negative");
                    break;
                }
            if ((e.mode == kForageLay || e.mode == kForageLoad) && e.output.empty())
                r.Error(e.line, "forage_action: laying and loading need an 'output' class");
            if (e.mode == kForageLoad && e.storage.empty())
                r.Error(e.line, "forage_action: loading needs a 'storage'");
            r.Finish();
            // The entry is kept even after errors, so that CheckForageReferences can still report
            // its unknown nodes.
            sForageEntries[m].actions.push_back(e);
        }
        return true;
    }
    return false;
}

void CheckForageReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // find and not operator[], so that a manifest without forage tables gets no empty entry.
    auto found = sForageEntries.find(m);
    if (found == sForageEntries.end())
        return;
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    for (const TForageSettingsEntry& e : found->second.settings)
    {
        bool placed = false;
        // A mesh entry without a node does not count, because WriteForageObjects finds the made
        // mesh through its node.
        for (const TMeshEntry& mesh : m->meshes)
            placed = placed || (mesh.name == e.heap && !mesh.node.empty());
        if (!placed)
            errors->push_back({m->file, e.line, "forage: no mesh '" + e.heap + "' placed on a node in this manifest"});
    }
    for (const TForageActionEntry& e : found->second.actions)
    {
        if (!nodes.count(e.node))
            errors->push_back({m->file, e.line, "forage_action: unknown node '" + e.node + "'"});
        if (!e.storage.empty() && !nodes.count(e.storage))
            errors->push_back({m->file, e.line, "forage_action: unknown storage node '" + e.storage + "'"});
    }
}

int WriteForageObjects(const TManifest& m, std::map<std::string, TNode*>& nodes, std::vector<TContentError>* errors,
                       std::vector<TClusterManager*>* managers)
{
    // The settings are written with every repository that writes the game logic: a level without
    // [forage] writes none (and no pointer left from a repository loaded before).
    TForageSettings* settings = reinterpret_cast<TForageSettings*>(gGameLogicManager->forageSettings);
    std::memset(static_cast<void*>(settings), 0, sizeof(*settings));
    auto found = sForageEntries.find(&m);
    if (found == sForageEntries.end())
        return 0;
    const TForageEntries& entries = found->second;
    // The list may already hold errors from elsewhere, so the result depends on whether it grew
    // during this call.
    const size_t before = errors->size();
    for (const TForageSettingsEntry& e : entries.settings)
    {
        // Set by the loop as long as CheckForageReferences reported nothing: that check is what
        // proves a mesh of this name exists.
        const TMeshEntry* heap = nullptr;
        for (const TMeshEntry& mesh : m.meshes)
            if (mesh.name == e.heap)
                heap = &mesh;
        TNode* root = NodeOf(nodes, heap->node);
        TMesh* mesh = nullptr;
        // The mesh's name is not compared here: the first mesh attached to the template node is
        // taken. A null root skips the search and ends in the error below.
        for (int i = 0; root && i < gMeshManager->GetMeshCount() && !mesh; ++i)
            if (gMeshManager->GetMesh(i)->pNode == root)
                mesh = gMeshManager->GetMesh(i);
        if (!mesh || gRenderSceneManager->scenes.GetCount() == 0)
        {
            errors->push_back({m.file, e.line, "forage: the mesh '" + e.heap + "' was not made"});
            return 1;
        }
        // The heaps' clusters draw from the scene's "Normal" queue (a level without a terrain gets one).
        TRenderQueue* normal = SceneNormalQueue(managers);
        if (!normal)
        {
            errors->push_back({m.file, e.line, "forage: the render scene has no room for a 'Normal' queue"});
            return 1;
        }
        // The template itself is not drawn: the heaps are.
        root->SetVisible(0, 0);
        mesh->SetRenderQueue(normal);
        settings->render.pRoot = root;
        settings->render.meshCount = 1;
        settings->render.aMesh[0] = mesh;
        // The settings were zeroed above, and a zero matrix would flatten whatever it transforms,
        // so all slots get the identity although one mesh is used.
        for (TMatrix& local : settings->render.local)
            local = TMatrix::cIdentity;
        managers->push_back(gGameLogicManager);
    }
    for (const TForageActionEntry& e : entries.actions)
    {
        // An empty name means 'no class' and gives null in silence. An unknown one gives null and
        // an error, and the loop goes on, so one run reports all unknown classes.
        auto itemClass = [&](const std::string& name) -> TTradeItemClass* {
            if (name.empty())
                return nullptr;
            TTradeItemClass* c = gTradeSystem.FindClass(TName(name.c_str()));
            if (!c)
                errors->push_back({m.file, e.line, "forage_action: no trade item class '" + name + "'"});
            return c;
        };
        TGameForageAction* action = AddRecord<TGameForageAction>(gGameLogicManager->aGameForageAction);
        NodeOf(nodes, e.node)->AddObject(action);
        action->mode = int32_t(e.mode);
        action->classCount = int32_t(e.classes.size());
        // Classes keep their list position. The reader reports a fifth class; the bound keeps this
        // loop to the first four slots regardless.
        for (size_t k = 0; k < e.classes.size() && k < 4; ++k)
            action->aClass[k] = itemClass(e.classes[k]);
        action->pOutputClass = itemClass(e.output);
        action->radius = e.radius;
        action->amountFactor = e.amountFactor;
        action->scatter = e.scatter;
        action->rakeOffset = e.rakeOffset;
        action->workStep = e.workStep;
        action->grassMeasuring = e.grassMeasuring ? 1 : 0;
        action->groundValue = int32_t(e.groundValue);
        // The assignment inside the condition stores the pointer and tests it at once; without a
        // 'storage' neither happens.
        if (!e.storage.empty() && !(action->pStorage = ObjectNamed<TTradeStorage>(nodes, e.storage)))
            errors->push_back({m.file, e.line, "forage_action: no trade storage on the node '" + e.storage + "'"});
    }
    if (!entries.actions.empty())
        managers->push_back(gGameLogicManager);
    return errors->size() == before ? 0 : 1;
}

// The settings are cleared along with the actions because they point at the template node and its
// mesh, and would dangle once those are deleted. The parsed entries stay; ResetForageEntries drops
// them.
void EmptyForageObjects()
{
    gGameLogicManager->aGameForageAction.DeleteAndFree();
    std::memset(static_cast<void*>(gGameLogicManager->forageSettings), 0, sizeof(gGameLogicManager->forageSettings));
}
