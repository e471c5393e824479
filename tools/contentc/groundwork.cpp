/*
 * Turns the tool contacts, animal areas and animals of a manifest into engine records on its
 * nodes. The work goes in three steps that share one table of parsed entries per manifest: reading
 * the TOML tables, checking the names they mention, and writing the records. Copies of animals for
 * pool nodes have to be added after reading and before writing. The writing step uses nodes
 * without testing them, so it relies on a check that found no errors. It also looks up bodies,
 * joints, storages, skeletons and sounds on the nodes, so those objects must exist by then.
 */
#include "groundwork.h"
#include "couplings.h"
#include "references.h"

#include <algorithm>
#include <set>

#include "ageia/dynamics.h"
#include "engine/render/animation.h"
#include "engine/render/skeleton.h"
#include "engine/system/node.h"
#include "ogame/sound/gamesound.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/animals/animal.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/gamelogic.h"
#include "records.h"
#include "sound.h"
#include "tablereader.h"

// These names must stay in step with the comparisons in ReadGroundworkKind, which decides by them
// what it takes.
const char* const kGroundworkKinds = "tool_contact, animal_area, animal";

namespace
{
// One parsed tool_contact, still in names and plain numbers. Names become pointers in
// WriteGroundworkObjects, once the objects they mean have been made.
struct TToolContactEntry
{
    int line = 0;
    std::string node, body, storage, storageClass, attachment;
    std::vector<std::string> joints;
    int64_t kind = 0, options = 0, storageMode = 0;
    // Minimum x, y, z and then maximum x, y, z. The initial box is 0.5 - (-0.5) = 1 m wide, which
    // lies within the permitted width.
    float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    float rate = 0, densityStep = 0, toolStep = 0;
    bool rateBySpeed = false;
};

struct TAnimalAreaEntry
{
    int line = 0;
    std::string node, itemClass;
    int64_t flags = 0;
    bool sphere = false;
    float radius = 0;
    float box[6] = {0, 0, 0, 0, 0, 0};
};

struct TAnimalEntry
{
    int line = 0;
    std::string node, body, itemClass, skeleton;
    std::vector<std::string> probes;
    // The index is the slot in the engine's arrays as well, so the order must match
    // kAnimationFields and kSoundFields. A slot without a field name stays empty.
    std::string animations[5], sounds[5];  // by slot
    float speeds[5] = {0, 1, 0, 3, 0};
    float walk[2] = {2, 6}, run[3] = {4, 8, 0}, idle[2] = {2, 6}, turn[4] = {1, 5, 4, 1}, calls[2] = {5, 20};
    float lookAhead = 1;
    bool wander = false, farView = false;
};

struct TGroundworkEntries
{
    std::vector<TToolContactEntry> contacts;
    std::vector<TAnimalAreaEntry> areas;
    std::vector<TAnimalEntry> animals;
};

// Keyed by the manifest's address, so a manifest must stay where it is between reading and
// writing. Reading appends: the same manifest read again without ResetGroundworkEntries would have
// its entries twice.
std::map<const TManifest*, TGroundworkEntries> sGroundworkEntries;

// The animal's fields of its animation and sound slots (none for the unused slot 2 and sound slot 3).
const char* const kAnimationFields[5] = {"idle_animation", "walk_animation", nullptr, "run_animation",
                                         "lying_animation"};
const char* const kSoundFields[5] = {"call_sound", "attract_sound", "flee_sound", nullptr, "touch_sound"};

// Takes six numbers, the minimum corner first. The fourth component 1 marks both corners as points
// rather than directions.
TBoundingBox Box(const float* v)
{
    TBoundingBox b;
    b.Set(TVector(v[0], v[1], v[2], 1), TVector(v[3], v[4], v[5], 1));
    return b;
}
}  // namespace

void ResetGroundworkEntries(const TManifest& m)
{
    sGroundworkEntries.erase(&m);
}

// Returns true when the kind belongs here, even if its tables had mistakes; those are told through
// errors alone. False means that nothing was read and the kind is someone else's.
bool ReadGroundworkKind(const std::string& kind, const toml::node& node, TManifest* m,
                        std::vector<TContentError>* errors)
{
    if (kind == "tool_contact")
    {
        for (const toml::table* t : Tables(node, "tool_contact", m->file, errors))
        {
            TToolContactEntry e;
            e.line = LineOf(*t);
            TTableReader r(*t, "tool_contact", m->file, e.line, errors);
            r.String("node", &e.node, true);
            // The range is tested after a successful read, so a missing kind does not also bring a
            // range error.
            if (r.Integer("kind", &e.kind, true) && (e.kind < 0 || e.kind > 8))
                r.Error(e.line, "tool_contact: 'kind' must be 0 .. 8");
            r.Integer("options", &e.options, false);
            r.Numbers("box", e.box, 6);
            // The width is the extent along x, the maximum (index 3) minus the minimum (index 0):
            // a box from -3 to 3 is 6 m wide. A box with its corners swapped gives a negative
            // width.
            if (!__ToolSizeUsable(e.box[3] - e.box[0]))
                r.Error(e.line, "tool_contact: the box must be 0 .. 50 m wide");
            r.String("body", &e.body, false);
            r.String("attachment", &e.attachment, false);
            r.String("storage", &e.storage, false);
            r.String("storage_class", &e.storageClass, false);
            r.Integer("storage_mode", &e.storageMode, false);
            r.Number("rate", &e.rate);
            r.Bool("rate_by_speed", &e.rateBySpeed);
            // Starts at the table's line; Strings is handed the variable so that the error can
            // point at the list itself.
            int jointsLine = e.line;
            if (r.Strings("joints", &e.joints, &jointsLine) && e.joints.size() > 2)
                r.Error(jointsLine, "tool_contact: at most two joints");
            r.Number("density_step", &e.densityStep);
            r.Number("tool_step", &e.toolStep);
            r.Finish();
            // The entry is kept even after an error, so that the reference check can report its
            // unknown names in the same run.
            sGroundworkEntries[m].contacts.push_back(e);
        }
        return true;
    }
    if (kind == "animal_area")
    {
        for (const toml::table* t : Tables(node, "animal_area", m->file, errors))
        {
            TAnimalAreaEntry e;
            e.line = LineOf(*t);
            TTableReader r(*t, "animal_area", m->file, e.line, errors);
            r.String("node", &e.node, true);
            r.Integer("flags", &e.flags, true);
            std::string shape = "box";
            if (r.String("shape", &shape, false) && shape != "box" && shape != "sphere")
                r.Error(e.line, "animal_area: 'shape' must be box or sphere");
            // Taken from the text after the check, so a wrong shape counts as a box until the
            // reported error stops the build.
            e.sphere = shape == "sphere";
            r.Number("radius", &e.radius);
            r.Numbers("box", e.box, 6);
            r.String("class", &e.itemClass, false);
            r.Finish();
            sGroundworkEntries[m].areas.push_back(e);
        }
        return true;
    }
    if (kind == "animal")
    {
        for (const toml::table* t : Tables(node, "animal", m->file, errors))
        {
            TAnimalEntry e;
            e.line = LineOf(*t);
            TTableReader r(*t, "animal", m->file, e.line, errors);
            r.String("node", &e.node, true);
            r.String("body", &e.body, false);
            r.String("class", &e.itemClass, false);
            int probesLine = e.line;
            if (r.Strings("probes", &e.probes, &probesLine) && e.probes.size() > 4)
                r.Error(probesLine, "animal: at most four probes");
            r.String("skeleton", &e.skeleton, false);
            bool animated = false;
            for (int k = 0; k < 5; ++k)
            {
                // The read stands before the || on purpose. With animated first, the short circuit
                // would skip the remaining animation fields after the first one found.
                if (kAnimationFields[k])
                    animated = r.String(kAnimationFields[k], &e.animations[k], false) || animated;
                if (kSoundFields[k])
                    r.String(kSoundFields[k], &e.sounds[k], false);
            }
            if (animated && e.skeleton.empty())
                r.Error(e.line, "animal: animations need a 'skeleton'");
            r.Numbers("speeds", e.speeds, 5);
            r.Numbers("walk_range", e.walk, 2);
            r.Numbers("run_range", e.run, 3);
            r.Numbers("idle_range", e.idle, 2);
            r.Numbers("turn", e.turn, 4);
            r.Numbers("calls", e.calls, 2);
            r.Number("look_ahead", &e.lookAhead);
            r.Bool("wander", &e.wander);
            r.Bool("far_view", &e.farView);
            // Equal ends pass and give a fixed value. The run_range and turn numbers are left out
            // because they are separate parameters, not a minimum and a maximum.
            if (e.walk[0] > e.walk[1] || e.idle[0] > e.idle[1] || e.calls[0] > e.calls[1])
                r.Error(e.line, "animal: a range's minimum lies above its maximum");
            r.Finish();
            sGroundworkEntries[m].animals.push_back(e);
        }
        return true;
    }
    return false;
}

// Appends a copy for each animal on the node from. References to other nodes stay shared: with
// body Cow0 and probes Cow0 and Cow0Head, a copy to Cow1 gets body Cow1 and probes Cow1 and
// Cow0Head. Sounds and skeleton keep their names.
void CopyGroundworkAnimal(const TManifest& m, const std::string& from, const std::string& copy)
{
    auto found = sGroundworkEntries.find(&m);
    if (found == sGroundworkEntries.end())
        return;
    std::vector<TAnimalEntry>& animals = found->second.animals;
    // The count is taken before the loop because the loop appends to the same list; the new copies
    // are not visited.
    const size_t n = animals.size();
    for (size_t i = 0; i < n; ++i)
    {
        if (animals[i].node != from)
            continue;
        // A copy by value, since the original must keep its names and push_back may move the
        // list's elements.
        TAnimalEntry e = animals[i];
        e.node = copy;
        if (e.body == from)
            e.body = copy;
        for (std::string& probe : e.probes)
            if (probe == from)
                probe = copy;
        animals.push_back(e);
    }
}

// Compares names with what the manifest declares, without needing any engine object. Mistakes are
// collected rather than ending the check at the first one.
void CheckGroundworkReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sGroundworkEntries.find(m);
    if (found == sGroundworkEntries.end())
        return;
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    // Bodies and joints are known by the node they sit on, so these sets hold node names.
    std::set<std::string> bodies, joints;
    for (const TBodyEntry& b : m->bodies)
        bodies.insert(b.node);
    for (const TJointEntry& j : m->joints)
        joints.insert(j.node);
    const TReferenceCheck check{*m, errors};
    for (const TToolContactEntry& e : found->second.contacts)
    {
        check.Need(nodes, e.node, e.line, "tool_contact: unknown node");
        check.Need(nodes, e.storage, e.line, "tool_contact: unknown storage node");
        check.Need(bodies, e.body, e.line, "tool_contact: unknown body");
        if (!e.attachment.empty() && !IsAttachmentNode(*m, e.attachment))
            errors->push_back({m->file, e.line, "tool_contact: no extension_attachment on node '" + e.attachment + "'"});
        for (const std::string& j : e.joints)
            check.Need(joints, j, e.line, "tool_contact: unknown joint");
    }
    for (const TAnimalAreaEntry& e : found->second.areas)
        check.Need(nodes, e.node, e.line, "animal_area: unknown node");
    for (const TAnimalEntry& e : found->second.animals)
    {
        check.Need(nodes, e.node, e.line, "animal: unknown node");
        check.Need(bodies, e.body, e.line, "animal: unknown body");
        for (const std::string& p : e.probes)
            check.Need(nodes, p, e.line, "animal: unknown probe node");
        // The name alone is not enough: the writer finds the skeleton through the node of the
        // mesh, so the mesh must be skinned and placed.
        bool skinned = false;
        for (const TMeshEntry& mesh : m->meshes)
            skinned = skinned || (mesh.name == e.skeleton && mesh.skinned && !mesh.node.empty());
        if (!e.skeleton.empty() && !skinned)
            errors->push_back({m->file, e.line, "animal: no skinned mesh '" + e.skeleton + "' placed on a node"});
        std::set<std::string> soundNodes;
        // An animal's sounds are given as the nodes that carry them, not as names of sounds.
        for (const TGameSoundNodeEntry& n : SoundEntries(*m).gameSoundNodes)
            soundNodes.insert(n.node);
        for (const std::string& sound : e.sounds)
            check.Need(soundNodes, sound, e.line, "animal: no game_sound_node on the node");
    }
}

int WriteGroundworkObjects(const TManifest& m, std::map<std::string, TNode*>& nodes,
                           std::vector<TContentError>* errors, std::vector<TClusterManager*>* managers)
{
    auto found = sGroundworkEntries.find(&m);
    if (found == sGroundworkEntries.end())
        return 0;
    // The list may already hold errors of earlier steps; the result must tell of those added here
    // alone.
    const size_t before = errors->size();
    const TGroundworkEntries& entries = found->second;
    for (const TToolContactEntry& e : entries.contacts)
    {
        TDynamicTerrainTool* tool = AddRecord<TDynamicTerrainTool>(gDynamicTerrainManager->tools);
        NodeOf(nodes, e.node)->AddObject(tool);
        tool->kind = int32_t(e.kind);
        tool->options = uint32_t(e.options);
        tool->box = Box(e.box);
        // Body, storage and joints are found as objects already on the named nodes, which is why
        // they have to be made before the contacts.
        tool->pBody = ObjectNamed<TDynamicsBody>(nodes, e.body);
        tool->pAttachment = AttachmentOnNode(NodeOf(nodes, e.attachment));
        tool->pTradeStorage = ObjectNamed<TTradeStorage>(nodes, e.storage);
        tool->pStorageClass = e.storageClass.empty() ? nullptr : gTradeSystem.FindClass(TName(e.storageClass.c_str()));
        tool->storageMode = int32_t(e.storageMode);
        tool->rate = e.rate;
        tool->rateBySpeed = e.rateBySpeed ? 1 : 0;
        // The second bound guards the record's two joint slots independently of the check made
        // while reading.
        for (size_t k = 0; k < e.joints.size() && k < 2; ++k)
            tool->aWorkJoint[k] = ObjectNamed<TDynamicsJoint>(nodes, e.joints[k]);
        tool->densityStep = e.densityStep;
        tool->toolStep = e.toolStep;
    }
    for (const TAnimalAreaEntry& e : entries.areas)
    {
        TAnimalArea* area = AddRecord<TAnimalArea>(gGameLogicManager->aAnimalArea);
        NodeOf(nodes, e.node)->AddObject(area);
        area->flags = uint32_t(e.flags);
        area->shape = e.sphere ? 1 : 0;
        area->radius = e.radius;
        area->box = Box(e.box);
        area->pClass = e.itemClass.empty() ? nullptr : gTradeSystem.FindClass(TName(e.itemClass.c_str()));
    }
    for (const TAnimalEntry& e : entries.animals)
    {
        TAnimalControl* animal = AddRecord<TAnimalControl>(gGameLogicManager->aAnimalControl);
        NodeOf(nodes, e.node)->AddObject(animal);
        animal->pBody = ObjectNamed<TDynamicsBody>(nodes, e.body);
        animal->pClass = e.itemClass.empty() ? nullptr : gTradeSystem.FindClass(TName(e.itemClass.c_str()));
        for (size_t k = 0; k < e.probes.size() && k < 4; ++k)
            animal->aNode[k] = NodeOf(nodes, e.probes[k]);
        // The lengths here must match both the entry's arrays and the record's; a longer list in
        // one place needs a change in all three.
        std::copy(e.speeds, e.speeds + 5, animal->speed);
        std::copy(e.walk, e.walk + 2, animal->walkRange);
        std::copy(e.run, e.run + 3, animal->runRange);
        std::copy(e.idle, e.idle + 2, animal->idleRange);
        std::copy(e.turn, e.turn + 4, animal->turnCurve);
        std::copy(e.calls, e.calls + 2, animal->callInterval);
        animal->lookAhead = e.lookAhead;
        animal->viewFlag = e.farView ? 1 : 0;
        // Sets the whole attribute word, so an animal that does not wander starts with no
        // attribute bits.
        animal->Attribute = e.wander ? uint32_t(kAnimalWanderAnywhere) : 0u;
        // The skeleton of the skinned mesh and its animations by slot; the sounds by slot.
        const TMeshEntry* skin = nullptr;
        for (const TMeshEntry& mesh : m.meshes)
            if (mesh.name == e.skeleton)
                skin = &mesh;
        animal->pSkeleton = skin ? ObjectNamed<TSkeleton>(nodes, skin->node) : nullptr;
        for (int k = 0; k < 5; ++k)
        {
            // Without a skeleton there is nothing to look an animation up for, so the slot is left
            // alone and no error is given here.
            if (e.animations[k].empty() || !animal->pSkeleton)
                continue;
            // Animations are registered under mesh and clip name: cow0_body with walk is looked up
            // as cow0_body.walk.
            animal->aAnimation[k] =
                gAnimationManager->FindAnimation(animal->pSkeleton, TName((e.skeleton + "." + e.animations[k]).c_str()));
            if (!animal->aAnimation[k])
                errors->push_back({m.file, e.line, "animal: the mesh '" + e.skeleton + "' has no animation '" +
                                                       e.animations[k] + "'"});
        }
        for (int k = 0; k < 5; ++k)
            animal->aSound[k] = ObjectNamed<TGameSoundNode>(nodes, e.sounds[k]);
    }
    // A manager is listed if it received records. Areas and animals share one manager, so they are
    // tested together to list it once.
    if (!entries.contacts.empty())
        managers->push_back(gDynamicTerrainManager);
    if (!entries.areas.empty() || !entries.animals.empty())
        managers->push_back(gGameLogicManager);
    return errors->size() == before ? 0 : 1;
}

// Clears the managers' lists whole, whichever manifest the records came from. The parsed entries
// stay until ResetGroundworkEntries.
void EmptyGroundworkObjects()
{
    gDynamicTerrainManager->tools.DeleteAndFree();
    gGameLogicManager->aAnimalArea.DeleteAndFree();
    gGameLogicManager->aAnimalControl.DeleteAndFree();
}
