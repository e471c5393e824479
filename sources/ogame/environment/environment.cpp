/*
 * Chooses the cube maps a drawn object reflects and redraws the global cube map on request.
 * FindEnvironment compares a position with the loaded environments, where index 0 is the global
 * one and the rest are local. TReflection calls it for the object being drawn and hands the
 * textures, the blend and the last capture position to the shader. RenderEnvironment borrows the
 * forward renderer, the pass camera and the viewports to draw six faces, then puts them back, so a
 * new early return belongs before the first of those changes.
 */
#include "ogame/environment/environment.h"

#include <algorithm>
#include <cmath>

#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/device.h"
#include "engine/render/renderers.h"
#include "engine/render/rendermanager.h"
#include "engine/render/rendertarget.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/render/viewport.h"

// Set by the manager's constructor; TReflection checks it for null before use.
TEnvironmentManager* gEnvironmentManager = nullptr;

// The two vertical faces need an up axis along Z, because Y would be parallel to their forward
// axis.
const float kEnvironmentFaceAxes[6][2][3] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                                             {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};

namespace
{
const char* const kRender = "TEnvironmentManager::RenderEnvironment";
const TName sEnvironmentClassName("TEnvironment");
const TName sCaptureSystem("RenderEnvironment");
const TName sNormalSystem("Normal");
const TName sTextureClamp("DTextureClamp");
const TName sOn("1");

TClusterClass<TEnvironment, "TEnvironment"> sEnvironmentInfo(TEnvironment::GetPrototype());

// The offsets are bytes into the stored record and must agree with the layout in the header: 4 is
// the inherited node pointer, 80 is pTexture.
struct TEnvironmentClassMembers
{
    TEnvironmentClassMembers()
    {
        sEnvironmentInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sEnvironmentInfo.AddMember(kClusterMemberReference, 80, kTextureClassId, 1, "pTexture");
    }
} sEnvironmentClassMembers;

// Must stay below sEnvironmentInfo, whose address its constructor passes to AddArray: objects in
// one file are built in order of declaration.
TEnvironmentManager sEnvironmentManager;

// World position of the object's node. A null object or one without a node counts as standing at
// the origin.
TVector NodePosition(const TNodeObject* object)
{
    return object && object->pNode ? object->pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

}  // namespace

TEnvironment::TEnvironment() : radius(0), fadeDistance(0), unused20(), pTexture(nullptr)
{
    className = sEnvironmentClassName;
}

TEnvironment::~TEnvironment() {}

TEnvironmentManager::TEnvironmentManager() : capturePosition(), captureParameter(0)
{
    gEnvironmentManager = this;
    AddArray(environments, &sEnvironmentInfo);
    gManagerManager->AddManager("Environment", "", this);
}

// The pointer is cleared only if it still names this manager, so a later one is not unhooked.
TEnvironmentManager::~TEnvironmentManager()
{
    if (gEnvironmentManager == this)
        gEnvironmentManager = nullptr;
}

TEnvironmentChoice TEnvironmentManager::FindEnvironment(const TVector& position) const
{
    TEnvironmentChoice choice;
    const int count = environments.GetCount();
    if (count == 0)
        return choice;
    TTexture* global = environments[0]->pTexture;
    int found = -1;
    float best = 10000.0f;
    for (int i = 1; i < count; ++i)
    {
        const TEnvironment* e = environments[i];
        const TVector p = NodePosition(e);
        const float dx = position.x - p.x, dy = position.y - p.y, dz = position.z - p.z;
        const float f = std::max(0.0f, std::sqrt(dx * dx + dy * dy + dz * dz) - e->radius);
        // The strict test rejects environments with a fade distance of 0, even from inside their
        // radius, and so keeps the division below from dividing by zero. With <= a tie goes to the
        // later environment, which decides between overlapping spheres that both contain the
        // position.
        if (f < e->fadeDistance && f <= best)
        {
            best = f;
            found = i;
        }
    }
    if (found >= 0 && best > 0.0f)
    {
        choice.primary = environments[found]->pTexture;
        choice.secondary = global;
        choice.blend = best / environments[found]->fadeDistance;
    }
    else if (found >= 0)
    {
        choice.primary = environments[found]->pTexture;
        choice.blend = 1.0f;
    }
    else
    {
        // No local environment reaches the position. The blend of 0 tells the shader parameters
        // that there is no global texture either.
        choice.primary = global;
        choice.blend = global ? 1.0f : 0.0f;
    }
    return choice;
}

namespace
{
// The forward renderer's shaders that draw the faces: each gets the clamp define while the faces are
// drawn and loses it afterwards, all alike.
void SetFaceClamp(TForwardRendering* forward, bool on)
{
    // A link that yields no shader is skipped.
    for (TShaderLink* link : {&forward->directional, &forward->spot, &forward->imposter})
        if (TShader* shader = link->Get())
        {
            if (on)
                shader->SetDefine(sTextureClamp, sOn);
            else
                shader->RemoveDefine(sTextureClamp);
        }
}
}  // namespace

// Works in three stages: check and save, draw the faces, restore. The drawing goes through the
// managers' normal Render call, so the shared state it reads (active system, renderer, render
// size, cameras) has to be switched first.
void TEnvironmentManager::RenderEnvironment(const TMatrix& matrix, float capture, float nearDistance, float farDistance)
{
    TRenderManager* rm = gRenderManager;
    TRenderer* deferred = rm ? rm->GetRenderer(kRendererDeferred) : nullptr;
    // Only from the deferred renderer's frame: it is made current again afterwards.
    if (environments.GetCount() == 0 || !deferred || rm->GetCurrentRenderer() != deferred ||
        !environments[0]->pTexture)
        return;
    TTexture* cube = environments[0]->pTexture;
    if (!gCameraManager || !gDeviceManager || !gRenderTargetManager)
        return;
    // Checked before anything is switched, so a missing system leaves the frame as it was.
    if (!gManagerManager->__FindSystem(sCaptureSystem))
    {
        LogError(kRender, "no manager system 'RenderEnvironment' to draw the faces with");
        return;
    }
    // This record is what TReflection::Set sends as its first vector, so reflections follow the
    // new capture place from here on.
    capturePosition[0] = matrix.m[3][0];
    capturePosition[1] = matrix.m[3][1];
    capturePosition[2] = matrix.m[3][2];
    captureParameter = capture;
    // The face size is taken from the texture after it has been asked to load; a width of 0 ends
    // the capture.
    cube->Load();
    const int size = cube->width;
    if (size <= 0)
        return;
    // From here on there is no early return, because the state changed below must reach the
    // restoring code at the end.
    gManagerManager->__ActivateSystem(sCaptureSystem);

    // The faces are drawn with the camera manager's pass camera: the player's camera stays where it is.
    TCamera* camera = gCameraManager->GetPassCamera();
    TCamera* savedRenderCamera = gCameraManager->GetRenderCamera();
    const int savedWidth = gDeviceManager->GetRenderWidth(), savedHeight = gDeviceManager->GetRenderHeight();
    TForwardRendering* forward = __GetForwardRenderer();
    const int32_t savedOwnTarget = forward->ownTargetMode;

    // The viewports that draw the faces look through the pass camera until the faces are done.
    TViewportSet* set = gViewportManager ? gViewportManager->GetViewportSet() : nullptr;
    const int viewports = set ? set->viewportCount : 0;
    TCamera* viewportCameras[kViewportSetMaxViewports] = {};
    for (int i = 0; i < viewports; ++i)
        if (set->aViewport[i])
        {
            viewportCameras[i] = set->aViewport[i]->pCamera;
            set->aViewport[i]->pCamera = camera;
        }

    // Only the translation of the matrix is kept, so the faces line up with the world axes however
    // the source is turned.
    TMatrix place = TMatrix::cIdentity;
    place.SetTranslation(matrix.GetTranslation());
    camera->pNode->SetWorldMatrix(place, gNodeForceUpdate);
    gDeviceManager->SetRenderSize(size, size);
    __SetCameraDeviceSize(size, size);
    // Ninety degrees both ways makes six square views meet at their edges and cover the full
    // surroundings.
    camera->SetFieldOfView(90.0f, 90.0f, nearDistance, farDistance);
    camera->UpdateProjection(size, size);

    // The mode is changed between releasing and creating, so that the targets are rebuilt under
    // it.
    forward->ReleaseTargets();
    forward->ownTargetMode = 1;
    forward->CreateTargets();
    SetFaceClamp(forward, true);
    TRenderTarget* face = gRenderTargetManager->CreateRenderTarget(TName("Environment face"), size, size,
                                                                   kTextureFormatA8R8G8B8, nullptr, kRenderTargetPicture);
    // If either target is missing the loop draws nothing, yet the restoring code below still runs.
    for (int k = 0; k < 6 && face && forward->ownTarget; ++k)
    {
        // The lock is lifted just for the switch to the forward renderer and is back on while the
        // face is drawn.
        rm->rendererLock = 0;
        rm->GetActiveRenderer(forward);
        rm->rendererLock = 1;
        const float* f = kEnvironmentFaceAxes[k][0];
        const float* u = kEnvironmentFaceAxes[k][1];
        TMatrix axes = place;
        axes.SetAxes(TVector(f[0], f[1], f[2], 0), TVector(u[0], u[1], u[2], 0));
        axes.SetTranslation(place.GetTranslation());
        camera->pNode->SetWorldMatrix(axes, gNodeForceUpdate);
        gCameraManager->SetRenderCamera(camera);
        rm->ResetBinding();
        rm->_SetRenderTarget(forward->ownTarget, nullptr, nullptr, nullptr, kBindDepth | kBindClearColor | kBindClearDepth,
                             __BackgroundColor(), 1.0f);
        rm->ResetBinding();
        gManagerManager->Render();
        // The picture mirrored across (u from 1 to 0) into the face.
        rm->ResetBinding();
        rm->_SetRenderTarget(face, nullptr, nullptr, nullptr, kBindClearColor, 0, 1.0f);
        // A negative width mirrors the rectangle: u runs from 1 to 0 across the face.
        if (gRenderScreen)
            gRenderScreen->DrawImage(forward->ownTarget->GetTexture(), float(size), 0.0f, -float(size), float(size));
        rm->EndScene();
        rm->ResetBinding();
        // The one picture target serves all six faces, so it must be copied out before the next
        // turn clears it.
        cube->Copy(k, 0, face);
    }
    if (face)
        face->Release();

    // The lock is still 1 after the last face and has to be lifted before the deferred renderer
    // can be made current again.
    rm->rendererLock = 0;
    rm->GetActiveRenderer(deferred);
    SetFaceClamp(forward, false);
    forward->ReleaseTargets();
    forward->ownTargetMode = savedOwnTarget;
    forward->CreateTargets();
    gDeviceManager->SetRenderSize(savedWidth, savedHeight);
    __SetCameraDeviceSize(savedWidth, savedHeight);
    // Cameras return by viewport index, matching the way they were saved.
    for (int i = 0; i < viewports; ++i)
        if (set->aViewport[i])
            set->aViewport[i]->pCamera = viewportCameras[i];
    gCameraManager->SetRenderCamera(savedRenderCamera);
    // Goes to the system named Normal; the system that was active on entry is not recorded.
    if (gManagerManager->__FindSystem(sNormalSystem))
        gManagerManager->__ActivateSystem(sNormalSystem);
}

// ---------------------------------------------------------------------------
// TReflection: the environment of the drawn object (slots 4 and 5, the capture record and the blend).

class TReflection : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject* object, TShader* shader, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        // The cast does no pointer adjustment, so it relies on the node object being the first
        // base of a render object.
        const TVector position = NodePosition(reinterpret_cast<TNodeObject*>(object));
        TEnvironmentChoice choice;
        if (gEnvironmentManager)
            choice = gEnvironmentManager->FindEnvironment(position);
        if (shader && choice.primary)
            shader->SetTexture(4, choice.primary);
        // There is a secondary map only in the fade zone of a local environment; otherwise slot 5
        // is not touched here.
        if (shader && choice.secondary)
            shader->SetTexture(5, choice.secondary);
        const TEnvironmentManager* m = gEnvironmentManager;
        // The first vector holds the capture position with its parameter in w, the second the
        // blend repeated in four components. Without a manager both are zero.
        const TVector vectors[2] = {
            m ? TVector(m->capturePosition[0], m->capturePosition[1], m->capturePosition[2], m->captureParameter)
              : TVector(0, 0, 0, 0),
            TVector(choice.blend, choice.blend, choice.blend, choice.blend)};
        parameter->SetVectorArray(2, vectors);
    }
};
ONDA_SHADER_PLUGIN(TReflection);
