/*
 * Draws textured images as one or more quads, switches them to the current language's texture, and
 * connects game objects to the controls of a loaded layout. Draw snaps the rectangle to pixels,
 * then picks quads by mode, with Bands dividing an axis for the vertical and nine-slice modes. An
 * instance gets its number from the UX manager when constructed, so the manager must exist by
 * then; Initialize later uses that number to find the layout's instance object and fill the slots.
 * The class descriptions at the end tell the cluster how images and instance objects are stored.
 */
#include "ux/ux.texture.h"

#include <cmath>
#include <cstring>

#include "core/system/fatal.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "engine/localization/localization.h"
#include "engine/render/texture.h"
#include "engine/system/prototype.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.core.h"
#include "ux/ux.manager.h"
#include "ux/ux.services.h"

namespace UX
{
// ---------------------------------------------------------------------------
// Images

TImage::TImage()
    : flags(0), pTexture(nullptr), value(2), mode(kImageStretch), uL(0), vT(0), uR(1), vB(1), textureWidth(0),
      textureHeight(0)
{
}

void TImage::SetTexture(TTexture* texture)
{
    pTexture = texture;
    if (!texture)
        return;
    textureWidth = uint16_t(texture->width);
    textureHeight = uint16_t(texture->height);
}

namespace
{
// One quad: pixel corners (x0, y0)-(x1, y1), texture corners (u0, v0)-(u1, v1).
void Quad(TCanvas* canvas, TTexture* texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
          float v1, const TColor& color)
{
    // Each corner is x, y, u, v, and the corners run around the quad in order.
    const float a[4] = {x0, y0, u0, v0}, b[4] = {x1, y0, u1, v0}, c[4] = {x1, y1, u1, v1}, d[4] = {x0, y1, u0, v1};
    canvas->DrawQuad(texture, a, b, c, d, color);
}

// The three bands of one axis of a sliced image: pixel edges p[0..3] and texture edges t[0..3].
// Without room for the middle band (extent below two thirds of the scaled texture) the outer bands
// meet at the centre and the middle band has no size; their texture keeps its outer thirds, or,
// with cutAtMiddle, the two halves.
void Bands(float from, float to, float extent, float band, float textureFrom, float textureTo, bool cutAtMiddle,
           float p[4], float t[4])
{
    // For edges -0.5 to 99.5, extent 100 and band 10, p becomes -0.5, 9.5, 89.5, 99.5 while t
    // stays at thirds of the texture range.
    const float third = (textureTo - textureFrom) / 3.0f;
    t[0] = textureFrom;
    t[1] = textureFrom + third;
    t[2] = textureFrom + 2.0f * third;
    t[3] = textureTo;
    p[0] = from;
    p[3] = to;
    if (extent < 2.0f * band)
    {
        p[1] = p[2] = (from + to) / 2.0f;
        // Without this the outer bands keep t[1] and t[2] at one and two thirds, so the texture's
        // middle third is not shown.
        if (cutAtMiddle)
            t[1] = t[2] = (textureFrom + textureTo) / 2.0f;
        return;
    }
    p[1] = from + band;
    p[2] = to - band;
}
}  // namespace

void TImage::Draw(float x, float y, float width, float height, const TColor& color, float scaleX, float scaleY) const
{
    if (!pTexture || width == 0.0f || height == 0.0f)
        return;
    // Pixel edges half a pixel before the truncated coordinates: texels sit on pixels.
    const float x0 = std::trunc(x) - 0.5f, y0 = std::trunc(y) - 0.5f;
    // The far edge truncates the sum, so a neighbour starting at x + width shares it without a
    // gap: x 0.6 and width 10.6 end at 10.5, where a rectangle at 11.2 begins.
    float x1 = std::trunc(x + width) - 0.5f, y1 = std::trunc(y + height) - 0.5f;
    // A rectangle inside one pixel still covers it: x 3.2 and width 0.5 give 2.5 for both edges,
    // and x1 becomes 3.5.
    if (x0 == x1)
        x1 += 1.0f;
    if (y0 == y1)
        y1 += 1.0f;
    // Truncated on their own, these can differ by a pixel from the distance between the edges;
    // they serve the size tests and the tiling.
    const float W = std::trunc(width), H = std::trunc(height);
    const float tw = float(textureWidth), th = float(textureHeight);
    TCanvas* canvas = GetCanvas();
    TTexture* texture = pTexture;
    switch (mode)
    {
    case kImageStretch:
        Quad(canvas, texture, x0, y0, x1, y1, uL, vT, uR, vB, color);
        break;
    case kImageVerticalSlices:
    {
        float p[4], t[4];
        Bands(y0, y1, H, scaleY * th / 3.0f, vT, vB, false, p, t);
        Quad(canvas, texture, x0, p[0], x1, p[1], uL, t[0], uR, t[1], color);
        // The middle band has no size when Bands made the outer two meet.
        if (p[1] != p[2])
            Quad(canvas, texture, x0, p[1], x1, p[2], uL, t[1], uR, t[2], color);
        Quad(canvas, texture, x0, p[2], x1, p[3], uL, t[2], uR, t[3], color);
        break;
    }
    case kImageHorizontalSlices:
    {
        // The caps keep the texture's proportions at the rectangle's height.
        const float cap = scaleX * tw * (H / (scaleY * th)) / 3.0f;
        // As an example of the cap, a 96 by 32 texture at scale 1 in a rectangle 16 high gives 96
        // * (16 / 32) / 3 = 16 pixels. This third is the matching strip in texture coordinates.
        const float third = (uR - uL) / 3.0f;
        // Below two thirds of the scaled texture width there is no middle quad, and each cap shows
        // half of the texture range instead of a third.
        if (W < scaleX * tw * 2.0f / 3.0f)
        {
            const float middle = (uL + uR) / 2.0f;
            Quad(canvas, texture, x0, y0, x0 + cap, y1, uL, vT, middle, vB, color);
            Quad(canvas, texture, x1 - cap, y0, x1, y1, middle, vT, uR, vB, color);
            break;
        }
        Quad(canvas, texture, x0, y0, x0 + cap, y1, uL, vT, uL + third, vB, color);
        Quad(canvas, texture, x0 + cap, y0, x1 - cap, y1, uL + third, vT, uL + 2.0f * third, vB, color);
        Quad(canvas, texture, x1 - cap, y0, x1, y1, uL + 2.0f * third, vT, uR, vB, color);
        break;
    }
    case kImageNineSlices:
    {
        float px[4], tx[4], py[4], ty[4];
        // When space is short, columns split the texture at its middle while rows keep their outer
        // thirds.
        Bands(x0, x1, W, scaleX * tw / 3.0f, uL, uR, true, px, tx);
        Bands(y0, y1, H, scaleY * th / 3.0f, vT, vB, false, py, ty);
        // All nine cells are submitted; a collapsed middle row or column becomes quads of no size.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                Quad(canvas, texture, px[column], py[row], px[column + 1], py[row + 1], tx[column], ty[row],
                     tx[column + 1], ty[row + 1], color);
        break;
    }
    case kImageTile:
        // Ignores the image's UV rectangle and the scale. A width of 100 over a 32 pixel texture
        // runs u to 3.125, so repetition relies on the texture wrapping beyond 1.
        Quad(canvas, texture, x0, y0, x1, y1, 0.0f, 0.0f, W / tw, H / th, color);
        break;
    default:
        break;
    }
}

void TImage::UpdateLocalization()
{
    if (!(flags & kImageLanguage) || !pTexture || !gLocalizationManager || !gTextureManager)
        return;
    const int language = gLocalizationManager->GetCurrentLanguage();
    if (language < 0)
        return;
    const char* name = pTexture->GetName().GetString();
    // Only the part after the last dot is replaced, so earlier dots belong to the name; a name
    // without a dot keeps its texture.
    const char* dot = strrchr(name, '.');
    if (!dot)
        return;
    char localized[256];
    // Counts the dot: "menu.title.X" keeps 11 characters and leaves 245 for the language name and
    // terminator.
    const int kept = int(dot - name) + 1;
    if (kept >= int(sizeof(localized)))
        return;
    memcpy(localized, name, size_t(kept));
    localized[kept] = 0;
    FormatStringN(localized + kept, int(sizeof(localized)) - kept, "%s",
                  gLocalizationManager->GetLanguageName(language).GetString());
    // Set directly, not through SetTexture, so the stored pixel size stays as it was. If no such
    // texture is found, the present one remains.
    if (TTexture* texture = gTextureManager->FindTexture(TName(localized)))
        pTexture = texture;
}

// ---------------------------------------------------------------------------
// Instances

TInstance::TInstance(const char* layout) : layoutName(layout), instanceName("Default"), sequence(-1)
{
    // The number ties this object to a layout entry, so construction order matters. The derived
    // part is not built yet, and a virtual call on this would reach the base version.
    sequence = gUXManager->RegisterInstance(this);
}

TInstance::~TInstance()
{
    // An instance may outlive the manager, for example a static object destroyed at exit.
    if (gUXManager)
        gUXManager->UnregisterInstance(this);
}

// These four forward to the manager's table and need the manager to exist.
void TInstance::CloseRegistration() { gUXManager->CloseInstanceRegistration(); }
bool TInstance::IsRegistrationClosed() { return gUXManager->IsInstanceRegistrationClosed(); }
int TInstance::GetInstanceCount() { return gUXManager->GetInstanceCount(); }
TInstance* TInstance::GetInstance(int index) { return gUXManager->GetInstance(index); }

// Can run again after another load: old slot pointers are withdrawn before new handles are
// resolved. Without an instance object the slots are left alone, but OnInitialize still runs.
void TInstance::Initialize()
{
    static const char* const kMethod = "UX::TInstance::Initialize";
    TInstanceObject* object = sequence >= 0 ? GetManagerState()->GetInstanceObject(sequence) : nullptr;
    TControlSlot* slots = GetSlots();
    const int slotCount = slots ? GetSlotCount() : 0;
    if (object)
    {
        const int count = object->count;
        // The count comes from the layout's data, so it is limited to the range from 0 to the
        // smaller of the entry array and the slots. With 5 listed and 3 slots, 3 are taken; with 2
        // listed, the third slot is cleared.
        int n = count < 0 ? 0 : count;
        n = n < kInstanceObjectEntries ? n : kInstanceObjectEntries;
        n = n < slotCount ? n : slotCount;
        if (count != slotCount)
            LogError(kMethod, "'%s': the layout lists %d controls for %d slots (%d taken)", layoutName.GetString(),
                     count, slotCount, n);
        for (int i = 0; i < slotCount; ++i)
        {
            TControlSlot& slot = slots[i];
            // The cluster's list holds the address of the slot's pointer, so the old entry is
            // removed before the pointer is changed or added again.
            gCluster->RemoveCachedPointer(reinterpret_cast<void**>(&slot.pControl));
            slot.pControl = nullptr;
            slot.handle = i < n ? object->entries[i].handle : TClusterHandle();
            if (i >= n)
                continue;
            if (slot.handle.IsNull())
            {
                LogError(kMethod, "uninitialized control");
                continue;
            }
            // A handle that does not resolve leaves the pointer null without a log entry, so
            // OnInitialize can meet null controls.
            if (TControl* control = TControlManager::ResolveHandle(slot.handle))
            {
                slot.pControl = control;
                gCluster->AddCachedPointer(reinterpret_cast<void**>(&slot.pControl));
                control->InitializeTree();
            }
        }
    }
    // Comes after the loop, so the game object sees its slots already filled and their trees
    // initialised.
    OnInitialize();
}

// ---------------------------------------------------------------------------
// Class registration

namespace
{
TClusterClass<TImage, "UX::TImage">& ImageInfo()
{
    static TClusterClass<TImage, "UX::TImage"> info(nullptr);
    static bool described = false;
    // The function runs on every request, but the member must be added only once.
    if (!described)
    {
        described = true;
        info.AddMember(kClusterMemberReference, offsetof(TImage, pTexture), kClassTexture, 1, "pTexture");
    }
    return info;
}
// Builds the image description during static initialisation, even if nobody asks for it.
[[maybe_unused]] TClassInfo* sImageInfo = &ImageInfo();

// Built on first use: the UX manager declares its array before ordinary static objects exist.
TClassInfo& InstanceObjectInfo()
{
    static TClassInfo info("UX::TInstanceObject", kClassInstanceObject, sizeof(TInstanceObject), nullptr, 0);
    return info;
}

// A style's click sound is a record of the sound system's class "TGameSound". Until that system
// registers the class it is known here by its stored size alone; no array holds sounds then, so
// every reference to one loads as null.
TClassInfo sGameSoundInfo("TGameSound", kClassGameSound, 212, nullptr, 0);
}  // namespace

// Goes through the function rather than sImageInfo, which may still be null while other static
// objects are being built.
TClassInfo* TImage::GetClassInfo() { return &ImageInfo(); }
TClassInfo* TInstanceObject::GetClassInfo() { return &InstanceObjectInfo(); }
}  // namespace UX
