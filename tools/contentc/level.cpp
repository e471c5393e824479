/*
 * Turns five kinds of manifest tables into game records in two stages. ReadLevelKind sends each
 * table to a reader that fills plain entry structs, held in a map keyed by the manifest's address,
 * and problems are appended to an error list instead of stopping the read. CheckLevelReferences
 * then compares the names in those entries with the nodes, bodies, joints and cameras of the whole
 * manifest, so it has to run after they are read. WriteLevelRecords last makes the engine objects
 * from the same entries and leans on the limits and names checked before it, since the Make
 * functions index fixed slots and use nodes without testing them again.
 */
#include "level.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <set>

#include "ageia/dynamics.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/node.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/vehicle2.h"
#include "machines.h"
#include "nodegathering.h"
#include "records.h"
#include "render.h"
#include "tablereader.h"

// These words have to match the comparisons in ReadLevelKind, so a new kind is added in both
// places.
const char* const kLevelKinds = "player, drive_model, achievement, land, initial_field";

namespace
{
// A figure on foot as read, with its objects still given as node names. They become pointers in
// MakePlayer, once the physics objects and cameras exist.
struct TLevelPlayer
{
    int line = 0;
    std::string camera, body, linkJoint, aimJoint, tiltJoint;
    std::vector<std::string> actions;
    // Kept apart from the line of the table, so that an error about the list points at the list
    // itself.
    int actionsLine = 0;
    float speedFactor = 1.0f;
};

// One wheel, whose place in the list is its slot in the drive model. The initial values describe a
// wheel that brakes fully but is neither driven nor steered.
struct TLevelWheel
{
    int line = 0;
    std::string body, driveJoint, steerJoint;
    float driveShare = 0.0f, brake = 1.0f, parking = 1.0f, steer = 0.0f, radius = 0.5f;
};

// One gear, stored in list order like the wheels. The initial values stand unless the reader
// writes the field.
struct TLevelGear
{
    int line = 0;
    float forward = 20.0f, reverse = 5.0f, cap = 0.0f, upshift = 1000.0f, downshift = 0.0f;
    // Order is y0, y1, x0, x1: the force at both ends, then the speeds of both ends. The initial
    // values give 1000 at speed 0 and 1000 at speed 1, a flat curve. MakeDriveModel passes the
    // four on in this same order.
    float force[4] = {1000.0f, 1000.0f, 0.0f, 1.0f};
    // A negative fixed force means there is none, so -1 leaves the force curve in charge while
    // steering.
    float fixedForce = -1.0f, driveTime = 1.0f, releaseTime = 1.0f, releaseTime2 = 1.0f;
    float handbrake = 0.0f, defaultTarget = 0.0f;
    float retard[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float riseTime = 1.0f, decayTime = 1.0f;
};

// A drive model with its wheels and gears nested, so that their order and their tie to this model
// survive until the write.
struct TLevelDriveModel
{
    int line = 0;
    std::string node, body, steeringJoint;
    // The steering rate uses the same y0, y1, x0, x1 order as the gear curves, here 60 at both
    // ends.
    float steerLimit = 30.0f, steerRate[4] = {60.0f, 60.0f, 0.0f, 1.0f};
    float returnAcceleration = 0.0f, steerAcceleration = 0.0f;
    float rampRates[2] = {1.0f, 5.0f}, rampMultiplier = 1.0f, differential = 0.4f;
    std::vector<std::string> actions;
    int actionsLine = 0;
    std::vector<TLevelWheel> wheels;
    std::vector<TLevelGear> gears;
};

// Points and money are held in 64 bits so that the reader can see a value too large for the
// record's 32 bits before it is narrowed.
struct TLevelStage
{
    int line = 0;
    std::string counter, description;
    float threshold = 0.0f;
    int64_t points = 0, money = 0;
};

// An achievement's own counter may stay empty here. MakeAchievement then takes the one of the
// first stage.
struct TLevelAchievement
{
    int line = 0;
    std::string name, group, counter, target;
    std::vector<TLevelStage> stages;
};

// A land plot; flags holds the record's own bits already, translated from their words while
// reading.
struct TLevelLand
{
    int line = 0;
    std::string node, name;
    uint32_t flags = 0;
    float price = 0.0f, sellPrice = 0.0f, area = 0.0f, viewPoint[3] = {0.0f, 0.0f, 0.0f};
    std::vector<TVector> outline;
};

// A starting field. Both numbers are 64 bits wide until their ranges are checked, then narrowed in
// MakeField.
struct TLevelField
{
    int line = 0;
    std::string node, name, crop;
    int64_t sowValue = 0, works = 0;
};

// Everything read for one manifest, one list per kind, each in the order the tables were given.
struct TLevelEntries
{
    std::vector<TLevelPlayer> players;
    std::vector<TLevelDriveModel> driveModels;
    std::vector<TLevelAchievement> achievements;
    std::vector<TLevelLand> lands;
    std::vector<TLevelField> fields;

    bool Empty() const
    {
        // A list left out here would make WriteLevelRecords return early for a manifest that holds
        // nothing but that kind.
        return players.empty() && driveModels.empty() && achievements.empty() && lands.empty() && fields.empty();
    }
};

// Shared by reading, checking and writing. The key is the address and not the content, so a
// manifest has to stay at one place between these stages, and entries remain until
// ClearLevelEntries empties them.
std::map<const TManifest*, TLevelEntries> sLevelEntries;

TLevelEntries& LevelEntries(const TManifest& m)
{
    // Makes an empty entry on first use, so callers need no test for a manifest without level
    // tables. References into a std::map stay valid when other manifests are added.
    return sLevelEntries[&m];
}

// The tables of a list field (inline tables or [[kind.key]] tables), at most `most` of them.
std::vector<const toml::table*> Items(TTableReader& r, const char* key, size_t most, const std::string& what)
{
    std::vector<const toml::table*> out;
    const toml::node* node = r.Field(key, false);
    if (!node)
        return out;
    const toml::array* array = node->as_array();
    bool good = array != nullptr;
    // Testing good first keeps the loop from touching a null array when the field is no list, and
    // ends it at the first element that is not a table.
    for (size_t i = 0; good && i < array->size(); ++i)
        good = (*array)[i].is_table();
    // The list is taken whole or not at all: with a limit of 8, a list of 9 wheels gives an error
    // and an empty result, not the first 8.
    if (!good)
        r.Error(LineOf(*node), what + ": '" + key + "' must be a list of tables");
    else if (array->size() > most)
        r.Error(LineOf(*node), what + ": at most " + std::to_string(most) + " entries in '" + key + "'");
    else
        for (size_t i = 0; i < array->size(); ++i)
            out.push_back((*array)[i].as_table());
    return out;
}

// allowEmpty: an empty name leaves its slot without an action (slots the code does not read).
void Actions(TTableReader& r, std::vector<std::string>* actions, int* line, size_t most, const std::string& what,
             bool allowEmpty = false)
{
    // The list is not cut when it is too long, only reported. MakeActions has no limit of its own,
    // so this check is what keeps its writes within the slots.
    if (r.Strings("actions", actions, line, allowEmpty) && actions->size() > most)
        r.Error(*line, what + ": at most " + std::to_string(most) + " actions");
}

// Each table becomes an entry even when one of its fields was reported, so one pass can gather the
// errors of several tables. The other readers work the same way.
void ReadPlayers(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "player", m->file, errors))
    {
        TLevelPlayer e;
        e.line = LineOf(*table);
        TTableReader r(*table, "player", m->file, e.line, errors);
        r.String("camera", &e.camera, true);
        r.String("body", &e.body, true);
        r.String("link_joint", &e.linkJoint, false);
        r.String("aim_joint", &e.aimJoint, false);
        r.String("tilt_joint", &e.tiltJoint, false);
        // Empty names are allowed for the figure because a name's position is its slot: a gap
        // keeps the later actions in their places.
        Actions(r, &e.actions, &e.actionsLine, kFPPlayerActions, "player", true);
        r.Number("speed_factor", &e.speedFactor);
        r.Finish();
        LevelEntries(*m).players.push_back(e);
    }
}

void ReadDriveModels(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "drive_model", m->file, errors))
    {
        TLevelDriveModel e;
        e.line = LineOf(*table);
        TTableReader r(*table, "drive_model", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("body", &e.body, true);
        r.String("steering_joint", &e.steeringJoint, false);
        r.Number("steer_limit", &e.steerLimit);
        r.Numbers("steer_rate", e.steerRate, 4);
        r.Number("return_acceleration", &e.returnAcceleration);
        r.Number("steer_acceleration", &e.steerAcceleration);
        r.Numbers("ramp_rates", e.rampRates, 2);
        r.Number("ramp_multiplier", &e.rampMultiplier);
        r.Number("differential", &e.differential);
        // Unlike the player's list, this one does not allow empty names, so a slot cannot be
        // skipped.
        Actions(r, &e.actions, &e.actionsLine, kVehicle2Actions, "drive_model");
        // Each wheel gets a reader of its own with its own line, so that errors point at the wheel
        // and not at the drive model's header.
        for (const toml::table* item : Items(r, "wheels", kVehicle2Wheels, "drive_model"))
        {
            TLevelWheel w;
            w.line = LineOf(*item);
            TTableReader wr(*item, "drive_model wheel", m->file, w.line, errors);
            wr.String("body", &w.body, false);
            wr.String("drive_joint", &w.driveJoint, false);
            wr.String("steer_joint", &w.steerJoint, false);
            wr.Number("drive_share", &w.driveShare);
            wr.Number("brake", &w.brake);
            wr.Number("parking", &w.parking);
            wr.Number("steer", &w.steer);
            wr.Number("radius", &w.radius);
            wr.Finish();
            e.wheels.push_back(w);
        }
        for (const toml::table* item : Items(r, "gears", kVehicle2Gears, "drive_model"))
        {
            TLevelGear g;
            g.line = LineOf(*item);
            TTableReader gr(*item, "drive_model gear", m->file, g.line, errors);
            gr.Number("forward", &g.forward);
            gr.Number("reverse", &g.reverse);
            gr.Number("cap", &g.cap);
            gr.Number("upshift", &g.upshift);
            gr.Number("downshift", &g.downshift);
            gr.Numbers("force", g.force, 4);
            gr.Number("fixed_force", &g.fixedForce);
            gr.Number("drive_time", &g.driveTime);
            gr.Number("release_time", &g.releaseTime);
            gr.Number("release_time2", &g.releaseTime2);
            gr.Number("handbrake", &g.handbrake);
            gr.Number("default", &g.defaultTarget);
            gr.Numbers("retard", g.retard, 4);
            gr.Number("rise_time", &g.riseTime);
            gr.Number("decay_time", &g.decayTime);
            gr.Finish();
            e.gears.push_back(g);
        }
        r.Finish();
        LevelEntries(*m).driveModels.push_back(e);
    }
}

void ReadAchievements(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "achievement", m->file, errors))
    {
        TLevelAchievement e;
        e.line = LineOf(*table);
        TTableReader r(*table, "achievement", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.String("group", &e.group, false);
        r.String("counter", &e.counter, false);
        r.String("target", &e.target, false);
        for (const toml::table* item : Items(r, "stages", kAchievementStages, "achievement"))
        {
            TLevelStage s;
            s.line = LineOf(*item);
            TTableReader sr(*item, "achievement stage", m->file, s.line, errors);
            sr.String("counter", &s.counter, true);
            sr.String("description", &s.description, false);
            sr.Number("threshold", &s.threshold);
            sr.Integer("points", &s.points, false);
            sr.Integer("money", &s.money, false);
            sr.Finish();
            // MakeAchievement casts both to int32_t. A value such as 3000000000 is above
            // 2147483647 and would not survive the cast, so it is refused here.
            if (s.points < INT32_MIN || s.points > INT32_MAX || s.money < INT32_MIN || s.money > INT32_MAX)
                sr.Error(s.line, "achievement stage: 'points' and 'money' must fit 32 bits");
            e.stages.push_back(s);
        }
        r.Finish();
        LevelEntries(*m).achievements.push_back(e);
    }
}

void ReadLands(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "land", m->file, errors))
    {
        TLevelLand e;
        e.line = LineOf(*table);
        TTableReader r(*table, "land", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("name", &e.name, false);
        std::vector<std::string> flags;
        int flagsLine = 0;
        // Flags are joined with a bitwise or, so their order does not matter and a repeated word
        // changes nothing. An unknown word is reported and sets no bit.
        if (r.Strings("flags", &flags, &flagsLine))
            for (const std::string& flag : flags)
            {
                if (flag == "owned")
                    e.flags |= kLandOwnedAtStart;
                else if (flag == "sellable")
                    e.flags |= kLandSellable;
                else
                    r.Error(flagsLine, "land: unknown flag '" + flag + "' (owned, sellable)");
            }
        r.Number("price", &e.price);
        r.Number("sell_price", &e.sellPrice);
        r.Number("area", &e.area);
        r.Numbers("view_point", e.viewPoint, 3);
        if (const toml::node* outline = r.Field("outline", true))
        {
            const toml::array* points = outline->as_array();
            // The upper bound is the size used for the outline array of TGameLand, which MakeLand
            // fills without a check. A null pointer, when the field is no list, makes good false
            // before its size is read.
            bool good = points && points->size() >= 2 && points->size() <= size_t(kGameLandOutlinePoints);
            for (size_t i = 0; good && i < points->size(); ++i)
            {
                const toml::array* p = (*points)[i].as_array();
                // The size is tested before the elements, so a point of two numbers never has its
                // third one read. The first bad point ends the loop, and one error covers the
                // whole outline.
                good = p && p->size() == 3 && IsFinite((*p)[0]) && IsFinite((*p)[1]) && IsFinite((*p)[2]);
                // The elements have just passed the number test, so the fallback 0.0 is there only
                // to unwrap the optional. The fourth component is set to 1, as for the view point.
                if (good)
                    e.outline.push_back(TVector(float((*p)[0].value<double>().value_or(0.0)),
                                                float((*p)[1].value<double>().value_or(0.0)),
                                                float((*p)[2].value<double>().value_or(0.0)), 1.0f));
            }
            if (!good)
                r.Error(LineOf(*outline), "land: 'outline' must be 2 to 1024 points of 3 numbers");
        }
        r.Finish();
        LevelEntries(*m).lands.push_back(e);
    }
}

void ReadFields(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "initial_field", m->file, errors))
    {
        TLevelField e;
        e.line = LineOf(*table);
        TTableReader r(*table, "initial_field", m->file, e.line, errors);
        r.String("node", &e.node, true);
        r.String("name", &e.name, false);
        r.String("crop", &e.crop, false);
        r.Integer("sow_value", &e.sowValue, false);
        r.Integer("works", &e.works, false);
        if (e.works < 0 || e.works > 6)
            r.Error(e.line, "initial_field: 'works' must be 0 .. 6");
        // Holds the value to what the int32_t cast in MakeField can carry, without negatives.
        if (e.sowValue < 0 || e.sowValue > INT32_MAX)
            r.Error(e.line, "initial_field: 'sow_value' must be 0 .. 2147483647");
        r.Finish();
        LevelEntries(*m).fields.push_back(e);
    }
}

// ---------------------------------------------------------------------------
// Writing

TName NameOf(const std::string& text)
{
    // An omitted text becomes a default TName instead of one built from an empty string.
    return text.empty() ? TName() : TName(text.c_str());
}

// The level's node user data (the land outlines) gathered for the write.
class TLevelUserData : public TLevelRecordsWrite
{
    // Gathering lasts exactly as long as this object: it begins when the object is made and ends
    // in the member's destructor, so the caller controls it by holding the returned pointer.
    TUserDataGathering gathering;
};

// Fills the slots by position: the names "MoveRight", "" and "Jump" write slots 0 and 2 and leave
// slot 1 as it was. The flag is only ever raised, so one flag can be passed through all players
// and drive models to learn whether any action was made.
void MakeActions(const std::vector<std::string>& names, TInputAction** out, bool* used)
{
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (names[i].empty())
            continue;
        out[i] = gInputManager->CreateAction(TName(names[i].c_str()), 0);
        *used = true;
    }
}

// The player only points to objects on nodes and is not itself added to one, which is why
// CheckLevelReferences does not count it among a node's objects.
void MakePlayer(const TLevelPlayer& e, const std::map<std::string, TNode*>& nodes, bool* actions)
{
    TFPPlayer* p = AddRecord<TFPPlayer>(gGameLogicManager->aFPPlayer);
    p->pCamera = ObjectNamed<TCamera>(nodes, e.camera);
    p->pBody = ObjectNamed<TDynamicsBody>(nodes, e.body);
    p->pLinkJoint = ObjectNamed<TDynamicsJoint>(nodes, e.linkJoint);
    p->pAimJoint = ObjectNamed<TDynamicsJoint>(nodes, e.aimJoint);
    p->pTiltJoint = ObjectNamed<TDynamicsJoint>(nodes, e.tiltJoint);
    p->speedfactor = e.speedFactor;
    // The figure climbs what its body touches: the body reports its touching contacts.
    if (p->pBody)
        p->pBody->SetContactReport(phl::CP_TOUCH, -1.0f);
    MakeActions(e.actions, p->aInputAction, actions);
}

// Makes the record, hangs it on its node and copies the entry over. The node is used without a
// null test, so its name must have passed CheckLevelReferences.
void MakeDriveModel(const TLevelDriveModel& e, const std::map<std::string, TNode*>& nodes, bool* actions)
{
    TVehicle2* v = gVehicle2Manager->aVehicle2.Add();
    TNode* root = NodeOf(nodes, e.node);
    root->AddObject(v);
    // A drive model on a machine's root node is that machine's: its input drives it.
    if (TGameVehicle* machine = BuiltVehicleOn(root))
        machine->pVehicle = v;
    v->pBody = ObjectNamed<TDynamicsBody>(nodes, e.body);
    v->pJointSteering = ObjectNamed<TDynamicsJoint>(nodes, e.steeringJoint);
    v->steerLimit = e.steerLimit;
    v->steerRate.Set(e.steerRate[0], e.steerRate[1], e.steerRate[2], e.steerRate[3]);
    v->returnAcceleration = e.returnAcceleration;
    v->steerAcceleration = e.steerAcceleration;
    v->rampRate[0] = e.rampRates[0];
    v->rampRate[1] = e.rampRates[1];
    v->rampMultiplier = e.rampMultiplier;
    v->differential = e.differential;
    // The count tells how many slots are filled. Items has already kept it within kVehicle2Wheels,
    // so the loop below cannot run past aWheel; the gears are bounded in the same way.
    v->wheelCount = int32_t(e.wheels.size());
    for (size_t i = 0; i < e.wheels.size(); ++i)
    {
        const TLevelWheel& w = e.wheels[i];
        TVehicle2Wheel& wheel = v->aWheel[i];
        wheel.pBody = ObjectNamed<TDynamicsBody>(nodes, w.body);
        wheel.pJointDrive = ObjectNamed<TDynamicsJoint>(nodes, w.driveJoint);
        wheel.pJointSteer = ObjectNamed<TDynamicsJoint>(nodes, w.steerJoint);
        wheel.driveShare = w.driveShare;
        wheel.brakeFactor = w.brake;
        wheel.parkingFactor = w.parking;
        wheel.steerFactor = w.steer;
        wheel.radius = w.radius;
    }
    v->gearbox.gearCount = int32_t(e.gears.size());
    for (size_t i = 0; i < e.gears.size(); ++i)
    {
        const TLevelGear& g = e.gears[i];
        TVehicle2Gear& gear = v->gearbox.aGear[i];
        gear.forwardLimit = g.forward;
        gear.reverseLimit = g.reverse;
        gear.cap = g.cap;
        gear.upshiftSpeed = g.upshift;
        gear.downshiftSpeed = g.downshift;
        gear.forceCurve = {g.force[0], g.force[1], g.force[2], g.force[3]};
        gear.fixedDriveForce = g.fixedForce;
        gear.driveTime = g.driveTime;
        gear.releaseTime = g.releaseTime;
        gear.releaseTime2 = g.releaseTime2;
        gear.handbrakeTarget = g.handbrake;
        gear.defaultTarget = g.defaultTarget;
        gear.retardCurve.Set(g.retard[0], g.retard[1], g.retard[2], g.retard[3]);
        gear.riseTime = g.riseTime;
        gear.decayTime = g.decayTime;
    }
    MakeActions(e.actions, v->aInputAction, actions);
}

void MakeAchievement(const TLevelAchievement& e, const std::map<std::string, TNode*>& nodes)
{
    TAchievement* a = static_cast<TAchievement*>(static_cast<void*>(gGameLogicManager->aAchievement.Add()));
    // Clears the whole record before it is filled, so stage slots past stageCount hold zeros and
    // no leftover bytes. It has to come before the assignments, which it would otherwise wipe.
    memset(static_cast<void*>(a), 0, sizeof(TAchievement));
    a->name = NameOf(e.name);
    a->group = NameOf(e.group);
    // Falls back to the first stage: with no counter of its own and a first stage counting
    // "farming.land.buy", the achievement counts that too. The test for stages comes first because
    // an achievement may have none.
    a->counter = NameOf(e.counter.empty() && !e.stages.empty() ? e.stages[0].counter : e.counter);
    a->pTarget = e.target.empty() ? nullptr : NodeOf(nodes, e.target);
    a->stageCount = int32_t(e.stages.size());
    for (size_t i = 0; i < e.stages.size(); ++i)
    {
        const TLevelStage& s = e.stages[i];
        TAchievementStage& stage = a->aStage[i];
        stage.counter = NameOf(s.counter);
        stage.descriptionKey = NameOf(s.description);
        stage.threshold = s.threshold;
        stage.points = int32_t(s.points);
        stage.money = int32_t(s.money);
    }
}

// Stores the outline twice, in the land record and as user data on the node's first child. The
// node and that child must both exist, which CheckLevelReferences tests.
void MakeLand(const TLevelLand& e, const std::map<std::string, TNode*>& nodes)
{
    TGameLand* land = AddRecord<TGameLand>(gGameLogicManager->aGameLand);
    TNode* node = NodeOf(nodes, e.node);
    node->AddObject(land);
    land->Name.key = NameOf(e.name);
    land->Flags = e.flags;
    land->Price = e.price;
    land->SellPrice = e.sellPrice;
    land->Area = e.area;
    land->ViewPoint = TVector(e.viewPoint[0], e.viewPoint[1], e.viewPoint[2], 1.0f);
    land->outlineCount = int32_t(e.outline.size());
    for (size_t i = 0; i < e.outline.size(); ++i)
        land->aOutline[i] = e.outline[i];
    // The ownership polygon: a count record, then one record per point, on the first child.
    TNode* child = node->GetChild(0);
    // Old records go first, because the reader of the polygon expects the count at the front. An
    // outline of 3 points gives 4 records: {3, 0, 0, 0} and then the three points.
    child->userData.Clear();
    child->userData.Add(TUserData{{uint32_t(e.outline.size()), 0, 0, 0}});
    for (const TVector& point : e.outline)
    {
        TUserData record;
        // Copies the bits of the point's floats unchanged. Converting them to the record's
        // integers by value would lose the fractions.
        memcpy(&record, &point, sizeof(record));
        child->userData.Add(record);
    }
    child->hasUserData = 1;
}

// The narrowing casts rely on the ranges checked in ReadFields, and the node on the check of
// names.
void MakeField(const TLevelField& e, const std::map<std::string, TNode*>& nodes)
{
    TInitialField* field = AddRecord<TInitialField>(gGameLogicManager->aInitialField);
    NodeOf(nodes, e.node)->AddObject(field);
    field->Name.key = NameOf(e.name);
    field->crop = NameOf(e.crop);
    field->sowValue = int32_t(e.sowValue);
    field->workCount = int32_t(e.works);
}
}  // namespace

// The result says only whether the kind belongs here. It is true even when the tables had errors,
// which are found in the list.
bool ReadLevelKind(const std::string& kind, const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    if (kind == "player")
        ReadPlayers(node, m, errors);
    else if (kind == "drive_model")
        ReadDriveModels(node, m, errors);
    else if (kind == "achievement")
        ReadAchievements(node, m, errors);
    else if (kind == "land")
        ReadLands(node, m, errors);
    else if (kind == "initial_field")
        ReadFields(node, m, errors);
    else
        return false;
    return true;
}

void ClearLevelEntries(const TManifest& m)
{
    // Replaces the content but keeps the map's entry, so a manifest read again at the same address
    // does not add to its former tables.
    LevelEntries(m) = TLevelEntries();
}

// Collects the names and object counts of the whole manifest first, then walks the level entries.
// The counts go on rising during the walk, so two level records on one node are counted together.
void CheckLevelReferences(TManifest* m, std::vector<TContentError>* errors)
{
    const TLevelEntries& e = LevelEntries(*m);
    std::set<std::string> nodes, bodies, joints, cameras;
    std::map<std::string, int> children, objects;
    for (const TNodeEntry& n : m->nodes)
    {
        nodes.insert(n.name);
        // Only whether a node appears as a parent matters later: a land needs a child for its
        // outline.
        if (!n.parent.empty())
            ++children[n.parent];
    }
    for (const TBodyEntry& b : m->bodies)
        bodies.insert(b.node);
    for (const TJointEntry& j : m->joints)
        joints.insert(j.node);
    for (const TCameraEntry& c : m->cameras)
        cameras.insert(c.node);
    // The objects other kinds put on nodes, so that the level's own stay within seven a node.
    for (const TCameraEntry& c : m->cameras)
        ++objects[c.node];
    for (const TMeshEntry& x : m->meshes)
        ++objects[x.node];
    for (const TBodyEntry& x : m->bodies)
        ++objects[x.node];
    for (const TGeometryEntry& x : m->geometries)
        ++objects[x.node];
    for (const TJointEntry& x : m->joints)
        ++objects[x.node];
    for (const TLightEntry& x : RenderEntries(*m).lights)
        ++objects[x.node];
    // Looks a name up in the set of nodes that carry the wanted kind of object. An empty name
    // passes, as optional joints may be left out.
    auto name = [&](const std::set<std::string>& set, const std::string& value, int line, const std::string& what,
                    const char* kind) {
        if (!value.empty() && !set.count(value))
            errors->push_back({m->file, line, what + ": no " + kind + " on node '" + value + "'"});
    };
    // For records that will be added to the node, so the lookup also takes up one of its places.
    // With a mesh, a body and five geometries there are 7, and a land there makes the eighth and
    // is reported. Comparing with exactly 8 keeps a ninth from repeating the message.
    auto holder = [&](const std::string& value, int line, const std::string& what) {
        if (value.empty())
            return;
        if (!nodes.count(value))
            errors->push_back({m->file, line, what + ": unknown node '" + value + "'"});
        else if (++objects[value] == 8)
            errors->push_back({m->file, line, what + ": node '" + value + "' already holds 7 objects"});
    };
    for (const TLevelPlayer& p : e.players)
    {
        name(cameras, p.camera, p.line, "player", "camera");
        name(bodies, p.body, p.line, "player", "body");
        // The list holds addresses so that the three strings are not copied.
        for (const std::string* joint : {&p.linkJoint, &p.aimJoint, &p.tiltJoint})
            name(joints, *joint, p.line, "player", "joint");
    }
    for (const TLevelDriveModel& d : e.driveModels)
    {
        holder(d.node, d.line, "drive_model");
        name(bodies, d.body, d.line, "drive_model", "body");
        name(joints, d.steeringJoint, d.line, "drive_model", "joint");
        for (const TLevelWheel& w : d.wheels)
        {
            name(bodies, w.body, w.line, "drive_model wheel", "body");
            name(joints, w.driveJoint, w.line, "drive_model wheel", "joint");
            name(joints, w.steerJoint, w.line, "drive_model wheel", "joint");
        }
    }
    std::set<std::string> achievementNames;
    for (const TLevelAchievement& a : e.achievements)
    {
        if (!a.target.empty() && !nodes.count(a.target))
            errors->push_back({m->file, a.line, "achievement: unknown node '" + a.target + "'"});
        // The insertion fails when the name is already in the set, so the error falls on the later
        // of the two achievements. Unnamed ones are left out of the comparison.
        if (!a.name.empty() && !achievementNames.insert(a.name).second)
            errors->push_back({m->file, a.line, "achievement: name '" + a.name + "' is used twice"});
    }
    for (const TLevelLand& l : e.lands)
    {
        holder(l.node, l.line, "land");
        // Tested only for a node that exists, since holder has already reported an unknown one.
        // Without a child, MakeLand would have nowhere to put the ownership polygon.
        if (nodes.count(l.node) && !children.count(l.node))
            errors->push_back({m->file, l.line, "land: node '" + l.node + "' has no child node to carry its outline"});
    }
    for (const TLevelField& f : e.fields)
        holder(f.node, f.line, "initial_field");
}

std::unique_ptr<TLevelRecordsWrite> WriteLevelRecords(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                                                      std::vector<TClusterManager*>* managers)
{
    const TLevelEntries& e = LevelEntries(m);
    if (e.Empty())
        return nullptr;
    // Shared by players and drive models, the two kinds with actions.
    bool actions = false;
    for (const TLevelPlayer& p : e.players)
        MakePlayer(p, nodes, &actions);
    for (const TLevelDriveModel& d : e.driveModels)
        MakeDriveModel(d, nodes, &actions);
    for (const TLevelAchievement& a : e.achievements)
        MakeAchievement(a, nodes);
    for (const TLevelLand& l : e.lands)
        MakeLand(l, nodes);
    for (const TLevelField& f : e.fields)
        MakeField(f, nodes);
    // Four of the five kinds live in the game logic manager, so it is appended once if any of them
    // is present. Drive models have their own manager.
    if (!e.players.empty() || !e.achievements.empty() || !e.lands.empty() || !e.fields.empty())
        managers->push_back(gGameLogicManager);
    if (!e.driveModels.empty())
        managers->push_back(gVehicle2Manager);
    // The input manager is appended only when an action was really created; lists of empty names
    // do not count.
    if (actions)
        managers->push_back(gInputManager);
    // Made last, after MakeLand has put the outlines on the nodes, so that the gathering starts
    // with them in place.
    return std::make_unique<TLevelUserData>();
}
