// The information pages the debug manager draws over the finished scene.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/system/core.h"
#include "core/system/memory.h"
#include "core/system/timer.h"
#include "engine/console/debug.h"
#include "engine/console/multiplayerinfo.h"
#include "engine/console/overlaycanvas.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/light.h"
#include "engine/render/prop.h"
#include "engine/render/rendermanager.h"
#include "engine/render/rendertarget.h"
#include "engine/render/renderscene.h"
#include "engine/render/skeleton.h"
#include "engine/system/node.h"
#include "engine/system/resource.h"

namespace
{
// Components run red, green, blue, alpha from 0 to 1, the order PackARGB below also reads.
const float kWhite[4] = {1, 1, 1, 1};
const float kBlack[4] = {0, 0, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kLightGrey[4] = {0.941f, 0.941f, 0.941f, 1};

// Indexed by the number TResource::GetType returns, so the order must follow the type numbers. The
// extra last entry names the row of sums that _DrawResources keeps at index kDebugResourceTypes.
const char* const kResourceRowNames[kDebugResourceTypes + 1] = {
    "Unknown",     "System",      "Mesh",    "Collision", "DynamicMesh", "Texture",      "Render target",
    "Material",    "Shader",      "Skeleton", "Animation", "Script",     "Sound",        "SoundGroup",
    "SoundGeometry", "SoundReverb", "SoundLibrary", "Movie", "Decal",   "User1",        "User2",
    "User3",       "User4",       "Total"};

// Formats into a buffer of the frame: texts are drawn before the next page formats.
const char* Format(char* buffer, int size, const char* format, ...)
{
    // Text that does not fit is cut to size - 1 characters and still ends in a zero. Callers reuse
    // one local buffer for text after text, so each result must be drawn before the next call with
    // the same buffer.
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, size_t(size), format, args);
    va_end(args);
    return buffer;
}

// Text at a point, left-aligned, or right-aligned ending at x.
void Print(float x, float y, const float color[4], const char* text)
{
    gOverlayCanvas->WriteText(x, y, color, text, kOverlayAlignLeft);
}
void PrintRight(float x, float y, const float color[4], const char* text)
{
    gOverlayCanvas->WriteText(x, y, color, text, kOverlayAlignRight);
}

// Clock for the timed parts of the pages: the ten second deadlines of the performance page, the
// traffic rates and the resource refresh. Without a timer it stands still at 0, so no interval
// passes.
float Now()
{
    return gTimer ? float(gTimer->GetRealTime()) : 0.0f;
}
}  // namespace

// Both ends of the range are checked; kDebugResourceTypes itself is valid and gives the name of
// the row of sums. Other numbers give an empty text, not null, so the result can go straight to a
// format.
const char* __ResourceRowName(int row)
{
    return row >= 0 && row <= kDebugResourceTypes ? kResourceRowNames[row] : "";
}

// Results rotate through four static buffers, so a returned text stays intact for three further
// calls and the fourth overwrites it. The buffers and the index are shared without a lock, so
// calls must not overlap on several threads. Units change at decimal limits but divide by powers
// of 1024: 9999 gives "9999 b", 20480 gives "20.0 kb" and 10485760 gives "10.00 Mb".
const char* __FormatSize(float bytes)
{
    static char buffers[4][48];
    static int next = 0;
    char* out = buffers[next];
    next = (next + 1) % 4;
    char number[32];
    if (bytes < 10000.0f)
    {
        snprintf(number, sizeof(number), "%.0f", bytes);
        snprintf(out, 48, "%s b", number);
    }
    else if (bytes < 10000000.0f)
    {
        snprintf(number, sizeof(number), "%.1f", bytes / 1024.0f);
        snprintf(out, 48, "%s kb", number);
    }
    else
    {
        snprintf(number, sizeof(number), "%.2f", bytes / 1048576.0f);
        snprintf(out, 48, "%s Mb", number);
    }
    return out;
}

// Draws the text five times: four black copies shifted by 2 left, right, up and down, then the
// coloured one. The coloured copy must come last, or the black ones would cover it. Text beyond
// 1023 characters is cut.
void TDebugManager::_PrintOutlined(float x, float y, const float color[4], const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Print(x - 2, y, kBlack, text);
    Print(x + 2, y, kBlack, text);
    Print(x, y - 2, kBlack, text);
    Print(x, y + 2, kBlack, text);
    Print(x, y, color, text);
}

// ---------------------------------------------------------------------------
// Prop pools

void TDebugManager::_DrawProps()
{
    if (!gPropManager)
        return;
    // Rows alternate between grey and white to keep neighbouring pools apart; the state colours
    // below replace that choice.
    static const float kGrey[4] = {0.627f, 0.627f, 0.627f, 1};
    int width = 0, height = 0;
    __GetOverlayDeviceSize(&width, &height);
    gOverlayCanvas->SetFont("Arial", 10);
    char text[160];
    float x = 10.0f, y = 75.0f;
    for (int i = 0; i < gPropManager->pools.GetCount(); ++i)
    {
        const TPropDataPool* pool = gPropManager->pools[i];
        const int stored = pool->unused4192, inView = pool->inViewCount;
        const float* color = (i & 1) ? kWhite : kGrey;
        // Blue marks a pool whose in-view count has reached its stored count. The test for 0 comes
        // second and wins, so a pool with 0 stored and 0 in view is black, not blue.
        if (inView >= stored)
            color = kBlue;
        if (inView == 0)
            color = kBlack;
        Print(x, y, color, Format(text, sizeof(text), "%d %s", i, pool->name.value ? pool->name.GetString() : ""));
        // The four columns are index and name, props in use, props stored and props in view. In
        // use is stored minus free: 100 stored with 30 free prints 70.
        Print(x + 150, y, color, Format(text, sizeof(text), "%d", stored - pool->freeCount));
        Print(x + 175, y, color, Format(text, sizeof(text), "%d", stored));
        Print(x + 200, y, color, Format(text, sizeof(text), "%d", inView));
        y += 9.0f;
        // Starts a new column 250 to the right once the next row would come within 50 of the
        // bottom edge. With a height of 720 the last row of a column is the last one at or above
        // 670.
        if (y > float(height) - 50.0f)
        {
            x += 250.0f;
            y = 75.0f;
        }
    }
}

// ---------------------------------------------------------------------------
// Performance

void TDebugManager::_DrawPerformance()
{
    char text[256];
    float phases[5] = {};
    // The callback is optional. Without it the phases stay 0, and the guard on total then prints 0
    // fps instead of dividing by zero. With phases adding up to 20 ms the line shows 50 fps.
    if (gOverlayLink.getPhaseTimes)
        gOverlayLink.getPhaseTimes(phases);
    const float total = phases[0] + phases[1] + phases[2] + phases[3] + phases[4];
    _PrintOutlined(340, 55, kWhite, "Sytem perf info %.2f ms (s%.2f u%.2f r%.2f p%.2f f%.2f) %.2f fps", total,
                   phases[0], phases[1], phases[2], phases[3], phases[4], total > 0.0f ? 1000.0f / total : 0.0f);
    _PrintOutlined(10, 70, kWhite, "manager");
    _PrintOutlined(280, 70, kWhite, "update");
    _PrintOutlined(340, 70, kWhite, "render");
    _PrintOutlined(400, 70, kWhite, "thread update");
    _PrintOutlined(620, 70, kWhite, "render stats");

    const float now = Now();
    float processor[16] = {};
    float updateSum = 0.0f, renderSum = 0.0f;
    int rows = 0;
    const int count = gManagerManager->GetManagerCount();
    // The second limit keeps i inside managerDeadline, which is indexed by manager number.
    for (int i = 0; i < count && i < kManagerMaxManagers; ++i)
    {
        TManager* manager = gManagerManager->GetManager(i);
        const bool active = manager->lastUpdateTime >= 0.01f || manager->renderTime >= 0.01f ||
                            manager->lastWorkerUpdateTime >= 0.01f;
        // Each active frame pushes the deadline 10 seconds ahead. A manager last active at time
        // 100 therefore stays listed in red, by name alone, until 110 and then drops out, which
        // keeps rows from flickering when work comes and goes.
        if (active)
            managerDeadline[i] = now + 10.0f;
        else if (now >= managerDeadline[i])
            continue;
        const float y = 85.0f + 15.0f * float(rows++);
        Print(10, y, active ? kWhite : kRed, manager->GetName());
        if (!active)
            continue;
        updateSum += manager->lastUpdateTime;
        renderSum += manager->renderTime;
        // Times up to 0.009 leave the cell blank although they were added to the sums above, so
        // the total can be slightly more than the visible cells.
        if (manager->lastUpdateTime > 0.009f)
            Print(280, y, kWhite, Format(text, sizeof(text), "%.2fms", manager->lastUpdateTime));
        if (manager->renderTime > 0.009f)
            Print(340, y, kWhite, Format(text, sizeof(text), "%.2fms", manager->renderTime));
        if (manager->workerNumber > 0)
        {
            // The mask keeps the index inside processor's 16 entries whatever the worker number;
            // worker 17 would be counted under CPU 1.
            const int cpu = manager->assignedWorker & 15;
            processor[cpu] += manager->lastWorkerUpdateTime;
            _PrintOutlined(400, y, kWhite, "%.2fms (CPU%d i%d)", manager->lastWorkerUpdateTime, cpu,
                           manager->workerNumber);
        }
        const int32_t* c = manager->statistics ? manager->statistics->counter : nullptr;
        // The statistics pointer may be null. The text depends on target changes, batches or
        // dynamic batches alone, so a manager whose other counters moved while these three are 0
        // shows nothing here.
        if (c && (c[kRenderCounterTargetChanges] || c[kRenderCounterBatches] || c[kRenderCounterDynamicBatches]))
            _PrintOutlined(620, y, kWhite, "rt%d b%d f%d v%d tx%d vs%d ps%d", c[kRenderCounterTargetChanges],
                           c[kRenderCounterBatches], c[kRenderCounterFaces], c[kRenderCounterVertices],
                           c[kRenderCounterTextures], c[kRenderCounterVertexShaders], c[kRenderCounterPixelShaders]);
    }
    // Finds the processor with the largest summed time, or leaves -1 when none did any work. The
    // comparison is strict, so the lowest number wins a tie.
    int busiest = -1;
    for (int p = 0; p < 16; ++p)
        if (processor[p] != 0.0f && (busiest < 0 || processor[p] > processor[busiest]))
            busiest = p;
    // Both positions follow from the row count. With 4 rows the last manager is at 130, the total
    // line at 150 and the first processor line at 170.
    float y = 80.0f + 15.0f * float(rows + 2);
    for (int p = 0; p < 16; ++p)
        if (processor[p] != 0.0f)
        {
            _PrintOutlined(480, y, p == busiest ? kRed : kBlue, "%.2fms (CPU %d)", processor[p], p);
            y += 15.0f;
        }
    const float totalY = 75.0f + 15.0f * float(rows + 1);
    Print(10, totalY, kWhite, "Total");
    Print(280, totalY, kWhite, Format(text, sizeof(text), "%.2fms", updateSum));
    Print(340, totalY, kWhite, Format(text, sizeof(text), "%.2fms", renderSum));
    // The thread column ends in the busiest processor's time, not a sum: 4 ms on CPU 1 and 6 ms on
    // CPU 2 print 6.00ms.
    Print(480, totalY, kWhite, Format(text, sizeof(text), "%.2fms", busiest >= 0 ? processor[busiest] : 0.0f));

    // Video memory by kind (the device manager's counters), then the engine's own allocations.
    const int32_t* memory = gDeviceManager ? gDeviceManager->GetVideoMemoryUsage() : nullptr;
    static const int32_t kNone[10] = {};
    // The zero table stands in when there is no device manager or it returns no counters, so the
    // ten lines are still drawn, with 0.00MB.
    if (!memory)
        memory = kNone;
    // One line of the memory list. The counter is the index into the device manager's table, kept
    // apart from the line's position because the display order differs from the counter order.
    struct TMemoryLine
    {
        const char* format;
        int counter;
        const float* color;
    };
    // Every counter from 0 to 9 must appear exactly once: the loop below prints through this
    // mapping but adds up memory[i] directly, and the total matches the printed lines only while
    // both cover the same ten entries.
    static const TMemoryLine kLines[10] = {
        {"systemframebuffer memory  %.2fMB", 0, kWhite}, {"systembackbuffer memory  %.2fMB", 1, kWhite},
        {"shader memory  %.2fMB", 6, kBlue},             {"texture memory  %.2fMB", 2, kBlue},
        {"cubetexture memory  %.2fMB", 3, kBlue},        {"volumetexture memory  %.2fMB", 4, kBlue},
        {"backbuffer memory  %.2fMB", 5, kWhite},        {"rendertarget memory  %.2fMB", 7, kWhite},
        {"vertexbuffer memory  %.2fMB", 8, kBlue},       {"indexbuffer memory  %.2fMB", 9, kBlue},
    };
    const float mb = 1.0f / 1048576.0f;
    float all = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        // Ten lines from 500 in steps of 15 end at 635, just above the fixed totals at 650 and
        // 665. Another line needs those positions moved too.
        Print(10, 500.0f + 15.0f * float(i), kLines[i].color,
              Format(text, sizeof(text), kLines[i].format, float(memory[kLines[i].counter]) * mb));
        all += float(memory[i]);
    }
    const float shared = float(memory[2]) + 2.0f * float(memory[3]) + float(memory[8]) + float(memory[9]);
    Print(10, 650, kBlue, Format(text, sizeof(text), "video memory (shared) %.2fMB", shared * mb));
    Print(10, 665, kWhite, Format(text, sizeof(text), "total video memory  %.2fMB", all * mb));
    const TMemoryStatistics statistics = MemoryGetStatistics();
    Print(10, 695, kWhite,
          Format(text, sizeof(text), "main memory  %.2fMB (alloc %d, delete %d)", float(gMemoryBytes.load()) * mb,
                 statistics.allocCount, statistics.freeCount));
}

// ---------------------------------------------------------------------------
// Render counters

void TDebugManager::_DrawRender()
{
    char text[256];
    // Stands in while the manager has no counters from a previous frame, so the reads below need
    // no null test.
    static const int32_t kNone[kManagerRenderCounters] = {};
    const int32_t* c = gManagerManager->lastRenderCounters ? gManagerManager->lastRenderCounters : kNone;
    // Vertex and face counts are shown in thousands: 125300 vertices print as 125.3.
    Print(50, 10, kWhite,
          Format(text, sizeof(text), "RTT %d Batches %d v %.1f f %.1f tx %d", c[kRenderCounterTargetChanges],
                 c[kRenderCounterBatches], float(c[kRenderCounterVertices]) / 1000.0f,
                 float(c[kRenderCounterFaces]) / 1000.0f, c[kRenderCounterTextures]));
    Print(50, 30, kWhite,
          Format(text, sizeof(text), "dyn batches %d v %.1f f %.1f", c[kRenderCounterDynamicBatches],
                 float(c[kRenderCounterDynamicVertices]) / 1000.0f, float(c[kRenderCounterDynamicFaces]) / 1000.0f));
    Print(50, 50, kWhite,
          Format(text, sizeof(text), "vs %d/%d ps %d/%d", c[kRenderCounterVertexShaders], c[kRenderCounterVertexConstants],
                 c[kRenderCounterPixelShaders], c[kRenderCounterPixelConstants]));
    const float update = gManagerManager->mainListTime, thread = gManagerManager->workerPhaseTime;
    Print(500, 10, kWhite,
          Format(text, sizeof(text), "update time %.1fms + thread time %.1fms = %.1fms", update, thread, update + thread));
    const int workers = gManagerManager->GetWorkerCount();
    // With a single worker the list is left out, as it would show one line; the summed thread time
    // above is printed in either case.
    if (workers > 1)
        for (int i = 0; i < workers; ++i)
            Print(520, 25.0f + 15.0f * float(i), kWhite,
                  Format(text, sizeof(text), "cpu%d  %.1fms", i, gManagerManager->GetWorker(i)->lastPassTime));
}

// ---------------------------------------------------------------------------
// Location and grid

void TDebugManager::_DrawLocation()
{
    char text[256];
    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    // Without a camera the identity matrix is used, so the location text is still drawn and reads
    // 0 on each axis.
    const TMatrix& world = camera ? camera->GetWorldMatrix() : TMatrix::cIdentity;
    if (camera)
    {
        int width = 0, height = 0;
        __GetOverlayDeviceSize(&width, &height);
        const float* pointer = gInputManager->GetCursorPosition();
        const float sx = camera->projection.m[0][0], sy = camera->projection.m[1][1];
        // Turns the pointer into a view-space slope at depth 1: pixels become -1 to 1 across the
        // screen, and dividing by the projection scale undoes the projection. In a width of 1280,
        // pointer x 960 gives 0.5, which is 0.25 after a scale of 2. A zero size or scale gives 0,
        // the middle of the view.
        const float a = width > 0 && sx != 0.0f ? (2.0f * pointer[0] / float(width) - 1.0f) / sx : 0.0f;
        // The sign is turned because screen y grows downward while view y grows upward.
        const float b = height > 0 && sy != 0.0f ? -(2.0f * pointer[1] / float(height) - 1.0f) / sy : 0.0f;
        // Rotates the view direction (a, b, 1) into the world by the rows of the camera matrix.
        // Row 3, the camera position, is left out here and becomes the ray's origin below. The sum
        // is longer than 1 away from the centre, so it is normalised next.
        TVector direction(a * world.m[0][0] + b * world.m[1][0] + world.m[2][0],
                          a * world.m[0][1] + b * world.m[1][1] + world.m[2][1],
                          a * world.m[0][2] + b * world.m[1][2] + world.m[2][2], 0.0f);
        direction = __DebugNormalised(direction);
        const TVector origin(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
        TVector hit(0, 0, 0, 1);
        if (gOverlay->RayCast(origin, direction, 10000.0f, &hit))
        {
            // Snaps the hit to the lower corner of its 100 by 100 cell. Using floor keeps this
            // right below zero: 250 gives 200, and -30 gives -100, so the box from cx to cx + 100
            // contains the point on both sides of the origin.
            const float cx = std::floor(hit.x / 100.0f) * 100.0f, cz = std::floor(hit.z / 100.0f) * 100.0f;
            gOverlayCanvas->DrawBox(TVector(cx, hit.y - 50.0f, cz, 1.0f), TVector(cx + 100.0f, hit.y + 50.0f, cz + 100.0f, 1.0f),
                                    kBlue);
            gOverlayCanvas->WriteText3D(hit, kBlue, Format(text, sizeof(text), "X %0.2f Z %0.2f (Y %0.2f)", hit.x, hit.z, hit.y),
                                        kOverlayAlignCenter);
            const TVector raised(hit.x, hit.y + 50.0f, hit.z, 1.0f);
            gOverlayCanvas->WriteText3D(raised, kBlue,
                                        Format(text, sizeof(text), "X %d Z %d (Y %d)", int(hit.x) / 100, int(hit.z) / 100,
                                               int(hit.y + 50.0f) / 100),
                                        kOverlayAlignCenter);
        }
    }
    Print(200, 180, kWhite, "LOCATION INFO");
    Print(200, 200, kWhite,
          Format(text, sizeof(text), "CAMERA LOCATION X %0.2f Z %0.2f (Y %0.2f)", world.m[3][0], world.m[3][2], world.m[3][1]));
}

// Draws seven lines each way on the plane y = 0, from -30 to 30 in steps of 10. The axes, 10 long,
// come after the grid: x is blue, y green and z red.
void TDebugManager::_DrawGrid()
{
    for (int k = -30; k <= 30; k += 10)
    {
        const float f = float(k);
        gOverlayCanvas->DrawLine3D(TVector(f, 0, -30, 1), TVector(f, 0, 30, 1), kLightGrey);
        gOverlayCanvas->DrawLine3D(TVector(-30, 0, f, 1), TVector(30, 0, f, 1), kLightGrey);
    }
    const TVector origin(0, 0, 0, 1);
    gOverlayCanvas->DrawLine3D(origin, TVector(10, 0, 0, 1), kBlue);
    gOverlayCanvas->DrawLine3D(origin, TVector(0, 10, 0, 1), kGreen);
    gOverlayCanvas->DrawLine3D(origin, TVector(0, 0, 10, 1), kRed);
}

// For each visible skeleton, builds the world matrix of its joints in order, links each joint to
// its parent and draws its axes. Names are added when asked for and when the node is less than 20
// units from the camera, which keeps distant skeletons readable.
void TDebugManager::_DrawSkeletons(int withNames)
{
    if (!gSkeletonManager)
        return;
    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    TNode* cameraNode = camera ? camera->GetNode() : nullptr;
    // One array serves all skeletons in turn; entries from the previous skeleton are overwritten
    // before they are read, because the loop only looks back at joints below j.
    TMatrix joint[kSkeletonMaxJoints];
    for (int i = 0; i < gSkeletonManager->GetSkeletonCount(); ++i)
    {
        TSkeleton* skeleton = gSkeletonManager->GetSkeleton(i);
        // The pose must have published its matrices, as they are read below; a skeleton without
        // them is passed over until it has some.
        if (!skeleton || !skeleton->pNode || !skeleton->pNode->IsVisible() || !skeleton->pSkeletonData ||
            !skeleton->pSkeletonPose || !skeleton->pSkeletonPose->publishedSkeleton)
            continue;
        const TMatrix& node = skeleton->pNode->GetWorldMatrix();
        const bool near = withNames && cameraNode &&
                          node.GetTranslation().Distance(cameraNode->GetWorldMatrix().GetTranslation()) < 20.0f;
        // The smallest of three limits: joints in the pose, joints in the data and room in the
        // local array. The loop reads or writes all three by the same index, so dropping one limit
        // could run past an end.
        int count = skeleton->pSkeletonPose->jointCount;
        if (count > skeleton->pSkeletonData->jointCount)
            count = skeleton->pSkeletonData->jointCount;
        if (count > kSkeletonMaxJoints)
            count = kSkeletonMaxJoints;
        for (int j = 0; j < count; ++j)
        {
            // The published matrix is combined with the node's alone and not with the parent
            // joint's, so it must already be relative to the skeleton's node.
            joint[j].SetProduct(skeleton->pSkeletonPose->publishedSkeleton[j], node);
            const int parent = skeleton->pSkeletonData->joints[j].parent;
            // A parent matrix is usable only if it was computed earlier in this loop, hence parent
            // < j. A root, or a parent stored later, falls back to the joint itself and gives a
            // line of no length.
            const TMatrix& to = parent >= 0 && parent < j ? joint[parent] : joint[j];
            gOverlayCanvas->DrawLine3D(TVector(joint[j].m[3][0], joint[j].m[3][1], joint[j].m[3][2], 1),
                                       TVector(to.m[3][0], to.m[3][1], to.m[3][2], 1), kBlue);
            gOverlayCanvas->DrawMatrixAxes(joint[j], 0.5f);
            // The name as it stands: the overlay canvas never formats it.
            const TName name = skeleton->pSkeletonData->joints[j].name;
            if (near && name)
                gOverlayCanvas->WriteText3D(TVector(joint[j].m[3][0], joint[j].m[3][1], joint[j].m[3][2], 1), kWhite,
                                            name.GetString(), kOverlayAlignLeft);
        }
    }
}

// ---------------------------------------------------------------------------
// Frame rate

void TDebugManager::_DrawFrameRate()
{
    char text[64];
    int width = 0, height = 0;
    __GetOverlayDeviceSize(&width, &height);
    const float frame = gTimer ? gTimer->GetRealFrameTime() : 0.0f;
    // A frame time of 0, or no timer, prints 0.0 instead of dividing by zero. A frame of 0.02
    // seconds prints 50.0.
    Format(text, sizeof(text), "fps %.1f", frame > 0.0f ? 1.0f / frame : 0.0f);
    gOverlayCanvas->SetFont("Trebuchet ms", 18);
    const float w = float(width);
    // Two black copies lie one unit up and to either side of the white text, which is drawn last
    // and stays on top.
    Print(w - 91, 1, kBlack, text);
    Print(w - 88, 1, kBlack, text);
    Print(w - 90, 2, kWhite, text);
    // Restores the default font, so text drawn after this page does not inherit the one chosen
    // above.
    gOverlayCanvas->SetDefaultFont();
}

// ---------------------------------------------------------------------------
// Render targets and shadow maps

void TDebugManager::_DrawRenderTargets()
{
    if (!gRenderManager)
        return;
    int width = 0, height = 0;
    __GetOverlayDeviceSize(&width, &height);
    const float w = float(width), h = float(height);
    // The renderers publish their targets at indexes 1 to 6 of the render manager's list.
    for (int i = 0; i < 6; ++i)
    {
        TRenderTarget* target = gRenderManager->targets[i + 1];
        TTexture* texture = target ? target->GetTexture() : nullptr;
        // Each target fills a tenth of the width in the bottom tenth of the screen. Its place
        // depends on its index, so an absent target leaves a gap: at width 1280, i = 2 spans 256
        // to 384.
        if (texture)
            gOverlayCanvas->DrawImage(texture, 0.1f * float(i) * w, 0.9f * h, 0.1f * float(i + 1) * w, h, kWhite,
                                      kOverlayImageOpaque);
    }
}

void TDebugManager::_DrawShadowMaps()
{
    TTexture* maps[3] = {};
    // The array starts out null and each entry is tested again below, so a result with fewer than
    // three maps draws the ones that are there.
    if (!gOverlay->GetShadowMaps(maps))
        return;
    int width = 0, height = 0;
    __GetOverlayDeviceSize(&width, &height);
    const float w = float(width), h = float(height);
    // Three images of 0.3 of the width and height stand along the bottom edge and leave the last
    // tenth of the width free.
    for (int i = 0; i < 3; ++i)
        if (maps[i])
            gOverlayCanvas->DrawImage(maps[i], 0.3f * float(i) * w, 0.7f * h, 0.3f * float(i + 1) * w, h, kWhite,
                                      kOverlayImageOpaque);
}

// ---------------------------------------------------------------------------
// Lights

namespace
{
const float kDarkBlue[4] = {0, 0.149f, 0.6f, 1};
const float kMidGrey[4] = {0.5f, 0.5f, 0.5f, 1};

// Two barbs on one shaft from base - F to base + F, one to each side.
void DoubleArrow(const TVector& base, const TVector& forward, const TVector& side, float head, float widthFactor)
{
    // The shaft is twice the length of forward and centred on base, so the arrow is drawn through
    // the light's position and not starting at it.
    const TVector from = base - forward, to = base + forward;
    const TVector other(-side.x, -side.y, -side.z, 0.0f);
    gOverlayCanvas->DrawArrowBarb(from, to, side, head, kDarkBlue, widthFactor);
    gOverlayCanvas->DrawArrowBarb(from, to, other, head, kDarkBlue, widthFactor);
}

// A circle of 73 segments around the light's forward axis at distance z.
void Circle3D(const TMatrix& frame, float z, float radius, const float color[4])
{
    const TVector p = frame.GetTranslation(), r = frame.GetRow(0), u = frame.GetRow(1), f = frame.GetRow(2);
    const float kDegree = 3.14159265f / 180.0f;
    // Gives the point at an angle in degrees: the right and up rows span the circle's plane and
    // the forward row moves it z along the axis. At 0 degrees it lies on the right row, at 90 on
    // the up row.
    auto point = [&](int degrees) {
        const float phi = float(degrees) * kDegree;
        return p + r * (radius * std::cos(phi)) + u * (radius * std::sin(phi)) + f * z;
    };
    TVector previous = point(0);
    for (int degrees = 5; degrees <= 365; degrees += 5)
    {
        // Each segment starts where the last one ended. The circle closes at 360, and the step to
        // 365 goes over the first segment again.
        const TVector next = point(degrees);
        gOverlayCanvas->DrawLine3D(previous, next, color);
        previous = next;
    }
}

// Draws one arrow through the light and three thinner ones 0.3 away from it: below, up to the
// right and up to the left. All point along forward, since a directional light has a direction but
// no cone or range to show.
void DrawDirectional(const TMatrix& frame)
{
    const TVector p = frame.GetTranslation(), r = frame.GetRow(0), u = frame.GetRow(1), f = frame.GetRow(2);
    const TVector upRight = __DebugNormalised(TVector(u.x + r.x, u.y + r.y, u.z + r.z, 0.0f));
    const TVector upLeft = __DebugNormalised(TVector(u.x - r.x, u.y - r.y, u.z - r.z, 0.0f));
    DoubleArrow(p, f, r, 0.4f, 0.3f);
    DoubleArrow(p - u * 0.3f, f, r, 0.4f, 0.2f);
    // The barbs of the two upper arrows spread at right angles to their offset: upRight and upLeft
    // are perpendicular as long as the right and up rows are perpendicular and of equal length.
    DoubleArrow(p + upRight * 0.3f, f, upLeft, 0.4f, 0.2f);
    DoubleArrow(p + upLeft * 0.3f, f, upRight, 0.4f, 0.2f);
}

void DrawPoint(const TMatrix& frame, float range)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera)
        return;
    const TVector p = frame.GetTranslation();
    const TVector s = camera->WorldToScreen(p);
    // Points at or beyond the far depth are dropped. Written as a negated comparison, the test
    // also drops a depth that is not a number.
    if (!(s.z < 1.0f))
        return;
    gOverlayCanvas->DrawCircle(s.x, s.y, 4.0f, kDarkBlue);
    const float axis[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    // Four rays run from the edge of the small circle at 4 out to 9. The diagonal ones below end
    // at 6 on each axis, about 8.5 from the centre, so all eight look alike in length.
    for (const auto& d : axis)
        gOverlayCanvas->DrawLine(s.x + 4.0f * d[0], s.y + 4.0f * d[1], s.x + 9.0f * d[0], s.y + 9.0f * d[1], kDarkBlue);
    const float diagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& d : diagonal)
        gOverlayCanvas->DrawLine(s.x + 4.0f * d[0], s.y + 4.0f * d[1], s.x + 6.0f * d[0], s.y + 6.0f * d[1], kDarkBlue);
    // Finds the range in screen units by projecting a second point, moved by range along the
    // camera's right row. That move keeps the view depth, so the distance between the two screen
    // points is the radius at the light's own depth.
    const TVector edge = camera->WorldToScreen(p + camera->GetWorldMatrix().GetRow(0) * range);
    gOverlayCanvas->DrawCircle(s.x, s.y, edge.Distance(s), kMidGrey);
}

void DrawSpot(const TMatrix& frame, const TLight& light)
{
    const TVector p = frame.GetTranslation(), r = frame.GetRow(0), u = frame.GetRow(1), f = frame.GetRow(2);
    const float kToDegrees = 180.0f / 3.14159265f, kToRadians = 3.14159265f / 180.0f;
    const float a = light.coneAngles[0] * kToDegrees, b = light.coneAngles[1] * kToDegrees;
    // The second angle is an offset from the first, and taking max and min makes the result
    // independent of its sign. Angles 30 and 10 give outer 30 and inner 20; 30 and -10 give outer
    // 40 and inner 30.
    const float outer = std::max(a, a - b), inner = std::min(a, a - b);
    for (int cone = 0; cone < 2; ++cone)
    {
        // The tangent is the cone's radius at distance 1, so a circle at distance d has radius d *
        // t. Both circles below use this, one close to the light at 1.3 and one at its range.
        const float t = std::tan((cone == 0 ? outer : inner) * kToRadians);
        // The outer cone alone gets side lines, two along right and two along up. Each ends at
        // distance 1.3 and radius 1.3 * t, exactly on the circle drawn next.
        if (cone == 0)
            for (const auto& side : {r, u})
                for (float sign : {1.0f, -1.0f})
                    gOverlayCanvas->DrawLine3D(
                        p, p + (f + side * (sign * t)) * 1.3f,
                        kDarkBlue);
        Circle3D(frame, 1.3f, 1.3f * t, kDarkBlue);
        Circle3D(frame, light.range, light.range * t, kMidGrey);
    }
    // The arrow along the axis is 1.8 long and so sticks out past the circles at 1.3.
    const TVector from = p, to = p + f * 1.8f;
    const TVector down(-u.x, -u.y, -u.z, 0.0f);
    gOverlayCanvas->DrawArrowBarb(from, to, u, 0.25f, kDarkBlue, 0.2f);
    gOverlayCanvas->DrawArrowBarb(from, to, down, 0.25f, kDarkBlue, 0.2f);
}

// Packs a red, green, blue, alpha colour with alpha in the top byte. Components are clamped to 0
// to 1 first, so a brighter colour cannot spill into the next byte: {1, 0.5, 0, 1} gives ffff8000,
// as 127.5 rounds to 128.
uint32_t PackARGB(const float c[4])
{
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}
}  // namespace

// An unknown type gives an empty text, so the result can always be formatted.
const char* __LightTypeName(int type)
{
    static const char* const kNames[6] = {"ambient", "directional", "point", "spot", "area", "volume"};
    return type >= 0 && type < 6 ? kNames[type] : "";
}

void TDebugManager::_DrawLights()
{
    if (!gLightManager)
        return;
    gOverlayCanvas->SetFont("Arial", 10);
    const float x = gOverlayCanvas->GetCanvasWidth() - 1000.0f;
    char text[512];
    for (int i = 0; i < gLightManager->GetLightCount(); ++i)
    {
        const TLight* light = gLightManager->GetLight(i);
        TNode* node = light ? light->GetNode() : nullptr;
        if (!node)
            continue;
        // A light counts as shown when its node is visible and the light itself is enabled. Others
        // keep a blue line in the list but get no shape in the scene.
        const bool shown = node->IsVisible() && light->IsEnabled();
        // The shadow record: its bias, range and split count.
        const float* shadow = light->group188[2];
        Format(text, sizeof(text), "%s(%s) %s col%08x rng%.1f pow%.2f int%.2f sh%d shb%.3f shrng%.1f shspl%d",
               node->GetName().GetString(), node->GetPath(), __LightTypeName(light->type),
               PackARGB(light->colorGroup[1]), light->range, light->power, light->intensity, light->castsShadow,
               shadow[1], shadow[2], int(shadow[3]));
        // The row comes from the light's index and not from a count of drawn rows, so a light
        // keeps its line when others come and go; one without a node leaves a gap.
        Print(x, 200.0f + 20.0f * float(i), shown ? kWhite : kBlue, text);
        if (!shown)
            continue;
        const TMatrix& frame = node->GetWorldMatrix();
        // Directional, point and spot lights have a shape; the other types appear in the list
        // alone.
        if (light->type == kLightDirectional)
            DrawDirectional(frame);
        else if (light->type == kLightPoint)
            DrawPoint(frame, light->range);
        else if (light->type == kLightSpot)
            DrawSpot(frame, *light);
    }
}

// ---------------------------------------------------------------------------
// Mesh list

void TDebugManager::_DrawMeshList()
{
    if (!gMeshManager)
        return;
    if (!meshKeysFound)
    {
        const char* names[5] = {"Space", "PgDn", "PgUp", "Down", "Up"};
        // The order fixes the key numbers used below: 0 is the visibility switch and 1 to 4 match
        // the entries of steps. The lookup runs once; an input that was not found then stays null
        // and counts as not pressed.
        for (int i = 0; i < 5; ++i)
            meshKeys[i] = gInputManager->FindInput(TName(names[i]));
        meshKeysFound = 1;
    }
    const int count = gMeshManager->GetMeshCount();
    auto listed = [](TMesh* mesh) { return mesh && mesh->pMeshData && mesh->pNode && mesh->pNode->IsVisible(); };

    // The first visible row is kept as the index of a mesh (the selection's way of counting): the list
    // starts at the first listed mesh from that index, so the selection is always among the rows drawn.
    char text[256];
    int lines = 0;
    // Only listed meshes use up a row, so the loop may pass many indexes before it has filled
    // kDebugMeshRows lines.
    for (int i = meshFirst < 0 ? 0 : meshFirst; i < count && lines < kDebugMeshRows; ++i)
    {
        TMesh* mesh = gMeshManager->GetMesh(i);
        if (!listed(mesh))
            continue;
        Print(100, 50.0f + 20.0f * float(lines++), i == meshSelected ? kBlue : kWhite,
              Format(text, sizeof(text), "%d %s (%s)", i, mesh->pNode->GetName().GetString(),
                     mesh->pMeshData->GetName().GetString()));
    }

    // The selection moves on, in its last direction, to a listed mesh.
    if (count > 0 && meshSelected >= 0 && meshSelected < count && !listed(gMeshManager->GetMesh(meshSelected)))
    {
        int i = meshSelected;
        // Stops at the first listed mesh or at the last index in that direction, even if nothing
        // is listed there. meshDirection must be 1 or -1, as with 0 the loop would not advance.
        while (i + meshDirection >= 0 && i + meshDirection < count && !listed(gMeshManager->GetMesh(i)))
            i += meshDirection;
        meshSelected = i;
    }

    auto pressed = [this](int k) { return meshKeys[k] && meshKeys[k]->IsPressed(); };
    const int steps[4] = {40, -40, 1, -1};   // PgDn, PgUp, Down, Up
    for (int k = 1; k <= 4; ++k)
    {
        if (!pressed(k))
            continue;
        const int step = steps[k - 1];
        // A step is taken whole and may leave the range; the clamps below bring it back. From 10,
        // PgUp gives -30, which becomes 0. The direction is kept for the search past unlisted
        // meshes.
        if ((step > 0 && meshSelected < count) || (step < 0 && meshSelected > 0))
        {
            meshSelected += step;
            meshDirection = step > 0 ? 1 : -1;
        }
    }
    // The upper clamp must run before the lower one: with no meshes it gives -1, which the next
    // test turns into 0. The count test on the visibility key then keeps index 0 from being used
    // on an empty list.
    if (meshSelected > count - 1)
        meshSelected = count - 1;
    if (meshSelected < 0)
        meshSelected = 0;
    if (pressed(0) && meshSelected < count)
    {
        TMesh* mesh = gMeshManager->GetMesh(meshSelected);
        // Reads the node's own visible flag and sets the opposite.
        if (mesh && mesh->pNode)
            mesh->pNode->SetVisible(!(mesh->pNode->flags & kNodeVisible), 0);
    }
    // The first row follows the selection.
    if (meshSelected < meshFirst)
        meshFirst = meshSelected;
    // Scrolls just far enough to put the selection on the last row. If there were 30 rows,
    // selecting 45 would move the first row to 16.
    if (meshSelected - meshFirst >= kDebugMeshRows)
        meshFirst = meshSelected - (kDebugMeshRows - 1);
    if (meshFirst > count - 1)
        meshFirst = count - 1;
    if (meshFirst < 0)
        meshFirst = 0;
}

// ---------------------------------------------------------------------------
// Cluster objects

void TDebugManager::_DrawObjects()
{
    if (!objectOrderSet)
    {
        // Starts as 0, 1, 2 and so on, and must stay a permutation of these numbers: the steps
        // below pick out the entries less than items and rely on finding each item once.
        for (int i = 0; i < kDebugObjectOrder; ++i)
            objectOrder[i] = i;
        objectOrderSet = 1;
    }
    int width = 0, height = 0;
    __GetOverlayDeviceSize(&width, &height);
    const int items = gCluster->items.GetCount() < kDebugObjectOrder ? gCluster->items.GetCount() : kDebugObjectOrder;
    float bytes[kDebugObjectOrder] = {};
    char text[256];
    float total = 0.0f;
    float y = 100.0f;
    int position[kDebugObjectOrder];
    int n = 0;
    // Collects the existing items in their kept order. Entries for numbers not in use yet are
    // passed over but keep their slots, so items added later find a place.
    for (int k = 0; k < kDebugObjectOrder; ++k)
        if (objectOrder[k] < items)
            position[n++] = objectOrder[k];
    for (int k = 0; k < n; ++k)
    {
        TClusterManagerItem& item = gCluster->items[position[k]];
        void* elements = nullptr;
        int count = 0;
        item.GetArray(&elements, &count);
        // An item without type information counts as size 0 and so takes no row and adds nothing.
        const int size = item.info ? item.info->GetRecordSize() : 0;
        bytes[k] = float(count) * float(size);
        total += bytes[k];
        // The total includes each item measured, while rows are limited to items above 10000 bytes
        // and to the space down to 50 above the bottom edge.
        if (bytes[k] > 10000.0f && y < float(height) - 50.0f)
        {
            Print(100, y, kWhite,
                  Format(text, sizeof(text), "%s::%s", item.manager ? item.manager->GetName() : "",
                         item.info ? item.info->GetName() : ""));
            PrintRight(400, y, kWhite, Format(text, sizeof(text), "%db", size));
            PrintRight(450, y, kWhite, Format(text, sizeof(text), "%d", count));
            PrintRight(550, y, kWhite, Format(text, sizeof(text), "%.2f Mb", bytes[k] / 1048576.0f));
            y += 15.0f;
        }
    }
    PrintRight(550, y, kWhite, Format(text, sizeof(text), "%.2f Mb", total / 1048576.0f));
    // One bubble pass: the largest items rise over a few frames.
    int order = 0;
    for (int k = 0; k < kDebugObjectOrder; ++k)
        if (objectOrder[k] < items)
            objectOrder[k] = position[order++];
    for (int k = 1; k < n; ++k)
        if (bytes[k] > bytes[k - 1])
        {
            // Sizes and positions must be swapped together to stay paired. Sizes 5, 3, 9 become 5,
            // 9, 3 in this frame and 9, 5, 3 in the next: a large item climbs one place per pass,
            // while the smallest drops to the end at once.
            std::swap(bytes[k], bytes[k - 1]);
            std::swap(position[k], position[k - 1]);
        }
    order = 0;
    // Writes the new order back into the same slots it was read from. Slots holding numbers beyond
    // the item count are left alone, which keeps objectOrder a permutation.
    for (int k = 0; k < kDebugObjectOrder; ++k)
        if (objectOrder[k] < items)
            objectOrder[k] = position[order++];
}

// ---------------------------------------------------------------------------
// Multiplayer

void TDebugManager::_DrawTraffic()
{
    TMultiPlayerInfo* info = gMultiPlayerInfo;
    Print(100, 100, kWhite, "Network message (id)");
    Print(400, 100, kWhite, "size");
    Print(445, 100, kGreen, "total (in)");
    Print(600, 100, kBlue, "total (out)");
    Print(755, 100, kGreen, "throughput (in)");
    Print(890, 100, kBlue, "throughput (out)");
    for (float x : {440.0f, 595.0f, 750.0f, 885.0f})
        gOverlayCanvas->DrawLine(x, 100, x, 2660, kWhite);
    if (!info)
    {
        gOverlayCanvas->Flush();
        return;
    }
    const float now = Now();
    const bool updateRates = now - trafficUpdateTime > 5.0f;
    // Must be taken before trafficUpdateTime is moved to now, or the interval would be 0 and the
    // rates with it.
    const float elapsed = now - trafficUpdateTime;
    if (updateRates)
        trafficUpdateTime = now;
    char text[256];
    float y = 125.0f;
    for (int id = 0; id < kMultiPlayerMessages; ++id)
    {
        TMultiPlayerMessageRecord& r = info->messages[id];
        // Message numbers without an active handler take no row, so the printed id, not the row,
        // identifies a message.
        if (!r.handler || !r.handler->IsActive())
            continue;
        Print(100, y, kWhite, Format(text, sizeof(text), "%s:%d", r.name ? r.name : "", id));
        PrintRight(440, y, kWhite, Format(text, sizeof(text), "%d", r.size));
        PrintRight(490, y, kGreen, Format(text, sizeof(text), "%.0f", r.received));
        PrintRight(590, y, kGreen, __FormatSize(r.receivedBytes));
        PrintRight(645, y, kBlue, Format(text, sizeof(text), "%.0f", r.sent));
        PrintRight(745, y, kBlue, __FormatSize(r.sentBytes));
        PrintRight(790, y, kGreen, Format(text, sizeof(text), "%.1f", r.rate[0]));
        PrintRight(870, y, kGreen, __FormatSize(r.rate[1]));
        PrintRight(925, y, kBlue, Format(text, sizeof(text), "%.1f", r.rate[2]));
        PrintRight(1005, y, kBlue, __FormatSize(r.rate[3]));
        // Rates use the measured interval, which is a little over 5 seconds: 52 messages in 5.2
        // seconds give 10 per second. The accumulator then starts again from 0. This follows the
        // printing, so new rates show from the next frame and stand until the next update.
        if (updateRates)
            for (int k = 0; k < 4; ++k)
            {
                r.rate[k] = elapsed > 0.0f ? r.accumulator[k] / elapsed : 0.0f;
                r.accumulator[k] = 0.0f;
            }
        y += 20.0f;
    }
    gOverlayCanvas->Flush();
}

void TDebugManager::_DrawSyncObjects()
{
    TMultiPlayerInfo* info = gMultiPlayerInfo;
    if (!info)
        return;
    char text[512];
    int n = 0;
    for (int i = 0; i < info->syncCount; ++i)
    {
        TMultiPlayerSyncObject* object = info->syncObjects[i];
        const int player = object ? object->GetPlayerId() : -1;
        // The player id serves as index into the slots, so it is checked against both ends first.
        // A null object counts as uncontrolled with -1 and is skipped, as is one whose player slot
        // is not in use.
        if (player < 0 || player >= kMultiPlayerPlayers || !info->players[player].state)
            continue;
        const TMultiPlayerPlayerSlot& slot = info->players[player];
        Print(100, 100.0f + 20.0f * float(n), kWhite,
              Format(text, sizeof(text), "%d:%d %s(%s):%s  %s:%d", n, object->GetNumber(),
                     object->GetName1().GetString(), object->GetName2().GetString(), object->GetName3().GetString(),
                     slot.name.GetString(), slot.id));
        // Counts drawn rows, so the number at the start of a line is its place on the page and not
        // the object's index.
        ++n;
    }
}

// ---------------------------------------------------------------------------
// Resources

void TDebugManager::_DrawResources()
{
    const float now = Now();
    // The resources are walked again once 3 seconds have passed; in between the kept rows are
    // drawn. Without a resource manager the rows stay as they are.
    if (now > resourceRefreshTime && gResourceManager)
    {
        resourceRefreshTime = now + 3.0f;
        // Clears the rows and the sums together, as everything below adds to them.
        memset(resourceRows, 0, sizeof(resourceRows));
        for (int i = 0; i < gResourceManager->GetResourceCount(); ++i)
        {
            TResource* resource = gResourceManager->GetResource(i);
            const int type = resource ? resource->GetType() : -1;
            // A null resource was given type -1, so this test drops it along with types outside
            // the table, before resource is used below.
            if (type < 0 || type >= kDebugResourceTypes)
                continue;
            TDebugResourceRow& row = resourceRows[type];
            const int32_t size = int32_t(resource->dataSize);
            ++row.totalCount;
            row.totalSize += size;
            if (size > row.largestSize)
                row.largestSize = size;
            // The loaded columns are a subset of the totals: a resource that is not loaded still
            // counts in the total columns and towards the largest size.
            if (resource->IsLoaded())
            {
                ++row.loadedCount;
                row.loadedSize += size;
            }
        }
        // The sums use the extra row after the last type, which is why the loop stops before it.
        // The largest size is the maximum over the types and not a sum: largest sizes of 4 MB and
        // 6 MB give 6 MB.
        TDebugResourceRow& sum = resourceRows[kDebugResourceTypes];
        for (int t = 0; t < kDebugResourceTypes; ++t)
        {
            const TDebugResourceRow& row = resourceRows[t];
            sum.totalSize += row.totalSize;
            sum.loadedSize += row.loadedSize;
            sum.totalCount += row.totalCount;
            sum.loadedCount += row.loadedCount;
            if (row.largestSize > sum.largestSize)
                sum.largestSize = row.largestSize;
        }
    }
    Print(50, 200, kWhite, "Name");
    PrintRight(200, 200, kWhite, "Loaded");
    PrintRight(250, 200, kWhite, "Total");
    PrintRight(350, 200, kWhite, "Loaded size (MB)");
    PrintRight(450, 200, kWhite, "Total size (MB)");
    PrintRight(550, 200, kWhite, "Max size (MB)");
    char text[64];
    const float mb = 1.0f / 1048576.0f;
    // The limit is inclusive in order to draw the row of sums last, in the same columns as the
    // types.
    for (int r = 0; r <= kDebugResourceTypes; ++r)
    {
        const TDebugResourceRow& row = resourceRows[r];
        const float y = 215.0f + 15.0f * float(r);
        Print(50, y, kWhite, kResourceRowNames[r]);
        PrintRight(200, y, kWhite, Format(text, sizeof(text), "%d", row.loadedCount));
        PrintRight(250, y, kWhite, Format(text, sizeof(text), "%d", row.totalCount));
        PrintRight(350, y, kWhite, Format(text, sizeof(text), "%.2f", float(row.loadedSize) * mb));
        PrintRight(450, y, kWhite, Format(text, sizeof(text), "%.2f", float(row.totalSize) * mb));
        PrintRight(550, y, kWhite, Format(text, sizeof(text), "%.2f", float(row.largestSize) * mb));
    }
}
