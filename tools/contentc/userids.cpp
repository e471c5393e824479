/*
 * Gathers the user ids that a manifest's textures, sounds, game materials, grass and UX entries
 * claim, and reports clashes and overflow. The uses go into one list, are put in line order, and
 * then pass through a map that remembers the first holder of each id. The manifest itself is left
 * unchanged; the errors are the result.
 */
#include "userids.h"

#include <algorithm>
#include <map>

#include "core/cluster/cluster.h"
#include "gameplay.h"
#include "sound.h"
#include "terrain.h"
#include "ux.h"

void CheckUserIds(TManifest* m, std::vector<TContentError>* errors)
{
    std::vector<TUserIdUse> uses;
    for (const TTextureEntry& t : m->textures)
        if (!t.userId.empty())
            uses.push_back({t.userId, "texture", t.name, t.line});
    for (const TSoundEntry& s : SoundEntries(*m).sounds)
        if (!s.name.empty())
            uses.push_back({s.name, "sound", s.name, s.line});
    for (const TGameMaterialEntry& g : GameplayEntries(*m).materials)
        if (!g.name.empty())
            uses.push_back({g.name, "game_material", g.name, g.line});
    // The grass fill has one fixed id, so a second grass entry is reported as a duplicate.
    for (const TGrassEntry& g : TerrainEntries(*m).grass)
        uses.push_back({"GrassFill", "grass", g.fill, g.line});
    ListUXUserIds(*m, &uses);
    std::stable_sort(uses.begin(), uses.end(), [](const TUserIdUse& a, const TUserIdUse& b) { return a.line < b.line; });

    // The map points into uses, so that vector must not grow from here on.
    std::map<std::string, const TUserIdUse*> first;
    for (const TUserIdUse& use : uses)
    {
        const std::string what = use.kind + " '" + use.owner + "': user id '" + use.id + "'";
        // A repeated id is not inserted and takes no room in the count; the first size past the
        // limit is reported once.
        const auto [at, added] = first.emplace(use.id, &use);
        if (!added)
        {
            const TUserIdUse& other = *at->second;
            if (other.kind == use.kind)
                errors->push_back({m->file, use.line, what + " is used twice"});
            else
                errors->push_back({m->file, use.line, what + " already names " + other.kind + " '" + other.owner +
                                                          "' (line " + std::to_string(other.line) + ")"});
        }
        else if (first.size() == size_t(TCluster::kMaxUserIds) + 1)
            errors->push_back({m->file, use.line, what + ": the repository holds at most " +
                                                      std::to_string(int(TCluster::kMaxUserIds)) +
                                                      " user ids (textures, sounds, game materials, ux images, the "
                                                      "ux shader and the grass fill together)"});
    }
}
