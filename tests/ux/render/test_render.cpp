// The demo layout of the content build over the engine repository, loaded by the resource manager and
// drawn by the UX manager on the headless device through the canvas, the UX shader and the texture
// fonts; its pixels are read back.

#include <unistd.h>

#include <string>
#include <vector>

#include "directx/render/dxcanvas.h"
#include "directx/render/dxshader.h"
#include "directx/render/dxshadercreate.h"
#include "directx/render/texture_fixture.h"
#include "engine/render/texturefont.h"
#include "gfx/gfx_test_util.h"
#include "ux/controls/ux.control.form.h"
#include "ux/ux.controlmanager.h"
#include "ux/ux.manager.h"

gfx::HeadlessConfig DeviceTest::config;
gfx::HeadlessBackend* DeviceTest::fake = nullptr;
uint32_t DeviceTest::failCreations = 0;

namespace
{
using namespace UX;

constexpr int kWidth = 320, kHeight = 240;

class UXRenderTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // A device of the layout's size in place of the fixture's.
        dm->currentValue = 1;
        dm->FinalizeManager();
        config.clientWidth = kWidth;
        config.clientHeight = kHeight;
        Set("device.size", TVariableValue::Float4(kWidth, kHeight, 0, 1));
        Init();
        TDxEffectStateFilter::Get()->Reset();
        device = gDxDeviceManager->GetDevice();
        gDxShaderManager->BeginManager();
        const std::string data = std::string(ONDA_TEST_BINARY_DIR) + "/data/";
        ASSERT_EQ(access((data + "uxdemo.data").c_str(), R_OK), 0);
        gResourceManager->Associate(1, (data + "engine.data").c_str());
        ASSERT_EQ(gResourceManager->LoadRepository((data + "uxdemo.data").c_str(), 0), 0);
        for (int i = 0; i < gDxShaderManager->shaders.GetCount(); ++i)
            ASSERT_TRUE(LoadAndWait(gDxShaderManager->shaders[i]));
        for (int i = 0; i < gDxTextureManager->GetTextureCount(); ++i)
            ASSERT_TRUE(LoadAndWait(gDxTextureManager->GetTexture(i)));
        for (int i = 0; i < gTextureFontManager->fonts.GetCount(); ++i)
            ASSERT_TRUE(LoadAndWait(gTextureFontManager->fonts[i]));
        gDxCanvasManager->SetupBatches();
        gDxCanvasManager->OnClusterLoad();
        gDxCanvasManager->SetAperture(float(kWidth), float(kHeight), 0);
        // The frame's earlier canvas users have flushed it once, which sets its screen transform for the
        // batches that a change of shader or texture draws on the way.
        gDxCanvasManager->Flush();
        gUXManager->OnClusterLoad();
    }
    void TearDown() override
    {
        gDxCanvasManager->OnClusterClear();
        gDxCanvasManager->DiscardAll();
        gResourceManager->UnloadAll();
        gCluster->Clear();
        for (int i = 0; i < gDxShaderManager->shaders.GetCount(); ++i)
            FreeShaderProgramData(gDxShaderManager->shaders[i]);
        gDxShaderManager->shaders.DeleteAndFree();
        gDxShaderManager->EndManager();
        gDxShaderManager->globals.items.Clear();
        gDxShaderManager->globalEffectData.clear();
        gDxShaderManager->effectListCount = 0;
        gDxShaderManager->handleCount = 0;
        gResourceManager->associations.Clear();
        TextureTest::TearDown();
    }
    // One frame of the UX manager: the routing, then the drawing over a black target; its pixels.
    std::vector<uint32_t> Frame()
    {
        EXPECT_EQ(device->BeginScene(), gfx::Result::Ok);
        device->Clear(gfx::ClearColor, 0xFF000000, 1, 0);
        gUXManager->RouteInput();
        gUXManager->RenderManager();
        EXPECT_EQ(device->EndScene(), gfx::Result::Ok);
        return gfxtest::ReadSurface(device, device->BackBuffer());
    }
    static TControl* Named(const char* className, const char* name)
    {
        TControlManager* manager = TControlManager::Find(TName(className));
        for (int i = 0; manager && i < manager->GetCount(); ++i)
            if (manager->Get(i)->Name == TName(name))
                return manager->Get(i);
        return nullptr;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y * kWidth + x)] & 0xFFFFFF; }
    // Pixels of a rectangle whose red and green are both bright (white text on the blue form).
    static int Bright(const std::vector<uint32_t>& px, int left, int top, int right, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
            {
                const uint32_t c = At(px, x, y);
                n += ((c >> 16) & 0xFF) > 0x80 && ((c >> 8) & 0xFF) > 0x80;
            }
        return n;
    }

    gfx::Device* device = nullptr;
};

TEST_F(UXRenderTest, DemoFormDrawsItsImagesAndTexts)
{
    auto* form = static_cast<TForm*>(Named("TForm", "DemoForm"));
    ASSERT_NE(form, nullptr);
    auto* layer = static_cast<TLayer*>(gUXManager->GetLayer(0));
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->formCount, 1);
    EXPECT_EQ(layer->aControl[0], form);
    EXPECT_EQ(static_cast<TLayer*>(gUXManager->GetLayer(1))->formCount, 0);  // the dialog is hidden

    const std::vector<uint32_t> first = Frame();
    const std::vector<uint32_t> second = Frame();
    // The font of the texts holds the UX shader's first font slot from the second frame on.
    TTextureFont* arial = gTextureFontManager->FindFont(TName("Arial"));
    ASSERT_NE(arial, nullptr);
    EXPECT_EQ(gUXManager->GetFontSlot(arial), 0);
    TShader* shader = gShaderManager->FindShader(TName("Shader_UX"));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->aTexture[6], arial->GetPage(0));

    for (const std::vector<uint32_t>* px : {&first, &second})
    {
        // The colours of the content's pictures (textures/*.png).
        EXPECT_EQ(At(*px, 5, 5), 0x000000u);      // beside the form
        EXPECT_EQ(At(*px, 295, 215), 0x2850C8u);  // the form's background (blue)
        EXPECT_EQ(At(*px, 50, 50), 0xC8281Eu);    // the picture (red)
        EXPECT_EQ(At(*px, 33, 83), 0xE6C83Cu);    // the button's normal image (yellow)
        EXPECT_EQ(At(*px, 40, 145), 0xE6C83Cu);   // the first tab's page; the second's is hidden
    }
    // The title "OK" in white over the blue form, the same through the canvas's text batch (first frame)
    // and through the UX shader (second): glyph pixels inside the label, within a tolerance.
    const int before = Bright(first, 80, 30, 280, 70), after = Bright(second, 80, 30, 280, 70);
    EXPECT_GT(before, 20);
    EXPECT_NEAR(after, before, before / 5);
    EXPECT_EQ(Bright(second, 80, 70, 290, 80), 0);  // nothing bright between the title and the button's row
    // The text box's "Farmer".
    EXPECT_GT(Bright(second, 30, 180, 290, 210), 20);
}
}  // namespace
