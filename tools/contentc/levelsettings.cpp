#include "levelsettings.h"

#include <cstring>
#include <set>

#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "records.h"
#include "references.h"
#include "tablereader.h"

const char* const kLevelSettingsKinds = "game_settings";

namespace
{
struct THelpPointEntry
{
    int line = 0;
    float position[3] = {0, 0, 0};
    std::string name;
};

struct TSettingsEntry
{
    bool present = false;
    int line = 0;
    std::string pointArrow, pointOverlayArrow;
    std::vector<std::string> pointerIcons;
    int pointerIconsLine = 0;
    std::vector<std::string> locations;
    int locationsLine = 0;
    std::vector<THelpPointEntry> helpPoints;
};

std::map<const TManifest*, TSettingsEntry> sEntries;

void Read(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'game_settings' must be a table"});
        return;
    }
    TSettingsEntry& e = sEntries[m];
    if (e.present)
        errors->push_back({m->file, LineOf(node), "game_settings: a manifest has one"});
    e = TSettingsEntry();
    e.present = true;
    e.line = LineOf(node);
    TTableReader r(*table, "game_settings", m->file, e.line, errors);
    r.String("point_arrow", &e.pointArrow, false);
    r.String("point_overlay_arrow", &e.pointOverlayArrow, false);
    e.pointerIconsLine = e.line;
    if (r.Strings("pointer_icons", &e.pointerIcons, &e.pointerIconsLine, true) && e.pointerIcons.size() > 8)
        r.Error(e.pointerIconsLine, "game_settings: at most 8 pointer icons");
    e.locationsLine = e.line;
    if (r.Strings("locations", &e.locations, &e.locationsLine) && e.locations.size() > size_t(kAdminLocationButtons))
        r.Error(e.locationsLine, "game_settings: at most " + std::to_string(int(kAdminLocationButtons)) + " locations");
    if (const toml::node* points = r.Field("help_points", false))
    {
        const toml::array* array = points->as_array();
        if (!array || !array->is_array_of_tables())
            r.Error(LineOf(*points), "game_settings: 'help_points' must be tables ([[game_settings.help_points]])");
        else if (array->size() > size_t(kHelpSettingsMaxPoints))
            r.Error(LineOf(*points), "game_settings: at most " + std::to_string(int(kHelpSettingsMaxPoints)) +
                                         " help points");
        else
            for (const toml::node& point : *array)
            {
                THelpPointEntry p;
                p.line = LineOf(point);
                TTableReader pr(*point.as_table(), "game_settings help point", m->file, p.line, errors);
                if (!pr.Numbers("position", p.position, 3))
                    pr.Error(p.line, "game_settings help point: needs 'position' (3 numbers)");
                pr.String("name", &p.name, true);
                pr.Finish();
                e.helpPoints.push_back(p);
            }
    }
    r.Finish();
}
}  // namespace

bool ReadLevelSettingsKind(const std::string& kind, const toml::node& node, TManifest* m,
                           std::vector<TContentError>* errors)
{
    if (kind != "game_settings")
        return false;
    Read(node, m, errors);
    return true;
}

void ResetLevelSettingsEntries(const TManifest& m) { sEntries.erase(&m); }

void CheckLevelSettingsReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sEntries.find(m);
    if (found == sEntries.end() || !found->second.present)
        return;
    const TSettingsEntry& e = found->second;
    const TReferenceCheck check{*m, errors};
    std::set<std::string> textures;
    for (const TTextureEntry& t : m->textures)
        textures.insert(t.name);
    for (const std::string* texture : {&e.pointArrow, &e.pointOverlayArrow})
        check.Need(textures, *texture, e.line, "game_settings: no texture");
    for (const std::string& icon : e.pointerIcons)
        check.Need(textures, icon, e.pointerIconsLine, "game_settings: no texture");
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    for (const std::string& location : e.locations)
        check.Need(nodes, location, e.locationsLine, "game_settings: unknown node");
}

void WriteLevelSettings(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                        const std::map<std::string, TResource*>& textures, std::vector<TClusterManager*>* managers)
{
    auto found = sEntries.find(&m);
    if (found == sEntries.end() || !found->second.present)
        return;
    const TSettingsEntry& e = found->second;
    TGameSettings* settings = AddRecord<TGameSettings>(gGameLogicManager->aGameSettings);
    auto texture = [&](const std::string& name) {
        return name.empty() ? nullptr : static_cast<TTexture*>(textures.at(name));
    };
    settings->pPointArrow = texture(e.pointArrow);
    settings->pPointOverlayArrow = texture(e.pointOverlayArrow);
    for (size_t i = 0; i < e.pointerIcons.size() && i < 8; ++i)
        settings->aPointerTexture[i] = texture(e.pointerIcons[i]);
    for (size_t i = 0; i < e.locations.size(); ++i)
        settings->aLocationNode[i] = NodeOf(nodes, e.locations[i]);
    // The help points are plain bytes of the record: a count, then 24-byte records.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(settings);
    const int32_t count = int32_t(e.helpPoints.size());
    std::memcpy(bytes + kHelpSettingsCountOffset, &count, sizeof(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const THelpPointEntry& p = e.helpPoints[size_t(i)];
        THelpMessage record{TVector(p.position[0], p.position[1], p.position[2], 1.0f), TName(p.name.c_str()), 0};
        std::memcpy(bytes + kHelpSettingsRecordOffset + size_t(i) * sizeof(THelpMessage), &record, sizeof(record));
    }
    managers->push_back(gGameLogicManager);
}
