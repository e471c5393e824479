#pragma once
// The render manager ("Render"): the registry of the two renderers (forward and deferred), the choice of
// the active one, the frame's start and end, render-target binding with the two alternating scene
// targets, and the optional recording of the frame's render pipeline.

#include <cstdint>

#include "engine/render/device.h"
#include "engine/system/manager.h"

class TShader;
class TTexture;
class TRenderTarget;
class TViewport;

enum : int32_t
{
    kRendererForward = 0,
    kRendererDeferred = 1,
    kRendererKinds = 2,
    kRenderTargetListSize = 7,
    kPipelineMaxSteps = 128,
    kPipelineThumbnail = 80,
    kPipelineTextureWidth = 512,
    kPipelineTextureHeight = 2048,
};

// The passes the main thread's render time is split into (TRenderManager::SetRenderPass).
enum : int32_t
{
    kRenderPassOther = 0,
    kRenderPassShadows = 1,
    kRenderPassScene = 2,
    kRenderPassLights = 3,
    kRenderPassPostEffects = 4,
    kRenderPassParticles = 5,
    kRenderPassInterface = 6,
    kRenderPassCount = 7,
};

// Renderer flags.
enum : uint32_t
{
    kRendererSceneTargets = 0x2,  // draws into the render manager's scene targets
};

// Bind flags of the target operations.
enum : uint32_t
{
    kBindKeep = 0x2,
    kBindCopyPrevious = 0x4,
    kBindDepth = 0x8,
    kBindClearColor = 0x10,
    kBindClearDepth = 0x20,
    kBindClearStencil = 0x40,
    kBindSceneTarget = 0x8000,
};

class TRenderer
{
public:
    TRenderer(const char* rendererName, uint32_t rendererFlags, int rendererKind);
    virtual ~TRenderer();
    virtual void CheckSupport(const TRenderCaps& caps) = 0;
    virtual void OnEnable() = 0;
    virtual void ReleaseTargets() = 0;
    virtual void CreateTargets() = 0;
    virtual void BeginFrame() = 0;
    virtual void EndFrame() {}
    virtual void ClearFrame(uint32_t clearFlags, uint32_t color) = 0;
    virtual void RenderPass(TViewport* viewport, int pass) = 0;
    // The cluster is cleared: the renderer forgets the queues and shaders of its data.
    virtual void ForgetClusterObjects() {}

    // Enables a supported renderer (its OnEnable runs when it was disabled).
    static void Enable(TRenderer* renderer);

    TName name;
    int32_t enabled;
    int32_t supported;
    uint32_t flags;
    int32_t kind;
};

// Full-screen drawing through the canvas, installed by the backend: a shader over the whole bound
// target, and a texture copied over it with the canvas copy shader.
class TRenderScreen
{
public:
    virtual ~TRenderScreen() {}
    virtual void DrawFullscreen(TShader* shader) = 0;
    virtual void CopyTexture(TTexture* texture) = 0;
    // The pipeline view: a texture copied into a square of a target, a target cleared, an image and a
    // line of text drawn on the bound target.
    virtual void CopyThumbnail(TRenderTarget* target, TTexture* texture, int x, int y, int size) = 0;
    virtual void ClearTarget(TRenderTarget* target, uint32_t color) = 0;
    virtual void DrawImage(TTexture* texture, float x, float y, float width, float height) = 0;
    virtual void DrawText(float x, float y, const char* text) = 0;
};
extern TRenderScreen* gRenderScreen;
// True while the device exists (installed by the backend; unset: no device).
extern bool (*gRenderDeviceReady)();

// One recorded step of the render pipeline.
struct TPipelineStep
{
    char step[64];
    char targets[5][32];  // bound targets 0 to 3 and the depth target
    char shader[64];
    uint32_t shaderFlags;
    char technique[16];
    char textures[22][32];
    int32_t counters[12];
    double seconds;  // the main thread's time since the previous step, or since the frame's start
};

// A binding of the render manager, saved to be bound again later (TRenderManager::SaveBinding).
struct TRenderBinding
{
    TRenderTarget* target;
    uint32_t bindFlags;
    int32_t swapTarget;
    int32_t sceneOpen;
};

class TRenderManager : public TManager, public TDeviceMethods, public TClusterMethods
{
public:
    TRenderManager();
    ~TRenderManager() override;

    // TManager
    void BeginManager() override;
    void EndManager() override;
    void RenderManager() override;
    // TDeviceMethods
    void OnDeviceChanging() override;
    void OnDeviceRestored() override;
    // TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;

    void __RegisterRenderer(TRenderer* renderer);
    TRenderer* GetRenderer(int kind) const { return registry[kind]; }
    TRenderer* GetActiveRenderer(TRenderer* renderer);
    TRenderer* GetCurrentRenderer() const { return activeRenderer; }

    int _SetRenderTarget(TRenderTarget* target, TRenderTarget* extra1, TRenderTarget* extra2, TRenderTarget* extra3,
                         uint32_t bindFlags, uint32_t color, float depth);
    int SetRenderTarget(TRenderTarget* target, uint32_t bindFlags, uint32_t color, float depth);
    int SetRenderTargetByIndex(int index, uint32_t bindFlags, uint32_t color, float depth);
    int _SetBackBuffer(int withDepth);
    void EndScene();
    void BeginScene();
    int SwapRenderTarget(uint32_t bindFlags, uint32_t color, float depth);
    // Swap index -1, no current target, no open scene, last bind flags 0 (the scene is closed first).
    void ResetBinding();
    // The texture of the full-screen scene target the last swap switched away from, or null.
    TTexture* GetPreviousTargetTexture() const;
    // What is bound now (target 0, depth, scene-target flag, open scene), and the way back to it after
    // drawing into a texture of one's own in the middle of a frame: the target is bound again with
    // its depth target, without a clear, and its scene reopened when it was open. Without a saved
    // target the scene is left closed.
    TRenderBinding SaveBinding() const;
    int RestoreBinding(const TRenderBinding& binding);

    // Frame start (0) and frame end (1) of the render list.
    void BeginRenderFrame();
    void EndRenderFrame();

    void RecordPipelineStep(const char* step, TShader* shader);
    void ResetPipelineRecord();
    void DrawPipelineView();
    // Moves the pipeline view's first row by steps (right Ctrl with Up: -1, with Down: +1), within the
    // record.
    void ScrollPipelineView(int steps);
    int IsRecording() const;

    // The pass clock: from now on the main thread's time counts for the pass given (one of
    // kRenderPass...); returns the pass it counted for until now. Whoever draws a frame's parts names
    // their passes; a renderer lends a step of its own to another pass with a TRenderPassScope.
    int SetRenderPass(int pass);
    // The time counted for each pass since the start (seconds).
    double GetRenderPassSeconds(int pass) const { return passSeconds[pass]; }

    TRenderTarget* targets[kRenderTargetListSize];
    int32_t swapTarget;
    int32_t sceneOpen;
    int32_t swapIndex;
    int32_t sceneTargetA;
    int32_t sceneTargetB;
    TRenderTarget* currentTarget;
    TRenderTarget* previousTarget;
    uint32_t frameClearFlags;
    TRenderer* activeRenderer;
    uint32_t lastBindFlags;
    int32_t rendererLock;
    TRenderer* registry[kRendererKinds];

    // The pipeline record (memory only): the frame's step names always, the thumbnails and counters
    // while `renderpipeline.debug` is on.
    int32_t recording;
    int32_t stepCount;
    int32_t scrollOffset;
    int32_t counterSnapshot[12];
    TPipelineStep steps[kPipelineMaxSteps];
    TRenderTarget* pipelineTexture;

    int32_t currentPass;
    int64_t passStart;  // steady clock, nanoseconds
    int64_t stepStart;  // steady clock, nanoseconds
    double passSeconds[kRenderPassCount];
};
extern TRenderManager* gRenderManager;

// The time of a scope counts for a pass of its own; the previous pass goes on at its end.
class TRenderPassScope
{
public:
    explicit TRenderPassScope(int pass) : previous(gRenderManager->SetRenderPass(pass)) {}
    ~TRenderPassScope() { gRenderManager->SetRenderPass(previous); }
    TRenderPassScope(const TRenderPassScope&) = delete;
    TRenderPassScope& operator=(const TRenderPassScope&) = delete;

private:
    int previous;
};

// The frame's background colour (`rendermanager.backgroundcolor`, alpha forced to 255).
uint32_t __BackgroundColor();
