// The UX manager's frame: routing (16 key events against a full action-bearing list of 256 controls
// with 8 named actions each, the update pass and the pointer pass over 2 layers of 16 forms with 100
// styled controls each) and drawing, on a canvas that only counts. Goals: under 0.5 us per control
// per frame and nothing allocated per frame.
//
// Counters: "per_control" is the time per control and frame, "allocations" the engine allocations per
// frame, "quads" the quads drawn per frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/system/memory.h"
#include "directx/render/dxtexture.h"
#include "engine/input/input.h"
#include "engine/render/device.h"
#include "engine/system/manager.h"
#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.form.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

namespace
{
using namespace UX;

constexpr int kLayers = 2, kFormsPerLayer = 16, kControlsPerForm = 100, kKeysPerFrame = 16;

class TCountingCanvas : public TNoCanvas
{
public:
    void DrawQuad(TTexture*, const float[4], const float[4], const float[4], const float[4], const UX::TColor&) override
    {
        ++quads;
    }
    long quads = 0;
};

// The mouse's buttons, as the keyboard and mouse driver provides them.
class TButtonInput : public TInput
{
public:
    explicit TButtonInput(const char* buttonName) { name = TName(buttonName); }
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return false; }
    bool IsReleased() override { return false; }
    void ClearPressed() override {}
    void ClearReleased() override {}
};

class TBenchManager : public TUXManager
{
public:
    void GetBackBufferSize(int* width, int* height) override
    {
        *width = 1920;
        *height = 1200;
    }
};

struct TWorld
{
    TWorld()
    {
        // The program runs as after its start: the registry is open for lookups.
        gManagerManager->lockState = kManagerInitialized;
        static TButtonInput buttons[3] = {TButtonInput("mbLeftButton"), TButtonInput("mbRightButton"),
                                          TButtonInput("mbMiddleButton")};
        for (TButtonInput& button : buttons)
            TInputManager::AddInput(&button);
        texture.width = texture.height = 32;
        manager.styles.Add()->Name = TName("BenchStyle");
        TTransitionStyle* style = manager.styles[0];
        for (int s = 0; s < kStateCount; ++s)
        {
            style->aTransition[s]._Image.SetTexture(&texture);
            style->aTransition[s]._Image.mode = s == kStateNormal ? kImageNineSlices : kImageStretch;
        }
        SetManagerState(&manager);
        SetCanvas(&canvas);
        layers = static_cast<TControlManagerTemplate<TLayer>*>(TControlManager::Find(TName("TLayer")));
        const char* keys[kControlMaxActions] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
        for (int l = 0; l < kLayers; ++l)
        {
            TLayer* layer = layers->controls.Add();
            for (int f = 0; f < kFormsPerLayer; ++f)
            {
                auto* form = Own(std::make_unique<TForm>());
                form->layerIndex = l;
                form->Layout.Offset = TRect{float(f % 4) * 470, float(f / 4) * 290, 460, 280};
                form->Anchors.left = form->Layout.Offset.x;
                form->Anchors.top = form->Layout.Offset.y;
                layer->AddChild(form);
                layer->AddForm(form);
                bearers.push_back(form);
                for (int c = 0; c < kControlsPerForm; ++c)
                {
                    auto* button = Own(std::make_unique<TButton>());
                    button->ApplyStyle(TName("BenchStyle"));
                    button->Layout.Offset = TRect{float(c % 10) * 45, float(c / 10) * 27, 40, 24};
                    button->Anchors.left = button->Layout.Offset.x;
                    button->Anchors.top = button->Layout.Offset.y;
                    form->AddChild(button);
                    if (bearers.size() < size_t(kActionBearingEntries) && c % 7 == 0)
                        bearers.push_back(button);
                }
            }
            layer->Arrange();
        }
        // The action-bearing list is full; every entry has 8 actions of scopes 1 to 3.
        for (size_t i = 0; bearers.size() < size_t(kActionBearingEntries); ++i)
            bearers.push_back(bearers[i]);
        manager.actionBearing.count = kActionBearingEntries;
        for (int i = 0; i < kActionBearingEntries; ++i)
        {
            TControl* control = bearers[size_t(i)];
            manager.actionBearing.entries[i].handle = TClusterHandle(kClassForm, 0);
            manager.actionBearing.entries[i].pControl = control;
            for (int a = control->aAction.count; a < kControlMaxActions; ++a)
                control->AddAction(TName("BenchAction"), keys[a], 1 + a % 3);
        }
        for (int k = 0; k < kKeysPerFrame; ++k)
        {
            TInputBind bind{};
            bind.Parse(k == 0 ? "F3" : "F12");  // one event a frame runs the actions bound to F3
            events[k] = bind;
        }
        gInputManager->pointer[0] = 700;
        gInputManager->pointer[1] = 400;
    }
    ~TWorld()
    {
        layers->controls.DeleteAndFree();
        manager.actionBearing = TActionBearingList{};
        SetManagerState(nullptr);
        SetCanvas(nullptr);
    }
    template <class T>
    T* Own(std::unique_ptr<T> control)
    {
        T* c = control.get();
        controls.push_back(std::move(control));
        return c;
    }
    void Frame()
    {
        for (const TInputBind& event : events)
            manager.QueueInputEvent(event);
        manager.RouteInput();
        if (manager.WantsFocus())
            manager.Update(0.016f);
        manager.UpdateManager(0.016f);
        TDeviceManager* device = gDeviceManager;
        gDeviceManager = nullptr;  // drawn as on an active device
        manager.RenderManager();
        gDeviceManager = device;
    }

    TDxTexture texture;
    TBenchManager manager;
    TCountingCanvas canvas;
    TControlManagerTemplate<TLayer>* layers = nullptr;
    std::vector<std::unique_ptr<TControl>> controls;
    std::vector<TControl*> bearers;
    TInputBind events[kKeysPerFrame];
};

size_t Allocations() { return size_t(MemoryGetStatistics().allocCount); }

void BM_ManagerFrame(benchmark::State& run)
{
    TWorld world;
    world.Frame();
    const size_t before = Allocations();
    world.canvas.quads = 0;
    for (auto _ : run)
        world.Frame();
    run.counters["per_control"] = benchmark::Counter(double(world.controls.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    run.counters["allocations"] = benchmark::Counter(double(Allocations() - before), benchmark::Counter::kAvgIterations);
    run.counters["quads"] = benchmark::Counter(double(world.canvas.quads), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
