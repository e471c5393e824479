/*
 * Keeps the video options page and the engine's graphics variables in step by way of a list of
 * option variables. Static tables tie each advanced control to its variable; the same rows serve
 * to bind the handlers, to load the controls in Refresh and to store a change. Handlers put new
 * values into the list, and Apply sets the display mode, commits the list and saves. Display modes
 * go round the list: BuildModes sorts them into aspect ratio groups and FillResolution shows one
 * group. OnInitialize has to run first, since it fills the list the other methods search.
 */
#include "farm/gamelogic/options/videopage.h"

#include <cmath>
#include <iterator>

#include "core/system/format.h"
#include "engine/system/command.h"
#include "farm/gamelogic/options/optionsservices.h"
#include "ux/controls/ux.control.composite.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/controls/ux.control.tab.h"

namespace
{
TDeferredVariable sDetailLevel("device.detaillevel");
TDeferredVariable sGamma("game.gamma");
TDeferredVariable sDeferredDisable("deferredrendering.disable");
TDeferredVariable sTerrainShadow("dynamicterrain.shadow");
TDeferredVariable sCropShadow("crop.shadow");
TDeferredVariable sShadowEnable("shadow.enable");
TDeferredVariable sShadowMapSize("shadow.map.size");
TDeferredVariable sShadowDistance("shadow.distance.factor");
TDeferredVariable sImposterDistance("imposter.distance");
TDeferredVariable sParticleLod("ofx.lod");
TDeferredVariable sVegetationRange("vegetation.range");
TDeferredVariable sGrassShow("grass.show");
TDeferredVariable sParticleShadow("ofx.shadow.enable");
TDeferredVariable sGrassDistance("grass.distance");
TDeferredVariable sGrassDensity("grass.density");
TDeferredVariable sMipmapSkip("device.texture.mipmap.skip");
TDeferredVariable sCropRange("crop.range");
TDeferredVariable sAmbientOcclusion("ambient.occlusion");
TDeferredVariable sEdgeAA("effect.edgeaa");
TDeferredVariable sMotionBlur("effect.motionblur");
TDeferredVariable sMotionBlurScreen("effect.motionblurss");
TDeferredVariable sTrackDecals("effect.trackdecals");
TDeferredVariable sHaze("effect.haze");
TDeferredVariable sDynamicWeather("effect.dynamicweather");
TDeferredVariable sFilmGrain("effect.filmgrain");
TDeferredVariable sDepthOfField("effect.dof");
TDeferredVariable sOverlay("effect.overlay");
TDeferredVariable sToneMapping("effect.tonemapping");
TDeferredVariable sLensFlares("effect.lensflares");

// A variable looked up with list.Find has to stand here. sDeferredDisable and sShadowEnable have
// no control of their own: the first is carried through WriteBack, the second follows the shadow
// quality.
TDeferredVariable* const kListOrder[] = {
    &sDetailLevel,     &sGamma,          &sDeferredDisable, &sTerrainShadow,   &sCropShadow,       &sShadowEnable,
    &sShadowMapSize,   &sShadowDistance, &sImposterDistance, &sParticleLod,    &sVegetationRange,  &sGrassShow,
    &sParticleShadow,  &sGrassDistance,  &sGrassDensity,     &sMipmapSkip,     &sCropRange,        &sAmbientOcclusion,
    &sEdgeAA,          &sMotionBlur,     &sMotionBlurScreen, &sTrackDecals,    &sHaze,             &sDynamicWeather,
    &sFilmGrain,       &sDepthOfField,   &sOverlay,          &sToneMapping,    &sLensFlares};
static_assert(sizeof(kListOrder) / sizeof(kListOrder[0]) == 29);

// How a track bar's table value goes into its variable.
enum TWrite
{
    // The table's float is cut to an int before it is stored, so a row with this mode needs whole
    // numbers.
    kWriteInt,
    kWriteFloat,
    kWriteShadowSize,  // (v, v, 0, 1), shadow.enable first
    kWriteImposter,    // (v, v, v, 1)
};

// How the variable's value is read to find the nearest entry.
enum TRead
{
    // For variables written as a vector that repeats one number; the first component is enough to
    // find the entry.
    kReadFirstComponent,
    kReadInt,
    kReadFloat,
};

// The bar's position is an index into values: position 3 of the shadow distance row stands for
// 1.0. Refresh limits the bar to 0 up to count - 1.
struct TTrackTable
{
    int ref;
    TDeferredVariable* variable;
    TWrite write;
    TRead read;
    int count;
    // NearestEntry copies into an int array of this size, so a longer table needs both enlarged.
    float values[8];
};

// The shadow quality row has to stay first, since WriteBack takes it as kTracks[0]. Values may
// fall as the position rises: the last texture quality position, 2, writes a mipmap skip of 0.
const TTrackTable kTracks[] = {
    {TUIOptionsVideoMenu::kShadowQuality, &sShadowMapSize, kWriteShadowSize, kReadFirstComponent, 7,
     {0, 128, 256, 512, 1024, 2048, 4096}},
    {TUIOptionsVideoMenu::kShadowDistance, &sShadowDistance, kWriteFloat, kReadFloat, 7,
     {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f}},
    {TUIOptionsVideoMenu::kImposterDistance, &sImposterDistance, kWriteImposter, kReadFirstComponent, 7,
     {40, 60, 80, 100, 130, 160, 200}},
    {TUIOptionsVideoMenu::kParticleDetail, &sParticleLod, kWriteFloat, kReadFloat, 7,
     {0.125f, 0.25f, 0.33f, 0.5f, 0.66f, 0.75f, 1.0f}},
    {TUIOptionsVideoMenu::kVegetationRange, &sVegetationRange, kWriteInt, kReadInt, 8,
     {0, 20, 40, 60, 80, 100, 120, 140}},
    {TUIOptionsVideoMenu::kGrassDistance, &sGrassDistance, kWriteFloat, kReadFloat, 6, {10, 20, 40, 60, 80, 100}},
    {TUIOptionsVideoMenu::kGrassDensity, &sGrassDensity, kWriteFloat, kReadFloat, 6, {10, 8, 6, 4, 2, 1}},
    {TUIOptionsVideoMenu::kTextureQuality, &sMipmapSkip, kWriteInt, kReadInt, 3, {2, 1, 0}},
    {TUIOptionsVideoMenu::kCropRange, &sCropRange, kWriteFloat, kReadFloat, 5, {0, 50, 100, 150, 200}},
};

struct TCheck
{
    int ref;
    TDeferredVariable* variable;
};

// A row added here is bound, loaded and stored by the loops over this table, but its variable must
// also go into kListOrder and, to be written again, into WriteBack.
const TCheck kChecks[] = {
    {TUIOptionsVideoMenu::kTerrainShadows, &sTerrainShadow},   {TUIOptionsVideoMenu::kParticleShadows, &sParticleShadow},
    {TUIOptionsVideoMenu::kCropShadows, &sCropShadow},         {TUIOptionsVideoMenu::kGrass, &sGrassShow},
    {TUIOptionsVideoMenu::kAmbientOcclusion, &sAmbientOcclusion}, {TUIOptionsVideoMenu::kEdgeAA, &sEdgeAA},
    {TUIOptionsVideoMenu::kMotionBlur, &sMotionBlur},          {TUIOptionsVideoMenu::kMotionBlurScreen, &sMotionBlurScreen},
    {TUIOptionsVideoMenu::kTrackDecals, &sTrackDecals},        {TUIOptionsVideoMenu::kHaze, &sHaze},
    {TUIOptionsVideoMenu::kDynamicWeather, &sDynamicWeather},  {TUIOptionsVideoMenu::kFilmGrain, &sFilmGrain},
    {TUIOptionsVideoMenu::kDepthOfField, &sDepthOfField},      {TUIOptionsVideoMenu::kOverlay, &sOverlay},
    {TUIOptionsVideoMenu::kToneMapping, &sToneMapping},        {TUIOptionsVideoMenu::kLensFlares, &sLensFlares},
};

// Turns a variable's value back into a bar position, even if it lies between two entries. A
// particle detail of 0.3 gives position 2, since 0.33 is closer than 0.25.
int NearestEntry(const TTrackTable& table, float value)
{
    if (table.read == kReadInt)
    {
        // Integer variables are compared as integers: a vegetation range of 55 is 5 away from 60
        // and 15 from 40, which gives position 3.
        int values[8];
        for (int i = 0; i < table.count; ++i)
            values[i] = int(table.values[i]);
        return FindNearestInt(values, table.count, int(value));
    }
    return FindNearestFloat(table.values, table.count, value);
}

}  // namespace

TUIOptionsVideoMenu::TUIOptionsVideoMenu()
    : TUIMenu<43>("TUIOptionsVideoMenu"),
      TOptionPage(this, kBack, kApply, kDefaults),
      currentGroup(0),
      currentIndex(0),
      appliedResolution(-1)
{
}

void TUIOptionsVideoMenu::OnInitialize()
{
    BindPage();
    BindChange(Control(kAspectRatio), this, &TUIOptionsVideoMenu::OnAspectRatio);
    BindChange(Control(kResolution), this, &TUIOptionsVideoMenu::OnResolution);
    BindChange(Control(kDetailLevel), this, &TUIOptionsVideoMenu::OnDetailLevel);
    BindChange(Control(kFullScreen), this, &TUIOptionsVideoMenu::OnFullScreen);
    BindChange(Control(kGamma), this, &TUIOptionsVideoMenu::OnGamma);
    for (const TTrackTable& table : kTracks)
        BindChange(Control(table.ref), this, &TUIOptionsVideoMenu::OnAdvancedTrack);
    for (const TCheck& check : kChecks)
        BindChange(Control(check.ref), this, &TUIOptionsVideoMenu::OnAdvancedCheck);
    for (int ref : {kAspectRatio, kResolution, kDetailLevel, kFullScreen, kGamma})
        BindFocus(Control(ref));
    // The order of these keys is the numbering GroupOf returns, because the selected entry is used
    // directly as the index into aModes.
    ClearEntries(Control(kAspectRatio));
    for (const char* key : {"4:3", "16:10", "16:9", "locAspectRatioOther"})
        AddEntryKey(Control(kAspectRatio), key);
    FillList(kListOrder, int(std::size(kListOrder)));
}

// Ratios match within 0.01, so 1366x768 with 1.7786 still counts as 16:9. The bands do not
// overlap, so the order of the tests is free. 1280x1024 gives 1.25 and falls to group 3.
int TUIOptionsVideoMenu::GroupOf(float width, float height)
{
    // A height of 0 gives ratio 0, which matches no band and ends in group 3 without a division by
    // zero.
    const float r = height != 0.0f ? width / height : 0.0f;
    if (std::fabs(r - 16.0f / 9.0f) < 0.01f)
        return 2;
    if (std::fabs(r - 1.6f) < 0.01f)
        return 1;
    if (std::fabs(r - 4.0f / 3.0f) < 0.01f)
        return 0;
    return 3;
}

// Leaves currentGroup and currentIndex on the device's present size where it can. aModes and
// aModeTexts are filled side by side, so the index chosen in the selector leads Apply to the right
// mode.
void TUIOptionsVideoMenu::BuildModes()
{
    int width = 0, height = 0;
    GetDeviceSize(&width, &height);
    for (int g = 0; g < kGroups; ++g)
    {
        aModes[g].clear();
        aModeTexts[g].clear();
    }
    char16_t text[32];
    bool matched = false;
    auto append = [&](const TVector& mode) {
        const int g = GroupOf(mode.x, mode.y);
        FormatStringNW(text, 32, u"%dx%d", int(mode.x), int(mode.y));
        aModes[g].push_back(mode);
        aModeTexts[g].push_back(text);
        return g;
    };
    const int count = GetDisplayModeCount();
    for (int i = 0; i < count; ++i)
    {
        const TVector mode = GetDisplayMode(i);
        // A low mode is left out even if the device is in it; the present size then counts as
        // unmatched and is handled after the loop.
        if (mode.y < float(kMinimumModeHeight))
            continue;
        const int g = append(mode);
        if (int(mode.x) == width && int(mode.y) == height)
        {
            // The mode was just appended, so its index is the group's size less one. The loop goes
            // on, so of several modes with the same size the last is taken.
            currentGroup = g;
            currentIndex = int(aModes[g].size()) - 1;
            matched = true;
        }
    }
    if (matched)
        return;
    // A full-screen size that is not among the offered modes gets no entry; the selection falls
    // back to the start of group 0.
    if (IsFullScreen())
    {
        currentGroup = 0;
        currentIndex = 0;
        return;
    }
    // A window may have a size that is no display mode. It gets its own entry, even below the
    // minimum height, so the selector can show it: 1000x700 has ratio 1.43 and joins group 3.
    currentGroup = append(TVector(float(width), float(height), 0.0f, 1.0f));
    currentIndex = int(aModes[currentGroup].size()) - 1;
}

void TUIOptionsVideoMenu::FillResolution(int group, int index)
{
    UX::TControl* row = Control(kResolution);
    ClearEntries(row);
    // A group outside the range leaves the selector without entries.
    if (group >= 0 && group < kGroups)
        for (const std::u16string& text : aModeTexts[group])
            AddEntryText(row, text.c_str());
    if (UX::TSelector* selector = SelectorOf(row))
        selector->Refresh();
    // Stored before the selection, so that OnResolution, if the selection calls it, already
    // compares with this index.
    appliedResolution = index;
    SelectEntry(row, index);
    UpdateApply();
}

void TUIOptionsVideoMenu::Refresh()
{
    TRefreshScope off(this);
    // Has to come first, as it sets the group and index used by the next two calls.
    BuildModes();
    SelectEntry(Control(kAspectRatio), currentGroup);
    FillResolution(currentGroup, currentIndex);
    SetChecked(Control(kFullScreen), IsFullScreen());
    // Custom is -1 at entry 0, so value and entry differ by one: level 3 is shown as entry 4.
    SelectEntry(Control(kDetailLevel), list.Find(&sDetailLevel).GetInt() + 1);
    SetPosition(Control(kGamma), list.Find(&sGamma).GetInt());
    SetChecked(Control(kGrass), list.Find(&sGrassShow).GetInt() != 0);
    for (const TTrackTable& table : kTracks)
    {
        UX::TControl* row = Control(table.ref);
        TOptionVariable& entry = list.Find(table.variable);
        // The range is set before the position, so that the position is not held against a range
        // of another length.
        SetTrackRange(row, 0, table.count - 1);
        SetPosition(row, 0);
        const float value = table.read == kReadFirstComponent ? entry.GetFirstComponent()
                            : table.read == kReadInt           ? float(entry.GetInt())
                                                               : entry.GetFloat();
        SetPosition(row, NearestEntry(table, value));
    }
    for (const TCheck& check : kChecks)
        SetChecked(Control(check.ref), list.Find(check.variable).GetInt() != 0);
}

// Sets list entries again with the values they hold. The preset goes first because its change
// handler sets many graphics variables; the values written after it then have the last word.
void TUIOptionsVideoMenu::WriteBack()
{
    TRefreshScope off(this);
    auto again = [this](TDeferredVariable* variable) {
        TOptionVariable& entry = list.Find(variable);
        entry.SetValue(TVariableValue(entry.GetValue()));
    };
    again(&sDetailLevel);
    again(&sGamma);
    again(&sDeferredDisable);
    const TTrackTable& shadow = kTracks[0];
    // shadow.enable is derived from the map size: 100 is nearest to 128 and gives 1, while 40 is
    // nearest to 0 and gives 0.
    const int nearest = NearestEntry(shadow, list.Find(&sShadowMapSize).GetFirstComponent());
    list.Find(&sShadowEnable).SetValue(TVariableValue::Int(shadow.values[nearest] != 0.0f ? 1 : 0));
    for (TDeferredVariable* variable :
         {&sTerrainShadow, &sCropShadow, &sShadowEnable, &sShadowMapSize, &sShadowDistance, &sImposterDistance,
          &sParticleLod, &sVegetationRange, &sMipmapSkip, &sCropRange, &sAmbientOcclusion, &sEdgeAA, &sMotionBlur,
          &sMotionBlurScreen, &sTrackDecals, &sHaze, &sDynamicWeather, &sFilmGrain, &sDepthOfField, &sOverlay,
          &sToneMapping, &sLensFlares, &sGrassShow, &sGrassDistance, &sGrassDensity})
        again(variable);
}

void TUIOptionsVideoMenu::OnShown()
{
    FirstShow();
    RefreshControls();
    SetApply(false);
    // The lens flare row is taken as the lowest on the panel, so a row placed below it would have
    // to be used here instead. With y 900, height 30 and scale 1.5 the content height is 1395.
    UX::TControl* last = Control(kLensFlares);
    if (auto* panel = dynamic_cast<UX::TPanel*>(Control(kAdvancedPanel)); panel && last)
        panel->SetContentHeight((last->Layout.Offset.y + last->Layout.Offset.height) * last->Layout.Scale[1]);
}

int TUIOptionsVideoMenu::OnAdvancedTrack(UX::TControl* sender, void*)
{
    if (Refreshing())
        return 0;
    for (const TTrackTable& table : kTracks)
    {
        // The sender is the bar inside the composite row, not the row itself, so the comparison
        // goes through TrackBarOf.
        if (TrackBarOf(Control(table.ref)) != sender)
            continue;
        const int position = PositionOf(Control(table.ref));
        // Keeps the index inside the table; a position without an entry writes no variable.
        if (position < 0 || position >= table.count)
            break;
        const float value = table.values[position];
        TOptionVariable& entry = list.Find(table.variable);
        switch (table.write)
        {
        case kWriteInt:
            entry.SetValue(TVariableValue::Int(int(value)));
            break;
        case kWriteFloat:
            entry.SetValue(TVariableValue::Float(value));
            break;
        case kWriteShadowSize:
            // Position 0 is the table's only size of 0 and so turns shadows off. Position 3 gives
            // shadow.enable 1 and the size (512, 512, 0, 1).
            list.Find(&sShadowEnable).SetValue(TVariableValue::Int(position != 0 ? 1 : 0));
            entry.SetVector(value, value, 0.0f, 1.0f);
            break;
        case kWriteImposter:
            entry.SetVector(value, value, value, 1.0f);
            break;
        }
    }
    UpdateApply();
    SelectEntry(Control(kDetailLevel), 0);
    return 0;
}

int TUIOptionsVideoMenu::OnAdvancedCheck(UX::TControl* sender, void*)
{
    if (Refreshing())
        return 0;
    for (const TCheck& check : kChecks)
        if (CheckBoxOf(Control(check.ref)) == sender)
            list.Find(check.variable).SetValue(TVariableValue::Int(CheckedOf(Control(check.ref))));
    UpdateApply();
    SelectEntry(Control(kDetailLevel), 0);
    return 0;
}

int TUIOptionsVideoMenu::OnGamma(UX::TControl*, void*)
{
    if (Refreshing())
        return 0;
    // The position is the gamma value itself, with no table between, and the preset stays
    // selected.
    list.Find(&sGamma).SetValue(TVariableValue::Int(PositionOf(Control(kGamma))));
    UpdateApply();
    return 0;
}

int TUIOptionsVideoMenu::OnDetailLevel(UX::TControl*, void*)
{
    // The reverse of the shift in Refresh: entry 4 stores 3. Storing comes before the refresh, so
    // that the controls show what the preset's change handler has set.
    list.Find(&sDetailLevel).SetValue(TVariableValue::Int(SelectedOf(Control(kDetailLevel)) - 1));
    RefreshControls();
    UpdateApply();
    return 0;
}

int TUIOptionsVideoMenu::OnAspectRatio(UX::TControl*, void*)
{
    if (Refreshing())
        return 0;
    // An index from the old group means nothing in the new one, so the selection starts at its
    // first entry.
    FillResolution(SelectedOf(Control(kAspectRatio)), 0);
    UpdateApply();
    return 0;
}

int TUIOptionsVideoMenu::OnResolution(UX::TControl*, void*)
{
    if (Refreshing())
        return 0;
    // With entry 3 applied, choosing 4 turns Apply on, and going back to 3 turns it off again
    // unless the list holds changes.
    SetApply(!(SelectedOf(Control(kResolution)) == appliedResolution && !list.IsChanged()));
    return 0;
}

int TUIOptionsVideoMenu::OnFullScreen(UX::TControl*, void*)
{
    if (Refreshing())
        return 0;
    const bool same = CheckedOf(Control(kFullScreen)) && IsFullScreen() && !list.IsChanged();
    SetApply(!same);
    return 0;
}

void TUIOptionsVideoMenu::Apply()
{
    const int group = SelectedOf(Control(kAspectRatio));
    const int index = SelectedOf(Control(kResolution));
    const int fullScreen = CheckedOf(Control(kFullScreen));
    // Without a valid selection, as in an empty group, the display mode stays as it is, but the
    // variables are still committed.
    if (group >= 0 && group < kGroups && index >= 0 && index < int(aModes[group].size()))
    {
        const int width = int(aModes[group][size_t(index)].x);
        const int height = int(aModes[group][size_t(index)].y);
        int currentWidth = 0, currentHeight = 0;
        GetDeviceSize(&currentWidth, &currentHeight);
        // Changing graphics variables alone leaves the device untouched and causes no mode switch.
        if (width != currentWidth || height != currentHeight || fullScreen != (IsFullScreen() ? 1 : 0))
            SetDeviceResolution(width, height, fullScreen);
    }
    list.Commit();
    appliedResolution = index;
    SetApply(false);
    // Set by hand on the advanced tab, the detail is the custom preset; the user's scripts keep it
    // with the console's binds.
    auto* tabs = dynamic_cast<UX::TTabControl*>(Control(kTabs));
    UX::TTab* tab = tabs ? tabs->GetSelectedTab() : nullptr;
    const bool advanced = tab && tab->Name == TName("tabAdvanced");
    // Comes after the commit, so that the list's own detail level cannot replace it, and before
    // SaveSettings, so that -1 is in force when the settings are saved.
    if (advanced && gCommandManager)
        gCommandManager->ExecuteLine("set device.detaillevel -1");
    SaveSettings(advanced ? SaveMask() | kSaveCommandBinds | kSaveInputActions : SaveMask());
    RefreshMainMenu();
}

void TUIOptionsVideoMenu::AfterDefaults()
{
    // Going through the console variable runs the change handler, which sets the preset's graphics
    // variables.
    if (gCommandManager)
        gCommandManager->ExecuteLine("set device.detaillevel 3");
}
