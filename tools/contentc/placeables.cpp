/*
 * Reads the tables of buyable buildings and editor props into entries kept beside the manifest,
 * checks the nodes they name, and turns them into level records and props. The entries lie in one
 * map keyed by the manifest's address, which the reading, checking and writing steps share.
 * Writing uses the nodes it looks up without testing them, so the reference check must have passed
 * first. Each building gives one record for its template and one for each copy, and the copies
 * also join a prop pool.
 */
#include "placeables.h"

#include <set>

#include "engine/render/prop.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/placeables/placeables.h"
#include "records.h"
#include "references.h"
#include "tablereader.h"

// Must name the same kinds that ReadPlaceableKind compares against; the two lists are kept in step
// by hand.
const char* const kPlaceableKinds = "placeable_object, editor_props";

namespace
{
struct TPlaceableEntry
{
    int line = 0;
    std::string name, prop, category;
    std::vector<std::string> copies;
    float price = 0.0f;
    // Wider than the record's 32 bits, so that the range test sees the number as written before it
    // is narrowed.
    int64_t flags = 0;
    bool listed = true;
    // Minimum x, y, z, then maximum x, y, z.
    float box[6] = {};
};

struct TPlaceableEntries
{
    std::vector<TPlaceableEntry> objects;
    int64_t editorProps = 0;
};

// The key is an address, so a manifest must stay where it is from reading until writing.
std::map<const TManifest*, TPlaceableEntries> sPlaceablesEntries;

// Template and copies get the same data; listed is passed apart from the entry because a copy
// differs in that alone.
void Fill(TPlaceableObject* object, const TPlaceableEntry& e, bool listed)
{
    object->basePrice = e.price;
    object->flags = uint32_t(e.flags);
    object->PropName = TName(e.prop.c_str());
    object->category = e.category.empty() ? TName() : TName(e.category.c_str());
    object->listed = listed ? 1 : 0;
    object->box.Set(TVector(e.box[0], e.box[1], e.box[2], 1.0f), TVector(e.box[3], e.box[4], e.box[5], 1.0f));
    // The size along each axis: a box from -4, 0, -3 to 4, 4, 3 gives 8, 4, 6.
    object->footprint[0] = e.box[3] - e.box[0];
    object->footprint[1] = e.box[4] - e.box[1];
    object->footprint[2] = e.box[5] - e.box[2];
}
}  // namespace

// Reading appends, so a second reading of the same manifest without this would double its
// buildings.
void ResetPlaceableEntries(const TManifest& m)
{
    sPlaceablesEntries.erase(&m);
}

// True means the kind belongs here, even when errors were reported; false leaves it to another
// reader.
bool ReadPlaceableKind(const std::string& kind, const toml::node& node, TManifest* m,
                       std::vector<TContentError>* errors)
{
    TPlaceableEntries& entries = sPlaceablesEntries[m];
    if (kind == "placeable_object")
    {
        for (const toml::table* t : Tables(node, kind, m->file, errors))
        {
            TPlaceableEntry e;
            e.line = LineOf(*t);
            TTableReader r(*t, kind, m->file, e.line, errors);
            r.String("name", &e.name, true);
            r.String("prop", &e.prop, true);
            r.String("category", &e.category, false);
            int line = e.line;
            if (!r.Strings("copies", &e.copies, &line) || e.copies.empty())
                r.Error(line, "placeable_object: 'copies' must name at least one node");
            r.Number("price", &e.price);
            r.Integer("flags", &e.flags, false);
            r.Bool("listed", &e.listed);
            if (!r.Numbers("box", e.box, 6))
                r.Error(e.line, "placeable_object without 'box'");
            r.Finish();
            if (e.price < 0.0f)
                r.Error(e.line, "placeable_object: 'price' must not be negative");
            // The mask covers bits 1 to 4: 6 passes, while 1, 32 and any negative number leave a
            // bit outside it.
            if (e.flags & ~int64_t(0x1E))
                r.Error(e.line, "placeable_object: 'flags' takes only 0x2, 0x4, 0x8 and 0x10");
            // Compares each minimum with the maximum three places on; equal values pass, so a flat
            // box is accepted.
            for (int i = 0; i < 3; ++i)
                if (e.box[i] > e.box[i + 3])
                    r.Error(e.line, "placeable_object: the box's minimum lies above its maximum");
            // Kept even after an error, so that the reference check can still report its names.
            entries.objects.push_back(e);
        }
        return true;
    }
    if (kind == "editor_props")
    {
        const toml::table* t = node.as_table();
        if (!t)
        {
            errors->push_back({m->file, LineOf(node), "'editor_props' must be written as an [editor_props] table"});
            return true;
        }
        TTableReader r(*t, kind, m->file, LineOf(node), errors);
        r.Integer("count", &entries.editorProps, true);
        r.Finish();
        if (entries.editorProps < 0 || entries.editorProps > 4096)
            r.Error(LineOf(node), "editor_props: 'count' must lie in 0..4096");
        return true;
    }
    return false;
}

void CheckPlaceableReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sPlaceablesEntries.find(m);
    if (found == sPlaceablesEntries.end())
        return;
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    const TReferenceCheck check{*m, errors};
    // Shared by all entries, so a node can be a copy of one building only, and only once in its
    // list.
    std::set<std::string> used;
    for (const TPlaceableEntry& e : found->second.objects)
    {
        check.Need(nodes, e.name, e.line, "placeable_object: unknown node");
        for (const std::string& copy : e.copies)
        {
            check.Need(nodes, copy, e.line, "placeable_object: unknown node");
            if (copy == e.name || !used.insert(copy).second)
                errors->push_back({m->file, e.line, "placeable_object: the node '" + copy + "' is used twice"});
        }
    }
}

void WritePlaceableObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                           std::vector<TClusterManager*>* managers)
{
    auto found = sPlaceablesEntries.find(&m);
    if (found == sPlaceablesEntries.end())
        return;
    const TPlaceableEntries& e = found->second;
    TGameLogicManager* game = gGameLogicManager;
    for (const TPlaceableEntry& o : e.objects)
    {
        // The template stays hidden: placing it shows a copy.
        TNode* node = NodeOf(nodes, o.name);
        node->SetVisible(0, 0);
        // AddRecord zeroes the memory first, so the fields that Fill leaves alone have fixed
        // values in the level data.
        auto* object = AddRecord<TPlaceableObject>(game->aPlaceableObject);
        node->AddObject(object);
        Fill(object, o, o.listed);
        // Buildings that name the same prop share one pool, made by whichever comes first.
        TPropDataPool* pool = gPropManager->FindPropDataPool(TName(o.prop.c_str()));
        if (!pool)
            pool = gPropManager->CreatePool(TName(o.prop.c_str()));
        for (const std::string& name : o.copies)
        {
            TNode* root = NodeOf(nodes, name);
            root->SetVisible(0, 0);
            auto* copy = AddRecord<TPlaceableObject>(game->aPlaceableObject);
            root->AddObject(copy);
            // Never listed: a building with two copies makes three records, of which at most the
            // template's is shown for sale.
            Fill(copy, o, false);
            gPropManager->CreatePropData(pool, root);
        }
    }
    // These nodes share one name and are not entered in the node map, so EditorPropNodeCount
    // reports them separately.
    for (int64_t i = 0; i < e.editorProps; ++i)
    {
        TNode* node = gNodeManager->CreateNode(TName("$editorpropnode"));
        node->SetVisible(0, 0);
        gPropManager->CreateProp(nullptr, node);
    }
    if (!e.objects.empty())
        managers->push_back(game);
    // Editor props alone need the prop manager but no game logic records, hence the two separate
    // tests.
    if (!e.objects.empty() || e.editorProps > 0)
        managers->push_back(gPropManager);
}

void EmptyPlaceableObjects()
{
    if (gGameLogicManager)
        gGameLogicManager->aPlaceableObject.DeleteAndFree();
}

int EditorPropNodeCount(const TManifest& m)
{
    auto found = sPlaceablesEntries.find(&m);
    return found == sPlaceablesEntries.end() ? 0 : int(found->second.editorProps);
}
