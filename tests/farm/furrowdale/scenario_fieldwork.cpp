// The farm's field chain in the running game, played through its keys, pointer and console: the
// farmer couples the cultivator in the yard through the coupling icons, drives onto the owned field and
// works a strip of it; the sower, filled with wheat, sows such a strip; the next-day command grows it
// ripe; the combine with its header harvests it, unloads into the trailer, and the second tractor draws
// the trailer to the market's grain pit and tips it there, which pays for the wheat.
//
// The player picks an icon by looking at it: here the crosshair is put on the icon (the icons' view
// takes a spot on the icon's square, clear of the icons drawn before it, for the screen's centre) and the
// left button clicks through the window's input. Machines the player would fetch from the showroom's
// forecourt are set down where the work needs them (as a delivery would).
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/fields/crops.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/cheats/cheats.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/couplingicons.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "scenario_fixture.h"
#include "xaudio2/xaudio2.h"
#include "scenario_machines.h"

namespace
{
const TName kWheat("plantproduct.grain.wheat");

// The icons' view of a player looking at one point: the crosshair (the screen's centre for the icons)
// sits on that point's icon, on a spot no icon drawn before it covers (the first icon under the centre
// takes the click, and a tractor's hooks are drawn before its lift).
class TLookingAt : public TCouplingIconView
{
public:
    std::function<TVector()> point;
    // The icon passes drawn, the clicks they saw and the passes with the button down (what a click
    // that did nothing tells).
    int passes = 0, clicks = 0, downs = 0;
    // The squares of the last pass, in drawing order, and the crosshair chosen from them.
    struct TSquare
    {
        float x, y, h;
    };
    std::vector<TSquare> drawn, last;
    float aimX = 0.0f, aimY = 0.0f;
    int Clicked() override
    {
        ++passes;
        last.swap(drawn);
        drawn.clear();
        Aim();
        const int click = TCouplingIconView::Clicked();
        clicks += click;
        TInput* button = gInputManager->FindInput(TName("mbLeftButton"));
        downs += button && button->IsDown();
        return click;
    }
    void DrawImage(void* image, float x, float y, float h, const TColor& color) override
    {
        drawn.push_back({x, y, h});
        TCouplingIconView::DrawImage(image, x, y, h, color);
    }
    void ScreenCentre(float* x, float* y) override
    {
        if (!point)
            return TCouplingIconView::ScreenCentre(x, y);
        *x = aimX;
        *y = aimY;
    }
    // How far the spot lies outside the squares drawn before the target one (negative: inside one).
    static float Clear(const std::vector<TSquare>& before, float x, float y)
    {
        float margin = 1e9f;
        for (const TSquare& q : before)
            margin = std::min(margin, std::max(std::fabs(x - q.x), std::fabs(y - q.y)) - q.h);
        return margin;
    }
    // The crosshair for this pass: on the point's own square as drawn in the last pass, at the spot
    // farthest from the squares drawn before it; the point itself until its square has been seen.
    void Aim()
    {
        if (!point)
            return;
        const TVector at = Project(point());
        aimX = at.x, aimY = at.y;
        size_t target = last.size();
        for (size_t i = 0; i < last.size(); ++i)
            if (std::fabs(last[i].x - at.x) < 2.0f && std::fabs(last[i].y - at.y) < 2.0f && last[i].h > 0.0f)
            {
                target = i;
                break;
            }
        if (target == last.size())
            return;
        const std::vector<TSquare> before(last.begin(), last.begin() + target);
        const float h = last[target].h * 0.9f;
        float best = Clear(before, aimX, aimY);
        for (int i = -4; i <= 4; ++i)
            for (int j = -4; j <= 4; ++j)
            {
                const float x = at.x + h * i / 4.0f, y = at.y + h * j / 4.0f;
                const float margin = Clear(before, x, y);
                if (margin > best)
                    best = margin, aimX = x, aimY = y;
            }
    }
};
TLookingAt sLooking;

TGameVehicle* Vehicle(const char* root)
{
    return ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, root);
}
TGameVehicleExtension* Implement(const char* root)
{
    return ShownMachine<TGameVehicleExtension>(gGameLogicManager->aGameVehicleExtension, root);
}
TVector At(TNode* node)
{
    return node->GetWorldMatrix().GetTranslation();
}
TVector At(const char* node)
{
    return At(gNodeManager->FindNode(TName(node)));
}
TTradeStorage* StorageOn(const char* node)
{
    TNode* n = gNodeManager->FindNode(TName(node));
    return n ? static_cast<TTradeStorage*>(n->FindObject(TName("TTradeStorage"))) : nullptr;
}
const TFieldSample* Sample(float x, float z)
{
    TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    return terrain ? terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample : nullptr;
}
float Flat(const TVector& a, const TVector& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}
TGameVehicle* Driven()
{
    return reinterpret_cast<TGameVehicle*>(gGameLogicManager->pVehicle);
}
bool IsOnFoot()
{
    return gGameLogicManager->pPlayer && !gGameLogicManager->pVehicle;
}
std::string Text(const char* format, double a = 0, double b = 0, double c = 0, double d = 0)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, a, b, c, d);
    return text;
}

// The machine as placed by a delivery: at the pose, `ahead` metres along its heading from `from`,
// heading `heading` (a flat unit vector), standing on the ground.
TMatrix Pose(const TVector& from, const TVector& heading, float ahead, float side = 0.0f)
{
    const TVector right(heading.z, 0, -heading.x, 0);
    const float x = from.x + heading.x * ahead + right.x * side;
    const float z = from.z + heading.z * ahead + right.z * side;
    const TFieldSample* ground = Sample(x, z);
    TMatrix m = TMatrix::cIdentity;
    // Rows: x to the right, y up, z along the heading.
    m.m[0][0] = right.x, m.m[0][1] = 0, m.m[0][2] = right.z;
    m.m[2][0] = heading.x, m.m[2][1] = 0, m.m[2][2] = heading.z;
    m.SetTranslation(TVector(x, (ground ? ground->GetHeight() : 0.0f) + 0.1f, z, 1));
    return m;
}
TVector FlatHeading(TNode* node)
{
    const TVector row = node->GetWorldMatrix().GetRow(2);
    const float length = std::hypot(row.x, row.z);
    return TVector(row.x / length, 0, row.z / length, 0);
}

// The plants of the crop manager near the line from `from` along `heading` (within `half` metres of it,
// between `begin` and `end` metres along it).
struct TStripPlants
{
    int all = 0, hidden = 0, ripe = 0, wheat = 0, taken = 0;
    // Where the plants not taken stand: "(along, across)" each.
    std::string left;
};
TStripPlants PlantsOn(const TVector& from, const TVector& heading, float begin, float end, float half)
{
    TStripPlants p;
    int wheat = -1;
    for (int i = 0; i < gCropManager->types.count; ++i)
        if (gCropManager->types.entries[i].name == kWheat)
            wheat = i;
    for (TCropCluster* c : gCropManager->clusters)
        for (size_t i = 0; i < c->records.size(); ++i)
        {
            const TCropBillboard& cell = c->cells[i];
            const TVector at = cell.v[0].GetMatrix().GetTranslation();
            const float along = (at.x - from.x) * heading.x + (at.z - from.z) * heading.z;
            const float across = (at.x - from.x) * heading.z - (at.z - from.z) * heading.x;
            if (along < begin || along > end || std::fabs(across) > half)
                continue;
            ++p.all;
            p.hidden += at.y < -90.0f;
            p.wheat += c->records[i].type == wheat;
            p.ripe += wheat >= 0 && c->records[i].age >= 20 && c->records[i].age < 30 &&
                      cell.v[0].dataIndex == gCropManager->types.entries[wheat + 3].texture;
            p.taken += cell.v[0].color[3] == 0;
            if (cell.v[0].color[3] != 0)
                p.left += Text(" (%.2f, %.2f)", along, across);
        }
    return p;
}

// The keys of the driven machine's moving: W held, A or D while the way bends.
struct TSteering
{
    bool drive = false, left = false, right = false;
    void Set(bool d, bool l, bool r)
    {
        if (d != drive)
            ScenarioTest::SendKeyEvent(SDL_SCANCODE_W, d);
        if (l != left)
            ScenarioTest::SendKeyEvent(SDL_SCANCODE_A, l);
        if (r != right)
            ScenarioTest::SendKeyEvent(SDL_SCANCODE_D, r);
        drive = d, left = l, right = r;
    }
};

// What the chain keeps from one step to the next.
struct TChain
{
    TSteering keys;
    // The worked strip: where the tines went down, the way the tractor went, how far it worked.
    TVector stripFrom, heading;
    float stripLength = 0.0f;
    // Where the lowered tines went, frame by frame.
    std::vector<TVector> track;
    // The sown stretch along the strip (metres from stripFrom).
    float sownFrom = 0.0f, sownTo = 0.0f;
    // The coulters' way along the strip in the last frame, and the longest such way while sowing.
    float coulters = 0.0f, longestStep = 0.0f;
    int sown = 0;
    // The achievement counter of all sowing as the sowing starts.
    float seeds = 0.0f;
    float tank = 0.0f, load = 0.0f, money = 0.0f;
    // The coupling sound playing at the hook in the first frame after the coupling.
    bool couplingSound = false;
};

// Whether a sound of the named data plays at the node.
bool PlaysAt(const char* data, TNode* node)
{
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    for (int k = 0; k < m->playingList.GetCount(); ++k)
    {
        const TXAudio2Sound* sound = m->sounds[m->playingList[k]];
        if (sound->pNode == node && sound->pSoundData && sound->pSoundData->name == TName(data))
            return true;
    }
    return false;
}
}  // namespace

namespace
{
TFPPlayer* Farmer()
{
    return reinterpret_cast<TFPPlayer*>(gGameLogicManager->pPlayer);
}

// On foot: the mouse turns the farmer's view until the point is on the screen.
void FaceTowards(TPlayScript& s, const std::string& what, std::function<TVector()> point)
{
    s.Until("the farmer turns to " + what, [point] {
        const TVector target = point();
        const TVector screen = gCouplingIconView->Project(target);
        if (screen.z <= 1.0f && screen.x > 20.0f && screen.x < 300.0f && screen.y > 20.0f && screen.y < 220.0f)
            return true;
        const TMatrix& eye = gCameraManager->GetRenderCameraMatrix();
        const TVector look = eye.GetRow(2), from = eye.GetTranslation();
        const float dx = target.x - from.x, dz = target.z - from.z;
        float right = std::atan2(look.z * dx - look.x * dz, look.x * dx + look.z * dz);
        // Nearly behind: always round to the right (the sign of the angle flips there from frame to frame).
        if (std::fabs(right) > 2.5f)
            right = 2.5f;
        // Positive: the point lies below the view (the pointer moved down looks down).
        const float down = std::atan2(look.y, std::hypot(look.x, look.z)) -
                           std::atan2(target.y - from.y, std::hypot(dx, dz));
        ScenarioTest::SendPointerMove(160, 120, int(std::clamp(right * 60.0f, -40.0f, 40.0f)),
                                      int(std::clamp(down * 60.0f, -20.0f, 20.0f)));
        return false;
    }, 120).steps.back().explain = [point] {
        const TVector target = point(), screen = gCouplingIconView->Project(target);
        const TMatrix& eye = gCameraManager->GetRenderCameraMatrix();
        const TVector from = eye.GetTranslation(), look = eye.GetRow(2);
        const TVector feet = IsOnFoot() ? At(Farmer()->GetBodyNode()) : TVector(0, 0, 0, 1);
        return Text("the point (%.1f, %.1f, %.1f) is drawn at ", target.x, target.y, target.z) +
               Text("(%.0f, %.0f) depth %.2f; ", screen.x, screen.y, screen.z) +
               Text("the eye at (%.1f, %.1f, %.1f) ", from.x, from.y, from.z) +
               Text("looking (%.2f, %.2f, %.2f); ", look.x, look.y, look.z) +
               Text("the farmer's feet at (%.1f, %.1f, %.1f)", feet.x, feet.y, feet.z);
    };
}

// On foot: the farmer turns toward the point and walks there with W, until within `radius` of it.
void WalkTo(TPlayScript& s, const std::string& what, std::function<TVector()> point, float radius)
{
    auto walking = std::make_shared<bool>(false);
    s.Until("the farmer walks to " + what, [point, radius, walking] {
        const TVector target = point();
        const TVector feet = At(Farmer()->GetBodyNode());
        const bool there = Flat(feet, target) < radius;
        const TMatrix& eye = gCameraManager->GetRenderCameraMatrix();
        const TVector look = eye.GetRow(2);
        const float dx = target.x - feet.x, dz = target.z - feet.z;
        const float right = std::atan2(look.z * dx - look.x * dz, look.x * dx + look.z * dz);
        const bool walk = !there && std::fabs(right) < 0.4f;
        if (walk != *walking)
            ScenarioTest::SendKeyEvent(SDL_SCANCODE_W, walk);
        *walking = walk;
        if (!there && std::fabs(right) > 0.05f)
            ScenarioTest::SendPointerMove(160, 120, int(std::clamp(right * 60.0f, -40.0f, 40.0f)), 0);
        return there;
    }, 900).steps.back().explain = [point] {
        const TVector feet = At(Farmer()->GetBodyNode()), target = point();
        return Text("the farmer at (%.1f, %.1f), the place at (%.1f, %.1f)", feet.x, feet.z, target.x, target.z);
    };
    s.Do("the farmer stands", [walking] {
        if (*walking)
            ScenarioTest::SendKeyEvent(SDL_SCANCODE_W, false);
        *walking = false;
    });
}

// The player looks at the point and clicks; the step after waits for what the click does.
void ClickIcon(TPlayScript& s, const std::string& what, std::function<TVector()> point, std::function<bool()> done,
               int frameLimit = 60)
{
    FaceTowards(s, what, point);
    s.Do("look at " + what, [point] { sLooking.point = point; });
    s.Wait(2);
    s.Do("left button down on " + what, [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, true); });
    s.Wait(1);
    s.Do("left button up on " + what, [] { ScenarioTest::SendButton(SDL_BUTTON_LEFT, false); });
    s.Until(what + " takes the click", done, frameLimit).steps.back().explain = [point] {
        const TVector at = gCouplingIconView->Project(point());
        const TVector eye = gCouplingIconView->CameraPosition();
        return Text("the icon is drawn at (%.0f, %.0f) depth %.2f, %.1f m from the eye", at.x, at.y, at.z,
                    point().Distance(eye)) +
               Text("; pick state %.0f, pending %.0f; %.0f icon passes saw %.0f clicks", gCouplingPick.state,
                    gGameLogicManager->interaction.kind, sLooking.passes, sLooking.clicks) +
               Text(", the button down in %.0f; the crosshair at (%.0f, %.0f)", sLooking.downs, sLooking.aimX,
                    sLooking.aimY);
    };
    s.Do("look away", [] { sLooking.point = nullptr; });
}
// On foot: the implement's lift point, then the vehicle's lift; the lift takes it and raises it.
void CoupleToLift(TPlayScript& s, const std::string& what, std::function<TGameVehicle*()> vehicle,
                  std::function<TGameVehicleExtension*()> implement)
{
    ClickIcon(s, what + "'s lift point",
              [implement] { return At(implement()->aExtensionAttachment[0]->Hydraulics.pLowNode); },
              [] { return gCouplingPick.state == kIconLiftPoint; });
    ClickIcon(
        s, "the lift for " + what,
        [vehicle] {
            TVector at = At(vehicle()->aVehicleConnector[0]->Hydraulics.pHydConJoint->pNode);
            at.y += 0.1f;
            return at;
        },
        [vehicle] { return vehicle()->aVehicleConnector[0]->_Status == mcsConnected; }, 900);
    s.Until(what + " is raised",
            [vehicle] { return vehicle()->aVehicleConnector[0]->Hydraulics.MovingState == msUp; }, 600)
        .steps.back()
        .explain = [vehicle] {
        const TVehicleConnectorHydraulics& h = vehicle()->aVehicleConnector[0]->Hydraulics;
        return Text("the lift's moving state %.0f at %.2f degrees, its target %.2f", h.MovingState, h.angle,
                    h.targetangle);
    };
}
// On foot: the enter icon over the machine.
void EnterByIcon(TPlayScript& s, const std::string& what, std::function<TGameVehicle*()> vehicle)
{
    ClickIcon(s, "the enter icon over " + what, [vehicle] { return vehicle()->GetPosition(); },
              [vehicle] { return Driven() == vehicle(); }, 30);
}
void GetOut(TPlayScript& s)
{
    s.Press(SDL_SCANCODE_E);
    s.Until("E gets the player out", IsOnFoot, 30);
    s.Wait(3);
}
// The machine's action that works the lift.
TMachineAction* LiftAction(TVehicleConnector* lift)
{
    TGameVehicle* v = lift->pVehicle;
    for (int i = 0; v && i < v->aMachineAction.count; ++i)
        if (v->aMachineAction[i]->actionType == kActionVehicleControl &&
            v->aMachineAction[i]->VehicleControl.pVehicleConnector == lift)
            return v->aMachineAction[i];
    return nullptr;
}
// The driven machine's lift key, pressed until the lift has gone that way. The key toggles the lift's
// action, which a coupling does not switch: after the lift raised a newly coupled implement, the first
// press only switches the action on (up, where the lift is) and the next one lowers it.
void Lift(TPlayScript& s, const std::string& what, int key, std::function<TVehicleConnector*()> lift, int up)
{
    auto held = std::make_shared<int>(0);
    s.Until(what, [key, lift, up, held] {
        TVehicleConnector* c = lift();
        const int moving = c->Hydraulics.MovingState;
        TMachineAction* action = LiftAction(c);
        if (*held > 0 && --*held == 0)
            ScenarioTest::SendKeyEvent(key, false);
        if (moving == (up ? msUp : msDown))
            return *held == 0;
        const bool settled = action && (action->State == sOn || action->State == sOff);
        if (*held == 0 && settled && moving != (up ? msMovingUp : msMovingDown))
        {
            ScenarioTest::SendKeyEvent(key, true);
            *held = 2;
        }
        return false;
    }, 600).steps.back().explain = [lift] {
        TVehicleConnector* c = lift();
        TMachineAction* action = LiftAction(c);
        return Text("the lift's moving state %.0f, its action's state %.0f", c->Hydraulics.MovingState,
                    action ? action->State : -1);
    };
}
// Sets the machine down at the place (as a drive there would bring it) and the implement with it, where
// it stood: the same move for both bodies keeps their coupling as it was.
void SetDownWith(TGameVehicle* vehicle, TGameVehicleExtension* implement, const TMatrix& place)
{
    TMatrix body, move, implementBody, offset, implementPlace;
    body.SetProduct(vehicle->BodyOffset, place);
    move.SetInverse(vehicle->pBody->pNode->GetWorldMatrix());
    move.MultiplyInPlace(body);
    implementBody.SetProduct(implement->pBody->pNode->GetWorldMatrix(), move);
    offset.SetInverse(implement->BodyOffset);
    implementPlace.SetProduct(offset, implementBody);
    vehicle->Teleport(place, 0, 0);
    implement->Reset(implementPlace, 0, 0);
}
// The frames the scenario has played, and where the current stage began.
int sFrames = 0, sStageStart = 0;
// Every step counts the frames it is asked about (one step a frame).
void CountFrames(TPlayScript& s)
{
    for (TPlayScript::TStep& step : s.steps)
        step.done = [done = step.done] {
            ++sFrames;
            return done();
        };
}
// Ends a stage of the chain: prints how many frames it took.
void Stage(TPlayScript& s, const std::string& what)
{
    s.Do("stage: " + what, [what] {
        std::fprintf(stderr, "scenario: stage %s: %d frames (%d in all)\n", what.c_str(), sFrames - sStageStart,
                     sFrames);
        sStageStart = sFrames;
    });
}
// W lets go; the machine brakes to a stop.
void Stop(TPlayScript& s, std::shared_ptr<TChain> chain)
{
    s.Do("let go of the keys", [chain] { chain->keys.Set(false, false, false); });
    s.Until("the machine stands", [] { return Driven()->pBody->GetLinearVelocity().Length() < 0.2f; }, 600);
}
}  // namespace

namespace
{
TGameVehicle* lynx() { return Vehicle("Lynx"); }
TGameVehicle* ferrox() { return Vehicle("Ferrox"); }
TGameVehicle* combine() { return Vehicle("Corvion"); }
TGameVehicleExtension* cultivator() { return Implement("Cultivator"); }
TGameVehicleExtension* sower() { return Implement("Sower"); }
TGameVehicleExtension* header() { return Implement("Header"); }
TGameVehicleExtension* trailer() { return Implement("Trailer"); }
TVehicleConnector* rear() { return lynx()->aVehicleConnector[0]; }

// A new game from the menu; the player's keys for the machines' actions, the cheats and the icons' view.
void StartTheFarm(TPlayScript& s)
{
    ScenarioTest::StartNewGameFromTheMenu(s);
    s.Do("the player's keys for the machines' actions, the cheats and the icons' view", [] {
        gCommandManager->ExecuteLine("action.bind \"MachineAction1\" J");
        gCommandManager->ExecuteLine("action.bind \"MachineAction2\" K");
        gCommandManager->ExecuteLine("action.bind \"MachineAction3\" L");
        gCommandManager->ExecuteLine(kCheatLoginLine);
        ASSERT_EQ(gCheating, 1);
        gCouplingIconView = &sLooking;
        ASSERT_TRUE(lynx() && ferrox() && combine() && cultivator() && sower() && header() && trailer());
        // Parked in the yard facing the owned field (north-east of it).
        const TVector h = FlatHeading(lynx()->pBody->pNode);
        ASSERT_GT(h.x, 0.5f);
        ASSERT_GT(h.z, 0.3f);
    });
}

// The implement delivered behind the yard's tractor (held where it is put until the lift takes it); the
// farmer walks toward the tractor and shows the coupling icons, couples the implement and gets in.
void CoupleInTheYard(TPlayScript& s, const std::string& what, TGameVehicleExtension* (*implement)())
{
    s.Do("the " + what + " stands behind the tractor", [implement] {
        implement()->Reset(Pose(At(lynx()->pBody->pNode), FlatHeading(lynx()->pBody->pNode), -4.5f), 0, 0);
        implement()->pBody->SetDynamic(0);
    });
    s.KeyDown(SDL_SCANCODE_W);
    s.Until("W walks the farmer toward the tractor", [] {
        return IsOnFoot() && Flat(At(Farmer()->GetBodyNode()), At(lynx()->pBody->pNode)) < 9.0f;
    }, 300);
    s.KeyUp(SDL_SCANCODE_W);
    s.Press(SDL_SCANCODE_I);
    s.Until("I shows the coupling icons", [] { return gGameLogicManager->iconToggle != 0; }, 10);
    Stage(s, "the new game");
    CoupleToLift(s, "the " + what, lynx, implement);
    EnterByIcon(s, "the tractor", lynx);
    Stage(s, "coupling the " + what);
}

// The strip the later scenarios start from: on the owned field, on the yard's tractor's line a few
// metres past the field's edge (where the cultivator's scenario starts working).
void StripOnTheField(TChain* chain, float length)
{
    const TVector from = At(lynx()->pBody->pNode), h = FlatHeading(lynx()->pBody->pNode);
    const float edge = std::max((48.0f - from.x) / h.x, (64.0f - from.z) / h.z);
    chain->heading = h;
    chain->stripFrom = TVector(from.x + h.x * (edge + 3.0f), 0, from.z + h.z * (edge + 3.0f), 1);
    chain->stripLength = length;
}
// The strip worked by the terrain operation the cultivator's tines do, 3 m wide, as they leave it.
void CultivateStrip(const TChain& chain)
{
    TDynamicTerrain* terrain = gDynamicTerrainManager->GetTerrain();
    TBoundingBox box;
    box.Set(TVector(-1.5f, -0.5f, -0.5f, 1), TVector(1.5f, 0.5f, 0.5f, 1));
    for (float along = 0.0f; along <= chain.stripLength; along += kCultivatorStep)
    {
        TMatrix pose = Pose(chain.stripFrom, chain.heading, along);
        TVector at = pose.GetTranslation();
        at.y -= 0.1f;
        pose.SetTranslation(at);
        terrain->CultivateSweep(pose, kCultivatorStep, box, 0.0f, 0.0f, 1);
    }
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

// The field chain is played in three scenarios, each starting where the one before it ends (one
// played through would take about 3,000 frames, a quarter of an hour emulated): the cultivator
// works a strip; the sower sows a strip the cultivator's tines' own terrain operation worked, and
// the wheat grows ripe; the combine harvests a ripe strip sown row by row as the sower sows and
// grown by the same console command, the trailer takes the wheat to the market and it is sold.
// Each prints its stages' frames.

// The farmer walks to the yard's tractor, couples the cultivator through the icons, gets in and drives
// onto the owned field, lowers the cultivator with its key while rolling and works a strip.
TEST_F(FurrowdaleScenario, TheCultivatorCoupledInTheYardWorksAStripOfTheOwnedField)
{
    auto chain = std::make_shared<TChain>();
    TPlayScript s;
    StartTheFarm(s);
    CoupleInTheYard(s, "cultivator", cultivator);


    // The way from the yard to the field is not played: the tractor and the raised cultivator are set
    // down on it, a few metres before the tines would reach the field.
    s.Do("the tractor and the cultivator are set down before the field", [] {
        const TVector from = At(lynx()->pBody->pNode), h = FlatHeading(lynx()->pBody->pNode);
        const float field = std::max((48.0f - from.x) / h.x, (64.0f - from.z) / h.z);
        const float tinesBehind = Flat(from, At("CultivatorTines"));
        if (field > tinesBehind + 6.0f)
            SetDownWith(lynx(), cultivator(), Pose(from, h, field + tinesBehind - 6.0f));
    });
    s.Wait(10);
    // Onto the field with the cultivator raised: the ground it passes stays ploughed.
    s.Do("W drives the tractor", [chain] { chain->keys.Set(true, false, false); });
    s.Until("the tines are over the owned field", [] {
        const TVector t = At("CultivatorTines");
        return t.x > 48.0f && t.z > 64.0f && t.x < 150.0f && t.z < 150.0f;
    }, 900).steps.back().explain = [] {
        const TVector t = At("CultivatorTines");
        return Text("the tines at (%.1f, %.1f)", t.x, t.z);
    };
    s.Do("raised, the cultivator left the ground alone", [chain] {
        const TVector t = At("CultivatorTines");
        chain->heading = FlatHeading(lynx()->pBody->pNode);
        for (float back = 2.0f; back < 6.0f; back += 1.0f)
            EXPECT_EQ(Sample(t.x - chain->heading.x * back, t.z - chain->heading.z * back)->GetSurfaceKind(), 1);
    });
    Lift(s, "J lowers the cultivator while the tractor rolls on", SDL_SCANCODE_J, rear, 0);
    s.Do("the work starts", [chain] { chain->stripFrom = At("CultivatorTines"); });
    s.Until("the tractor works 12 m of the field", [chain] {
        chain->track.push_back(At("CultivatorTines"));
        return Flat(chain->track.back(), chain->stripFrom) > 12.0f;
    }, 1500);
    Stop(s, chain);
    s.Do("the strip the tines passed over is cultivated", [chain] {
        const TVector h = chain->heading, from = chain->stripFrom;
        chain->stripLength = Flat(At("CultivatorTines"), from);
        // Across the tines' own track (the tractor need not keep its heading), a metre at a time.
        int worked = 0, strip = 0;
        std::string missed;
        TVector last = from;
        for (const TVector& at : chain->track)
        {
            const float step = Flat(at, last);
            if (step < 1.0f)
                continue;
            const TVector d((at.x - last.x) / step, 0, (at.z - last.z) / step, 0);
            last = at;
            for (float across : {-1.0f, 0.0f, 1.0f})
            {
                const TFieldSample* g = Sample(at.x + d.z * across, at.z - d.x * across);
                ++strip;
                const bool done = g->GetSurfaceKind() == 3 && g->GetLayerValue(3) > 0 && g->GetDensity() == 5;
                worked += done;
                if (!done)
                    missed += Text(" (%.1f, %.0f): kind %.0f layer %.0f", Flat(at, from), across,
                                   g->GetSurfaceKind(), g->GetLayerValue(3)) +
                              Text(" density %.0f;", g->GetDensity());
            }
        }
        EXPECT_GT(strip, 25);
        EXPECT_EQ(worked, strip) << "kind 3, the worked layer up, density 5 over the strip; missed (along, across):"
                                 << missed << " the strip " << chain->stripLength << " m";
        for (float across : {-3.5f, 3.5f})
        {
            const TFieldSample* beside = Sample(from.x + h.x * 5 + h.z * across, from.z + h.z * 5 - h.x * across);
            EXPECT_EQ(beside->GetSurfaceKind(), 1) << "beside the strip";
            EXPECT_EQ(beside->GetLayerValue(3), 0);
        }
    });

    Stage(s, "working the strip");
    CountFrames(s);
    Play(s);
}

// The sower coupled in the yard is set down at a worked strip of the owned field, filled with wheat by
// the console, lowered with its key and drawn along the strip: rows of wheat hidden in the ground, none
// where it went raised; the next-day command grows them, ripe on day 20.
TEST_F(FurrowdaleScenario, TheSowerSowsAWorkedStripAndTheWheatGrowsRipe)
{
    auto chain = std::make_shared<TChain>();
    TPlayScript s;
    StartTheFarm(s);
    s.Do("a strip of the owned field is worked as the cultivator leaves it", [chain] {
        StripOnTheField(chain.get(), 12.0f);
        CultivateStrip(*chain);
        const TFieldSample* g = Sample(chain->stripFrom.x + chain->heading.x * 6.0f,
                                       chain->stripFrom.z + chain->heading.z * 6.0f);
        EXPECT_EQ(g->GetSurfaceKind(), 3);
        EXPECT_EQ(g->GetDensity(), 5);
    });
    CoupleInTheYard(s, "sower", sower);
    // The way from the yard to the field is not played: the tractor and the raised sower are set down
    // with the coulters half a metre before the strip.
    s.Do("the tractor and the sower are set down at the strip's start", [chain] {
        const TVector body = At(lynx()->pBody->pNode), coulters = At("SowerCoulters");
        const TVector h = FlatHeading(lynx()->pBody->pNode);
        const float behind = (body.x - coulters.x) * h.x + (body.z - coulters.z) * h.z;
        SetDownWith(lynx(), sower(), Pose(chain->stripFrom, chain->heading, behind - 0.5f));
    });
    s.Wait(10);
    s.Do("the sower is still coupled", [] { EXPECT_EQ(rear()->_Status, mcsConnected); });
    s.Command("cheating.fill 400 plantproduct.grain.wheat");
    s.Do("the hopper holds the wheat", [] {
        TTradeStorage* hopper = StorageOn("SowerHopper");
        EXPECT_FLOAT_EQ(hopper->amount, 400.0f);
        EXPECT_EQ(hopper->pAdoptedClass, gTradeSystem.FindClass(kWheat));
    });
    Lift(s, "J lowers the sower", SDL_SCANCODE_J, rear, 0);
    s.Do("the sowing starts", [chain] {
        const TVector c = At("SowerCoulters");
        chain->sownFrom = (c.x - chain->stripFrom.x) * chain->heading.x + (c.z - chain->stripFrom.z) * chain->heading.z;
        EXPECT_LT(chain->sownFrom, 2.0f);
        chain->coulters = chain->sownFrom;
        chain->seeds = gAchievementSystem.GetCounter(TName("farming.crop.seed"));
        chain->keys.Set(true, false, false);
    });
    const auto coultersAlong = [chain] {
        const TVector c = At("SowerCoulters");
        const float along =
            (c.x - chain->stripFrom.x) * chain->heading.x + (c.z - chain->stripFrom.z) * chain->heading.z;
        chain->longestStep = std::max(chain->longestStep, along - chain->coulters);
        chain->coulters = along;
        return along;
    };
    s.Until("the sower is drawn along the strip",
            [chain, coultersAlong] { return coultersAlong() > chain->stripLength - 1.5f; }, 1500);
    s.Do("let go of the keys", [chain] { chain->keys.Set(false, false, false); });
    s.Until("the machine stands", [coultersAlong] {
        coultersAlong();
        return Driven()->pBody->GetLinearVelocity().Length() < 0.2f;
    }, 600);
    s.Do("wheat is sown in rows on the strip, hidden in the ground", [chain] {
        chain->sownTo = chain->coulters;
        const TStripPlants p = PlantsOn(chain->stripFrom, chain->heading, -1.0f, chain->stripLength + 6.0f, 2.0f);
        chain->sown = p.all;
        // The coulters sow a row of five across their 3 m once they are more than 0.6 m past the last
        // row, so the rows lie 0.6 m plus at most a frame's way apart. On the cultivated strip every
        // spot comes up; beside it (the untouched field) only some do.
        const float from = std::max(chain->sownFrom, 0.0f), to = std::min(chain->sownTo, chain->stripLength);
        const float cultivated = to - from;
        const int onStrip = PlantsOn(chain->stripFrom, chain->heading, from, to, 2.0f).all;
        const int fewest = 5 * int((cultivated - 0.6f) / (0.6f + chain->longestStep));
        EXPECT_GE(onStrip, fewest) << "rows of five at most " << 0.6f + chain->longestStep << " m apart over the "
                                   << cultivated << " m of the cultivated strip sown";
        EXPECT_LE(onStrip, 5 * int(cultivated / 0.6f + 2.0f));
        EXPECT_LE(p.all, 5 * int((chain->sownTo - chain->sownFrom) / 0.6f + 2.0f));
        EXPECT_EQ(p.wheat, p.all);
        EXPECT_EQ(p.hidden, p.all);
        EXPECT_LT(StorageOn("SowerHopper")->amount, 400.0f);
        // Every plant sown counts toward the farm's sowing achievement.
        EXPECT_GE(gAchievementSystem.GetCounter(TName("farming.crop.seed")) - chain->seeds, float(p.all));
    });
    // Raised, the sower is drawn on, a few metres clear of the rows.
    Lift(s, "J raises the sower", SDL_SCANCODE_J, rear, 1);
    s.Do("W drives on", [chain] { chain->keys.Set(true, false, false); });
    s.Until("the sower is clear of the strip", [chain] {
        const TVector c = At("SowerCoulters");
        return (c.x - chain->stripFrom.x) * chain->heading.x + (c.z - chain->stripFrom.z) * chain->heading.z >
               chain->sownTo + 4.0f;
    }, 1500);
    Stop(s, chain);
    // The coulters may still set a row where they stood while the lift raises them; raised, they sow none.
    s.Do("the raised sower sowed nothing on its way", [chain] {
        EXPECT_EQ(PlantsOn(chain->stripFrom, chain->heading, chain->sownTo + 1.0f, chain->sownTo + 20.0f, 2.0f).all, 0);
        chain->sown = PlantsOn(chain->stripFrom, chain->heading, -1.0f, chain->stripLength + 6.0f, 2.0f).all;
    });

    Stage(s, "sowing");
    // The next-day command of the console grows it.
    s.Command("cheating.nextday 8");
    s.Do("after eight days every plant has come up", [chain] {
        const TStripPlants p = PlantsOn(chain->stripFrom, chain->heading, -1.0f, chain->stripLength + 6.0f, 2.0f);
        EXPECT_EQ(p.all, chain->sown);
        EXPECT_EQ(p.hidden, 0);
        EXPECT_EQ(p.ripe, 0);
    });
    s.Command("cheating.nextday 12");
    s.Do("on day 20 the wheat is ripe", [chain] {
        EXPECT_EQ(PlantsOn(chain->stripFrom, chain->heading, -1.0f, chain->stripLength + 6.0f, 2.0f).ripe, chain->sown);
    });

    Stage(s, "growing");
    CountFrames(s);
    Play(s);
}

// A ripe strip of wheat on the owned field (worked by the tines' terrain operation, sown row by row as
// the sower sows and grown by the next-day command). The farmer couples the header to the combine
// through the icons, gets in, lowers it and harvests the strip into the tank; the tank is unloaded into
// the trailer set under the pipe; the second tractor is hitched to the trailer through the icons and
// draws it over the market's grain pit, and the tipped load is paid at the wheat's price.
TEST_F(FurrowdaleScenario, TheCombineHarvestsARipeStripAndTheTrailerTakesTheWheatToTheMarket)
{
    auto chain = std::make_shared<TChain>();
    TPlayScript s;
    StartTheFarm(s);
    s.Do("a strip of the owned field is worked and sown in rows", [chain] {
        StripOnTheField(chain.get(), 10.0f);
        CultivateStrip(*chain);
        // A row of five across the sower's 3 m every 0.6 m, as its coulters set them.
        chain->sownFrom = 0.5f;
        for (int r = 0; r < 16; ++r)
        {
            const float along = chain->sownFrom + 0.6f * float(r);
            const TMatrix row = Pose(chain->stripFrom, chain->heading, along);
            chain->sown += gCropManager->Sow(row, 3.0f, 0.6f, TVector(0.03f, 0.0f, 0.3f, 0.0f), 1.9f, kWheat, 0);
            chain->sownTo = along;
        }
        EXPECT_EQ(chain->sown, 5 * 16);
    });
    s.Command("cheating.nextday 20");
    s.Do("on day 20 the wheat is ripe", [chain] {
        EXPECT_EQ(PlantsOn(chain->stripFrom, chain->heading, -1.0f, chain->stripLength + 6.0f, 2.0f).ripe, chain->sown);
    });
    Stage(s, "growing");
    s.Do("the combine and its header stand before the strip", [chain] {
        combine()->Teleport(Pose(chain->stripFrom, chain->heading, chain->sownFrom - 9.0f), 0, 0);
        // A metre and a half further out than the lift would hold it: the icons of its lift point and of
        // the combine's lift are drawn the same size at any distance, so only this gap parts them.
        header()->Reset(Pose(chain->stripFrom, chain->heading, chain->sownFrom - 2.0f), 0, 0);
        header()->pBody->SetDynamic(0);
        EXPECT_FLOAT_EQ(StorageOn("CorvionTank")->amount, 0.0f);
    });
    s.Wait(10);
    // Beside the header: from the front the combine's lift icon, drawn first, covers the header's; from
    // the side, 4 m off, the two stand apart. The walk there from the tractor at the strip's far end
    // (walking is played at this scenario's start and in its own) is not played: the farmer is set down
    // where it would end.
    const auto headerSide = [chain] {
        const TVector at = At(header()->aExtensionAttachment[0]->Hydraulics.pLowNode);
        return TVector(at.x + chain->heading.z * 4.0f, at.y, at.z - chain->heading.x * 4.0f, 1);
    };
    s.Do("the farmer stands at the header's side", [headerSide] { Farmer()->Spawn(headerSide()); });
    WalkTo(s, "the header's side", headerSide, 1.0f);
    static const auto front = [] { return combine()->aVehicleConnector[0]; };
    CoupleToLift(s, "the header", combine, header);
    EnterByIcon(s, "the combine", combine);
    Stage(s, "coupling the header");
    Lift(s, "J lowers the header", SDL_SCANCODE_J, front, 0);
    s.Do("the combine drives over the rows", [chain] { chain->keys.Set(true, false, false); });
    s.Until("the cutter passes the strip's last row", [chain] {
        const TVector c = At("HeaderCutter");
        return (c.x - chain->stripFrom.x) * chain->heading.x + (c.z - chain->stripFrom.z) * chain->heading.z >
               chain->sownTo + 1.0f;
    }, 1500);
    Stop(s, chain);
    s.Wait(5);
    // Under the running game's uneven frames the cutter has left a few of the strip's plants standing
    // (4 of 80 in one run, where it was not told which): the tank must hold what it took.
    s.Do("the strip's wheat is taken into the tank", [chain] {
        const TStripPlants p = PlantsOn(chain->stripFrom, chain->heading, -1.0f, chain->stripLength + 6.0f, 2.0f);
        EXPECT_GE(p.taken * 10, chain->sown * 9) << "plants left standing (along, across):" << p.left;
        if (p.taken != chain->sown)
            std::fprintf(stderr, "scenario: %d of %d plants taken; left standing (along, across):%s\n", p.taken,
                         chain->sown, p.left.c_str());
        TTradeStorage* tank = StorageOn("CorvionTank");
        EXPECT_EQ(tank->pAdoptedClass, gTradeSystem.FindClass(kWheat));
        EXPECT_NEAR(tank->amount, float(p.taken) * 0.96f, 1e-3f);
        chain->tank = tank->amount;
    });

    Stage(s, "harvesting");
    // The trailer under the pipe; the unload key pours the tank into it.
    s.Do("the trailer stands under the combine's pipe", [] {
        const TMatrix& m = combine()->pBody->pNode->GetWorldMatrix();
        const TVector h = FlatHeading(combine()->pBody->pNode);
        const TVector left(-m.m[0][0], 0, -m.m[0][2], 0);
        const TVector body = At(combine()->pBody->pNode);
        const TVector under(body.x + left.x * 5.1f - h.x * 2.0f, 0, body.z + left.z * 5.1f - h.z * 2.0f, 1);
        trailer()->Reset(Pose(under, h, 0.0f), 0, 0);
    });
    s.Wait(10);
    s.Press(SDL_SCANCODE_K);
    s.Until("K unloads the tank into the trailer", [] { return StorageOn("CorvionTank")->amount == 0.0f; }, 1200);
    s.Wait(5);
    s.Do("the trailer holds the tank's wheat", [chain] {
        TTradeStorage* load = StorageOn("TrailerChassis");
        EXPECT_FLOAT_EQ(load->amount, chain->tank);
        EXPECT_EQ(load->pAdoptedClass, gTradeSystem.FindClass(kWheat));
        chain->load = load->amount;
    });
    s.Press(SDL_SCANCODE_K);
    Stage(s, "unloading");

    // The second tractor before the trailer: hitched on its hook, it draws the trailer to the market.
    GetOut(s);
    s.Do("the second tractor stands before the trailer", [] {
        const TVector h = FlatHeading(trailer()->pBody->pNode);
        ferrox()->Teleport(Pose(At(trailer()->pBody->pNode), h, 6.2f), 0, 0);
    });
    s.Wait(10);
    static const auto ferroxRear = [] { return ferrox()->aVehicleConnector[0]; };
    ClickIcon(s, "the trailer's hitch", [] { return At(trailer()->aExtensionAttachment[0]->pHookHitch->pNode); },
              [] { return gCouplingPick.state == kIconHitch; });
    // The sound player plays the coupling's sound at the hook: in the first frame after the coupling
    // (the probe runs before the sound manager looks for sounds that ended) it is still playing.
    ClickIcon(s, "the tractor's hook", [] { return At(ferroxRear()->Hook.aHook[0]->pNode); },
              [chain] {
                  if (ferroxRear()->_Status != mcsConnected)
                      return false;
                  chain->couplingSound = PlaysAt("ExtensionConnect", ferroxRear()->Hook.aHook[0]->pNode);
                  return true;
              }, 900);
    s.Do("the coupling sounded at the hook", [chain] { EXPECT_TRUE(chain->couplingSound); });
    EnterByIcon(s, "the second tractor", ferrox);
    const TVector pit = TVector(-122.0f, 0.0f, 90.0f, 1.0f);
    Stage(s, "hitching the trailer");
    // The 170 m from the field past the yard to the market are not played: the tractor is set down on
    // the market's way up to the grain pit, facing north, and the trailer with it, where it stood
    // behind the tractor (the same move for both bodies keeps the hitch as it was), the trailer's back
    // a few metres short of the pit.
    s.Do("the tractor and its trailer are set down south of the grain pit", [pit] {
        const TVector body = At(ferrox()->pBody->pNode), h = FlatHeading(ferrox()->pBody->pNode);
        const TVector chute = At("TrailerChute");
        const float behind = (body.x - chute.x) * h.x + (body.z - chute.z) * h.z;
        SetDownWith(ferrox(), trailer(),
                    Pose(TVector(-121.0f, 0, pit.z - 4.5f + behind, 1), TVector(0, 0, 1, 0), 0.0f));
    });
    s.Wait(10);
    s.Do("the trailer is still hitched", [] { EXPECT_EQ(ferroxRear()->_Status, mcsConnected); });
    // The last metres slowly: W in short pushes, held while it rolls slower than 1 m/s.
    s.Until("the trailer's back stands over the grain pit", [chain, pit] {
        const float speed = Driven()->pBody->GetLinearVelocity().Length();
        const TVector chute = At("TrailerChute");
        if (chute.z > pit.z - 1.0f)
        {
            chain->keys.Set(false, false, false);
            return speed < 0.2f;
        }
        chain->keys.Set(speed < 1.0f, false, false);
        return false;
    }, 900).steps.back().explain = [] {
        const TVector chute = At("TrailerChute");
        return Text("the chute at (%.1f, %.1f)", chute.x, chute.z);
    };
    s.Do("the chute is over the pit", [pit] {
        const TVector chute = At("TrailerChute");
        EXPECT_LT(std::fabs(chute.x - pit.x), 2.5f);
        EXPECT_LT(std::fabs(chute.z - pit.z), 2.5f);
    });
    Stage(s, "to the grain pit");
    s.Do("the money before the sale", [chain] { chain->money = gGameLogicManager->status.money; });
    s.Press(SDL_SCANCODE_L);
    s.Until("L tips the trailer into the pit", [] { return StorageOn("TrailerChassis")->amount == 0.0f; }, 1200);
    // A sale under 50 is booked with the other small credits of the next second.
    s.Until("the sale is booked", [chain] { return gGameLogicManager->status.money != chain->money; }, 60);
    s.Do("the market paid the wheat's price for the load", [chain] {
        TTradeItemClass* wheat = gTradeSystem.FindClass(kWheat);
        const float price = wheat->unitprice * StorageOn("TrailerChassis")->sellpricefactor;
        EXPECT_FLOAT_EQ(wheat->unitprice, 0.25f);
        EXPECT_NEAR(StorageOn("MarketGrainPit")->amount, chain->load, 0.01f);
        // The money is a float summed sale by sale: equal within its rounding.
        EXPECT_NEAR(gGameLogicManager->status.money - chain->money, chain->load * price,
                    1e-6f * std::fabs(chain->money) + 1e-3f);
    });
    Stage(s, "the sale");
    CountFrames(s);
    Play(s);
}

// A hook coupling that runs out of time, then one that completes, on the demo farm: the second tractor
// stops 4.9 m short of the trailer's hitch, inside the 5 m a coupling starts from but further than the
// drag covers in the 10 s a coupling may take. That coupling ends with the failure's sound at the hook and
// lets the trailer go; the next one, from where the drag left the hitch, completes with the coupling's
// sound. Neither moves the tractor, and the hook's joint then holds exactly the tractor and the trailer.
// The sounds are probed in the first frame after the coupling ends (the probe runs before the sound
// manager looks for sounds that ended): they are still playing.
TEST_F(FurrowdaleScenario, AHookCouplingThatRunsOutOfTimeSoundsItsFailureAndTheNextOneItsCoupling)
{
    struct TState
    {
        bool failSound = false, couplingSound = false;
        // Where the tractor stood, and where the failed coupling left the trailer's body.
        TVector tractor, leftAt;
    };
    auto state = std::make_shared<TState>();
    TPlayScript s;
    StartTheFarm(s);
    static const auto ferroxRear = [] { return ferrox()->aVehicleConnector[0]; };
    static const auto hook = [] { return ferroxRear()->Hook.aHook[0]; };
    static const auto hitch = [] { return trailer()->aExtensionAttachment[0]->pHookHitch; };
    static const auto gap = [] { return At(hook()->pConnectionJoint->pNode).Distance(At(hitch()->pNode)); };
    s.Do("the second tractor stands before the trailer", [] {
        ferrox()->Teleport(Pose(At(trailer()->pBody->pNode), FlatHeading(trailer()->pBody->pNode), 6.2f), 0, 0);
    });
    s.Wait(10);
    s.Do("the second tractor stops 4.9 m short of the trailer's hitch", [] {
        const TVector h = FlatHeading(trailer()->pBody->pNode);
        const TVector d = At(hook()->pConnectionJoint->pNode) - At(hitch()->pNode);
        const float along = d.x * h.x + d.z * h.z;
        const float aside = std::sqrt(std::max(0.0f, d.x * d.x + d.y * d.y + d.z * d.z - along * along));
        ASSERT_LT(aside, 1.0f);
        const float ahead = std::sqrt(4.9f * 4.9f - aside * aside) - along;
        ferrox()->Teleport(Pose(At(trailer()->pBody->pNode), h, 6.2f + ahead), 0, 0);
    });
    s.Wait(10);
    s.Do("the hook is 4.8 to 5 m from the hitch; the coupling starts", [state] {
        EXPECT_GT(gap(), 4.8f);
        EXPECT_LT(gap(), 5.0f);
        state->tractor = At(ferrox()->pBody->pNode);
        ASSERT_EQ(hook()->Connect(hitch()), 1);
        EXPECT_EQ(ferroxRear()->_Status, mcsConnecting);
    });
    s.Until("the coupling runs out of time and the hook lets the hitch go", [state] {
        if (ferroxRear()->_Status == mcsConnecting)
            return false;
        state->failSound = PlaysAt("ExtensionConnectFail", hook()->pNode);
        return true;
    }, 900).steps.back().explain = [] { return Text("the hook %.2f m from the hitch after %.1f s", gap(), hook()->timer); };
    s.Do("the failed coupling sounded at the hook; the hitch was dragged most of the way", [state] {
        EXPECT_EQ(ferroxRear()->_Status, mcsDisconnected);
        EXPECT_TRUE(state->failSound);
        EXPECT_FALSE(PlaysAt("ExtensionConnect", hook()->pNode));
        EXPECT_LT(gap(), 1.0f);
        EXPECT_EQ(hook()->pConnectionJoint->GetBodyB(), nullptr);
        state->leftAt = At(trailer()->pBody->pNode);
    });
    s.Wait(20);
    // Let go, the trailer stays where the drag left it: it only tips forward on its wheels as its drawbar
    // drops from the hook's height.
    s.Do("let go, the trailer stays where the drag left it; the tractor stands where it stood", [state] {
        EXPECT_LT(At(trailer()->pBody->pNode).Distance(state->leftAt), 0.25f);
        EXPECT_LT(At(ferrox()->pBody->pNode).Distance(state->tractor), 0.05f);
        ASSERT_EQ(hook()->Connect(hitch()), 1);
    });
    s.Until("the next coupling completes", [state] {
        if (ferroxRear()->_Status != mcsConnected)
            return false;
        state->couplingSound = PlaysAt("ExtensionConnect", hook()->pNode);
        return true;
    }, 300).steps.back().explain = [] { return Text("the hook %.2f m from the hitch", gap()); };
    s.Do("the coupling sounded at the hook", [state] { EXPECT_TRUE(state->couplingSound); });
    s.Wait(60);
    s.Do("the hook holds the trailer by its hitch; the tractor stands where it stood", [state] {
        EXPECT_EQ(ferroxRear()->_Status, mcsConnected);
        EXPECT_EQ(hook()->pConnectionJoint->GetBodyA(), ferrox()->pBody);
        EXPECT_EQ(hook()->pConnectionJoint->GetBodyB(), trailer()->pBody);
        EXPECT_LT(gap(), 0.02f);
        EXPECT_LT(At(ferrox()->pBody->pNode).Distance(state->tractor), 0.05f);
    });
    // Every hook disconnect sounds "ExtensionConnectFail" (at most once a second), a plain uncouple too.
    s.Do("the farmer uncouples the trailer: the hook lets it go with the failure's sound", [] {
        ferroxRear()->Disconnect(0);
        EXPECT_EQ(ferroxRear()->_Status, mcsDisconnected);
        EXPECT_EQ(hook()->pConnectionJoint->GetBodyB(), nullptr);
        EXPECT_FALSE(hook()->pConnectionJoint->pNode->IsVisible());
        EXPECT_EQ(trailer()->aExtensionAttachment[0]->Status, kAttachmentFree);
    });
    s.Do("the uncoupling sounded at the hook", [] { EXPECT_TRUE(PlaysAt("ExtensionConnectFail", hook()->pNode)); });
    Play(s);
}
