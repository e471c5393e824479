// Physics objects of content manifests: the parameter record, materials, bodies, geometries and
// joints, read and checked here and made with the dynamics manager's own classes.

#include "physics.h"

#include <algorithm>
#include <map>
#include <set>

#include "ageia/collision.h"
#include "ageia/dynamics.h"
#include "compiler.h"
#include "mesh.h"
#include "tablereader.h"

// Reads the physics tables of a manifest into plain entries, checks names and counts across them,
// then makes the dynamics and collision objects they describe. ReadPhysicsKind hands each kind to
// its reader; the readers append an entry even after reporting an error, so the error list, not
// the entry lists, tells whether a manifest is usable. CheckPhysicsReferences needs all nodes,
// meshes and physics entries to be read first. BuildPhysics and WriteCollisionMeshes look names up
// with at(), which throws on an unknown one, so they may run only once those checks have passed. A
// body has no name of its own: everywhere it is known by the name of its node.
const char* const kPhysicsKinds = "physics, physics_material, body, geometry, joint, collision_mesh";

namespace
{

// A choice among names; the index of the match, or -1 with an error.
int Choice(TTableReader& r, const toml::table& table, const char* key, const std::vector<const char*>& names,
           const std::string& what, int fallback)
{
    std::string text;
    // A key that could not be read as a string gives the fallback, which is an index into names
    // just like the normal result.
    if (!r.String(key, &text, false))
        return fallback;
    for (size_t i = 0; i < names.size(); ++i)
        if (text == names[i])
            return int(i);
    // No name matched, so the message lists the accepted ones; get(key) below cannot be null
    // because the string was just read from that key.
    std::string list;
    for (const char* n : names)
        list += std::string(list.empty() ? "" : ", ") + n;
    r.Error(LineOf(*table.get(key)), what + ": unknown " + key + " '" + text + "' (" + list + ")");
    return -1;
}

// Group triples [a, b, flag] coded as a | b << 5 | flag << 10.
void GroupTriples(TTableReader& r, const toml::table& table, const char* key, std::vector<uint16_t>* out)
{
    // An absent list is fine and leaves out empty.
    const toml::node* node = r.Field(key, false);
    if (!node)
        return;
    const toml::array* list = node->as_array();
    bool good = list && list->size() <= 32;
    for (size_t i = 0; good && i < list->size(); ++i)
    {
        const toml::array* t = (*list)[i].as_array();
        // The tests run left to right and stop at the first failure, so the elements are
        // dereferenced below only after their number and types are known.
        good = t && t->size() == 3 && (*t)[0].is_integer() && (*t)[1].is_integer() && (*t)[2].is_boolean();
        if (!good)
            break;
        int64_t a = **(*t)[0].as_integer(), b = **(*t)[1].as_integer();
        good = a >= 0 && a < 32 && b >= 0 && b < 32;
        // Five bits for each group and one for the flag: [3, 5, true] gives 3 + 160 + 1024 = 1187.
        // This is why groups must stay below 32; a larger one would spill into its neighbour's
        // bits.
        out->push_back(uint16_t(a | b << 5 | (**(*t)[2].as_boolean() ? 1 << 10 : 0)));
    }
    if (!good)
        r.Error(LineOf(*node), std::string("physics: '") + key +
                                   "' must be at most 32 lists [group, group, true or false] of groups 0..31");
}

// Unlike the other kinds, this one is a single table and not a list, so it fills the one parameter
// record in the manifest instead of appending entries.
void ReadParameters(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    const toml::table* table = node.as_table();
    if (!table)
    {
        errors->push_back({m->file, LineOf(node), "'physics' must be written as a [physics] table"});
        return;
    }
    TPhysicsParameters& p = m->physics;
    p.line = LineOf(node);
    // Set before the values are read, so even an empty [physics] table makes BuildPhysics replace
    // the manager's parameters.
    m->hasPhysics = true;
    TTableReader r(*table, "physics", m->file, p.line, errors);
    r.Numbers("gravity", p.gravity, 3);
    // The range is tested only when the key was read; without it the entry keeps its initial
    // value. The other ranged integers in these readers work the same way.
    if (r.Integer("steps", &p.steps, false) && (p.steps < 1 || p.steps > 1000))
        r.Error(p.line, "physics: 'steps' must lie in 1..1000");
    if (r.Integer("max_steps", &p.maxSteps, false) && (p.maxSteps < 1 || p.maxSteps > 100))
        r.Error(p.line, "physics: 'max_steps' must lie in 1..100");
    r.Number("restitution", &p.restitution);
    r.Number("static_friction", &p.staticFriction);
    r.Number("dynamic_friction", &p.dynamicFriction);
    GroupTriples(r, *table, "group_collision", &p.groupCollision);
    GroupTriples(r, *table, "dominance", &p.dominance);
    r.Finish();
}

// The position in this list is the code itself: BuildPhysics puts it unchanged into the material's
// combine modes, so reordering the names would change what manifests mean.
const std::vector<const char*> kCombine = {"average", "min", "multiply", "max"};

// Materials are found by name later: geometries refer to them with their 'material' key, and
// BuildPhysics turns the name into the index that the manager gave.
void ReadPhysicsMaterials(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "physics_material", m->file, errors))
    {
        TPhysicsMaterialEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "physics_material", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.Number("static_friction", &e.staticFriction);
        r.Number("dynamic_friction", &e.dynamicFriction);
        r.Number("restitution", &e.restitution);
        // An unknown name comes back as -1 and wraps to the largest uint32_t; Choice has reported
        // the error by then. A missing key means index 0, average.
        e.frictionCombine = uint32_t(Choice(r, *table, "friction_combine", kCombine, "physics_material", 0));
        e.restitutionCombine = uint32_t(Choice(r, *table, "restitution_combine", kCombine, "physics_material", 0));
        r.Finish();
        if (e.staticFriction < 0 || e.dynamicFriction < 0 || e.restitution < 0 || e.restitution > 1)
            r.Error(e.line, "physics_material: frictions must not be negative and restitution must lie in 0..1");
        // Stored even when a value was out of range, so that geometries naming this material do
        // not get a second, misleading "unknown physics material" error.
        m->physicsMaterials.push_back(e);
    }
}

// Each body sits on a node, and geometries and joints refer to it by that node's name.
void ReadBodies(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "body", m->file, errors))
    {
        TBodyEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "body", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.Number("mass", &e.mass);
        r.Bool("dynamic", &e.dynamic);
        if (r.Integer("group", &e.group, false) && (e.group < 0 || e.group > 31))
            r.Error(e.line, "body: 'group' must lie in 0..31");
        if (r.Integer("iterations", &e.iterations, false) && (e.iterations < 1 || e.iterations > 255))
            r.Error(e.line, "body: 'iterations' must lie in 1..255");
        r.Number("max_angular_velocity", &e.maxAngularVelocity);
        r.Number("linear_damping", &e.linearDamping);
        r.Number("angular_damping", &e.angularDamping);
        r.Finish();
        // Written as a negated comparison so that a NaN, which TOML allows as a float, is refused
        // together with zero and negative masses.
        if (!(e.mass > 0))
            r.Error(e.line, "body: 'mass' must be above 0");
        m->bodies.push_back(e);
    }
}

// A geometry names two nodes: 'node' is where it sits, 'body' is the node of the body it belongs
// to. They may be the same.
void ReadGeometries(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    static const std::vector<const char*> kTypes = {"box", "capsule", "sphere", "wheel"};
    // Runs parallel to kTypes: the index found by Choice picks the engine's code here, so both
    // lists must be changed together.
    static const int32_t kCodes[] = {kGeometryBox, kGeometryCapsule, kGeometrySphere, kGeometryWheel};
    for (const toml::table* table : Tables(node, "geometry", m->file, errors))
    {
        TGeometryEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "geometry", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("body", &e.body, true);
        int type = Choice(r, *table, "type", kTypes, "geometry", 0);
        // An unknown type is kept as -1, which matches none of the type-specific size tests below.
        e.type = type >= 0 ? kCodes[type] : -1;
        // Choice treats its key as optional and would quietly take a box, so a missing type is
        // asked for once more as a required field.
        if (!table->get("type"))
            r.Field("type", true);
        r.Numbers("size", e.size, 3);
        r.String("material", &e.material, false);
        if (r.Integer("group", &e.group, false) && (e.group < 0 || e.group > 31))
            r.Error(e.line, "geometry: 'group' must lie in 0..31");
        if (r.Integer("mask", &e.mask, false) && (e.mask < 0 || e.mask > 0xFFFF))
            r.Error(e.line, "geometry: 'mask' must lie in 0..65535");
        r.Number("mass", &e.mass);
        // The flag records that the key was given, so BuildPhysics can leave the wheel's
        // suspension at the descriptor's own values otherwise.
        e.hasSuspension = r.Numbers("suspension", e.suspension, 3);
        r.Finish();
        // Which numbers count depends on the type: a box needs all three above 0, a capsule or
        // wheel needs the first above 0 and the second not negative, and a sphere needs only the
        // first. So [0.5, 0, 0] passes for a sphere and fails for a box.
        if (e.size[0] <= 0 || (e.type == kGeometryBox && (e.size[1] <= 0 || e.size[2] <= 0)) ||
            (e.type == kGeometryCapsule && e.size[1] < 0) || (e.type == kGeometryWheel && e.size[1] < 0))
            r.Error(e.line, "geometry: 'size' must be above 0");
        if (e.hasSuspension && e.type != kGeometryWheel)
            r.Error(e.line, "geometry: only wheels have a 'suspension'");
        m->geometries.push_back(e);
    }
}

// Reads the joints, then refuses options that the chosen type has no use for, so that a setting
// BuildPhysics would ignore is reported instead of silently lost.
void ReadJoints(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    // The index in this list is stored as the joint's type and later cast to phl::JointKind, so
    // the order must follow that enumeration. The numbers given to 'only' below are these indices
    // too.
    static const std::vector<const char*> kTypes = {"cylindrical", "d6",       "distance", "fixed",
                                                    "point_on_line", "point_in_plane", "prismatic", "pulley",
                                                    "revolute",    "spherical"};
    for (const toml::table* table : Tables(node, "joint", m->file, errors))
    {
        TJointEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "joint", m->file, e.line, errors);
        r.String("node", &e.node, true);
        if (!table->get("type"))
            r.Field("type", true);
        e.type = Choice(r, *table, "type", kTypes, "joint", 0);
        r.String("body_a", &e.bodyA, true);
        r.String("body_b", &e.bodyB, false);
        // Each 'has' flag keeps "not given" apart from "given as zero"; BuildPhysics touches the
        // matching part of the descriptor only when its flag is set.
        e.hasLimits = r.Numbers("limits", e.limits, 2);
        e.hasLinearLimits = r.Numbers("linear_limits", e.linearLimits, 2);
        e.hasMotor = r.Numbers("motor", e.motor, 3);
        e.hasSpring = r.Numbers("spring", e.spring, 3);
        e.hasSwingDrive = r.Numbers("swing_drive", e.swingDrive, 3);
        e.hasTwistDrive = r.Numbers("twist_drive", e.twistDrive, 3);
        e.hasBreakable = r.Numbers("breakable", e.breakable, 2);
        r.Bool("collision", &e.collision);
        std::vector<std::string> motions;
        int motionsLine = 0;
        if (r.Strings("motions", &motions, &motionsLine))
        {
            static const std::map<std::string, uint32_t> kMotions = {
                {"locked", phl::MOTION_LOCKED}, {"limited", phl::MOTION_LIMITED}, {"free", phl::MOTION_FREE}};
            // All six must be given, in the order x, y, z, twist, swing1, swing2 in which
            // BuildPhysics assigns them. Without the key the entry keeps its initial motions.
            bool good = motions.size() == 6;
            for (size_t i = 0; good && i < 6; ++i)
            {
                auto found = kMotions.find(motions[i]);
                good = found != kMotions.end();
                if (good)
                    e.motions[i] = found->second;
            }
            if (!good)
                r.Error(motionsLine, "joint: 'motions' must be six of locked, limited, free");
        }
        r.Finish();
        // Reports a given option unless the joint's type is among those listed; an absent option
        // passes for every type.
        const auto only = [&](bool has, const char* key, std::initializer_list<int> types) {
            bool fits = false;
            for (int t : types)
                fits |= e.type == t;
            if (has && !fits)
                r.Error(e.line, std::string("joint: '") + key + "' does not apply to this type");
        };
        // The indices stand for 1 d6, 2 distance, 6 prismatic, 8 revolute and 9 spherical. A
        // revolute joint with 'linear_limits', for example, is refused because 8 is not in {2, 6}.
        only(e.hasLimits, "limits", {1, 8});
        only(e.hasLinearLimits, "linear_limits", {2, 6});
        only(e.hasMotor, "motor", {8});
        only(e.hasSpring, "spring", {2, 8, 9});
        // One call covers both keys; the odd quotes inside the text complete those that the
        // message puts around it, giving 'swing_drive' or 'twist_drive'.
        only(e.hasSwingDrive || e.hasTwistDrive, "swing_drive' or 'twist_drive", {1});
        // Equal limits are accepted; only a low value above the high one is an error.
        if (e.hasLimits && e.limits[0] > e.limits[1])
            r.Error(e.line, "joint: 'limits' must be low, high");
        if (e.hasLinearLimits && e.linearLimits[0] > e.linearLimits[1])
            r.Error(e.line, "joint: 'linear_limits' must be low, high");
        m->joints.push_back(e);
    }
}

// An entry takes its triangles either from a mesh of this manifest or from a source file of its
// own, and may also place the result at a node.
void ReadCollisionMeshes(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    static const std::vector<const char*> kTypes = {"convex", "triangles"};
    static const int32_t kCodes[] = {kCollisionConvex, kCollisionTriangles};
    for (const toml::table* table : Tables(node, "collision_mesh", m->file, errors))
    {
        TCollisionMeshEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "collision_mesh", m->file, e.line, errors);
        r.String("mesh", &e.mesh, false);
        if (r.String("source", &e.source, false))
            e.sourcePath = ResolvePath(m, e.source);
        r.String("name", &e.name, false);
        // The fallback 1 is an index into kTypes, not a collision code, so a missing type means
        // triangles.
        int type = Choice(r, *table, "type", kTypes, "collision_mesh", 1);
        e.type = type >= 0 ? kCodes[type] : -1;
        r.String("node", &e.node, false);
        r.Bool("attach", &e.attach);
        if (r.Integer("group", &e.group, false) && (e.group < 0 || e.group > 31))
            r.Error(e.line, "collision_mesh: 'group' must lie in 0..31");
        // This mask is 32 bits wide, while a geometry's mask stops at 16 bits; the two are passed
        // on with different casts.
        if (r.Integer("mask", &e.mask, false) && (e.mask < 0 || e.mask > 0xFFFFFFFFll))
            r.Error(e.line, "collision_mesh: 'mask' must lie in 0..4294967295");
        r.String("game_material", &e.gameMaterial, false);
        r.Finish();
        // The two tests for emptiness are equal when both keys are missing and also when both are
        // given, so this one comparison refuses both cases.
        if (e.mesh.empty() == e.source.empty())
            r.Error(e.line, "collision_mesh: needs either 'mesh' or 'source'");
        else if (e.name.empty() && !e.source.empty())
            r.Error(e.line, "collision_mesh: a 'source' needs a 'name'");
        // Comes after the check above, which must still see that a name was missing. Two entries
        // that use the same mesh without names end up with the same name, and
        // CheckPhysicsReferences then asks for a distinct one.
        if (e.name.empty())
            e.name = e.mesh;
        if (e.attach && e.node.empty())
            r.Error(e.line, "collision_mesh: 'attach' needs a 'node'");
        m->collisionMeshes.push_back(e);
    }
}

}  // namespace

// False means only that the kind is not one of these six, so it may belong to another reader.
// Tables with mistakes still return true, and the mistakes are in errors. A new kind needs a
// branch here and a place in kPhysicsKinds.
bool ReadPhysicsKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "physics")
        ReadParameters(node, m, errors);
    else if (kind == "physics_material")
        ReadPhysicsMaterials(node, m, errors);
    else if (kind == "body")
        ReadBodies(node, m, errors);
    else if (kind == "geometry")
        ReadGeometries(node, m, errors);
    else if (kind == "joint")
        ReadJoints(node, m, errors);
    else if (kind == "collision_mesh")
        ReadCollisionMeshes(node, m, errors);
    else
        return false;
    return true;
}

// Checks what a single table cannot show: unknown names, names used twice, and how many objects
// gather on one node or body. The order of the loops matters, since bodies and materials must be
// collected before the entries that refer to them.
void CheckPhysicsReferences(TManifest* m, std::vector<TContentError>* errors)
{
    // The values in nodes and bodies are counters: physics objects on a node, and geometries in a
    // body. In materials only the key matters.
    std::map<std::string, int> nodes, bodies, materials;
    for (const TNodeEntry& n : m->nodes)
        nodes[n.name] = 0;
    // Checks a node name and counts one more object on it. Bodies, geometries, collision meshes
    // and joints share the count. The test is for exactly 8, so an overfull node is reported once,
    // at its eighth object, and not again for the ninth. An empty name is skipped.
    auto node = [&](const std::string& name, int line, const char* what) {
        if (!name.empty() && !nodes.count(name))
            errors->push_back({m->file, line, std::string(what) + ": unknown node '" + name + "'"});
        else if (!name.empty() && ++nodes[name] == 8)
            errors->push_back({m->file, line, std::string(what) + ": node '" + name + "' already holds 7 objects"});
    };
    for (const TPhysicsMaterialEntry& e : m->physicsMaterials)
        if (!e.name.empty() && !materials.emplace(e.name, 0).second)
            errors->push_back({m->file, e.line, "physics_material: name '" + e.name + "' is used twice"});
    for (const TBodyEntry& e : m->bodies)
    {
        node(e.node, e.line, "body");
        if (!e.node.empty() && !bodies.emplace(e.node, 0).second)
            errors->push_back({m->file, e.line, "body: node '" + e.node + "' holds a body already"});
    }
    for (const TGeometryEntry& e : m->geometries)
    {
        node(e.node, e.line, "geometry");
        // The count is raised in the condition itself, so each geometry that names a known body is
        // counted exactly once, and each one over the limit gets its own error.
        if (!e.body.empty() && !bodies.count(e.body))
            errors->push_back({m->file, e.line, "geometry: no body on node '" + e.body + "'"});
        else if (!e.body.empty() && ++bodies[e.body] > kDynamicsMaxGeometries)
            errors->push_back({m->file, e.line, "geometry: body '" + e.body + "' holds " +
                                                    std::to_string(kDynamicsMaxGeometries) + " geometries already"});
        if (!e.material.empty() && !materials.count(e.material))
            errors->push_back({m->file, e.line, "geometry: unknown physics material '" + e.material + "'"});
    }
    // A collision mesh attached to a body becomes one of its geometries.
    std::map<std::string, std::string> parents;
    for (const TNodeEntry& n : m->nodes)
        parents[n.name] = n.parent;
    std::set<std::string> cooked;
    for (const TCollisionMeshEntry& e : m->collisionMeshes)
    {
        node(e.node, e.line, "collision_mesh");
        if (!e.mesh.empty() && std::none_of(m->meshes.begin(), m->meshes.end(),
                                            [&](const TMeshEntry& x) { return x.name == e.mesh; }))
            errors->push_back({m->file, e.line, "collision_mesh: unknown mesh '" + e.mesh + "'"});
        // Names must be unique because each entry is cooked into data of its own under that name.
        if (!e.name.empty() && !cooked.insert(e.name).second)
            errors->push_back({m->file, e.line, "collision_mesh: name '" + e.name + "' is used twice"});
        // Only attached meshes go on to the body search; an unknown node was already reported by
        // the call above.
        if (!e.attach || !nodes.count(e.node))
            continue;
        std::string holder = e.node;
        int steps = 0;
        // Climbs from the node to the nearest one that has a body. With a body on "Car" and the
        // mesh on its child "Door", one step finds "Car". The step limit ends the climb when
        // parents form a loop: with three nodes it stops after three steps.
        while (!holder.empty() && !bodies.count(holder) && ++steps <= int(m->nodes.size()))
            holder = parents[holder];
        // The climb ends without a body either above the root, where the parent is empty, or at
        // the step limit on a node that has none.
        if (holder.empty() || !bodies.count(holder))
            errors->push_back({m->file, e.line, "collision_mesh: no body on node '" + e.node + "' or above it to attach to"});
        else if (++bodies[holder] > kDynamicsMaxGeometries)
            errors->push_back({m->file, e.line, "collision_mesh: body '" + holder + "' holds " +
                                                    std::to_string(kDynamicsMaxGeometries) + " geometries already"});
    }
    for (const TJointEntry& e : m->joints)
    {
        node(e.node, e.line, "joint");
        // Body B is optional, so an empty name is passed over.
        for (const std::string* b : {&e.bodyA, &e.bodyB})
            if (!b->empty() && !bodies.count(*b))
                errors->push_back({m->file, e.line, "joint: no body on node '" + *b + "'"});
        if (!e.bodyA.empty() && e.bodyA == e.bodyB)
            errors->push_back({m->file, e.line, "joint: joins body '" + e.bodyA + "' to itself"});
    }
}

// Collision meshes are left out on purpose of this test's scope: WriteCollisionMeshes makes them
// through the collision manager, not through BuildPhysics.
bool HasPhysics(const TManifest& m)
{
    return m.hasPhysics || !m.physicsMaterials.empty() || !m.bodies.empty() || !m.geometries.empty() || !m.joints.empty();
}

// Fills the global dynamics manager and returns that same object, so the caller gets no new one to
// own. Materials come before geometries and bodies before geometries and joints, because the later
// loops look the earlier objects up in the local maps.
TClusterManager* BuildPhysics(const TManifest& m, const std::map<std::string, TNode*>& nodes)
{
    TNxDynamicsManager* d = gNxDynamicsManager;
    if (m.hasPhysics)
    {
        const TPhysicsParameters& p = m.physics;
        TDynamicsParameters& out = d->parameters;
        // Starts from a fresh record, so nothing left from earlier use of the manager remains in
        // fields that are not assigned below.
        out = TDynamicsParameters();
        for (int i = 0; i < 3; ++i)
            out.gravity[i] = p.gravity[i];
        out.restitution = p.restitution;
        out.staticFriction = p.staticFriction;
        out.dynamicFriction = p.dynamicFriction;
        out.stepsPerSecond = float(p.steps);
        out.maxSubSteps = int32_t(p.maxSteps);
        // Count and entries are set together; GroupTriples has limited both lists to 32 entries.
        out.groupCollisionCount = int32_t(p.groupCollision.size());
        for (size_t i = 0; i < p.groupCollision.size(); ++i)
            out.groupCollision[i] = p.groupCollision[i];
        out.dominanceCount = int32_t(p.dominance.size());
        for (size_t i = 0; i < p.dominance.size(); ++i)
            out.dominance[i] = p.dominance[i];
    }
    std::map<std::string, uint16_t> materialIndex;
    for (const TPhysicsMaterialEntry& e : m.physicsMaterials)
    {
        TDynamicsMaterial* mat = d->CreateMaterial(TName(e.name.c_str()));
        mat->desc.staticFriction = e.staticFriction;
        mat->desc.dynamicFriction = e.dynamicFriction;
        mat->desc.restitution = e.restitution;
        mat->desc.frictionCombineMode = e.frictionCombine;
        mat->desc.restitutionCombineMode = e.restitutionCombine;
        // Geometries take a material by the manager's index, which need not be the position in the
        // manifest, so it is remembered by name.
        materialIndex[e.name] = uint16_t(mat->index);
    }
    std::map<std::string, TDynamicsBody*> bodies;
    for (const TBodyEntry& e : m.bodies)
    {
        TDynamicsBody* b = d->CreateBody(nodes.at(e.node));
        b->SetMass(e.mass);
        if (!e.dynamic)
            b->SetDynamic(0);
        b->SetGroup(uint16_t(e.group));
        b->desc.solverIterationCount = uint32_t(e.iterations);
        b->SetMaxAngularVelocity(e.maxAngularVelocity);
        b->SetLinearDamping(e.linearDamping);
        b->SetAngularDamping(e.angularDamping);
        bodies[e.node] = b;
    }
    for (const TGeometryEntry& e : m.geometries)
    {
        TDynamicsGeometry* g = bodies.at(e.body)->__CreateGeometry(nodes.at(e.node), e.type);
        // A geometry on a node other than its body's takes that node's place in the body.
        if (e.node != e.body)
        {
            TMatrix local;
            // Needs the world matrices of both nodes to be up to date already; the pose is worked
            // out once here and does not follow later moves of the nodes.
            local.SetProductInverse(nodes.at(e.node)->GetWorldMatrix(), nodes.at(e.body)->GetWorldMatrix());
            g->desc.localPose = __PoseFromMatrix(local);
        }
        g->SetSize(e.size[0], e.size[1], e.size[2], 0);
        if (!e.material.empty())
            g->SetMaterial(materialIndex.at(e.material));
        g->SetGroup(uint16_t(e.group));
        g->SetGroupsMask(uint16_t(e.mask));
        g->SetMass(e.mass);
        if (e.hasSuspension)
            g->desc.wheel.suspension = {e.suspension[0], e.suspension[1], e.suspension[2]};
    }
    constexpr float kRadians = 0.017453292f;
    for (const TJointEntry& e : m.joints)
    {
        auto* j = static_cast<TNxDynamicsJoint*>(d->CreateJoint(nodes.at(e.node), e.type));
        j->restMatrix = nodes.at(e.node)->GetLocalMatrix();
        j->SetBodyA(bodies.at(e.bodyA));
        // A joint without 'body_b' leaves the second body of the new joint as it was created.
        if (!e.bodyB.empty())
            j->SetBodyBInPlace(bodies.at(e.bodyB));
        phl::JointDesc& desc = j->desc;
        if (e.collision)
            desc.jointFlags |= phl::JOINT_COLLISION_ENABLED;
        if (e.hasBreakable)
        {
            desc.maxForce = e.breakable[0];
            desc.maxTorque = e.breakable[1];
        }
        // Only the types with options of their own appear here; the others need no more than the
        // node, bodies and flags set above.
        switch (phl::JointKind(e.type))
        {
        case phl::JointKind::Revolute:
            if (e.hasLimits)
            {
                desc.revolute.flags |= phl::REVOLUTE_LIMIT;
                // The manifest gives angles in degrees and the descriptor takes radians: limits of
                // [-90, 45] become about -1.571 and 0.785.
                desc.revolute.low.value = e.limits[0] * kRadians;
                desc.revolute.high.value = e.limits[1] * kRadians;
            }
            if (e.hasMotor)
            {
                desc.revolute.flags |= phl::REVOLUTE_MOTOR;
                // The third number is a switch: any value other than 0 becomes 1.
                desc.revolute.motor = {e.motor[0], e.motor[1], int32_t(e.motor[2] != 0)};
            }
            if (e.hasSpring)
            {
                desc.revolute.flags |= phl::REVOLUTE_SPRING;
                desc.revolute.spring = {e.spring[0], e.spring[1], e.spring[2]};
            }
            break;
        case phl::JointKind::Spherical:
            if (e.hasSpring)
            {
                desc.spherical.flags |= phl::SPHERICAL_JOINT_SPRING;
                desc.spherical.jointSpring = {e.spring[0], e.spring[1], e.spring[2]};
            }
            break;
        case phl::JointKind::Distance:
            if (e.hasLinearLimits)
            {
                // The limits come as a pair, so both bounds are switched on together, even when
                // the low one is 0.
                desc.distance.flags |= phl::DISTANCE_MIN | phl::DISTANCE_MAX;
                desc.distance.minDistance = e.linearLimits[0];
                desc.distance.maxDistance = e.linearLimits[1];
            }
            if (e.hasSpring)
            {
                desc.distance.flags |= phl::DISTANCE_SPRING;
                desc.distance.spring = {e.spring[0], e.spring[1], e.spring[2]};
            }
            break;
        case phl::JointKind::Prismatic:
            if (e.hasLinearLimits)
                j->SetLinearLimits(e.linearLimits[0], e.linearLimits[1]);
            break;
        case phl::JointKind::D6: {
            phl::D6Part& p = desc.d6;
            // Fixes the order of the manifest's six 'motions': index 3, for example, is the twist.
            uint32_t* motion[6] = {&p.xMotion, &p.yMotion, &p.zMotion, &p.twistMotion, &p.swing1Motion, &p.swing2Motion};
            for (int i = 0; i < 6; ++i)
                *motion[i] = e.motions[i];
            if (e.hasLimits)
            {
                // Must follow the loop above: limits on the twist make that motion limited
                // whatever 'motions' said, so six times "free" with limits [-30, 30] still gives a
                // limited twist.
                p.twistMotion = phl::MOTION_LIMITED;
                p.twistLow.value = e.limits[0] * kRadians;
                p.twistHigh.value = e.limits[1] * kRadians;
            }
            // The three numbers are spring, damping and force limit. A spring above 0 makes a
            // position drive, otherwise a velocity drive. With [50, 5, 0] the result is a position
            // drive with spring 50 and damping 5, and the force limit keeps the descriptor's own
            // value.
            auto drive = [](phl::JointDrive& out, const float v[3]) {
                out.driveType = v[0] > 0 ? phl::DRIVE_POSITION : phl::DRIVE_VELOCITY;
                out.spring = v[0];
                out.damping = v[1];
                if (v[2] > 0)
                    out.forceLimit = v[2];
            };
            if (e.hasSwingDrive)
                drive(p.swingDrive, e.swingDrive);
            if (e.hasTwistDrive)
                drive(p.twistDrive, e.twistDrive);
            break;
        }
        default:
            break;
        }
    }
    return d;
}

// Builds, cooks and optionally places each collision mesh. A failed entry is reported and skipped,
// so one run shows the errors of all. The owner becomes non-null as soon as one mesh has been
// passed to the collision manager, even if its cooking then fails.
int WriteCollisionMeshes(const TManifest& m, const std::map<std::string, TNode*>& nodes, TRepositoryWriter* writer,
                         TCompileResult* result, TClusterManager** owner)
{
    *owner = nullptr;
    for (const TCollisionMeshEntry& e : m.collisionMeshes)
    {
        TBuiltMesh built;
        std::string reason;
        if (!e.source.empty())
        {
            // Recorded before the import, so the source counts as an input even when it cannot be
            // read.
            result->inputs.push_back(e.sourcePath);
            reason = ImportGltf(e.sourcePath, &built);
        }
        else
            for (const TMeshEntry& mesh : m.meshes)
                if (mesh.name == e.mesh)
                    reason = BuildMesh(mesh, &built);
        // An empty reason means success so far; a mesh without indices is turned into an error
        // here, before it reaches the cooking.
        if (reason.empty() && built.indices.empty())
            reason = "no triangles";
        if (!reason.empty())
        {
            result->errors.push_back({m.file, e.line, "collision_mesh '" + e.name + "': " + reason});
            continue;
        }
        TCollisionMeshData* d = gNxCollisionManager->CreateCollisionMeshData(
            TName(e.name.c_str()), int(built.vertices.size()), int(sizeof(TMeshVertex)), built.vertices.data(),
            int(built.indices.size()), built.indices.data(), 1, writer, e.type, 0);
        *owner = gNxCollisionManager;
        if (d->cookedSize <= 0 || d->dataSize == 0)
        {
            result->errors.push_back({m.file, e.line, "collision_mesh '" + e.name + "': cooking failed"});
            continue;
        }
        // Without a node the cooked data is still made, but nothing is placed, and the group, mask
        // and game material of the entry go unused.
        if (e.node.empty())
            continue;
        TCollisionMesh* placed = gNxCollisionManager->CreateCollisionMesh(nodes.at(e.node), d, e.attach ? 1 : 0);
        placed->SetGroup(uint16_t(e.group));
        placed->SetGroupsMask(uint32_t(e.mask));
        if (!e.gameMaterial.empty())
            placed->gameMaterial = TName(e.gameMaterial.c_str());
    }
    // Looks at the whole result, so errors that were in it before this call also give 1.
    return result->errors.empty() ? 0 : 1;
}
