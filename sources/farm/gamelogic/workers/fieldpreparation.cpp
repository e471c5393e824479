// Field preparation runners: the works marked done at once, then the row lines worked, levelled and
// sown a limited distance a frame.
#include <algorithm>
#include <cmath>

#include "core/system/log.h"
#include "core/system/random.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/workers/aifield.h"
#include "farm/gamelogic/workers/aisystem.h"
#include "farm/gamelogic/workers/fieldpreparation.h"

namespace
{
// Carries fields through working, levelling and sowing over many frames, with one runner per job
// in a shared list. Start appends a runner, and UpdateAll calls Step on it, which does a slice of
// the current phase and keeps its place in index and distance. NeedLines fetches the row lines
// when a phase begins and EndPhase drops them, so each phase has lines at its own spacing. Points
// lie in pairs, two to a line. A runner holds a bare field pointer, so EndField or EndAll must run
// before the next update once a field is gone.
constexpr float kWorkSpacing = 0.25f, kWorkStep = 0.05f, kJitter = 0.02f;
// 40 passes of 0.05 m move a runner at most 2 m along its line in one call.
constexpr int kWorkPassesPerFrame = 40;
// Counted in points: after the line at points 0 and 1 comes the one at 4 and 5. At 0.25 m spacing
// the worked lines lie 0.5 m apart.
constexpr int kWorkLineStride = 4;  // every second line (the lines go back and forth)
// The levelling box is 4 m across, which is also the distance between levelled lines (every second
// one at 2 m), so neighbouring strips meet.
constexpr float kLineSpacing = 2.0f, kLevelStep = 0.1f, kBoxHalfSize = 2.0f;
constexpr float kSowStep = 0.6f, kSowWidth = 2.0f, kSowPerFrame = 20.0f;
constexpr float kToolContact = 10.0f;

TDynamicTerrain* Terrain()
{
    return gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
}

// The terrain's height under the point (the point unchanged where the terrain has none).
TVector OnGround(TVector at)
{
    TTerrainSurface surface{-1.0f, 0.0f, 0.0f, 0.0f, nullptr};
    if (gDynamicTerrainManager && gDynamicTerrainManager->GetHeightAt(at, &surface, 0, 0, 0))
        at.y = surface.height;
    return at;
}

TVector Jitter()
{
    return TVector(gRandom.GetFloatRange(-kJitter, kJitter), gRandom.GetFloatRange(-kJitter, kJitter),
                   gRandom.GetFloatRange(-kJitter, kJitter), 0.0f);
}

// A tool matrix whose z axis runs along the line with the world's up axis, placed at the point.
TMatrix Tool(const TVector& along, const TVector& at)
{
    TMatrix tool = TMatrix::cIdentity;
    tool.SetAxes(along, TVector(0, 1, 0, 0));
    // The w is set to 1 here, whatever the sums of points, directions and jitter left in it.
    tool.SetTranslation(TVector(at.x, at.y, at.z, 1));
    return tool;
}

// The unit direction and length of the line from a to b.
float Direction(const TVector& a, const TVector& b, TVector* d)
{
    const TVector v = b - a;
    // A zero length would divide by 0, so such a line gets the z axis; the callers' loops then run
    // zero times, as distance < length fails at once.
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    *d = length > 0.0f ? TVector(v.x / length, v.y / length, v.z / length, 0) : TVector(0, 0, 1, 0);
    return length;
}
}  // namespace

void TAISystem::QueueFieldJob(TAIField* field, int firstPhase, int lastPhase, TName crop, int sowValue)
{
    TFieldPreparation::Start(field, firstPhase, lastPhase, crop, sowValue);
}

void TAISystem::UpdateJobs()
{
    TFieldPreparation::UpdateAll();
}

std::vector<TFieldPreparation>& TFieldPreparation::Runners()
{
    static std::vector<TFieldPreparation> runners;
    return runners;
}

void TFieldPreparation::Start(TAIField* field, int firstPhase, int lastPhase, TName crop, int sowValue)
{
    if (lastPhase < 0 || !field)
        return;
    // Works past 5 do not exist: their progress would land in the next row's bytes.
    lastPhase = std::min<int>(lastPhase, kPreparationDone);
    field->MarkWorksDone(lastPhase);
    // The values follow the order of the struct's fields, so the two must change together. Empty
    // lines make the first NeedLines build them.
    Runners().push_back({lastPhase, crop, field, {}, firstPhase, 0, 0.0f, sowValue});
}

void TFieldPreparation::UpdateAll()
{
    std::vector<TFieldPreparation>& runners = Runners();
    if (runners.empty())
        return;
    for (size_t i = 0; i < runners.size();)
    {
        // This reference points into the vector, so nothing reached from Step may start or end a
        // runner.
        TFieldPreparation& r = runners[i];
        r.Step();
        const bool over = r.phase > r.lastPhase || r.phase >= kPreparationDone;
        // EndPhase leaves index 0 and no lines, so 0 >= 0 holds right after a phase ends. With
        // lastPhase 0, the end of the work sets phase 1 and the runner goes in the same call.
        if (over && r.index >= int(r.lines.size()))
        {
            // The last runner fills the gap, so order is not kept: A, B, C with A over becomes C,
            // B.
            r = std::move(runners.back());
            runners.pop_back();
            continue;  // the runner moved into this place is stepped too
        }
        ++i;
    }
}

void TFieldPreparation::EndField(const TAIField* field)
{
    std::vector<TFieldPreparation>& runners = Runners();
    // The field is compared by address only and not read.
    runners.erase(std::remove_if(runners.begin(), runners.end(),
                                 [field](const TFieldPreparation& r) { return r.field == field; }),
                  runners.end());
}

void TFieldPreparation::EndAll()
{
    Runners().clear();
}

void TFieldPreparation::EndPhase(int nextPhase)
{
    // Empty lines are the signal for NeedLines to build new ones; left in place, they would carry
    // the old spacing into the next phase.
    lines.clear();
    index = 0;
    distance = 0.0f;
    phase = nextPhase;
}

bool TFieldPreparation::NeedLines(float spacing, int nextPhase)
{
    if (lines.empty())
    {
        // Any result but 0 counts as failure, and points already added are dropped so that no
        // partial set is worked.
        if (field->BuildRowLines(spacing, lines) != 0)
            lines.clear();
        index = 0;
        distance = 0.0f;
    }
    // True promises the caller that lines[index] and lines[index + 1] both exist.
    if (index + 1 < int(lines.size()))
        return true;
    if (lines.size() < 2)
        LogError("TFieldPreparation::Step", "the field has no row lines at %g m: work %d is skipped", double(spacing),
                 int(phase));
    EndPhase(nextPhase);
    return false;
}

void TFieldPreparation::Step()
{
    switch (phase)
    {
    case kPreparationWork:
    {
        if (!NeedLines(kWorkSpacing, kPreparationLevel))
            return;
        TDynamicTerrain* terrain = Terrain();
        if (!terrain)
        {
            EndPhase(kPreparationLevel);
            return;
        }
        // Worked from the line's second point back to its first.
        TVector d;
        const TVector from = lines[index + 1];
        const float length = Direction(from, lines[index], &d);
        // distance survives between calls, so a long line resumes where the last call stopped: 5 m
        // takes three calls.
        for (int passes = 0; distance < length; )
        {
            // The height is looked up for each pass, while levelling and sowing keep to the
            // straight line between the two points.
            const TVector at = OnGround(from + d * distance + Jitter());
            terrain->ApplyTool(Tool(d, at), kToolContact, 0, 1);
            distance += kWorkStep;
            if (++passes >= kWorkPassesPerFrame)
                return;
        }
        index += kWorkLineStride;
        distance = 0.0f;
        if (index >= int(lines.size()))
            EndPhase(kPreparationLevel);
        return;
    }
    case kPreparationLevel:
    {
        if (!NeedLines(kLineSpacing, kPreparationSow))
            return;
        TDynamicTerrain* terrain = Terrain();
        if (!terrain)
        {
            EndPhase(kPreparationSow);
            return;
        }
        TVector d;
        const TVector from = lines[index];
        const float length = Direction(from, lines[index + 1], &d);
        TBoundingBox box;
        box.Set(TVector(-kBoxHalfSize, -kBoxHalfSize, -kBoxHalfSize, 1), TVector(kBoxHalfSize, kBoxHalfSize, kBoxHalfSize, 1));
        // A whole line is levelled in one call, with no limit per frame: 50 m means about 500 box
        // passes.
        for (distance = 0.0f; distance < length; distance += kLevelStep)
        {
            terrain->ApplyBox(Tool(d, from + d * distance + Jitter()), kToolContact, box, 0.2f, 1.0f, 0);
            terrain->UpdateChanges(0.1f);
        }
        index += kWorkLineStride;
        distance = 0.0f;
        if (index >= int(lines.size()))
            EndPhase(kPreparationSow);
        return;
    }
    case kPreparationSow:
    {
        if (!crop)
        {
            EndPhase(kPreparationDone);
            return;
        }
        if (NeedLines(kLineSpacing, kPreparationDone))
        {
            TVector d;
            const TVector from = lines[index];
            const float length = Direction(from, lines[index + 1], &d);
            float sown = 0.0f;
            bool lineDone = true;
            for (; distance < length; distance += kSowStep)
            {
                // sown counts this call only. 33 steps make 19.8 m, so a 34th is sown and the call
                // stops at 20.4 m. The break skips the loop's increment, so the next call starts
                // at the point not yet sown.
                if (sown >= kSowPerFrame)
                {
                    lineDone = false;
                    break;
                }
                gCropManager->Sow(Tool(d, from + d * distance), kSowWidth, kSowStep, TVector(0, 0, 0, 0), 1.0f, crop,
                                  sowValue);
                sown += kSowStep;
            }
            if (lineDone)
            {
                // Sowing takes every line, not every second one: the strip is 2 m wide and the
                // lines are 2 m apart.
                index += 2;
                distance = 0.0f;
                if (index >= int(lines.size()))
                    EndPhase(kPreparationDone);
            }
        }
        gCropManager->AdvanceGrowth(0);
        return;
    }
    default:
        // Phases 3 and 4 have no step of their own, so a runner that starts there ends on its
        // first call.
        EndPhase(kPreparationDone);
        return;
    }
}
