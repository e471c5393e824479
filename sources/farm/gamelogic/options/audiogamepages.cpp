/*
 * Connects the audio and game option pages to eight configuration variables. OnInitialize binds
 * the handlers and passes the page's variables to FillList. Refresh copies the values held in list
 * to the controls; the change handlers copy the other way and call UpdateApply. Handlers return
 * early while Refreshing() holds, so that showing a value does not write it back rounded. The
 * selectors deal in entry numbers, so the order in which OnInitialize adds entries must match the
 * conversions in Refresh and the handlers.
 */
#include "farm/gamelogic/options/audiogamepages.h"

#include "core/system/format.h"
#include "farm/gamelogic/options/optionsservices.h"
#include "ux/controls/ux.control.composite.h"

namespace
{
TDeferredVariable sMainVolume("device.audio.mainvolume");
TDeferredVariable sMusicVolume("device.audio.musicvolume");
TDeferredVariable sEffectsVolume("device.audio.effectsvolume");
TDeferredVariable sAmbientVolume("device.audio.ambientvolume");

TDeferredVariable sWork24h("game.work24h");
TDeferredVariable sHourStart("game.hour.start");
TDeferredVariable sHourEnd("game.hour.end");
TDeferredVariable sHourDuration("game.hour.duration");

// The music bar shows an eighth of the music volume.
constexpr int kMusicScale = 8;
}  // namespace

// ---------------------------------------------------------------------------
// Audio

TUIOptionsAudioMenu::TUIOptionsAudioMenu()
    : TUIMenu<10>("TUIOptionsAudioMenu"), TOptionPage(this, kBack, kApply, kDefaults)
{
}

void TUIOptionsAudioMenu::OnInitialize()
{
    BindPage();
    for (int ref : {kMainVolume, kMusicVolume, kEffectsVolume, kAmbientVolume})
        BindChange(Control(ref), this, &TUIOptionsAudioMenu::OnVolumeChanged);
    TDeferredVariable* const variables[] = {&sMainVolume, &sMusicVolume, &sEffectsVolume, &sAmbientVolume};
    FillList(variables, 4);
}

void TUIOptionsAudioMenu::Refresh()
{
    SetPosition(Control(kMainVolume), list.Find(&sMainVolume).GetInt());
    // The integer division drops the remainder: a music volume of 50 shows at position 6, the same
    // as 48.
    SetPosition(Control(kMusicVolume), list.Find(&sMusicVolume).GetInt() / kMusicScale);
    SetPosition(Control(kEffectsVolume), list.Find(&sEffectsVolume).GetInt());
    SetPosition(Control(kAmbientVolume), list.Find(&sAmbientVolume).GetInt());
}

int TUIOptionsAudioMenu::OnVolumeChanged(UX::TControl* sender, void*)
{
    if (Refreshing())
        return 0;
    struct TBar
    {
        int ref;
        TDeferredVariable* variable;
        float scale;
    };
    const TBar bars[] = {{kMainVolume, &sMainVolume, 1.0f},
                         {kMusicVolume, &sMusicVolume, float(kMusicScale)},
                         {kEffectsVolume, &sEffectsVolume, 1.0f},
                         {kAmbientVolume, &sAmbientVolume, 1.0f}};
    // The event comes from the track bar inside a composite control, so the sender is compared
    // with TrackBarOf and not with the control itself. Only the moved bar's variable is written;
    // music position 6 stores 48.
    for (const TBar& bar : bars)
        if (TrackBarOf(Control(bar.ref)) == sender)
            list.Find(bar.variable).SetValue(TVariableValue::Float(float(PositionOf(Control(bar.ref))) * bar.scale));
    UpdateApply();
    return 0;
}

// ---------------------------------------------------------------------------
// Game

const int TUIOptionsGameMenu::kDurationTable[kDurations] = {1, 2, 3, 5, 10, 15, 20, 30, 45, 60};

TUIOptionsGameMenu::TUIOptionsGameMenu()
    : TUIMenu<10>("TUIOptionsGameMenu"), TOptionPage(this, kBack, kApply, kDefaults)
{
}

void TUIOptionsGameMenu::OnInitialize()
{
    BindPage();
    BindChange(Control(kHourStart), this, &TUIOptionsGameMenu::OnHourStartChanged);
    BindChange(Control(kHourEnd), this, &TUIOptionsGameMenu::OnHourEndChanged);
    BindChange(Control(kHourDuration), this, &TUIOptionsGameMenu::OnHourDurationChanged);
    BindChange(Control(kWork24h), this, &TUIOptionsGameMenu::OnWork24hChanged);
    for (int ref : {kHourStart, kHourEnd, kHourDuration, kWork24h})
        BindFocus(Control(ref));

    char16_t text[64];
    ClearEntries(Control(kHourStart));
    // Hours are added from 0 upwards, so the entry number is the start hour itself and needs no
    // conversion.
    for (int hour = 0; hour <= 10; ++hour)
    {
        FormatStringNW(text, 64, u"%d:00", hour);
        AddEntryText(Control(kHourStart), text);
    }
    ClearEntries(Control(kHourEnd));
    // Entry 0 is 14:00 and entry 10 is 24:00, so an end hour of 18 is entry 4. Refresh subtracts
    // kFirstEndHour and OnHourEndChanged adds it back.
    for (int hour = kFirstEndHour; hour <= 24; ++hour)
    {
        FormatStringNW(text, 64, u"%d:00", hour);
        AddEntryText(Control(kHourEnd), text);
    }
    ClearEntries(Control(kHourDuration));
    const char16_t* minutes = GetOptionsText(TName("locMin"));
    char16_t unit[32] = {};
    // At most 31 characters go into the zeroed array, so unit stays terminated; a null text leaves
    // it empty.
    for (int i = 0; minutes && minutes[i] && i < 31; ++i)
        unit[i] = minutes[i];
    for (int minutesPerHour : kDurationTable)
    {
        FormatStringNW(text, 64, u"%d %s.", minutesPerHour, unit);
        AddEntryText(Control(kHourDuration), text);
    }
    TDeferredVariable* const variables[] = {&sWork24h, &sHourStart, &sHourEnd, &sHourDuration};
    FillList(variables, 4);
}

void TUIOptionsGameMenu::Refresh()
{
    SelectEntry(Control(kHourStart), list.Find(&sHourStart).GetInt());
    SelectEntry(Control(kHourEnd), list.Find(&sHourEnd).GetInt() - kFirstEndHour);
    // The stored duration may be missing from the table, so it is matched by nearness and stays as
    // it is until the user picks an entry.
    SelectEntry(Control(kHourDuration),
                FindNearestInt(kDurationTable, kDurations, list.Find(&sHourDuration).GetInt()));
    const bool allDay = list.Find(&sWork24h).GetInt() != 0;
    SetChecked(Control(kWork24h), allDay);
    // The end hour counts only for a working day that ends.
    UX::SetEnabled(Control(kHourEnd), !allDay);
}

int TUIOptionsGameMenu::OnHourStartChanged(UX::TControl*, void*)
{
    if (Refreshing())
        return 0;
    list.Find(&sHourStart).SetValue(TVariableValue::Int(SelectedOf(Control(kHourStart))));
    UpdateApply();
    return 0;
}

int TUIOptionsGameMenu::OnHourEndChanged(UX::TControl*, void*)
{
    if (Refreshing())
        return 0;
    list.Find(&sHourEnd).SetValue(TVariableValue::Int(SelectedOf(Control(kHourEnd)) + kFirstEndHour));
    UpdateApply();
    return 0;
}

int TUIOptionsGameMenu::OnHourDurationChanged(UX::TControl*, void*)
{
    if (Refreshing())
        return 0;
    const int entry = SelectedOf(Control(kHourDuration));
    // An entry outside 0 to 9 would read beyond the table, so it leaves the duration alone. Entry
    // 4 stores 10 minutes.
    if (entry >= 0 && entry < kDurations)
        list.Find(&sHourDuration).SetValue(TVariableValue::Int(kDurationTable[entry]));
    UpdateApply();
    return 0;
}

int TUIOptionsGameMenu::OnWork24hChanged(UX::TControl*, void*)
{
    if (Refreshing())
        return 0;
    const int on = CheckedOf(Control(kWork24h));
    list.Find(&sWork24h).SetValue(TVariableValue::Int(on));
    // The end hour follows the box at once, by the same rule as in Refresh. Its stored value is
    // kept for when the box is cleared.
    UX::SetEnabled(Control(kHourEnd), !on);
    UpdateApply();
    return 0;
}
