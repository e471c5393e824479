#pragma once
// The video page: the display mode (resolutions grouped by aspect ratio, full screen), the detail
// preset, the gamma and, on the advanced tab, one control per graphics variable. A preset is a
// value of device.detaillevel whose change handler sets many graphics variables; any change made
// by hand on the advanced tab selects the first preset entry, custom (-1). Apply also changes the
// display mode.
//
// While the page sets its controls from the variables (the refresh, the first show) its change
// handlers but the preset selector's are off, for the whole of the outermost refresh: a refresh
// the preset selector starts inside another one does not switch them on early, so a preset never
// turns into custom by itself.

#include <cstdint>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "farm/gamelogic/menus/menu.h"
#include "farm/gamelogic/options/optionpage.h"

class TUIOptionsVideoMenu : public TUIMenu<43>, public TOptionPage
{
public:
    enum
    {
        kForm = 0,
        kBack = 2,
        kDefaults = 3,
        kApply = 4,
        kAspectRatio = 5,
        kResolution = 6,
        kFullScreen = 7,
        kDetailLevel = 8,
        kGamma = 10,
        kTerrainShadows = 11,
        kParticleShadows = 12,
        kCropShadows = 13,
        kShadowQuality = 14,
        kShadowDistance = 15,
        kImposterDistance = 16,
        kParticleDetail = 17,
        kVegetationRange = 18,
        kGrass = 19,
        kGrassDistance = 20,
        kGrassDensity = 21,
        kTextureQuality = 22,
        kCropRange = 23,
        kAmbientOcclusion = 24,
        kEdgeAA = 25,
        kMotionBlur = 26,
        kMotionBlurScreen = 27,
        kTrackDecals = 28,
        kHaze = 29,
        kDynamicWeather = 30,
        kFilmGrain = 31,
        kDepthOfField = 32,
        kOverlay = 33,
        kToneMapping = 34,
        kLensFlares = 35,
        kAdvancedPanel = 39,
        kTabs = 42,
        kGroups = 4,  // 4:3, 16:10, 16:9, every other ratio
        kMinimumModeHeight = 600,
    };

    TUIOptionsVideoMenu();
    void OnInitialize() override;
    void Refresh() override;
    void OnShown() override;
    void WriteBack() override;
    void Apply() override;
    void AfterDefaults() override;

    // The group of a width-to-height ratio.
    static int GroupOf(float width, float height);
    // The display modes of the device in their groups, and the current one.
    void BuildModes();
    // The resolutions of a group into the selector, entry `index` selected and counted as applied.
    void FillResolution(int group, int index);

    int OnAdvancedTrack(UX::TControl* sender, void* argument);
    int OnAdvancedCheck(UX::TControl* sender, void* argument);
    int OnGamma(UX::TControl* sender, void* argument);
    int OnDetailLevel(UX::TControl* sender, void* argument);
    int OnAspectRatio(UX::TControl* sender, void* argument);
    int OnResolution(UX::TControl* sender, void* argument);
    int OnFullScreen(UX::TControl* sender, void* argument);

public:
    std::vector<TVector> aModes[kGroups];
    std::vector<std::u16string> aModeTexts[kGroups];
    int32_t currentGroup;
    int32_t currentIndex;
    int32_t appliedResolution;
};
