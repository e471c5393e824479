/*
 * Turns the showroom table of a manifest into records of the game logic manager, in stages that
 * share one map of entries. Reading stores only names, checking compares them with the manifest's
 * nodes, cameras and textures, and writing resolves them to objects. Writing has no way to report
 * an error, so the check must come first and have passed. Separate functions drop the entries of a
 * manifest and delete the finished records.
 */
#include "showroom.h"

#include <set>

#include "engine/render/prop.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/showroom/showroomrecord.h"
#include "machines.h"
#include "records.h"
#include "references.h"
#include "tablereader.h"

const char* const kShowRoomKinds = "showroom";

namespace
{
struct TShowRoomEntry
{
    int line = 0;
    std::string camera, machinery, upgrades, upgradeEntrance, vehicleProp, implementProp, building, entry;
    std::string entryIcon, upgradeIcon;
    std::vector<uint32_t> palette;
};

// Keyed by the address of the manifest, so the same object must be passed to every stage. Entries
// add up with each table read until ResetShowRoomEntries removes them.
std::map<const TManifest*, std::vector<TShowRoomEntry>> sShowroomEntries;

void ReadPalette(TTableReader& r, TShowRoomEntry* e)
{
    // The palette is optional: without the field the entry keeps an empty one and nothing is
    // reported.
    const toml::node* node = r.Field("palette", false);
    if (!node)
        return;
    const toml::array* array = node->as_array();
    // The upper limit matters beyond this check, because WriteShowRoomRecords copies the colours
    // into aPalette without testing the index.
    bool good = array && array->size() <= size_t(kShowRoomPaletteSize * kShowRoomPaletteSize);
    for (size_t i = 0; good && i < array->size(); ++i)
    {
        const toml::node& colour = (*array)[i];
        // The type is tested before the value is read. TOML integers are signed 64-bit, so -1 or
        // 0x100000000 is refused here and not silently cut to 32 bits by the cast below.
        good = colour.is_integer() && **colour.as_integer() >= 0 && **colour.as_integer() <= 0xFFFFFFFFll;
        if (good)
            e->palette.push_back(uint32_t(**colour.as_integer()));
    }
    if (!good)
        r.Error(LineOf(*node), "showroom: 'palette' must be at most 1024 colours 0 .. 0xFFFFFFFF");
}
}  // namespace

void ResetShowRoomEntries(const TManifest& m)
{
    sShowroomEntries.erase(&m);
}

bool ReadShowRoomKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors)
{
    // The result says whether the kind belongs here, not whether it was read well: a malformed
    // showroom also returns true, with its error appended.
    if (kind != "showroom")
        return false;
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, int(node.source().begin.line), "showroom: must be a table ([showroom])"});
        return true;
    }
    TShowRoomEntry e;
    e.line = LineOf(*table);
    TTableReader r(*table, "showroom", m->file, e.line, errors);
    r.String("camera", &e.camera, true);
    r.String("machinery", &e.machinery, true);
    r.String("upgrades", &e.upgrades, false);
    r.String("upgrade_entrance", &e.upgradeEntrance, false);
    r.String("vehicle_prop", &e.vehicleProp, true);
    r.String("implement_prop", &e.implementProp, true);
    r.String("building", &e.building, false);
    r.String("entry", &e.entry, true);
    r.String("entry_icon", &e.entryIcon, false);
    r.String("upgrade_icon", &e.upgradeIcon, false);
    ReadPalette(r, &e);
    r.Finish();
    // The entry is kept even if fields were missing or wrong; the errors list is what tells the
    // caller.
    sShowroomEntries[m].push_back(e);
    return true;
}

void CheckShowRoomReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sShowroomEntries.find(m);
    if (found == sShowroomEntries.end())
        return;
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    std::set<std::string> cameras, textures;
    // Cameras are known by the node they stand on, so 'camera' names a node and not a camera.
    for (const TCameraEntry& c : m->cameras)
        cameras.insert(c.node);
    for (const TTextureEntry& t : m->textures)
        textures.insert(t.name);
    const TReferenceCheck check{*m, errors};
    for (const TShowRoomEntry& e : found->second)
    {
        // The room runs only in a level with its scene node.
        check.Need(nodes, "ShowRoom1", e.line, "showroom: the level needs the scene node");
        check.Need(cameras, e.camera, e.line, "showroom: no camera on node");
        for (const std::string* name : {&e.machinery, &e.upgrades, &e.upgradeEntrance, &e.building, &e.entry})
            check.Need(nodes, *name, e.line, "showroom: unknown node");
        for (const std::string* name : {&e.vehicleProp, &e.implementProp})
            check.Need(nodes, *name, e.line, "showroom: unknown prop node");
        // One node cannot serve as both props. The empty case is left out because a missing
        // required name is a matter for the reader.
        if (!e.vehicleProp.empty() && e.vehicleProp == e.implementProp)
            errors->push_back({m->file, e.line, "showroom: the vehicle and the implement need props of their own"});
        for (const std::string* name : {&e.entryIcon, &e.upgradeIcon})
            check.Need(textures, *name, e.line, "showroom: no texture");
    }
}

void WriteShowRoomRecords(const TManifest& m, std::map<std::string, TNode*>& nodes,
                          const std::map<std::string, TResource*>& textures, std::vector<TClusterManager*>* managers)
{
    auto found = sShowroomEntries.find(&m);
    if (found == sShowroomEntries.end() || found->second.empty())
        return;
    __ShowRoomRecordClass();
    TGameLogicManager* game = gGameLogicManager;
    // An icon left out becomes null. For a name that is given, at() throws if the texture is
    // missing, which relies on the earlier check against the manifest's textures.
    auto texture = [&](const std::string& name) {
        return name.empty() ? nullptr : static_cast<TTexture*>(textures.at(name));
    };
    for (const TShowRoomEntry& e : found->second)
    {
        auto* record = AddRecord<TShowRoomRecord>(game->aShowRoom);
        record->pCamera = NodeOf(nodes, e.camera)->FindObject(TName("TCamera"));
        record->pNodeMachinery = NodeOf(nodes, e.machinery);
        record->pNodeUpgrades = NodeOf(nodes, e.upgrades);
        record->pUpgradeEnterance = NodeOf(nodes, e.upgradeEntrance);
        // The props take a machine's pool when one is shown (the room hides the stand's children).
        record->pShowPropVeh = MachineProp(NodeOf(nodes, e.vehicleProp), true);
        record->pShowPropExt = MachineProp(NodeOf(nodes, e.implementProp), false);
        record->pShowRoomProp = NodeOf(nodes, e.building);
        record->pEntryPoint = NodeOf(nodes, e.entry);
        record->pEntryIcon = texture(e.entryIcon);
        record->pUpgradeIcon = texture(e.upgradeIcon);
        for (size_t i = 0; i < e.palette.size(); ++i)
            record->aPalette[i] = e.palette[i];
    }
    // Reached only when at least one record was made, so a manifest without a showroom does not
    // add these managers to the list.
    managers->push_back(gPropManager);
    managers->push_back(game);
}

void EmptyShowRoomRecords()
{
    // The manager may not exist when this is called, in which case there is nothing to delete.
    if (gGameLogicManager)
        gGameLogicManager->aShowRoom.DeleteAndFree();
}
