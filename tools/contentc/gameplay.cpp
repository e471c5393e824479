/*
 * Turns the trigger volumes and actors, game materials, damage actors and vehicles of a manifest
 * into records of the engine's managers. Tables are first parsed into a per-manifest set of
 * entries, then their node names are checked against the manifest, and at last the records are
 * made, attached to nodes and their names resolved to pointers. Limits are enforced while reading
 * and checking; writing fills fixed arrays and looks nodes up without testing again, so it must
 * follow error-free passes. The physics objects a vehicle names must already hang on their nodes.
 */
#include "gameplay.h"

#include <algorithm>
#include <set>

#include "ageia/dynamics.h"
#include "ageia/trigger.h"
#include "engine/render/prop.h"
#include "ogame/damage/damage.h"
#include "ogame/gamematerial/gamematerial.h"
#include "ogame/vehicles/vehicle.h"
#include "tablereader.h"

const char* const kGameplayKinds = "trigger_volume, trigger_actor, game_material, damage_actor, vehicle";

namespace
{
// Entries live under the manifest's address, and a std::map keeps references to them valid while
// others are added.
std::map<const TManifest*, TGameplayEntries> sGameplayEntries;

// The drive settings a vehicle entry may name, with their field.
struct TDriveSetting
{
    const char* name;
    float TVehicleDrive::*field;
};
// Reader and writer both walk this table: a row's name is the TOML key and the key in the entry's
// settings, and its member pointer says where the value goes. max_incline = 0.5 is kept as
// settings["max_incline"] and lands in drive.maxIncline, so a new drive setting needs one row here
// and no further code.
const TDriveSetting kDriveSettings[] = {
    {"max_forward_speed", &TVehicleDrive::maxForwardSpeed},
    {"max_reverse_speed", &TVehicleDrive::maxReverseSpeed},
    {"max_steer_angle", &TVehicleDrive::maxSteerAngle},
    {"steering_speed", &TVehicleDrive::steeringSpeed},
    {"steering_return_speed", &TVehicleDrive::steeringReturnSpeed},
    {"reverse_torque", &TVehicleDrive::reverseTorque},
    {"max_incline", &TVehicleDrive::maxIncline},
    {"rolling_brake", &TVehicleDrive::rollingBrake},
    {"rolling_gear_factor", &TVehicleDrive::rollingGearFactor},
    {"brake_torque", &TVehicleDrive::brakeTorque},
};
// The three settings that share the first row of the gear table.
const char* const kGearZeroSettings[3] = {"brake_gear_factor", "reverse_gear_brake", "full_brake"};

struct TGameplayFlagName
{
    const char* name;
    uint32_t flag;
};
// 'steered' and 'track_wheel' are two names for the same bit, so a wheel listing both ends up as
// if it listed one.
const TGameplayFlagName kWheelFlags[] = {{"steered", kWheelSteered}, {"track_wheel", kWheelSteered}, {"driven", kWheelDriven},
                                 {"braked", kWheelBraked},   {"left", kWheelLeftTrack},       {"right", kWheelRightTrack}};
// The control flags content may set.
const TGameplayFlagName kStateFlags[] = {{"driving", kVehicleDriving},
                                 {"braking", kVehicleBraking},
                                 {"reverse", kVehicleReverse},
                                 {"handbrake", kVehicleHandbrake},
                                 {"handbrake_lock", kVehicleHandbrakeLock},
                                 {"lights", kVehicleLights},
                                 {"steer_positive", kVehicleSteerKeyPositive},
                                 {"steer_negative", kVehicleSteerKeyNegative}};

// Ors the flags named in a list into *out and keeps bits already set there: ["driven", "left"]
// adds kWheelDriven | kWheelLeftTrack. When no list could be read, *out is left alone and the
// result is false. An unknown name also gives false, though the flags before it stay set. N is
// deduced from the table, so no count has to be passed.
template <size_t N>
bool Flags(TTableReader& r, const char* key, const TGameplayFlagName (&names)[N], const std::string& what, int line,
           uint32_t* out)
{
    std::vector<std::string> list;
    int keyLine = line;
    if (!r.Strings(key, &list, &keyLine))
        return false;
    for (const std::string& text : list)
    {
        // An unknown name gives the end of the table, which must be tested for before found is
        // dereferenced.
        const TGameplayFlagName* found = std::find_if(names, names + N, [&](const TGameplayFlagName& f) { return text == f.name; });
        if (found == names + N)
        {
            std::string known;
            for (const TGameplayFlagName& f : names)
                known += std::string(known.empty() ? "" : ", ") + f.name;
            r.Error(keyLine, what + ": unknown flag '" + text + "' (" + known + ")");
            return false;
        }
        *out |= found->flag;
    }
    return true;
}

// A list of up to max names.
void Names(TTableReader& r, const char* key, size_t max, const std::string& what, int line,
           std::vector<std::string>* out)
{
    // An overlong list is reported, not shortened: the entry keeps all its names, and this error
    // is what must keep it from WriteGameplay, whose arrays have fixed sizes.
    int keyLine = line;
    if (r.Strings(key, out, &keyLine) && out->size() > max)
        r.Error(keyLine, what + ": '" + key + "' holds at most " + std::to_string(max) + " names");
}

void ReadVolumes(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "trigger_volume", m->file, errors))
    {
        TTriggerVolumeEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "trigger_volume", m->file, e.line, errors);
        r.String("node", &e.node, true);
        std::string shape = "sphere";
        r.String("shape", &shape, false);
        if (shape != "sphere" && shape != "box")
            r.Error(e.line, "trigger_volume: unknown shape '" + shape + "' (sphere, box)");
        e.box = shape == "box";
        r.Number("diameter", &e.diameter);
        // The single & is deliberate in effect: both fields are read even when the first is
        // missing. With && a missing 'min' would leave 'max' unread by the time Finish runs.
        const bool bounds = r.Numbers("min", e.min, 3) & r.Numbers("max", e.max, 3);
        r.Bool("linked", &e.linked);
        r.Finish();
        if (e.box && !bounds)
            r.Error(e.line, "trigger_volume: a box needs 'min' and 'max'");
        // Written as a negated comparison so that a NaN diameter fails too; testing for diameter
        // <= 0 would let it through.
        if (!e.box && !(e.diameter > 0))
            r.Error(e.line, "trigger_volume: a sphere needs a 'diameter' above 0");
        GameplayEntries(*m).volumes.push_back(e);
    }
}

void ReadActors(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "trigger_actor", m->file, errors))
    {
        TTriggerActorEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "trigger_actor", m->file, e.line, errors);
        r.String("node", &e.node, true);
        // WriteGameplay narrows the index to int32_t. It is read into 64 bits first, so a value
        // such as 2147483648 arrives whole and can be caught here instead of wrapping.
        if (r.Integer("index", &e.index, false) && (e.index < -1 || e.index > INT32_MAX))
            r.Error(e.line, "trigger_actor: 'index' must lie in -1..2147483647");
        r.Finish();
        GameplayEntries(*m).actors.push_back(e);
    }
}

void ReadGameplayMaterials(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "game_material", m->file, errors))
    {
        TGameMaterialEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "game_material", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.Number("ricochet_angle", &e.ricochetAngle);
        r.Number("ricochet_probability", &e.ricochetProbability);
        r.Number("ricochet_spread", &e.ricochetSpread);
        r.Number("range_retention", &e.rangeRetention);
        r.Number("ricochet_effect_probability", &e.ricochetEffectProbability);
        r.Number("impact_effect_probability", &e.impactEffectProbability);
        r.Finish();
        // One report is enough for the four values. The ricochet angle and spread are left out of
        // this range.
        for (float f : {e.ricochetProbability, e.rangeRetention, e.ricochetEffectProbability, e.impactEffectProbability})
            if (f < 0 || f > 1)
            {
                r.Error(e.line, "game_material: probabilities and the range retention lie in 0..1");
                break;
            }
        GameplayEntries(*m).materials.push_back(e);
    }
}

void ReadDamageActors(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "damage_actor", m->file, errors))
    {
        TDamageActorEntry e;
        e.line = LineOf(*table);
        const std::string what = "damage_actor";
        TTableReader r(*table, what, m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("prop", &e.prop, true);
        r.Number("max_health", &e.maxHealth);
        r.Numbers("direct", e.direct, 2);
        r.Numbers("splash", e.splash, 2);
        r.Numbers("splash_reduction", e.splashReduction, 2);
        // Each list is limited by itself and may have its own length; WriteGameplay stores a
        // separate count for each.
        Names(r, "stages", kDamageMaxStages, what, e.line, &e.stages);
        Names(r, "second_nodes", kDamageMaxStages, what, e.line, &e.secondNodes);
        Names(r, "impact_nodes", kDamageMaxStages, what, e.line, &e.impactNodes);
        if (const toml::node* list = r.Field("thresholds", false))
        {
            const toml::array* array = list->as_array();
            // good carries the null test along: once it is false, neither loop touches array.
            // Values are stored after all of them have passed, so a list with one bad value adds
            // none.
            bool good = array && array->size() <= size_t(kDamageMaxStages);
            for (size_t i = 0; good && i < array->size(); ++i)
                good = IsFinite((*array)[i]);
            if (good)
                for (size_t i = 0; i < array->size(); ++i)
                    e.thresholds.push_back(float((*array)[i].value<double>().value_or(0.0)));
            else
                r.Error(LineOf(*list), what + ": 'thresholds' must be at most 4 numbers");
        }
        r.Finish();
        if (!(e.maxHealth > 0))
            r.Error(e.line, what + ": 'max_health' must be above 0");
        GameplayEntries(*m).damageActors.push_back(e);
    }
}

// Reads the wheels in list order, which becomes the wheel index in the vehicle's arrays. A value
// that is no array, or a list that is too long, is dropped whole; within an accepted list an item
// that is not a table is reported and skipped while the rest is still read.
void ReadWheels(TTableReader& r, const toml::table& table, TVehicleEntry* e, const std::string& file,
                std::vector<TContentError>* errors)
{
    const toml::node* list = r.Field("wheels", false);
    if (!list)
        return;
    const toml::array* array = list->as_array();
    if (!array || array->size() > size_t(kVehicleMaxWheels))
    {
        r.Error(LineOf(*list), "vehicle: 'wheels' must be a list of at most 16 tables");
        return;
    }
    for (const toml::node& item : *array)
    {
        const toml::table* wheel = item.as_table();
        if (!wheel)
        {
            r.Error(LineOf(item), "vehicle: a wheel is a table { geometry = ..., flags = [...] }");
            continue;
        }
        TVehicleWheelEntry w;
        // A reader per wheel table keeps its fields apart from the vehicle's and starts from the
        // wheel's own line instead of the vehicle's.
        TTableReader wr(*wheel, "vehicle wheel", file, LineOf(item), errors);
        wr.String("geometry", &w.geometry, true);
        Flags(wr, "flags", kWheelFlags, "vehicle wheel", LineOf(item), &w.flags);
        wr.Number("steer", &w.steer);
        wr.Number("torque", &w.torque);
        wr.Number("brake", &w.brake);
        wr.Finish();
        e->wheels.push_back(w);
    }
}

void ReadVehicles(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    // The position in this list becomes the entry's layout: wheeled 0, wheeled_joint 1, tracked 2.
    // The joint check below compares that number with kVehicleWheeledJoint and WriteGameplay
    // treats 2 specially, so the order cannot be changed here alone.
    static const std::vector<std::string> kLayouts = {"wheeled", "wheeled_joint", "tracked"};
    for (const toml::table* table : Tables(node, "vehicle", m->file, errors))
    {
        TVehicleEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "vehicle", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("body", &e.body, true);
        r.String("joint", &e.joint, false);
        std::string layout = "wheeled";
        r.String("layout", &layout, false);
        const auto at = std::find(kLayouts.begin(), kLayouts.end(), layout);
        if (at == kLayouts.end())
            r.Error(e.line, "vehicle: unknown layout '" + layout + "' (wheeled, wheeled_joint, tracked)");
        // An unknown layout gives 3, one past the list, alongside the error just reported.
        e.layout = int32_t(at - kLayouts.begin());
        ReadWheels(r, *table, &e, m->file, errors);
        if (const toml::node* list = r.Field("gears", false))
        {
            const toml::array* array = list->as_array();
            // An empty list is an error, while leaving the key out is allowed: WriteGameplay then
            // does not touch the gear count or the gear rows.
            bool good = array && !array->empty() && array->size() <= size_t(kVehicleGears);
            // Rows ahead of a faulty one are already in e.gears when the loop stops, and the
            // single error below stands for the whole list.
            for (size_t i = 0; good && i < array->size(); ++i)
            {
                const toml::array* gear = (*array)[i].as_array();
                good = gear && gear->size() == 3 && IsFinite((*gear)[0]) && IsFinite((*gear)[1]) && IsFinite((*gear)[2]);
                if (good)
                    e.gears.push_back({float((*gear)[0].value<double>().value_or(0)),
                                       float((*gear)[1].value<double>().value_or(0)),
                                       float((*gear)[2].value<double>().value_or(0))});
            }
            if (!good)
                r.Error(LineOf(*list), "vehicle: 'gears' must be 1 to 4 lists [torque, down-shift, up-shift]");
        }
        // speed_limit_factor is added by hand because its field lies in the vehicle itself, not in
        // the drive that kDriveSettings points into.
        std::vector<std::string> names = {"speed_limit_factor"};
        for (const TDriveSetting& s : kDriveSettings)
            names.push_back(s.name);
        names.insert(names.end(), kGearZeroSettings, kGearZeroSettings + 3);
        for (const std::string& name : names)
        {
            // The map takes a value just when one was read, so a missing key means 'not given' to
            // WriteGameplay, and 0 remains a value a manifest can set.
            float value = 0;
            if (r.Number(name.c_str(), &value))
                e.settings[name] = value;
        }
        Flags(r, "state", kStateFlags, "vehicle", e.line, &e.state);
        r.Number("throttle", &e.throttle);
        r.Number("steering", &e.steering);
        r.Bool("hold_inputs", &e.holdInputs);
        r.Bool("active", &e.active);
        r.Finish();
        if (e.throttle < -1 || e.throttle > 1 || e.steering < -1 || e.steering > 1)
            r.Error(e.line, "vehicle: 'throttle' and 'steering' lie in -1..1");
        if (e.layout == kVehicleWheeledJoint && e.joint.empty())
            r.Error(e.line, "vehicle: the layout wheeled_joint needs a 'joint'");
        GameplayEntries(*m).vehicles.push_back(e);
    }
}

// The cast is unchecked: className must name the class that T stands for, or the caller gets a
// pointer of the wrong type. A null node gives null.
template <class T>
T* FindObject(TNode* node, const char* className)
{
    return node ? static_cast<T*>(node->FindObject(TName(className))) : nullptr;
}

}  // namespace

// Makes an empty set on first use, so the check and the writer also work for a manifest without
// gameplay tables.
TGameplayEntries& GameplayEntries(const TManifest& m)
{
    return sGameplayEntries[&m];
}

// The result tells whether the kind is one of these five, not whether its tables were good; faults
// go to errors.
bool ReadGameplayKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors)
{
    if (kind == "trigger_volume")
        ReadVolumes(node, m, errors);
    else if (kind == "trigger_actor")
        ReadActors(node, m, errors);
    else if (kind == "game_material")
        ReadGameplayMaterials(node, m, errors);
    else if (kind == "damage_actor")
        ReadDamageActors(node, m, errors);
    else if (kind == "vehicle")
        ReadVehicles(node, m, errors);
    else
        return false;
    return true;
}

void CheckGameplayReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // Two maps carry the checks: parents, which doubles as the set of known nodes, and the objects
    // per node, which starts with the physics entries and grows with the gameplay objects checked
    // below.
    const TGameplayEntries& g = GameplayEntries(*m);
    std::map<std::string, std::string> parents;
    std::map<std::string, int> objects;  // objects per node, the physics ones included
    for (const TNodeEntry& n : m->nodes)
        parents[n.name] = n.parent;
    for (const TBodyEntry& b : m->bodies)
        ++objects[b.node];
    for (const TGeometryEntry& x : m->geometries)
        ++objects[x.node];
    for (const TJointEntry& j : m->joints)
        ++objects[j.node];
    for (const TCollisionMeshEntry& c : m->collisionMeshes)
        ++objects[c.node];
    // An empty name returns false without an error, which lets optional names such as a vehicle's
    // joint pass through the same helper.
    auto node = [&](const std::string& name, int line, const std::string& what) {
        if (name.empty())
            return false;
        if (!parents.count(name))
        {
            errors->push_back({m->file, line, what + ": unknown node '" + name + "'"});
            return false;
        }
        return true;
    };
    // Counts the object on its node and reports the one that goes over the limit: on a node with a
    // body and six geometries, a trigger volume is number 8 and is reported. An unknown node is
    // not counted.
    auto object = [&](const std::string& name, int line, const std::string& what) {
        if (node(name, line, what) && ++objects[name] > TNode::kMaxObjects)
            errors->push_back({m->file, line, what + ": node '" + name + "' already holds 7 objects"});
    };
    for (const TTriggerVolumeEntry& e : g.volumes)
        object(e.node, e.line, "trigger_volume");
    for (const TTriggerActorEntry& e : g.actors)
        object(e.node, e.line, "trigger_actor");
    std::set<std::string> propNodes;
    for (const TDamageActorEntry& e : g.damageActors)
    {
        object(e.node, e.line, "damage_actor");
        for (const auto* list : {&e.stages, &e.secondNodes, &e.impactNodes})
            for (const std::string& n : *list)
                node(n, e.line, "damage_actor");
        if (!node(e.prop, e.line, "damage_actor"))
            continue;
        // WriteGameplay makes one prop per prop node however many damage actors share it, so the
        // prop takes one object place. insert().second is true for the first actor naming the node
        // and false after that.
        if (propNodes.insert(e.prop).second)
            object(e.prop, e.line, "damage_actor");
        // The prop is found from the actor's node upward.
        std::string at = e.node;
        // With Door under Body under Car and the prop on Car, at goes Door, Body, Car and stops.
        // The step limit ends the walk when parents form a loop, which would otherwise never reach
        // an empty name.
        for (size_t steps = 0; !at.empty() && at != e.prop && steps <= parents.size(); ++steps)
            at = parents[at];
        if (at != e.prop)
            errors->push_back({m->file, e.line, "damage_actor: prop node '" + e.prop + "' is not '" + e.node +
                                                    "' or above it"});
    }
    // if constexpr keeps x.type from being compiled for bodies and joints, which ignore the wheel
    // argument. For geometries, wheel = true demands a wheel shape on the node and not just any
    // geometry.
    auto has = [](const auto& list, const std::string& name, bool wheel) {
        return std::any_of(list.begin(), list.end(), [&](const auto& x) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, TGeometryEntry>)
                return x.node == name && (!wheel || x.type == kGeometryWheel);
            else
                return x.node == name;
        });
    };
    for (const TVehicleEntry& e : g.vehicles)
    {
        object(e.node, e.line, "vehicle");
        if (node(e.body, e.line, "vehicle") && !has(m->bodies, e.body, false))
            errors->push_back({m->file, e.line, "vehicle: no body on node '" + e.body + "'"});
        if (node(e.joint, e.line, "vehicle") && !has(m->joints, e.joint, false))
            errors->push_back({m->file, e.line, "vehicle: no joint on node '" + e.joint + "'"});
        for (const TVehicleWheelEntry& w : e.wheels)
            if (node(w.geometry, e.line, "vehicle") && !has(m->geometries, w.geometry, true))
                errors->push_back({m->file, e.line, "vehicle: no wheel geometry on node '" + w.geometry + "'"});
    }
}

// Expects a manifest that passed CheckGameplayReferences: nodes.at throws std::out_of_range for a
// name without a node. A manager is appended once its records are made, and left out when the
// manifest has no entries for it.
void WriteGameplay(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                   std::vector<TClusterManager*>* managers)
{
    const TGameplayEntries& g = GameplayEntries(m);
    for (const TTriggerVolumeEntry& e : g.volumes)
    {
        TTriggerGeometry* v = gTriggerManager->geometries.Add();
        v->shape = e.box ? kTriggerBox : kTriggerSphere;
        v->diameter = e.diameter;
        for (int k = 0; k < 3; ++k)
            v->boxMin[k] = e.min[k], v->boxMax[k] = e.max[k];
        nodes.at(e.node)->AddObject(v);
        // A linked volume also gets a link record pointing at it; the others exist just as
        // geometry on their node.
        if (e.linked)
            gTriggerManager->links.Add()->pGeometry = v;
    }
    for (const TTriggerActorEntry& e : g.actors)
    {
        TTriggerActor* a = gTriggerManager->actors.Add();
        a->index = int32_t(e.index);
        TNode* n = nodes.at(e.node);
        // The position is copied from the world matrix now, so the transforms of the node and its
        // parents must be set before this runs. The fourth component is 1, as for a point.
        const TVector p = n->GetWorldMatrix().GetTranslation();
        a->position[0] = p.x, a->position[1] = p.y, a->position[2] = p.z, a->position[3] = 1;
        n->AddObject(a);
    }
    if (!g.volumes.empty() || !g.actors.empty())
        managers->push_back(gTriggerManager);

    for (const TGameMaterialEntry& e : g.materials)
    {
        TGameMaterial* x = gGameMaterialManager->materials.Add();
        // Clears the fields the entry has no value for, so that they are written as 0 rather than
        // as whatever the record held.
        memset(static_cast<void*>(x), 0, sizeof(*x));
        x->ricochetAngle = e.ricochetAngle;
        x->ricochetProbability = e.ricochetProbability;
        x->ricochetSpread = e.ricochetSpread;
        x->rangeRetention = e.rangeRetention;
        x->ricochetEffectProbability = e.ricochetEffectProbability;
        x->impactEffectProbability = e.impactEffectProbability;
        // The material just added is the last, hence count - 1: the third one in the manager gets
        // index 2. When a name is used twice, the later handle replaces the earlier one.
        gCluster->userIds.FindOrAdd(TName(e.name.c_str())) =
            TClusterHandle(kClassGameMaterial, gGameMaterialManager->materials.GetCount() - 1);
    }
    if (!g.materials.empty())
        managers->push_back(gGameMaterialManager);

    std::map<std::string, TProp*> props;
    for (const TDamageActorEntry& e : g.damageActors)
    {
        // Actors naming the same prop node share one prop; this lookup is what prevents a second
        // pool and prop for the node.
        if (!props.count(e.prop))
        {
            // One pool per prop node, named after it.
            TPropDataPool* pool = gPropManager->CreatePool(TName(e.prop.c_str()));
            props[e.prop] = gPropManager->CreateProp(pool, nodes.at(e.prop));
        }
        TDamageActor* a = gDamageManager->actors.Add();
        a->maxHealth = a->health = e.maxHealth;
        // Turns three pairs into two triples: response[0] takes the first number of direct, splash
        // and splash_reduction, and response[1] the second.
        for (int k = 0; k < 2; ++k)
            a->response[k] = {e.direct[k], e.splash[k], e.splashReduction[k]};
        // Stores the count and resolves the names in list order. There is no bound here: the limit
        // of kDamageMaxStages names is enforced by Names during reading.
        auto fill = [&](const std::vector<std::string>& list, int32_t* count, TNode** out) {
            *count = int32_t(list.size());
            for (size_t i = 0; i < list.size(); ++i)
                out[i] = nodes.at(list[i]);
        };
        fill(e.stages, &a->stageCount, a->aNode);
        fill(e.secondNodes, &a->node1Count, a->aNode1);
        fill(e.impactNodes, &a->impactNodeCount, a->aImpactNode);
        a->thresholdCount = int32_t(e.thresholds.size());
        for (size_t i = 0; i < e.thresholds.size(); ++i)
            a->thresholds[i] = e.thresholds[i];
        nodes.at(e.node)->AddObject(a);
    }
    if (!g.damageActors.empty())
    {
        managers->push_back(gDamageManager);
        managers->push_back(gPropManager);
    }

    for (const TVehicleEntry& e : g.vehicles)
    {
        TVehicle* v = gVehicleManager->vehicles.Add();
        // Layouts 0 and 1 are used as they are. 2 is merely the list position of 'tracked' and is
        // mapped to kVehicleTracked by name, so that constant need not be 2.
        v->layout = e.layout == 2 ? kVehicleTracked : e.layout;
        v->pBody = FindObject<TDynamicsBody>(nodes.at(e.body), "TDynamicsBody");
        if (!e.joint.empty())
            v->pDriveJoint = FindObject<TDynamicsJoint>(nodes.at(e.joint), "TDynamicsJoint");
        v->wheelCount = int32_t(e.wheels.size());
        // A wheel's geometry and its settings sit in two arrays under the same index, so both must
        // be filled in the same step.
        for (size_t i = 0; i < e.wheels.size(); ++i)
        {
            const TVehicleWheelEntry& w = e.wheels[i];
            v->aWheelGeometry[i] = FindObject<TDynamicsGeometry>(nodes.at(w.geometry), "TDynamicsGeometry");
            v->wheels[i] = {w.flags, w.steer, w.torque, w.brake};
        }
        if (!e.gears.empty())
        {
            // Row 0 of the gear table belongs to the three settings handled below, so gear i goes
            // to row i + 1: two gears fill rows 1 and 2, and gearCount is 2 without row 0.
            v->drive.gearCount = int32_t(e.gears.size());
            for (size_t i = 0; i < e.gears.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    v->drive.gears[i + 1][k] = e.gears[i][size_t(k)];
        }
        // A setting the manifest leaves out keeps the value the new vehicle record came with.
        for (const TDriveSetting& s : kDriveSettings)
            if (e.settings.count(s.name))
                v->drive.*s.field = e.settings.at(s.name);
        // The position in kGearZeroSettings is the column of row 0: brake_gear_factor 0,
        // reverse_gear_brake 1, full_brake 2. Reordering the names would move the values.
        for (int k = 0; k < 3; ++k)
            if (e.settings.count(kGearZeroSettings[k]))
                v->drive.gears[0][k] = e.settings.at(kGearZeroSettings[k]);
        if (e.settings.count("speed_limit_factor"))
            v->speedLimitFactor = e.settings.at("speed_limit_factor");
        // Assigned and not ored, so the manifest's state replaces any flags the new record came
        // with.
        v->flags = e.state;
        v->throttleInput = e.throttle;
        v->steeringInput = e.steering;
        v->holdInputs = e.holdInputs ? 1 : 0;
        v->active = e.active ? 1 : 0;
        nodes.at(e.node)->AddObject(v);
    }
    if (!g.vehicles.empty())
        managers->push_back(gVehicleManager);
}
