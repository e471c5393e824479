// The crop manager's plants: sowing rows on the ground the terrain reports, growing them day by day,
// taking them with a harvesting tool, the near plants' render lists and the saved clusters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/log.h"
#include "core/system/random.h"
#include "core/system/sync.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/savecontext.h"

TCriticalSection& __CropLock()
{
    // Created at the first call, so the lock is ready for whichever code needs it first.
    static TCriticalSection lock;
    return lock;
}

namespace
{
TCriticalSection& CropLock()
{
    return __CropLock();
}

const TName& GrainName(int k)
{
    static const TName names[4] = {TName("plantproduct.grain.wheat"), TName("plantproduct.grain.corn"),
                                   TName("plantproduct.grain.sunflower"), TName("plantproduct.grain.canola")};
    return names[k];
}

// The achievement counter of sowing a grain ("farming.crop.seedwheat" for wheat).
const TName& SeedCounter(int k)
{
    // In the same order as GrainName, since CountSown uses one index for both.
    static const TName names[4] = {TName("farming.crop.seedwheat"), TName("farming.crop.seedcorn"),
                                   TName("farming.crop.seedsunflower"), TName("farming.crop.seedcanola")};
    return names[k];
}

bool IsGrain(TName seed)
{
    for (int k = 0; k < 4; ++k)
        if (GrainName(k) == seed)
            return true;
    return false;
}

// The chance that a plant takes on a surface kind; Sow drops the spot when its random draw is
// above it. On kind 1 about seven draws in ten pass.
float GrowChance(int kind)
{
    switch (kind)
    {
    case 1:
        return 0.7f;
    case 2:
        return 0.0f;
    case 3:
        return 1.0f;
    default:
        return 0.05f;
    }
}

int StageOf(int age)
{
    // Ages 8 to 11 are stage 0, 12 to 15 stage 1 and 16 to 19 stage 2. From 20 on the stage stays
    // 3, where the division would reach 4 at age 24 and point into the next crop's entries.
    // Callers pass ages of at least kCropVisibleAge.
    return age >= 20 ? 3 : (age - kCropVisibleAge) / 4;
}

float YStep()
{
    const float step = gImposterManager ? gImposterManager->state.step[1] : 0.1f;
    // The step is used as a divisor, so a missing manager or a step that is not positive falls
    // back to 0.1.
    return step > 0.0f ? step : 0.1f;
}

void TransformBox(TCropCluster* c)
{
    c->bounds.Transform(c->box, c->world);
    c->innerBounds = c->bounds;
}

// Distance from a point to an axis-aligned box (0 inside).
float BoxDistance(const TBoundingBox& box, const TVector& p)
{
    float d2 = 0;
    const float* lo = &box.GetMin().x;
    const float* hi = &box.GetMax().x;
    const float* v = &p.x;
    for (int a = 0; a < 3; ++a)
    {
        // Each axis adds its overshoot past the nearer face, or nothing between the faces. A point
        // 3 beyond one face and 4 beyond another is 5 away.
        const float e = v[a] < lo[a] ? lo[a] - v[a] : (v[a] > hi[a] ? v[a] - hi[a] : 0.0f);
        d2 += e * e;
    }
    return std::sqrt(d2);
}

TVector ClusterLocal(const TCropCluster* c, const TVector& p)
{
    // Takes off the translation alone, which is enough because GetCluster gives its clusters a
    // world matrix without rotation or scale.
    return TVector(p.x - c->world.m[3][0], p.y - c->world.m[3][1], p.z - c->world.m[3][2], 1.0f);
}

// The ground under a position: 1 with its surface kind and height, 0 where the terrain has none.
int Ground(const TVector& position, int* kind, float* height)
{
    TTerrainSurface s{-1.0f, 0.0f, 0.0f, 0.0f, nullptr};
    // The outputs are written on success alone; on a 0 the caller's values stay as they were.
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(position, &s, 0, 0, 0) || !s.sample)
        return 0;
    *kind = s.sample->GetSurfaceKind();
    *height = s.height;
    return 1;
}
}  // namespace

void TCropManager::CountSown()
{
    std::vector<std::pair<TName, int>> counted;
    {
        TCriticalSectionLock lock(&CropLock());
        // The counts are taken out under the lock and reported after it is released, so sowing
        // does not wait for the achievements.
        counted.swap(sown);
    }
    static const TName kAllSowing("farming.crop.seed");
    for (const auto& [seed, plants] : counted)
    {
        gAchievementSystem.AddCounter(kAllSowing, float(plants));
        // The crop's own counter where the level's achievements keep one (the demo farm's count all
        // sowing only): a level without it is not told of an undefined counter every frame of sowing.
        for (int k = 0; k < 4; ++k)
            if (GrainName(k) == seed && gAchievementSystem._FindCounter(SeedCounter(k)))
                gAchievementSystem.AddCounter(SeedCounter(k), float(plants));
    }
}

int32_t __CropCellColumn(float x)
{
    // Columns stay within 16 bits either way (kCropWorldLimit), so cell keys stay ints; no number
    // takes the low edge.
    const float limit = kCropWorldLimit / float(kCropClusterSize);
    // Floor rather than truncation keeps the cells even below the start: x = -1024 is column 0, x
    // = -1025 column -1 and x = 0 column 32.
    const float column = std::floor((x + 1024.0f) / float(kCropClusterSize));
    return int32_t(column >= -limit ? (column <= limit ? column : limit) : -limit);
}

int32_t __CropCellKey(float x, float z)
{
    // Columns and rows stay within 31250 either way, less than half of 65536, so two cells cannot
    // share a key even with a negative row. The largest key, 2048031250, still fits in 32 bits.
    return __CropCellColumn(x) * 65536 + __CropCellColumn(z);
}

float __CropFade(float distance, float range)
{
    // For a range of 50 the fade is 1 up to 53.75 and 0 from 58.75; at 56.25 it is 0.5.
    const float full = range + 3.75f, none = range + 5.0f + 3.75f;
    if (distance < full)
        return 1.0f;
    if (distance > none)
        return 0.0f;
    return (none - distance) / (none - full);
}

// Makes a cluster with its two proxies, one for each crop pass, all owned by the manager until
// Clear. The cell map is not touched: GetCluster and OnLoadGame add the key themselves, and a
// cluster without one would miss growth and harvest, which walk the map.
TCropCluster* TCropManager::CreateCluster(const TMatrix& world, const TBoundingBox& box)
{
    TCropCluster* c = new TCropCluster;
    c->world = world;
    c->box = box;
    TransformBox(c);
    clusters.push_back(c);
    static const TName queues[2] = {TName("Normal"), TName("Alpha blend")};
    static const int32_t passes[2] = {kCropNormalPass, kCropAlphaPass};
    for (int k = 0; k < 2; ++k)
    {
        TCropClusterProxy* proxy = new TCropClusterProxy;
        proxy->pCluster = c;
        proxy->flags = passes[k];
        if (TRenderQueue* queue = __FindSceneQueue(queues[k]))
            proxy->SetRenderQueue(queue);
        proxies.push_back(proxy);
    }
    return c;
}

TCropCluster* TCropManager::GetCluster(const TVector& position)
{
    const int32_t key = __CropCellKey(position.x, position.z);
    // The map is a vector sorted by key. The search gives either the cell's cluster or the place
    // where a new one keeps the order, and that place stays valid because CreateCluster leaves the
    // map alone.
    auto it = std::lower_bound(cellMap.begin(), cellMap.end(), key,
                               [](const std::pair<int32_t, TCropCluster*>& e, int32_t k) { return e.first < k; });
    if (it != cellMap.end() && it->first == key)
        return it->second;
    TBoundingBox box;
    // The box is 32 by 32 on the ground and 2 high from the first spot's height. The world matrix
    // has no vertical offset, so the box's heights are world heights.
    box.Set(TVector(0, position.y, 0, 1), TVector(32, position.y + 2, 32, 1));
    TMatrix world = TMatrix::cIdentity;
    // The inverse of the column formula: column 32 starts at 32 x 32 - 1024 = 0.
    world.SetTranslation(TVector(float(__CropCellColumn(position.x) * 32 - 1024), 0,
                                 float(__CropCellColumn(position.z) * 32 - 1024), 1));
    TCropCluster* c = CreateCluster(world, box);
    cellMap.insert(it, {key, c});
    return c;
}

// Returns the number of plants sown, 0 for a row it refuses, and -1 when the seed is not in the
// type table or has no texture. The row runs along the tool's x axis, centred on its origin.
int TCropManager::Sow(const TMatrix& tool, float width, float step, const TVector& jitter, float density, TName seed,
                      int startAge)
{
    TCriticalSectionLock lock(&CropLock());
    int type = -1;
    // The count in the table is raw data, so it is held to the array's size before the search.
    const int n = std::min<int>(std::max<int>(types.count, 0), kCropTypeEntries);
    for (int k = 0; k < n && type < 0; ++k)
        if (types.entries[k].name == seed)
            type = k;
    if (type < 0 || types.entries[type].texture == -1)
        return -1;
    // Written as negated comparisons so that a NaN step or width is refused too. The limit on
    // width / step bounds the loop below.
    if (!(step > 0.0f) || !(width >= 0.0f) || width / step > float(kCropMaxSpots))
    {
        LogError("TCropManager::Sow", "a row of width %g in steps of %g is not sown", double(width), double(step));
        return 0;
    }
    // Keeps the age below the one at which AdvanceGrowth removes plants.
    startAge = std::clamp(startAge, 0, kCropRemoveAge - 1);
    const TVector origin(tool.m[3][0], tool.m[3][1], tool.m[3][2], 1);
    const TVector xAxis(tool.m[0][0], tool.m[0][1], tool.m[0][2], 0);
    const TVector zAxis(tool.m[2][0], tool.m[2][1], tool.m[2][2], 0);
    int count = 0;
    // The far end is left out: a width of 3 in steps of 1 gives spots at -1.5, -0.5 and 0.5.
    for (float o = -width / 2; o < width / 2; o += step)
    {
        if (random() > density)
            continue;
        TVector spot = origin + xAxis * o;
        // The cluster comes from the spot before the jitter, so a plant can stand slightly over
        // its cluster's edge.
        TCropCluster* cluster = GetCluster(spot);
        TMatrix plant;
        plant.SetRotationY(random() * 360.0f);
        // Scales the turned axes by a factor from 0.8 up to about 1.1; the position is set later
        // and is not scaled.
        const float scale = 0.8f + 0.3f * random();
        for (int r = 0; r < 3; ++r)
            for (int a = 0; a < 3; ++a)
                plant.m[r][a] *= scale;
        // Moves the spot by up to the jitter either way along both tool axes: with a jitter of
        // 0.2, a draw of 0.75 gives -0.2 + 0.3 = +0.1.
        spot = spot + xAxis * (-jitter.x + 2.0f * jitter.x * random()) + zAxis * (-jitter.z + 2.0f * jitter.z * random());
        int kind = 0;
        float height = 0.0f;
        if (!Ground(spot, &kind, &height))
            continue;
        if (random() > GrowChance(kind))
            continue;
        if (!IsGrain(seed))
            continue;
        // Counted for the achievements by the main thread's next update.
        auto counted = std::find_if(sown.begin(), sown.end(), [seed](const auto& e) { return e.first == seed; });
        if (counted == sown.end())
            sown.emplace_back(seed, 1);
        else
            ++counted->second;
        // A few random days on top of the start age make the plants of a row change stage on
        // different days.
        const int age = std::min(startAge + int(6.0f * random()), kCropRemoveAge - 1);
        TVector at = spot;
        at.y = height;
        // A plant too young to show is put 100 below the ground instead of being left out;
        // AdvanceGrowth lifts it when it comes up.
        if (age < kCropVisibleAge)
            at.y -= 100.0f;
        plant.SetTranslation(at);
        TCropBillboard b;
        TImposterVertex::SetQuad(b.v, plant, TVector(1, 1, 1, 1), 1.0f, types.entries[type].texture, 0.0f);
        // Cells and records are parallel: the same index is the same plant in both, so they must
        // be added to and removed from together.
        cluster->cells.push_back(b);
        cluster->records.push_back({uint8_t(type), uint8_t(age)});
        cluster->bufferStale = 1;
        ++count;
    }
    return count;
}

void TCropManager::AdvanceGrowth(int days)
{
    TCriticalSectionLock lock(&CropLock());
    // The 100 that Sow lowered young plants by, counted in the height steps of a vertex position
    // and rounded up: a step of 0.1 gives 1000. The raised position is clamped to 16 bits.
    const int rise = int(std::ceil(100.0f / YStep()));
    for (auto& [key, c] : cellMap)
    {
        int changed = 0;
        // The index moves on at the end of the body alone, because a removal puts another plant in
        // the same slot and that one has to be aged as well.
        for (size_t i = 0; i < c->records.size();)
        {
            TCropCell& r = c->records[i];
            const int old = r.age;
            r.age = uint8_t(r.age + days);
            if (r.age >= kCropRemoveAge)
            {
                // The last plant fills the gap, in both arrays alike. This is quick but changes
                // the order, so a plant's index does not last across a growth step.
                c->records[i] = c->records.back();
                c->records.pop_back();
                c->cells[i] = c->cells.back();
                c->cells.pop_back();
                changed = 1;
                continue;
            }
            if (r.age >= kCropVisibleAge)
            {
                const int stage = StageOf(r.age);
                TImposterVertex* v = c->cells[i].v;
                if (stage > 0 || old >= kCropVisibleAge)
                {
                    // The record keeps the crop's first entry and the stage is added to it: type 4
                    // at age 13 is stage 1, entry 5.
                    const int entry = std::min(r.type + stage, kCropTypeEntries - 1);
                    for (int k = 0; k < 6; ++k)
                        v[k].dataIndex = uint8_t(types.entries[entry].texture);
                }
                else
                    for (int k = 0; k < 6; ++k)
                        v[k].position[1] = int16_t(std::clamp(v[k].position[1] + rise, -32768, 32767));
                changed = 1;
            }
            ++i;
        }
        // Plants that merely aged underground leave the drawn vertices as they were, so the copy
        // is not rebuilt for them.
        if (changed)
            c->bufferStale = 1;
    }
}

// Takes the plants inside the tool's box and returns how many. The name is that of the first plant
// taken, even if other crops follow, and stays empty when none is.
int TCropManager::Harvest(const TMatrix& tool, const TBoundingBox& box, TName* outName)
{
    TCriticalSectionLock lock(&CropLock());
    *outName = TName();
    const TVector size = box.GetMax() - box.GetMin();
    // A rough reach for skipping whole clusters: half the box's diagonal plus 2. A box of 4 x 2 x
    // 4 has a diagonal of 6 and reaches 5.
    const float margin = 0.5f * std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z) + 2.0f;
    const TVector toolAt(tool.m[3][0], tool.m[3][1], tool.m[3][2], 1);
    TMatrix inverse;
    // Plants are brought into the tool's frame, where its box is aligned with the axes and six
    // comparisons are enough.
    inverse.SetInverse(tool);
    const TVector& lo = box.GetMin();
    const TVector& hi = box.GetMax();
    int count = 0;
    for (auto& [key, c] : cellMap)
    {
        if (BoxDistance(c->box, ClusterLocal(c, toolAt)) > margin)
            continue;
        int taken = 0;
        for (size_t i = 0; i < c->cells.size(); ++i)
        {
            TImposterVertex* v = c->cells[i].v;
            // A zero alpha marks a plant already taken, so a second pass of the tool does not
            // count it again.
            if (!v[0].color[3])
                continue;
            const TVector p = inverse.TransformPoint(v[0].GetPosition());
            if (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y || p.z < lo.z || p.z > hi.z)
                continue;
            if (!outName->value)
                *outName = types.entries[std::min<int>(c->records[i].type, kCropTypeEntries - 1)].name;
            // The plant is hidden rather than removed: its cell and record stay and keep ageing
            // until AdvanceGrowth drops them. Indices held by the render lists are therefore not
            // shifted by a harvest.
            for (int k = 0; k < 6; ++k)
                v[k].color[3] = 0;
            ++taken;
        }
        if (taken)
            c->bufferStale = 1;
        count += taken;
    }
    return count;
}

// Takes the proxies out of their render queues but keeps them alive; Clear deletes them
// afterwards.
void TCropManager::DetachProxies()
{
    for (TCropClusterProxy* proxy : proxies)
    {
        proxy->_RemoveFromRenderQueue();
        proxy->pRenderQueue = nullptr;
    }
}

void TCropManager::Clear()
{
    TCriticalSectionLock lock(&CropLock());
    // The queues must let go of the proxies before these are deleted, and the proxies go before
    // the clusters they point to.
    DetachProxies();
    for (TCropClusterProxy* proxy : proxies)
        delete proxy;
    proxies.clear();
    for (TCropCluster* c : clusters)
        delete c;
    clusters.clear();
    imposterList.clear();
    cellMap.clear();
    // The lists hold cluster pointers in their entries and near arrays, so both are emptied along
    // with the clusters.
    for (TCropRenderList& l : lists)
    {
        l.count = 0;
        l.first = nullptr;
        l.nearCount = 0;
        l.head = l.tail = -1;
    }
}

// The result refers to the cluster's own buffer, so it holds until the next rebuild or until
// Clear.
const std::vector<TImposterVertex>& TCropManager::ClusterVertices(TCropCluster* c)
{
    TCriticalSectionLock lock(&CropLock());
    if (c->bufferStale)
    {
        // Billboards are six vertices each with nothing between them, so the cells copy straight
        // into a flat vertex array.
        c->buffer.resize(c->cells.size() * 6);
        if (!c->cells.empty())
            std::memcpy(c->buffer.data(), c->cells.data(), c->cells.size() * sizeof(TCropBillboard));
        c->bufferStale = 0;
    }
    return c->buffer;
}

// Collects into the drawn list's near array. After the next SwapRenderLists that list is the back
// one, and BuildNearPlants turns the clusters gathered here into entries.
void TCropManager::ListNearCluster(TCropCluster* c, const TVector& camera, float range)
{
    TCropRenderList& l = lists[drawn];
    // The flag stops a cluster from being added again by its second proxy or by another pass.
    if (c->listed[drawn] || BoxDistance(c->box, ClusterLocal(c, camera)) > range + 5.0f)
        return;
    if (l.nearCount >= kCropMaxNearClusters)
        return;
    c->listed[drawn] = 1;
    l.near[l.nearCount++] = c;
}

// Fills the back list from the clusters gathered while it was the drawn one. SwapRenderLists has
// to run first, since it empties the entries that this appends to.
void TCropManager::BuildNearPlants(const TVector& camera, float range)
{
    const int back = drawn ^ 1;
    TCropRenderList& l = lists[back];
    for (int n = 0; n < l.nearCount; ++n)
    {
        TCropCluster* c = l.near[n];
        // Locked for one cluster at a time, so sowing and drawing can get in between clusters.
        TCriticalSectionLock lock(&CropLock());
        // The flag is freed here so that the cluster can be gathered again the next time this list
        // is drawn.
        c->listed[back] = 0;
        for (size_t i = 0; i < c->cells.size() && l.count < kCropMaxPlantEntries; ++i)
        {
            const TImposterVertex& v = c->cells[i].v[0];
            const TVector d = v.GetPosition() - camera;
            const float fade = __CropFade(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), range);
            if (fade <= 0.0f)
                continue;
            TCropPlantEntry& e = l.entries[l.count];
            // The fade is rounded to a byte: 0.5 becomes 128. A harvested plant keeps an entry but
            // with alpha 0.
            const uint32_t alpha = v.color[3] ? uint32_t(fade * 255.0f + 0.5f) : 0u;
            e.colour = uint32_t(v.color[0]) | uint32_t(v.color[1]) << 8 | uint32_t(v.color[2]) << 16 | alpha << 24;
            e.cell = int32_t(i);
            e.next = -1;
            e.cluster = c;
            // Entries are chained by index in the order they are found. The first one also names
            // the cluster whose proxy sets off the drawing in RenderProxy.
            if (l.tail >= 0)
                l.entries[l.tail].next = l.count;
            else
            {
                l.head = l.count;
                l.first = c;
            }
            l.tail = l.count++;
        }
    }
}

void TCropManager::SwapRenderLists()
{
    // The list just built becomes the drawn one, and the one drawn until now is emptied for the
    // next build.
    drawn ^= 1;
    TCropRenderList& front = lists[drawn];
    // The new front list starts gathering afresh; its flags are cleared here as well in case no
    // build ran since they were set.
    for (int n = 0; n < front.nearCount; ++n)
        front.near[n]->listed[drawn] = 0;
    front.nearCount = 0;
    // Its near clusters are left in place on purpose: they are the input of the next
    // BuildNearPlants.
    TCropRenderList& back = lists[drawn ^ 1];
    back.count = 0;
    back.head = back.tail = -1;
    back.first = nullptr;
}

namespace
{
int WriteBox(TGameSaveContext* context, const TBoundingBox& box)
{
    return context->GetStream()->Write(&box, 64) == 64 ? 0 : 1;
}

int ReadBox(TGameSaveContext* context, TBoundingBox* box)
{
    TBoundingBox read;
    // Read into a temporary, so a short read leaves the caller's box as it was.
    if (context->GetStream()->Read(&read, 64) != 64)
        return 1;
    box->Set(read.GetMin(), read.GetMax());
    return 0;
}

int SaveFailed(const char* what)
{
    return __FieldsSaveFailed("TCropManager::OnSaveGame", what);
}

int LoadFailed(TGameSaveContext* context, const char* what)
{
    return __FieldsLoadFailed(context, "TCropManager::OnLoadGame", what);
}
}  // namespace

int __FieldsSaveFailed(const char* method, const char* what)
{
    LogError(method, "save context write error (%s)", what);
    return 1;
}

int __FieldsLoadFailed(TGameSaveContext* context, const char* method, const char* what)
{
    LogError(method, "load context read error (%s)", what);
    context->SetError(kSaveErrorShortRead);
    return 1;
}

// The order of the fields is the save format and must match OnLoadGame step for step. Cell keys,
// proxies and vertex buffers are not written, because loading makes them again.
int TCropManager::OnSaveGame(TGameSaveContext* context)
{
    TCriticalSectionLock lock(&CropLock());
    if (context->WriteInt(int32_t(clusters.size())))
        return SaveFailed("ncluster");
    for (TCropCluster* c : clusters)
    {
        if (context->WriteMatrix(c->world))
            return SaveFailed("cc->World");
        if (WriteBox(context, c->box))
            return SaveFailed("cc->Box");
        if (WriteBox(context, c->innerBounds))
            return SaveFailed("cc->InnerBounds");
        if (WriteBox(context, c->bounds))
            return SaveFailed("cc->Bounds");
        if (context->WriteInt(c->nvegi))
            return SaveFailed("cc->nvegi");
        if (context->WriteInt(c->renderdataoffset))
            return SaveFailed("cc->renderdataoffset");
        // One count covers both arrays, which relies on cells and records having equal length.
        const int32_t num = int32_t(c->cells.size());
        if (context->WriteInt(num))
            return SaveFailed("num");
        context->GetStream()->Write(c->cells.data(), num * int(sizeof(TCropBillboard)));
        context->GetStream()->Write(c->records.data(), num * int(sizeof(TCropCell)));
    }
    return 0;
}

int TCropManager::OnLoadGame(TGameSaveContext* context)
{
    Clear();
    TStream* stream = context->GetStream();
    // In 64 bits, so the size checks below cannot overflow when a damaged count is multiplied.
    const auto left = [stream]() { return int64_t(stream->GetSize()) - int64_t(stream->GetPosition()); };
    int32_t ncluster = 0;
    if (context->ReadInt(&ncluster))
        return LoadFailed(context, "ncluster");
    // A cluster takes at least 16 x 4 + 3 x 64 + 3 x 4 bytes.
    if (ncluster < 0 || int64_t(ncluster) * 268 > left())
        return LoadFailed(context, "ncluster");
    const int typeLimit = std::min<int>(std::max<int>(types.count, 0), kCropTypeEntries);
    for (int32_t k = 0; k < ncluster; ++k)
    {
        TMatrix world;
        TBoundingBox box;
        if (context->ReadMatrix(&world))
            return LoadFailed(context, "mtx");
        // Written so that a NaN fails as well. The limit keeps the cluster's column and row within
        // what a cell key can hold.
        if (!(std::fabs(world.m[3][0]) <= kCropWorldLimit && std::fabs(world.m[3][2]) <= kCropWorldLimit &&
              std::isfinite(world.m[3][1])))
            return LoadFailed(context, "mtx");
        if (ReadBox(context, &box))
            return LoadFailed(context, "box");
        // The cluster belongs to the manager from here on, so a later read failure does not leak
        // it; the next Clear frees it.
        TCropCluster* c = CreateCluster(world, box);
        // The corner falls in the cluster's own cell: a corner at x = 0 is column 32, the same as
        // for a plant at x = 31.
        const int32_t key = __CropCellKey(world.m[3][0], world.m[3][2]);
        auto it = std::lower_bound(cellMap.begin(), cellMap.end(), key,
                                   [](const std::pair<int32_t, TCropCluster*>& e, int32_t v) { return e.first < v; });
        cellMap.insert(it, {key, c});
        if (ReadBox(context, &c->innerBounds))
            return LoadFailed(context, "cc->InnerBounds");
        if (ReadBox(context, &c->bounds))
            return LoadFailed(context, "cc->Bounds");
        // Both world boxes are made 30 high from their floor, whatever height was saved; the box
        // in the cluster's frame keeps its own.
        TVector top = c->innerBounds.GetMax();
        top.y = c->innerBounds.GetMin().y + 30.0f;
        c->innerBounds.Set(c->innerBounds.GetMin(), top);
        top = c->bounds.GetMax();
        top.y = c->bounds.GetMin().y + 30.0f;
        c->bounds.Set(c->bounds.GetMin(), top);
        if (context->ReadInt(&c->nvegi))
            return LoadFailed(context, "cc->nvegi");
        if (context->ReadInt(&c->renderdataoffset))
            return LoadFailed(context, "cc->renderdataoffset");
        int32_t num = 0;
        if (context->ReadInt(&num))
            return LoadFailed(context, "num");
        // A plant takes 96 + 2 bytes. Checking this against the rest of the stream before the
        // resize keeps a damaged count from asking for a huge allocation.
        if (num < 0 || int64_t(num) * 98 > left())
            return LoadFailed(context, "num");
        c->cells.resize(num);
        c->records.resize(num);
        if (stream->Read(c->cells.data(), num * 96) != num * 96 ||
            stream->Read(c->records.data(), num * 2) != num * 2)
            return LoadFailed(context, "num");
        // Growth reaches the entry three after the type, so all four stages must be in the table:
        // with 8 entries, type 4 passes (4 + 3 = 7) and type 5 is refused.
        for (const TCropCell& r : c->records)
            if (r.type + 3 >= typeLimit)
            {
                LogError("TCropManager::OnLoadGame", "crop type %d is not in the type table", int(r.type));
                context->SetError(kSaveErrorShortRead);
                return 1;
            }
        c->bufferStale = 1;
    }
    return 0;
}
