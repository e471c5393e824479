/*
 * Carries the farm's rule tables from a manifest to cluster records in three passes: parsing into
 * plain entries, checking the node names in them, and making engine records linked to nodes. The
 * entries wait between passes in a map keyed by the manifest's address, so the passes must be
 * given the same TManifest object. Parsing and checking append to an error list and carry on,
 * while the write pass reports nothing and relies on names that have already been checked. Records
 * go into the arrays of the trade logic and game logic managers, and the managers that received
 * something are handed back to the caller.
 */
#include "farmrules.h"
#include "references.h"

#include <algorithm>
#include <set>

#include "engine/render/prop.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/daytimenode.h"
#include "farm/gamelogic/farmrules/doors.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "farm/gamelogic/farmrules/tradelogic.h"
#include "farm/gamelogic/farmrules/tradesettings.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "records.h"
#include "tablereader.h"
#include "trade.h"

// The kinds listed here are the ones ReadFarmRuleKind has a branch for; a new kind must be added
// in both places.
const char* const kFarmRuleKinds = "trade_settings, door, day_time_node, maintenance_object, garden_crop, garden, "
                                   "garden_bed";

namespace
{
// The single storages of the trade settings in record order, by their keys.
const char* const kSingleStorageKeys[kTradeSettingsSingleStorages] = {
    "cow",          "cow_hay",   "cow_corn", "cow_baby",  "cow_milk",      "cow_cut_grass", "chicken_inner", "chicken_outer",
    "chicken_food", "eggs",      "pigs",     "pig_food",  "pig_grass",     "pig_cut_grass", "manure",        "grass"};

// The index into single is the index into kSingleStorageKeys and also the one passed to
// TTradeSettings::SingleStorage, so the three must keep the same order. An empty string is a key
// that was not given.
struct TFarmRuleSettingsEntry
{
    int line = 0;
    std::string single[kTradeSettingsSingleStorages];
    std::vector<std::string> pastures;
};

// land and linkOnLand stay empty when they are not given. flags is kept as the signed 64-bit value
// the reader delivers, so that a negative number can be reported before it is cast to 32 bits.
struct TDoorEntry
{
    int line = 0;
    std::string node, land, linkOnLand;
    int64_t flags = 0;
};

// start and end are each a pair of earliest and latest hour, not one window: start {18, 19.5} and
// end {22, 23} become startmin, startmax, endmin and endmax.
struct TDayTimeEntry
{
    int line = 0;
    std::string show, hide;
    float start[2] = {0, 0}, end[2] = {0, 0};
};

// The pairs differ in meaning: damageDays is a minimum and a maximum, repairPrice is the price at
// full and then at zero condition, and repairTime is a base and a span. The defaults satisfy the
// range tests of the reader.
struct TMaintenanceEntry
{
    int line = 0;
    std::string node;
    float damageDays[2] = {10, 30}, repairPrice[2] = {0, 0}, repairTime[2] = {1, 0};
    float money = 0;
    bool inService = false;
};

struct TGardenCropEntry
{
    int line = 0;
    std::string node, name, itemClass;
    float humidity = 0.5f, fertilize = 0.5f, days = 1, price = 0, producePrice = 0;
};

// beds holds the node names of garden_bed entries; they are turned into pointers only when the
// records are written.
struct TGardenEntry
{
    int line = 0;
    std::string node, water;
    std::vector<std::string> beds;
};

struct TGardenBedEntry
{
    int line = 0;
    std::string node, storage, sprinkler;
};

// Each vector keeps the order in which its tables were read, and the records are made in that
// order.
struct TFarmRuleEntries
{
    std::vector<TFarmRuleSettingsEntry> settings;
    std::vector<TDoorEntry> doors;
    std::vector<TDayTimeEntry> dayTimes;
    std::vector<TMaintenanceEntry> maintenance;
    std::vector<TGardenCropEntry> crops;
    std::vector<TGardenEntry> gardens;
    std::vector<TGardenBedEntry> beds;
};

// Filled by ReadFarmRuleKind and read by the check and write passes. The key is an address, so a
// copy of a manifest has no entries here.
std::map<const TManifest*, TFarmRuleEntries> sFarmrulesEntries;

// Returns false only when the two numbers could not be read. A range with wrong hours gets its own
// error here and still returns true, so the caller does not add its message that the keys are
// needed.
bool Hours(TTableReader& r, const char* key, float* range, int line)
{
    if (!r.Numbers(key, range, 2))
        return false;
    // The test is written as a negation so that NaN fails too, as comparisons with NaN are false.
    // {18, 19.5} passes; {22, 2} is rejected because 22 is above 2, so one range cannot run across
    // midnight.
    if (!(range[0] >= 0.0f && range[1] <= 24.0f && range[0] <= range[1]))
        r.Error(line, std::string("day_time_node: '") + key + "' must be two hours 0 .. 24, the first not above the second");
    return true;
}

// Runs read once for each table of the kind, with a fresh entry holding its defaults. The callback
// asks for keys through the reader, and Finish must come after it, once the keys have been asked
// for.
template <class TEntry, class TRead>
void ReadAll(const toml::node& node, const char* kind, TManifest* m, std::vector<TContentError>* errors,
             std::vector<TEntry>* out, TRead read)
{
    for (const toml::table* t : Tables(node, kind, m->file, errors))
    {
        TEntry e;
        // Set before the callback runs, since the callbacks use e.line in their own errors and the
        // later reference check reports with it.
        e.line = LineOf(*t);
        TTableReader r(*t, kind, m->file, e.line, errors);
        read(r, e);
        r.Finish();
        // The entry is kept even if reading it produced errors, so the reference check can still
        // report problems in its names.
        out->push_back(e);
    }
}
}  // namespace

// Without this, reading the same manifest again would append to the old entries, and a new
// manifest placed at a freed one's address would inherit them.
void ResetFarmRuleEntries(const TManifest& m)
{
    sFarmrulesEntries.erase(&m);
}

// The result tells whether the kind belongs here, not whether the tables were correct: true is
// returned even when errors were added.
bool ReadFarmRuleKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors)
{
    // This creates the manifest's entry before the kind is known. An unknown kind may therefore
    // leave an empty set behind, which the later passes walk through without effect.
    TFarmRuleEntries& entries = sFarmrulesEntries[m];
    if (kind == "trade_settings")
        ReadAll(node, "trade_settings", m, errors, &entries.settings, [](TTableReader& r, TFarmRuleSettingsEntry& e) {
            for (int i = 0; i < kTradeSettingsSingleStorages; ++i)
                r.String(kSingleStorageKeys[i], &e.single[i], false);
            // Strings is given the address of a copy, so whatever it stores there affects only the
            // error below, and e.line stays the line of the table for the reference check.
            int line = e.line;
            if (r.Strings("pastures", &e.pastures, &line) && e.pastures.size() > size_t(kTradeSettingsPastures))
                r.Error(line, "trade_settings: at most 16 pastures");
        });
    else if (kind == "door")
        ReadAll(node, "door", m, errors, &entries.doors, [](TTableReader& r, TDoorEntry& e) {
            r.String("node", &e.node, true);
            // The range covers three bits in any combination: 5 is 1 and 4 together, while 8 or -1
            // is an error.
            if (r.Integer("flags", &e.flags, true) && (e.flags < 0 || e.flags > 7))
                r.Error(e.line, "door: 'flags' must be 0 .. 7");
            r.String("land", &e.land, false);
            r.String("link_on_land", &e.linkOnLand, false);
        });
    else if (kind == "day_time_node")
        ReadAll(node, "day_time_node", m, errors, &entries.dayTimes, [](TTableReader& r, TDayTimeEntry& e) {
            r.String("show", &e.show, false);
            r.String("hide", &e.hide, false);
            // One message covers both keys: if 'start' cannot be read, the || stops there and
            // 'end' is not tried.
            if (!Hours(r, "start", e.start, e.line) || !Hours(r, "end", e.end, e.line))
                r.Error(e.line, "day_time_node: 'start' and 'end' are needed");
        });
    else if (kind == "maintenance_object")
        ReadAll(node, "maintenance_object", m, errors, &entries.maintenance, [](TTableReader& r, TMaintenanceEntry& e) {
            r.String("node", &e.node, true);
            r.Numbers("damage_days", e.damageDays, 2);
            // Zero days is allowed, and so are equal bounds. Fractions pass here but are cut off
            // when the record is written: [10.9, 30.2] becomes 10 and 30.
            if (!(e.damageDays[0] >= 0.0f && e.damageDays[0] <= e.damageDays[1]))
                r.Error(e.line, "maintenance_object: 'damage_days' must be a range of days from 0");
            r.Numbers("repair_price", e.repairPrice, 2);
            r.Numbers("repair_time", e.repairTime, 2);
            // The base must be above zero while the span may be zero, which makes the repair time
            // independent of wear.
            if (!(e.repairTime[0] > 0.0f && e.repairTime[1] >= 0.0f))
                r.Error(e.line, "maintenance_object: 'repair_time' must be a base above 0 hours and a span from 0");
            r.Number("money", &e.money);
            r.Bool("in_service", &e.inService);
        });
    else if (kind == "garden_crop")
        ReadAll(node, "garden_crop", m, errors, &entries.crops, [](TTableReader& r, TGardenCropEntry& e) {
            r.String("node", &e.node, true);
            r.String("name", &e.name, true);
            r.Number("humidity", &e.humidity);
            r.Number("fertilize", &e.fertilize);
            // Tested only when the key was read; otherwise the default of one day stands.
            if (r.Number("days", &e.days) && !(e.days >= 1.0f))
                r.Error(e.line, "garden_crop: 'days' must be 1 or more");
            r.Number("price", &e.price);
            r.Number("produce_price", &e.producePrice);
            r.String("class", &e.itemClass, false);
        });
    else if (kind == "garden")
        ReadAll(node, "garden", m, errors, &entries.gardens, [](TTableReader& r, TGardenEntry& e) {
            r.String("node", &e.node, true);
            r.String("water", &e.water, false);
            int line = e.line;
            if (r.Strings("beds", &e.beds, &line) && e.beds.size() > size_t(kGardenBeds))
                r.Error(line, "garden: at most 16 beds");
        });
    else if (kind == "garden_bed")
        ReadAll(node, "garden_bed", m, errors, &entries.beds, [](TTableReader& r, TGardenBedEntry& e) {
            r.String("node", &e.node, true);
            r.String("storage", &e.storage, false);
            r.String("sprinkler", &e.sprinkler, false);
        });
    else
        return false;
    return true;
}

// Adds an error for each name that has no match and changes neither the entries nor the manifest's
// objects.
void CheckFarmRuleReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Uses find rather than operator[], so a manifest without farm rules does not gain an entry
    // just by being checked.
    auto found = sFarmrulesEntries.find(m);
    if (found == sFarmrulesEntries.end())
        return;
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    std::set<std::string> beds;
    const TFarmRuleEntries& e = found->second;
    // The bed nodes are collected before the gardens are checked, so a garden may name a bed whose
    // table comes later in the manifest.
    for (const TGardenBedEntry& b : e.beds)
        beds.insert(b.node);
    const TReferenceCheck check{*m, errors};
    for (const TFarmRuleSettingsEntry& s : e.settings)
    {
        for (const std::string& name : s.single)
            check.Need(nodes, name, s.line, "trade_settings: unknown storage node");
        for (const std::string& name : s.pastures)
            check.Need(nodes, name, s.line, "trade_settings: unknown pasture node");
    }
    for (const TDoorEntry& d : e.doors)
    {
        check.Need(nodes, d.node, d.line, "door: unknown node");
        check.Need(nodes, d.land, d.line, "door: unknown land node");
        check.Need(nodes, d.linkOnLand, d.line, "door: unknown node");
    }
    for (const TDayTimeEntry& d : e.dayTimes)
    {
        check.Need(nodes, d.show, d.line, "day_time_node: unknown node");
        check.Need(nodes, d.hide, d.line, "day_time_node: unknown node");
    }
    for (const TMaintenanceEntry& o : e.maintenance)
        check.Need(nodes, o.node, o.line, "maintenance_object: unknown node");
    for (const TGardenCropEntry& c : e.crops)
        check.Need(nodes, c.node, c.line, "garden_crop: unknown node");
    for (const TGardenEntry& g : e.gardens)
    {
        check.Need(nodes, g.node, g.line, "garden: unknown node");
        check.Need(nodes, g.water, g.line, "garden: unknown water storage node");
        // Compared with the nodes that carry a garden_bed, not with all nodes: a garden naming an
        // ordinary node is an error. The write pass depends on this, because it follows the bed
        // pointer it finds by that name.
        for (const std::string& bed : g.beds)
            check.Need(beds, bed, g.line, "garden: no garden_bed on node");
    }
    for (const TGardenBedEntry& b : e.beds)
    {
        check.Need(nodes, b.node, b.line, "garden_bed: unknown node");
        check.Need(nodes, b.storage, b.line, "garden_bed: unknown storage node");
        check.Need(nodes, b.sprinkler, b.line, "garden_bed: unknown sprinkler node");
    }
}

// Expects CheckFarmRuleReferences to have passed, and nodes to hold the manifest's nodes with
// their trade storages and lands already attached, because ObjectNamed looks these up by node
// name.
void WriteFarmRuleObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                          std::vector<TClusterManager*>* managers)
{
    auto found = sFarmrulesEntries.find(&m);
    if (found == sFarmrulesEntries.end())
        return;
    const TFarmRuleEntries& e = found->second;
    TGameLogicManager* game = gGameLogicManager;
    bool linked = false;
    for (const TFarmRuleSettingsEntry& s : e.settings)
    {
        TTradeSettings* settings = AddRecord<TTradeSettings>(gTradeLogicManager->aSettings);
        // SingleStorage returns the address of slot i, which is filled with the storage on the
        // node named under key i.
        for (int i = 0; i < kTradeSettingsSingleStorages; ++i)
            *settings->SingleStorage(i) = ObjectNamed<TTradeStorage>(nodes, s.single[i]);
        for (const std::string& name : s.pastures)
            settings->aPastureStorage.Add(ObjectNamed<TTradeStorage>(nodes, name));
    }
    for (const TDoorEntry& d : e.doors)
    {
        auto* door = AddRecord<TGameDoors>(game->aGameDoors);
        NodeOf(nodes, d.node)->AddObject(door);
        // Read after the record was added, so it is the door's own position: with a count of 1 the
        // first door gets 0.
        door->index = game->aGameDoors.count - 1;
        door->flags = uint32_t(d.flags);
        door->pLand = ObjectNamed<TGameLand>(nodes, d.land);
        // The node's prop marks the door as belonging to the land it stands on.
        if (!d.linkOnLand.empty())
        {
            // This changes a prop, which belongs to another manager; linked remembers it so that
            // gPropManager is listed at the end.
            SetFloatValue(PropOn(NodeOf(nodes, d.linkOnLand)), TName("linkonland"), 1.0f);
            linked = true;
        }
    }
    for (const TDayTimeEntry& d : e.dayTimes)
    {
        auto* node = AddRecord<TDayTimeNode>(game->aDayTimeNode);
        node->pNodeShow = NodeOf(nodes, d.show);
        node->pNodeHide = NodeOf(nodes, d.hide);
        node->startmin = d.start[0];
        node->startmax = d.start[1];
        node->endmin = d.end[0];
        node->endmax = d.end[1];
    }
    for (const TMaintenanceEntry& o : e.maintenance)
    {
        auto* object = AddRecord<TMaintenanceObject>(game->aMaintenanceObject);
        NodeOf(nodes, o.node)->AddObject(object);
        // The casts drop the fraction, so the limits become whole days.
        object->damagemin = int32_t(o.damageDays[0]);
        object->damagemax = int32_t(o.damageDays[1]);
        object->repairpricefull = o.repairPrice[0];
        object->repairpricezero = o.repairPrice[1];
        object->repairtimebase = o.repairTime[0];
        object->repairtimespan = o.repairTime[1];
        object->money = o.money;
        // An object of the level's own buildings (no prop above it to decide) takes part from the start.
        if (o.inService)
            object->Attribute = kMaintenanceInService | kMaintenanceRepairing;
    }
    for (const TGardenCropEntry& c : e.crops)
    {
        auto* crop = AddRecord<TGardenCrop>(game->aGardenCrop);
        NodeOf(nodes, c.node)->AddObject(crop);
        crop->name = TName(c.name.c_str());
        crop->humidity = c.humidity;
        crop->fertilize = c.fertilize;
        crop->days = c.days;
        crop->price = c.price;
        crop->produceprice = c.producePrice;
        // The class is looked up while writing, so the trade item classes must already be in
        // gTradeSystem. Without a 'class' the crop has none.
        crop->pTradeItemClass = c.itemClass.empty() ? nullptr : gTradeSystem.FindClass(TName(c.itemClass.c_str()));
    }
    // Beds are made before gardens and kept by node name, so that the loop over the gardens can
    // find them.
    std::map<std::string, TGardenBed*> beds;
    for (const TGardenBedEntry& b : e.beds)
    {
        auto* bed = AddRecord<TGardenBed>(game->aGardenBed);
        NodeOf(nodes, b.node)->AddObject(bed);
        bed->pTradeStorage = ObjectNamed<TTradeStorage>(nodes, b.storage);
        bed->pSprinklerNode = NodeOf(nodes, b.sprinkler);
        beds[b.node] = bed;
    }
    for (const TGardenEntry& g : e.gardens)
    {
        auto* garden = AddRecord<TGarden>(game->aGarden);
        NodeOf(nodes, g.node)->AddObject(garden);
        garden->pWaterStorage = ObjectNamed<TTradeStorage>(nodes, g.water);
        for (const std::string& name : g.beds)
        {
            // The link is set in both directions: the bed points to its garden and the garden
            // lists its beds in the order of the manifest. If two gardens name one bed, both list
            // it and the bed points to the later one.
            TGardenBed* bed = beds[name];
            bed->pGarden = garden;
            garden->aGardenBed.Add(bed);
        }
    }
    // A manager is listed only if one of its records was made here; trade settings belong to the
    // trade logic manager, the other six kinds to the game logic manager.
    if (!e.settings.empty())
        managers->push_back(gTradeLogicManager);
    if (!e.doors.empty() || !e.dayTimes.empty() || !e.maintenance.empty() || !e.crops.empty() || !e.gardens.empty() ||
        !e.beds.empty())
        managers->push_back(game);
    // The prop manager may already be in the list from the caller, and the search keeps it from
    // being added twice.
    if (linked && std::find(managers->begin(), managers->end(), gPropManager) == managers->end())
        managers->push_back(gPropManager);
}

// Empties the arrays completely, not just of the records of one manifest. The parsed entries are
// left alone; ResetFarmRuleEntries drops those.
void EmptyFarmRuleObjects()
{
    gTradeLogicManager->aSettings.DeleteAndFree();
    TGameLogicManager* game = gGameLogicManager;
    game->aGameDoors.DeleteAndFree();
    game->aDayTimeNode.DeleteAndFree();
    game->aMaintenanceObject.DeleteAndFree();
    game->aGardenCrop.DeleteAndFree();
    game->aGardenBed.DeleteAndFree();
    game->aGarden.DeleteAndFree();
}
