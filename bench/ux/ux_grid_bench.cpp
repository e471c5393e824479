// A grid view scrolled one row per frame over a data set of 100,000 rows and one of 10 rows: only the
// visible rows are bound, so a frame costs the same for both (goal: at most 1.2 times apart) and
// nothing is allocated per frame once the cells' texts have their buffers.
//
// Counters: "allocations" the engine allocations per frame, "bound" the rows bound per frame.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "../ratio_reporter.h"
#include "core/system/memory.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.gridview.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux.services.h"

namespace
{
using namespace UX;

class TBenchState : public TBasicManagerState
{
public:
    TTransitionStyle* FindTransitionStyle(TName) override { return nullptr; }
    TInstanceObject* GetInstanceObject(int) override { return nullptr; }
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = 1920;
        *height = 1200;
    }
};

struct TRow
{
    int32_t value;
    TDataText32 name;
    float price;
};

// A grid of eight visible rows of three cells over a data set, with its scroller.
struct TWorld
{
    explicit TWorld(int rows)
    {
        SetManagerState(&state);
        SetCanvas(&canvas);
        data.resize(size_t(rows));
        for (int i = 0; i < rows; ++i)
        {
            // Values of the same width in both data sets: the frames differ only in the rows they hold.
            data[size_t(i)].value = 1000 + i % 9000;
            data[size_t(i)].name.count = 5;
            for (int k = 0; k < 5; ++k)
                data[size_t(i)].name.text[k] = char16_t(u'a' + (i + k) % 26);
            data[size_t(i)].price = float(i % 100) * 0.5f;
        }
        TDataDescription description{};
        description.count = 3;
        description.columns[0] = {TName("value"), kValueInt, int16_t(offsetof(TRow, value)), 0};
        description.columns[1] = {TName("name"), kValueText32, int16_t(offsetof(TRow, name)), 0};
        description.columns[2] = {TName("price"), kValueFloat, int16_t(offsetof(TRow, price)), 0};
        description.stride = sizeof(TRow);
        set.Assign(data.data(), rows, description, 0);

        screen = Add<TControl>("Screen", nullptr, 0, 0, 1920, 1200);
        grid = Add<TGridView>("Grid", screen, 0, 0, 600, 8 * 75);
        for (int i = 0; i < 8; ++i)
        {
            TControl* row = Add<TControl>("Row", grid, 0, 0, 570, 75);
            row->UserData = i;
            for (const char* cell : {"value", "name", "price"})
                Add<TLabel>(cell, row, 0, 0, 150, 75);
            grid->aDetail[i] = row;
        }
        grid->rowControlCount = 8;
        auto* scroller = Add<TVScroller>("Scroller", grid, 570, 0, 30, 600);
        scroller->pUp = Add<TButton>("Up", scroller, 0, 0, 30, 30);
        scroller->pDown = Add<TButton>("Down", scroller, 0, 570, 30, 30);
        scroller->pSlider = Add<TButton>("Thumb", scroller, 0, 30, 30, 30);
        grid->pVScroller = scroller;
        screen->UpdateLayout(1);
        grid->InitializeTree();
        grid->SetDataSet(&set);
        grid->RowDataBoundEvent.Add(this, &TWorld::Count);
    }
    ~TWorld()
    {
        SetManagerState(nullptr);
        SetCanvas(nullptr);
    }
    template <class T>
    T* Add(const char* name, TControl* parent, float x, float y, float width, float height)
    {
        controls.push_back(std::make_unique<T>());
        T* c = static_cast<T*>(controls.back().get());
        c->Name = TName(name);
        c->Layout.Offset = TRect{x, y, width, height};
        c->Anchors.left = x;
        c->Anchors.top = y;
        if (parent)
            parent->AddChild(c);
        return c;
    }
    int Count(TControl*, void*)
    {
        ++bound;
        return 0;
    }

    TBenchState state;
    TNoCanvas canvas;
    std::vector<TRow> data;
    TDataSet set;
    std::vector<std::unique_ptr<TControl>> controls;
    TControl* screen = nullptr;
    TGridView* grid = nullptr;
    long bound = 0;
};

void Scroll(benchmark::State& run, int rows)
{
    TWorld world(rows);
    const int positions = std::min(rows, 32767) - world.grid->GetRowsThatFit() + 1;
    int frame = 0;
    // One pass over every position first, so that each cell's text buffer has its size.
    for (int i = 0; i < std::min(positions, 64); ++i)
        world.grid->SetFirstRow(i);
    world.bound = 0;
    const size_t before = size_t(MemoryGetStatistics().allocCount);
    for (auto _ : run)
    {
        // Each frame starts without a selection, so that both data sets pull it into view every frame
        // (the 10-row set's wrap back to the top would otherwise skip that work).
        world.grid->selectedRow = -1;
        world.grid->SetFirstRow(frame % positions);
        world.grid->UpdateTree(nullptr, 0.016f);
        frame = frame + 1 < positions ? frame + 1 : 0;
    }
    run.counters["allocations"] = benchmark::Counter(double(size_t(MemoryGetStatistics().allocCount) - before),
                                                     benchmark::Counter::kAvgIterations);
    run.counters["bound"] = benchmark::Counter(double(world.bound), benchmark::Counter::kAvgIterations);
}
void BM_ScrollGrid100000Rows(benchmark::State& run) { Scroll(run, 100000); }
void BM_ScrollGrid10Rows(benchmark::State& run) { Scroll(run, 10); }
BENCHMARK(BM_ScrollGrid100000Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollGrid10Rows)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    TRatioReporter reporter;
    TRatioReporter::RunAll(&reporter, &argc, argv);
    const double large = reporter.TimeOf("BM_ScrollGrid100000Rows"), small = reporter.TimeOf("BM_ScrollGrid10Rows");
    if (large > 0 && small > 0)
        printf("a frame over 100,000 rows takes %.2fx a frame over 10 rows (goal: at most 1.2x)\n", large / small);
    return 0;
}
