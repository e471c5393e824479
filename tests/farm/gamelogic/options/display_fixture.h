#pragma once
// The display of the options tests: the real device manager on the headless back end (a fake window
// and a software device) whose adapter offers the test's display modes. No frame runs; the engine's
// variables come back as they were when it closes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "directx/render/dxdevice.h"
#include "engine/system/command.h"

namespace displaytest
{
class TDisplay
{
public:
    // A windowed device of width x height on an adapter with these modes (width, height).
    void Open(const std::vector<std::pair<int, int>>& modes, int width, int height)
    {
        setenv("LP_NUM_THREADS", "2", 0);
        for (int i = 0; i < gCommandManager->GetVariableCount(); ++i)
        {
            savedValues.push_back(gCommandManager->GetVariable(i)->value);
            savedFlags.push_back(gCommandManager->GetVariable(i)->flags);
        }
        Config() = gfx::HeadlessConfig();
        Config().clientWidth = uint32_t(width);
        Config().clientHeight = uint32_t(height);
        std::vector<gfx::DisplayMode> adapter;
        for (const auto& [w, h] : modes)
            adapter.push_back(gfx::DisplayMode{uint32_t(w), uint32_t(h), 60, gfx::Format::X8R8G8B8, true});
        Config().adapterModes = {adapter};
        savedFactory = gDxBackendFactory;
        gDxBackendFactory = &MakeBackend;
        device = gDxDeviceManager;
        device->quit = 0;
        device->active = 1;
        Set("device.size", TVariableValue::Float4(float(width), float(height), 0, 1));
        Set("device.pos", TVariableValue::Float4(10, 20, 0, 1));
        Set("device.windowed", TVariableValue::Int(1));
        ASSERT_EQ(device->InitializeManager(), 0);
    }
    void Close()
    {
        if (!device)
            return;
        device->currentValue = 1;
        device->FinalizeManager();
        device->quit = 0;
        gDxBackendFactory = savedFactory;
        for (int i = 0; i < int(savedValues.size()); ++i)
        {
            gCommandManager->GetVariable(i)->value = savedValues[size_t(i)];
            gCommandManager->GetVariable(i)->flags = savedFlags[size_t(i)];
        }
        device = nullptr;
    }
    // The back buffer's size as the device keeps it.
    std::pair<int, int> Size() const { return {device->GetWidth(), device->GetHeight()}; }
    // A switch to full screen waits for the next frame.
    bool FullScreenPending() const
    {
        return device->GetPendingCount() > 0 && !device->pendingSettings.presentation.windowed;
    }

    TDxDeviceManager* device = nullptr;

private:
    static gfx::HeadlessConfig& Config()
    {
        static gfx::HeadlessConfig config;
        return config;
    }
    static std::unique_ptr<gfx::Backend> MakeBackend(const char*, uint32_t, uint32_t)
    {
        return gfx::CreateHeadlessBackend(Config());
    }
    static void Set(const char* dotted, const TVariableValue& value)
    {
        gCommandManager->FindVariable(TName(dotted))->value = value;
    }

    TDxBackendFactory savedFactory = nullptr;
    std::vector<TVariableValue> savedValues;
    std::vector<uint32_t> savedFlags;
};
}  // namespace displaytest
