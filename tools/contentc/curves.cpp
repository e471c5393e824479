/*
 * Stores polylines from a manifest's curve tables as raw user data on level nodes. ReadCurveKind
 * parses them into a list kept under the manifest's address, CheckCurveReferences matches their
 * node names once all nodes are read, and WriteCurves packs each curve into 16-byte records on its
 * node. GatherCurves then supplies the user data gathering for the write when the level does not
 * bring one.
 */
#include "curves.h"

#include <cstring>

#include "core/math/vector.h"
#include "engine/system/node.h"
#include "nodegathering.h"
#include "records.h"
#include "tablereader.h"

const char* const kCurveKinds = "curve";

namespace
{
struct TCurveEntry
{
    int line = 0;
    std::string node;
    std::vector<TVector> points;
};

std::map<const TManifest*, std::vector<TCurveEntry>> sCurvesEntries;

class TCurveUserData : public TLevelRecordsWrite
{
    TUserDataGathering gathering;
};
}  // namespace

void ResetCurveEntries(const TManifest& m)
{
    sCurvesEntries.erase(&m);
}

bool ReadCurveKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind != "curve")
        return false;
    for (const toml::table* table : Tables(node, "curve", m->file, errors))
    {
        TCurveEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "curve", m->file, e.line, errors);
        r.String("node", &e.node, true);
        if (const toml::node* list = r.Field("points", true))
        {
            const toml::array* points = list->as_array();
            // Two points is the least that gives a segment. Once good turns false the loop stops,
            // so a bad list gives one error however many points are wrong.
            bool good = points && points->size() >= 2 && points->size() <= 1024;
            for (size_t i = 0; good && i < points->size(); ++i)
            {
                const toml::array* p = (*points)[i].as_array();
                good = p && p->size() == 3 && IsFinite((*p)[0]) && IsFinite((*p)[1]) && IsFinite((*p)[2]);
                if (good)
                    e.points.push_back(TVector(float((*p)[0].value<double>().value_or(0.0)),
                                               float((*p)[1].value<double>().value_or(0.0)),
                                               float((*p)[2].value<double>().value_or(0.0)), 1.0f));
            }
            if (!good)
                r.Error(LineOf(*list), "curve: 'points' must be 2 to 1024 points of 3 numbers");
        }
        r.Finish();
        sCurvesEntries[m].push_back(e);
    }
    return true;
}

void CheckCurveReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto it = sCurvesEntries.find(m);
    if (it == sCurvesEntries.end())
        return;
    for (const TCurveEntry& e : it->second)
    {
        bool found = false;
        for (const TNodeEntry& n : m->nodes)
            found |= n.name == e.node;
        if (!found)
            errors->push_back({m->file, e.line, "curve: no node '" + e.node + "'"});
    }
}

bool WriteCurves(const TManifest& m, const std::map<std::string, TNode*>& nodes)
{
    auto it = sCurvesEntries.find(&m);
    if (it == sCurvesEntries.end() || it->second.empty())
        return false;
    for (const TCurveEntry& e : it->second)
    {
        TNode* node = NodeOf(nodes, e.node);
        if (!node)
            continue;
        // Sum of the straight segments: points (0, 0, 0), (40, 0, 0), (40, 0, 30) give 40 + 30 =
        // 70.
        float length = 0.0f;
        for (size_t i = 1; i < e.points.size(); ++i)
            length += e.points[i].Distance(e.points[i - 1]);
        const int32_t count = int32_t(e.points.size());
        // Bytes 0 to 3 stay zero, then come length, count and the points from byte 12. The size is
        // rounded up to whole 16-byte records: 2 points need 12 + 32 = 44 bytes, so 48 bytes or 3
        // records, the last 4 bytes being zero padding.
        std::vector<uint8_t> bytes((12 + 16 * e.points.size() + 15) / 16 * 16, 0);
        std::memcpy(&bytes[4], &length, 4);
        std::memcpy(&bytes[8], &count, 4);
        std::memcpy(&bytes[12], e.points.data(), 16 * e.points.size());
        // Replaces what the node held, so of two curves naming one node the later wins.
        node->userData.Clear();
        for (size_t at = 0; at < bytes.size(); at += 16)
        {
            TUserData record;
            std::memcpy(&record, &bytes[at], 16);
            node->userData.Add(record);
        }
        node->hasUserData = 1;
    }
    return true;
}

// Null when there is no curve or the level's own records gather already, which keeps it to one
// gathering. The gathering lives as long as the returned object, so that must be kept through the
// write.
std::unique_ptr<TLevelRecordsWrite> GatherCurves(bool curves, bool levelGathers)
{
    if (!curves || levelGathers)
        return nullptr;
    return std::make_unique<TCurveUserData>();
}
