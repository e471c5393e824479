/*
 * Frames the rendering of a picture: a begin call picks a renderer and clears, passes then bind
 * targets through SwapRenderTarget or SetRenderTarget, and an end call copies the last picture to
 * the back buffer and resets the state. Nearly every bind ends in _SetRenderTarget or
 * _SetBackBuffer, which share currentTarget, previousTarget, swapIndex and lastBindFlags and close
 * the device scene before changing targets. Device and cluster notifications are passed on to the
 * registered renderers so that they drop and rebuild what depends on them. Alongside,
 * RecordPipelineStep logs what each step bound, drew and cost, for DrawPipelineView to show.
 */
#include "engine/render/rendermanager.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/system/log.h"
#include "engine/render/renderers.h"
#include "engine/render/renderscene.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/viewport.h"
#include "engine/system/command.h"

TRenderManager* gRenderManager = nullptr;
TRenderScreen* gRenderScreen = nullptr;
bool (*gRenderDeviceReady)() = nullptr;

namespace
{
const char* const kRegister = "TRenderManager::__RegisterRenderer";
const char* const kEnable = "TRenderer::Enable";

// Constructing this static object sets gRenderManager and enrols the manager, so gManagerManager
// must already be usable during static initialisation. gRenderManager's null is a constant
// initialiser, applied earlier, and can't overwrite the pointer.
TRenderManager sRenderManager;

// Cuts text that is too long and still terminates it; a null text becomes an empty string.
void CopyName(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

const char* NameOf(TRenderTarget* target)
{
    return target ? target->GetName().GetString() : "";
}
}  // namespace

ONDA_VARIABLE(rendermanager_backgroundcolor, TVariableValue::Int(0), 0, "Background color.") {}

uint32_t __BackgroundColor()
{
    // Forces the alpha byte to opaque whatever the variable holds: 0x00102030 becomes 0xFF102030,
    // and the default 0 becomes opaque black.
    return uint32_t(sVariablerendermanager_backgroundcolor.value.GetInt()) | 0xFF000000u;
}

// ---------------------------------------------------------------------------
// TRenderer

TRenderer::TRenderer(const char* rendererName, uint32_t rendererFlags, int rendererKind)
    : name(rendererName), enabled(1), supported(1), flags(rendererFlags), kind(rendererKind)
{
}

TRenderer::~TRenderer() {}

// Acts only on a change from disabled to enabled. Renderers are constructed enabled, so their
// first OnEnable comes from OnClusterLoad rather than from here.
void TRenderer::Enable(TRenderer* renderer)
{
    if (!renderer->supported)
    {
        LogMessage(kEnable, "%s: unsupported", renderer->name.GetString());
        return;
    }
    if (renderer->enabled)
        return;
    renderer->enabled = 1;
    renderer->OnEnable();
}

// ---------------------------------------------------------------------------
// TRenderManager

TRenderManager::TRenderManager()
    : targets(), swapTarget(0), sceneOpen(0), swapIndex(-1), sceneTargetA(0), sceneTargetB(0), currentTarget(nullptr),
      previousTarget(nullptr), frameClearFlags(7), activeRenderer(nullptr), lastBindFlags(0), rendererLock(0),
      registry(), recording(0), stepCount(0), scrollOffset(0), counterSnapshot(), pipelineTexture(nullptr),
      currentPass(kRenderPassOther), passStart(0), stepStart(0), passSeconds()
{
    gRenderManager = this;
    gManagerManager->AddManager("Render", "", this);
}

TRenderManager::~TRenderManager()
{
    if (gRenderManager == this)
        gRenderManager = nullptr;
}

void TRenderManager::__RegisterRenderer(TRenderer* renderer)
{
    // The kind indexes the registry unchecked, so it must be a valid slot number. A renderer
    // already in the slot is reported and dropped from the registry, but not deleted.
    TRenderer*& slot = registry[renderer->kind];
    if (slot)
        LogError(kRegister, "'%s':%d renderer replaced by '%s'", slot->name.GetString(), int(slot->kind),
                 renderer->name.GetString());
    slot = renderer;
}

// Chooses and remembers the frame's renderer: the one passed in, else the deferred renderer if
// registered and enabled, else the forward one. The result is null when the forward slot is needed
// but empty.
TRenderer* TRenderManager::GetActiveRenderer(TRenderer* renderer)
{
    // While locked, the argument is ignored and the current choice stands, even if it is null.
    if (rendererLock)
        return activeRenderer;
    if (renderer)
        activeRenderer = renderer;
    else if (registry[kRendererDeferred] && registry[kRendererDeferred]->enabled)
        activeRenderer = registry[kRendererDeferred];
    else
        activeRenderer = registry[kRendererForward];
    return activeRenderer;
}

// sceneOpen mirrors the device's scene state, so repeated calls to BeginScene or EndScene reach
// the device once and the pairs stay balanced.
void TRenderManager::BeginScene()
{
    if (sceneOpen)
        return;
    gDeviceManager->BeginScene();
    sceneOpen = 1;
}

void TRenderManager::EndScene()
{
    if (!sceneOpen)
        return;
    sceneOpen = 0;
    gDeviceManager->EndScene();
}

void TRenderManager::ResetBinding()
{
    EndScene();
    // With -1 the next SwapRenderTarget starts again at sceneTargetA, and with lastBindFlags at 0
    // the next keeping bind is carried out instead of skipped.
    swapIndex = -1;
    currentTarget = nullptr;
    lastBindFlags = 0;
}

TTexture* TRenderManager::GetPreviousTargetTexture() const
{
    return previousTarget ? previousTarget->GetTexture() : nullptr;
}

// Captures the state RestoreBinding needs. Only the first target is held, so extra targets of a
// multi-target bind are not part of it.
TRenderBinding TRenderManager::SaveBinding() const
{
    return TRenderBinding{currentTarget, lastBindFlags, swapTarget, sceneOpen};
}

int TRenderManager::RestoreBinding(const TRenderBinding& binding)
{
    if (!binding.target)
    {
        // Nothing was bound when the state was saved, so there is no target to set: the scene is
        // closed and the fields are put back. The 1 returned here is the same value
        // _SetRenderTarget gives for a null target.
        EndScene();
        currentTarget = nullptr;
        swapTarget = binding.swapTarget;
        lastBindFlags = binding.bindFlags;
        return 1;
    }
    // Bound as _SetBackBuffer binds the back buffer too, but the previous target and the swap index
    // stay as they were.
    const int result = _SetRenderTarget(binding.target, nullptr, nullptr, nullptr,
                                        (binding.bindFlags & kBindDepth) | (binding.swapTarget ? uint32_t(kBindSceneTarget) : 0u),
                                        0, 1.0f);
    // The bind above was given no kBindKeep, so that it could not be skipped as a repeat. The
    // saved flags, which may include it, are put back only now.
    lastBindFlags = binding.bindFlags;
    // _SetRenderTarget leaves the scene open after binding; close it again if it was closed at the
    // time of saving.
    if (!binding.sceneOpen)
        EndScene();
    return result;
}

// Returns 0 when the target is bound or the bind was skipped as a repeat, 1 for a null target. A
// null target still closes the scene and updates the flags, but currentTarget stays as it was.
int TRenderManager::_SetRenderTarget(TRenderTarget* target, TRenderTarget* extra1, TRenderTarget* extra2,
                                     TRenderTarget* extra3, uint32_t bindFlags, uint32_t color, float depth)
{
    // A bind is skipped when it asks to keep and its keep and depth bits equal those of the last
    // bind. For example, kBindKeep | kBindDepth after a plain kBindDepth bind is carried out, and
    // the same request repeated is skipped. The target itself is not compared, so code that
    // changes the binding by another route must reset lastBindFlags, as _SetBackBuffer does.
    const uint32_t keep = bindFlags & (kBindKeep | kBindDepth);
    if ((keep == kBindKeep || keep == (kBindKeep | kBindDepth)) && keep == lastBindFlags)
        return 0;
    lastBindFlags = keep;
    // The device scene is closed before the targets change and reopened at the end, after any
    // clear.
    EndScene();
    swapTarget = (bindFlags & kBindSceneTarget) ? 1 : 0;
    TRenderTarget* depthTarget = (bindFlags & kBindDepth) ? gDeviceManager->GetDepthStencilTarget() : nullptr;
    if (!target)
        return 1;
    // extra2 and extra3 count only when extra1 is given.
    if (extra1)
        target->Bind(depthTarget, extra1, extra2, extra3);
    else
        target->Bind(depthTarget);
    if (bindFlags & (kBindClearColor | kBindClearDepth | kBindClearStencil))
    {
        uint32_t clear = (bindFlags & kBindClearColor) ? uint32_t(kClearColor) : 0u;
        // Depth and stencil are cleared only if a depth target was really obtained; otherwise
        // those requests are dropped and the colour clear alone may remain.
        if (depthTarget)
            clear |= ((bindFlags & kBindClearDepth) ? uint32_t(kClearDepth) : 0u) |
                     ((bindFlags & kBindClearStencil) ? uint32_t(kClearStencil) : 0u);
        if (clear)
            gDeviceManager->Clear(clear, color, depth, 0);
    }
    currentTarget = target;
    BeginScene();
    return 0;
}

int TRenderManager::SetRenderTarget(TRenderTarget* target, uint32_t bindFlags, uint32_t color, float depth)
{
    return _SetRenderTarget(target, nullptr, nullptr, nullptr, bindFlags, color, depth);
}

int TRenderManager::SetRenderTargetByIndex(int index, uint32_t bindFlags, uint32_t color, float depth)
{
    if (index < 0 || index >= kRenderTargetListSize)
        return 1;
    return _SetRenderTarget(targets[index], nullptr, nullptr, nullptr, bindFlags, color, depth);
}

int TRenderManager::_SetBackBuffer(int withDepth)
{
    // Zero makes sure that the next keeping bind of a scene target is not mistaken for a repeat of
    // the one before the back buffer.
    lastBindFlags = 0;
    // Remember the picture just drawn before currentTarget is overwritten; EndRenderFrame and
    // GetPreviousTargetTexture read it from here.
    if (currentTarget)
        previousTarget = currentTarget;
    EndScene();
    swapIndex = 0;
    currentTarget = gDeviceManager->GetBackBufferTarget();
    gDeviceManager->SetBackBufferTarget(withDepth);
    BeginScene();
    return 0;
}

// Alternates between the two scene targets so that a pass can read the previous picture while
// drawing the next. Starting from -1, successive calls without kBindKeep select A, B, A and so on;
// with kBindKeep the index stays, or becomes A if none was chosen yet.
int TRenderManager::SwapRenderTarget(uint32_t bindFlags, uint32_t color, float depth)
{
    if (bindFlags & kBindKeep)
    {
        if (swapIndex == -1)
            swapIndex = sceneTargetA;
    }
    else
    {
        if (currentTarget)
            previousTarget = currentTarget;
        swapIndex = swapIndex == -1 ? sceneTargetA : swapIndex == sceneTargetA ? sceneTargetB : sceneTargetA;
    }
    // Without an active renderer (a frame that chose none) there is no scene target to draw into.
    if (!activeRenderer || !(activeRenderer->flags & kRendererSceneTargets))
        return _SetBackBuffer((bindFlags & kBindDepth) ? 1 : 0);
    if (swapIndex < 0 || swapIndex >= kRenderTargetListSize)
        return 1;
    const int result = _SetRenderTarget(targets[swapIndex], nullptr, nullptr, nullptr, bindFlags | kBindSceneTarget,
                                        color, depth);
    // The copy comes after the bind because it draws into the new target, which then starts with
    // the previous picture.
    if ((bindFlags & kBindCopyPrevious) && previousTarget && gRenderScreen)
        gRenderScreen->CopyTexture(previousTarget->GetTexture());
    return result;
}

namespace
{
int64_t Nanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Charges the time since the last call to the pass that is ending, so a pass's time is booked only
// when the next call arrives. Numbers out of range count as kRenderPassOther. The previous pass is
// returned so that a caller can go back to it.
int TRenderManager::SetRenderPass(int pass)
{
    const int64_t now = Nanoseconds();
    if (passStart != 0)
        passSeconds[currentPass] += double(now - passStart) * 1e-9;
    passStart = now;
    const int previous = currentPass;
    currentPass = pass >= 0 && pass < kRenderPassCount ? pass : kRenderPassOther;
    return previous;
}

void TRenderManager::BeginRenderFrame()
{
    // The step names are kept every frame; thumbnails and counters only while recording is on.
    recording = IsRecording();
    // Needs recording to be current, since it clears the thumbnail texture only when recording is
    // on.
    ResetPipelineRecord();
    TViewportSet* set = gViewportManager ? gViewportManager->GetViewportSet() : nullptr;
    // With no clear flags or no viewports no renderer is chosen here, and SwapRenderTarget then
    // falls back to the back buffer.
    if (frameClearFlags && set && set->viewportCount > 0)
    {
        // A set may hold an empty first entry: the default choice then.
        TRenderer* renderer = GetActiveRenderer(set->aViewport[0] ? set->aViewport[0]->pRenderer : nullptr);
        if (renderer)
        {
            renderer->BeginFrame();
            renderer->ClearFrame(frameClearFlags, __BackgroundColor());
        }
    }
    if (gShaderManager)
        gShaderManager->ApplyGlobalParameters();
}

void TRenderManager::EndRenderFrame()
{
    if (activeRenderer && (activeRenderer->flags & kRendererSceneTargets))
    {
        // Taken before _SetBackBuffer replaces currentTarget: this is the finished picture to be
        // copied to the back buffer.
        TRenderTarget* last = currentTarget;
        _SetBackBuffer(1);
        if (last)
            previousTarget = last;
        if (previousTarget && gRenderScreen)
            gRenderScreen->CopyTexture(previousTarget->GetTexture());
    }
    if (sceneOpen)
        gDeviceManager->EndScene();
    // Return to the unbound state so the next frame starts at sceneTargetA and skips no bind.
    // previousTarget is left in place.
    swapIndex = -1;
    currentTarget = nullptr;
    swapTarget = 0;
    sceneOpen = 0;
    lastBindFlags = 0;
    // EndFrame must run before activeRenderer is cleared. The null then makes the next frame
    // choose anew.
    if (activeRenderer)
        activeRenderer->EndFrame();
    activeRenderer = nullptr;
}

void TRenderManager::RenderManager()
{
    // The manager runs twice per frame: value 0 opens the frame and value 1 closes it; other
    // values do nothing.
    if (currentValue == 0)
        BeginRenderFrame();
    else if (currentValue == 1)
        EndRenderFrame();
}

void TRenderManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gDeviceManager->AddMethod(static_cast<TDeviceMethods*>(this));
    __RegisterRenderer(__GetForwardRenderer());
    __RegisterRenderer(__GetDeferredRenderer());
}

void TRenderManager::EndManager()
{
    for (TRenderer* r : registry)
        if (r)
            r->ReleaseTargets();
}

// Renderer targets are released before the device changes and created again in OnDeviceRestored.
// Disabled renderers take part too, so they can be enabled later without a device change.
void TRenderManager::OnDeviceChanging()
{
    for (TRenderer* r : registry)
        if (r)
            r->ReleaseTargets();
}

void TRenderManager::OnDeviceRestored()
{
    for (TRenderer* r : registry)
        if (r)
            r->CreateTargets();
}

void TRenderManager::OnClusterClear()
{
    // Renderers hold pointers to shaders and other objects found in the cluster; they must let go
    // of them when it is cleared and find them again later.
    for (TRenderer* r : registry)
        if (r)
            r->ForgetClusterObjects();
}

void TRenderManager::OnClusterLoad()
{
    // The current scene is set before the renderers' OnEnable, so that they see the new one: the
    // first scene, or null if the cluster has none.
    if (gRenderSceneManager)
        gRenderSceneManager->SetCurrentScene(gRenderSceneManager->GetSceneCount() > 0 ? gRenderSceneManager->GetScene(0)
                                                                                       : nullptr);
    for (TRenderer* r : registry)
        if (r)
            r->OnEnable();
}

// ---------------------------------------------------------------------------
// Pipeline recording

int TRenderManager::IsRecording() const
{
    // Looked up by name on each call; a missing variable counts as off. BeginRenderFrame stores
    // the answer, so a change takes effect with the next frame.
    TVariable* v = gCommandManager->FindVariable(TName("renderpipeline.debug"));
    return v && v->value.GetInt() != 0;
}

// Call after the step has drawn: time and counters are measured from the previous call, or from
// ResetPipelineRecord for the first step. Steps beyond kPipelineMaxSteps are ignored.
void TRenderManager::RecordPipelineStep(const char* step, TShader* shader)
{
    if (stepCount >= kPipelineMaxSteps)
        return;
    TPipelineStep& s = steps[stepCount];
    // Entries are reused every frame. Without clearing, names from an older step would remain in
    // unused texture slots, and DrawPipelineView shows each slot whose name is not empty.
    std::memset(&s, 0, sizeof(s));
    CopyName(s.step, sizeof(s.step), step);
    const int64_t now = Nanoseconds();
    s.seconds = double(now - stepStart) * 1e-9;
    stepStart = now;
    if (gRenderTargetManager)
    {
        for (int i = 0; i < 4; ++i)
            CopyName(s.targets[i], sizeof(s.targets[i]), NameOf(gRenderTargetManager->GetBoundTarget(i)));
        CopyName(s.targets[4], sizeof(s.targets[4]), NameOf(gRenderTargetManager->GetBoundDepthTarget()));
    }
    if (shader)
    {
        CopyName(s.shader, sizeof(s.shader), shader->GetName().GetString());
        s.shaderFlags = shader->textureMask;
        CopyName(s.technique, sizeof(s.technique), "defaultshader");
        for (int i = 0; i < kShaderSlotCount; ++i)
            if (shader->aTexture[i])
                CopyName(s.textures[i], sizeof(s.textures[i]), shader->aTexture[i]->GetName().GetString());
    }
    if (gRenderSceneManager)
        for (int i = 0; i < 12; ++i)
        {
            // The scene manager's counters keep running, so a step's share is the difference: 120
            // batches at the last step and 150 now give 30.
            s.counters[i] = gRenderSceneManager->counters[i] - counterSnapshot[i];
            counterSnapshot[i] = gRenderSceneManager->counters[i];
        }
    ++stepCount;
    if (!recording)
        return;
    // Thumbnails of the bound targets, one row per step below the scroll offset.
    if (stepCount > scrollOffset && gRenderTargetManager && gRenderScreen)
    {
        if (!pipelineTexture)
            pipelineTexture = gRenderTargetManager->CreateRenderTarget(TName("Render pipeline texture"),
                                                                       kPipelineTextureWidth, kPipelineTextureHeight,
                                                                       0x102, nullptr, kRenderTargetPicture);
        // stepCount already includes this step. With scrollOffset 2 the third step has stepCount 3
        // and lands in row 0; rows past the texture's height are not drawn.
        const int row = stepCount - scrollOffset - 1;
        if (pipelineTexture && row * kPipelineThumbnail < kPipelineTextureHeight)
        {
            // Read all the bindings first, because CopyThumbnail draws into pipelineTexture and so
            // changes them.
            TRenderTarget* bound[4];
            for (int i = 0; i < 4; ++i)
                bound[i] = gRenderTargetManager->GetBoundTarget(i);
            TRenderTarget* depth = gRenderTargetManager->GetBoundDepthTarget();
            for (int i = 0; i < 4; ++i)
                if (bound[i] && bound[i] != pipelineTexture)
                    gRenderScreen->CopyThumbnail(pipelineTexture, bound[i]->GetTexture(), i * kPipelineThumbnail,
                                                 row * kPipelineThumbnail, kPipelineThumbnail);
            // The step's own targets stay bound.
            if (bound[0])
                bound[0]->Bind(depth, bound[1], bound[2], bound[3]);
        }
    }
}

void TRenderManager::ResetPipelineRecord()
{
    stepCount = 0;
    stepStart = Nanoseconds();
    std::memset(counterSnapshot, 0, sizeof(counterSnapshot));
    // Start from the counters' current values, so that the first step is not charged with work
    // done before the frame.
    if (gRenderSceneManager)
        std::memcpy(counterSnapshot, gRenderSceneManager->counters, sizeof(counterSnapshot));
    if (recording && pipelineTexture && gRenderScreen)
        gRenderScreen->ClearTarget(pipelineTexture, 0xFF000000u);
}

void TRenderManager::ScrollPipelineView(int steps)
{
    const int offset = scrollOffset + steps;
    // Clamped to a valid step index: offset 1 scrolled by -3 gives 0.
    scrollOffset = offset < 0 ? 0 : offset > kPipelineMaxSteps - 1 ? kPipelineMaxSteps - 1 : offset;
}

void TRenderManager::DrawPipelineView()
{
    if (!gRenderScreen)
        return;
    if (pipelineTexture)
        gRenderScreen->DrawImage(pipelineTexture->GetTexture(), 600, 50, kPipelineTextureWidth, kPipelineTextureHeight);
    // Per step a row 80 pixels high beside its thumbnails: six lines of text 13 pixels apart.
    const float lineHeight = 13.0f;
    char line[512];
    for (int i = scrollOffset; i < stepCount; ++i)
    {
        const TPipelineStep& s = steps[i];
        // Matches the thumbnail rows, as the image is also drawn from y 50: with scrollOffset 2,
        // step 4 is in row 2 and its text starts at 50 + 2 * 80 = 210.
        const float y = 50.0f + float(i - scrollOffset) * float(kPipelineThumbnail);
        std::snprintf(line, sizeof(line), "%s :%s (%s)", s.step, s.shader, s.technique);
        gRenderScreen->DrawText(10, y, line);
        std::snprintf(line, sizeof(line), "%s %s %s %s", s.targets[0], s.targets[1], s.targets[2], s.targets[3]);
        gRenderScreen->DrawText(10, y + lineHeight, line);
        std::snprintf(line, sizeof(line), "rtt %d batch %d ver %d fac %d", s.counters[kRenderCounterTargetChanges],
                      s.counters[kRenderCounterBatches], s.counters[kRenderCounterVertices],
                      s.counters[kRenderCounterFaces]);
        gRenderScreen->DrawText(10, y + 2 * lineHeight, line);
        std::snprintf(line, sizeof(line), "dyn batch %d ver %d fac %d", s.counters[kRenderCounterDynamicBatches],
                      s.counters[kRenderCounterDynamicVertices], s.counters[kRenderCounterDynamicFaces]);
        gRenderScreen->DrawText(10, y + 3 * lineHeight, line);
        std::snprintf(line, sizeof(line), "VS %d (const %d) PS %d (const %d) tex %d",
                      s.counters[kRenderCounterVertexShaders], s.counters[kRenderCounterVertexConstants],
                      s.counters[kRenderCounterPixelShaders], s.counters[kRenderCounterPixelConstants],
                      s.counters[kRenderCounterTextures]);
        gRenderScreen->DrawText(10, y + 4 * lineHeight, line);
        int column = 0;
        for (int t = 0; t < kShaderSlotCount; ++t)
            if (s.textures[t][0])
            {
                std::snprintf(line, sizeof(line), "(%d) %s", t, s.textures[t]);
                // column counts only the slots in use, so the names stand side by side without
                // gaps while the printed number is still the real slot.
                gRenderScreen->DrawText(10.0f + 150.0f * float(column++), y + 5 * lineHeight, line);
            }
    }
}
