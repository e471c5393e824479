/*
 * Turns the trade_pipe and wholesale_station tables of a manifest into objects hung on its nodes,
 * in separate passes. Reading stores plain entries, with names still as text, in a map keyed by
 * manifest. The reference check compares their node names with the manifest's, and writing
 * resolves the names to nodes, storages, meshes and classes while filling records of
 * gGameLogicManager. Writing therefore needs the nodes with their storages and meshes in place and
 * the classes known to gTradeSystem.
 */
#include "tradeinteractions.h"
#include "references.h"

#include <set>

#include "engine/render/mesh.h"
#include "engine/system/node.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradepipe.h"
#include "farm/gamelogic/economy/tradewholesale.h"
#include "farm/gamelogic/gamelogic.h"
#include "records.h"
#include "tablereader.h"

const char* const kTradeInteractionKinds = "trade_pipe, wholesale_station";

namespace
{
const TFlagName kPipeFlags[] = {
    {"permit", kPipePermit},       {"needs_target", kPipeNeedsTarget}, {"item_transfer", kPipeItemTransfer},
    {"item_mode", kPipeItemMode},  {"big_drop", kPipeBigDrop},         {"whole_load", kPipeWholeLoad},
    {"drop_ray", kPipeDropRay},    {"clear_source", kPipeClearSource}, {"limited", kPipeLimited},
};

// Empty text stands for an absent optional name; writing then leaves the matching pointer unset or
// null.
struct TPipeEntry
{
    int line = 0;
    std::string node, source, itemClass, manualDrop, flow;
    uint32_t flags = 0;
    float rate = 0.0f, threshold = 0.0f;
};

struct TStationEntry
{
    int line = 0;
    std::string node;
    std::vector<std::string> storages;
    float box[2][3] = {};
};

struct TInteractionEntries
{
    std::vector<TPipeEntry> pipes;
    std::vector<TStationEntry> stations;
};

// The key is the manifest's address, so a copy of a manifest has no entries here. Reading appends
// to what is already stored, so entries left under an address would join those of the next
// manifest read there unless they are cleared first.
std::map<const TManifest*, TInteractionEntries> sTradeinteractionsEntries;
}  // namespace

void ClearTradeInteractionEntries(const TManifest& m)
{
    sTradeinteractionsEntries.erase(&m);
}

bool ReadTradeInteractionKind(const std::string& kind, const toml::node& node, TManifest* m,
                              std::vector<TContentError>* errors)
{
    if (kind == "trade_pipe")
    {
        for (const toml::table* t : Tables(node, "trade_pipe", m->file, errors))
        {
            TPipeEntry e;
            e.line = LineOf(*t);
            TTableReader r(*t, "trade_pipe", m->file, e.line, errors);
            r.String("node", &e.node, true);
            r.String("source", &e.source, false);
            TradeFlags(r, kPipeFlags, std::size(kPipeFlags), &e.flags, "trade_pipe");
            r.String("class", &e.itemClass, false);
            if (r.Number("rate", &e.rate) && e.rate < 0.0f)
                r.Error(e.line, "trade_pipe: 'rate' must not be negative");
            r.Number("threshold", &e.threshold);
            r.String("manual_drop", &e.manualDrop, false);
            r.String("flow", &e.flow, false);
            r.Finish();
            // The entry is stored even when one of its values was reported, and the true returned
            // below says just that the kind was recognised; bad input shows up in the error list
            // alone.
            sTradeinteractionsEntries[m].pipes.push_back(e);
        }
        return true;
    }
    if (kind == "wholesale_station")
    {
        for (const toml::table* t : Tables(node, "wholesale_station", m->file, errors))
        {
            TStationEntry e;
            e.line = LineOf(*t);
            TTableReader r(*t, "wholesale_station", m->file, e.line, errors);
            r.String("node", &e.node, true);
            // A copy, so that anything Strings writes to it for the message below leaves e.line as
            // the table's own line.
            int line = e.line;
            if (r.Strings("storages", &e.storages, &line) && e.storages.size() > size_t(kWholesaleStationStorages))
                r.Error(line, "wholesale_station: at most 16 storages");
            TradeBox(r, "box", e.box, "wholesale_station");
            r.Finish();
            sTradeinteractionsEntries[m].stations.push_back(e);
        }
        return true;
    }
    return false;
}

void CheckTradeInteractionReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sTradeinteractionsEntries.find(m);
    if (found == sTradeinteractionsEntries.end())
        return;
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    const TReferenceCheck check{*m, errors};
    for (const TPipeEntry& e : found->second.pipes)
    {
        // Names are compared with node names alone. Whether the source carries a storage, the
        // manual drop a mesh, and whether the class exists comes out in WriteTradeInteractions,
        // once there are objects to look at.
        check.Need(nodes, e.node, e.line, "trade_pipe: unknown node");
        check.Need(nodes, e.source, e.line, "trade_pipe: unknown source node");
        check.Need(nodes, e.manualDrop, e.line, "trade_pipe: unknown manual drop node");
        check.Need(nodes, e.flow, e.line, "trade_pipe: unknown flow node");
    }
    for (const TStationEntry& e : found->second.stations)
    {
        check.Need(nodes, e.node, e.line, "wholesale_station: unknown node");
        for (const std::string& s : e.storages)
            check.Need(nodes, s, e.line, "wholesale_station: unknown storage node");
    }
}

int WriteTradeInteractions(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                           std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers)
{
    auto found = sTradeinteractionsEntries.find(&m);
    if (found == sTradeinteractionsEntries.end())
        return 0;
    const TInteractionEntries& entries = found->second;
    // The list may come in with errors of earlier passes, so the result compares counts: 2 on
    // entry and 3 at the end returns 1, 2 and 2 returns 0.
    const size_t before = errors->size();
    // An empty name gives null without an error; a named node without a storage gives null with
    // one.
    auto storageOn = [&](const std::string& name, int line, const char* what) -> TTradeStorage* {
        if (name.empty())
            return nullptr;
        TTradeStorage* storage = ObjectNamed<TTradeStorage>(nodes, name);
        if (!storage)
            errors->push_back({m.file, line, std::string(what) + ": no trade storage on the node '" + name + "'"});
        return storage;
    };
    for (const TPipeEntry& e : entries.pipes)
    {
        TTradeStoragePipe* pipe = AddRecord<TTradeStoragePipe>(gGameLogicManager->aTradeStoragePipe);
        NodeOf(nodes, e.node)->AddObject(pipe);
        pipe->flags = e.flags;
        pipe->pSourceTradeStorage = storageOn(e.source, e.line, "trade_pipe");
        // The assignment sits behind the test for an empty name, so a pipe without a class skips
        // the lookup and pClass keeps what AddRecord left in it.
        if (!e.itemClass.empty() && !(pipe->pClass = gTradeSystem.FindClass(TName(e.itemClass.c_str()))))
            errors->push_back({m.file, e.line, "trade_pipe: no trade item class '" + e.itemClass + "'"});
        pipe->rate = e.rate;
        pipe->threshold = e.threshold;
        if (!e.manualDrop.empty() && !(pipe->pManualDrop = ObjectNamed<TMesh>(nodes, e.manualDrop)))
            errors->push_back({m.file, e.line, "trade_pipe: no mesh on the node '" + e.manualDrop + "'"});
        pipe->pFlowNode = e.flow.empty() ? nullptr : NodeOf(nodes, e.flow);
    }
    for (const TStationEntry& e : entries.stations)
    {
        TTradeStorageWholesale* station = AddRecord<TTradeStorageWholesale>(gGameLogicManager->aTradeStorageWholesale);
        NodeOf(nodes, e.node)->AddObject(station);
        // A storage that isn't found is reported and left out, so aStorage receives no null
        // pointers.
        for (const std::string& s : e.storages)
            if (TTradeStorage* storage = storageOn(s, e.line, "wholesale_station"))
                station->aStorage.Add(storage);
        station->box = TradeLocalBox(e.box);
    }
    if (!entries.pipes.empty() || !entries.stations.empty())
        managers->push_back(gGameLogicManager);
    return errors->size() == before ? 0 : 1;
}
