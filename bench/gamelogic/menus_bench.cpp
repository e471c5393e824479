// The per-frame work of the game's HUD layout and world icons: the update of 32 simple stackers of
// 128 rows each, every row sliding (a move that never ends), and the icon pass of the circular world
// menu over 1,000 points on nodes of their own (half of them near enough to draw), seen through the
// level's render camera, on a canvas that only counts.
//
// Counters: "per_row" the time per row and frame, "per_point" the time per point and frame,
// "allocations" the engine allocations per frame (the goal is none).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/system/memory.h"
#include "directx/render/dxtexture.h"
#include "engine/render/camera.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/gamelogic/menus/circularmenu.h"
#include "farm/gamelogic/menus/simplestacker.h"
#include "ux/ux.services.h"

namespace
{
class TCountingCanvas : public UX::TNoCanvas
{
public:
    void DrawQuad(TTexture*, const float[4], const float[4], const float[4], const float[4], const UX::TColor&) override
    {
        ++quads;
    }
    long quads = 0;
};

class TBenchState : public UX::TBasicManagerState
{
public:
    UX::TTransitionStyle* FindTransitionStyle(TName) override { return nullptr; }
    UX::TInstanceObject* GetInstanceObject(int) override { return nullptr; }
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = 1920;
        *height = 1200;
    }
};

// The level's render camera at the origin looking down +z (90 degrees across the 1920 x 1200 screen).
class TBenchCameras : public TCameraManager
{
public:
    TCamera* GetDefaultCamera() override { return camera; }
    int GetCameraCount() override { return 1; }
    TCamera* GetCameraAt(int) override { return camera; }
    TCamera* camera = nullptr;
};

size_t Allocations() { return size_t(MemoryGetStatistics().allocCount); }

void BM_StackerUpdate(benchmark::State& run)
{
    TBenchState state;
    TCountingCanvas canvas;
    UX::SetManagerState(&state);
    UX::SetCanvas(&canvas);
    constexpr int kStackers = 32, kRows = 128;
    std::vector<std::unique_ptr<UX::TControl>> owned;
    auto* screen = new UX::TControl();
    owned.emplace_back(screen);
    screen->Layout.Offset = UX::TRect{0, 0, 1920, 1200};
    screen->UpdateLayout(1);
    std::vector<UX::TSimpleStacker*> stackers;
    for (int s = 0; s < kStackers; ++s)
    {
        auto* stacker = new UX::TSimpleStacker();
        owned.emplace_back(stacker);
        screen->AddChild(stacker);
        stacker->spacing = 2;
        stacker->moveDuration = 1e9f;  // the rows keep sliding
        for (int r = 0; r < kRows; ++r)
        {
            auto* row = new UX::TControl();
            owned.emplace_back(row);
            row->Layout.Offset = UX::TRect{0, float(kRows - r) * 30.0f, 200, 20};
            stacker->AddChild(row);
        }
        stacker->UpdateLayout(1);
        stacker->Arrange(0);
        stackers.push_back(stacker);
    }
    const size_t before = Allocations();
    for (auto _ : run)
        for (UX::TSimpleStacker* stacker : stackers)
            stacker->Update(nullptr, 0.016f, 1);
    const double rows = double(kStackers) * kRows;
    run.counters["per_row"] =
        benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    run.counters["allocations"] = benchmark::Counter(double(Allocations() - before), benchmark::Counter::kAvgIterations);
    while (!owned.empty())
        owned.pop_back();
    UX::SetManagerState(nullptr);
    UX::SetCanvas(nullptr);
}
BENCHMARK(BM_StackerUpdate)->Unit(benchmark::kMicrosecond);

void BM_CircularMenuIcons(benchmark::State& run)
{
    TBenchState state;
    TCountingCanvas canvas;
    UX::SetManagerState(&state);
    UX::SetCanvas(&canvas);
    __SetCameraDeviceSize(1920, 1200);
    // Nodes take objects once the managers are initialised.
    const int savedLock = gManagerManager->lockState;
    gManagerManager->lockState = kManagerInitialized;
    TNode cameraNode;
    TCamera camera;
    cameraNode.flags &= ~kNodeDeferredUpdate;
    cameraNode.AddObject(&camera);
    cameraNode.SetWorldMatrix(TMatrix::cIdentity, TName());
    camera.SetFieldOfView(-1.0f, 90.0f, 0.1f, 1000.0f);
    camera.UpdateProjection(1920, 1200);
    camera.Update();
    TBenchCameras cameras;
    cameras.camera = &camera;
    TCameraManager* savedCameras = gCameraManager;
    gCameraManager = &cameras;
    cameras.SetCamera(&camera);
    cameras.SetRenderCamera(&camera);
    constexpr int kPoints = 1000;
    TDxTexture texture;
    texture.width = texture.height = 32;
    TCircularMenuItemDesc desc{};
    desc.aImage[TCircularMenuItemDesc::kImageIcon].SetTexture(&texture);
    desc.aImage[TCircularMenuItemDesc::kImageIcon].uR = desc.aImage[TCircularMenuItemDesc::kImageIcon].vB = 1.0f;
    std::vector<std::unique_ptr<TNode>> nodes;
    std::vector<std::unique_ptr<TCircularMenu>> points;
    std::vector<TCircularMenu*> list;
    for (int i = 0; i < kPoints; ++i)
    {
        // Every other point lies beyond its range.
        nodes.push_back(std::make_unique<TNode>());
        TNode* node = nodes.back().get();
        node->flags &= ~kNodeDeferredUpdate;
        TMatrix world = TMatrix::cIdentity;
        world.SetTranslation(TVector(float(i % 40) - 20.0f, float(i % 7), i % 2 ? 40.0f : 3.0f + float(i % 6), 1));
        node->SetWorldMatrix(world, TName());
        points.push_back(std::make_unique<TCircularMenu>());
        TCircularMenu* p = points.back().get();
        p->pNode = node;
        p->aIcon.count = 1;
        p->aIcon[0] = &desc;
        list.push_back(p);
    }
    const size_t before = Allocations();
    for (auto _ : run)
        DrawCircularMenuIcons(list.data(), kPoints);
    run.counters["per_point"] =
        benchmark::Counter(kPoints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    run.counters["allocations"] = benchmark::Counter(double(Allocations() - before), benchmark::Counter::kAvgIterations);
    run.counters["quads"] = benchmark::Counter(double(canvas.quads), benchmark::Counter::kAvgIterations);
    gCameraManager = savedCameras;
    cameraNode.DeleteObject(&camera);
    gManagerManager->lockState = savedLock;
    UX::SetManagerState(nullptr);
    UX::SetCanvas(nullptr);
}
BENCHMARK(BM_CircularMenuIcons)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
