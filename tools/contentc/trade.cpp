/*
 * Turns a manifest's trade tables into game records, in stages that share one set of entries per
 * manifest. ReadTradeKind parses each table into plain entries that refer to nodes, classes and
 * pools by name. ExpandTradePools then adds template copies to the manifest itself, so it has to
 * come before CheckTradeReferences, which tests those names and collects errors. AddTradeNodes
 * makes the hidden child nodes that WriteTradeRecords later looks for and gives props.
 * WriteTradeRecords resolves names with lookups that throw on a missing one, so it relies on a
 * check that found no errors.
 */
#include "trade.h"
#include "groundwork.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "ageia/dynamics.h"
#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/gamelogic.h"
#include "records.h"
#include "render.h"
#include "tablereader.h"
#include "tradeinteractions.h"

// The same six names that ReadTradeKind compares against; a kind added there belongs in this text
// too.
const char* const kTradeKinds = "trade_item_class, trade_pool, trade_item, trade_item_create, trade_dynamic_nodes, "
                                "trade_storage";

namespace
{
// Manifest spelling paired with the bit it sets. TradeFlags lists the names in this order when it
// reports an unknown one.
const TFlagName kItemFlags[] = {
    {"not_for_sale", kItemNotForSale}, {"no_info", kItemNoInfo},        {"carry", kItemCarry},
    {"keep_groups", kItemKeepGroups},  {"permit", kItemPermit},         {"no_roaming_loss", kItemNoRoamingLoss},
    {"no_auto_store", kItemNoAutoStore},
};

const TFlagName kStorageFlags[] = {
    {"not_saved", kStorageNotSaved},       {"per_class", kStoragePerClass},
    {"one_child", kStorageOneChild},       {"no_search", kStorageNoSearch},
    {"pipe_target", kStoragePipeTarget},   {"counted", kStorageCounted},
    {"exit_backwards", kStorageExitBackwards}, {"place_direct", kStoragePlaceDirect},
    {"restock", kStorageRestock},          {"restock_owned", kStorageRestockOwned},
    {"restock_shop", kStorageRestockShop}, {"consume", kStorageConsume},
    {"consume_owned", kStorageConsumeOwned}, {"consume_shop", kStorageConsumeShop},
    {"start_owned", kStorageStartOwned},   {"start_shop", kStorageStartShop},
    {"display", kStorageDisplay},          {"nestable", kStorageNestable},
    {"container", kStorageContainer},      {"forget_class", kStorageForgetClass},
    {"sell_all", kStorageSellAll},         {"market_parking", kStorageMarketParking},
};

// A name's position is its stored value: "amount" stands at index 2, so 2 goes into StorageType.
// The order must therefore match the game's numbering, and the error text in ReadStorages repeats
// the list by hand.
const char* const kStorageTypes[] = {"composite", "items", "amount", "wholesale", "flexible"};

// Parent and drop classes stay as names until WriteTradeRecords, because a class may refer to one
// that stands later in the manifest.
struct TTradeClassEntry
{
    int line = 0;
    std::string name, parent, drop, dropBig;
    float unitPrice = 0.0f;
    std::vector<std::string> icons;
    // Lists keep their own line, here and in the other entries, so that an error about a name
    // inside one points at the list and not at the table's head.
    int iconsLine = 0;
};

struct TTradePoolEntry
{
    int line = 0;
    std::string name;
    std::vector<std::string> copies;
    int copiesLine = 0;
    std::string copyOf;  // a root node whose copies the build makes
    // The total including the template itself: 3 means the template and two further nodes.
    int64_t count = 0;
};

struct TTradeItemEntry
{
    int line = 0;
    std::string node, itemClass, pool, body, fixedJoint, selection;
    // 0 means none was given; WriteTradeRecords then uses the item's place in the list.
    int64_t sid = 0;
    uint32_t flags = 0;
    // hasAmountValue tells a given 0 from an absent field, since only a given value makes the
    // writer put a prop on the node.
    bool owned = false, hasAmountValue = false;
    float price = 0.0f, weight = 1.0f, unitSize = 1.0f, capacity = 1.0f, amount = 1.0f, quality = 1.0f;
    float amountValue = 0.0f;
    std::vector<std::string> showProps;
    int showPropsLine = 0;
};

struct TTradeCreateEntry
{
    int line = 0;
    std::string node, itemClass;
};

struct TTradeNodesEntry
{
    int line = 0;
    std::string parent;
    int64_t count = 0;
};

// Defaults for a missing restock or consume table, or for the fields left out of one. They reach
// the storage record unchanged, -1 included.
struct TStockEntry
{
    int64_t threshold = -1, min = 1, max = 2;
    float amount = -1.0f;
};

struct TTradeStorageEntry
{
    int line = 0;
    std::string node, body, exit, meshTexture, meshWholesale;
    // Stays in force when the type is missing or unknown; an unknown type is also reported as an
    // error.
    int32_t type = kStorageItemBased;
    int64_t kind = 0, sid = 0, dailySellNumber = 10;
    uint32_t flags = 0;
    bool player = false, hasAmountValue = false;
    float amountValue = 0.0f, margin = 0.0f;
    float box[2][3] = {}, areaBox[2][3] = {};
    std::vector<std::string> classes, classItems, positions, children;
    int classesLine = 0, classItemsLine = 0, positionsLine = 0, childrenLine = 0;
    float capacity = 1.0f, amount = 0.0f, smoothSpeed = 10.0f, spaceCapacity = 0.0f, spaceSmoothSpeed = 100.0f;
    float priceFactor = 1.0f, sellPriceFactor = 1.0f, startCount = 0.0f, startAmount = 0.0f;
    int64_t sellNumber[2] = {1, 1};
    TStockEntry restock, consume;
};

// Each list keeps reading order, which matters beyond tidiness: items and storages without a sid
// are numbered by their place here.
struct TTradeEntries
{
    std::vector<TTradeClassEntry> classes;
    std::vector<TTradePoolEntry> pools;
    std::vector<TTradeItemEntry> items;
    std::vector<TTradeCreateEntry> creates;
    std::vector<TTradeNodesEntry> dynamicNodes;
    std::vector<TTradeStorageEntry> storages;

    // Lets WriteTradeRecords leave before it touches any manager when a manifest has no trade
    // tables. A new list has to be added here, or a manifest holding only that kind would be
    // passed over.
    bool Empty() const
    {
        return classes.empty() && pools.empty() && items.empty() && creates.empty() && dynamicNodes.empty() &&
               storages.empty();
    }
};

// Keyed by the manifest's address, so a copied manifest does not share its entries, and entries
// outlive the manifest unless ClearTradeEntries empties them. Map elements do not move, so a
// reference into one set stays valid while another manifest is added.
std::map<const TManifest*, TTradeEntries> sTradeEntries;

// The first call for a manifest creates an empty set, so callers need no null test. It also means
// that a plain read can change the shared map.
TTradeEntries& TradeEntries(const TManifest& m)
{
    return sTradeEntries[&m];
}

}  // namespace

// Ors the named bits into *out without clearing it first, so the caller supplies the starting
// value. A repeated name changes nothing. An unknown name is reported with the full list of known
// ones, and the names after it are still read.
void TradeFlags(TTableReader& r, const TFlagName* table, size_t n, uint32_t* out, const std::string& what)
{
    std::vector<std::string> names;
    int line = 0;
    if (!r.Strings("flags", &names, &line))
        return;
    for (const std::string& name : names)
    {
        const TFlagName* found = nullptr;
        for (size_t i = 0; i < n && !found; ++i)
            if (name == table[i].name)
                found = &table[i];
        if (!found)
        {
            std::string known;
            for (size_t i = 0; i < n; ++i)
                known += std::string(i ? ", " : "") + table[i].name;
            r.Error(line, what + ": unknown flag '" + name + "' (" + known + ")");
        }
        else
            *out |= found->bit;
    }
}

namespace
{

// An overlong list is reported but kept whole in *out. The limit matters later: WriteTradeRecords
// stores icons and show props by index with no bound test of its own.
void List(TTableReader& r, const char* key, std::vector<std::string>* out, int* line, size_t most,
          const std::string& what)
{
    if (r.Strings(key, out, line) && out->size() > most)
        r.Error(*line, what + ": '" + key + "' holds at most " + std::to_string(most) + " names");
}

}  // namespace

// A box: two corners of three numbers.
void TradeBox(TTableReader& r, const char* key, float out[2][3], const std::string& what)
{
    // The box is optional; without the key, the caller's values stay as they are.
    const toml::node* node = r.Field(key, false);
    if (!node)
        return;
    const toml::array* corners = node->as_array();
    // Goes false at the first fault and stops all the loops below, so one error covers the whole
    // box. For [[0, 0, 0], [1, 2]] the first corner is already stored when the second fails its
    // size test.
    bool good = corners && corners->size() == 2;
    for (size_t c = 0; good && c < 2; ++c)
    {
        const toml::array* corner = (*corners)[c].as_array();
        good = corner && corner->size() == 3;
        // All three numbers are tested before the next loop stores any, so a corner is never left
        // half written.
        for (size_t k = 0; good && k < 3; ++k)
            good = IsFinite((*corner)[k]);
        for (size_t k = 0; good && k < 3; ++k)
            out[c][k] = float((*corner)[k].value<double>().value_or(0.0));
    }
    if (!good)
        r.Error(LineOf(*node), what + ": '" + key + "' must be two corners of 3 numbers");
}

namespace
{

// Reads a nested table with a reader of its own, which adds to the same error list. Fields left
// out keep the defaults of TStockEntry.
void Stock(TTableReader& r, const char* key, TStockEntry* out, const std::string& what, const std::string& file,
           std::vector<TContentError>* errors)
{
    const toml::node* node = r.Field(key, false);
    if (!node)
        return;
    const toml::table* table = node->as_table();
    if (!table)
    {
        r.Error(LineOf(*node), what + ": '" + key + "' must be a table");
        return;
    }
    // The label joins both names, as in "trade_storage restock", so an error tells the restock
    // table from the consume one.
    TTableReader s(*table, what + " " + key, file, LineOf(*node), errors);
    s.Integer("threshold", &out->threshold, false);
    s.Integer("min", &out->min, false);
    s.Integer("max", &out->max, false);
    s.Number("amount", &out->amount);
    s.Finish();
}

// The upper limit is 0xFFFFFF because LevelId keeps just 24 bits for the number; a larger one
// would lose its top bits there. An explicit 0 passes and has the same effect as leaving the field
// out.
void Sid(TTableReader& r, int64_t* out, int line, const std::string& what)
{
    if (r.Integer("sid", out, false) && (*out < 0 || *out > 0xFFFFFF))
        r.Error(line, what + ": 'sid' lies in 0 .. 16777215");
}

// Stores an entry even when some of its fields were faulty. Reading goes on, so one run can report
// the mistakes of several tables, and the error list alone tells whether the entries are fit to
// write.
void ReadClasses(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "trade_item_class", m->file, errors))
    {
        TTradeClassEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "trade_item_class", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("parent", &e.parent, false);
        r.String("drop", &e.drop, false);
        r.String("drop_big", &e.dropBig, false);
        r.Number("unit_price", &e.unitPrice);
        List(r, "icons", &e.icons, &e.iconsLine, kTradeClassIcons, "trade_item_class");
        r.Finish();
        TradeEntries(*m).classes.push_back(e);
    }
}

void ReadPools(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "trade_pool", m->file, errors))
    {
        TTradePoolEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "trade_pool", m->file, e.line, errors);
        r.String("name", &e.name, true);
        List(r, "copies", &e.copies, &e.copiesLine, kPropPoolCopies, "trade_pool");
        // A pool either lists its copies or has them made from a template. The chain below reports
        // the first mismatch it meets: a count out of range, both forms at once, or neither.
        const bool copied = r.String("template", &e.copyOf, false);
        // Without a count the template cannot be expanded, so its name is dropped and
        // ExpandTradePools passes over the pool.
        if (copied && !r.Integer("count", &e.count, true))
            e.copyOf.clear();
        else if (copied && (e.count < 1 || e.count > kPropPoolCopies))
            r.Error(e.line, "trade_pool: 'count' must be 1 to " + std::to_string(kPropPoolCopies));
        else if (copied && !e.copies.empty())
            r.Error(e.line, "trade_pool: 'copies' and 'template' exclude each other");
        else if (!copied && e.copies.empty())
            r.Error(e.line, "trade_pool: 'copies' names at least one node");
        // A template pool has no 'copies' list, yet CheckTradeReferences reports its copies at
        // this line; the table's own line stands in.
        e.copiesLine = e.copiesLine ? e.copiesLine : e.line;
        r.Finish();
        TradeEntries(*m).pools.push_back(e);
    }
}

void ReadTradeItems(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "trade_item", m->file, errors))
    {
        TTradeItemEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "trade_item", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("class", &e.itemClass, true);
        r.String("pool", &e.pool, false);
        Sid(r, &e.sid, e.line, "trade_item");
        TradeFlags(r, kItemFlags, std::size(kItemFlags), &e.flags, "trade_item");
        r.Bool("owned", &e.owned);
        r.Number("price", &e.price);
        r.Number("weight", &e.weight);
        r.Number("unit_size", &e.unitSize);
        r.Number("capacity", &e.capacity);
        r.Number("amount", &e.amount);
        r.Number("quality", &e.quality);
        r.String("body", &e.body, false);
        r.String("fixed_joint", &e.fixedJoint, false);
        r.String("selection", &e.selection, false);
        List(r, "show_props", &e.showProps, &e.showPropsLine, kTradeShowProps, "trade_item");
        // The return value is kept as well as the number, so that an amount of 0 can be given on
        // purpose.
        e.hasAmountValue = r.Number("amount_value", &e.amountValue);
        r.Finish();
        TradeEntries(*m).items.push_back(e);
    }
}

void ReadCreates(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "trade_item_create", m->file, errors))
    {
        TTradeCreateEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "trade_item_create", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("class", &e.itemClass, true);
        r.Finish();
        TradeEntries(*m).creates.push_back(e);
    }
}

void ReadDynamicNodes(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "trade_dynamic_nodes", m->file, errors))
    {
        TTradeNodesEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "trade_dynamic_nodes", m->file, e.line, errors);
        r.String("parent", &e.parent, true);
        // The limit holds for one table; several tables may name the same parent, and
        // TradeNodeCount adds them up. The message spells the limit out, so it has to change along
        // with the constant.
        if (r.Integer("count", &e.count, true) && (e.count < 1 || e.count > kTradeDynamicNodes))
            r.Error(e.line, "trade_dynamic_nodes: 'count' lies in 1 .. 1024");
        r.Finish();
        TradeEntries(*m).dynamicNodes.push_back(e);
    }
}

// Fills one entry per table. Names are only collected here; whether they exist is tested in
// CheckTradeReferences, once everything has been read and the pools are expanded.
void ReadStorages(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "trade_storage", m->file, errors))
    {
        TTradeStorageEntry e;
        e.line = LineOf(*table);
        const std::string what = "trade_storage";
        TTableReader r(*table, what, m->file, e.line, errors);
        r.String("node", &e.node, true);
        std::string type;
        if (r.String("type", &type, true))
        {
            // An exact, case-sensitive match, whose distance from the start of the array becomes
            // the type.
            const auto* found = std::find(std::begin(kStorageTypes), std::end(kStorageTypes), type);
            if (found == std::end(kStorageTypes))
                r.Error(e.line, what + ": unknown type '" + type + "' (composite, items, amount, wholesale, flexible)");
            else
                e.type = int32_t(found - std::begin(kStorageTypes));
        }
        r.Integer("kind", &e.kind, false);
        TradeFlags(r, kStorageFlags, std::size(kStorageFlags), &e.flags, what);
        r.Bool("player", &e.player);
        e.hasAmountValue = r.Number("amount_value", &e.amountValue);
        TradeBox(r, "box", e.box, what);
        TradeBox(r, "area_box", e.areaBox, what);
        List(r, "classes", &e.classes, &e.classesLine, kStorageClasses, what);
        List(r, "class_items", &e.classItems, &e.classItemsLine, kStorageClassItems, what);
        List(r, "positions", &e.positions, &e.positionsLine, kStoragePositions, what);
        List(r, "children", &e.children, &e.childrenLine, kStorageChildren, what);
        r.String("body", &e.body, false);
        r.String("exit", &e.exit, false);
        r.String("mesh_texture", &e.meshTexture, false);
        r.String("mesh_wholesale", &e.meshWholesale, false);
        Sid(r, &e.sid, e.line, what);
        r.Number("margin", &e.margin);
        r.Number("capacity", &e.capacity);
        r.Number("amount", &e.amount);
        r.Number("smooth_speed", &e.smoothSpeed);
        r.Number("space_capacity", &e.spaceCapacity);
        r.Number("space_smooth_speed", &e.spaceSmoothSpeed);
        r.Number("price_factor", &e.priceFactor);
        r.Number("sell_price_factor", &e.sellPriceFactor);
        r.Integer("daily_sell_number", &e.dailySellNumber, false);
        r.Number("start_count", &e.startCount);
        r.Number("start_amount", &e.startAmount);
        if (const toml::node* range = r.Field("sell_number", false))
        {
            const toml::array* a = range->as_array();
            // Both elements are tested before either is stored, so the pair is taken whole or the
            // default of 1 and 1 stays. A float such as 2.0 is refused, as it is not a TOML
            // integer.
            if (!a || a->size() != 2 || !(*a)[0].is_integer() || !(*a)[1].is_integer())
                r.Error(LineOf(*range), what + ": 'sell_number' must be 2 integers");
            else
                for (int k = 0; k < 2; ++k)
                    e.sellNumber[k] = **(*a)[size_t(k)].as_integer();
        }
        Stock(r, "restock", &e.restock, what, m->file, errors);
        Stock(r, "consume", &e.consume, what, m->file, errors);
        r.Finish();
        TradeEntries(*m).storages.push_back(e);
    }
}

// ---------------------------------------------------------------------------
// Writing

// The prop on a node that carries its values (one is made when the node has none).
uint64_t LevelId(uint32_t kind, int64_t number, const std::string& node)
{
    // The top 8 bits hold the kind and the next 24 the number, above the 32-bit value of the
    // node's name. Kind 2 with number 5 gives a high half of 0x02000005. Renaming a node therefore
    // changes its id even if its sid stays the same.
    const uint32_t high = (kind << 24) | (uint32_t(number) & 0xFFFFFFu);
    return (uint64_t(high) << 32) | uint32_t(TName(node.c_str()).GetValue());
}

}  // namespace

// The first corner becomes min and the second max exactly as written, without sorting, so the
// manifest must give the lower corner first. The fourth component is set to 1 in both.
TLocalBox TradeLocalBox(const float box[2][3])
{
    TLocalBox b;
    b.min = TVector(box[0][0], box[0][1], box[0][2], 1.0f);
    b.max = TVector(box[1][0], box[1][1], box[1][2], 1.0f);
    return b;
}

namespace
{

// Adds a manager only if the list lacks it, so several writers can ask for the same one without
// duplicates. The search is linear and keeps the order of first use.
template <class TArray>
void Push(TArray* managers, TClusterManager* manager)
{
    if (std::find(managers->begin(), managers->end(), manager) == managers->end())
        managers->push_back(manager);
}
}  // namespace

// Reusing the node's prop lets several values share it: a node that is a show prop and also
// carries an amount ends up with one prop, not two.
TProp* PropOn(TNode* node)
{
    if (TProp* prop = ObjectOn<TProp>(node))
        return prop;
    return gPropManager->CreateProp(nullptr, node);
}

// SetValue takes an integer, so the float's bits are copied unchanged and not converted: 1.0f is
// stored as 0x3F800000. The memcpy does this without the undefined behaviour of a pointer cast.
void SetFloatValue(TProp* prop, TName key, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    prop->SetValue(key.GetValue(), bits);
}

// False means only that the kind is not a trade one, so the caller can try others. True does not
// mean success, as mistakes in the table go to the error list.
bool ReadTradeKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "trade_item_class")
        ReadClasses(node, m, errors);
    else if (kind == "trade_pool")
        ReadPools(node, m, errors);
    else if (kind == "trade_item")
        ReadTradeItems(node, m, errors);
    else if (kind == "trade_item_create")
        ReadCreates(node, m, errors);
    else if (kind == "trade_dynamic_nodes")
        ReadDynamicNodes(node, m, errors);
    else if (kind == "trade_storage")
        ReadStorages(node, m, errors);
    else
        return false;
    return true;
}

// Appends to the manifest's nodes, bodies, geometries and meshes, so it must run before anything
// is checked or built from them. It is meant for one run per reading: the template name stays in
// the entry, and a second run would append the same copies again.
void ExpandTradePools(TManifest* m, std::vector<TContentError>* errors)
{
    for (TTradePoolEntry& p : TradeEntries(*m).pools)
    {
        // Skips pools that list their copies themselves, and counts that ReadPools has already
        // reported.
        if (p.copyOf.empty() || p.count < 1 || p.count > kPropPoolCopies)
            continue;
        const std::string& from = p.copyOf;
        auto at = std::find_if(m->nodes.begin(), m->nodes.end(), [&](const TNodeEntry& n) { return n.name == from; });
        if (at == m->nodes.end())
        {
            errors->push_back({m->file, p.line, "trade_pool: unknown node '" + from + "'"});
            continue;
        }
        // Only the one node is duplicated, so children would be missing from the copies. It must
        // be a root because CheckTradeReferences demands that of every copy.
        if (!at->parent.empty() ||
            std::any_of(m->nodes.begin(), m->nodes.end(), [&](const TNodeEntry& n) { return n.parent == from; }))
        {
            errors->push_back({m->file, p.line, "trade_pool: template '" + from + "' must be a root node without children"});
            continue;
        }
        // The template is the first copy; the others take its node, body, geometries, meshes and
        // items under the names "<template>.<n>".
        const TNodeEntry node = *at;
        // The lists are copied first because the loop below appends to the originals, which may
        // move their elements and would break iteration over them. It also keeps copies just made
        // from being seen as sources.
        const std::vector<TBodyEntry> bodies = m->bodies;
        const std::vector<TGeometryEntry> geometries = m->geometries;
        const std::vector<TMeshEntry> meshes = m->meshes;
        const std::vector<TTradeItemEntry> items = TradeEntries(*m).items;
        // The template takes the first place, so the loop starts at 1: template "crate" with count
        // 3 gives "crate", "crate.1" and "crate.2".
        p.copies = {from};
        for (int64_t n = 1; n < p.count; ++n)
        {
            const std::string copy = from + "." + std::to_string(n);
            // Redirects a name only if it is the template's own. A reference to any other node
            // stays, so all the copies share that target.
            auto rename = [&](std::string name) { return name == from ? copy : name; };
            TNodeEntry c = node;
            c.name = copy;
            m->nodes.push_back(c);
            for (TBodyEntry b : bodies)
                if (b.node == from)
                {
                    b.node = copy;
                    m->bodies.push_back(b);
                }
            for (TGeometryEntry g : geometries)
                if (g.node == from)
                {
                    g.node = copy;
                    g.body = rename(g.body);
                    m->geometries.push_back(g);
                }
            for (TMeshEntry x : meshes)
                if (x.node == from)
                {
                    x.node = copy;
                    // A mesh has a name apart from its node's, so it gets the same number as a
                    // suffix: "lid" on the second copy made becomes "lid.2".
                    x.name += "." + std::to_string(n);
                    m->meshes.push_back(x);
                }
            for (TTradeItemEntry i : items)
                if (i.node == from)
                {
                    i.node = copy;
                    i.body = rename(i.body);
                    i.fixedJoint = rename(i.fixedJoint);
                    i.selection = rename(i.selection);
                    // The template's fixed number is not passed on; WriteTradeRecords numbers each
                    // copy by its place in the item list.
                    i.sid = 0;
                    TradeEntries(*m).items.push_back(i);
                }
            CopyGroundworkAnimal(*m, from, copy);
            p.copies.push_back(copy);
        }
    }
}

// Empties the lists but keeps the map's slot. Needed before the same manifest object is read
// again, since the readers only append.
void ClearTradeEntries(const TManifest& m)
{
    TradeEntries(m) = TTradeEntries();
}

// Gathers every name first and tests references afterwards, so the order of tables in the manifest
// does not matter. Nothing throws here: each mistake is added to the errors, and the check goes
// on.
void CheckTradeReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const TTradeEntries& e = TradeEntries(*m);
    std::set<std::string> nodes, bodies, joints, geometries, meshes, textures, classes, pools, storages;
    // How many objects each node will carry, starting with the cameras, meshes, bodies, geometries
    // and joints counted below; the trade records are added as they are checked.
    std::map<std::string, int> objects;
    for (const TNodeEntry& n : m->nodes)
        nodes.insert(n.name);
    for (const TBodyEntry& b : m->bodies)
        bodies.insert(b.node);
    for (const TJointEntry& j : m->joints)
        joints.insert(j.node);
    for (const TGeometryEntry& g : m->geometries)
        geometries.insert(g.node);
    for (const TMeshEntry& x : m->meshes)
        meshes.insert(x.node);
    for (const TTextureEntry& t : m->textures)
        textures.insert(t.name);
    for (const TCameraEntry& c : m->cameras)
        ++objects[c.node];
    for (const TMeshEntry& x : m->meshes)
        ++objects[x.node];
    for (const TBodyEntry& x : m->bodies)
        ++objects[x.node];
    for (const TGeometryEntry& x : m->geometries)
        ++objects[x.node];
    for (const TJointEntry& x : m->joints)
        ++objects[x.node];
    auto error = [&](int line, const std::string& text) { errors->push_back({m->file, line, text}); };
    // An empty name counts as "not given" and passes, so optional fields can be handed over
    // without a test.
    auto node = [&](const std::string& name, int line, const std::string& what) {
        if (!name.empty() && !nodes.count(name))
            error(line, what + ": unknown node '" + name + "'");
    };
    // Checks the node and counts one more object on it. Comparing with exactly 8 gives at most one
    // error per node: with seven objects present the next one is reported, and a ninth adds no
    // second message.
    auto holder = [&](const std::string& name, int line, const std::string& what) {
        node(name, line, what);
        if (nodes.count(name) && ++objects[name] == 8)
            error(line, what + ": node '" + name + "' already holds 7 objects");
    };
    // The same test against any set of names; kind is only the wording for the message. Bodies,
    // joints, geometries and meshes are looked up by the node they sit on, hence "body on node".
    auto named = [&](const std::set<std::string>& set, const std::string& name, int line, const std::string& what,
                     const char* kind) {
        if (!name.empty() && !set.count(name))
            error(line, what + ": no " + kind + " '" + name + "'");
    };
    // insert() reports false for a name already present, which finds duplicates while the set is
    // being filled. The set must be complete before the parent and drop references below are
    // tested against it.
    for (const TTradeClassEntry& c : e.classes)
        if (!classes.insert(c.name).second)
            error(c.line, "trade_item_class: name '" + c.name + "' is used twice");
    for (const TTradePoolEntry& p : e.pools)
        if (!pools.insert(p.name).second)
            error(p.line, "trade_pool: name '" + p.name + "' is used twice");
    // Storages have no name of their own: 'children' refers to them by node, so a node can hold
    // only one.
    for (const TTradeStorageEntry& s : e.storages)
        if (!storages.insert(s.node).second)
            error(s.line, "trade_storage: node '" + s.node + "' holds two storages");
    std::map<std::string, std::string> parents;
    for (const TNodeEntry& n : m->nodes)
        parents[n.name] = n.parent;
    for (const TTradeClassEntry& c : e.classes)
    {
        for (const std::string* other : {&c.parent, &c.drop, &c.dropBig})
            named(classes, *other, c.line, "trade_item_class", "class");
        for (const std::string& icon : c.icons)
            named(textures, icon, c.iconsLine, "trade_item_class", "texture");
    }
    for (const TTradePoolEntry& p : e.pools)
        for (const std::string& copy : p.copies)
        {
            node(copy, p.copiesLine, "trade_pool");
            if (nodes.count(copy) && !parents[copy].empty())
                error(p.copiesLine, "trade_pool: copy '" + copy + "' must be a root node");
        }
    for (const TTradeItemEntry& i : e.items)
    {
        holder(i.node, i.line, "trade_item");
        named(classes, i.itemClass, i.line, "trade_item", "class");
        named(pools, i.pool, i.line, "trade_item", "pool");
        named(bodies, i.body, i.line, "trade_item", "body on node");
        named(joints, i.fixedJoint, i.line, "trade_item", "joint on node");
        named(geometries, i.selection, i.line, "trade_item", "geometry on node");
        for (const std::string& prop : i.showProps)
            holder(prop, i.showPropsLine, "trade_item");
        // The value is kept on a prop, which the writer makes if the node has none, so it counts
        // as a further object.
        if (i.hasAmountValue)
            ++objects[i.node];
    }
    for (const TTradeCreateEntry& c : e.creates)
    {
        holder(c.node, c.line, "trade_item_create");
        named(classes, c.itemClass, c.line, "trade_item_create", "class");
    }
    for (const TTradeNodesEntry& d : e.dynamicNodes)
        node(d.parent, d.line, "trade_dynamic_nodes");
    for (const TTradeStorageEntry& s : e.storages)
    {
        const std::string what = "trade_storage";
        holder(s.node, s.line, what);
        // The player mark and the amount share one prop, so together they add one object, not two.
        if (s.player || s.hasAmountValue)
            ++objects[s.node];
        for (const std::string& c : s.classes)
            named(classes, c, s.classesLine, what, "class");
        for (const std::string& c : s.classItems)
            named(classes, c, s.classItemsLine, what, "class");
        for (const std::string& p : s.positions)
            node(p, s.positionsLine, what);
        for (const std::string& c : s.children)
            named(storages, c, s.childrenLine, what, "storage on node");
        named(bodies, s.body, s.line, what, "body on node");
        node(s.exit, s.line, what);
        named(meshes, s.meshTexture, s.line, what, "mesh on node");
        named(meshes, s.meshWholesale, s.line, what, "mesh on node");
    }
}

// An empty parent asks for the total. With 10 and 5 nodes under "yard" and 3 under "barn", "yard"
// gives 15 and an empty name 18.
int TradeNodeCount(const TManifest& m, const std::string& parent)
{
    int64_t n = 0;
    for (const TTradeNodesEntry& d : TradeEntries(m).dynamicNodes)
        if (parent.empty() || d.parent == parent)
            n += d.count;
    return int(n);
}

// Must run before WriteTradeRecords, which finds these nodes among the parent's children by the
// name kNodeDynamicTrade. They start hidden, and a null parent gets none.
void AddTradeNodes(const TManifest& m, const std::map<std::string, TNode*>& nodes)
{
    for (const TTradeNodesEntry& d : TradeEntries(m).dynamicNodes)
    {
        TNode* parent = NodeOf(nodes, d.parent);
        for (int64_t i = 0; parent && i < d.count; ++i)
        {
            TNode* node = gNodeManager->CreateNode(kNodeDynamicTrade);
            node->SetVisible(0, 0);
            parent->AttachChild(node, 1);
        }
    }
}

// Writes classes first, since items, create points and storages point to them. Classes and
// storages each take two passes, one to make the records and one to link them, because a link may
// lead to a record further on in the manifest.
void WriteTradeRecords(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                       const std::map<std::string, TResource*>& textures, std::vector<TClusterManager*>* managers)
{
    const TTradeEntries& e = TradeEntries(m);
    if (e.Empty())
        return;
    TGameLogicManager* game = gGameLogicManager;
    std::map<std::string, TTradeItemClass*> classes;
    for (const TTradeClassEntry& c : e.classes)
    {
        TTradeItemClass* record = AddRecord<TTradeItemClass>(game->aTradeItemClass);
        record->Name = TName(c.name.c_str());
        record->unitprice = c.unitPrice;
        for (size_t i = 0; i < c.icons.size(); ++i)
            record->aIcon[i] = static_cast<TTexture*>(textures.at(c.icons[i]));
        classes[c.name] = record;
    }
    // An empty name gives null, for the optional links. An unknown one makes at() throw
    // std::out_of_range, which a passed CheckTradeReferences rules out.
    auto classOf = [&](const std::string& name) { return name.empty() ? nullptr : classes.at(name); };
    for (const TTradeClassEntry& c : e.classes)
    {
        TTradeItemClass* record = classes[c.name];
        record->pParent = classOf(c.parent);
        record->pDropClass = classOf(c.drop);
        record->pDropBigClass = classOf(c.dropBig);
        // The parent's child list has a fixed size. Once it is full, a further class still points
        // to its parent but does not appear in the parent's list.
        if (record->pParent && record->pParent->aClass.count < kTradeClassChildren)
            record->pParent->aClass.Add(record);
    }
    // Set once anything below makes or fills a prop or a prop pool; it decides at the end whether
    // the prop manager joins the list.
    bool props = false;
    for (const TTradePoolEntry& p : e.pools)
    {
        TPropDataPool* pool = gPropManager->CreatePool(TName(p.name.c_str()));
        for (const std::string& copy : p.copies)
            gPropManager->CreatePropData(pool, NodeOf(nodes, copy));
        props = true;
    }
    // Counts every item, those with their own sid included: if the second item has a sid, the
    // third without one still gets 3. Adding an item earlier in the manifest thus shifts the ids
    // of later ones that have no sid.
    int number = 0;
    for (const TTradeItemEntry& i : e.items)
    {
        ++number;
        TTradeItem* item = AddRecord<TTradeItem>(game->aTradeItem);
        TNode* node = NodeOf(nodes, i.node);
        node->AddObject(item);
        item->pClass = classOf(i.itemClass);
        item->poolname = i.pool.empty() ? TName() : TName(i.pool.c_str());
        item->sid = LevelId(kSidKindItem, i.sid ? i.sid : number, i.node);
        item->itemflags = i.flags;
        item->ownedbyplayer = i.owned ? 1 : 0;
        item->price = i.price;
        item->weight = i.weight;
        item->unitsize = i.unitSize;
        item->capacity = i.capacity;
        item->amount = i.amount;
        item->quality = i.quality;
        item->pBody = ObjectNamed<TDynamicsBody>(nodes, i.body);
        item->pFixedJoint = ObjectNamed<TDynamicsJoint>(nodes, i.fixedJoint);
        item->pSelectionGeometry = ObjectNamed<TDynamicsGeometry>(nodes, i.selection);
        for (size_t k = 0; k < i.showProps.size(); ++k)
            item->aShowProp[k] = PropOn(NodeOf(nodes, i.showProps[k]));
        // Runs after the show props, so if the item's own node was among them, that prop is
        // reused.
        if (i.hasAmountValue)
            SetFloatValue(PropOn(node), kPropKeyAmount, i.amountValue);
        props = props || !i.showProps.empty() || i.hasAmountValue;
    }
    for (const TTradeCreateEntry& c : e.creates)
    {
        TTradeItemCreate* point = AddRecord<TTradeItemCreate>(game->aTradeItemCreate);
        NodeOf(nodes, c.node)->AddObject(point);
        point->pClass = classOf(c.itemClass);
    }
    for (const TTradeNodesEntry& d : e.dynamicNodes)
    {
        TNode* parent = NodeOf(nodes, d.parent);
        for (int i = 0; parent && i < parent->GetChildCount(); ++i)
        {
            TNode* node = parent->GetChild(i);
            // Passes over the parent's ordinary children and nodes that already have a prop. The
            // second case arises when two entries name the same parent: the first handles all its
            // dynamic nodes, and the later one finds nothing left to do.
            if (node->GetName() != kNodeDynamicTrade || ObjectOn<TProp>(node))
                continue;
            TProp* prop = gPropManager->CreateProp(nullptr, node);
            TTradeItemProxy* proxy = AddRecord<TTradeItemProxy>(game->aTradeItemProxy);
            // Prop and proxy point at each other, so both links have to be kept in step.
            proxy->pProp = prop;
            prop->pProxy = proxy;
            props = true;
        }
    }
    std::map<std::string, TTradeStorage*> storages;
    // Storages are numbered from 1 again, apart from the items, and pass their own kind to
    // LevelId.
    number = 0;
    for (const TTradeStorageEntry& s : e.storages)
    {
        ++number;
        TTradeStorage* storage = AddRecord<TTradeStorage>(game->aTradeStorage);
        TNode* node = NodeOf(nodes, s.node);
        node->AddObject(storage);
        storages[s.node] = storage;
        storage->StorageType = s.type;
        // Both fields start equal, so a new storage does not look as if its type had just changed.
        storage->PrevStorageType = s.type;
        storage->kind = int32_t(s.kind);
        storage->flags = s.flags;
        storage->SID = LevelId(kSidKindStorage, s.sid ? s.sid : number, s.node);
        storage->margin = s.margin;
        storage->box = TradeLocalBox(s.box);
        storage->areabox = TradeLocalBox(s.areaBox);
        for (const std::string& c : s.classes)
            storage->aClass.Add(classOf(c));
        for (const std::string& c : s.classItems)
            storage->aClassItem.Add(classOf(c));
        for (const std::string& p : s.positions)
        {
            TNode* position = NodeOf(nodes, p);
            // A shown position is taken: every position starts free.
            position->SetVisible(0, 0);
            storage->aItemPosition.Add(position);
        }
        storage->pBody = ObjectNamed<TDynamicsBody>(nodes, s.body);
        storage->pAnimalExitNode = s.exit.empty() ? nullptr : NodeOf(nodes, s.exit);
        storage->pMeshTextureChange = ObjectNamed<TMesh>(nodes, s.meshTexture);
        storage->pMeshWholesale = ObjectNamed<TMesh>(nodes, s.meshWholesale);
        storage->capacity = s.capacity;
        // The smoothed amount starts at the real one, so the two agree from the beginning.
        storage->amount = storage->smoothamount = s.amount;
        storage->smoothspeed = s.smoothSpeed;
        storage->spacecapacity = s.spaceCapacity;
        storage->spacesmoothspeed = s.spaceSmoothSpeed;
        storage->pricefactor = s.priceFactor;
        storage->sellpricefactor = s.sellPriceFactor;
        storage->sellnumbermin = int32_t(s.sellNumber[0]);
        storage->sellnumbermax = int32_t(s.sellNumber[1]);
        storage->dailysellnumber = int32_t(s.dailySellNumber);
        storage->startcount = s.startCount;
        storage->startamount = s.startAmount;
        storage->restockthreshold = int32_t(s.restock.threshold);
        storage->restockmin = int32_t(s.restock.min);
        storage->restockmax = int32_t(s.restock.max);
        storage->restockamount = s.restock.amount;
        storage->consumethreshold = int32_t(s.consume.threshold);
        storage->consumemin = int32_t(s.consume.min);
        storage->consumemax = int32_t(s.consume.max);
        storage->consumeamount = s.consume.amount;
        // A storage with neither setting gets no prop from here. The player key is written only
        // when set; for other storages it is left out, not stored as 0.
        if (s.player || s.hasAmountValue)
        {
            TProp* prop = PropOn(node);
            if (s.player)
                SetFloatValue(prop, kPropKeyPlayer, 1.0f);
            if (s.hasAmountValue)
                SetFloatValue(prop, kPropKeyAmount, s.amountValue);
            props = true;
        }
    }
    // Needs all the storages made above, as a child may stand before or after its parent. The link
    // is stored on both sides: in the parent's list and in the child's pParentStorage.
    for (const TTradeStorageEntry& s : e.storages)
        for (const std::string& c : s.children)
        {
            TTradeStorage* child = storages.at(c);
            storages[s.node]->aStorage.Add(child);
            child->pParentStorage = storages[s.node];
        }
    // The game manager is added whenever there was any trade entry, the prop manager only if props
    // were used. Push leaves out those that are already in the caller's list.
    Push(managers, game);
    if (props)
        Push(managers, gPropManager);
}
