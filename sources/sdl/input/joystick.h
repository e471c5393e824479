#pragma once
// Joystick driver on SDL2's joystick API: up to four game controllers, each given one of four
// element groups ("Joy0..." to "Joy3..."), remembered by instance id in the variables
// joystick.device0 to joystick.device3; axes become pairs of non-negative elements with a dead
// zone, a response curve and a sensitivity.

#include <cstdint>

#include "core/system/templates/sarray.h"
#include "engine/input/input.h"

struct _SDL_Joystick;

enum
{
    kJoystickGroups = 4,
    kJoystickMax = 4,
    kJoystickGroupElements = 40,
    kJoystickElements = kJoystickGroups * kJoystickGroupElements,
    kJoystickButtons = 16,
    kJoystickAxes = 12,     // X, Y, Z, Rx, Ry, Rz, slider 0, slider 1, POV 0-3
    kJoystickButtonValue = 128,
};

class TJoystickInput : public TInput
{
public:
    const TName* GetDriverDescription() override;
    uint32_t* GetStateWord() override;
    bool IsPressed() override { return state == 1; }
    bool IsReleased() override { return state == 2; }
    void ClearPressed() override { state = 0; }
    void ClearReleased() override { state = 0; }
};

struct TJoystick
{
    _SDL_Joystick* device;
    uint8_t presence[kJoystickGroupElements];   // 0 absent, 1 present, 2 with force feedback
    int32_t inputIndex;                         // group 0-3, -1 before assignment
    char instanceName[128];
    char productName[128];
    uint32_t instanceId;
    uint8_t productGuid[16];
};

class TJoystickInputDriver : public TInputDriver
{
public:
    TJoystickInputDriver();
    ~TJoystickInputDriver() override;

    // TInputDriver
    const TName* GetDescription() override;
    int InitializeDriver() override;
    void FinalizeDriver() override;
    void UpdateDriver() override;

    void _ReleaseJoysticks();
    // Enumeration of one attached controller (SDL device index).
    void _AddJoystick(int deviceIndex);
    void LinkDeviceId(int index, uint32_t id, bool move);
    int _AssignInputIndex(uint32_t id);
    // A group's variable changed from the console or a script.
    void _OnDeviceVariable(int group);
    // One axis in the range -10000..10000 shaped: dead zone, curve and sensitivity.
    float _ShapeAxis(int raw) const;

    int GetJoystickCount() const { return joysticks.GetCount(); }
    TJoystick& GetJoystick(int i) { return joysticks[i]; }
    TJoystickInput* GetElement(int group, int j) { return &elements[kJoystickGroupElements * group + j]; }

public:
    SArray<TJoystick, kJoystickMax, 0> joysticks;
    TJoystickInput elements[kJoystickElements];
    float threshold;
    float acceleration;
    float sensitivity;
    uint32_t linked[kJoystickGroups];
    float values[kJoystickMax][kJoystickAxes];
    float calibration[kJoystickMax][kJoystickAxes];
    float reference[kJoystickMax][kJoystickAxes];
    int32_t calibrateRequested;
    int32_t hookWasInstalled;
    int32_t subsystemStarted;
};

extern TJoystickInputDriver* gJoystickInputDriver;

// The instance id of an SDL joystick: the name hash of its model GUID with what tells identical
// pads apart (serial number, else device path, else the ordinal among open pads of that model).
uint32_t __JoystickInstanceId(_SDL_Joystick* joystick, int ordinal);
