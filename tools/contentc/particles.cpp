/*
 * Turns the particle tables of a manifest into emitter data, node systems and areas of the
 * particle manager. Reading gathers the entries in one shared buffer; checking the references
 * moves that buffer under the manifest's address and reports unknown names; writing builds the
 * engine objects from the stored entries. The order of these steps is fixed, as writing a manifest
 * that was not checked finds no entries and makes nothing. Errors are collected in a list, so one
 * run can report several of them.
 */
#include "particles.h"

#include <algorithm>
#include <utility>

#include "engine/render/renderscene.h"
#include "engine/render/texture.h"
#include "engine/sound/sound.h"
#include "engine/system/node.h"
#include "ogame/particles/particles.h"
#include "sound.h"
#include "tablereader.h"
#include "texture.h"

// Names the kinds that ReadParticleKind accepts; a kind added there belongs in this text too.
const char* const kParticleKinds = "emitter, particle_node_system, particle_area";

namespace
{
// Serves both the areas inside an emitter and the particle_area tables. The initial values here
// and in the entries below are the defaults for keys left out.
struct TAreaEntry
{
    int line = 0;
    int type = 0;
    float position[3] = {0, 0, 0};
    float radius = 1.0f;
    float strength = 1.0f;
    float noiseScale = 1.0f;
    int64_t axisMask = 0;
};

// An emitter as the manifest gives it, with textures, sound and sub-emitters still as names. They
// are resolved on writing, when the objects they name have been built.
struct TEmitterEntry
{
    int line = 0;
    std::string name, texture, normal, mask, sound;
    std::vector<std::string> subEmitters;
    int subEmittersLine = 0;
    std::vector<TAreaEntry> areas;
    int blend = 0;
    // Integers are read as 64 bits and narrowed only on writing, after the range checks, so a huge
    // number is reported and does not wrap into the range.
    int64_t limit = 100;
    float rate[2] = {10, 0}, life[2] = {1, 0}, speed[2] = {1, 0}, spread[2] = {0, 0}, rotationSpeed[2] = {0, 0};
    float speedChange[2] = {0, 0}, angle[2] = {0, 0}, size[2] = {1, 0}, sizeB[2] = {1, 0}, midTime[2] = {0.5f, 0};
    float frameRate[2] = {0, 0};
    float uv[4] = {0, 1, 0, 1};
    int64_t frames = 0;
    float rateScale = 1, velocityScale = 1, lodDistance = 40;
    bool randomFrameRate = false, randomFrame = false, holdLastFrame = false;
    float startDelay[2] = {0, 0}, preWarm[2] = {0, 0}, burst[2] = {0, 0};
    float sizeKeys[3] = {1, 1, 1};
    float colors[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    float colorTimes[2] = {0.3f, 0.7f};
    float gravity = 0, duration = 0;
    float extent[3] = {0, 0, 0};
    // Holds a value out of kShapeValues, not the position of the name in the list of shapes.
    int shape = 0;
    int64_t orientation = 0;
    int roll = 0;
    int lifeEnd = 0;
    bool depthSorted = false, local = false;
};

// A particle system placed on a node. The texture is optional and replaces the emitter's own
// textures.
struct TNodeSystemEntry
{
    int line = 0;
    std::string node, emitter, texture, visibilityDriver;
    bool shadow = false;
    // Already the engine's own structure, so writing copies the drivers as they are.
    std::vector<TParticleDriver> drivers;
};

// The line for error messages is the one inside the area, because ReadArea reports with it.
struct TGlobalAreaEntry
{
    std::string node;
    TAreaEntry area;
};

struct TParticleEntries
{
    std::vector<TEmitterEntry> emitters;
    std::vector<TNodeSystemEntry> nodeSystems;
    std::vector<TGlobalAreaEntry> areas;
};

// The entries of the manifest being read; they become the manifest's when its references are checked (a
// manifest read later at the same address starts afresh).
TParticleEntries sReading;
// The address is the key, so the same TManifest object has to be passed from checking to writing.
// Lookups use operator[], which gives a manifest without entries an empty set.
std::map<const TManifest*, TParticleEntries> sParticlesEntries;

// Stored values of the shape names, in the order of the names in ReadEmitters. The values have a
// gap: "ellipsoid_surface" at index 3 gives 3, while "box" at index 4 gives 6.
const int kShapeValues[6] = {0, 1, 2, 3, 6, 7};

// Returns the index of the text in names: of "attract", "repel" and "noise", the last gives 2. A
// result of -2 means that no text was read, and -1 that an unknown one was reported. Callers keep
// their default for both by testing for 0 or more. Apart from the shapes the index itself is
// stored, so the order of the names must not change.
int Choice(TTableReader& r, const char* key, const std::vector<const char*>& names, int line, const std::string& what)
{
    std::string text;
    if (!r.String(key, &text, false))
        return -2;
    for (size_t i = 0; i < names.size(); ++i)
        if (text == names[i])
            return int(i);
    std::string list;
    for (const char* n : names)
        list += list.empty() ? n : std::string(", ") + n;
    r.Error(line, what + ": '" + key + "' must be one of " + list);
    return -1;
}

// The caller sets a->line beforehand, since the errors use it, and reads its own keys first, since
// this finishes the reader.
void ReadArea(TTableReader& r, TAreaEntry* a, const std::string& what)
{
    const int type = Choice(r, "type", {"attract", "repel", "noise"}, a->line, what);
    if (type >= 0)
        a->type = type;
    r.Numbers("position", a->position, 3);
    r.Number("radius", &a->radius);
    r.Number("strength", &a->strength);
    r.Number("noise_scale", &a->noiseScale);
    r.Integer("axis_mask", &a->axisMask, false);
    r.Finish();
    // Written as a negated comparison so that a NaN, which compares false with everything, is
    // rejected too.
    if (!(a->radius > 0))
        r.Error(a->line, what + ": 'radius' must be above 0");
    // 7 is binary 111, so the mask holds three bits at most.
    if (a->axisMask < 0 || a->axisMask > 7)
        r.Error(a->line, what + ": 'axis_mask' must be 0 to 7");
}

// An entry with errors is kept all the same. Reading goes on to the next table, and the name stays
// known when references are checked.
void ReadEmitters(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "emitter", m->file, errors))
    {
        TEmitterEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "emitter", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("texture", &e.texture, false);
        r.String("normal", &e.normal, false);
        r.String("mask", &e.mask, false);
        // The choices wait in locals and are copied into the entry further down, because a
        // negative result must not replace the default.
        const int blend = Choice(r, "blend", {"alpha", "add", "subtract", "multiply"}, e.line, "emitter");
        r.Integer("limit", &e.limit, false);
        r.Numbers("rate", e.rate, 2);
        r.Numbers("life", e.life, 2);
        r.Numbers("speed", e.speed, 2);
        r.Numbers("spread", e.spread, 2);
        r.Numbers("rotation_speed", e.rotationSpeed, 2);
        r.Numbers("speed_change", e.speedChange, 2);
        r.Numbers("angle", e.angle, 2);
        r.Numbers("size", e.size, 2);
        r.Numbers("size_b", e.sizeB, 2);
        r.Number("rate_scale", &e.rateScale);
        r.Number("velocity_scale", &e.velocityScale);
        r.Integer("frames", &e.frames, false);
        r.Numbers("frame_rate", e.frameRate, 2);
        r.Bool("random_frame_rate", &e.randomFrameRate);
        r.Bool("random_frame", &e.randomFrame);
        r.Bool("hold_last_frame", &e.holdLastFrame);
        r.Numbers("uv", e.uv, 4);
        r.Number("lod_distance", &e.lodDistance);
        r.String("sound", &e.sound, false);
        r.Numbers("size_keys", e.sizeKeys, 3);
        r.Numbers("mid_time", e.midTime, 2);
        r.Numbers("color_times", e.colorTimes, 2);
        r.Numbers("start_delay", e.startDelay, 2);
        r.Numbers("pre_warm", e.preWarm, 2);
        r.Numbers("burst", e.burst, 2);
        r.Numbers("extent", e.extent, 3);
        r.Number("gravity", &e.gravity);
        r.Number("duration", &e.duration);
        r.Integer("orientation", &e.orientation, false);
        r.Bool("depth_sorted", &e.depthSorted);
        r.Bool("local", &e.local);
        const int shape = Choice(r, "shape", {"point", "rectangle", "box_corners", "ellipsoid_surface", "box", "ellipsoid"},
                                 e.line, "emitter");
        const int roll = Choice(r, "roll", {"diagonal", "straight"}, e.line, "emitter");
        const int lifeEnd = Choice(r, "life_end", {"die", "loop", "hold", "freeze"}, e.line, "emitter");
        r.Strings("sub_emitters", &e.subEmitters, &e.subEmittersLine);
        // The colours must be an array of exactly four arrays of four finite numbers. The flag
        // ends both loops at the first mismatch, and a single error at the line of the field
        // covers every such case.
        if (const toml::node* colors = r.Field("colors", false))
        {
            const toml::array* array = colors->as_array();
            bool good = array && array->size() == 4;
            for (size_t k = 0; good && k < 4; ++k)
            {
                const toml::array* c = (*array)[k].as_array();
                good = c && c->size() == 4;
                for (size_t i = 0; good && i < 4; ++i)
                {
                    good = IsFinite((*c)[i]);
                    if (good)
                        e.colors[k][i] = float((*c)[i].value<double>().value_or(0.0));
                }
            }
            if (!good)
                r.Error(LineOf(*colors), "emitter: 'colors' must be four colours of four numbers");
        }
        // Each area has a reader and a line of its own, so its errors point into the area and not
        // to the head of the emitter.
        if (const toml::node* areas = r.Field("areas", false))
            for (const toml::table* a : Tables(*areas, "emitter.areas", m->file, errors))
            {
                TAreaEntry area;
                area.line = LineOf(*a);
                TTableReader ar(*a, "emitter area", m->file, area.line, errors);
                ReadArea(ar, &area, "emitter area");
                e.areas.push_back(area);
            }
        // Comes after the last key has been read; a new key must be read above this.
        r.Finish();
        if (blend >= 0)
            e.blend = blend;
        if (shape >= 0)
            e.shape = kShapeValues[shape];
        if (roll >= 0)
            e.roll = roll;
        if (lifeEnd >= 0)
            e.lifeEnd = lifeEnd;
        if (e.limit < 1 || e.limit > kParticleMaxLimit)
            r.Error(e.line, "emitter: 'limit' must be 1 to " + std::to_string(int(kParticleMaxLimit)));
        // The first number must be above 0 and the second not negative: [1, 0] passes, [0, 2] does
        // not. The negation rejects a NaN in the first.
        if (!(e.life[0] > 0) || e.life[1] < 0)
            r.Error(e.line, "emitter: 'life' must be above 0");
        if (e.orientation < 0 || e.orientation > 9)
            r.Error(e.line, "emitter: 'orientation' must be 0 to 9");
        if (e.frames < 0 || e.frames > 255)
            r.Error(e.line, "emitter: 'frames' must be 0 to 255");
        // The default of 'frames' is 0, so each of these three switches needs the key to be given
        // as well.
        if ((e.randomFrame || e.randomFrameRate || e.holdLastFrame) && e.frames < 1)
            r.Error(e.line, "emitter: texture frames are chosen and run only with 'frames' of 1 or more");
        if (!(e.lodDistance >= 0))
            r.Error(e.line, "emitter: 'lod_distance' must be 0 or more");
        // The limits of 16 and 4 in these two messages are plain text and have to follow the
        // constants. Writing stops filling at the same constants.
        if (e.subEmitters.size() > size_t(kParticleMaxSubEmitters))
            r.Error(e.subEmittersLine, "emitter: at most 16 'sub_emitters'");
        if (e.areas.size() > size_t(kParticleMaxAreas))
            r.Error(e.line, "emitter: at most 4 'areas'");
        sReading.emitters.push_back(e);
    }
}

// Collects the node systems with their nodes and emitters as names; whether these exist is left to
// CheckParticleReferences.
void ReadNodeSystems(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "particle_node_system", m->file, errors))
    {
        TNodeSystemEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "particle_node_system", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("emitter", &e.emitter, true);
        r.String("texture", &e.texture, false);
        r.String("visibility_driver", &e.visibilityDriver, false);
        r.Bool("shadow", &e.shadow);
        if (const toml::node* drivers = r.Field("drivers", false))
            for (const toml::table* d : Tables(*drivers, "particle_node_system.drivers", m->file, errors))
            {
                TTableReader dr(*d, "particle driver", m->file, LineOf(*d), errors);
                int64_t source = 0, target = 0;
                float input[2] = {0, 1}, output[2] = {0, 1};
                dr.Integer("source", &source, true);
                dr.Integer("target", &target, true);
                dr.Numbers("input", input, 2);
                dr.Numbers("output", output, 2);
                dr.Finish();
                // Equal ends such as [1, 1], reversed ends and a NaN all fail this test.
                if (!(input[1] > input[0]))
                    dr.Error(LineOf(*d), "particle driver: 'input' must be a range of some width");
                // Filled by position: source, target, the two ends of the input, then the two of
                // the output. This has to match the order of the members of TParticleDriver.
                e.drivers.push_back({int32_t(source), int32_t(target), input[0], input[1], output[0], output[1]});
            }
        r.Finish();
        if (e.drivers.size() > size_t(kParticleMaxDrivers))
            r.Error(e.line, "particle_node_system: at most 4 'drivers'");
        sReading.nodeSystems.push_back(e);
    }
}

// The node is read before ReadArea is called, because ReadArea finishes the reader that both
// share.
void ReadGlobalAreas(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "particle_area", m->file, errors))
    {
        TGlobalAreaEntry e;
        e.area.line = LineOf(*table);
        TTableReader r(*table, "particle_area", m->file, e.area.line, errors);
        r.String("node", &e.node, true);
        ReadArea(r, &e.area, "particle_area");
        sReading.areas.push_back(e);
    }
}

// Used for both kinds of area. The id is the position in the list for an emitter's areas, and 0
// for a global area.
void FillArea(TParticleArea* a, const TAreaEntry& e, int id)
{
    a->id = id;
    a->type = e.type;
    std::copy(e.position, e.position + 3, a->position);
    a->w = 1.0f;
    a->radius = e.radius;
    a->strength = e.strength;
    a->noiseScale = e.noiseScale;
    // Loses nothing, since reading has limited the mask to 0 to 7.
    a->axisMask = uint32_t(e.axisMask);
}

// Keeps the order of the manifest's pair: rate = [10, 2] becomes {10, 2}.
TParticleRange Range(const float pair[2])
{
    return {pair[0], pair[1]};
}
}  // namespace

// True means only that the kind belongs here, even when its tables had errors; those are in the
// list. On false nothing has been read.
bool ReadParticleKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "emitter")
        ReadEmitters(node, m, errors);
    else if (kind == "particle_node_system")
        ReadNodeSystems(node, m, errors);
    else if (kind == "particle_area")
        ReadGlobalAreas(node, m, errors);
    else
        return false;
    return true;
}

// Call this once for each manifest, after all its tables are read and before the next manifest is
// read. A second call would replace the stored entries with the buffer that the first one emptied.
void CheckParticleReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Used as sets of names; the zeros carry no meaning.
    std::map<std::string, int> nodes, textures, emitters;
    for (const TNodeEntry& n : m->nodes)
        nodes[n.name] = 0;
    for (const TTextureEntry& t : m->textures)
        textures[t.name] = 0;
    std::set<std::string> sounds;
    // The manifest's sound entries must be available by now, or an emitter's sound would be
    // reported as unknown.
    for (const TSoundEntry& e : SoundEntries(*m).sounds)
        sounds.insert(e.name);
    // The standard leaves a moved-from vector in an unspecified state, so the buffer is then
    // assigned afresh to start empty for the next manifest.
    sParticlesEntries[m] = std::move(sReading);
    sReading = TParticleEntries();
    const TParticleEntries& entries = sParticlesEntries[m];
    // All emitter names are gathered before any reference is looked at, so an emitter may name one
    // that stands later in the manifest.
    for (const TEmitterEntry& e : entries.emitters)
    {
        if (emitters.count(e.name))
            errors->push_back({m->file, e.line, "emitter: a second emitter '" + e.name + "'"});
        emitters[e.name] = 0;
    }
    for (const TEmitterEntry& e : entries.emitters)
    {
        // An empty name means that the key was left out, which is no error for these three.
        for (const std::string* t : {&e.texture, &e.normal, &e.mask})
            if (!t->empty() && !textures.count(*t))
                errors->push_back({m->file, e.line, "emitter: no texture '" + *t + "' in this manifest"});
        for (const std::string& s : e.subEmitters)
            if (!emitters.count(s))
                errors->push_back({m->file, e.subEmittersLine, "emitter: no emitter '" + s + "' in this manifest"});
        if (!e.sound.empty() && !sounds.count(e.sound))
            errors->push_back({m->file, e.line, "emitter: no sound '" + e.sound + "' in this manifest"});
    }
    for (const TNodeSystemEntry& e : entries.nodeSystems)
    {
        // One test serves both names. The visibility driver may be left out, and the node was
        // already asked for as a required key.
        for (const std::string* n : {&e.node, &e.visibilityDriver})
            if (!n->empty() && !nodes.count(*n))
                errors->push_back({m->file, e.line, "particle_node_system: no node '" + *n + "' in this manifest"});
        if (!emitters.count(e.emitter))
            errors->push_back({m->file, e.line, "particle_node_system: no emitter '" + e.emitter + "' in this manifest"});
        if (!e.texture.empty() && !textures.count(e.texture))
            errors->push_back({m->file, e.line, "particle_node_system: no texture '" + e.texture + "' in this manifest"});
    }
    for (const TGlobalAreaEntry& e : entries.areas)
        if (!nodes.count(e.node))
            errors->push_back({m->file, e.area.line, "particle_area: no node '" + e.node + "' in this manifest"});
}

// Gives the nodes that carry a node system, each once even when several systems name it. The
// entries are there only after CheckParticleReferences.
std::set<std::string> ParticleNodeSystemNodes(const TManifest& m)
{
    std::set<std::string> nodes;
    for (const TNodeSystemEntry& e : sParticlesEntries[&m].nodeSystems)
        nodes.insert(e.node);
    return nodes;
}

// Searches the manager's systems in order and returns the first on the node. A null node ends the
// loop at once and gives null.
TParticleNodeSystem* ParticleNodeSystemOn(TNode* node)
{
    for (int i = 0; node && i < gParticleManager->GetNodeSystemCount(); ++i)
        if (gParticleManager->GetNodeSystem(i)->pNode == node)
            return gParticleManager->GetNodeSystem(i);
    return nullptr;
}

// Needs the nodes, textures and sounds built and the references checked, since the names are
// looked up here without further tests. Returns 0 when done, or 1 with the reason in errors.
// Managers that received objects are added to the list.
int WriteParticles(const TManifest& m, std::map<std::string, TNode*>& nodes,
                   const std::map<std::string, TResource*>& textures, std::vector<TContentError>* errors,
                   std::vector<TClusterManager*>* managers)
{
    const TParticleEntries& entries = sParticlesEntries[&m];
    // Without particle entries the particle manager does not enter the list of managers.
    if (entries.emitters.empty() && entries.nodeSystems.empty() && entries.areas.empty())
        return 0;
    // Emitter data by emitter name, for the sub-emitters and node systems that refer to it below.
    std::map<std::string, TParticleEmitterData*> made;
    for (const TEmitterEntry& e : entries.emitters)
    {
        TParticleEmitterData* d = gParticleManager->CreateEmitterData(TName(e.name.c_str()));
        // The slots are texture, normal and mask in this order; the node systems below read them
        // back by the same indices.
        d->aTexture[0] = FindBuiltTexture(textures, e.texture);
        d->aTexture[1] = FindBuiltTexture(textures, e.normal);
        d->aTexture[2] = FindBuiltTexture(textures, e.mask);
        d->blendMode = e.blend;
        d->particleLimit = int32_t(e.limit);
        d->rate = Range(e.rate);
        d->life = Range(e.life);
        d->speed = Range(e.speed);
        d->spread = Range(e.spread);
        d->rotationSpeed = Range(e.rotationSpeed);
        d->speedChange = Range(e.speedChange);
        d->angle[0] = Range(e.angle);
        d->size[0] = Range(e.size);
        d->size[1] = Range(e.sizeB);
        // No manifest key sets this third size, so it has a fixed value.
        d->size[2] = {1.0f, 0.0f};
        d->rateScale = e.rateScale;
        d->velocityScale = e.velocityScale;
        // Reading allows 0 to 255, which is just what fits into the byte.
        d->frameCount = uint8_t(e.frames);
        d->frameRate = Range(e.frameRate);
        // The four numbers go left, right, vBC, vAD: the default [0, 1, 0, 1] sets uLeft 0, uRight
        // 1, vBC 0 and vAD 1.
        d->uLeft = e.uv[0];
        d->uRight = e.uv[1];
        d->vBC = e.uv[2];
        d->vAD = e.uv[3];
        d->lodDistance = e.lodDistance;
        // The lookup is by name, so the sound data must be in its manager before the particles are
        // written. Without a name or a sound manager the pointer is null.
        d->pSoundData = e.sound.empty() || !gSoundManager ? nullptr : gSoundManager->FindSoundData(TName(e.sound.c_str()));
        // The manifest gives a single number for each key, so the second number of the range is 0.
        // The extents below are filled the same way.
        for (int k = 0; k < 3; ++k)
            d->sizeKey[k] = {e.sizeKeys[k], 0.0f};
        d->midTime = Range(e.midTime);
        for (int k = 0; k < 4; ++k)
            std::copy(e.colors[k], e.colors[k] + 4, d->colour[k]);
        d->colourTime1 = e.colorTimes[0];
        d->colourTime2 = e.colorTimes[1];
        d->startDelay = Range(e.startDelay);
        d->preWarm = Range(e.preWarm);
        d->burst = Range(e.burst);
        for (int k = 0; k < 3; ++k)
            d->extent[k] = {e.extent[k], 0.0f};
        d->gravity = e.gravity;
        d->duration = e.duration;
        d->spawnShape = e.shape;
        d->orientation = int32_t(e.orientation);
        d->rollOffset = e.roll;
        d->lifeEnd = e.lifeEnd;
        // Each switch of the manifest sets one bit: 'depth_sorted' together with 'local' gives
        // kParticleDepthOrder | kParticleLocalSpace.
        d->flags = (e.depthSorted ? kParticleDepthOrder : 0u) | (e.local ? kParticleLocalSpace : 0u) |
                   (e.randomFrameRate ? kParticleRandomFrameRate : 0u) | (e.randomFrame ? kParticleRandomFrame : 0u) |
                   (e.holdLastFrame ? kParticleStopOnLastFrame : 0u);
        // The count is both the next free slot and the running total, so it grows with each area
        // filled; the ids follow the list from 0.
        for (size_t k = 0; k < e.areas.size() && k < size_t(kParticleMaxAreas); ++k)
            FillArea(&d->areas[d->areaCount++], e.areas[k], int(k));
        made[e.name] = d;
    }
    // A second pass, because an emitter may name a later one as its sub-emitter, and that one's
    // data exists only when the first loop is through.
    for (const TEmitterEntry& e : entries.emitters)
    {
        TParticleEmitterData* d = made[e.name];
        for (const std::string& s : e.subEmitters)
            if (d->subEmitterCount < kParticleMaxSubEmitters)
                d->aSubEmitter[d->subEmitterCount++] = made[s];
    }
    if (!entries.nodeSystems.empty())
    {
        // The node systems' queue in the repository's render scene.
        TRenderScene* scene = nullptr;
        // A scene is added only when there is none. The render scene manager may already be in the
        // list, hence the search that keeps it from being entered twice.
        if (gRenderSceneManager->GetSceneCount() == 0)
        {
            gRenderSceneManager->scenes.Add();
            if (std::find(managers->begin(), managers->end(), gRenderSceneManager) == managers->end())
                managers->push_back(gRenderSceneManager);
        }
        scene = gRenderSceneManager->GetScene(0);
        // A queue of this name that the scene already has is used again. The name must be the same
        // in the lookup that assigns the systems below.
        if (!TRenderScene::FindRenderQueue(scene, TName("Alpha blend")))
        {
            TRenderQueue* queue = gRenderSceneManager->queues.Add();
            queue->name = TName("Alpha blend");
            // Not drawn with the scene's opaque queues: the renderers draw it themselves after them.
            queue->flags = 0;
            // A scene with all its queue slots taken fails the whole write. The error is placed at
            // the first node system, as the queue belongs to none in particular.
            if (scene->queueCount >= kRenderSceneMaxQueues)
            {
                errors->push_back({m.file, entries.nodeSystems[0].line, "particle_node_system: the render scene has no "
                                                                         "room for the \"Alpha blend\" queue"});
                return 1;
            }
            scene->aRenderQueue[scene->queueCount++] = queue;
        }
        for (const TNodeSystemEntry& e : entries.nodeSystems)
        {
            TTexture* colour = FindBuiltTexture(textures, e.texture);
            TParticleNodeSystem* n = gParticleManager->CreateNodeSystem(nodes[e.node], made[e.emitter], colour);
            // A system without a texture of its own takes all three of the emitter's, so that
            // normal and mask go with the colour they were given for.
            if (!colour)
            {
                n->pColor = made[e.emitter]->aTexture[0];
                n->pNormal = made[e.emitter]->aTexture[1];
                n->pMask = made[e.emitter]->aTexture[2];
            }
            n->flags = e.shadow ? kParticleNodeShadow : 0u;
            // The reference check has made sure that a name given here is a node of the manifest.
            n->pVisibilityDriver = e.visibilityDriver.empty() ? nullptr : nodes[e.visibilityDriver];
            for (size_t k = 0; k < e.drivers.size() && k < size_t(kParticleMaxDrivers); ++k)
                n->drivers[n->driverCount++] = e.drivers[k];
            // In the queue's object list, as the meshes are in theirs.
            n->SetRenderQueue(TRenderScene::FindRenderQueue(scene, TName("Alpha blend")));
        }
    }
    // Global areas stand apart from the emitters and need no render queue, so a manifest with
    // areas alone skips the scene part above.
    for (const TGlobalAreaEntry& e : entries.areas)
    {
        TParticleGlobalArea* a = gParticleManager->CreateGlobalArea(nodes[e.node]);
        FillArea(&a->area, e.area, 0);
    }
    // Reached only when there were entries to write and the queue had room; the failure above
    // returns before this.
    managers->push_back(gParticleManager);
    return 0;
}

// The node systems go before the emitter data from which they were created. Does nothing when
// there is no particle manager, and leaves the entries read from the manifests as they are.
void EmptyParticles()
{
    if (!gParticleManager)
        return;
    gParticleManager->nodeSystems.DeleteAndFree();
    gParticleManager->globalAreas.DeleteAndFree();
    gParticleManager->emitterData.DeleteAndFree();
}
