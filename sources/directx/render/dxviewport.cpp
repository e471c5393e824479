/*
 * Implements the Direct3D viewport, the manager that owns the viewports, and the screen rectangle
 * used for full-screen passes, copies and images. A viewport keeps a whole-pixel device record
 * beside the float edges of its base class, and Apply sends that record to the device before it
 * publishes the camera and the global shader parameters. BeginManager registers the screen drawer
 * for device notifications and gives the canvas two callbacks; EndManager takes both back. Shader
 * drawing runs through _Draw, which builds its vertex buffer and layout on first use, so Release
 * can drop them on a device change and a later draw rebuilds them.
 */
#include "directx/render/dxviewport.h"

#include <cmath>
#include <cstring>

#include "core/system/fatal.h"
#include "directx/render/dxcanvas.h"
#include "directx/render/dxdevice.h"
#include "directx/render/dxeffectstatefilter.h"
#include "engine/render/camera.h"
#include "engine/render/renderers.h"
#include "engine/render/renderscene.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"

TDxViewportManager* gDxViewportManager = nullptr;
TDxRenderScreen gDxRenderScreen;

namespace
{
TClusterClass<TDxViewport, "TViewport"> sViewportInfo(TDxViewport::GetPrototype());

// Adds the reference members from a static constructor. The object is defined after sViewportInfo,
// so the class object already exists when AddMember runs.
struct TViewportClassMembers
{
    TViewportClassMembers()
    {
        sViewportInfo.AddMember(kClusterMemberReference, 16, kClassCamera, 1, "pCamera");
        sViewportInfo.AddMember(kClusterMemberReference, 44, kClassRenderScene, kViewportMaxScenes, "aRenderScene");
    }
} sViewportClassMembers;

// Defined below sViewportInfo because its constructor passes that object's address to AddArray.
TDxViewportManager sViewportManager;

// The renderers' support checks run by the device's hardware check.
int ForwardSupport(const TRenderCaps* caps)
{
    // The supported field is read after CheckSupport, so the answer belongs to the caps passed in.
    __GetForwardRenderer()->CheckSupport(*caps);
    return __GetForwardRenderer()->supported;
}

int DeferredSupport(const TRenderCaps* caps)
{
    __GetDeferredRenderer()->CheckSupport(*caps);
    return __GetDeferredRenderer()->supported;
}

// Built once at start-up, so that a draw does not have to make the names from text again.
const TName sScreenMatrix("TScreenMatrix");
const TName sCanvasColor("CanvasColor");
}  // namespace

TRendererSupportCheck gForwardRendererSupport = &ForwardSupport;
TRendererSupportCheck gDeferredRendererSupport = &DeferredSupport;

// Pins the object size: a field added to the viewport or to its base stops the build here.
static_assert(sizeof(TDxViewport) == 100);

// ---------------------------------------------------------------------------
// TDxViewport

TDxViewport::TDxViewport() : record{0, 0, 256, 256, 0.0f, 1.0f}
{
    // Assigned, not or-ed, so these two bits replace whatever the base constructor left. The
    // record's rectangle stays at 256 by 256 until SetRect is called.
    flags = kViewportDrawScenes | kViewportFullscreen;
}

TDxViewport::~TDxViewport() {}

// The record takes whole pixels while the base class receives the float edges. Width and height
// are truncated from the differences, not from the truncated edges: l = 10.6 and r = 20.4 give x =
// 10 and width 9. The step through int32_t keeps a negative edge defined, since converting a
// negative float straight to unsigned is undefined once its whole part is below zero.
void TDxViewport::SetRect(float l, float t, float r, float b)
{
    record.x = uint32_t(int32_t(std::trunc(l)));
    record.y = uint32_t(int32_t(std::trunc(t)));
    record.width = uint32_t(int32_t(std::trunc(r - l)));
    record.height = uint32_t(int32_t(std::trunc(b - t)));
    TViewport::SetRect(l, t, r, b);
}

void TDxViewport::SetDrawScenes(int flag)
{
    if (flag)
        flags |= kViewportDrawScenes;
    else
        flags &= ~uint32_t(kViewportDrawScenes);
}

// Order matters to whatever reads the state last: the camera is updated first, then the device
// viewport is set, then the camera becomes the render camera, and ApplyGlobalParameters runs with
// all of that in place. Without a device the camera and shader steps still run.
void TDxViewport::Apply()
{
    if (pCamera)
    {
        // The projection gets the truncated pixel size of the record, the same size the device
        // viewport is given below.
        pCamera->UpdateProjection(int(record.width), int(record.height));
        pCamera->Update();
    }
    if (gDxDeviceManager && gDxDeviceManager->GetDevice())
    {
        const gfx::Viewport vp{record.x, record.y, record.width, record.height, record.minDepth, record.maxDepth};
        gDxDeviceManager->GetDevice()->SetViewport(vp);
    }
    if (pCamera && gCameraManager)
        gCameraManager->SetRenderCamera(pCamera);
    if (gShaderManager)
        gShaderManager->ApplyGlobalParameters();
}

// ---------------------------------------------------------------------------
// TDxViewportManager

TDxViewportManager::TDxViewportManager()
{
    gDxViewportManager = this;
    AddArray(viewports, &sViewportInfo);
    gManagerManager->AddManager("Viewport", "Dx", this);
}

TDxViewportManager::~TDxViewportManager()
{
    // The manager owns what __CreateViewport made, so pointers handed out earlier end here. The
    // global is cleared only while it still names this manager.
    viewports.DeleteAndFree();
    if (gDxViewportManager == this)
        gDxViewportManager = nullptr;
}

namespace
{
// The canvas asks whether the render manager has a scene open (batches are drawn only then) and how
// large the first viewport of the set is (its aperture can follow it).
bool RenderSceneOpen()
{
    return gRenderManager && gRenderManager->sceneOpen != 0;
}

// Returns false and leaves both outputs untouched when there is no manager, no set or no first
// viewport. The size comes from the float edges, so it can hold a fraction that the device record
// has dropped.
bool FirstViewportSize(float* width, float* height)
{
    const TViewportSet* set = gViewportManager ? gViewportManager->GetViewportSet() : nullptr;
    if (!set || set->viewportCount < 1 || !set->aViewport[0])
        return false;
    const TViewport* viewport = set->aViewport[0];
    *width = viewport->right - viewport->left;
    *height = viewport->bottom - viewport->top;
    return true;
}
}  // namespace

void TDxViewportManager::BeginManager()
{
    TViewportManager::BeginManager();
    gDeviceManager->AddMethod(&gDxRenderScreen);
    // The canvas reaches the render manager and the viewport set through these two pointers;
    // EndManager resets them to null.
    gCanvasSceneOpen = RenderSceneOpen;
    gCanvasViewportSize = FirstViewportSize;
}

void TDxViewportManager::EndManager()
{
    // The screen rectangle's buffers go before the device does.
    gDeviceManager->RemoveMethod(&gDxRenderScreen);
    // Once unregistered, the screen drawer gets no further device callbacks, so its buffers are
    // released by hand.
    gDxRenderScreen.Release();
    gCanvasSceneOpen = nullptr;
    gCanvasViewportSize = nullptr;
    TViewportManager::EndManager();
}

int TDxViewportManager::SetArray(int classId, void* elements, int count)
{
    // The result 1 marks a class that is not handled here.
    if (classId != kClassViewportSet)
        return 1;
    // The first set becomes the current one; with no sets, viewportSet keeps its value. The
    // elements and count arguments are not read.
    if (sets.GetCount() > 0)
        viewportSet = sets[0];
    return 0;
}

TDxViewport* TDxViewportManager::__CreateViewport(uint32_t word, int addToSet)
{
    if (gManagerManager->IsLocked())
        __Abort("TDxViewportManager::__CreateViewport", "sources/directx/render/dxviewport", 75,
                "manager system 'initialize' is locked");
    TDxViewport* viewport = viewports.Add();
    viewport->word = word;
    // A full or absent set is no error: the viewport is still created, owned by the manager and
    // returned, but not listed in a set.
    if (addToSet && viewportSet && viewportSet->viewportCount < kViewportSetMaxViewports)
        viewportSet->aViewport[viewportSet->viewportCount++] = viewport;
    return viewport;
}

// ---------------------------------------------------------------------------
// TDxRenderScreen

void TDxRenderScreen::Release()
{
    // May be called repeatedly, since the pointers are null afterwards. A null buffer is also what
    // tells _Draw to build the rectangle again. The copy shader is only forgotten, not released,
    // and is looked up by name at the next copy.
    if (buffer)
        buffer->Release();
    if (layout)
        layout->Release();
    buffer = nullptr;
    layout = nullptr;
    copyShader = nullptr;
}

// Both transforms are ordered scale x, offset x, scale y, offset y, so (1, 0, 1, 0) changes
// nothing. If there is no device or the shader request fails, it returns before it creates buffers
// or touches the canvas globals.
void TDxRenderScreen::_Draw(TShader* shader, const float screen[4], const float texture[4])
{
    gfx::Device* device = gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
    if (!device || !__RequestShader(shader))
        return;
    if (!buffer)
    {
        // The engine's description of the vertex, handed to the shader's Begin. It must agree with
        // the device layout in el and with TCanvasVertex.
        const TVertexElementEntry elements[3] = {
            {TName("__Pos"), 1, 4, 0}, {TName("__TexCoord"), 6, 2, 0}, {TName("__Color"), 11, 5, 0}};
        format.Set(3, elements);
        // The offsets follow from the sizes: four position floats take 16 bytes and two texture
        // floats 8 more, so the colour starts at 24.
        const gfx::VertexElement el[] = {{0, 0, gfx::VType::Float4, gfx::VUsage::Position, 0},
                                         {0, 16, gfx::VType::Float2, gfx::VUsage::TexCoord, 0},
                                         {0, 24, gfx::VType::Color, gfx::VUsage::Color, 0}};
        // Two triangles that share the diagonal from top left to bottom right. Position y grows
        // upwards and texture v downwards, so y = 0.5 goes with v = 0.
        const TCanvasVertex v[6] = {{-0.5f, 0.5f, 0, 1, 0, 0, 0xFFFFFFFF}, {0.5f, 0.5f, 0, 1, 1, 0, 0xFFFFFFFF},
                                    {0.5f, -0.5f, 0, 1, 1, 1, 0xFFFFFFFF}, {-0.5f, 0.5f, 0, 1, 0, 0, 0xFFFFFFFF},
                                    {0.5f, -0.5f, 0, 1, 1, 1, 0xFFFFFFFF}, {-0.5f, -0.5f, 0, 1, 0, 1, 0xFFFFFFFF}};
        if (device->CreateVertexLayout(el, 3, &layout) != gfx::Result::Ok ||
            device->CreateVertexBuffer(sizeof(v), 0, gfx::Pool::Managed, &buffer) != gfx::Result::Ok)
            ONDA_ABORT("TDxRenderScreen::_Draw", "unable to create the screen rectangle");
        void* p = nullptr;
        if (buffer->Lock(0, sizeof(v), &p, 0) != gfx::Result::Ok)
            ONDA_ABORT("TDxRenderScreen::_Draw", "unable to lock the screen rectangle");
        std::memcpy(p, v, sizeof(v));
        buffer->Unlock();
    }
    // The canvas transforms, also for the canvas's own screen-matrix parameter writer.
    std::memcpy(gCanvasScreenMatrix[0], screen, sizeof(float) * 4);
    std::memcpy(gCanvasScreenMatrix[1], texture, sizeof(float) * 4);
    if (TShaderParameter* matrix = shader->FindParameter(sScreenMatrix))
    {
        const TVector rows[3] = {TVector(screen[0], screen[1], screen[2], screen[3]),
                                 TVector(texture[0], texture[1], texture[2], texture[3]), TVector(0, 0, 0, 0)};
        matrix->SetVectorArray(3, rows);
    }
    // This parameter is global, so a tint set for earlier canvas drawing would carry over into
    // this one if it were not reset to white before Begin.
    if (TShaderParameter* color = gShaderManager->FindGlobalParameter(sCanvasColor))
        color->SetVector(TVector(1, 1, 1, 1));
    shader->Begin(nullptr, &format, nullptr);
    TDxEffectStateFilter* filter = TDxEffectStateFilter::Get();
    filter->SetVertexDeclaration(layout);
    filter->SetStreamSource(0, buffer, 0, sizeof(TCanvasVertex));
    // The count is in triangles, not vertices: 2 triangles use all 6 vertices.
    device->DrawPrimitive(gfx::Prim::TriangleList, 0, 2);
    shader->End();
}

void TDxRenderScreen::DrawFullscreen(TShader* shader)
{
    const float unit[4] = {1, 0, 1, 0};
    _Draw(shader, unit, unit);
}

void TDxRenderScreen::CopyTexture(TTexture* texture)
{
    if (!copyShader && gShaderManager)
        copyShader = gShaderManager->FindShader(TName("Shader_canvas"));
    if (!copyShader || !texture)
        return;
    // Texel centres on pixel centres: without the half-texel offset every copy moves the picture by a pixel.
    const float unit[4] = {1, 0, 1, 0};
    // For a texture 256 wide the offset is 0.5 / 256 = 0.001953125. A size of zero gives no offset
    // instead of a division by zero.
    const float half[4] = {1, texture->width > 0 ? 0.5f / float(texture->width) : 0.0f, 1,
                           texture->height > 0 ? 0.5f / float(texture->height) : 0.0f};
    // The shader is found by name and shared with other users, so its first texture is put back
    // once the draw is done.
    TTexture* saved = copyShader->aTexture[0];
    copyShader->SetTexture(0, texture);
    _Draw(copyShader, unit, half);
    copyShader->SetTexture(0, saved);
}

void TDxRenderScreen::CopyThumbnail(TRenderTarget* target, TTexture* texture, int x, int y, int size)
{
    if (!copyShader && gShaderManager)
        copyShader = gShaderManager->FindShader(TName("Shader_canvas"));
    gfx::Device* device = gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
    if (!copyShader || !texture || !device || !target)
        return;
    target->Bind(nullptr);
    // Direct3D 9 resets the viewport to the whole target when a render target is set, so the
    // thumbnail's square is set after Bind. Target and viewport stay in place on return; a caller
    // that needs the earlier ones sets them again.
    device->SetViewport(gfx::Viewport{uint32_t(x), uint32_t(y), uint32_t(size), uint32_t(size), 0.0f, 1.0f});
    TTexture* saved = copyShader->aTexture[0];
    copyShader->SetTexture(0, texture);
    DrawFullscreen(copyShader);
    copyShader->SetTexture(0, saved);
}

void TDxRenderScreen::ClearTarget(TRenderTarget* target, uint32_t color)
{
    // Bind replaces the current targets, so all four colour slots and the depth target are
    // remembered first.
    TRenderTarget* bound[4];
    for (int i = 0; i < 4; ++i)
        bound[i] = gRenderTargetManager->GetBoundTarget(i);
    TRenderTarget* depth = gRenderTargetManager->GetBoundDepthTarget();
    target->Bind(nullptr);
    gDeviceManager->Clear(kClearColor, color, 1.0f, 0);
    // The rebind is called on the target of slot 0, so if that slot was empty the cleared target
    // stays bound.
    if (bound[0])
        bound[0]->Bind(depth, bound[1], bound[2], bound[3]);
}

// Maps pixels, with y downwards from the top, to the rectangle's -0.5 to 0.5 space, with y
// upwards. A 100 by 50 image at (0, 0) on an 800 by 400 screen gets scales 0.125 and 0.125 and
// offsets -0.4375 and 0.4375, so its left edge lands on -0.5 and its top edge on 0.5.
void TDxRenderScreen::DrawImage(TTexture* texture, float x, float y, float width, float height)
{
    if (!copyShader && gShaderManager)
        copyShader = gShaderManager->FindShader(TName("Shader_canvas"));
    gfx::Device* device = gDxDeviceManager ? gDxDeviceManager->GetDevice() : nullptr;
    if (!copyShader || !texture || !device)
        return;
    const float w = float(gDeviceManager->GetRenderWidth()), h = float(gDeviceManager->GetRenderHeight());
    // Both sizes are divisors below.
    if (w <= 0 || h <= 0)
        return;
    // The unit rectangle placed at (x, y) with the given size, in pixels.
    const float screen[4] = {width / w, (x + width * 0.5f) / w - 0.5f, height / h, 0.5f - (y + height * 0.5f) / h};
    const float unit[4] = {1, 0, 1, 0};
    TTexture* saved = copyShader->aTexture[0];
    copyShader->SetTexture(0, texture);
    _Draw(copyShader, screen, unit);
    copyShader->SetTexture(0, saved);
}

void TDxRenderScreen::DrawText(float x, float y, const char* text)
{
    // Through the canvas, in its current font, white.
    if (gCanvasManager && text)
        gCanvasManager->WriteText(x, y, TVector(1, 1, 1, 1), text, kFontAlignLeft);
}
