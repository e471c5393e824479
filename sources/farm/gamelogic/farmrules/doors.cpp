#include "farm/gamelogic/farmrules/doors.h"

#include <cmath>
#include <cstring>

#include "core/math/matrix.h"
#include "core/system/log.h"
#include "farm/gamelogic/savecontext.h"

TGameDoors::TGameDoors()
    : index(0), flags(0), pSkeleton(nullptr), aAnimation(), pShowHideNode(nullptr), reserved36(0), aInsideNode(),
      State(kDoorClosed), request(kDoorClosed), opentime(0.0f), pLand(nullptr)
{
}

TVector TGameDoors::GetPosition() const
{
    return pNode ? pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
}

TVector TGameDoors::ToLocal(const TVector& world) const
{
    if (!pNode)
        return world;
    const TMatrix& m = pNode->GetWorldMatrix();
    const TVector p = m.GetTranslation();
    const TVector d(world.x - p.x, world.y - p.y, world.z - p.z, 0.0f);
    // The rows of the rotation are the door's axes.
    return TVector(d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2],
                   d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
                   d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2], 1.0f);
}

void TGameDoors::RequestOpen()
{
    if (State != kDoorOpen)
        request = kDoorOpening;
}

void TGameDoors::RequestClose()
{
    if (State != kDoorClosed)
        request = kDoorClosing;
}

void TGameDoors::SendState(int open)
{
    if (!gDoorSeam->SessionRunning())
        return;
    const TDoorMessage message{uint16_t(kDoorMessageId), uint16_t(kDoorMessageSize), gDoorSeam->LocalPlayerId(),
                               kDoorMessageKind, index, open};
    gDoorSeam->Send(message);
}

bool TGameDoors::MayClose(float radius)
{
    const TVector at = GetPosition();
    if ((flags & kDoorFromVehicle) && gDoorSeam->AnyMachineNear(at, radius))
    {
        opentime = 0.0f;
        return false;
    }
    TVector player;
    const int mode = gDoorSeam->GetPlayerMode(&player);
    const float dx = player.x - at.x, dy = player.y - at.y, dz = player.z - at.z;
    const bool far = std::sqrt(dx * dx + dy * dy + dz * dz) > radius;
    return ((flags & kDoorFromVehicle) && mode == 2 && far) || ((flags & kDoorOnFoot) && mode == 1 && far);
}

void TGameDoors::Test(const TVector& position, float halfWidth, bool automaticNeedsNearness)
{
    const TVector local = ToLocal(position);
    const TVector at = GetPosition();
    const float dx = position.x - at.x, dy = position.y - at.y, dz = position.z - at.z;
    const bool near = std::fabs(local.x) < halfWidth && std::sqrt(dx * dx + dy * dy + dz * dz) < 10.0f;
    if (near)
    {
        if (pLand && !gDoorSeam->IsLandOwned(pLand))
        {
            gDoorSeam->AddLog("locaMsgLandMustBeOwnedToOpenDoor");
            return;
        }
        opentime = 0.0f;
        if (State == kDoorClosed)
            RequestOpen();
        else if (!(flags & kDoorAutomatic) && State == kDoorOpen)
            RequestClose();
    }
    if ((flags & kDoorAutomatic) && State == kDoorOpen && !near && (!automaticNeedsNearness || MayClose(10.0f)))
        RequestClose();
}

void TGameDoors::Update(float dt)
{
    if (!gDoorSeam)
        return;
    opentime += dt;
    switch (State)
    {
    case kDoorOpening:
        if (!gDoorSeam->IsPlaying(this, 0))
        {
            request = kDoorOpen;
            State = kDoorOpen;
            opentime = 0.0f;
        }
        break;
    case kDoorClosing:
        if (!gDoorSeam->IsPlaying(this, 1))
        {
            request = kDoorClosed;
            State = kDoorClosed;
            opentime = 0.0f;
        }
        break;
    case kDoorOpen:
        if (opentime > kDoorCloseDelay && MayClose(kDoorNearness))
        {
            SendState(0);
            request = kDoorClosing;
        }
        [[fallthrough]];
    case kDoorClosed:
        if (request != State)
        {
            if (request == kDoorClosing)
            {
                State = kDoorClosing;
                request = kDoorClosed;
                gDoorSeam->PlayAnimation(this, 1);
            }
            else if (request == kDoorOpening)
            {
                SendState(1);
                State = kDoorOpening;
                request = kDoorOpen;
                gDoorSeam->PlayAnimation(this, 0);
            }
        }
        break;
    }
    if (flags & kDoorAutomatic)
    {
        TVector position;
        const int mode = gDoorSeam->GetPlayerMode(&position);
        if ((flags & kDoorOnFoot) && mode == 1)
            Test(position, 2.5f, false);
        if ((flags & kDoorFromVehicle) && mode == 2)
            Test(position, 1.5f, true);
    }
    if (gDoorSeam->AnyWorkerNear(GetPosition(), 2.0f))
        RequestOpen();
}

void TGameDoors::OnOpenDoorAction()
{
    if (!gDoorSeam || (flags & kDoorAutomatic))
        return;
    TVector position;
    const int mode = gDoorSeam->GetPlayerMode(&position);
    if ((flags & kDoorFromVehicle) && mode == 2)
        Test(position, 1.5f, true);
    if ((flags & kDoorOnFoot) && mode == 1)
        Test(position, 2.5f, false);
}

int TGameDoors::OnSaveGame(TGameSaveContext* context)
{
    const TMatrix world = pNode ? pNode->GetWorldMatrix() : TMatrix::cIdentity;
    if (context->WriteMatrix(world))
    {
        LogError("TGameDoors::OnSaveGame", "save context write error (mtx)");
        return 1;
    }
    if (context->WriteInt(State))
    {
        LogError("TGameDoors::OnSaveGame", "save context write error (State)");
        return 1;
    }
    return 0;
}

int TGameDoors::OnLoadGame(TGameSaveContext* context)
{
    TMatrix world;
    int32_t state = 0;
    if (context->ReadMatrix(&world))
    {
        context->SetError(8);
        LogError("TGameDoors::OnLoadGame", "load context read error (mtx)");
        return 1;
    }
    if (context->ReadInt(&state))
    {
        context->SetError(8);
        LogError("TGameDoors::OnLoadGame", "load context read error (State)");
        return 1;
    }
    if (state < kDoorClosed || state > kDoorClosing)
    {
        LogWarning("TGameDoors::OnLoadGame", "State %d out of range, reset", state);
        state = kDoorClosed;
    }
    if (state == kDoorOpening || state == kDoorOpen)
        RequestOpen();
    else
        RequestClose();
    return 0;
}

int __ReceiveDoorMessage(const void* data, int size, TGameDoors* const* doors, int doorCount)
{
    TDoorMessage m;
    if (!data || size != kDoorMessageSize)
    {
        LogError("__ReceiveDoorMessage", "door message of %d bytes dropped", size);
        return 1;
    }
    memcpy(&m, data, sizeof(m));
    if (m.messageId != kDoorMessageId || m.size != kDoorMessageSize || m.kind != kDoorMessageKind ||
        (m.open != 0 && m.open != 1) || m.doorIndex < 0 || m.doorIndex >= doorCount || !doors[m.doorIndex])
    {
        LogError("__ReceiveDoorMessage", "door message dropped (kind %d, door %d, value %d)", m.kind, m.doorIndex,
                 m.open);
        return 1;
    }
    TGameDoors* door = doors[m.doorIndex];
    if (m.open)
    {
        door->opentime = 0.0f;
        door->RequestOpen();
    }
    else
        door->RequestClose();
    return 0;
}
