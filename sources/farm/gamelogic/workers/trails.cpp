// Trails on a worked field: bands of rows reserved by hired workers, and the progress they book.
#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "farm/gamelogic/workers/aifield.h"

// Reserves a band of rows for a worker and returns its slot, or a negative value when no slot is
// free or the band is unusable. The checks on the rows come before the first write, so a refused
// band leaves the field unchanged.
int TAIField::CreateTrailAtRow(int owner, int work, int direction, int row, float offset, float width)
{
    if (totallength <= 0)
        return 0;
    if (direction == 0)
        direction = 1;
    const int pre = WorkPrerequisite(work);
    int slot = -1;
    for (int i = 0; i < kFieldTrails && slot < 0; ++i)
        if (aTrail[i].owner == -1 || aTrail[i].owner == owner)
            slot = i;
    if (slot < 0)
        return -1;
    int first = row;
    // Rows lie 0.25 m apart, so a width of 3 m gives 12 steps: from row 20 the band is rows 20 to
    // 32 for direction 1, and 8 to 20 after the swap for direction -1.
    int last = int(double(row) + double(direction) * std::ceil(4.0 * double(width)));
    if (last < 0)
        return -1;
    if (last < first)
        std::swap(first, last);
    if (first < 0 || first >= aRow.count)
        return -2;
    TVector e1, e2;
    if (FindRowEnds(float(first) * 0.25f, &e1, &e2) != 0)
        return -2;
    // Row lengths and progress count in units of 2 m, hence the doubling when they are stored in
    // the trail as metres.
    const int length = aRow[first].length;
    const int progress = work >= 0 && work < kFieldWorks ? aRow[first].progress[work] : 0;
    int bad = 0;
    for (int j = first; j <= last; ++j)
    {
        if (j < 0 || j >= aRow.count - 1)
        {
            last = aRow.count - 1;
            break;
        }
        const TAIFieldRow& r = aRow[j];
        if (pre >= 0 && r.progress[pre] < length / 2)
            ++bad;
        // This counts failed conditions, not rows: a row that lacks the preceding work and is
        // already finished adds two. Up to three are tolerated, so a band may overlap a little
        // finished ground.
        if (work >= 0 && work < kFieldWorks && r.progress[work] >= length)
            ++bad;
        if (r.owner >= 0 && r.owner != slot)
            return -2;
    }
    if (bad > 3)
        return -3;
    // Rows store the trail's slot, not the worker's id; the worker is found through
    // aTrail[slot].owner.
    for (int j = first; j <= last; ++j)
        aRow[j].owner = int8_t(slot);
    LogMessage("TAIField::CreateTrailAtRow", "handle %d for ai %d work %d @offset %d:%d dir %d (offset %.1f width %.1f)",
               slot, owner, work, first, last, direction, double(offset), double(width));
    TAITrail& t = aTrail[slot];
    t.owner = owner;
    t.work = work;
    t.direction = direction;
    t.startDistance = float(first) * 0.25f;
    t.offset = offset;
    t.width = width;
    t.workedLength = float(progress * 2);
    t.rowLength = float(length * 2);
    t.firstRow = first;
    t.lastRow = last;
    t.reserved = 0.0f;
    t.startPoint = e1 + Line2 * offset;
    t.endPoint = e2 + Line2 * offset;
    t.startPoint.w = t.endPoint.w = 1.0f;
    t.directionVector = (t.endPoint - t.startPoint).GetNormalized();
    t.directionVector.w = 1.0f;
    // Direction 1 must run along the field's base line and -1 against it. When the row ends come
    // out the other way, vector and ends are turned together, so the trail still leads from
    // startPoint to endPoint.
    if (t.directionVector.Dot(BaseLineDirection) * float(direction) < 0.0f)
    {
        t.directionVector = t.directionVector.GetNegated();
        std::swap(t.startPoint, t.endPoint);
    }
    return slot;
}

// Tries rows in the order set by mode until one yields a trail. For direction -1 on 100 rows, mode
// 1 tries 50 to 99 and mode 2 goes from 99 down to 0; otherwise the scan runs from 0 up. Any
// refusal just moves on to the next row.
int TAIField::FindTrail(int owner, int work, int direction, float offset, float width, int mode)
{
    const int n = aRow.count;
    if (direction == 0)
        direction = 1;
    int from = 0, to = n, step = 1;
    if (mode == 1 && direction == -1)
        from = n / 2;
    else if (mode == 2 && direction == -1)
    {
        from = n - 1;
        to = -1;
        step = -1;
    }
    const bool validWork = work >= 0 && work < kFieldWorks;
    for (int i = from; i != to; i += step)
    {
        const TAIFieldRow& r = aRow[i];
        if (r.owner >= 0 || (validWork && r.progress[work] >= r.length))
            continue;
        const int slot = CreateTrailAtRow(owner, work, direction, i, offset, width);
        if (slot >= 0)
            return slot;
    }
    return -1;
}

// Books the distance driven from the trail's start on every row of the band: 7 m becomes ceil(3.5)
// = 4 units. Returns 1 once all rows are full.
int TAIField::AddTrailProgress(int slot, float metres)
{
    if (slot < 0 || slot >= kFieldTrails || aTrail[slot].owner == -1)
        return 0;
    const TAITrail& t = aTrail[slot];
    if (t.work < 0 || t.work >= kFieldWorks)
        return 0;
    const int u = int(std::ceil(metres * 0.5f));
    int done = 1;
    for (int j = t.firstRow; j <= t.lastRow && j < aRow.count; ++j)
    {
        TAIFieldRow& r = aRow[j];
        uint8_t& p = r.progress[t.work];
        // Progress only grows, and just the increase goes into aProgress, so booking the same
        // distance twice counts once.
        if (u > p)
        {
            const int value = u < r.length ? u : r.length;
            aProgress[t.work] += value - p;
            p = uint8_t(value);
        }
        if (p < r.length)
            done = 0;
    }
    return done;
}

void TAIField::ReleaseTrail(int slot, int complete)
{
    if (slot < 0 || slot >= kFieldTrails || aTrail[slot].owner == -1)
        return;
    TAITrail& t = aTrail[slot];
    // Runs while the trail still has its owner, since AddTrailProgress ignores a free slot. The
    // extra 16 m are 8 units, enough to finish rows up to that much longer than the first; each
    // row is capped at its own length.
    if (complete)
        AddTrailProgress(slot, t.rowLength + 16.0f);
    for (int j = t.firstRow; j <= t.lastRow && j < aRow.count; ++j)
        if (j >= 0)
            aRow[j].owner = -1;
    t.owner = -1;
}

void TAIField::ReleaseOwnerTrails(int owner)
{
    for (int i = 0; i < kFieldTrails; ++i)
        if (aTrail[i].owner == owner)
            ReleaseTrail(i, 0);
}

void TAIField::ResetProgress()
{
    for (TAITrail& t : aTrail)
    {
        std::memset(&t, 0, sizeof(t));
        // Zero would be a valid owner id, so clearing the memory alone would leave the slot taken.
        t.owner = -1;
    }
    std::memset(aProgress, 0, sizeof(aProgress));
    std::memset(aManualProgress, 0, sizeof(aManualProgress));
    for (int i = 0; i < aRow.count; ++i)
    {
        aRow[i].owner = -1;
        std::memset(aRow[i].progress, 0, sizeof(aRow[i].progress));
    }
}

void TAIField::MarkWorksDone(int lastWork)
{
    // lastWork is included; a negative value marks nothing.
    for (int w = 0; w <= lastWork && w < kFieldWorks; ++w)
        for (int i = 0; i < aRow.count; ++i)
        {
            TAIFieldRow& r = aRow[i];
            // The rows' progress only: what trails booked (aProgress) stays as it is.
            if (r.progress[w] < r.length)
                r.progress[w] = r.length;
        }
}

float WorkProgressRatio(const TAIField* field, int work)
{
    if (!field || work < 0 || work >= kFieldWorks)
        return 0.0f;
    // Work 3 returns its booked value as it is; the others are a share of the area, so 2500 booked
    // on a field of 10000 gives 0.25.
    if (work == 3)
        return field->aManualProgress[3];
    // A field without an area (fewer than three corners) has no share worked.
    return field->area > 0.0f ? field->aManualProgress[work] / field->area : 0.0f;
}

void AddManualProgress(TAIField* field, int work, float area)
{
    if (field && work >= 0 && work < kFieldWorks)
        field->aManualProgress[work] += area;
}
