/*
 * Draws text with the render layer's font and sprite objects and keeps the fonts in a table
 * searched by face name and pixel size. A font makes its device objects on first use, and its
 * writing methods meet in one private Draw, which uses the manager's shared sprite batch while a
 * text batch is open and the font's own sprite otherwise. The manager also keeps the glyph render
 * targets: they are dropped when the device is lost and made again at its reset. When the device
 * is destroyed the fonts are unloaded too.
 */
#include "directx/render/dxfont.h"

#include <cstdio>
#include <cstring>

#include "core/system/log.h"
#include "directx/render/dxdevice.h"
#include "engine/render/rendertarget.h"
#include "gfx/gfx.h"
#include "gfx/text/text.h"

namespace
{
// The device a font or the font manager draws on: its own, or the device manager's.
gfx::Device* DrawingDevice(gfx::Device* own)
{
    // Looked up at each use, so a font made without a device follows the device manager's current
    // one. Null when there is neither; callers must test for it.
    return own ? own : gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
}
}  // namespace

TDxFontData::TDxFontData(gfx::Device* d, const char* name, int pixelSize) : device(d), size(pixelSize)
{
    // A longer name is cut but still terminated, so FindFont has to cut its argument the same way
    // to match it.
    std::snprintf(faceName, sizeof(faceName), "%s", name);
}

TDxFontData::~TDxFontData()
{
    ReleaseObjects();
}

// Runs from both unload and the destructor: the cleared pointers make a second call do nothing.
// The failed flag is kept, so a font that could not be made is not tried again after an unload.
void TDxFontData::ReleaseObjects()
{
    if (sprite)
        sprite->Release();
    if (font)
        font->Release();
    sprite = nullptr;
    font = nullptr;
}

void TDxFontData::OnResourceLoad()
{
    Create();
    // Marked loaded even when Create made nothing, which is why IsReady looks at the font pointer
    // instead of the load state.
    SetLoaded(1, 0);
}

void TDxFontData::OnResourceUnload()
{
    ReleaseObjects();
}

bool TDxFontData::IsReady()
{
    Load();
    return font != nullptr;
}

void TDxFontData::Create()
{
    gfx::Device* target = DrawingDevice(device);
    // A missing device is not recorded in failed, unlike a creation error below.
    if (font || failed || !target)
        return;
    gfx::Result r = gfx::text::Font::Create(target, faceName, (uint32_t)size, &font);
    if (r == gfx::Result::Ok)
        r = gfx::text::SpriteBatch::Create(target, &sprite);
    if (r != gfx::Result::Ok)
    {
        if (gLog)
            gLog->Print(kLogLevelError, "TDxFontData::OnResourceLoad(): error: ", "error creating DirectX font %d",
                        (int)r);
        // Font and sprite exist together or not at all: if the sprite alone fails, the font made
        // before it is released. This lets IsReady test the font only.
        if (font)
            font->Release();
        font = nullptr;
        failed = true;  // a font that could not be made draws nothing from then on
        return;
    }
    font->PreloadGlyphs(0, 127);
}

// Uses font and sprite unchecked, so IsReady must have succeeded first. The wide text wins when it
// is not null; otherwise the narrow text is drawn.
void TDxFontData::Draw(const char16_t* wide, const char* narrow, int length, int left, int top, int right,
                       int bottom, uint32_t format, uint32_t color)
{
    gfx::Rect rect{left, top, right, bottom};
    // The shared batch is already begun and is left open here, for FlushTextBatch or EndTextBatch
    // to end. Without an owner, an open batch or a device, the font's own sprite draws the text at
    // once.
    if (gfx::text::SpriteBatch* shared = owner ? owner->_OpenTextBatch() : nullptr)
    {
        if (wide)
            font->DrawTextW(shared, wide, length, &rect, format, color);
        else
            font->DrawTextA(shared, narrow, length, &rect, format, color);
        return;
    }
    sprite->Begin(gfx::text::SpriteAlphaBlend | gfx::text::SpriteSortTexture | gfx::text::SpriteDoNotAddRefTexture);
    if (wide)
        font->DrawTextW(sprite, wide, length, &rect, format, color);
    else
        font->DrawTextA(sprite, narrow, length, &rect, format, color);
    sprite->End();
}

int TDxFontData::MeasureRun(const char* text, int length)
{
    return font->MeasureA(text, length);
}

// Corners are cut toward zero to whole pixels: 10.9 becomes 10.
void TDxFontData::DrawRun(const TFontRect& r, uint32_t format, uint32_t color, const char* text, int length)
{
    Draw(nullptr, text, length, (int)r.left, (int)r.top, (int)r.right, (int)r.bottom, format, color);
}

// Null text gives 0 and a font that could not be made gives -1, so the two cases can be told
// apart.
int TDxFontData::GetTextWidthW(const char16_t* text, int length)
{
    if (!text)
        return 0;
    if (!IsReady())
        return -1;
    return font->MeasureW(text, length);
}

int TDxFontData::WriteText(float x, float y, const float color[4], const char* text, int alignment)
{
    if (!text || !IsReady())
        return 0;
    // The width is halved as an integer. For a width of 51 and x of 100, centred text starts at 75
    // and right-aligned text at 49.
    if (alignment == kFontAlignCenter)
        x -= (float)(GetTextWidth(text, -1) / 2);
    else if (alignment == kFontAlignRight)
        x -= (float)GetTextWidth(text, -1);
    const int length = (int)std::strlen(text);
    // The rectangle is a single point, so the text shows only because TextNoClip lets it run
    // outside.
    Draw(nullptr, text, length, (int)x, (int)y, (int)x, (int)y, gfx::text::TextNoClip, PackFontColor(color));
    if (alignment == kFontAlignRight)
        return 0;
    const int width = MeasureRun(text, length);
    // The result is how far the text reaches right of the x that was passed in: for a width of 51
    // it is 51 when left-aligned, 25 when centred and 0 when right-aligned.
    return alignment == kFontAlignCenter ? width / 2 : width;
}

int TDxFontData::WriteTextW(float x, float y, const float color[4], const char16_t* text, int alignment)
{
    if (!text)
        return 0;
    if (!IsReady())
        return -1;
    if (alignment == kFontAlignCenter)
        x -= (float)(GetTextWidthW(text, -1) / 2);
    else if (alignment == kFontAlignRight)
        x -= (float)GetTextWidthW(text, -1);
    const int left = (int)x, top = (int)y;
    // The format lacks TextNoClip, so a real rectangle is needed. From x 100.7 and y 20 it becomes
    // (100, 20, 1100, 1020).
    Draw(text, nullptr, -1, left, top, left + 1000, top + 1000, 0, PackFontColor(color));
    return 0;
}

int TDxFontData::WriteTextRectW(const TFontRect& r, const float color[4], const char16_t* text, int alignment)
{
    if (!text)
        return 0;
    if (!IsReady())
        return -1;
    // The alignment is merged unchanged into the format bits and acts inside the rectangle, so its
    // values must match the text format flags.
    Draw(text, nullptr, -1, (int)r.left, (int)r.top, (int)r.right, (int)r.bottom,
         gfx::text::TextWordBreak | (uint32_t)alignment, PackFontColor(color));
    return 0;
}

void TDxFontData::OnDeviceLost()
{
    if (sprite)
        sprite->OnLostDevice();
    if (font)
        font->OnLostDevice();
}

void TDxFontData::OnDeviceReset()
{
    if (sprite)
        sprite->OnResetDevice();
    if (font)
        font->OnResetDevice();
}

namespace
{
TDxFontManager sDxFontManager;
}  // namespace

TDxFontManager* gDxFontManager = &sDxFontManager;

TDxFontManager::TDxFontManager(gfx::Device* d) : device(d)
{
    // The registered manager is the one made without a device; others (tests) stay private.
    if (!d && !gFontManager)
    {
        gFontManager = this;
        if (gManagerManager)
            gManagerManager->AddManager("Font", "Dx", &gDxFontManager, this);
    }
}

TDxFontManager::~TDxFontManager()
{
    ReleaseBatch();
    for (int i = 0; i < count; ++i)
        delete fonts[i];
    // A private manager did not register itself and must leave the global pointer alone.
    if (gFontManager == this)
        gFontManager = nullptr;
}

int TDxFontManager::InitializeManager()
{
    CreateTargets();
    return 0;
}

void TDxFontManager::FinalizeManager()
{
    // The device is finalised after this manager.
    ReleaseDeviceObjects();
}

void TDxFontManager::BeginManager()
{
    if (gDeviceManager)
        gDeviceManager->AddMethod(this);
}

void TDxFontManager::EndManager()
{
    ReleaseBatch();
    ReleaseTargets();
    if (gDeviceManager)
        gDeviceManager->RemoveMethod(this);
}

// The sprite batch is made at the first text of a batch and begun again at the first text after a
// flush, so a batch without text has nothing to end. Null sends Draw back to the font's own
// sprite.
gfx::text::SpriteBatch* TDxFontManager::_OpenTextBatch()
{
    if (batchDepth <= 0)
        return nullptr;
    if (!batch)
    {
        gfx::Device* target = DrawingDevice(device);
        if (!target || gfx::text::SpriteBatch::Create(target, &batch) != gfx::Result::Ok)
        {
            batch = nullptr;
            return nullptr;
        }
    }
    // Texts keep the order they were given in: no sorting by texture.
    if (!batch->begun() && batch->Begin(gfx::text::SpriteAlphaBlend) != gfx::Result::Ok)
        return nullptr;
    return batch;
}

// Leaves the depth unchanged: text drawn later in the same open batch begins the sprite again.
void TDxFontManager::FlushTextBatch()
{
    if (!batch || !batch->begun())
        return;
    batch->End();
    ++batchDraws;
}

void TDxFontManager::EndTextBatch()
{
    if (batchDepth <= 0)
        return;
    // Batches nest and only the outermost end draws: after two begins, the first end lowers the
    // depth to 1 and the second flushes. An end without a begin is ignored above.
    if (--batchDepth == 0)
        FlushTextBatch();
}

// A begun batch must be ended before its release. The depth stays, so a batch still open makes a
// new sprite at its next text.
void TDxFontManager::ReleaseBatch()
{
    if (batch && batch->begun())
        batch->End();
    if (batch)
        batch->Release();
    batch = nullptr;
}

void TDxFontManager::OnDeviceLost()
{
    ReleaseTargets();
    if (batch)
        batch->OnLostDevice();
}

void TDxFontManager::OnDeviceReset()
{
    CreateTargets();
    if (batch)
        batch->OnResetDevice();
}

void TDxFontManager::OnDeviceDestroy()
{
    ReleaseDeviceObjects();
}

void TDxFontManager::ReleaseDeviceObjects()
{
    ReleaseBatch();
    ReleaseTargets();
    // The fonts' sprites and glyph textures: each font makes them again, on the device of the time, the
    // next time it draws or measures.
    for (int i = 0; i < count; ++i)
        fonts[i]->Unload();
}

// Can run repeatedly: an existing target is kept, while the free list is refilled with every slot
// of its class. The heights come to 100, 200, 400 and 1000 pixels.
void TDxFontManager::CreateTargets()
{
    if (!gRenderTargetManager)
        return;
    for (int i = 0; i < kTargetClasses; ++i)
    {
        if (!targets[i])
        {
            char name[16];
            std::snprintf(name, sizeof(name), "Font %d", i);
            targets[i] = gRenderTargetManager->CreateRenderTarget(TName(name), kTargetWidth[i], kTargetSlots[i] * 20,
                                                                  0x809, nullptr, kRenderTargetPicture);
        }
        freeSlotCount[i] = kTargetSlots[i];
        for (int slot = 0; slot < kTargetSlots[i]; ++slot)
            freeSlots[i][slot] = slot;
    }
}

void TDxFontManager::ReleaseTargets()
{
    for (TRenderTarget*& target : targets)
    {
        // The render-target manager's end drops every target: release only one it still lists.
        for (int i = 0; target && gRenderTargetManager && i < gRenderTargetManager->GetRenderTargetCount(); ++i)
            if (gRenderTargetManager->GetRenderTarget(i) == target)
            {
                target->Release();
                break;
            }
        target = nullptr;
    }
}
TDxFontData* TDxFontManager::FindFont(const char* name, int size)
{
    // A font keeps its face name cut to 63 characters: a longer name is found by its cut form.
    char cut[sizeof(TDxFontData::faceName)];
    std::snprintf(cut, sizeof(cut), "%s", name ? name : "");
    for (int i = 0; i < count; ++i)
        if (fonts[i]->GetSize() == size && std::strcmp(fonts[i]->GetName(), cut) == 0)
            return fonts[i];
    return nullptr;
}

TDxFontData* TDxFontManager::AddFont(const char* name, int size)
{
    if (TDxFontData* found = FindFont(name, size))
        return found;
    if (count == kMaxFonts)
    {
        if (gLog)
            gLog->Print(kLogLevelError, "TDxFontManager::AddFont(): error: ", "no room for font '%s' %d (%d fonts)",
                        name, size, kMaxFonts);
        return nullptr;
    }
    fonts[count] = new TDxFontData(device, name, size);
    // This link is what lets the font's Draw find the shared text batch.
    fonts[count]->owner = this;
    return fonts[count++];
}
