/*
 * Turns the circular_menu_item and circular_menu tables of a manifest into records of the game
 * logic manager. Reading collects the tables as entries, checking compares their names with each
 * other and with the manifest's nodes and textures, and writing creates the records from them. The
 * entries live between these calls in one map keyed by the manifest's address, so the same
 * manifest object must be passed throughout. Checking has to come before writing, because writing
 * looks names up with at(), which throws on an unknown one.
 */
#include "menus.h"

#include <set>

#include "engine/render/texture.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "records.h"
#include "tablereader.h"

const char* const kMenuKinds = "circular_menu_item, circular_menu";

namespace
{
// The order is the image index itself: key i is read into images[i] and written to aImage[i], so
// it must match the order the item description uses.
const char* const kImageKeys[TCircularMenuItemDesc::kImages] = {"pressed", "face", "disabled", "centre", "icon"};

struct TMenuItemEntry
{
    int line = 0;
    std::string name;
    std::string images[TCircularMenuItemDesc::kImages];
};

struct TMenuPointEntry
{
    int line = 0;
    std::string node;
    std::vector<std::string> icons;
    int64_t icon = 0;
    bool far = false;
};

struct TMenuEntries
{
    std::vector<TMenuItemEntry> items;
    std::vector<TMenuPointEntry> points;
};

// A copy of a manifest has another address and so no entries, while a new manifest at a reused
// address finds the old ones until ResetMenuEntries empties them.
std::map<const TManifest*, TMenuEntries> sMenusEntries;

// The first use for a manifest creates empty entries, so callers need no test for a missing one.
TMenuEntries& MenusEntries(const TManifest& m) { return sMenusEntries[&m]; }

void ReadMenuItems(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "circular_menu_item", m->file, errors))
    {
        TMenuItemEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "circular_menu_item", m->file, e.line, errors);
        r.String("name", &e.name, true);
        for (int i = 0; i < TCircularMenuItemDesc::kImages; ++i)
            r.String(kImageKeys[i], &e.images[i], false);
        r.Finish();
        // The entry is kept even when the reader reported errors, so the reference check still
        // sees its name.
        MenusEntries(*m).items.push_back(e);
    }
}

void ReadPoints(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "circular_menu", m->file, errors))
    {
        TMenuPointEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "circular_menu", m->file, e.line, errors);
        r.String("node", &e.node, true);
        int iconsLine = e.line;
        r.Strings("icons", &e.icons, &iconsLine);
        r.Integer("icon", &e.icon, false);
        r.Bool("far", &e.far);
        r.Finish();
        MenusEntries(*m).points.push_back(e);
    }
}

// The picture covers the whole texture, u and v from 0 to 1. The cast is unchecked: the resource
// must be a texture.
void SetImage(UX::TImage* image, TResource* texture)
{
    image->SetTexture(static_cast<TTexture*>(texture));
    image->uL = image->vT = 0.0f;
    image->uR = image->vB = 1.0f;
    image->mode = UX::kImageStretch;
}
}  // namespace

// False means that the kind is not one of the two handled here and that nothing was read.
bool ReadMenuKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "circular_menu_item")
        ReadMenuItems(node, m, errors);
    else if (kind == "circular_menu")
        ReadPoints(node, m, errors);
    else
        return false;
    return true;
}

void ResetMenuEntries(const TManifest& m) { MenusEntries(m) = TMenuEntries(); }

void CheckMenuReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const TMenuEntries& e = MenusEntries(*m);
    std::set<std::string> nodes, textures, items;
    for (const TNodeEntry& n : m->nodes)
        nodes.insert(n.name);
    for (const TTextureEntry& t : m->textures)
        textures.insert(t.name);
    // All items are gathered before the points are looked at, so a menu may name an item that
    // stands further down in the manifest.
    for (const TMenuItemEntry& item : e.items)
    {
        if (!items.insert(item.name).second)
            errors->push_back({m->file, item.line, "circular_menu_item: name '" + item.name + "' is used twice"});
        for (int i = 0; i < TCircularMenuItemDesc::kImages; ++i)
            if (!item.images[i].empty() && !textures.count(item.images[i]))
                errors->push_back({m->file, item.line,
                                   "circular_menu_item: " + std::string(kImageKeys[i]) + ": no texture '" +
                                       item.images[i] + "' in this manifest"});
    }
    for (const TMenuPointEntry& p : e.points)
    {
        if (!p.node.empty() && !nodes.count(p.node))
            errors->push_back({m->file, p.line, "circular_menu: unknown node '" + p.node + "'"});
        // The text spells the limit out, so a change of kCircularMenuIcons needs a change here
        // too.
        if (p.icons.size() > size_t(kCircularMenuIcons))
            errors->push_back({m->file, p.line, "circular_menu: at most 8 icons"});
        for (const std::string& icon : p.icons)
            if (!items.count(icon))
                errors->push_back({m->file, p.line, "circular_menu: no circular_menu_item '" + icon + "' in this manifest"});
        // With two icons 0 and 1 pass; with none only 0, the default, does.
        if (p.icon < 0 || (p.icon >= int64_t(p.icons.size()) && !(p.icon == 0 && p.icons.empty())))
            errors->push_back({m->file, p.line, "circular_menu: 'icon' must index 'icons'"});
    }
}

void WriteMenuRecords(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                      const std::map<std::string, TResource*>& textures, std::vector<TClusterManager*>* managers)
{
    const TMenuEntries& e = MenusEntries(m);
    // Without entries the manager is not added to the list either.
    if (e.items.empty() && e.points.empty())
        return;
    TGameLogicManager* game = gGameLogicManager;
    std::map<std::string, TCircularMenuItemDesc*> descs;
    for (const TMenuItemEntry& item : e.items)
    {
        TCircularMenuItemDesc* desc = AddRecord<TCircularMenuItemDesc>(game->aCircularMenuItemDesc);
        desc->name = TName(item.name.c_str());
        for (int i = 0; i < TCircularMenuItemDesc::kImages; ++i)
            if (!item.images[i].empty())
                SetImage(&desc->aImage[i], textures.at(item.images[i]));
        // Points refer to descriptions by pointer, so the items are written first and found here
        // by name.
        descs[item.name] = desc;
    }
    for (const TMenuPointEntry& p : e.points)
    {
        TCircularMenu* point = AddRecord<TCircularMenu>(game->aCircularMenu);
        NodeOf(nodes, p.node)->AddObject(point);
        point->type = p.far ? 1 : 0;
        point->iconIndex = int32_t(p.icon);
        point->aIcon.count = int32_t(p.icons.size());
        for (size_t i = 0; i < p.icons.size(); ++i)
            point->aIcon[int(i)] = descs.at(p.icons[i]);
    }
    managers->push_back(game);
}
