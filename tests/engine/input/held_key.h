// A key of the keyboard a test holds down or lets go, frame by frame.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/input/input.h"

class TTestKey : public TInput
{
public:
    bool pressed = false, released = false;
    const TName* GetDriverDescription() override { return &name; }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return released; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override { released = false; }
    // down this frame: pressed when it was up, released when it was down.
    void Hold(bool down)
    {
        pressed = down && value == 0.0f;
        released = !down && value > 0.0f;
        value = down ? 1.0f : 0.0f;
    }
};

// The key of that name registered with the input manager, made once for the process (the manager
// keeps its elements to the end).
inline TTestKey* RegisteredKey(const char* name)
{
    static std::map<std::string, std::unique_ptr<TTestKey>> keys;
    auto& key = keys[name];
    if (!key)
    {
        key = std::make_unique<TTestKey>();
        key->name = TName(name);
        TInputManager::AddInput(key.get());
    }
    return key.get();
}
