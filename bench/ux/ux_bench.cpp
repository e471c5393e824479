// The UX toolkit's per-frame work on a tree of 2,000 controls (a screen with 40 panels of 49 styled
// controls each, laid out every frame as under a layer): the update pass and the drawing, on a
// canvas that only counts. Goals: under 1 us per control per frame for both, nothing allocated per
// frame; with all but 100 controls in panels outside the clip, drawing costs at most 1.2 times
// what a tree of 100 controls costs.
//
// Counters: "per_control" is the time per control and frame, "allocations" the engine allocations
// per frame, "quads" the quads drawn per frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/system/memory.h"
#include "directx/render/dxtexture.h"
#include "ux/ux.core.h"
#include "ux/ux.services.h"

namespace
{
using namespace UX;

class TCountingCanvas : public TNoCanvas
{
public:
    void DrawQuad(TTexture*, const float[4], const float[4], const float[4], const float[4], const UX::TColor&) override
    {
        ++quads;
    }
    void Flush() override {}
    bool GetClip(float rect[4]) override
    {
        for (int i = 0; i < 4; ++i)
            rect[i] = clip[i];
        return on;
    }
    void SetClip(const float rect[4]) override
    {
        for (int i = 0; i < 4; ++i)
            clip[i] = rect[i];
        on = true;
    }
    void ClearClip() override { on = false; }
    long quads = 0;
    float clip[4] = {};
    bool on = false;
};

class TBenchState : public TBasicManagerState
{
public:
    TTransitionStyle* FindTransitionStyle(TName name) override { return name == style.Name ? &style : nullptr; }
    TInstanceObject* GetInstanceObject(int) override { return nullptr; }
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = 1920;
        *height = 1200;
    }
    TTransitionStyle style;
};

struct TWorld
{
    TWorld()
    {
        texture.width = texture.height = 32;
        state.style.Name = TName("BenchStyle");
        for (int s = 0; s < kStateCount; ++s)
        {
            state.style.aTransition[s]._Image.SetTexture(&texture);
            state.style.aTransition[s]._Image.mode = s == kStateNormal ? kImageNineSlices : kImageStretch;
        }
        SetManagerState(&state);
        SetCanvas(&canvas);
    }
    ~TWorld()
    {
        SetManagerState(nullptr);
        SetCanvas(nullptr);
    }

    // A screen with panels of children; the panels after the first `inside` lie below the clip.
    TControl* Build(int panels, int children, int inside)
    {
        controls.clear();
        TControl* root = Add(nullptr, 0, 0, 1920, 1200);
        root->SetBounds(0, 0, 1920, 1200, 1);
        for (int p = 0; p < panels; ++p)
        {
            TControl* panel = Add(root, float(p % 8) * 240, p < inside ? float(p / 8) * 200 : 5000.0f, 230, 190);
            panel->Flags |= kClip;
            for (int c = 0; c < children; ++c)
                Add(panel, float(c % 7) * 32, float(c / 7) * 26, 30, 24);
        }
        root->UpdateLayout(1);
        return root;
    }
    TControl* Add(TControl* parent, float x, float y, float width, float height)
    {
        controls.push_back(std::make_unique<TControl>());
        TControl* c = controls.back().get();
        c->ApplyStyle(state.style.Name);
        c->Layout.Offset = TRect{x, y, width, height};
        c->Anchors.left = x;
        c->Anchors.top = y;
        if (parent)
            parent->AddChild(c);
        return c;
    }

    TDxTexture texture;
    TBenchState state;
    TCountingCanvas canvas;
    std::vector<std::unique_ptr<TControl>> controls;
};

void Report(benchmark::State& run, int controls, long quads, size_t allocations)
{
    run.counters["per_control"] = benchmark::Counter(double(controls), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    run.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    run.counters["quads"] = benchmark::Counter(double(quads), benchmark::Counter::kAvgIterations);
}

size_t Allocations() { return size_t(MemoryGetStatistics().allocCount); }

// Update pass and drawing of 2,000 controls, all on screen.
void BM_UpdateAndDraw2000(benchmark::State& run)
{
    TWorld world;
    TControl* root = world.Build(40, 49, 40);
    TMouse mouse{0, 500, 500, 0};
    const size_t before = Allocations();
    for (auto _ : run)
    {
        root->UpdateTree(&mouse, 0.016f);
        root->Render();
    }
    Report(run, int(world.controls.size()), world.canvas.quads, Allocations() - before);
}
BENCHMARK(BM_UpdateAndDraw2000)->Unit(benchmark::kMicrosecond);

// Drawing alone: 2,000 controls of which all but 100 lie in panels outside the clip, against a tree
// of 100 controls.
void Draw(benchmark::State& run, int panels, int inside)
{
    TWorld world;
    TControl* root = world.Build(panels, 49, inside);
    root->UpdateTree(nullptr, 0.0f);
    world.canvas.on = true;
    const float clip[4] = {0, 0, 1920, 1200};
    world.canvas.SetClip(clip);
    const size_t before = Allocations();
    for (auto _ : run)
        root->Render();
    Report(run, int(world.controls.size()), world.canvas.quads, Allocations() - before);
}
void BM_Draw2000MostlyClipped(benchmark::State& run) { Draw(run, 40, 2); }
void BM_Draw100(benchmark::State& run) { Draw(run, 2, 2); }
BENCHMARK(BM_Draw2000MostlyClipped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Draw100)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
