#pragma once
// Detail presets (the on-change handler of `device.detaillevel`) and the automatic settings check
// that rates the graphics adapter from "data/gpu.info" on the first start and after an adapter
// change.

struct TRenderCaps;

// The score of the first line of "data/gpu.info" whose pattern occurs in the upper-cased adapter
// description; 0 when the table cannot be opened, -1 when no line matches.
int GetGpuPerformanceScore(const char* adapterDescription);

// Called once by the device manager while it initialises (its automatic-settings hook).
int AutoSettingsCheck(const char* adapterDescription, TRenderCaps* caps);

// The detail level and window size chosen for a score by the four thresholds of
// `device.autosettings`.
struct TAutoDetail
{
    int level;
    int width;
    int height;
};
TAutoDetail ChooseAutoDetail(int score);
