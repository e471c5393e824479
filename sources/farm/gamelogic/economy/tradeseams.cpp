/*
 * Supplies the default services behind the trade system and the global table gTradeSeams that
 * points at them. Trade code calls through that table, so an entry can be replaced without
 * touching its callers, and Reset puts the defaults back. The session and drawing defaults forward
 * to the multiplayer, camera and canvas managers and answer 0 or do nothing while the manager is
 * absent. The tutorial default asks the running game, and the animal and forage defaults only log
 * the call, with a neutral result where one is needed.
 */
#include "farm/gamelogic/economy/tradeseams.h"

#include <cstring>

#include "core/system/log.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/gameframe.h"
#include "network/multiplayer/multiplayer.h"

namespace
{
// The animal controller and the forage actions are not part of the game yet: a level that needs
// them says so once per operation.
void Missing(const char* method, const char* service)
{
    struct TSeen
    {
        const char* method;
    };
    // Methods already reported, so that a call made every frame does not flood the log. The table
    // outlives the call and is shared by the animal and forage defaults.
    static TSeen seen[32];
    static int count = 0;
    // Compares the pointers, not the text. That is enough because each caller passes its own
    // string literal, whose address stays the same from call to call.
    for (int i = 0; i < count; ++i)
        if (seen[i].method == method)
            return;
    // A method that finds the table full is still logged, but not remembered, so it would be
    // logged again on each call. The 15 methods that report here fit into the 32 places.
    if (count < 32)
        seen[count++] = {method};
    LogError(method, "%s is not part of the game yet", service);
}

const char* const kAnimals = "the animal controller";

TTradeAnimalSeam sAnimals;
TTradeNetSeam sNet;
TTradeTutorialSeam sTutorial;
TTradeForageSeam sForage;
TTradeMachinesSeam sMachines;
TTradeDrawSeam sDraw;
}  // namespace

constexpr TTradeSeams kDefaultTradeSeams = {&sAnimals, &sNet, &sTutorial, &sForage, &sMachines, &sDraw};
// constinit makes the compiler refuse a run-time initialiser, so the pointers are already set when
// static constructors of other source files run.
constinit TTradeSeams gTradeSeams = kDefaultTradeSeams;

// Copies the whole table, which undoes each replaced entry at once. The default objects hold no
// state of their own, so nothing else has to be restored.
void TTradeSeams::Reset()
{
    *this = kDefaultTradeSeams;
}

// ---------------------------------------------------------------------------
// Animals

void TTradeAnimalSeam::Reset(TAnimalControl*)
{
    Missing("TAnimalControl::Reset", kAnimals);
}

void TTradeAnimalSeam::SnapToGround(TAnimalControl*, int)
{
    Missing("TAnimalControl::SnapToGround", kAnimals);
}

void TTradeAnimalSeam::SetSimulated(TAnimalControl*, int)
{
    Missing("TAnimalControl::SetSimulated", kAnimals);
}

int TTradeAnimalSeam::GetState(TAnimalControl*)
{
    Missing("TAnimalControl::GetState", kAnimals);
    return 10;
}

void TTradeAnimalSeam::SetState(TAnimalControl*, int)
{
    Missing("TAnimalControl::SetState", kAnimals);
}

void TTradeAnimalSeam::EnterCurrentState(TAnimalControl*)
{
    Missing("TAnimalControl::EnterState", kAnimals);
}

uint32_t TTradeAnimalSeam::GetAttribute(TAnimalControl*)
{
    Missing("TAnimalControl::GetAttribute", kAnimals);
    // TTradeStorage ORs its own bits into this value and writes it back, so 0 contributes no bits.
    return 0;
}

void TTradeAnimalSeam::SetAttribute(TAnimalControl*, uint32_t)
{
    Missing("TAnimalControl::SetAttribute", kAnimals);
}

TVector TTradeAnimalSeam::GetNewPos(TAnimalControl*)
{
    Missing("TAnimalControl::GetNewPos", kAnimals);
    return TVector::cZero;
}

void TTradeAnimalSeam::SetNewPos(TAnimalControl*, const TVector&)
{
    Missing("TAnimalControl::SetNewPos", kAnimals);
}

void TTradeAnimalSeam::SetPose(TAnimalControl*, const TMatrix&)
{
    Missing("TAnimalControl::SetPose", kAnimals);
}

void TTradeAnimalSeam::SetExit(TAnimalControl*, TNode*, int)
{
    Missing("TAnimalControl::SetExit", kAnimals);
}

void TTradeAnimalSeam::Show(TAnimalControl*)
{
    Missing("TAnimalControl::OnVisibilityChanged", kAnimals);
}

TVector TTradeAnimalSeam::GetPosition(TAnimalControl*)
{
    Missing("TAnimalControl::GetPosition", kAnimals);
    // A point this far away keeps the animal from blocking an exit: TTradeStorage::_FindExit
    // rejects exits with an animal nearer than 0.5, and even a distance that overflows to infinity
    // fails that less-than test.
    return TVector(1e30f, 1e30f, 1e30f, 1.0f);
}

// ---------------------------------------------------------------------------
// Multiplayer session

int TTradeNetSeam::IsActive()
{
    return gMultiPlayerManager && gMultiPlayerManager->IsActive() ? 1 : 0;
}

int TTradeNetSeam::IsServer()
{
    // IsActive comes first because it also covers a missing manager; only then may the pointer be
    // followed.
    return IsActive() && gMultiPlayerManager->IsHosting() ? 1 : 0;
}

int TTradeNetSeam::GetLocalPlayer()
{
    return IsActive() ? gMultiPlayerManager->localPlayerId : 0;
}

int TTradeNetSeam::IsPlayerConnected(int slot)
{
    // An unknown slot gives a null player, and a player who is in the slot but not in the active
    // state does not count either.
    TMultiPlayerPlayer* player = gMultiPlayerManager ? gMultiPlayerManager->GetPlayer(uint32_t(slot)) : nullptr;
    return player && player->state == kPlayerActive ? 1 : 0;
}

void TTradeNetSeam::SendToServer(const void* message, int size)
{
    // The cast below needs aligned, writable bytes. Sending from a copy also leaves the caller's
    // const message as it was.
    alignas(4) uint8_t buffer[kTradeItemMessageSize];
    // A message shorter than the header would send uninitialised header bytes, and one longer than
    // the buffer would overrun the stack. Both are dropped without a log entry.
    if (!gMultiPlayerManager || size < kMultiPlayerHeaderSize || size > int(sizeof(buffer)))
        return;
    memcpy(buffer, message, size_t(size));
    reinterpret_cast<TMultiPlayerMessage*>(buffer)->SendToServer(size);
}

void TTradeNetSeam::SendToClients(const void* message, int size)
{
    alignas(4) uint8_t buffer[kTradeItemMessageSize];
    // Same size limits as in SendToServer, for the same buffer.
    if (!gMultiPlayerManager || size < kMultiPlayerHeaderSize || size > int(sizeof(buffer)))
        return;
    memcpy(buffer, message, size_t(size));
    reinterpret_cast<TMultiPlayerMessage*>(buffer)->SendToClients(kSendNotHost, -1, size);
}


// ---------------------------------------------------------------------------
// Tutorial, forage

int TTradeTutorialSeam::IsRunning()
{
    return gGamePlay->IsTutorialRunning();
}

int TTradeTutorialSeam::GetStageType()
{
    return 0;
}

uint32_t TTradeTutorialSeam::GetStageFlags()
{
    return 0;
}

int TTradeTutorialSeam::FilterAction(int code)
{
    return gGamePlay->FilterTutorialAction(code, 0);
}

void TTradeTutorialSeam::ActionHook(int event, float value) {}

void TTradeForageSeam::AddInflow(void* forageAction, float amount)
{
    Missing("TGameForageAction::AddInflow", "the forage action");
}

// ---------------------------------------------------------------------------
// Drawing

namespace
{
TCamera* RenderCamera()
{
    // Null stands for a missing manager as well as a missing camera, so one test in the callers
    // covers both.
    return gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
}

TVector Colour(const TColor& c)
{
    return TVector(c.r, c.g, c.b, c.a);
}
}  // namespace

int TTradeDrawSeam::GetCameraPosition(TVector* position)
{
    if (!RenderCamera())
        return 0;
    *position = gCameraManager->GetRenderCameraMatrix().GetTranslation();
    return 1;
}

int TTradeDrawSeam::Project(const TVector& world, TVector* screen)
{
    TCamera* camera = RenderCamera();
    if (!camera)
        return 0;
    *screen = camera->WorldToScreen(world);
    // The screen point is written even when the answer is 0, so callers have to test the result
    // before they use it.
    return screen->w > 0.0f ? 1 : 0;
}

void TTradeDrawSeam::DrawImage(TTexture* texture, float x0, float y0, float x1, float y1, const TColor& color)
{
    if (gCanvasManager && texture)
        gCanvasManager->DrawImage(x0, y0, x1, y1, gCanvasManager->GetShader(kCanvasShaderAlpha, texture), Colour(color));
}

void TTradeDrawSeam::DrawBox(const TMatrix& matrix, const TVector& min, const TVector& max, const TColor& color)
{
    if (gCanvasManager)
        gCanvasManager->DrawBox(matrix, min, max, Colour(color));
}

void TTradeDrawSeam::DrawCross(const TVector& p, float size, const TColor& color)
{
    if (!gCanvasManager)
        return;
    // Three lines through p, one along each world axis and 2 * size long: with p.x = 1 and size =
    // 0.5 the first runs from x = 0.5 to x = 1.5.
    const TVector c = Colour(color);
    gCanvasManager->DrawLine3D(TVector(p.x - size, p.y, p.z), TVector(p.x + size, p.y, p.z), c);
    gCanvasManager->DrawLine3D(TVector(p.x, p.y - size, p.z), TVector(p.x, p.y + size, p.z), c);
    gCanvasManager->DrawLine3D(TVector(p.x, p.y, p.z - size), TVector(p.x, p.y, p.z + size), c);
}

void TTradeDrawSeam::DrawLine(const TVector& a, const TVector& b, const TColor& color)
{
    if (gCanvasManager)
        gCanvasManager->DrawLine3D(a, b, Colour(color));
}

void TTradeDrawSeam::DrawText(float x, float y, const TColor& color, const char* text)
{
    // The text goes in as an argument of "%s", so a percent sign in it is printed and not read as
    // a format.
    if (gCanvasManager)
        CanvasPrintf(gCanvasManager, x, y, Colour(color), "%s", text);
}

void TTradeDrawSeam::DrawText3D(const TVector& position, const TColor& color, const char* text)
{
    if (gCanvasManager)
        CanvasPrintf3D(gCanvasManager, position, Colour(color), "%s", text);
}
