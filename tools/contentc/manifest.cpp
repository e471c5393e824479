// Reading and checking content manifests.

#include "manifest.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "tomlparse.h"

#include "font.h"
#include "level.h"
#include "levelsettings.h"
#include "tutorials.h"
#include "machineactions.h"
#include "machines.h"
#include "render.h"
#include "particles.h"
#include "crops.h"
#include "forage.h"
#include "tradeinteractions.h"
#include "curves.h"
#include "farmrules.h"
#include "showroom.h"
#include "placeables.h"
#include "groundwork.h"
#include "language.h"
#include "menus.h"
#include "renderfeatures.h"
#include "skyeffects.h"
#include "actiongroups.h"
#include "cursor.h"
#include "decals.h"
#include "vegetation.h"
#include "repositorytable.h"
#include "movie.h"
#include "store.h"
#include "sound.h"
#include "gameplay.h"
#include "terrain.h"
#include "trade.h"
#include "ux.h"
#include "userids.h"
#include "tablereader.h"

namespace
{

// Turns each [[node]] table into one TNodeEntry. Fields that are absent rest on the defaults set
// in the struct, and the line of the table is kept so that later checks can still point at it. The
// parent is stored as a bare name here: whether it exists is decided in CheckReferences, since the
// parent may stand further down or in an included file.
void ReadNodes(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "node", m->file, errors))
    {
        TNodeEntry n;
        n.line = LineOf(*table);
        TTableReader r(*table, "node", m->file, n.line, errors);
        r.String("name", &n.name, true);
        r.String("parent", &n.parent, false);
        r.Numbers("position", n.position, 3);
        r.Numbers("rotation", n.rotation, 3);
        r.Numbers("velocity", n.velocity, 3);
        r.Bool("visible", &n.visible);
        r.Bool("prop", &n.prop);
        r.Finish();
        // Only a '#' in first place is refused: "#1" has no scene name before it, while "Body#1"
        // finds its '#' at 4 and passes, as does a name without any '#'.
        if (n.name.find('#') == 0)
            r.Error(n.line, "node: a name needs a scene name before its '#'");
        // The entry is kept even after an error, so that other entries naming this node do not
        // draw an "unknown node" error on top of the real one.
        m->nodes.push_back(n);
    }
}

// Reads the [[camera]] tables and checks the ranges that concern one camera alone. That its node
// exists and has room for it is checked in CheckReferences.
void ReadCameras(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "camera", m->file, errors))
    {
        TCameraEntry c;
        c.line = LineOf(*table);
        TTableReader r(*table, "camera", m->file, c.line, errors);
        r.String("node", &c.node, true);
        // The array starts from the entry's defaults (45 and 60 degrees), because it is copied
        // back whether or not the manifest gives 'fov'. Index 0 is the vertical angle, index 1 the
        // horizontal one.
        float fov[2] = {c.fovVertical, c.fovHorizontal};
        const bool hasFov = r.Numbers("fov", fov, 2);
        c.fovVertical = fov[0];
        c.fovHorizontal = fov[1];
        r.Number("near", &c.nearDistance);
        r.Number("far", &c.farDistance);
        const bool ortho = r.Number("orthographic", &c.orthographic);
        r.Finish();
        if (hasFov && (c.fovVertical <= 0 || c.fovVertical >= 180 || c.fovHorizontal <= 0 || c.fovHorizontal >= 180))
            r.Error(c.line, "camera: 'fov' angles must lie between 0 and 180 degrees");
        // The two flags tell a field that was given from one at its default. Comparing values
        // would not do, as the angles hold 45 and 60 in an orthographic camera too.
        if (hasFov && ortho)
            r.Error(c.line, "camera: 'fov' and 'orthographic' exclude each other");
        // An entry with orthographic 0 means perspective, so a written 0 could not be told from a
        // missing field later and has to be refused here.
        if (ortho && c.orthographic <= 0)
            r.Error(c.line, "camera: 'orthographic' half size must be above 0");
        // Written as a negated condition so that a NaN, for which every comparison is false, is
        // refused too. Equal distances also fail, as the view would have no depth.
        if (!(c.nearDistance > 0 && c.farDistance > c.nearDistance))
            r.Error(c.line, "camera: needs 0 < near < far");
        m->cameras.push_back(c);
    }
}

// Reads the [[texture]] tables. The PNG itself is not opened here: only its path is resolved and
// stored, beside the text as written.
void ReadTextures(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "texture", m->file, errors))
    {
        TTextureEntry t;
        t.line = LineOf(*table);
        TTableReader r(*table, "texture", m->file, t.line, errors);
        r.String("name", &t.name, true);
        if (r.String("source", &t.source, true))
            t.sourcePath = ResolvePath(m, t.source);
        std::string format;
        if (r.String("format", &format, false))
        {
            // Maps the manifest's format names to the codes stored in the entry. CheckReferences
            // compares an intro image's code with the literals 0x102 and 0x103, so a change to
            // those two codes must be made there as well. Without 'format' the entry keeps its
            // default, 0x102, which is a8r8g8b8.
            static const std::map<std::string, int32_t> kFormats = {
                {"a8r8g8b8", 0x102}, {"x8r8g8b8", 0x103}, {"dxt1", 0x301}, {"dxt5", 0x305}};
            auto found = kFormats.find(format);
            if (found == kFormats.end())
                r.Error(LineOf(*table->get("format")),
                        "texture: unknown format '" + format + "' (a8r8g8b8, x8r8g8b8, dxt1, dxt5)");
            else
                t.formatCode = found->second;
        }
        r.Bool("mipmaps", &t.mipmaps);
        r.Bool("compressed", &t.compressed);
        // The line of the list is kept apart from the line of the table, so that errors about a
        // used resource point at 'uses' itself.
        r.Strings("uses", &t.uses, &t.usesLine);
        r.String("user_id", &t.userId, false);
        r.Finish();
        m->textures.push_back(t);
    }
}

// Reads the single [intro] table. Unlike the kinds written with double brackets it fills a field
// of the manifest in place, so an array of tables is refused.
void ReadIntro(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'intro' must be a table"});
        return;
    }
    TIntroEntry& e = m->intro;
    // Set before the fields are read, so CheckReferences looks up the images even when another
    // field of the table is wrong.
    m->hasIntro = true;
    e.line = LineOf(node);
    TTableReader r(*table, "intro", m->file, e.line, errors);
    r.Strings("images", &e.images, &e.imagesLine);
    if (const toml::node* times = r.Typed("times", true, [](const toml::node& n) { return n.is_array(); },
                                          "an array of seconds"))
        for (const toml::node& t : *times->as_array())
        {
            // A value that is not a number falls back to 0.0 and so fails the same test as a time
            // of 0 or below.
            if (!IsFinite(t) || t.value<double>().value_or(0.0) <= 0.0)
                r.Error(LineOf(t), "intro: 'times' must be numbers of seconds above 0");
            // A bad time is still appended, to keep the number of times equal to what was written.
            // Otherwise one wrong value would also raise the error about the count not matching
            // the images.
            e.times.push_back(float(t.value<double>().value_or(0.0)));
        }
    r.Number("fade_in", &e.fadeIn);
    r.Number("fade_out", &e.fadeOut);
    r.Bool("crossfade", &e.crossFade);
    // The reader delivers 64-bit integers, so the range is tested on the wide value before it is
    // narrowed to 32 bits. Starting from the entry's value keeps 1920 when the field is absent.
    int64_t width = e.referenceWidth;
    if (r.Integer("reference_width", &width, false) && (width < 1 || width > 65535))
        r.Error(e.line, "intro: 'reference_width' must lie between 1 and 65535 pixels");
    e.referenceWidth = int32_t(width);
    std::string distributer;
    if (r.String("distributer", &distributer, false))
        e.distributerPath = ResolvePath(m, distributer);
    r.Finish();
    // Tested on the list itself, so a missing 'images' and an empty one end in the same error.
    if (e.images.empty() || e.images.size() > 16)
        r.Error(e.line, "intro: 'images' must name 1 to 16 textures");
    // Times pair with images by position: two images with times = [3.0] are refused, since the
    // second would have no duration.
    if (e.times.size() != e.images.size())
        r.Error(e.line, "intro: 'times' must give one time for each image");
    if (!(e.fadeIn >= 0 && e.fadeOut >= 0))
        r.Error(e.line, "intro: fade times must not be negative");
}

// Reads the single [effects] table. Both paths are resolved against the manifest's folder;
// 'layouts' is asked for as a required field, while 'global' may be absent and then leaves its
// path empty.
void ReadEffects(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'effects' must be a table"});
        return;
    }
    m->effects.line = LineOf(node);
    TTableReader r(*table, "effects", m->file, m->effects.line, errors);
    std::string layouts, global;
    if (r.String("layouts", &layouts, true))
        m->effects.layoutsPath = ResolvePath(m, layouts);
    if (r.String("global", &global, false))
        m->effects.globalPath = ResolvePath(m, global);
    r.Finish();
}

// Reads the [[shader]] tables, which hold nothing but a source path. A shader has no name field,
// so no check for duplicates can be made at this stage.
void ReadShaders(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "shader", m->file, errors))
    {
        TShaderEntry s;
        s.line = LineOf(*table);
        TTableReader r(*table, "shader", m->file, s.line, errors);
        if (r.String("source", &s.source, true))
            s.sourcePath = ResolvePath(m, s.source);
        r.Finish();
        m->shaders.push_back(s);
    }
}

// Reads the [[material]] tables. The names of shader and textures are stored unchecked, and an
// empty 'layouts' list stays empty to mean every layout of the shader.
void ReadMaterials(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    // The position in this array is the slot number stored in the entry: Color0 is 0, Normal0 is
    // 2, User0 is 6 and User15 is 21. Reordering it would change which slot a texture lands in,
    // and its length must agree with the loop bound of 22 below.
    static const char* const kSlots[22] = {"Color0", "Color1", "Normal0", "Mask0",  "Env0",   "Env1",
                                           "User0",  "User1",  "User2",   "User3",  "User4",  "User5",
                                           "User6",  "User7",  "User8",   "User9",  "User10", "User11",
                                           "User12", "User13", "User14",  "User15"};
    for (const toml::table* table : Tables(node, "material", m->file, errors))
    {
        TMaterialEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "material", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("shader", &e.shader, true);
        if (const toml::node* textures = r.Field("textures", false))
        {
            e.texturesLine = LineOf(*textures);
            // toml++ keeps the keys of a table sorted, so the pairs are appended in the order of
            // their names and not as written; User10 comes before User2. Each pair carries its
            // slot number, so nothing needs to rely on that order.
            if (const toml::table* slots = textures->as_table())
                for (auto&& [key, value] : *slots)
                {
                    // Stays -1 when no slot name matches, which is how an unknown key is
                    // recognised.
                    int slot = -1;
                    for (int i = 0; i < 22; ++i)
                        if (key.str() == kSlots[i])
                            slot = i;
                    if (slot < 0)
                        r.Error(e.texturesLine, "material: unknown texture slot '" + std::string(key.str()) +
                                                    "' (Color0, Color1, Normal0, Mask0, Env0, Env1, User0 .. User15)");
                    else if (!value.is_string() || value.as_string()->get().empty())
                        r.Error(e.texturesLine, "material: slot '" + std::string(key.str()) + "' must name a texture");
                    else
                        e.textures.push_back({slot, value.as_string()->get()});
                }
            else
                r.Error(e.texturesLine, "material: 'textures' must be a table of slot = texture");
        }
        r.Strings("layouts", &e.layouts, &e.layoutsLine);
        if (const toml::node* defines = r.Field("defines", false))
        {
            e.definesLine = LineOf(*defines);
            const toml::array* sets = defines->as_array();
            // One flag stops both loops at the first wrong element, so a malformed list gives one
            // error however many elements are wrong. An empty outer list is accepted and leaves
            // 'defines' empty.
            bool good = sets != nullptr;
            for (size_t i = 0; good && i < sets->size(); ++i)
            {
                const toml::array* set = (*sets)[i].as_array();
                // Must be settled before the inner loop, whose condition tests 'good' first and
                // only then touches the set through the pointer.
                good = set != nullptr;
                std::vector<std::string> names;
                for (size_t k = 0; good && k < set->size(); ++k)
                {
                    good = (*set)[k].is_string() && !(*set)[k].as_string()->get().empty();
                    if (good)
                        names.push_back((*set)[k].as_string()->get());
                }
                // An empty inner list is a valid set: [[], ["DAlphaBlend"]] gives two sets, the
                // first without any define.
                if (good)
                    e.defines.push_back(names);
            }
            if (!good)
                r.Error(e.definesLine, "material: 'defines' must be a list of lists of defines");
        }
        r.Finish();
        m->materials.push_back(e);
    }
}

// Reads the [[mesh]] tables, both generated shapes and glTF sources. The layout of the vertices is
// not a field: it follows from 'skinned' through TMeshEntry::Layout and is compared with the
// material's layouts in CheckReferences.
void ReadMeshes(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "mesh", m->file, errors))
    {
        TMeshEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "mesh", m->file, e.line, errors);
        r.String("name", &e.name, true);
        const bool shape = r.String("shape", &e.shape, false);
        if (r.String("source", &e.source, false))
            e.sourcePath = ResolvePath(m, e.source);
        if (const toml::node* sizes = r.Field("size", false))
        {
            const toml::array* array = sizes->as_array();
            // All elements are checked before the first is stored, so 'size' is either complete or
            // empty. How many numbers the shape needs is not checked here.
            bool good = array && !array->empty();
            for (size_t i = 0; good && i < array->size(); ++i)
                good = IsFinite((*array)[i]);
            if (good)
                for (size_t i = 0; i < array->size(); ++i)
                    e.size.push_back(float((*array)[i].value<double>().value_or(0.0)));
            else
                r.Error(LineOf(*sizes), "mesh: 'size' must be a list of numbers");
        }
        int64_t segments = e.segments;
        // A count outside 0 to 4096 is stored as 0 and not reported here: both -3 and 5000 become
        // 0. The test runs on the 64-bit value, so the cast to int cannot wrap a huge number into
        // a plausible one.
        if (r.Integer("segments", &segments, false))
            e.segments = segments < 0 || segments > 4096 ? 0 : int(segments);
        r.String("node", &e.node, false);
        r.String("material", &e.material, false);
        r.Bool("compressed", &e.compressed);
        r.Bool("casts_shadow", &e.castsShadow);
        r.Bool("skinned", &e.skinned);
        r.Finish();
        // The two sides are equal in exactly the two wrong cases: both fields given (true and
        // true) or neither (false and false).
        if (shape == !e.source.empty())
            r.Error(e.line, "mesh: needs either 'shape' or 'source'");
        else if (e.skinned && shape)
            r.Error(e.line, "mesh: a skinned mesh needs a glTF 'source'");
        m->meshes.push_back(e);
    }
}

// References between entries: unique names, parents and camera nodes that exist, no parent loops,
// at most seven objects on a node, resource dependencies that exist.
void CheckReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Points into m->nodes, so that vector must not grow or move while the map is in use. Of two
    // nodes with one name the first stays in the map. Empty names are left out, so nameless
    // entries are not called duplicates of each other.
    std::map<std::string, const TNodeEntry*> nodes;
    for (const TNodeEntry& n : m->nodes)
        if (!n.name.empty() && !nodes.emplace(n.name, &n).second)
            errors->push_back({m->file, n.line, "node: name '" + n.name + "' is used twice"});
    for (const TNodeEntry& n : m->nodes)
    {
        if (n.name.empty() || n.parent.empty())
            continue;
        if (!nodes.count(n.parent))
        {
            errors->push_back({m->file, n.line, "node '" + n.name + "': unknown parent '" + n.parent + "'"});
            continue;
        }
        const TNodeEntry* at = &n;
        // Follows the parents upward until a root, an unknown parent or the start node is met. The
        // step limit is needed for a node that hangs below a loop without being in it: with A
        // under B, B under C and C under B, the walk from A never returns to A. B and C each
        // report the loop from their own walk.
        for (size_t steps = 0; at && !at->parent.empty() && steps <= m->nodes.size(); ++steps)
        {
            auto parent = nodes.find(at->parent);
            at = parent == nodes.end() ? nullptr : parent->second;
            if (at == &n)
            {
                errors->push_back({m->file, n.line, "node '" + n.name + "': its parents form a loop"});
                break;
            }
        }
    }
    // Counts cameras and meshes together, as they share the seven places of a node. The test for
    // exactly 8 reports a crowded node once: with six cameras and three meshes the second mesh
    // raises the error and the third, at 9, stays silent.
    std::map<std::string, int> objects;
    for (const TCameraEntry& c : m->cameras)
    {
        if (c.node.empty())
            continue;
        if (!nodes.count(c.node))
            errors->push_back({m->file, c.line, "camera: unknown node '" + c.node + "'"});
        else if (++objects[c.node] == 8)
            errors->push_back({m->file, c.line, "camera: node '" + c.node + "' already holds 7 objects"});
    }
    std::set<std::string> meshNames;
    for (const TMeshEntry& e : m->meshes)
    {
        if (!e.name.empty() && !meshNames.insert(e.name).second)
            errors->push_back({m->file, e.line, "mesh: name '" + e.name + "' is used twice"});
        if (!e.material.empty())
        {
            // The check for layouts needs the material's entry, so it can only be made for a
            // material of this manifest. For example, a skinned mesh with a material limited to
            // ["mesh"] is refused, because its vertices have the "mesh_skinned" layout.
            auto material = std::find_if(m->materials.begin(), m->materials.end(),
                                         [&](const TMaterialEntry& x) { return x.name == e.material; });
            // A material of a dependency is looked up when the repository is built.
            if (material == m->materials.end())
            {
                if (m->dependencies.empty())
                    errors->push_back({m->file, e.line, "mesh: unknown material '" + e.material + "'"});
            }
            else if (!material->layouts.empty() &&
                     std::find(material->layouts.begin(), material->layouts.end(), e.Layout()) ==
                         material->layouts.end())
                errors->push_back({m->file, e.line, "mesh '" + e.name + "': material '" + e.material +
                                                        "' is not drawn with the " + e.Layout() +
                                                        " layout its vertices have"});
        }
        // A mesh without a node is mesh data only; it takes no place on any node and must not be
        // counted.
        if (e.node.empty())
            continue;
        if (!nodes.count(e.node))
            errors->push_back({m->file, e.line, "mesh: unknown node '" + e.node + "'"});
        else if (++objects[e.node] == 8)
            errors->push_back({m->file, e.line, "mesh: node '" + e.node + "' already holds 7 objects"});
    }
    std::map<std::string, const TTextureEntry*> resources;
    for (const TTextureEntry& t : m->textures)
        if (!t.name.empty() && !resources.emplace(t.name, &t).second)
            errors->push_back({m->file, t.line, "texture: name '" + t.name + "' is used twice"});
    // A second pass, made once all names are known, so a texture may use one that is declared
    // after it.
    for (const TTextureEntry& t : m->textures)
    {
        // Belongs to one texture: two textures may use the same resource, but one may not list it
        // twice. The tests form a chain, so each use gives at most one error.
        std::set<std::string> seen;
        for (const std::string& use : t.uses)
        {
            if (use == t.name)
                errors->push_back({m->file, t.usesLine, "texture '" + t.name + "': uses itself"});
            else if (!resources.count(use))
                errors->push_back({m->file, t.usesLine, "texture '" + t.name + "': uses unknown resource '" + use + "'"});
            else if (!seen.insert(use).second)
                errors->push_back({m->file, t.usesLine, "texture '" + t.name + "': uses '" + use + "' twice"});
        }
    }
    // Without this test an absent intro would be harmless, but a present one needs its images to
    // be textures of this manifest in one of the two uncompressed formats. A texture with no
    // 'format' passes, since 0x102 is the default.
    if (m->hasIntro)
        for (const std::string& image : m->intro.images)
        {
            auto found = resources.find(image);
            if (found == resources.end())
                errors->push_back({m->file, m->intro.imagesLine, "intro: unknown texture '" + image + "'"});
            else if (found->second->formatCode != 0x102 && found->second->formatCode != 0x103)
                errors->push_back({m->file, m->intro.imagesLine,
                                   "intro: texture '" + image + "' must be a8r8g8b8 or x8r8g8b8"});
        }
}

// The entries of one file of the manifest (the manifest or one it includes) by their kinds.
void ReadKinds(const toml::table& table, TManifest* m, std::vector<TContentError>* errors)
{
    // toml++ hands out the keys sorted, so cameras are read before nodes whatever the order in the
    // file. A reader therefore cannot count on entries of another kind being there; such checks
    // belong after all reading.
    for (auto&& [key, value] : table)
    {
        const std::string kind(key.str());
        // The root's table is read by ReadRepositoryTable before this call, and an included file
        // that has one is turned away before it gets here.
        if (kind == "repository")
            continue;
        // The readers in the last branch return whether the kind was theirs. The chain stops at
        // the first that accepts it, and the error is raised only when all have declined. A new
        // kind needs its reader in the chain and its names in the message.
        if (kind == "node")
            ReadNodes(value, m, errors);
        else if (kind == "camera")
            ReadCameras(value, m, errors);
        else if (kind == "texture")
            ReadTextures(value, m, errors);
        else if (kind == "effects")
            ReadEffects(value, m, errors);
        else if (kind == "shader")
            ReadShaders(value, m, errors);
        else if (kind == "material")
            ReadMaterials(value, m, errors);
        else if (kind == "mesh")
            ReadMeshes(value, m, errors);
        else if (kind == "intro")
            ReadIntro(value, m, errors);
        else if (!ReadPhysicsKind(kind, value, m, errors) && !ReadRenderKind(kind, value, m, errors) &&
                 !ReadFontKind(kind, value, m, errors) && !ReadSoundKind(kind, value, m, errors) &&
                 !ReadUXKind(kind, value, m, errors) && !ReadCursorKind(kind, value, m, errors) &&
                 !ReadActionGroupKind(kind, value, m, errors) &&
                 !ReadGameplayKind(kind, value, m, errors) &&
                 !ReadTerrainKind(kind, value, m, errors) &&
                 !ReadLevelKind(kind, value, m, errors) && !ReadLevelSettingsKind(kind, value, m, errors) &&
                 !ReadTutorialKind(kind, value, m, errors) &&
                 !ReadTradeKind(kind, value, m, errors) &&
                 !ReadTradeInteractionKind(kind, value, m, errors) &&
                 !ReadMachineKind(kind, value, m, errors) && !ReadMachineActionKind(kind, value, m, errors) &&
                 !ReadRenderFeatureKind(kind, value, m, errors) &&
                 !ReadMovieKind(kind, value, m, errors) && !ReadStoreKind(kind, value, m, errors) &&
                 !ReadSkyEffectKind(kind, value, m, errors) &&
                 !ReadParticleKind(kind, value, m, errors) &&
                 !ReadDecalKind(kind, value, m, errors) && !ReadCropKind(kind, value, m, errors) && !ReadForageKind(kind, value, m, errors) &&
                 !ReadVegetationKind(kind, value, m, errors) && !ReadCurveKind(kind, value, m, errors) &&
                 !ReadGroundworkKind(kind, value, m, errors) && !ReadFarmRuleKind(kind, value, m, errors) &&
                 !ReadMenuKind(kind, value, m, errors) && !ReadLanguageKind(kind, value, m, errors) &&
                 !ReadPlaceableKind(kind, value, m, errors) && !ReadShowRoomKind(kind, value, m, errors))
            errors->push_back({m->file, int(key.source().begin.line),
                               "unknown kind of object '" + kind + "' (node, camera, texture, effects, shader, material, mesh, intro, " +
                                   kPhysicsKinds + ", " + kRenderKinds + ", " + kFontKinds + ", " + kSoundKinds + ", " +
                                   kUXKinds + ", " + kCursorKinds + ", " + kActionGroupKinds + ", " + kGameplayKinds + ", " + kTerrainKinds + ", " + kLevelKinds + ", " +
                                   kLevelSettingsKinds + ", " + kTutorialKinds + ", " +
                                   kTradeKinds + ", " + kTradeInteractionKinds + ", " + kMachineKinds + ", " + kMachineActionKinds + ", " +
                                   kRenderFeatureKinds + ", " +
                                   kMovieKinds + ", " + kStoreKinds + ", " + kSkyEffectKinds + ", " + kParticleKinds + ", " +
                                   kDecalKinds + ", " + kCropKinds + ", " + kForageKinds + ", " + kVegetationKinds + ", " + kCurveKinds + ", " +
                                   kGroundworkKinds + ", " + kFarmRuleKinds + ", " + kMenuKinds + ", " + kLanguageKinds + ", " +
                                   kPlaceableKinds + ", " + kShowRoomKinds + ")"});
    }
}

}  // namespace

// Works in stages: clear all entries, read the manifest, read its includes into the same entries,
// then check references over the whole. An unreadable or unparsable manifest ends it at once,
// while later errors are collected so that one run shows as many as possible.
int ReadManifest(const std::string& path, TManifest* manifest, std::vector<TContentError>* errors,
                 std::vector<std::string>* inputs)
{
    // The caller's list may already hold errors. Only those added from here on are sorted and
    // decide the result.
    const size_t before = errors->size();
    TManifest& m = *manifest;
    // Assigning a fresh TManifest clears only its own fields. Entries of the other kinds are
    // reached through functions that take the manifest, so each kind needs its own reset below; a
    // kind left out could carry entries over from an earlier read into the same object.
    m = TManifest();
    RenderEntries(m) = TRenderEntries();
    FontEntries(m).clear();
    TerrainEntries(m) = TTerrainEntries();
    SoundEntries(m) = TSoundEntries();
    GameplayEntries(m) = TGameplayEntries();
    ResetUXEntries(m);
    ResetCursorEntries(m);
    ResetActionGroupEntries(m);
    ClearLevelEntries(m);
    ResetLevelSettingsEntries(m);
    ResetTutorialEntries(m);
    ClearTradeEntries(m);
    ClearTradeInteractionEntries(m);
    ResetCropEntries(m);
    ResetForageEntries(m);
    ResetCurveEntries(m);
    ResetGroundworkEntries(m);
    ResetFarmRuleEntries(m);
    ResetPlaceableEntries(m);
    ResetShowRoomEntries(m);
    ResetMenuEntries(m);
    ResetLanguageEntries(m);
    ResetMachineEntries(m);
    ResetMachineActionEntries(m);
    ResetMovieEntries(m);
    ResetStoreEntries(m);
    RenderFeatureEntries(m) = TRenderFeatureEntries();
    SkyEffectEntries(m) = TSkyEffectEntries();
    DecalEntries(m) = TDecalEntries();
    ResetVegetationEntries(m);
    // Set after the resets, which would wipe them, and before any reading, as the readers take the
    // file name for their errors from here.
    m.file = path;
    m.folder = ManifestFolder(path);
    m.name = ManifestStem(path);
    // Recorded before the file is opened, so the manifest is listed among the inputs even when
    // reading it fails.
    inputs->push_back(path);
    std::string text;
    if (!ReadTextFile(path, &text))
    {
        errors->push_back({path, 0, "cannot read the manifest"});
        return 1;
    }
    toml::table root;
    try
    {
        root = ParseToml(text, path);
    }
    catch (const toml::parse_error& error)
    {
        errors->push_back({path, int(error.source().begin.line), std::string(error.description())});
        return 1;
    }
    // Comes before the includes are walked, as the list of them is part of the [repository] table.
    ReadRepositoryTable(root, &m, errors, inputs);
    ReadKinds(root, &m, errors);
    // A copy, because m.file is switched to each included file in turn and has to be restored.
    const std::string manifestFile = m.file;
    for (const TIncludeEntry& include : m.includes)
    {
        std::string included;
        // A missing include does not end the run: the others are still read and their errors
        // reported with this one.
        if (!ReadTextFile(include.path, &included))
        {
            errors->push_back({manifestFile, include.line, "repository: cannot read the included '" + include.name + "'"});
            continue;
        }
        inputs->push_back(include.path);
        try
        {
            // If this throws, m.file has not been switched yet, so the handler below has nothing
            // to restore.
            const toml::table table = ParseToml(included, include.path);
            // The whole file is skipped, not just the table. This also keeps includes from
            // nesting, since only a [repository] table can name them.
            if (const toml::node* repository = table.get("repository"))
            {
                errors->push_back({include.path, LineOf(*repository), "an included file has no [repository] table"});
                continue;
            }
            // Errors of its entries name the included file.
            m.file = include.path;
            // Only the file name was switched. m.folder still is the manifest's folder, so paths
            // written in an included file resolve against the manifest and not against the file
            // they stand in.
            ReadKinds(table, &m, errors);
            m.file = manifestFile;
        }
        catch (const toml::parse_error& error)
        {
            errors->push_back({include.path, int(error.source().begin.line), std::string(error.description())});
        }
    }
    ExpandTradePools(&m, errors);
    // The checks start only when every file has been read, so a mesh in one include may sit on a
    // node declared in another.
    CheckReferences(&m, errors);
    CheckRenderReferences(&m, errors);
    CheckRenderFeatureReferences(&m, errors);
    CheckSkyEffectReferences(&m, errors);
    CheckParticleReferences(&m, errors);
    CheckDecalReferences(&m, errors);
    CheckVegetationReferences(&m, errors);
    CheckFontReferences(&m, errors);
    CheckUXReferences(&m, errors);
    CheckCursorReferences(&m, errors);
    CheckActionGroupReferences(&m, errors);
    CheckPhysicsReferences(&m, errors);
    CheckSoundReferences(&m, errors);
    CheckGameplayReferences(&m, errors);
    CheckTerrainReferences(&m, errors);
    CheckMachineReferences(&m, errors);
    CheckMachineActionReferences(&m, errors);
    CheckGroundworkReferences(&m, errors);
    CheckForageReferences(&m, errors);
    CheckFarmRuleReferences(&m, errors);
    CheckPlaceableReferences(&m, errors);
    CheckShowRoomReferences(&m, errors);
    CheckLevelReferences(&m, errors);
    CheckLevelSettingsReferences(&m, errors);
    CheckTutorialReferences(&m, errors);
    CheckCurveReferences(&m, errors);
    CheckTradeReferences(&m, errors);
    CheckTradeInteractionReferences(&m, errors);
    CheckMenuReferences(&m, errors);
    CheckMovieReferences(&m, errors);
    CheckStoreReferences(&m, errors);
    CheckLanguageReferences(&m, errors, inputs);
    CheckUserIds(&m, errors);
    // Entries are read by kind and checked in later passes, so errors arise out of order. The sort
    // looks at the line number alone, without the file, and being stable it keeps errors of one
    // line in the order they were found. Errors the caller already had stay in front, untouched.
    std::stable_sort(errors->begin() + long(before), errors->end(),
                     [](const TContentError& a, const TContentError& b) { return a.line < b.line; });
    return errors->size() == before ? 0 : 1;
}
