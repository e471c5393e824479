#pragma once
// The keys and buttons of a test keyboard and mouse (the devices are outside the process): elements of
// the real input manager, registered by name on first use and shared by every fixture of a test
// program. A test presses, holds and releases them.

#include <map>
#include <memory>
#include <string>

#include "engine/input/input.h"

namespace testkeys
{
class TKey : public TInput
{
public:
    explicit TKey(const char* keyName) { name = TName(keyName); }
    const TName* GetDriverDescription() override
    {
        static const TName description("Test keys");
        return &description;
    }
    bool IsPressed() override { return pressed; }
    bool IsReleased() override { return released; }
    void ClearPressed() override { pressed = false; }
    void ClearReleased() override { released = false; }
    // Down with a value (pressed this frame or held), or up.
    void Set(float v, bool press)
    {
        value = v;
        pressed = press;
        released = false;
    }

    bool pressed = false;
    bool released = false;
};

// The element of a name (elements live as long as the process).
inline TKey* Key(const std::string& keyName)
{
    static std::map<std::string, std::unique_ptr<TKey>> keys;
    auto& key = keys[keyName];
    if (!key)
    {
        key = std::make_unique<TKey>(keyName.c_str());
        TInputManager::AddInput(key.get());
    }
    return key.get();
}
inline void Press(const char* keyName) { Key(keyName)->Set(1.0f, true); }
inline void Hold(const char* keyName, float value = 1.0f) { Key(keyName)->Set(value, false); }
inline void Release(const char* keyName) { Key(keyName)->Set(0.0f, false); }
}  // namespace testkeys
