/*
 * Drives two info windows, one for a garden bed and one for a maintenance object, by copying
 * computed figures into their controls. Each window registers itself in a file-wide pointer when
 * constructed, hooks OnUpdate to its form in OnInitialize, and from then on refreshes at the
 * form's update event while the form is visible. Show switches the form and refreshes it at once.
 * The figures come from TGardenMenu::UpdateInfo and TMaintenanceObject::InfoView; the helpers here
 * only place them and accept missing controls.
 */
#include "farm/gamelogic/farmrules/infowindows.h"

#include <cstdio>

#include "farm/gamelogic/farmrules/gardenmenu.h"
#include "farm/gamelogic/farmrules/maintenance.h"
#include "ux/ux.core.h"
#include "ux/ux.text.h"

namespace
{
// The window constructed last, or null; the window's destructor clears it.
TGardenInfoWindow* sGardenWindow = nullptr;
TMaintenanceInfoWindow* sMaintenanceWindow = nullptr;

// Size of the text buffers including the closing zero, so longer labels are cut to 127 characters.
constexpr int kLabelText = 128;

// Calls Show or Hide only on a real change, because the update handlers ask for the same state
// again and again.
void SetShown(UX::TControl* control, int shown)
{
    if (!control)
        return;
    if (shown && !(control->Flags & UX::kVisible))
        control->Show(2);
    else if (!shown && (control->Flags & UX::kVisible))
        control->Hide(1);
}

void SetWidth(UX::TControl* bar, float width)
{
    // Negative widths become 0; there is no upper limit here, so the caller must keep the width
    // within the bar.
    if (bar)
        bar->SetSize(width < 0.0f ? 0.0f : width, TGardenInfoWindow::kBarHeight);
}

void SetPlainText(UX::TControl* label, const char* text)
{
    if (!label)
        return;
    char16_t wide[kLabelText];
    size_t n = 0;
    // Widens byte by byte, which is right for ASCII text only. The cast to unsigned char keeps
    // bytes above 127 from turning into negative values.
    for (; text[n] && n + 1 < kLabelText; ++n)
        wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    label->SetText(UX::TLocalization::FromText(wide));
}
}  // namespace

// Puts the number in place of the first "%d" of the localized text, or after the text if there is
// none: "Level %d" and "Level" both give "Level 3" for 3. The text is copied by hand and not used
// as a format string, so any other percent sign is shown as it stands.
void __SetNumberLabel(UX::TControl* label, TName key, int number)
{
    if (!label)
        return;
    const UX::TLocalization localized = UX::TLocalization::FromKey(key.GetString() ? key.GetString() : "");
    const char16_t* text = localized.GetText();
    char digits[16];
    snprintf(digits, sizeof(digits), "%d", number);
    char16_t out[kLabelText];
    size_t n = 0;
    bool placed = false;
    for (; text && *text && n + 1 < kLabelText; ++text)
    {
        if (!placed && text[0] == u'%' && text[1] == u'd')
        {
            for (const char* d = digits; *d && n + 1 < kLabelText; ++d)
                out[n++] = char16_t(*d);
            placed = true;
            // Skips the percent sign; the loop's own step then skips the d.
            ++text;
            continue;
        }
        out[n++] = *text;
    }
    if (!placed)
    {
        // The space is left out when the text is empty, so the number then stands alone.
        if (n && n + 1 < kLabelText)
            out[n++] = u' ';
        for (const char* d = digits; *d && n + 1 < kLabelText; ++d)
            out[n++] = char16_t(*d);
    }
    out[n] = 0;
    label->SetText(UX::TLocalization::FromText(out));
}

// ---------------------------------------------------------------------------
// The garden info window

TGardenInfoWindow* __GardenInfoWindow()
{
    return sGardenWindow;
}

TGardenInfoWindow::TGardenInfoWindow() : UX::TInstanceSlots<16>("GardenInfoWindow")
{
    sGardenWindow = this;
}

TGardenInfoWindow::~TGardenInfoWindow()
{
    // If a newer window has already registered itself, destroying the older one must not clear its
    // pointer.
    if (sGardenWindow == this)
        sGardenWindow = nullptr;
}

void TGardenInfoWindow::OnInitialize()
{
    if (UX::TControl* form = Control(kForm))
        form->UpdateEvent.Add(this, &TGardenInfoWindow::OnUpdate);
}

void TGardenInfoWindow::Show(int shown)
{
    // The form must be shown before the refresh, as OnUpdate leaves at once while it is hidden.
    SetShown(Control(kForm), shown);
    if (shown)
        OnUpdate(Control(kForm), nullptr);
}

int TGardenInfoWindow::OnUpdate(UX::TControl*, void*)
{
    UX::TControl* form = Control(kForm);
    TGardenInfoView view;
    // UpdateInfo stands last, so it runs only for a visible form. The view starts uninitialized
    // and may be read only after a result other than 0.
    if (!form || !pMenu || !(form->Flags & UX::kVisible) || !pMenu->UpdateInfo(&view))
        return 0;
    // The rows that belong to a bed; the tank's bar and text are not among them and stay for an
    // empty bed.
    static const int kBedRows[] = {kProgressLabel, kProgressBar, kQualityLabel, kQualityBar, kHumidityLabel,
                                   kHumidityBar, kHumidityMarker, kWateringLabel};
    for (int slot : kBedRows)
        SetShown(Control(slot), view.bedShown);
    // The indicators occupy consecutive slots starting at kIndicator, in the order of
    // view.indicator.
    for (int i = 0; i < kGardenIndicators; ++i)
        SetShown(Control(kIndicator + i), view.bedShown && view.indicator[i]);
    if (view.bedShown)
    {
        if (UX::TControl* label = Control(kProgressLabel))
            label->SetText(UX::TLocalization::FromKey("locaProgress"));
        if (UX::TControl* label = Control(kQualityLabel))
            label->SetText(UX::TLocalization::FromKey("locaQuality"));
        if (UX::TControl* label = Control(kHumidityLabel))
            label->SetText(UX::TLocalization::FromKey("locaHumidity"));
        SetWidth(Control(kProgressBar), view.progressWidth);
        SetWidth(Control(kQualityBar), view.qualityWidth);
        SetWidth(Control(kHumidityBar), view.humidityWidth);
        // The marker stands at today's need from the humidity bar's left edge.
        if (UX::TControl* marker = Control(kHumidityMarker); marker && Control(kHumidityBar))
            marker->SetPosition(Control(kHumidityBar)->Layout.Offset.x + view.markerX, marker->Layout.Offset.y);
        __SetNumberLabel(Control(kWateringLabel), TName("locaWateringLevel"), view.wateringText);
    }
    SetWidth(Control(kTankBar), view.tankWidth);
    // Two 32-bit numbers with signs, the slash and the closing zero need at most 24 characters.
    char text[40];
    snprintf(text, sizeof(text), "%d/%d", view.tankAmount, view.tankCapacity);
    SetPlainText(Control(kTankText), text);
    return 0;
}

// ---------------------------------------------------------------------------
// The maintenance info window

TMaintenanceInfoWindow* __MaintenanceInfoWindow()
{
    return sMaintenanceWindow;
}

TMaintenanceInfoWindow::TMaintenanceInfoWindow() : UX::TInstanceSlots<4>("MaintenanceInfoWindow")
{
    sMaintenanceWindow = this;
}

TMaintenanceInfoWindow::~TMaintenanceInfoWindow()
{
    if (sMaintenanceWindow == this)
        sMaintenanceWindow = nullptr;
}

void TMaintenanceInfoWindow::OnInitialize()
{
    if (UX::TControl* form = Control(kForm))
        form->UpdateEvent.Add(this, &TMaintenanceInfoWindow::OnUpdate);
}

// A null object hides the window and clears pObject, which also stops OnUpdate.
void TMaintenanceInfoWindow::Show(TMaintenanceObject* object)
{
    pObject = object;
    SetShown(Control(kForm), object != nullptr);
    if (object)
        OnUpdate(Control(kForm), nullptr);
}

int TMaintenanceInfoWindow::OnUpdate(UX::TControl*, void*)
{
    UX::TControl* form = Control(kForm);
    // While the object's node is missing or invisible the window stays open with its last figures.
    if (!form || !pObject || !(form->Flags & UX::kVisible) || !pObject->pNode || !pObject->pNode->IsVisible())
        return 0;
    TMaintenanceInfoView view;
    pObject->InfoView(&view);
    SetWidth(Control(kConditionBar), view.conditionWidth);
    // The sign of moneyLabel picks the text: above 0 revenue, below 0 expenses, and 0 hides the
    // row.
    SetShown(Control(kMoneyLabel), view.moneyLabel != 0);
    if (view.moneyLabel)
        __SetNumberLabel(Control(kMoneyLabel), TName(view.moneyLabel > 0 ? "locaRevenue" : "locaExpenses"),
                         view.moneyAmount);
    SetShown(Control(kRepairLabel), view.repairShown);
    if (view.repairShown)
        __SetNumberLabel(Control(kRepairLabel), TName("locaRepairTime"), view.repairHours);
    return 0;
}
