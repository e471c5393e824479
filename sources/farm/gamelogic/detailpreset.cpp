/*
 * Turns one detail level from 0 to 4 into a series of console command lines, and can choose that
 * level from a score for the graphics adapter. AutoSettingsCheck first looks for a saved record of
 * the adapter; if that does not fit, it scores the adapter, asks the user and writes a new record.
 * On a yes it sets the detail level variable, whose handler runs ApplyPreset. The record holds
 * three lines in fixed order: adapter description, score and level.
 */
#include "farm/gamelogic/detailpreset.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/file.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/sysinfo.h"
#include "core/system/text.h"
#include "directx/render/dxdevice.h"
#include "engine/system/command.h"
#include "farm/gamelogic/screen.h"

namespace
{
// One column per level 0..4.
struct TPresetLine
{
    // Takes at most one %d. A line without one ignores the value passed to it, which is why its
    // columns can stay empty.
    const char* format;
    int values[5];
};

// The preset lines are split into several tables because the imposter, ofx.lod and crop range
// lines between them are built differently. ApplyPreset runs the tables in order.
const TPresetLine kPresetLinesBefore[] = {
    {"set deferredrendering.disable %d", {1, 0, 0, 0, 0}},
    {"set effect.haze %d", {0, 0, 1, 1, 1}},
    {"set effect.overlay %d", {0, 0, 1, 1, 1}},
    {"set effect.dof %d", {0, 0, 0, 0, 1}},
    {"set ambient.occlusion %d", {0, 0, 0, 0, 1}},
    {"set effect.lensflares %d", {1, 1, 1, 1, 1}},
    {"set effect.dynamicweather %d", {0, 0, 1, 1, 1}},
    {"set effect.edgeaa %d", {0, 0, 0, 1, 1}},
    {"set effect.motionblur %d", {0, 0, 0, 1, 1}},
    {"set effect.motionblurss %d", {0, 0, 0, 0, 0}},
};

const TPresetLine kPresetLinesAfter[] = {
    {"set device.texture.mipmap.skip %d", {2, 1, 0, 0, 0}},
    {"set light.optimization %d", {0, 0, 0, 1, 2}},
    {"set shadow.map.size %d", {0, 0, 1024, 2048, 4096}},
    {"set shadow.enable %d", {0, 0, 1, 1, 1}},
    {"set shadow.soften %d", {0, 0, 0, 1, 1}},
    {"set dynamicterrain.shadow 0", {}},
    {"set crop.shadow 0", {}},
    {"set ofx.shadow.enable 0", {}},
    {"set effect.tonemapping 0", {}},
    {"set shadow.distance.factor %d", {0, 0, 1, 2, 3}},
};

const char* const kCropRangeLines[5] = {"set crop.range  0", "set crop.range  5", "set crop.range 15",
                                        "set crop.range 20", "set crop.range 25"};

const TPresetLine kPresetLinesLast[] = {
    {"set grass.show %d", {0, 1, 1, 1, 1}},
    {"set grass.distance %d", {30, 30, 40, 60, 80}},
    {"set grass.density %d", {8, 8, 6, 5, 4}},
    {"set terrain.detail %d", {2, 3, 4, 5, 6}},
};

// ApplyPreset passes the same distance as both arguments of the command.
const int kImposterDistances[5] = {25, 35, 65, 80, 100};

// Without a command manager the line is dropped silently.
void Execute(const char* line)
{
    if (gCommandManager)
        gCommandManager->ExecuteLine(line);
}

// The level indexes the columns unchecked, so it must already lie in 0..4. At level 3, for
// example, the shadow map line becomes "set shadow.map.size 2048".
void ExecuteLines(const TPresetLine* lines, int count, int level)
{
    char line[128];
    for (int i = 0; i < count; ++i)
    {
        FormatStringN(line, sizeof(line), lines[i].format, lines[i].values[level]);
        Execute(line);
    }
}

// Integer types as they are, a float truncated, a name as its hash, anything else -1.
int DetailValue(const TVariableValue& value)
{
    // 64-bit integers are narrowed to int here; the other types go through GetInt.
    if (value.type == kValueInt64)
        return int(value.area.i64);
    return value.GetInt();
}

void ApplyPreset(TVariable* variable)
{
    int level = DetailValue(variable->value);
    // -1 is also the answer for a value that is no number, so it changes nothing. Other negative
    // values do count: -2 is raised to 0 below.
    if (level == -1)
        return;
    // Clamping touches only the local copy. A variable set to 7 applies the presets of level 4 but
    // keeps its 7.
    if (level < 0)
        level = 0;
    if (level > 4)
        level = 4;
    // Level 0 is the only column that disables deferred rendering, so a device without support is
    // held there. Here the variable is changed as well, so that it shows the level really in use.
    if (level >= 1 && !__DeferredRenderingSupported())
    {
        level = 0;
        variable->value = TVariableValue::Int(0);
    }
    LogMessage("Tdevice_detaillevelVariable::OnValueChanged", "set level of detail to %d", level);

    ExecuteLines(kPresetLinesBefore, int(std::size(kPresetLinesBefore)), level);
    char line[128];
    FormatStringN(line, sizeof(line), "set imposter.distance %d %d", kImposterDistances[level],
                  kImposterDistances[level]);
    Execute(line);
    // Spreads the five levels evenly: level 0 gives 0.2, level 2 gives 0.6 and level 4 gives 1.0.
    FormatStringN(line, sizeof(line), "set ofx.lod %.1f", double(level + 1) * 0.2);
    Execute(line);
    ExecuteLines(kPresetLinesAfter, int(std::size(kPresetLinesAfter)), level);
    Execute(kCropRangeLines[level]);
    ExecuteLines(kPresetLinesLast, int(std::size(kPresetLinesLast)), level);
}

const char kAutoSettingsPrefix[] = "AutoSettingsCheck";
}  // namespace

ONDA_VARIABLE(device_detaillevel, TVariableValue::Int(2), 4, "")
{
    ApplyPreset(this);
}

// ChooseAutoDetail reads these as the exclusive upper score bounds of levels 0 to 3, so they
// should rise from left to right.
ONDA_VARIABLE(device_autosettings, TVariableValue::Float4(1000, 2000, 3000, 5000), 4,
              "Device detail level automatic settings values.") {}

ONDA_COMMAND(import_mod, "import mod", "Import mod (directory with its mod description file)", 0)
{
    if (flag)
        return 0;
    if (!gCommandManager->CheckParameters(instruction, 1))
        return 0;
    gCommandManager->Print("command removed");
    return 0;
}

int GetGpuPerformanceScore(const char* adapterDescription)
{
    TFileStream file;
    if (!__FileExists("data/gpu.info") || file.Open("data/gpu.info", kStreamRead) != 1)
        return 0;
    int size = file.GetSize();
    std::string text(size > 0 ? size_t(size) : 0, '\0');
    // A short read empties the text, so the search below finds nothing and the result is -1, not
    // the 0 of a table that cannot be opened.
    if (size > 0 && file.Read(text.data(), size) != size)
        text.clear();
    file.Close();

    char description[128];
    FormatStringN(description, sizeof(description), "%s", adapterDescription ? adapterDescription : "");
    // Only the description is upper-cased, and only a to z. The patterns are compared as they
    // stand, so a lower-case letter from a to z in the table can never match.
    for (char* c = description; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = char(*c - 'a' + 'A');

    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A line starts with its score and ends with the pattern after its last tab. A line
        // "1500", tab, "ABC 10" gives 1500 for any description containing "ABC 10". The first
        // match wins, so a longer pattern must stand above a shorter one that it contains. A line
        // without a tab, even an empty one, ends the search.
        size_t tab = line.rfind('\t');
        if (tab == std::string::npos)
            return -1;
        std::string pattern = line.substr(tab + 1);
        if (strstr(description, pattern.c_str()))
            return atoi(line.c_str());
        if (end == std::string::npos)
            break;
        // Steps over both characters of the line break; the table must use carriage return and
        // line feed.
        start = end + 2;
    }
    return -1;
}

TAutoDetail ChooseAutoDetail(int score)
{
    // Used when the variable does not hold four floats: a negative score then gives level 0, a
    // score of 0 gives level 3 and anything higher level 4.
    float t[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    TDeferredVariable thresholds("device_autosettings");
    const TVariableValue& value = thresholds.GetValue();
    if (value.type == kValueFloat4)
        for (int i = 0; i < 4; ++i)
            t[i] = value.area.f4[i];
    float s = float(score);
    // The first bound above the score decides. With the default thresholds 2500 fails 1000 and
    // 2000 but is below 3000, giving level 2 at 1600x900. A score equal to a bound goes to the
    // next level, so 1000 gives level 1. The results 0 and -1 of a failed rating end up at level
    // 0.
    if (s < t[0])
        return {0, 1100, 720};
    if (s < t[1])
        return {1, 1200, 800};
    if (s < t[2])
        return {2, 1600, 900};
    if (s < t[3])
        return {3, 1600, 900};
    return {4, 1920, 1080};
}

int AutoSettingsCheck(const char* adapterDescription, TRenderCaps*)
{
    const char* description = adapterDescription ? adapterDescription : "";
    char path[512];
    FormatStringN(path, sizeof(path), "%s/autosettings.save", __GetUserDirectory().GetString());

    enum
    {
        // The state only selects the wording of the question; each of the three leads to the same
        // detection.
        kNotSet,
        kAdapterChanged,
        kCorrupted,
    } state = kNotSet;

    if (__FileExists(path))
    {
        TFileStream file;
        if (file.Open(path, kStreamRead) == 1)
        {
            int size = file.GetSize();
            std::string text(size > 0 ? size_t(size) : 0, '\0');
            if (size > 0 && file.Read(text.data(), size) != size)
                text.clear();
            file.Close();
            char* pieces[16] = {};
            // The record is accepted only when the split gives more than three pieces, that is,
            // when the third line is closed by its line feed too.
            int count = __SplitString(text.data(), '\n', pieces, 16, 0);
            bool corrupted = false;
            if (count == 3)
            {
                // The last line lacks its line feed.
                LogMessage(kAutoSettingsPrefix, "'%s': file currupted", path);
                state = kCorrupted;
                corrupted = true;
            }
            const char* first = count > 0 && pieces[0] ? pieces[0] : "";
            // Compared after the damage check, so a changed adapter replaces the damaged state and
            // its question is the one asked.
            if (strcmp(first, description) != 0)
            {
                LogMessage(kAutoSettingsPrefix, "'%s': adapter changed (old was '%s')", description, first);
                state = kAdapterChanged;
            }
            else if (count < 3)
                // No score or detail line: asked again as a damaged record.
                state = kCorrupted;
            else if (!corrupted)
            {
                LogMessage(kAutoSettingsPrefix, "'%s' GPU %s (detail %s)", first, pieces[1], pieces[2]);
                // An intact record ends the check without a question. The stored score is used
                // again and the table is not read; the stored level is only logged, since the
                // variable is not set here.
                __SetGraphicsPerformance(atoi(pieces[1]));
                return 0;
            }
        }
    }

    const char* question =
        state == kAdapterChanged
            ? "System video adapter settings are changed.\n\nWould you like to auto detect video settings?"
        : state == kCorrupted
            ? "System video settings file was corrupted.\n\nWould you like to auto detect video settings?"
            : "System video settings are not set.\n\nWould you like to auto detect video settings?";

    // The score is passed on before the question, so it takes effect even if the user declines.
    int score = GetGpuPerformanceScore(description);
    __SetGraphicsPerformance(score);
    LogMessage(kAutoSettingsPrefix, "GPU performance %d", score);

    bool yes = __MessageBoxYesNo("Furrowdale 2013: System Analyzer", question, kMessageBoxQuestion);
    if (!yes)
        LogWarning(kAutoSettingsPrefix, "auto detection canceled by user");

    // The record is written after a no as well, so the same adapter is not asked about again on
    // the next start. If the file cannot be created, the check ends before the settings are
    // applied.
    TFileStream out;
    if (out.Open(path, kStreamWrite | kStreamCreateFolders) != 1)
    {
        LogError(kAutoSettingsPrefix, "'%s': unable to create file", path);
        return 0;
    }
    TAutoDetail detail = ChooseAutoDetail(score);
    char line[512];
    FormatStringN(line, sizeof(line), "%s\n", description);
    out.WriteString(line);
    FormatStringN(line, sizeof(line), "%d\n", score);
    out.WriteString(line);
    FormatStringN(line, sizeof(line), "%d\n", detail.level);
    out.WriteString(line);
    out.Close();

    if (yes)
    {
        TDeferredVariable level("device_detaillevel");
        level.SetInt(detail.level);
        TDeferredVariable size("device_size");
        if (TVariable* variable = size.GetVariable())
            variable->_Set(TVariableValue::Float4(float(detail.width), float(detail.height), 0.0f, 1.0f));
        // Saving comes after both the level and the window size are set.
        if (gCommandManager)
            gCommandManager->Save(2);
        LogMessage(kAutoSettingsPrefix, "'%s' GPU %d (detail %d %dx%d)", description, score, detail.level,
                   detail.width, detail.height);
    }
    return 0;
}
