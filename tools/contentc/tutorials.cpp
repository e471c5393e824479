/*
 * Reads the tutorials of a manifest with their stages and writes them as records of
 * gTutorialManager. ReadTutorialKind fills a map of plain entries keyed by the manifest's address,
 * CheckTutorialReferences tests the node names in it, and WriteTutorials makes the tutorials and
 * their stages, resolving names to nodes, fields and input actions. The writer reports no errors
 * and copies lists into the records by index, so it counts on the limits tested while reading and
 * the names tested by the check. ResetTutorialEntries drops the entries, which a later read under
 * the same address would otherwise add to.
 */
#include "tutorials.h"

#include <set>

#include "engine/input/input.h"
#include "engine/system/node.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "records.h"
#include "references.h"
#include "tablereader.h"

const char* const kTutorialKinds = "tutorial";

namespace
{
// Zero and single bits up to 256, without 8: a type of 8 is refused, and so is a sum such as 3.
const std::set<int64_t> kStageTypes = {0, 1, 2, 4, 16, 32, 64, 128, 256};

struct TStageEntry
{
    int line = 0;
    std::string node, text, title, action, show, hide, endCommand;
    int64_t type = 0, flags = 0, flare = 0, step = 0, actionValue = 0, control = -1;
    float time = 0, wait = 0, threshold = 0;
    // In the order kind, mode, reference; they end up in subKind, mode and reference of the
    // stage's location.
    int64_t location[3] = {0, 0, 0};
    float radius = 0;
    int64_t interaction[2] = {0, 0};
    int64_t fieldWork[2] = {0, 0};
    std::vector<std::string> inputs, machines;
};

struct TTutorialEntry
{
    int line = 0;
    std::string name, field;
    float start[3] = {0, 0, 0}, look[3] = {0, 0, 1};
    std::vector<std::string> flares;
    // Negative means that no total was given; the number of stages is used in its place.
    int64_t stepTotal = -1;
    std::vector<TStageEntry> stages;
};

std::map<const TManifest*, std::vector<TTutorialEntry>> sTutorialsEntries;

// Two integers of a list ("interaction", "field_work").
void IntegerPair(TTableReader& r, const char* key, int64_t* out, int line)
{
    const toml::node* node = r.Field(key, false);
    if (!node)
        return;
    const toml::array* a = node->as_array();
    // The tests run left to right, so the size is known to be 2 before the elements are looked at.
    // [1, 2.0] is refused, since 2.0 is a float in TOML, and out then keeps its earlier values.
    if (!a || a->size() != 2 || !(*a)[0].is_integer() || !(*a)[1].is_integer())
    {
        r.Error(line, std::string("tutorial stage: '") + key + "' must be 2 integers");
        return;
    }
    out[0] = **(*a)[0].as_integer();
    out[1] = **(*a)[1].as_integer();
}

TStageEntry ReadStage(const toml::table& table, const TManifest* m, std::vector<TContentError>* errors)
{
    TStageEntry s;
    s.line = LineOf(table);
    TTableReader r(table, "tutorial stage", m->file, s.line, errors);
    r.String("node", &s.node, true);
    if (r.Integer("type", &s.type, false) && !kStageTypes.count(s.type))
        r.Error(s.line, "tutorial stage: 'type' must be 0, 1, 2, 4, 16, 32, 64, 128 or 256");
    r.Integer("flags", &s.flags, false);
    if (r.Integer("flare", &s.flare, false) && (s.flare < 0 || s.flare > kTutorialFlares))
        r.Error(s.line, "tutorial stage: 'flare' must lie between 0 and 3");
    r.String("text", &s.text, false);
    r.String("title", &s.title, false);
    r.Number("time", &s.time);
    r.Integer("step", &s.step, false);
    // An absent location leaves its numbers and radius at zero; kind is required just when the
    // table is there.
    if (const toml::node* location = r.Field("location", false))
    {
        const toml::table* t = location->as_table();
        if (!t)
            r.Error(s.line, "tutorial stage: 'location' must be a table");
        else
        {
            TTableReader l(*t, "tutorial stage location", m->file, s.line, errors);
            l.Integer("kind", &s.location[0], true);
            l.Integer("mode", &s.location[1], false);
            l.Integer("reference", &s.location[2], false);
            l.Number("radius", &s.radius);
            l.Finish();
        }
    }
    r.Number("wait", &s.wait);
    IntegerPair(r, "interaction", s.interaction, s.line);
    r.Integer("action_value", &s.actionValue, false);
    r.Number("threshold", &s.threshold);
    IntegerPair(r, "field_work", s.fieldWork, s.line);
    r.String("action", &s.action, false);
    r.Integer("control", &s.control, false);
    int line = s.line;
    // Writing copies the inputs by index into aInputAction, so a longer list must be stopped here:
    // 4 pass, 5 are reported.
    if (r.Strings("inputs", &s.inputs, &line) && s.inputs.size() > size_t(kTutorialMaxInputActions))
        r.Error(line, "tutorial stage: at most 4 'inputs'");
    if (r.Strings("machines", &s.machines, &line) && s.machines.size() > size_t(kTutorialMaxMachines))
        r.Error(line, "tutorial stage: at most 9 'machines'");
    r.String("show", &s.show, false);
    r.String("hide", &s.hide, false);
    r.String("end_command", &s.endCommand, false);
    r.Finish();
    return s;
}

void ReadTutorials(const toml::node& node, TManifest* m, std::vector<TContentError>* errors)
{
    for (const toml::table* table : Tables(node, "tutorial", m->file, errors))
    {
        TTutorialEntry e;
        e.line = LineOf(*table);
        TTableReader r(*table, "tutorial", m->file, e.line, errors);
        r.String("name", &e.name, true);
        r.Numbers("player_start", e.start, 3);
        r.Numbers("player_look", e.look, 3);
        int line = e.line;
        if (r.Strings("flares", &e.flares, &line) && e.flares.size() > size_t(kTutorialFlares))
            r.Error(line, "tutorial: at most 3 'flares'");
        r.String("field", &e.field, false);
        r.Integer("step_total", &e.stepTotal, false);
        if (const toml::node* stages = r.Field("stages", false))
        {
            const toml::array* array = stages->as_array();
            // is_array_of_tables must hold before the loop, which dereferences as_table without a
            // test. A list refused here, say one of 49 stages, is not read at all, so e.stages
            // stays empty and the test for at least one stage reports as well.
            if (!array || !array->is_array_of_tables())
                r.Error(LineOf(*stages), "tutorial: 'stages' must be tables ([[tutorial.stages]])");
            else if (array->size() > size_t(kTutorialMaxStages))
                r.Error(LineOf(*stages), "tutorial: at most 48 stages");
            else
                for (const toml::node& stage : *array)
                    e.stages.push_back(ReadStage(*stage.as_table(), m, errors));
        }
        r.Finish();
        if (e.stages.empty())
            r.Error(e.line, "tutorial: needs at least one of [[tutorial.stages]]");
        sTutorialsEntries[m].push_back(e);
    }
}

// Empty text becomes a default TName and does not go through the constructor that takes a string.
TName NameOf(const std::string& text) { return text.empty() ? TName() : TName(text.c_str()); }
}  // namespace

bool ReadTutorialKind(const std::string& kind, const toml::node& node, TManifest* m,
                      std::vector<TContentError>* errors)
{
    if (kind != "tutorial")
        return false;
    ReadTutorials(node, m, errors);
    return true;
}

void ResetTutorialEntries(const TManifest& m) { sTutorialsEntries.erase(&m); }

void CheckTutorialReferences(TManifest* m, std::vector<TContentError>* errors)
{
    auto found = sTutorialsEntries.find(m);
    if (found == sTutorialsEntries.end())
        return;
    const std::set<std::string> nodes = ManifestNodeNames(*m);
    const TReferenceCheck check{*m, errors};
    // Declared outside the loop over tutorials, so a node is counted across all of them: stages of
    // two different tutorials can't share one either.
    std::map<std::string, int> stageNodes;
    auto known = [&](const std::string& name, int line, const char* what) {
        check.Need(nodes, name, line, std::string(what) + ": unknown node");
    };
    for (const TTutorialEntry& e : found->second)
    {
        for (const std::string& flare : e.flares)
            known(flare, e.line, "tutorial");
        known(e.field, e.line, "tutorial");
        for (const TStageEntry& s : e.stages)
        {
            known(s.node, s.line, "tutorial stage");
            known(s.show, s.line, "tutorial stage");
            known(s.hide, s.line, "tutorial stage");
            // The first stage on a node raises its count to 1 and passes; the second makes it 2
            // and is reported at its own line. Stages without a node are left out, or they would
            // count as sharing the empty name.
            if (!s.node.empty() && ++stageNodes[s.node] > 1)
                errors->push_back({m->file, s.line, "tutorial stage: node '" + s.node + "' carries another stage"});
        }
    }
}

void WriteTutorials(const TManifest& m, const std::map<std::string, TNode*>& nodes,
                    std::vector<TClusterManager*>* managers)
{
    auto found = sTutorialsEntries.find(&m);
    if (found == sTutorialsEntries.end() || found->second.empty())
        return;
    // Set once a stage creates an input action; gInputManager joins the managers on that
    // condition.
    bool actions = false;
    int number = 0;
    for (const TTutorialEntry& e : found->second)
    {
        TTutorial* t = AddRecord<TTutorial>(gTutorialManager->aTutorial);
        t->name = NameOf(e.name);
        t->stageCount = int32_t(e.stages.size());
        // Stage indices start at 0, so -1 points at none of them.
        t->currentStageIndex = -1;
        t->pGameField = e.field.empty() ? nullptr : ObjectNamed<TInitialField>(nodes, e.field);
        for (size_t i = 0; i < e.flares.size(); ++i)
            t->aNodeFlare[i] = NodeOf(nodes, e.flares[i]);
        // The fourth component is 1 for a position and 0 for a direction, so that a translation
        // would move the start but not the look.
        t->playerStart = TVector(e.start[0], e.start[1], e.start[2], 1.0f);
        t->playerLook = TVector(e.look[0], e.look[1], e.look[2], 0.0f);
        // With 5 stages, a missing step_total gives 5, step_total = 8 gives 8 and step_total = 0
        // stays 0.
        t->stepTotal = int32_t(e.stepTotal >= 0 ? e.stepTotal : int64_t(e.stages.size()));
        t->number = number++;
        for (size_t k = 0; k < e.stages.size(); ++k)
        {
            const TStageEntry& s = e.stages[k];
            // Stages of all tutorials go into one array of the manager; each tutorial keeps
            // pointers to its own in aStage.
            TTutorialStage* stage = AddRecord<TTutorialStage>(gTutorialManager->aTutorialStage);
            NodeOf(nodes, s.node)->AddObject(stage);
            stage->type = int32_t(s.type);
            stage->flags = uint32_t(s.flags);
            stage->flare = int32_t(s.flare);
            stage->text = NameOf(s.text);
            stage->title = NameOf(s.title);
            stage->time = s.time;
            stage->step = int32_t(s.step);
            stage->location.subKind = int32_t(s.location[0]);
            stage->location.mode = int32_t(s.location[1]);
            stage->location.reference = int32_t(s.location[2]);
            stage->location.radius = s.radius;
            stage->waitDuration = s.wait;
            stage->interactionKind = int32_t(s.interaction[0]);
            stage->interactionSwitch = int32_t(s.interaction[1]);
            stage->actionValue = int32_t(s.actionValue);
            stage->threshold = s.threshold;
            stage->workType = int32_t(s.fieldWork[0]);
            stage->workDivisor = int32_t(s.fieldWork[1]);
            stage->ActionStage.action = NameOf(s.action);
            stage->ActionStage.control = int32_t(s.control);
            stage->ActionStage.count = int32_t(s.inputs.size());
            for (size_t i = 0; i < s.inputs.size(); ++i)
            {
                stage->ActionStage.aInputAction[i] = gInputManager->CreateAction(TName(s.inputs[i].c_str()), 0);
                actions = true;
            }
            // Machines are carried over as names; unlike the flares and the nodes to show or hide,
            // they are not compared with the manifest's nodes.
            stage->machineCount = int32_t(s.machines.size());
            for (size_t i = 0; i < s.machines.size(); ++i)
                stage->machines[i] = NameOf(s.machines[i]);
            stage->pShowNode = s.show.empty() ? nullptr : NodeOf(nodes, s.show);
            stage->pHideNode = s.hide.empty() ? nullptr : NodeOf(nodes, s.hide);
            stage->endCommand = NameOf(s.endCommand);
            // k follows the order of the manifest and stays below the limit of 48 tested in
            // ReadTutorials.
            t->aStage[k] = stage;
        }
    }
    managers->push_back(gTutorialManager);
    if (actions)
        managers->push_back(gInputManager);
}
