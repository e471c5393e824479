/*
 * Polls game controllers through SDL and turns their buttons and axes into named input elements
 * with a value and a press or release state that lasts one update. InitializeDriver opens the pads
 * and assigns each an element group; UpdateDriver then reads the attached pads, shapes and
 * calibrates their axes and writes the group's elements. The link between pad and group is kept in
 * linked and mirrored in four console variables, so a pad finds its group again after a refresh.
 * Per-pad arrays (values, calibration, reference) are indexed by position in joysticks, while
 * elements and linked are indexed by group.
 */
#include "sdl/input/joystick.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/system/log.h"
#include "engine/system/command.h"

namespace
{
const char* const kDescription = "Windows joystick input driver";

// The position in this table is the element index that kAxes, kAxisPresence and
// TJoystick::presence rely on: 0 to 15 are buttons, 16 to 39 axis directions. An entry cannot move
// without changing those tables too. The underscore at offset 3 is a placeholder that the
// constructor overwrites with the group digit.
const char* const kTemplates[kJoystickGroupElements] = {
    "Joy_Button1", "Joy_Button2", "Joy_Button3", "Joy_Button4", "Joy_Button5", "Joy_Button6", "Joy_Button7",
    "Joy_Button8", "Joy_Button9", "Joy_Button10", "Joy_Button11", "Joy_Button12", "Joy_Button13", "Joy_Button14",
    "Joy_Button15", "Joy_Button16", "Joy_PosUp", "Joy_PosDown", "Joy_PosLeft", "Joy_PosRight", "Joy_PosForward",
    "Joy_PosBackward", "Joy_RotateUp", "Joy_RotateDown", "Joy_RotateLeft", "Joy_RotateRight", "Joy_RotateForward",
    "Joy_RotateBackward", "Joy_Slider0Up", "Joy_Slider0Down", "Joy_Slider1Up", "Joy_Slider1Down", "Joy_Pov0Up",
    "Joy_Pov0Down", "Joy_Pov1Up", "Joy_Pov1Down", "Joy_Pov2Up", "Joy_Pov2Down", "Joy_Pov3Up", "Joy_Pov3Down",
};

// Axes in state order: presence element, element of the positive part, of the negated negative part.
struct TAxis
{
    // Index into TJoystick::presence; while that entry is 0 the axis is not read and its value
    // stays 0.
    int presence;
    int positive;
    int negative;
};
// One signed axis feeds two non-negative elements. For the first row a value of -0.4 puts 0.4 into
// element 18 (Joy_PosLeft) and 0 into element 19 (Joy_PosRight). The second row has its positive
// half on element 17 (Joy_PosDown).
const TAxis kAxes[kJoystickAxes] = {
    {18, 19, 18}, {16, 17, 16}, {20, 20, 21}, {24, 25, 24}, {22, 22, 23}, {26, 26, 27},
    {28, 28, 29}, {30, 30, 31}, {32, 32, 33}, {34, 34, 35}, {36, 36, 37}, {38, 38, 39},
};
// Element pairs marked present by SDL axis k (SDL's axis order follows X, Y, Z, Rx, Ry, Rz, sliders).
const int kAxisPresence[8][4] = {
    {18, 19, -1, -1}, {16, 17, -1, -1}, {20, 21, -1, -1}, {24, 25, -1, -1},
    {22, 23, -1, -1}, {26, 27, -1, -1}, {28, 29, 30, 31}, {28, 29, 30, 31},
};

// Has to stay above the plugin registration: the driver's constructor assigns it, and static
// objects of one source file are initialised in the order of their definition.
TName sDescription;
// One word for all joystick elements: GetStateWord returns its address whichever element is asked.
uint32_t sSharedState;

// Set while the driver writes a device variable itself (its change handler then does nothing).
bool sLinking = false;

// Reads a numeric variable whatever number type it was given as. Any other type yields -1; as a
// threshold that switches the dead zone off, since no magnitude is below it.
float VariableFloat(const TVariableValue& value)
{
    switch (value.type)
    {
    case kValueFloat: return value.scalar.f;
    case kValueInt: return float(value.scalar.i);
    case kValueInt64: return float(value.area.i64);
    default: return -1.0f;
    }
}

// Button and axis elements: state 1 on going down, 2 on going up, else 0.
void SetElement(TJoystickInput& element, float value)
{
    // Clearing first limits a press or release to one update: an unchanged value leaves 0 behind.
    // The comparison needs the previous value, so element.value is overwritten last. Going from
    // 0.3 to 0.6 is no press, only a change from or to 0 counts.
    element.state = 0;
    if (element.value == 0.0f && value != 0.0f)
        element.state = 1;
    else if (element.value != 0.0f && value == 0.0f)
        element.state = 2;
    element.value = value;
}

TJoystickInputDriver* Driver();
}  // namespace

ONDA_REGISTER_PLUGIN(TJoystickInputDriver, TInputDriver);
TJoystickInputDriver* gJoystickInputDriver = &gPluginTJoystickInputDriverTInputDriver.instance;

namespace
{
TJoystickInputDriver* Driver()
{
    return gJoystickInputDriver;
}
}  // namespace

// ---------------------------------------------------------------------------
// Variables and commands

ONDA_VARIABLE(joystick_threshold, TVariableValue::Float(0.005f), 0, "Joystick dead zone.")
{
    Driver()->threshold = VariableFloat(value);
}

ONDA_VARIABLE(joystick_acceleration, TVariableValue::Float(1.2f), 0, "Joystick acceleration.")
{
    Driver()->acceleration = VariableFloat(value);
}

ONDA_VARIABLE(joystick_sensitivity, TVariableValue::Float(1.0f), 0, "Joystick sensitivity")
{
    Driver()->sensitivity = VariableFloat(value);
}

ONDA_VARIABLE(joystick_device0, TVariableValue::Int(0), 0, "Joystick 0 device ID.")
{
    // A change made by LinkDeviceId may arrive here as well as one made by the user;
    // _OnDeviceVariable tells them apart by sLinking.
    Driver()->_OnDeviceVariable(0);
}
ONDA_VARIABLE(joystick_device1, TVariableValue::Int(0), 0, "Joystick 1 device ID.")
{
    Driver()->_OnDeviceVariable(1);
}
ONDA_VARIABLE(joystick_device2, TVariableValue::Int(0), 0, "Joystick 2 device ID.")
{
    Driver()->_OnDeviceVariable(2);
}
ONDA_VARIABLE(joystick_device3, TVariableValue::Int(0), 0, "Joystick 3 device ID.")
{
    Driver()->_OnDeviceVariable(3);
}

namespace
{
// The array position is the group number, which lets LinkDeviceId and _OnDeviceVariable pick a
// group's variable by index.
TVariable* const kDeviceVariables[kJoystickGroups] = {&sVariablejoystick_device0, &sVariablejoystick_device1,
                                                      &sVariablejoystick_device2, &sVariablejoystick_device3};
}  // namespace

ONDA_COMMAND(joystick_calibrate, "calibrate joystick", "Calibrate joysticks.", 0)
{
    if (flag)
        return 0;
    TJoystickInputDriver* driver = Driver();
    // Only a request: the next UpdateDriver stores the axis values it reads as the new rest
    // position and subtracts them from then on. An axis resting at 0.03 therefore reads 0
    // afterwards.
    driver->calibrateRequested = 1;
    // Clears the offsets of pads that the next update skips as well, so none of them keeps an old
    // rest position.
    memset(driver->calibration, 0, sizeof(driver->calibration));
    return 0;
}

ONDA_COMMAND(joystick_refresh, "refresh joystick", "Reacquire joysticks.", 0)
{
    if (!gCommandManager->CheckParameters(instruction, 0) || flag)
        return 0;
    // Closes the open pads and enumerates again. The links survive this, so known pads return to
    // their groups.
    Driver()->InitializeDriver();
    return 0;
}

ONDA_COMMAND(joystick_list, "list joysticks", "Display joystick information.", 0)
{
    if (!gCommandManager->CheckParameters(instruction, 0) || flag)
        return 0;
    TJoystickInputDriver* driver = Driver();
    const int count = driver->GetJoystickCount();
    for (int n = 0; n < count; ++n)
    {
        const TJoystick& joystick = driver->GetJoystick(n);
        const uint8_t* g = joystick.productGuid;
        gCommandManager->Print("Joystick %d/%d", n + 1, count);
        gCommandManager->Print("   name|200%s", joystick.instanceName);
        gCommandManager->Print("   product name|200%s", joystick.productName);
        gCommandManager->Print("   instance id|200%08x", joystick.instanceId);
        // Prints the 16 bytes in the usual GUID notation: the first three fields are little-endian
        // numbers, the last eight bytes follow in storage order. The cast of g[3] keeps the shift
        // by 24 out of the sign bit of an int.
        gCommandManager->Print("   product id|200%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                               uint32_t(g[0] | g[1] << 8 | g[2] << 16 | uint32_t(g[3]) << 24), g[4] | g[5] << 8,
                               g[6] | g[7] << 8, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
        gCommandManager->Print("   input index|200%d", joystick.inputIndex);
        // GetElement computes an array index from the group without checking it, so a pad outside
        // the four groups must not get to the element listing.
        if (joystick.inputIndex < 0 || joystick.inputIndex >= kJoystickGroups)
            continue;
        for (int j = 0; j < kJoystickGroupElements; ++j)
            if (joystick.presence[j])
                gCommandManager->Print("      %s|300%s", driver->GetElement(joystick.inputIndex, j)->name.GetString(),
                                       joystick.presence[j] == 2 ? "(ForceFeadback)" : "");
    }
    return 0;
}

ONDA_COMMAND(joystick_swap, "swap joystick", "Swap joystick input index.", 0)
{
    if (!gCommandManager->CheckParameters(instruction, 2) || flag)
        return 0;
    TJoystickInputDriver* driver = Driver();
    const int count = driver->GetJoystickCount();
    // Pads are numbered from 1 on the console, as joystick_list prints them, and from 0 in the
    // driver.
    const int a = instruction->GetInt(0);
    const int b = instruction->GetInt(1);
    if (a < 1 || a > count)
    {
        gCommandManager->PrintError("invalid joystick 1 index %d (only %d joystick(s))", a, count);
        return 0;
    }
    if (b < 1 || b > count)
    {
        gCommandManager->PrintError("invalid joystick 2 index %d (only %d joystick(s))", b, count);
        return 0;
    }
    TJoystick& first = driver->GetJoystick(a - 1);
    TJoystick& second = driver->GetJoystick(b - 1);
    // Saved before the first link, because that call changes second.inputIndex. With pad A in
    // group 0 and pad B in group 1, the first call moves B to group 0 and frees group 1; the
    // second puts A into group 1. It leaves linked[0] alone, since that now names B.
    const int groupOfSecond = second.inputIndex;
    driver->LinkDeviceId(first.inputIndex, second.instanceId, true);
    driver->LinkDeviceId(groupOfSecond, first.instanceId, true);
    return 0;
}

// ---------------------------------------------------------------------------
// Elements

const TName* TJoystickInput::GetDriverDescription()
{
    return &sDescription;
}

uint32_t* TJoystickInput::GetStateWord()
{
    return &sSharedState;
}

uint32_t __JoystickInstanceId(_SDL_Joystick* joystick, int ordinal)
{
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick);
    char text[512];
    int length = 0;
    // The 16 GUID bytes become 32 hex digits, so the offset stays well inside the buffer. An
    // overlong serial or path is cut by snprintf and the shortened text is hashed.
    for (uint8_t byte : guid.data)
        length += snprintf(text + length, sizeof(text) - size_t(length), "%02x", byte);
    const char* serial = SDL_JoystickGetSerial(joystick);
    const char* path = SDL_JoystickPath(joystick);
    if (serial && *serial)
        snprintf(text + length, sizeof(text) - size_t(length), "|serial %s", serial);
    else if (path && *path)
        snprintf(text + length, sizeof(text) - size_t(length), "|path %s", path);
    else
        snprintf(text + length, sizeof(text) - size_t(length), "|%d", ordinal);
    return uint32_t(NameHash(text));
}

// ---------------------------------------------------------------------------
// The driver

TJoystickInputDriver::TJoystickInputDriver()
    : joysticks(), elements(), threshold(0.005f), acceleration(1.2f), sensitivity(1.0f), linked(), values(),
      calibration(), reference(), calibrateRequested(0), hookWasInstalled(0), subsystemStarted(0)
{
    sDescription = TName(kDescription);
    for (int g = 0; g < kJoystickGroups; ++g)
        for (int j = 0; j < kJoystickGroupElements; ++j)
        {
            // For group 2 the template "Joy_PosUp" becomes "Joy2PosUp" and is stored at index 40 *
            // 2 + 16 = 96. The name is set before AddInput receives the element.
            char name[32];
            snprintf(name, sizeof(name), "%s", kTemplates[j]);
            name[3] = char('0' + g);
            TJoystickInput& element = elements[kJoystickGroupElements * g + j];
            element.name = TName(name);
            TInputManager::AddInput(&element);
        }
}

TJoystickInputDriver::~TJoystickInputDriver() {}

const TName* TJoystickInputDriver::GetDescription()
{
    return &sDescription;
}

int TJoystickInputDriver::InitializeDriver()
{
    // The driver holds one SDL_InitSubSystem call however often this method runs, matched by one
    // quit in FinalizeDriver. A failure returns 1 and leaves the flag clear, so a later call tries
    // again.
    if (!subsystemStarted)
    {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        {
            LogError("TJoystickInputDriver::InitializeDriver", "unable to create direct input device");
            return 1;
        }
        subsystemStarted = 1;
    }
    // The list is rebuilt from nothing, which keeps repeated calls from listing a pad twice. The
    // update before the count lets SDL take note of pads that came or went.
    _ReleaseJoysticks();
    SDL_JoystickUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        _AddJoystick(i);
    return 0;
}

void TJoystickInputDriver::FinalizeDriver()
{
    // The pads are closed while the joystick subsystem is still running, since quitting it
    // invalidates their handles.
    _ReleaseJoysticks();
    if (subsystemStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        subsystemStarted = 0;
    }
}

void TJoystickInputDriver::_ReleaseJoysticks()
{
    // Empties the pad list only. The links, and the calibration stored per list position, are left
    // as they are.
    for (int i = 0; i < joysticks.GetCount(); ++i)
        if (joysticks[i].device)
            SDL_JoystickClose(joysticks[i].device);
    joysticks.SetCount(0);
}

void TJoystickInputDriver::_AddJoystick(int deviceIndex)
{
    // Four element groups: further controllers are ignored.
    if (joysticks.GetCount() >= kJoystickMax)
        return;
    SDL_Joystick* device = SDL_JoystickOpen(deviceIndex);
    if (!device)
    {
        LogError("EnumJoysticksCallback", "unable to create joystick");
        return;
    }
    TJoystick& joystick = joysticks.Add(TJoystick{});
    memset(static_cast<void*>(&joystick), 0, sizeof(joystick));
    joystick.device = device;
    // Marks the pad as having no group until _AssignInputIndex returns one further down.
    joystick.inputIndex = -1;
    const char* name = SDL_JoystickName(device);
    snprintf(joystick.instanceName, sizeof(joystick.instanceName), "%s", name ? name : "");
    snprintf(joystick.productName, sizeof(joystick.productName), "%s", name ? name : "");
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(device);
    memcpy(joystick.productGuid, guid.data, sizeof(joystick.productGuid));
    int ordinal = 0;
    // The bound leaves out the pad just added, which is the last entry. Of two pads with the same
    // GUID the first gets ordinal 0 and the second 1.
    for (int i = 0; i + 1 < joysticks.GetCount(); ++i)
        ordinal += memcmp(joysticks[i].productGuid, joystick.productGuid, 16) == 0;
    joystick.instanceId = __JoystickInstanceId(device, ordinal);
    joystick.inputIndex = _AssignInputIndex(joystick.instanceId);

    // Axes only; point-of-view hats stay unmarked.
    const uint8_t present = SDL_JoystickHasRumble(device) ? 2 : 1;
    // The table of presence pairs has eight rows, so further axes leave no mark.
    const int axes = SDL_JoystickNumAxes(device);
    for (int k = 0; k < axes && k < 8; ++k)
        for (int j : kAxisPresence[k])
            if (j >= 0)
                joystick.presence[j] = present;
}

int TJoystickInputDriver::_AssignInputIndex(uint32_t id)
{
    // Looks in three steps: the group already linked to this id, then the first free one, then the
    // last group, whose link is overwritten. An entry of 0 in linked means free. With links {A, 0,
    // 0, 0}, pad A gets group 0 and a new pad B group 1.
    for (int g = 0; g < kJoystickGroups; ++g)
        if (linked[g] == id)
            return g;
    for (int g = 0; g < kJoystickGroups; ++g)
        if (linked[g] == 0)
        {
            LinkDeviceId(g, id, false);
            return g;
        }
    LinkDeviceId(kJoystickGroups - 1, id, false);
    return kJoystickGroups - 1;
}

// Writes the link to the group's variable and to linked. With move set, an open pad with this id
// is also switched to the group; _AddJoystick's path passes false, because there the caller stores
// the returned group itself.
void TJoystickInputDriver::LinkDeviceId(int index, uint32_t id, bool move)
{
    if (index < 0 || index >= kJoystickGroups)
    {
        LogError("TJoystickInputDriver::LinkDeviceId", "invalid link index %d (only %d devices supported)", index,
                 kJoystickGroups);
        return;
    }
    sLinking = true;
    kDeviceVariables[index]->SetInt(int(id));
    sLinking = false;
    if (move)
        for (int i = 0; i < joysticks.GetCount(); ++i)
            if (joysticks[i].instanceId == id)
            {
                const int old = joysticks[i].inputIndex;
                // The old group is freed only while it still names this pad (a swap has already
                // given it to the other one).
                if (old >= 0 && old < kJoystickGroups && linked[old] == id)
                    linked[old] = 0;
                joysticks[i].inputIndex = index;
            }
    // Comes after the loop: when the pad already sits in this group, the loop has just cleared the
    // same entry.
    linked[index] = id;
}

void TJoystickInputDriver::_OnDeviceVariable(int group)
{
    if (sLinking)
        return;
    const int id = kDeviceVariables[group]->GetValue().GetInt();
    sLinking = true;
    // Stores the value back as an integer, whatever type it was entered with. The guard keeps this
    // write from running the handler a second time.
    kDeviceVariables[group]->SetInt(id);
    sLinking = false;
    for (int i = 0; i < joysticks.GetCount(); ++i)
        if (joysticks[i].instanceId == uint32_t(id))
        {
            const int old = joysticks[i].inputIndex;
            if (old >= 0 && old < kJoystickGroups && linked[old] == uint32_t(id))
                linked[old] = 0;
            joysticks[i].inputIndex = group;
        }
    // Set even if no open pad has the id. A variable set before the pads are enumerated thus
    // reserves its group, and _AssignInputIndex finds it when the pad appears.
    linked[group] = uint32_t(id);
}

float TJoystickInputDriver::_ShapeAxis(int raw) const
{
    // Brings the range to -1..1. With the default settings a raw value of 5000 becomes 0.5, then
    // 0.5 to the power 1.2, about 0.435; a raw 49 is 0.0049, below the threshold 0.005, and gives
    // 0.
    float v = float(raw) * 0.0001f;
    if (std::fabs(v) < threshold)
        return 0.0f;
    // The power is taken of the magnitude and the sign put back afterwards, because pow of a
    // negative base with a fractional exponent is not a number.
    const double magnitude = std::pow(double(std::fabs(v)), double(acceleration)) * double(sensitivity);
    return float(v < 0 ? -magnitude : magnitude);
}

void TJoystickInputDriver::UpdateDriver()
{
    if (subsystemStarted)
        SDL_JoystickUpdate();
    for (int i = 0; i < joysticks.GetCount(); ++i)
    {
        TJoystick& joystick = joysticks[i];
        // A lost controller keeps its elements' values until it is refreshed.
        if (!joystick.device || !SDL_JoystickGetAttached(joystick.device))
            continue;
        const int group = joystick.inputIndex;
        if (group < 0 || group >= kJoystickGroups)
            continue;
        TJoystickInput* block = GetElement(group, 0);
        const int buttonCount = SDL_JoystickNumButtons(joystick.device);
        // Runs over the full set of buttons, so those the pad lacks are written as 0 instead of
        // keeping what another pad left in the group.
        for (int b = 0; b < kJoystickButtons; ++b)
        {
            const bool down = b < buttonCount && SDL_JoystickGetButton(joystick.device, b);
            SetElement(block[b], down ? float(kJoystickButtonValue) : 0.0f);
        }

        float* v = values[i];
        const int axisCount = SDL_JoystickNumAxes(joystick.device);
        for (int a = 0; a < kJoystickAxes; ++a)
        {
            v[a] = 0.0f;
            // The last four axes of the table have no SDL axis here and stay 0. The axis count is
            // checked too, because SDL axis 6 alone marks both sliders as present.
            if (!joystick.presence[kAxes[a].presence] || a >= 8 || a >= axisCount)
                continue;
            // SDL's range -32768..32767 rescaled to -10000..10000.
            const int sdl = SDL_JoystickGetAxis(joystick.device, a);
            // Each side has its own divisor, so both ends reach exactly 10000. An SDL value of
            // 16384 gives 5000, and the product fits an int.
            const int raw = sdl >= 0 ? sdl * 10000 / 32767 : sdl * 10000 / 32768;
            v[a] = _ShapeAxis(raw);
        }
        for (int a = 0; a < kJoystickAxes; ++a)
        {
            // In the update that calibrates, the values are stored but not yet subtracted, so the
            // elements still show the offset once more.
            if (calibrateRequested)
                calibration[i][a] = v[a];
            else
                v[a] -= calibration[i][a];
            // Both halves are written every time: a stick that crosses the centre releases one
            // element and presses the other in the same update.
            SetElement(block[kAxes[a].positive], v[a] > 0 ? v[a] : 0.0f);
            SetElement(block[kAxes[a].negative], v[a] < 0 ? -v[a] : 0.0f);
        }

        if (hookInstalled && gInputManager)
        {
            // The first update with a hook takes the current positions as reference. An axis must
            // then move more than 0.2 away from its own start to be reported, so a trigger or
            // stick that rests off centre is not.
            if (!hookWasInstalled)
                memcpy(reference[i], v, sizeof(reference[i]));
            for (int a = 0; a < kJoystickAxes; ++a)
            {
                if (v[a] > reference[i][a] + 0.2f)
                    gInputManager->OnRawInput(&block[kAxes[a].positive]);
                else if (v[a] < reference[i][a] - 0.2f)
                    gInputManager->OnRawInput(&block[kAxes[a].negative]);
            }
        }
    }
    // Both flags are settled after the loop, so that every pad handled in this update sees the
    // same calibration request and takes its reference in the same update.
    calibrateRequested = 0;
    hookWasInstalled = hookInstalled;
}
