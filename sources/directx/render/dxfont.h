#pragma once
// System fonts drawn through the render layer's font and sprite objects (FreeType and fontconfig text),
// and the font manager ("Font") that makes them by face name and size and keeps its four glyph render
// targets ("Font 0".."Font 3") across device resets.

#include <cstdint>

#include "engine/render/device.h"
#include "engine/render/font.h"
#include "engine/system/resource.h"

namespace gfx
{
class Device;
namespace text
{
class Font;
class SpriteBatch;
}  // namespace text
}  // namespace gfx

class TRenderTarget;
class TDxFontManager;

// A system font (face name and pixel size); its device objects are made when the font is first used.
class TDxFontData : public TFontData, public TResource
{
public:
    // device null: the device manager's device.
    TDxFontData(gfx::Device* device, const char* name, int size);
    ~TDxFontData() override;
    TDxFontData(const TDxFontData&) = delete;
    TDxFontData& operator=(const TDxFontData&) = delete;

    const char* GetName() const { return faceName; }
    int GetSize() const { return size; }

    int GetTextWidthW(const char16_t* text, int length) override;
    int WriteText(float x, float y, const float color[4], const char* text, int alignment) override;
    int WriteTextW(float x, float y, const float color[4], const char16_t* text, int alignment) override;
    int WriteTextRectW(const TFontRect& rect, const float color[4], const char16_t* text, int alignment) override;

    // TResource
    void OnResourceLoad() override;
    void OnResourceUnload() override;
    void OnDeviceLost() override;
    void OnDeviceReset() override;

protected:
    bool IsReady() override;
    int MeasureRun(const char* text, int length) override;
    void DrawRun(const TFontRect& rect, uint32_t format, uint32_t color, const char* text, int length) override;

private:
    void Create();
    void ReleaseObjects();
    void Draw(const char16_t* wide, const char* narrow, int length, int left, int top, int right, int bottom,
              uint32_t format, uint32_t color);

    friend class TDxFontManager;

    gfx::Device* device;
    TDxFontManager* owner = nullptr;   // the manager that made the font (its text batch), or none
    char faceName[64];
    int size;
    bool failed = false;
    gfx::text::Font* font = nullptr;
    gfx::text::SpriteBatch* sprite = nullptr;
};

// The fonts by face name and size, at most 32, made on first request and kept.
class TDxFontManager : public TFontManager, public TDeviceMethods
{
public:
    static constexpr int kMaxFonts = 32;
    static constexpr int kTargetClasses = 4;
    // Width and slot count of the glyph render targets; a target is 20 pixels high per slot.
    static constexpr int kTargetWidth[kTargetClasses] = {1024, 512, 256, 128};
    static constexpr int kTargetSlots[kTargetClasses] = {5, 10, 20, 50};

    // device null: the device manager's device.
    explicit TDxFontManager(gfx::Device* device = nullptr);
    ~TDxFontManager() override;

    // TManager
    int InitializeManager() override;
    void FinalizeManager() override;
    void BeginManager() override;
    void EndManager() override;

    // TFontManager
    int GetFontCount() override { return count; }
    TFontData* GetFontByIndex(int index) override { return fonts[index]; }
    TDxFontData* FindFont(const char* name, int size) override;
    // The existing font, or a new one; null (with an error) once all 32 are taken.
    TDxFontData* AddFont(const char* name, int size) override;
    TDxFontData* GetFont(const char* name, int size) { return static_cast<TDxFontData*>(TFontManager::GetFont(name, size)); }

    void BeginTextBatch() override { ++batchDepth; }
    void FlushTextBatch() override;
    void EndTextBatch() override;
    // The shared sprite batch, begun, while a text batch is open (null otherwise or without a device).
    gfx::text::SpriteBatch* _OpenTextBatch();
    // Number of times the text batch was drawn.
    int GetTextBatchDraws() const { return batchDraws; }

    // TDeviceMethods
    void OnDeviceLost() override;
    void OnDeviceDestroy() override;
    void OnDeviceReset() override;
    void OnDeviceCreate() override { CreateTargets(); }

    TRenderTarget* GetTarget(int sizeClass) const { return targets[sizeClass]; }
    int GetFreeSlotCount(int sizeClass) const { return freeSlotCount[sizeClass]; }

private:
    void CreateTargets();
    void ReleaseTargets();
    void ReleaseBatch();
    // Everything the manager and its fonts hold on the device: the glyph targets, the text batch and the
    // fonts' own objects.
    void ReleaseDeviceObjects();

    gfx::Device* device;
    int count = 0;
    int batchDepth = 0;
    int batchDraws = 0;
    gfx::text::SpriteBatch* batch = nullptr;
    TDxFontData* fonts[kMaxFonts] = {};
    TRenderTarget* targets[kTargetClasses] = {};
    int freeSlotCount[kTargetClasses] = {};
    int freeSlots[kTargetClasses][50] = {};
};

// The registered font manager ("Font"/"Dx").
extern TDxFontManager* gDxFontManager;
