// The item info window: the labels of the item looked at and its quality stars.
#include "farm/gamelogic/economy/tradeinfowindow.h"

#include <cstdio>

#include "engine/render/texture.h"
#include "farm/gamelogic/economy/tradecarry.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/numbertext.h"
#include "ux/controls/ux.control.button.h"
#include "ux/ux.core.h"
#include "ux/ux.manager.h"

namespace
{
const TName kDeer("TradeItem_deer");

TItemInfoSeam sDefaultSeam;
// The window made last. The player slots find it through __ItemInfoWindow, and it is null while
// there is none.
TItemInfoWindow* sWindow = nullptr;

void SetLabel(UX::TControl* label, const UX::TLocalization& text)
{
    if (label)
        label->SetText(text);
}

UX::TLocalization Latin1(const char* text)
{
    // Holds 63 characters and the closing zero; longer text is cut.
    char16_t wide[64];
    size_t n = 0;
    for (; text[n] && n + 1 < sizeof(wide) / sizeof(wide[0]); ++n)
        wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    return UX::TLocalization::FromText(wide);
}
}  // namespace

TItemInfoSeam* gItemInfoSeam = &sDefaultSeam;

int TItemInfoSeam::MayShow()
{
    // On foot or in a vehicle, and no dialog holds the interface.
    if (!gGameLogicManager || (!gGameLogicManager->pPlayer && !gGameLogicManager->pVehicle))
        return 0;
    return gUXManager && gUXManager->GetModalForm() ? 0 : 1;
}

UX::TImage* TItemInfoSeam::StarImage(int fill)
{
    // The interface's textures of that name, each drawn whole.
    static UX::TImage images[3];
    const int k = fill < 0 ? 0 : (fill > 2 ? 2 : fill);
    TTexture* texture = gTextureManager ? gTextureManager->FindTexture(TName(kInfoStarImage[k])) : nullptr;
    if (!texture)
        return nullptr;
    images[k].SetTexture(texture);
    return &images[k];
}

TItemInfoWindow* __ItemInfoWindow()
{
    return sWindow;
}

TItemInfoWindow::TItemInfoWindow() : UX::TInstanceSlots<4>("MarketInfoWindow")
{
    sWindow = this;
}

TItemInfoWindow::~TItemInfoWindow()
{
    // A newer window may have taken the place already, and it must stay registered.
    if (sWindow == this)
        sWindow = nullptr;
}

void TItemInfoWindow::OnInitialize()
{
    if (UX::TControl* form = Form())
        form->RenderEndEvent.Add(this, &TItemInfoWindow::OnDraw);
}

// Meant to be called every frame with what is looked at. The class label is set only when the item
// changes, while amount, price and stars are refreshed in OnDraw.
void TItemInfoWindow::Show(TTradeItem* item)
{
    UX::TControl* form = Form();
    if (item && item->pNode && item->pNode->GetName() == kDeer)
        item = nullptr;
    if (!item || !gItemInfoSeam->MayShow())
    {
        // Forgetting the item stops OnDraw from using it, and makes the label be set again when
        // the same item comes back.
        pItem = nullptr;
        if (form && (form->Flags & UX::kVisible))
            form->Hide(1);
        return;
    }
    if (item != pItem)
    {
        UX::TLocalization name;
        name.AssignId(item->pClass ? item->pClass->Name : TName());
        SetLabel(aControl[kClass].pControl, name);
    }
    pItem = item;
    if (form)
    {
        if (!(form->Flags & UX::kVisible))
            form->Show(0);
        form->Enable();
    }
}

int TItemInfoWindow::OnDraw(UX::TControl* sender, void*)
{
    if (!pItem || !sender)
        return 0;
    char text[64] = "";
    // Items that hold a single unit get an empty amount label instead of 1/1.
    if (pItem->capacity > 1.0f)
        std::snprintf(text, sizeof(text), "%.0f/%.0f", double(pItem->amount), double(pItem->capacity));
    SetLabel(aControl[kAmount].pControl, Latin1(text));
    // The price is cut to a whole number, so 99.9 shows as 99.
    SetLabel(aControl[kPrice].pControl, Latin1(GetMoneyText(int(pItem->GetShownPrice(nullptr)))));
    int stars[kInfoStars];
    __QualityStars(pItem->quality, stars);
    const UX::TControl* label = aControl[kClass].pControl;
    // The stars take the text colour of the class label, or white without one.
    const UX::TColor colour = label ? label->Current.TextColor : UX::TColor{1, 1, 1, 1};
    const UX::TRect& r = sender->FrameRect;
    for (int i = 0; i < kInfoStars; ++i)
        if (const UX::TImage* image = gItemInfoSeam->StarImage(stars[i]))
            image->Draw(r.x + kStarX + kStarStep * float(i), r.y + kStarY, float(image->textureWidth),
                        float(image->textureHeight), colour, 1.0f, 1.0f);
    return 0;
}
