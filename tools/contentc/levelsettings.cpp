/*
 * Compiles the [game_settings] table of a manifest into the level's TGameSettings record. Reading
 * fills an entry kept in a static map under the manifest's address, checking compares the entry's
 * names with the textures, prop renders and nodes of the same manifest, and writing turns the
 * entry into pointers, marker props and raw help point bytes. The steps must therefore be given
 * the same manifest object, in the order read, check, write. Writing counts on a check without
 * errors, since it looks textures up with a call that throws on an unknown name.
 */
#include "levelsettings.h"

#include <cstring>
#include <set>

#include "engine/render/mesh.h"
#include "engine/render/prop.h"
#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "farm/gamelogic/administration/adminwindow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/gamesettings.h"
#include "farm/gamelogic/help/helpmessage.h"
#include "ogame/vegetation/instances.h"
#include "records.h"
#include "references.h"
#include "render.h"
#include "tablereader.h"
#include "vegetation.h"

const char* const kLevelSettingsKinds = "game_settings";

namespace
{
struct THelpPointEntry
{
    int line = 0;
    float position[3] = {0, 0, 0};
    std::string name;
};

// The table as read, with everything still held by name. The line fields keep where the table and
// its two lists stood, because the names are compared in a later step that gets no TOML nodes.
struct TLevelSettingsEntry
{
    bool present = false;
    int line = 0;
    std::string pointArrow, pointOverlayArrow;
    std::vector<std::string> pointerIcons;
    int pointerIconsLine = 0;
    // Prop renders of the manifest: the help points' marker, the land border post, the field pole.
    std::string helpMarker, landMarker, fieldPole;
    std::vector<std::string> locations;
    int locationsLine = 0;
    std::vector<THelpPointEntry> helpPoints;
};

std::map<const TManifest*, TLevelSettingsEntry> sLevelsettingsEntries;

void ReadLevelSettings(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'game_settings' must be a table"});
        return;
    }
    // Asking the map makes the entry when there is none, with present still false, so present
    // tells a second table from the first. The second one is reported and then read into a fresh
    // entry, so that nothing of the first table mixes with it.
    TLevelSettingsEntry& e = sLevelsettingsEntries[m];
    if (e.present)
        errors->push_back({m->file, LineOf(node), "game_settings: a manifest has one"});
    e = TLevelSettingsEntry();
    e.present = true;
    e.line = LineOf(node);
    TTableReader r(*table, "game_settings", m->file, e.line, errors);
    r.String("point_arrow", &e.pointArrow, false);
    r.String("point_overlay_arrow", &e.pointOverlayArrow, false);
    // Preset to the table's line, so that a message about the list has a line to point at even
    // when the field is missing.
    e.pointerIconsLine = e.line;
    if (r.Strings("pointer_icons", &e.pointerIcons, &e.pointerIconsLine, true) && e.pointerIcons.size() > 8)
        r.Error(e.pointerIconsLine, "game_settings: at most 8 pointer icons");
    r.String("help_marker", &e.helpMarker, false);
    r.String("land_marker", &e.landMarker, false);
    r.String("field_pole", &e.fieldPole, false);
    e.locationsLine = e.line;
    // WriteLevelSettings copies the whole list without a bound of its own, so this limit is what
    // fits the list to aLocationNode.
    if (r.Strings("locations", &e.locations, &e.locationsLine) && e.locations.size() > size_t(kAdminLocationButtons))
        r.Error(e.locationsLine, "game_settings: at most " + std::to_string(int(kAdminLocationButtons)) + " locations");
    // The points are parsed only when the field is an array of tables within the limit. In both
    // error cases helpPoints stays empty, so the count that reaches the writer is at most
    // kHelpSettingsMaxPoints.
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
    ReadLevelSettings(node, m, errors);
    return true;
}

// Drops the entry, so that reading this manifest again, or another one at the same address, starts
// without settings and isn't reported as a second table.
void ResetLevelSettingsEntries(const TManifest& m) { sLevelsettingsEntries.erase(&m); }

void CheckLevelSettingsReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sLevelsettingsEntries.find(m);
    if (found == sLevelsettingsEntries.end() || !found->second.present)
        return;
    const TLevelSettingsEntry& e = found->second;
    const TReferenceCheck check{*m, errors};
    std::set<std::string> textures;
    for (const TTextureEntry& t : m->textures)
        textures.insert(t.name);
    // Single names are reported at the table's line, list members at the line of their list.
    // Optional names that were left out arrive here as empty strings.
    for (const std::string* texture : {&e.pointArrow, &e.pointOverlayArrow})
        check.Need(textures, *texture, e.line, "game_settings: no texture");
    for (const std::string& icon : e.pointerIcons)
        check.Need(textures, icon, e.pointerIconsLine, "game_settings: no texture");
    const std::set<std::string> props = PropRenderNames(*m);
    for (const std::string* prop : {&e.helpMarker, &e.landMarker, &e.fieldPole})
        check.Need(props, *prop, e.line, "game_settings: no prop_render");
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    for (const std::string& location : e.locations)
        check.Need(nodes, location, e.locationsLine, "game_settings: unknown node");
}

// A manifest without the table gets no record and returns 0. Otherwise the record is added first
// and filled in place, and the game logic manager is listed only at the end, so the failing return
// comes before that.
int WriteLevelSettings(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                       const std::map<std::string, TResource*>& textures, std::vector<TContentError>* errors,
                       std::vector<TClusterManager*>* managers)
{
    auto found = sLevelsettingsEntries.find(&m);
    if (found == sLevelsettingsEntries.end() || !found->second.present)
        return 0;
    const TLevelSettingsEntry& e = found->second;
    TGameSettings* settings = AddRecord<TGameSettings>(gGameLogicManager->aGameSettings);
    // An empty name gives a null texture, which is how an arrow left out or a gap among the
    // pointer icons is stored.
    auto texture = [&](const std::string& name) {
        return name.empty() ? nullptr : static_cast<TTexture*>(textures.at(name));
    };
    settings->pPointArrow = texture(e.pointArrow);
    settings->pPointOverlayArrow = texture(e.pointOverlayArrow);
    // The position in the list is the pointer kind, so gaps must be kept: ["dot", "", "hand"] puts
    // "dot" at 0, null at 1 and "hand" at 2.
    for (size_t i = 0; i < e.pointerIcons.size() && i < 8; ++i)
        settings->aPointerTexture[i] = texture(e.pointerIcons[i]);
    for (size_t i = 0; i < e.locations.size(); ++i)
        settings->aLocationNode[i] = NodeOf(nodes, e.locations[i]);
    // Each marker is a prop (one copy in a pool named after its prop render, rooted at the node of the
    // render's first mesh) and that render; the templates' nodes are hidden: the game draws the
    // render where it places the marker.
    std::map<std::string, TPropData*> copies;
    // Sets the render first and the prop last; without a name or a written prop render the prop
    // pointer is left as it was. Markers that share a prop render share its prop: if the help
    // marker and the land marker both name "post", the second call finds copies["post"] filled and
    // makes nothing new.
    auto marker = [&](const std::string& name, TPropData** prop, TPropDataRender** render) {
        if (name.empty() || !(*render = WrittenPropRender(m, name)))
            return;
        TPropData*& copy = copies[name];
        if (!copy)
        {
            // A pool of this name may exist already, so it is looked for before one is made.
            TPropDataPool* pool = gPropManager->FindPropDataPool(TName(name.c_str()));
            copy = gPropManager->CreatePropData(pool ? pool : gPropManager->CreatePool(TName(name.c_str())),
                                                (*render)->pRoot);
            for (int k = 0; k < (*render)->meshCount; ++k)
                (*render)->aMesh[k]->pNode->SetVisible(0, 0);
            managers->push_back(gPropManager);
        }
        *prop = copy;
    };
    marker(e.helpMarker, &settings->pHelpMarker, &settings->pHelpMarkerRender);
    marker(e.landMarker, &settings->pLandMarker, &settings->pLandMarkerRender);
    marker(e.fieldPole, &settings->pFieldPole, &settings->pFieldPoleRender);
    // The help points and the worked fields draw their markers from the scene's "Normal" queue.
    if (!copies.empty() && !SceneNormalQueue(managers))
    {
        // Reached only when some marker has a prop: with copies empty the condition stops before
        // SceneNormalQueue, and the scene is left alone.
        errors->push_back({m.file, e.line, "game_settings: the render scene has no room for a 'Normal' queue"});
        return 1;
    }
    // The help points are plain bytes of the record: a count, then 24-byte records.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(settings);
    const int32_t count = int32_t(e.helpPoints.size());
    std::memcpy(bytes + kHelpSettingsCountOffset, &count, sizeof(count));
    // Point i starts i * sizeof(THelpMessage) bytes after the first record, so with 24-byte
    // records point 2 lies 48 bytes on. The list order is thus the order in the record.
    for (int32_t i = 0; i < count; ++i)
    {
        const THelpPointEntry& p = e.helpPoints[size_t(i)];
        // The fourth coordinate is 1 because the vector is a position, not a direction.
        THelpMessage record{TVector(p.position[0], p.position[1], p.position[2], 1.0f), TName(p.name.c_str()), 0};
        std::memcpy(bytes + kHelpSettingsRecordOffset + size_t(i) * sizeof(THelpMessage), &record, sizeof(record));
    }
    managers->push_back(gGameLogicManager);
    return 0;
}
