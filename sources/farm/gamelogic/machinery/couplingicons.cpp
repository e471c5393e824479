// Coupling icons: the icon pass over the shown connectors and attachments, picking and pairing, and
// the pending coupling action run in the next update.
#include "farm/gamelogic/machinery/couplingicons.h"

#include <algorithm>
#include <cmath>

#include "core/system/core.h"
#include "core/system/timer.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/skeleton.h"
#include "engine/render/canvas.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/tutorial/tutorial.h"

// Draws icons at the coupling points of the shown connectors and attachments and turns clicks on
// them into one coupling action. Render walks the connectors, then the attachments, and hands its
// icons to _Draw, which tests them against the screen centre. Pick joins two clicked icons of
// opposite sides into a pair, while StoreSingle takes the actions that need one icon; both fill
// the caller's interaction record and the pending parts, which Execute consumes later. Camera,
// canvas, mouse button and tutorial are reached through gCouplingIconView. The last part gives the
// tutorial its calls into the machinery.
TCouplingPick gCouplingPick;

namespace
{
class TConnectIconDistance : public TVariable
{
public:
    // The default of 15 serves twice: as the range in metres within which icons show, and in _Draw
    // as the base of an icon's half-size in pixels. Changing it alters both.
    TConnectIconDistance() : TVariable("connecticon.distance", "", 0) { value = TVariableValue::Int(15); }
    void OnChange() override {}
} sConnectIconDistance;

class TTutorialAlphaFrequency : public TVariable
{
public:
    TTutorialAlphaFrequency() : TVariable("tutorial.alpha.freq", "", 0) { value = TVariableValue::Int(4); }
    void OnChange() override {}
} sTutorialAlphaFrequency;

constexpr int kTutorialCouplingAction = 1004;
// The top bit marks a front connector in both directions: TutorialIconKind strips it from the
// tutorial's requirement, and Execute adds it to the action code given to the filter.
constexpr uint32_t kFrontConnectorBit = 0x80000000u;

TCouplingIconView sView;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// 1 at `near` or closer, `far` value at `farDistance` or beyond, linear between.
float Ramp(float d, float nearDistance, float farDistance, float nearValue, float farValue)
{
    // An empty or reversed interval becomes a hard step, which also keeps the division below from
    // a zero divisor. It applies when the console range is set to 5 or less.
    if (farDistance <= nearDistance)
        return d <= nearDistance ? nearValue : farValue;
    return nearValue + (farValue - nearValue) * Clamp01((d - nearDistance) / (farDistance - nearDistance));
}

TVector NodePosition(TNode* node)
{
    return node ? node->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

bool ShownNode(TNode* node)
{
    return node && node->IsVisible();
}

// The code's partner: 1-4 pair with 5-8.
int Partner(int code)
{
    // Codes 1-4 are the attachment side and 5-8 the connector side, four apart for the same kind
    // of coupling: hitch 1 and hook 5, shaft 2 and power take-off 6.
    return code > 4 ? code - 4 : code + 4;
}

int PairAction(int code)
{
    // Both codes of a pair give the same action: for 2 and 6, (code - 1) & 3 is 1, so the result
    // is kPendingHook + 1. This relies on the pending codes being consecutive and in the order of
    // the icon codes.
    return kPendingHook + ((code - 1) & 3);
}

int ImagePair(int code)
{
    // Indexed by icon code, with entry 0 as a filler. The two auxiliary sides, 4 and 8, share one
    // image pair.
    static const int kPair[9] = {kImageSpare,         kImageHitch,         kImageAttachmentShaft,
                                 kImageAttachmentLift, kImageAuxiliary,    kImageConnectorHook,
                                 kImageConnectorPowerTakeOff, kImageConnectorLift, kImageAuxiliary};
    return code >= 1 && code <= 8 ? kPair[code] : kImageSpare;
}

TVector AlongY(TNode* node, float metres)
{
    // Row 1 is the node's own Y axis, so the point tilts with the machine instead of staying
    // straight above it. The node must not be null.
    const TMatrix& m = node->GetWorldMatrix();
    const TVector y = m.GetRow(1);
    const TVector p = m.GetTranslation();
    return TVector(p.x + y.x * metres, p.y + y.y * metres, p.z + y.z * metres, 1.0f);
}
}  // namespace

// All drawing and picking goes through this pointer, so another view can stand in for the default
// one without a change to the picking logic.
TCouplingIconView* gCouplingIconView = &sView;

int __ConnectIconDistance()
{
    return sConnectIconDistance.GetValue().GetInt();
}

int __TutorialAlphaFrequency()
{
    return sTutorialAlphaFrequency.GetValue().GetInt();
}

// ---------------------------------------------------------------------------
// The default view

TVector TCouplingIconView::Project(const TVector& world)
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    // Without a camera the depth is 2.0, which _Draw rejects because it is above 1, so nothing is
    // drawn or hit.
    return camera ? camera->WorldToScreen(world) : TVector(0, 0, 2.0f, 0);
}

void TCouplingIconView::ScreenCentre(float* x, float* y)
{
    *x = float(__ScreenWidth()) * 0.5f;
    *y = float(__ScreenHeight()) * 0.5f;
}

TVector TCouplingIconView::CameraPosition()
{
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    return camera ? camera->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

void TCouplingIconView::DrawImage(void* image, float x, float y, float h, const TColor& color)
{
    // A missing image skips only the drawing; _Draw still makes its hit test afterwards.
    if (!image || !gCanvasManager)
        return;
    TShader* shader = gCanvasManager->GetShader(kCanvasShaderAlpha, static_cast<TTexture*>(image));
    // x and y are the icon's centre and h is half its side, the same square that _Draw tests for a
    // hit.
    gCanvasManager->DrawImage(x - h, y - h, x + h, y + h, shader, TVector(color.r, color.g, color.b, color.a));
}

int TCouplingIconView::IconsShown()
{
    return gGameLogicManager ? gGameLogicManager->iconToggle : 1;
}

int TCouplingIconView::Clicked()
{
    static const TName kLeftButton("mbLeftButton");
    TInput* button = gInputManager ? gInputManager->FindInput(kLeftButton) : nullptr;
    return button && button->IsPressed();
}

// The pointer icon of the player on foot, the one the carrying on foot sets.
void TCouplingIconView::SetPointerIcon(int kind)
{
    if (gGameLogicManager)
        gGameLogicManager->SetPointerIcon(kind);
}

float TCouplingIconView::Time()
{
    return gTimer ? gTimer->GetGameTime() : 0.0f;
}

int TCouplingIconView::TutorialRunning()
{
    return gTutorialManager && gTutorialManager->IsRunning() ? 1 : 0;
}

int TCouplingIconView::TutorialIconKind(int* front)
{
    const uint32_t requirement = gTutorialManager ? gTutorialManager->GetCouplingRequirement() : 0u;
    *front = (requirement & kFrontConnectorBit) ? 1 : 0;
    return int(requirement & ~kFrontConnectorBit);
}

int TCouplingIconView::TutorialFilter(int action, int code)
{
    // Without a tutorial manager every action passes; a result of 0 makes Execute drop the action.
    return gTutorialManager ? gTutorialManager->FilterAction(action, code, 0.0f) : 1;
}

void TCouplingIconView::EnterVehicle(TGameVehicle* vehicle)
{
    if (gGameLogicManager && vehicle)
        gGameLogicManager->EnterVehicle(vehicle);
}

// ---------------------------------------------------------------------------
// Picking

void TCouplingPick::Clear()
{
    // Only the pick is forgotten. The pending parts stay, since Execute still needs them after
    // Pick or StoreSingle has cleared the pick.
    state = kIconNone;
    pickedConnector = nullptr;
    pickedAttachment = nullptr;
    pickedHitch = nullptr;
    pickedHook = nullptr;
}

void TCouplingPick::StoreSingle(TVehicleInteraction* pending, int type, TVehicleConnector* connector)
{
    // The first action stored wins until Execute sets the kind back to 0; a later one is dropped,
    // though the pick is cleared either way.
    if (pending->kind == 0)
    {
        pending->kind = type;
        pendingConnector = connector;
        // The other parts are emptied so that none from an earlier pair stays beside this action.
        pendingAttachment = nullptr;
        pendingHitch = nullptr;
        pendingHook = nullptr;
    }
    Clear();
}

void TCouplingPick::Pick(TVehicleInteraction* pending, int code, TVehicleConnector* connector,
                         TExtensionAttachment* attachment, THook* hook, THookHitch* hitch)
{
    // The second click of a pair lands here. With a hook picked (state 5), a click on a hitch
    // (code 1) has partner 5, so the action becomes kPendingHook. Any other code falls through and
    // replaces the pick.
    if (state == Partner(code))
    {
        hoverCode = PairAction(code);
        if (pending->kind == 0)
        {
            pending->kind = hoverCode;
            // The clicked icon supplies the parts of its own side and the earlier pick supplies
            // the rest, so the two icons can be clicked in either order.
            pendingConnector = connector ? connector : pickedConnector;
            pendingAttachment = attachment ? attachment : pickedAttachment;
            pendingHook = hook ? hook : pickedHook;
            pendingHitch = hitch ? hitch : pickedHitch;
        }
        Clear();
        return;
    }
    state = code;
    // A non-zero hoverCode marks the click as used. Otherwise a later icon in the same pass could
    // take it too, and the end of Render would clear the pick just made.
    hoverCode = code;
    if (code > 4)
    {
        // Picking one side empties the other, so the stored pick belongs to a single side and
        // cannot mix with parts of an older choice.
        pickedConnector = connector;
        pickedHook = hook;
        pickedAttachment = nullptr;
        pickedHitch = nullptr;
        // A lifting hook shows the connector's draw bar.
        if (hook && connector)
            connector->SetDrawBarVisible(hook->type == kHookLifting);
    }
    else
    {
        pickedAttachment = attachment;
        pickedHitch = hitch;
        pickedConnector = nullptr;
        pickedHook = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Drawing

int TCouplingPick::_Draw(const TVector& world, void* image, float alphaFactor, float sizeFactor, int click, int code)
{
    TCouplingIconView* view = gCouplingIconView;
    const TVector screen = view->Project(world);
    // Points with a depth above 1 are neither drawn nor hit, which includes the default view's
    // result without a camera.
    if (screen.z > 1.0f)
        return 0;
    // Half the icon's side in pixels: with the default 15 and a size factor of 1.5 it is 22.5, an
    // icon 45 pixels wide. With icons switched off it is 0 and the hit square shrinks to a point.
    const float h = view->IconsShown() ? float(__ConnectIconDistance()) * sizeFactor : 0.0f;
    float cx, cy;
    view->ScreenCentre(&cx, &cy);
    float alpha;
    TColor color = view->HighlightColor();
    if (view->TutorialRunning())
    {
        // The alpha swings between 0.30 and 1.0 and replaces the caller's distance factor, so
        // tutorial icons do not fade with distance or with their offset from the screen centre.
        alpha = 0.65f + 0.35f * std::sin(float(__TutorialAlphaFrequency()) * view->Time());
        if (h > 0.0f)
        {
            // The last icon drawn in a tutorial overwrites the earlier ones; InteractionPoint
            // returns this position for the tutorial's pointer.
            lastTutorialIcon = world;
            // The pulsing highlight under the icon.
            color.a = 1.0f;
            // Two layers, each 1.8 times the icon's size: the first at full alpha in the highlight
            // colour, the second white and pulsing with the icon.
            view->DrawImage(aHighlight[0], screen.x, screen.y, 1.8f * h, color);
            color.a = alpha;
            view->DrawImage(aHighlight[1], screen.x, screen.y, 1.8f * h, TColor{1.0f, 1.0f, 1.0f, alpha});
        }
    }
    else
    {
        const float off = std::sqrt((screen.x - cx) * (screen.x - cx) + (screen.y - cy) * (screen.y - cy));
        // Icons fade away from the screen centre: full up to 100 pixels, 0.35 from 300 on. At 200
        // pixels the ramp gives 0.675, which is then multiplied by the distance alpha.
        alpha = Ramp(off, 100.0f, 300.0f, 1.0f, 0.35f) * alphaFactor;
    }
    color.a = alpha;
    view->DrawImage(image, screen.x, screen.y, h, color);
    // The screen centre acts as the pointer: an icon is hit when the centre lies in its square,
    // edges included.
    const bool hit = cx >= screen.x - h && cx <= screen.x + h && cy >= screen.y - h && cy <= screen.y + h;
    // Single-action icons (enter, uncouple) pass code 0 and leave the pointer icon alone. For the
    // others the pointer shows which side a first pick would take, or that the icon completes the
    // pair.
    if (hit && code != 0)
    {
        if (state == kIconNone)
            view->SetPointerIcon(code <= 4 ? kPointerPickAttachment : kPointerPickConnector);
        else if (code == state + 4 || state == code + 4)
            view->SetPointerIcon(kPointerPair);
    }
    // Only the first hit icon of a pass gets the click, because the caller then sets hoverCode.
    // Where icons overlap, the drawing order decides.
    return click && hit && hoverCode == 0 ? 1 : 0;
}

void TCouplingPick::Render(TVehicleInteraction* pending)
{
    TGameLogicManager* g = gGameLogicManager;
    TCouplingIconView* view = gCouplingIconView;
    if (!g)
        return;
    // Starts a new pass with the click unclaimed; _Draw and the clearing at the end both depend on
    // this reset.
    hoverCode = 0;
    const int click = view->Clicked();
    const bool tutorial = view->TutorialRunning() != 0;
    int front = 0;
    const int wanted = tutorial ? view->TutorialIconKind(&front) : 0;
    const float range = float(__ConnectIconDistance());
    const TVector eye = view->CameraPosition();
    // Distance rule: skipped beyond the range outside a tutorial; alpha 1 to 0 and size 1.5 to 1
    // from 5 m to the range.
    auto factors = [&](TNode* node, float* alpha, float* size) {
        // At 10 m with a range of 15, the ramps give alpha 0.5 and size 1.25. In a tutorial, icons
        // beyond the range still show, at size 1.
        const float d = NodePosition(node).Distance(eye);
        if (!tutorial && d > range)
            return false;
        *alpha = tutorial ? 1.0f : Ramp(d, 5.0f, range, 1.0f, 0.0f);
        *size = Ramp(d, 5.0f, range, 1.5f, 1.0f);
        return true;
    };
    // Whether a kind of icon is drawn (in a tutorial only the wanted kind, 1.3 times larger).
    auto allowed = [&](int kind, float* size) {
        // An allowed tutorial icon has its size enlarged in place, so callers pass a copy of the
        // connector's or attachment's size and keep the original for the next icon.
        if (!tutorial)
            return true;
        if (kind != wanted)
            return false;
        *size *= 1.3f;
        return true;
    };
    // A pickable icon: the picked image for the pick itself, dimmed while another one is picked.
    auto pickable = [&](const TVector& at, int code, float alpha, float size, bool isPick) {
        const int pair = ImagePair(code);
        void* image = aImage[pair][isPick ? 1 : 0];
        // While something is picked, icons that cannot complete the pair drop to a fifth of their
        // alpha. With a hook picked (5), hitches (1) keep theirs and lifts (7) are dimmed.
        if (state != kIconNone && !isPick && code != Partner(state))
            alpha *= 0.2f;
        return _Draw(at, image, alpha, size, click, code);
    };

    // Only the last tractor is remembered, so the enter icon appears once for each run of
    // neighbouring connectors of the same tractor in the list.
    TGameVehicle* lastTractor = nullptr;
    for (TVehicleConnector* c = g->active.connectors.head; c; c = c->pNext)
    {
        if (!c->pNode)
            continue;
        float alpha = 1.0f, size = 1.0f;
        if (!factors(c->pNode, &alpha, &size))
            continue;
        // A tutorial step asks for the front or the rear, and connectors of the other end are
        // skipped. The enter step is exempt, since either end leads to the same tractor.
        if (tutorial && wanted != kTutorialIconEnter && ((c->flags & kConnectorFront) != 0) != (front != 0))
            continue;
        // The enter icon, once per tractor, over the tractor where it stands (the root of a machine
        // in a slot stays at the slot's node).
        if (c->pVehicle && c->pVehicle != lastTractor)
        {
            lastTractor = c->pVehicle;
            float s = size;
            if (allowed(kTutorialIconEnter, &s) &&
                _Draw(c->pVehicle->GetPosition(), enterImage, 1.0f, s, click, 0))
            {
                // Set before StoreSingle, which leaves hoverCode alone, so that the click counts
                // as used for the rest of the pass.
                hoverCode = kPendingEnter;
                StoreSingle(pending, kPendingEnter, c);
            }
        }
        if (c->_Status == mcsConnected)
        {
            float s = size;
            if (allowed(kTutorialIconUncouple, &s))
            {
                // The icon sits where the implement is held: the hydraulics' connection joint
                // while the lift holds it, else the hook hitch. An auxiliary coupling, or neither
                // of these, leaves it at the connector's own node.
                TNode* at = c->pNode;
                // The auxiliary coupling is in use while its weld holds a body.
                if (!(c->AuxConnector.pAuxFixJoint && c->AuxConnector.pAuxFixJoint->GetBodyB()))
                {
                    if (c->Hydraulics.pHydConJoint && c->Holding())
                        at = c->Hydraulics.pHydConJoint->pNode;
                    else if (c->pExtAttachment && c->pExtAttachment->pHookHitch)
                        at = c->pExtAttachment->pHookHitch->pNode;
                }
                if (at && _Draw(NodePosition(at), uncoupleImage, 1.0f, s, click, 0))
                {
                    hoverCode = kPendingUncouple;
                    StoreSingle(pending, kPendingUncouple, c);
                }
            }
            TExtensionAttachment* a = c->pExtAttachment;
            if ((c->flags & kConnectorPowerTakeOff) && c->pSkeleton && c->ptoJoint >= 0)
            {
                // The joint is in skeleton space and is brought into the world through the
                // skeleton's node; without a node it is used as it stands.
                TMatrix joint;
                c->pSkeleton->GetJointMatrix(c->ptoJoint, joint);
                const TVector at = c->pSkeleton->pNode
                                       ? c->pSkeleton->pNode->GetWorldMatrix().TransformPoint(joint.GetTranslation())
                                       : joint.GetTranslation();
                float ps = size;
                // A coupled shaft offers uncoupling at the power take-off. In any other shaft
                // state the same spot becomes the pickable half of a shaft pair.
                if (a && a->Shaft.Status == kShaftCoupled)
                {
                    if (allowed(kTutorialIconUncouple, &ps) && _Draw(at, uncoupleImage, 1.0f, ps, click, 0))
                    {
                        hoverCode = kPendingShaftUncouple;
                        StoreSingle(pending, kPendingShaftUncouple, c);
                    }
                }
                else if (allowed(kTutorialIconShaft, &ps) &&
                         pickable(at, kIconPowerTakeOff, alpha, ps, state == kIconPowerTakeOff && pickedConnector == c))
                    Pick(pending, kIconPowerTakeOff, c, nullptr, nullptr, nullptr);
            }
            // A connected connector offers no hooks, lift or auxiliary coupling until it is
            // released.
            continue;
        }
        // Not coupled: its hooks, else its lift, else its auxiliary coupling.
        for (int k = 0; k < c->Hook.aHook.count && k < kConnectorHooks; ++k)
        {
            THook* hook = c->Hook.aHook[k];
            float s = size;
            // Empty entries and hidden hooks are passed over; in a tutorial the loop ends after
            // the first hook that is drawn, so one icon shows per connector.
            if (!hook || !ShownNode(hook->pNode) || !allowed(kTutorialIconHook, &s))
                continue;
            if (pickable(NodePosition(hook->pNode), kIconHook, alpha, s, state == kIconHook && pickedHook == hook))
                Pick(pending, kIconHook, c, nullptr, hook, nullptr);
            if (tutorial)
                break;
        }
        float s = size;
        // Tested whether or not hooks were drawn, so one connector can show both. The auxiliary
        // icon is the alternative only when there is no lift with a placed connection joint.
        if ((c->flags & kConnectorLift) && c->Hydraulics.pHydConJoint && c->Hydraulics.pHydConJoint->pNode)
        {
            if (allowed(kTutorialIconLift, &s))
            {
                TVector at = NodePosition(c->Hydraulics.pHydConJoint->pNode);
                at.y += 0.1f;
                if (pickable(at, kIconLift, alpha, s, state == kIconLift && pickedConnector == c))
                    Pick(pending, kIconLift, c, nullptr, nullptr, nullptr);
            }
        }
        else if ((c->flags & kConnectorAuxiliary) && allowed(kTutorialIconAuxiliary, &s))
        {
            if (pickable(AlongY(c->pNode, 0.5f), kIconConnectorAuxiliary, alpha, s,
                         state == kIconConnectorAuxiliary && pickedConnector == c))
                Pick(pending, kIconConnectorAuxiliary, c, nullptr, nullptr, nullptr);
        }
    }

    // The attachments come second, so a connector's icon wins a click that hits both, and a pick
    // made above already affects the dimming and pairing here.
    for (TExtensionAttachment* a = g->active.attachments.head; a; a = a->pNext)
    {
        if (!ShownNode(a->GetNode()))
            continue;
        float alpha = 1.0f, size = 1.0f;
        if (!factors(a->GetNode(), &alpha, &size))
            continue;
        // In a tutorial the attachment side shows only while the matching connector side is picked.
        if (tutorial && state <= 4)
            continue;
        if (a->Status == kAttachmentCoupled)
        {
            float s = size;
            // A coupled implement offers only its shaft, and only while parked: one that is
            // coupled, connecting or returning cannot be picked. The end joint must exist, as its
            // position places the icon.
            if ((a->flags & kAttachmentShaft) && a->Shaft.Status == kShaftParked && a->pSkeleton &&
                a->Shaft.modifierend >= 0 && allowed(kTutorialIconShaft, &s))
            {
                TMatrix joint;
                a->pSkeleton->GetJointMatrix(a->Shaft.modifierend, joint);
                const TVector at = a->_ToWorld(joint).GetTranslation();
                const bool isPick = state == kIconShaft && pickedAttachment == a;
                if (!(tutorial && isPick) && pickable(at, kIconShaft, alpha, s, isPick))
                    Pick(pending, kIconShaft, nullptr, a, nullptr, nullptr);
            }
            continue;
        }
        float s = size;
        THookHitch* hitch = a->pHookHitch;
        if (hitch && ShownNode(hitch->pNode) && allowed(kTutorialIconHook, &s))
        {
            const bool isPick = state == kIconHitch && pickedHitch == hitch;
            if (!(tutorial && isPick) && pickable(NodePosition(hitch->pNode), kIconHitch, alpha, s, isPick))
                Pick(pending, kIconHitch, nullptr, a, nullptr, hitch);
        }
        // Takes a fresh copy, because allowed may have enlarged the size for the hitch icon. An
        // implement can show its hitch and its lift point together.
        s = size;
        if ((a->flags & kAttachmentThreePoint) && a->Hydraulics.pLowNode)
        {
            const bool isPick = state == kIconLiftPoint && pickedAttachment == a;
            if (allowed(kTutorialIconLift, &s) && !(tutorial && isPick) &&
                pickable(NodePosition(a->Hydraulics.pLowNode), kIconLiftPoint, alpha, s, isPick))
                Pick(pending, kIconLiftPoint, nullptr, a, nullptr, nullptr);
        }
        else if ((a->flags & kAttachmentAuxiliary) && allowed(kTutorialIconAuxiliary, &s))
        {
            const bool isPick = state == kIconAttachmentAuxiliary && pickedAttachment == a;
            if (!(tutorial && isPick) &&
                pickable(AlongY(a->GetNode(), 0.5f), kIconAttachmentAuxiliary, alpha, s, isPick))
                Pick(pending, kIconAttachmentAuxiliary, nullptr, a, nullptr, nullptr);
        }
    }
    // Each icon that takes a click leaves hoverCode non-zero, so this is a click on empty space,
    // and it cancels the pick.
    if (click && hoverCode == 0)
        Clear();
}

// ---------------------------------------------------------------------------
// The pending action

void TCouplingPick::Execute(TVehicleInteraction* pending)
{
    const int type = pending->kind;
    if (type == 0)
        return;
    // Freed before the checks, so a refused or incomplete action is used up as well and the next
    // click can store a new one.
    pending->kind = 0;
    uint32_t code = uint32_t(type);
    if (pendingConnector && (pendingConnector->flags & kConnectorFront))
        code |= kFrontConnectorBit;
    // The filter gets the action with the front bit added, so the tutorial can tell the front
    // coupling from the rear one.
    if (!gCouplingIconView->TutorialFilter(kTutorialCouplingAction, int(code)))
        return;
    TVehicleConnector* c = pendingConnector;
    switch (type)
    {
    case kPendingHook:
        // The result is not used: 0 can mean a refusal, or that the host was asked to do it in a
        // multiplayer game.
        if (pendingHook && pendingHitch)
            pendingHook->Connect(pendingHitch);
        break;
    case kPendingShaft:
        // Only the attachment is needed; the connector stored with the pair plays no part in this
        // call.
        if (pendingAttachment)
            pendingAttachment->ShaftConnectRequest();
        break;
    case kPendingThreePoint:
        if (c && pendingAttachment)
            c->Connect(pendingAttachment);
        break;
    case kPendingAuxiliary:
        if (c && pendingAttachment)
            c->AuxiliaryConnect(pendingAttachment);
        break;
    case kPendingUncouple:
        // The 0 asks for a disconnection that is not immediate.
        if (c)
            c->Disconnect(0);
        break;
    case kPendingShaftUncouple:
        if (c)
            c->DisconnectShaft();
        break;
    case kPendingEnter:
        // A connector can belong to an implement instead of a vehicle, and then there is nothing
        // to enter.
        if (c && c->pVehicle)
            gCouplingIconView->EnterVehicle(c->pVehicle);
        break;
    default:
        break;
    }
}

namespace
{
// The HUD icon set: the interface's textures of the coupling icons (content/ui/icons.toml), in the
// order LoadImages takes them.
const char* const kIconSet[kIconImagePairs * 2 + 4] = {
    "ui.icon.coupling.hook.FD13",          "ui.icon.coupling.hook.picked.FD13",
    "ui.icon.coupling.lift.FD13",          "ui.icon.coupling.lift.picked.FD13",
    "ui.icon.coupling.powertakeoff.FD13",  "ui.icon.coupling.powertakeoff.picked.FD13",
    "ui.icon.coupling.auxiliary.FD13",     "ui.icon.coupling.auxiliary.FD13",
    "ui.icon.coupling.hitch.FD13",         "ui.icon.coupling.hitch.picked.FD13",
    "ui.icon.coupling.liftpoint.FD13",     "ui.icon.coupling.liftpoint.picked.FD13",
    "ui.icon.coupling.shaft.FD13",         "ui.icon.coupling.shaft.picked.FD13",
    "ui.icon.coupling.spare.FD13",         "ui.icon.coupling.spare.FD13",
    "ui.icon.coupling.uncouple.FD13",      "ui.icon.coupling.enter.FD13",
    "ui.icon.tutorial.highlight.FD13",     "ui.icon.tutorial.highlight.pulse.FD13",
};
}  // namespace

void TCouplingPick::LoadIconSet()
{
    // Without the interface's repository the icons have no images (nothing is drawn).
    void* images[kIconImagePairs * 2 + 4];
    // The names and LoadImages share one order: a plain and a picked image for each pair, then
    // uncouple, enter and the two highlight layers. A change to one must be made in the other.
    for (int i = 0; i < kIconImagePairs * 2 + 4; ++i)
        images[i] = gTextureManager ? gTextureManager->FindTexture(TName(kIconSet[i])) : nullptr;
    LoadImages(images);
}

void TCouplingPick::LoadImages(void* const images[kIconImagePairs * 2 + 4])
{
    for (int i = 0; i < kIconImagePairs; ++i)
    {
        // Pair i takes entries 2i and 2i + 1: pair 0 reads images 0 and 1, pair 4 reads 8 and 9.
        // The index is the image kind that ImagePair returns, so the list must follow those
        // constants.
        aImage[i][0] = images[2 * i];
        // The auxiliary and spare pairs use one image for both states.
        aImage[i][1] = (i == kImageAuxiliary || i == kImageSpare) ? images[2 * i] : images[2 * i + 1];
    }
    uncoupleImage = images[kIconImagePairs * 2];
    enterImage = images[kIconImagePairs * 2 + 1];
    aHighlight[0] = images[kIconImagePairs * 2 + 2];
    aHighlight[1] = images[kIconImagePairs * 2 + 3];
}

// ---------------------------------------------------------------------------
// The tutorial's calls into the machines

namespace
{
class TMachineTutorialMethods : public TTutorialMachineMethods
{
public:
    // The leading :: selects the global function; without it the method would call itself.
    TMachineShopItem* FindShopItem(TName id) override { return ::FindShopItem(id); }
    void SelectFirstEnabledOption(TMachineShopItem* item) override
    {
        if (item)
            item->SelectOption(0);
    }
    // The machine of the item at the matrix (in the first free slot of its range).
    TTutorialMachine CreateMachine(TMachineShopItem* item, const TMatrix& world) override
    {
        int slot = -1;
        // CreateMachine returns 0 on success and fills in the slot. On a failure, or without an
        // item, the caller gets a machine with neither part set.
        if (!item || MachinerySystem.CreateMachine(world, *item, 0, &slot) != 0)
            return TTutorialMachine{};
        // Both lookups are made because the slot's number decides whether it holds a vehicle or an
        // implement.
        return TTutorialMachine{MachinerySystem.GetSlotVehicle(slot), MachinerySystem.GetSlotExtension(slot)};
    }
    void RemoveMachine(const TTutorialMachine& machine) override
    {
        // Machines are removed by their proxy, a vehicle before an implement; an empty machine is
        // ignored.
        if (machine.vehicle)
            MachinerySystem.RemoveMachine(machine.vehicle->pProxy);
        else if (machine.extension)
            MachinerySystem.RemoveMachine(machine.extension->pProxy);
    }
    void SetHandbrake(TGameVehicle* machine, int on) override
    {
        if (machine)
            machine->SetHandbrake(on);
    }
    // The machine's position, or with `implement` the position of the implement coupled to its first
    // connector that holds one (the machine's own without one).
    TVector MachinePosition(TGameVehicle* machine, int implement) override
    {
        if (!machine)
            return TVector::cZero;
        if (implement)
            for (int i = 0; i < machine->aVehicleConnector.count; ++i)
                if (TGameVehicleExtension* tool = machine->GetCoupledExtension(i))
                    return tool->GetPosition();
        return machine->GetPosition();
    }
    TVector MachineVelocity(TGameVehicle* machine) override { return machine ? machine->Velocity : TVector(0, 0, 0, 0); }
    TVector MachineForward(TGameVehicle* machine) override
    {
        // Without a body to take the direction from, the world's Z axis stands in, so callers
        // always get a unit vector to work with.
        if (!machine || !machine->pBody || !machine->pBody->pNode)
            return TVector(0, 0, 1, 0);
        // Row 2 is the body's own Z axis; normalising removes any scale in the matrix.
        return machine->pBody->pNode->GetWorldMatrix().GetRow(2).GetNormalized();
    }
    // Where the tutorial's pointer shows during an interaction stage: the last icon drawn for it.
    TVector InteractionPoint() override { return gCouplingPick.lastTutorialIcon; }
} sTutorialMethods;
}  // namespace

TTutorialMachineMethods& GetTutorialMachineMethods() { return sTutorialMethods; }
