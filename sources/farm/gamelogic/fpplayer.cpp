/*
 * Moves the player's walking figure: a physics body with a camera, driven by twenty input actions.
 * OnInput turns the actions into InputMove and InputRotate; Update uses them, finds the machine or
 * extension in view, pushes the body and turns the view. Rotation holds pitch and yaw in degrees,
 * and the camera and two joints are set from it. In a multiplayer game player 0 is the host and
 * walks the figures; a guest sends its input through OnSaveSync and takes place, view and state
 * from the host's records in OnLoadSync. A figure walks and turns in Update only while active is
 * set.
 */
#include "farm/gamelogic/fpplayer.h"

#include <cmath>

#include "ageia/collision.h"
#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/screen.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/orbitcamera.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
enum
{
    kClassNode = 18,
    kClassInputAction = 23,
    kClassCamera = 48,
    kClassDynamicsBody = 80,
    kClassDynamicsJoint = 82,
    kClassGameVehicle = 137,
    kClassGameVehicleExtension = 139,
};

// Roles of the twenty actions.
enum
{
    // The numbers are places in aInputAction and in keyState, so OnInput, Update and the key sync
    // depend on this order; places 8 and 10 are not named.
    kSlotRight = 0,
    kSlotLeft = 1,
    kSlotForward = 2,
    kSlotBack = 3,
    kSlotPitchUp = 4,
    kSlotPitchDown = 5,
    kSlotYawUp = 6,
    kSlotYawDown = 7,
    kSlotRun = 9,
    kSlotJoyRight = 11,
    kSlotJoyLeft = 12,
    kSlotJoyForward = 13,
    kSlotJoyBack = 14,
    kSlotJoyYawUp = 15,
    kSlotJoyYawDown = 16,
    kSlotJoyPitchUp = 17,
    kSlotJoyPitchDown = 18,
    kSlotEnter = 19,
};

constexpr float kWalkForce = 280.0f;
constexpr float kEnterDistance = 10.0f;
constexpr float kTargetOffset = 0.2f;
constexpr float kTargetLength = 100.0f;
constexpr uint32_t kTargetMask = 6;
// Pitch is negative when looking up, so the upper limit is the smaller number.
constexpr float kPitchUp = -85.0f;
constexpr float kPitchDown = 65.0f;
constexpr float kJointSpring = 10000.0f;
constexpr float kJointDamping = 100.0f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kTurnRate = 50.0f;
constexpr float kNearTarget = 10.0f;
constexpr float kNearDeer = 2.0f;
constexpr float kProbeHeight = 500.0f;
constexpr float kProbeLength = 1000.0f;
constexpr float kPhysicsStand = 1.6f;
constexpr float kTerrainStand = 1.0f;
constexpr uint32_t kClimbableBit = 1u << 4;
constexpr uint32_t kTransformFlags = 5;
// How far the eyes may stand from where the host's record puts them before the figure is moved.
constexpr float kFollowSlack = 0.001f;
constexpr int kTutorialWalk = 1002;
// Getting into a machine as the tutorial's filter knows it: an interaction with the enter code.
constexpr int kTutorialInteraction = 1004;
constexpr int kTutorialEnterCode = 16;

const TName kCameraReason("FPPlayer");
const TName kDeerClass("animal.wild.deer");
const TName kDeerAchievement("locaChallengesDeerWhisperer");
const TName kRightButton("mbRightButton");

float Value(TInputAction* action)
{
    return __ActionValue(action);
}

float Clamp(float x, float low, float high)
{
    // A NaN fails both comparisons and comes back as NaN, which is why Update tests the result
    // before it stores it.
    return x < low ? low : x > high ? high : x;
}

TFPPlayer* FigureAt(int index)
{
    return reinterpret_cast<TFPPlayer*>(gGameLogicManager->aFPPlayer[index]);
}

// The figure's place in the game logic manager's array (-1 when it is not there).
int IndexOf(const TFPPlayer* player)
{
    if (!gGameLogicManager)
        return -1;
    for (int i = 0; i < gGameLogicManager->aFPPlayer.count; ++i)
        if (FigureAt(i) == player)
            return i;
    return -1;
}

bool MultiPlayer()
{
    return gSession->IsActive() != 0;
}

// Outside a multiplayer game, or the host.
bool Authority()
{
    return !MultiPlayer() || gSession->GetLocalPlayerId() == 0;
}

TVector Position(TNode* node)
{
    return node ? node->GetWorldMatrix().GetTranslation() : TVector::cZero;
}

// The synchronised objects of the figures of the level, by their place in the array; a figure
// outside the array borrows the last one for the call.
TFPPlayerSync sSyncObjects[kFPPlayerMaxSynced + 1];

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The one static object below runs this constructor during static initialisation. The class must
// be defined first, as the members are added to the info that call returns. Just the references to
// other objects are listed; Rotation, speedfactor and the other plain values are not.
struct TFPPlayerMembers
{
    TFPPlayerMembers()
    {
        TClassInfo* info = __DefineGameRecordClass<kFPPlayerClassId, TFPPlayer>(TFPPlayer::GetPrototype());
        info->AddMember(kClusterMemberReference, offsetof(TFPPlayer, pCamera), kClassCamera, 1, "pCamera");
        info->AddMember(kClusterMemberReference, offsetof(TFPPlayer, pBody), kClassDynamicsBody, 1, "pBody");
        info->AddMember(kClusterMemberReference, offsetof(TFPPlayer, pLinkJoint), kClassDynamicsJoint, 1, "pLinkJoint");
        info->AddMember(kClusterMemberReference, offsetof(TFPPlayer, pAimJoint), kClassDynamicsJoint, 1, "pAimJoint");
        info->AddMember(kClusterMemberReference, offsetof(TFPPlayer, pTiltJoint), kClassDynamicsJoint, 1, "pTiltJoint");
        info->AddMember(kClusterMemberReference, offsetof(TFPPlayer, aInputAction), kClassInputAction,
                        kFPPlayerActions, "aInputAction");
        info->AddMember(kClusterMemberReference, offsetof(TFPPlayer, pVehicle), kClassGameVehicle, 1, "pVehicle");
        info->AddMember(kClusterMemberReference, offsetof(TFPPlayer, pExtension), kClassGameVehicleExtension, 1,
                        "pExtension");
    }
} sFPPlayerMembers;
#pragma GCC diagnostic pop
}  // namespace

// ---------------------------------------------------------------------------
// Construction, class

TFPPlayer::TFPPlayer()
    : sync(), contact(), controlPlayerId(-1), syncIndex(-1), pCamera(nullptr), pBody(nullptr), pLinkJoint(nullptr),
      pAimJoint(nullptr), pTiltJoint(nullptr), Rotation(0, 0, 0, 1), active(0), pad53(), aInputAction(), keyState(),
      InputRotate(0, 0, 0, 0), InputMove(0, 0, 0, 0), pVehicle(nullptr), pExtension(nullptr), speedfactor(1.0f),
      climbing(0), pad213()
{
}

TFPPlayer* TFPPlayer::GetPrototype()
{
    return TPrototypeHolder<TFPPlayer>::Get();
}

TClassInfo* TFPPlayer::GetClassInfo()
{
    return __GetGameRecordClass(kFPPlayerClassId);
}

TNode* TFPPlayer::GetBodyNode() const
{
    return pBody ? pBody->pNode : nullptr;
}

TNode* TFPPlayer::GetCameraNode() const
{
    return pCamera ? pCamera->GetNode() : nullptr;
}

// ---------------------------------------------------------------------------
// Synchronised object

TSyncObject* TFPPlayer::TSyncPart::GetSyncObject()
{
    // The figure's place is looked up on every call and the player pointer set again, because a
    // place in the array can pass to another figure. Figures outside the array share the last
    // object, so what is returned for one holds just until the next such call.
    TFPPlayer* player = GetOwner();
    const int index = IndexOf(player);
    TFPPlayerSync& object = sSyncObjects[index >= 0 && index < kFPPlayerMaxSynced ? index : kFPPlayerMaxSynced];
    object.player = player;
    return &object;
}

TName TFPPlayerSync::GetSyncClass()
{
    static const TName kClass("TFPPlayer");
    return kClass;
}

void TFPPlayerSync::SetSyncIndex(int32_t index)
{
    if (player)
        player->syncIndex = index;
    syncIndex = index;
}

// The figure goes first: SetControlPlayerId shows or hides it in a multiplayer game and compares
// with the figure's own old id, not with the copy kept here.
void TFPPlayerSync::PutControlPlayerId(int32_t id)
{
    if (player)
        player->SetControlPlayerId(id);
    controlPlayerId = id;
}

void TFPPlayer::SetControlPlayerId(int32_t id)
{
    if (id == controlPlayerId)
        return;
    // Stored before Activate runs, which compares it with the local player's id. Outside a
    // multiplayer game the number is all that changes.
    controlPlayerId = id;
    if (!MultiPlayer())
        return;
    // A player who gets into a machine or leaves gives up the figure: it is no longer shown.
    if (id == -1)
        Deactivate();
    else
        Activate();
}

bool TFPPlayer::IsControlledLocally() const
{
    return !MultiPlayer() || controlPlayerId == gSession->GetLocalPlayerId();
}

namespace
{
// One field of the sync record: its bytes and its name in the error texts.
struct TSyncField
{
    // OnSaveSync and OnLoadSync each list the fields of a record in such an array; order and sizes
    // must agree on both sides, since the stream carries no names.
    void* data;
    int size;
    const char* name;
};

int WriteFields(TStream* stream, const TSyncField* fields, int count)
{
    for (int i = 0; i < count; ++i)
        if (stream->Write(fields[i].data, fields[i].size) != fields[i].size)
        {
            LogError("TFPPlayer::OnSaveSync", "save context write error (%s)", fields[i].name);
            return 1;
        }
    return 0;
}

// Every float of the values is finite (a peer's NaN or infinity is not taken).
bool Finite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
        {
            LogError("TFPPlayer::OnLoadSync", "sync record with values that are not numbers refused");
            return false;
        }
    return true;
}

int ReadFields(TStream* stream, const TSyncField* fields, int count)
{
    // A failure can leave the first fields filled and the rest not, so OnLoadSync reads into
    // locals and uses none of them after a 1.
    for (int i = 0; i < count; ++i)
        if (stream->Read(fields[i].data, fields[i].size) != fields[i].size)
        {
            LogError("TFPPlayer::OnLoadSync", "load context read error (%s)", fields[i].name);
            return 1;
        }
    return 0;
}
}  // namespace

int TFPPlayer::OnSaveSync(TGameSyncContext* context)
{
    // For its own figure a guest sends just the flag, move and turn, 4 + 16 + 16 = 36 bytes.
    // Otherwise the flag is 0 and the full state follows it, 4 + 64 + 16 + 4 + 1 + 1 = 90 bytes.
    int32_t inputOnly = IsControlledLocally() && !Authority() ? 1 : 0;
    TNode* cameraNode = GetCameraNode();
    TMatrix world = cameraNode ? cameraNode->GetWorldMatrix() : TMatrix::cIdentity;
    const TSyncField input[] = {
        {&inputOnly, 4, "inputonly"}, {&InputMove, 16, "InputMove"}, {&InputRotate, 16, "InputRotate"}};
    const TSyncField full[] = {{&world, 64, "pCamera->GetNode()->GetWorld()"},
                               {&Rotation, 16, "Rotation"},
                               {&speedfactor, 4, "speedfactor"},
                               {&active, 1, "active"},
                               {&climbing, 1, "climbing"}};
    if (inputOnly)
        return WriteFields(context->stream, input, 3);
    return WriteFields(context->stream, input, 1) || WriteFields(context->stream, full, 5) ? 1 : 0;
}

int TFPPlayer::OnLoadSync(TGameSyncContext* context)
{
    int32_t inputOnly = 0;
    TVector move, rotate, rotation;
    TMatrix world;
    float speed = 0.0f;
    uint8_t isActive = 0, isClimbing = 0;
    const TSyncField input[] = {{&inputOnly, 4, "inputonly"}, {&move, 16, "InputMove"}, {&rotate, 16, "InputRotate"}};
    const TSyncField full[] = {{&world, 64, "mtx"},
                               {&rotation, 16, "Rotation"},
                               {&speed, 4, "speedfactor"},
                               {&isActive, 1, "active"},
                               {&isClimbing, 1, "climbing"}};
    if (ReadFields(context->stream, input, 1) != 0)
        return 1;
    // The whole record is read before anything of it is applied.
    if (inputOnly == 1)
    {
        if (ReadFields(context->stream, input + 1, 2) != 0)
            return 1;
        // A refused record leaves the input of the last good one in force, as OnInput on the host
        // does not clear it for a guest's figure.
        if (!Finite(&move.x, 4) || !Finite(&rotate.x, 4))
            return 1;
        InputMove = move;
        InputRotate = rotate;
        return 0;
    }
    // Read to the end even on the host, which then drops the values, so that the stream stands
    // behind this record.
    if (ReadFields(context->stream, full, 5) != 0)
        return 1;
    if (!Finite(&world.m[0][0], 16) || !Finite(&rotation.x, 4) || !Finite(&speed, 1))
        return 1;
    // The host owns the figures' state: from the players it takes input only.
    if (MultiPlayer() && gSession->GetLocalPlayerId() == 0)
        return 0;
    Rotation = rotation;
    speedfactor = speed;
    active = isActive;
    climbing = isClimbing;
    // Where the host's figure stands and looks: a figure the host keeps hidden is not moved.
    if (isActive)
    {
        _FollowEyes(world.GetTranslation());
        _TurnView();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Contacts

void TFPPlayer::TContactPart::OnContact(void* owner, void* other, const phl::Vec3&, const phl::Vec3&, uint32_t,
                                        const phl::ContactPair& pair)
{
    // The kinds of the two objects come with the pair's actors.
    TDynamicsBody* body = nullptr;
    TCollisionMesh* mesh = nullptr;
    // The actors may come in either order, so each is compared with both pointers. A void pointer
    // is cast only when the actor's kind names its type; otherwise it stays null, and a null body
    // makes the figure's own OnContact do nothing.
    for (phl::Actor* actor : pair.actor)
    {
        const TNxUserData* user = actor ? static_cast<const TNxUserData*>(actor->user) : nullptr;
        if (!user)
            continue;
        if (user->owner == owner && user->kind == kOwnerBody)
            body = static_cast<TDynamicsBody*>(owner);
        if (user->owner == other && user->kind == kOwnerCollisionMesh)
            mesh = static_cast<TCollisionMesh*>(other);
    }
    GetOwner()->OnContact(body, mesh);
}

void TFPPlayer::OnContact(TDynamicsBody* a, TCollisionMesh* mesh)
{
    // A contact of the figure's own body with a mesh sets climbing from the mesh's flag; one
    // without a mesh leaves it alone, and one of another body clears it. Update clears it at the
    // end of an active frame, so climbing lasts only while contacts keep coming.
    if (!a)
        return;
    if (a != pBody)
        climbing = 0;
    else if (mesh)
        climbing = (gGameDynamics->GetMeshFlags(mesh) & kClimbableBit) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Placing

void TFPPlayer::_ShowBody(int visible)
{
    if (TNode* node = GetBodyNode())
        node->SetVisible(visible, 0);
    // The body tells this figure of its contacts.
    if (visible)
        gGameDynamics->SetContactListener(pBody, &contact);
}

void TFPPlayer::Activate()
{
    if (!pCamera || !pBody)
        return;
    // The host and a single player make the body dynamic and the figure active at once; on a guest
    // active stays 0 until a full record from the host sets it.
    if (Authority())
    {
        _ShowBody(1);
        gGameDynamics->SetDynamic(pBody, 2);
        active = 1;
    }
    else
    {
        // A guest plays its own figure; another player's it shows where the host's records put it.
        active = 0;
        if (controlPlayerId == gSession->GetLocalPlayerId())
            gGameLogicManager->pPlayer = reinterpret_cast<TGameRecord<kFPPlayerClassId>*>(this);
        else
            _ShowBody(1);
    }
}

void TFPPlayer::Deactivate()
{
    active = 0;
    if (TNode* node = GetBodyNode())
        node->SetVisible(0, 0);
}

void TFPPlayer::ShowCamera()
{
    if (!pCamera || !pBody)
        return;
    _ShowBody(1);
    __SetViewportCamera(pCamera);
    if (gCameraManager)
    {
        gCameraManager->SetRenderCamera(pCamera);
        gCameraManager->SetCamera(pCamera);
    }
    active = 1;
}

// position is a copy because GroundProbe overwrites it with the standing place; where nothing is
// found below, the given place is used. The body keeps its turn, and SetWorldMatrix then makes the
// view look the way the body faces.
void TFPPlayer::Spawn(TVector position)
{
    if (!pCamera || !pBody)
        return;
    _ShowBody(1);
    TNode* bodyNode = GetBodyNode();
    TMatrix matrix = bodyNode ? bodyNode->GetWorldMatrix() : TMatrix::cIdentity;
    GroundProbe(position);
    matrix.SetTranslation(position);
    gGameDynamics->SetDynamic(pBody, 2);
    SetWorldMatrix(matrix);
    // The joints are made again where the body now stands.
    for (TDynamicsJoint* joint : {pTiltJoint, pAimJoint})
        if (joint && joint->pNode)
        {
            // Hiding and showing the joint's node is what makes the joint anew; it must come after
            // the body has been moved, else the joint would be made for the old place.
            joint->pNode->SetVisible(0, 0);
            joint->pNode->SetVisible(1, 0);
        }
    ShowCamera();
}

void TFPPlayer::SetWorldMatrix(const TMatrix& matrix)
{
    TNode* bodyNode = GetBodyNode();
    if (bodyNode)
    {
        if (gGameDynamics->IsDynamic(pBody))
        {
            TMatrix reference = bodyNode->GetWorldMatrix();
            // A matrix whose first row is zero cannot be orthonormalized; identity takes its
            // place, on the node too, so that the move below starts from what the node really has.
            if (reference.GetRow(0).Length() == 0.0f)
            {
                reference = TMatrix::cIdentity;
                bodyNode->SetWorldMatrix(reference, kCameraReason);
            }
            reference.Orthonormalize(0);
            TNode* root = bodyNode->GetParent() ? bodyNode->GetParent() : bodyNode;
            // The body's parent, where there is one, is the node that moves, so that what else
            // hangs below it comes along; reference and matrix are the body's place before and
            // after.
            gGameDynamics->TransformNode(root, reference, matrix, kTransformFlags);
        }
        else
            bodyNode->SetWorldMatrix(matrix, kCameraReason);
    }
    SetLookDirection(matrix.GetRow(2));
}

void TFPPlayer::_FollowEyes(const TVector& eyes)
{
    TNode* cameraNode = GetCameraNode();
    TNode* bodyNode = GetBodyNode();
    if (!cameraNode || !bodyNode)
        return;
    // The eyes are the camera node's place. If they stand at x 10 and the record says 11, the
    // whole figure moves by 1 along x; a difference below kFollowSlack is ignored, which spares a
    // figure that stands still a needless move.
    const TVector from = cameraNode->GetWorldMatrix().GetTranslation();
    if (from.Distance(eyes) < kFollowSlack)
        return;
    // The figure moves as a whole, its body upright: only the eyes' position is taken, the view's
    // turn comes with Rotation.
    TMatrix a = TMatrix::cIdentity, b = TMatrix::cIdentity;
    a.SetTranslation(from);
    b.SetTranslation(eyes);
    if (gGameDynamics->IsDynamic(pBody))
    {
        TNode* root = bodyNode->GetParent() ? bodyNode->GetParent() : bodyNode;
        gGameDynamics->TransformNode(root, a, b, kTransformFlags);
    }
    else
    {
        TMatrix body = bodyNode->GetWorldMatrix();
        body.SetTranslation(body.GetTranslation() + (eyes - from));
        bodyNode->SetWorldMatrix(body, kCameraReason);
    }
}

void TFPPlayer::SetLookDirection(const TVector& direction)
{
    // (0, 1, 1) has a length of 1.414 and gives pitch -45 and yaw 0; (1, 0, 0) gives yaw 90. The
    // clamp keeps rounding from pushing asin out of its range. A zero or non-finite direction
    // leaves Rotation as it was. Only Rotation is set: camera and joints follow at the next
    // _TurnView.
    const float length = TVector(direction.x, direction.y, direction.z, 0.0f).Length();
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    Rotation = TVector(-std::asin(Clamp(direction.y / length, -1.0f, 1.0f)) * kDegreesPerRadian,
                       std::atan2(direction.x, direction.z) * kDegreesPerRadian, 0.0f, 1.0f);
}

void TFPPlayer::LookAt(const TVector& point)
{
    SetLookDirection(point - Position(GetBodyNode()));
}

int TFPPlayer::GroundProbe(TVector& position)
{
    // Only x and z of the given place are used for the search, not its height. The ray leaves out
    // the figure's own parent node and gives a first answer: a hit at height 12 puts the figure at
    // 13.6. Where the terrain knows a height it overrides that, 12 giving 13. The result is 1 only
    // for terrain, so a 0 can come with a changed position.
    const TVector from(position.x, kProbeHeight, position.z, 1.0f);
    TNode* bodyNode = GetBodyNode();
    TGameRayHit hit;
    if (gGameDynamics->RayCast(from, TVector(0.0f, -1.0f, 0.0f, 0.0f), kProbeLength, 0xFFFFFFFFu,
                               bodyNode ? bodyNode->GetParent() : nullptr, &hit))
        position = TVector(hit.point.x, hit.point.y + kPhysicsStand, hit.point.z, position.w);
    TTerrainSurface surface{};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(from, &surface, 0, 0, 0))
        return 0;
    position = TVector(surface.x, surface.height + kTerrainStand, surface.z, position.w);
    return 1;
}

void TFPPlayer::AttachItem(TDynamicsBody* item)
{
    if (!pLinkJoint)
        return;
    // The joint's node is hidden while its body changes and shown again only for an item; a null
    // item leaves it detached and hidden.
    TNode* jointNode = pLinkJoint->pNode;
    if (jointNode)
        jointNode->SetVisible(0, 0);
    if (item)
    {
        gGameDynamics->AttachToBody(pLinkJoint, item);
        if (jointNode)
            jointNode->SetVisible(1, 0);
    }
    else
        gGameDynamics->AttachToBody(pLinkJoint, nullptr);
}

// ---------------------------------------------------------------------------
// Input

void TFPPlayer::OnInput(float)
{
    // 1. The host reads the input of the figures it controls; the others' comes with their sync.
    if (MultiPlayer() && gSession->GetLocalPlayerId() == 0 && !IsControlledLocally())
        return;
    TInputAction** a = aInputAction;
    // 2.
    InputRotate = TVector(0, 0, 0, 0);
    // Both are cleared first, so the return further down leaves a defined value: a window that
    // takes the pointer stops the view but not the walking.
    InputMove = TVector(0, 0, 0, 0);
    const float s = keyState.IsDown(kSlotRun) ? 2.0f : 1.0f;
    // 3.
    auto sum = [&](int key, int joystick) {
        // A key counts 1, or 2 while running; a stick counts twice its value, at most 2.
        return (keyState.IsDown(key) ? s : 0.0f) + std::fmin(2.0f * Value(a[joystick]), 2.0f);
    };
    const float right = sum(kSlotRight, kSlotJoyRight);
    const float left = sum(kSlotLeft, kSlotJoyLeft);
    const float forward = sum(kSlotForward, kSlotJoyForward);
    const float back = sum(kSlotBack, kSlotJoyBack);
    InputMove.x = right - left;
    InputMove.y = forward - back;
    const float length = std::sqrt(InputMove.x * InputMove.x + InputMove.y * InputMove.y);
    // The direction stays and the length becomes s: forward and right together give (1, 1), scaled
    // to (0.707, 0.707), so walking diagonally is no faster. A stick pushed halfway also ends at
    // the full length. The limit avoids a division by zero.
    if (length >= 1e-30f)
    {
        InputMove.x *= s / length;
        InputMove.y *= s / length;
    }
    // 4. A tutorial may keep the figure standing.
    if ((right != 0.0f || left != 0.0f || forward != 0.0f || back != 0.0f) &&
        gGamePlay->FilterTutorialAction(kTutorialWalk, 0) == 0)
    {
        InputMove.x = 0.0f;
        InputMove.y = 0.0f;
    }
    // 5. The view, unless a window or the world menu takes the pointer.
    if (gGamePlay->IsMachineActionsWindowVisible() || gGamePlay->IsStatusInfoWindowVisible() || gMenus->IsWorldMenuOpen())
        return;
    const TViewSettings view = __GetViewSettings();
    float pitch = (Value(a[kSlotPitchUp]) - Value(a[kSlotPitchDown])) * view.mouse +
                  (Value(a[kSlotJoyPitchUp]) - Value(a[kSlotJoyPitchDown])) * view.joystickVertical;
    const float yaw = (Value(a[kSlotYawUp]) - Value(a[kSlotYawDown])) * view.mouse +
                      (Value(a[kSlotJoyYawUp]) - Value(a[kSlotJoyYawDown])) * view.joystickHorizontal;
    if (view.inverted)
        pitch = -pitch;
    InputRotate.x = pitch;
    InputRotate.y = yaw;
}

// ---------------------------------------------------------------------------
// Frame

void TFPPlayer::Update(float dt)
{
    TGameLogicManager* game = gGameLogicManager;
    const bool local = game && game->pPlayer == reinterpret_cast<TGameRecord<kFPPlayerClassId>*>(this);

    // 1. Key sync of the local player's figure.
    if (local && IsControlledLocally())
        gSession->SyncKeys(GetSyncObject(), &keyState, kFPPlayerActions, aInputAction);

    // 2. Entering the machine targeted in the previous frame, where a running tutorial lets the player
    // (a stage that teaches getting in passes); the press is used up either way.
    TInputAction* enter = aInputAction[kSlotEnter];
    if (game && !game->pVehicle && enter && enter->IsPressed())
    {
        // pVehicle still holds the last frame's target, as it is cleared further down. The target
        // ray reaches 100, but getting in needs at most 10 between the machine's place and the
        // body's.
        TGameVehicle* target = static_cast<TGameVehicle*>(pVehicle);
        if (target && gGamePlay->GetMachinePosition(target).Distance(Position(GetBodyNode())) <= kEnterDistance &&
            gGamePlay->FilterTutorialAction(kTutorialInteraction, kTutorialEnterCode) != 0)
            game->EnterVehicle(target);
        enter->Consume();
    }

    // 3.
    pVehicle = nullptr;
    // Cleared before the return, so that an inactive figure keeps no target; _Target writes them
    // only when it finds something.
    pExtension = nullptr;
    if (!active || !pBody || !pCamera)
        return;

    // 4, 5. In a multiplayer game the host walks every figure, a guest's with the input its sync
    // brings; a guest's own figure follows where the host's records put it.
    _Target();
    if (Authority())
        _Walk();

    // 6. A carried item turns while the right button is held (the item of the local player's slot).
    int flagged = 0;
    // Without a session the local player's slot is 0; -1 keeps the figures of other players away
    // from the carried item.
    const int slot = local ? (gSession->IsActive() ? gSession->GetLocalPlayerId() : 0) : -1;
    TInput* rightButton = gInputManager ? gInputManager->FindInput(kRightButton) : nullptr;
    if (slot >= 0 && gPlayerWorld->GetCarriedItem(slot, &flagged) && !flagged && rightButton && rightButton->IsDown())
    {
        gPlayerWorld->SetCarryTurn(slot, InputRotate.x * kTurnRate * dt, InputRotate.y * kTurnRate * dt);
        if (pLinkJoint && pLinkJoint->pNode)
            pLinkJoint->pNode->SetVisible(0, 0);
    }
    else
    {
        // 7. The view turns.
        const float pitch = Clamp(Rotation.x + InputRotate.x, kPitchUp, kPitchDown);
        // Pitch is held between -85 and 65: -80 with an input of -10 gives -85. Yaw is left to run
        // past 360, since _TurnView reduces it.
        const float yaw = Rotation.y + InputRotate.y;
        if (std::isfinite(pitch) && std::isfinite(yaw))
        {
            Rotation.x = pitch;
            Rotation.y = yaw;
            _TurnView();
        }
    }

    // 8. Without input the figure stops at once and falls.
    const TVector velocity = gGameDynamics->GetLinearVelocity(pBody);
    // Only the vertical speed is kept, so sideways speed does not build up from frame to frame.
    gGameDynamics->SetLinearVelocity(pBody, TVector(0.0f, velocity.y, 0.0f, 0.0f));
    // 9.
    climbing = 0;
    // 10.
    if (local && !pVehicle)
        _AwardNearby();
}

void TFPPlayer::_TurnView()
{
    TNode* cameraNode = GetCameraNode();
    if (!cameraNode)
        return;
    // Just the turn is replaced; the camera keeps its offset from its parent.
    TMatrix local;
    local.SetRotationXY(Rotation.x, Rotation.y);
    local.SetTranslation(cameraNode->GetLocalMatrix().GetTranslation());
    cameraNode->SetLocalMatrix(local, kCameraReason);
    // The joints take the opposite angle in radians: yaw 90 becomes 270 degrees or 4.712, yaw -90
    // becomes 450 and by fmod 90 or 1.571.
    gGameDynamics->SetDrive(pAimJoint, kJointSpring, kJointDamping,
                            std::fmod(360.0f - Rotation.y, 360.0f) * kRadiansPerDegree, 0);
    gGameDynamics->SetDrive(pTiltJoint, kJointSpring, kJointDamping,
                            std::fmod(360.0f - Rotation.x, 360.0f) * kRadiansPerDegree, 0);
}

void TFPPlayer::_Target()
{
    TNode* cameraNode = GetCameraNode();
    if (!cameraNode || !gGameLogicManager)
        return;
    const TMatrix& world = cameraNode->GetWorldMatrix();
    const TVector forward = world.GetRow(2);
    // The ray starts a little ahead of the eyes and leaves out the figure's own body node.
    const TVector from = world.GetTranslation() + forward.GetScaled(kTargetOffset);
    TGameRayHit hit;
    if (!gGameDynamics->RayCast(from, forward, kTargetLength, kTargetMask, GetBodyNode(), &hit) || !hit.body)
        return;
    TPlayerWorldMethods* machines = gPlayerWorld.operator->();
    TGameLogicManager* game = gGameLogicManager;
    // A machine's main body ends the search; one of its further bodies keeps it going.
    for (int i = 0; i < game->aGameVehicle.count; ++i)
    {
        auto* vehicle = reinterpret_cast<TGameVehicle*>(game->aGameVehicle[i]);
        if (machines->GetMainBody(vehicle) == hit.body)
        {
            pVehicle = vehicle;
            break;
        }
        for (int k = 0; k < 4; ++k)
            if (machines->GetTargetBody(vehicle, k) == hit.body)
                pVehicle = vehicle;
    }
    // An extension counts only where no machine was found, so at most one of the two is set.
    if (pVehicle)
        return;
    for (int i = 0; i < game->aGameVehicleExtension.count; ++i)
    {
        auto* extension = reinterpret_cast<TGameVehicleExtension*>(game->aGameVehicleExtension[i]);
        for (int k = 0; k < machines->GetBodyCount(extension); ++k)
            if (machines->GetBody(extension, k) == hit.body)
                pExtension = extension;
    }
}

void TFPPlayer::_Walk()
{
    TNode* cameraNode = GetCameraNode();
    if (!cameraNode)
        return;
    // With speedfactor 1, walking forward pushes with 280 and running with 560. On the ground the
    // push has no upward part and shrinks as the view tilts, to half at a pitch of -60; when
    // climbing it follows the view with doubled force.
    const float force = speedfactor * kWalkForce;
    const TVector z = cameraNode->GetWorldMatrix().GetRow(2);
    const TVector x = cameraNode->GetWorldMatrix().GetRow(0);
    if (InputMove.y != 0.0f)
    {
        // A guest's input from a record is checked only for finite values, so its size is limited
        // here.
        const float c = Clamp(InputMove.y, -2.0f, 2.0f);
        const TVector push = climbing ? TVector(z.x * force * 2.0f * c, z.y * force * 2.0f * c, z.z * force * 2.0f * c, 0.0f)
                                      : TVector(z.x * force * c, 0.0f, z.z * force * c, 0.0f);
        gGameDynamics->AddForce(pBody, push, kForceModeVelocityChange, 1);
    }
    if (InputMove.x != 0.0f)
    {
        const float c = Clamp(InputMove.x, -2.0f, 2.0f);
        gGameDynamics->AddForce(pBody, TVector(x.x * force * c, 0.0f, x.z * force * c, 0.0f), kForceModeVelocityChange,
                                1);
    }
}

void TFPPlayer::_AwardNearby()
{
    TGameLogicManager* game = gGameLogicManager;
    const TVector at = Position(GetBodyNode());
    for (int i = 0; i < gAchievementSystem.GetAchievementCount(); ++i)
    {
        TAchievement* achievement = gAchievementSystem.GetAchievement(i);
        // Achieved entries are passed over, so standing at a target does not raise its counter
        // again once it counts as achieved.
        if (!achievement->pTarget || gAchievementSystem.IsAchieved(achievement->name))
            continue;
        if (Position(achievement->pTarget).Distance(at) <= kNearTarget)
        {
            gAchievementSystem.AddCounter(achievement->counter, 1.0f);
            gAchievementSystem.Award(achievement, 0);
        }
    }
    for (int i = 0; i < game->aTradeItem.count; ++i)
    {
        auto* item = reinterpret_cast<TTradeItem*>(game->aTradeItem[i]);
        TVector position;
        // The class is tested first, so a position is asked for only of deer; an item that gives
        // none is skipped.
        if (gPlayerWorld->GetItemClassName(item) == kDeerClass && gPlayerWorld->GetItemPosition(item, &position) &&
            position.Distance(at) <= kNearDeer)
            gAchievementSystem.AwardByName(kDeerAchievement, 0);
    }
}
