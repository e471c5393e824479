/*
 * Implements console commands that act on the running game through the game logic manager and a
 * few global systems. A command first asks Runs, or login its own flag check, and then validates
 * parameters, finds its target and changes it; the result is 0 whether or not anything happened,
 * so failures show only as console or log messages. Shared helpers pick the target: the driven
 * vehicle, its first implement, a storage, or a point hit by a ray from the camera. gCheating is
 * the one state the commands share, written by login and read by Runs. Commands that create items
 * or machines also offer name completion from the level's lists.
 */
#include "farm/gamelogic/cheats/cheats.h"

#include <algorithm>
#include <cstring>

#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "core/system/text.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/dynamicterrain/fields/foragesystem.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/economy/trade.h"
#include "farm/gamelogic/economy/tradeitem.h"
#include "farm/gamelogic/economy/tradestorage.h"
#include "farm/gamelogic/farmrules/garden.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/ground.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinerysystem.h"
#include "farm/gamelogic/machinery/shopitem.h"
#include "farm/gamelogic/nodesearch.h"
#include "farm/gamelogic/showroom/showroom.h"
#include "farm/gamelogic/workers/aisystem.h"

// Starts at 0, so gated commands do nothing until a login succeeds. Only cheating_login writes it
// here.
int32_t gCheating = 0;


namespace
{
// The hash of the name that logs in: a constant of the build, so that no setting lets another name in.
constexpr uint32_t kLoginHash = 0x3b17d4e5u;
constexpr float kCameraRayLength = 10000.0f;
constexpr float kPickRayLength = 1000.0f;
constexpr uint32_t kPickMask = 2;
constexpr int kForageRadius = 20;
constexpr float kForageSpacing = 1.5f;
constexpr float kForageProbeHeight = 20.0f;

const TName kCheatingReason("locaMsgCheating");
const TName kClear("clear");
const char* const kDefaultItemClass = "plantproduct.grain.corn";
const TName kHay("plantproduct.cut.hay");
const TName kStraw("plantproduct.cut.straw");
const TName kGrass("plantproduct.cut.grass");

TGameLogicManager* Game()
{
    return gGameLogicManager;
}

// Execution pass and, for gated commands, the cheat flag.
bool Runs(int flag, bool gated)
{
    // Call this before Game(), Driven() or PlayerOnFoot(): the last term proves that the manager
    // exists, and those helpers use it without a check of their own.
    return flag == 0 && (!gated || gCheating != 0) && Game();
}

// The camera ray: 10,000 units from the render camera along its view axis against the terrain.
bool CameraRay(TVector* hit)
{
    if (!gCameraManager || !gCameraManager->GetRenderCamera())
        return false;
    // Row 2 of the camera matrix is the view axis. It is normalized so that the segment length is
    // in world units whatever scale the matrix carries.
    const TMatrix& camera = gCameraManager->GetRenderCameraMatrix();
    const TVector from = camera.GetTranslation();
    const TVector direction = camera.GetRow(2).GetNormalized();
    if (!gDynamicTerrainManager)
        return false;
    const TTerrainSegment segment{from, {direction.x, direction.y, direction.z}, kCameraRayLength};
    return gDynamicTerrainManager->RayCast(segment, hit) != 0;
}

// Places something at a point with identity rotation, so what is created there ignores the way the
// camera faces.
TMatrix At(const TVector& point)
{
    TMatrix matrix = TMatrix::cIdentity;
    matrix.SetTranslation(point);
    return matrix;
}

// The level's objects of a class, as the game logic manager holds them.
template <class T, class TArray>
T* At(TArray& objects, int i)
{
    // The cast is unchecked: T must be the class that the given list really holds.
    return reinterpret_cast<T*>(objects[i]);
}

// TGameLogicManager::FindTradeItemClass: the first of the level's item classes with that name, or null.
TTradeItemClass* FindTradeItemClass(const char* name)
{
    // The text becomes a TName once, before the loop, and the entries are then compared as names.
    const TName wanted(name, 0);
    for (int i = 0; i < Game()->aTradeItemClass.count; ++i)
        if (At<TTradeItemClass>(Game()->aTradeItemClass, i)->Name == wanted)
            return At<TTradeItemClass>(Game()->aTradeItemClass, i);
    return nullptr;
}

TGameVehicle* Driven()
{
    return reinterpret_cast<TGameVehicle*>(Game()->pVehicle);
}

// The driven vehicle, else the machine shown in the showroom.
TGameVehicle* VehicleOrShown()
{
    // The showroom counts only while it is active and nobody drives. The result can be null, so
    // callers test it.
    return Driven() ? Driven() : gShowRoom.active ? gShowRoom.GetVehicle() : nullptr;
}

// The implement coupled to the first connector that holds one.
TGameVehicleExtension* Implement(TGameVehicle* vehicle)
{
    // Connector order decides: with implements on connectors 0 and 2, the one on 0 is returned and
    // the other is never seen by fill and empty.
    for (int i = 0; i < vehicle->aVehicleConnector.count; ++i)
        if (TGameVehicleExtension* e = vehicle->GetCoupledExtension(i))
            return e;
    return nullptr;
}

// A machine's trade storage: the first one in its node tree (the tank, the hopper, the box).
TTradeStorage* FirstStorage(TNode* node)
{
    // The search goes by class name, which is what makes the static_cast valid; both names must
    // stay the same class.
    return static_cast<TTradeStorage*>(__FindObjectBelow(node, TName("TTradeStorage")));
}

// Prefers a storage that an attachment refers to directly and searches the implement's node tree
// only when no attachment has one. Callers handle null as an implement that carries nothing.
TTradeStorage* ImplementStorage(TGameVehicleExtension* implement)
{
    for (int i = 0; i < implement->aExtensionAttachment.count; ++i)
        if (implement->aExtensionAttachment[i] && implement->aExtensionAttachment[i]->pTradeStorage)
            return implement->aExtensionAttachment[i]->pTradeStorage;
    return FirstStorage(implement->GetNode());
}

TFPPlayer* PlayerOnFoot()
{
    return reinterpret_cast<TFPPlayer*>(Game()->pPlayer);
}

// Completion over the level's objects of a class whose name holds the typed part: the line with the
// name and a blank, and the object's description.
template <class T, class TArray, class TNameOf, class TDescribe>
void CompleteNames(const char* prefix, const char* word, TCompletionList* candidates, TCompletionList* descriptions,
                   TArray TGameLogicManager::*array, TNameOf nameOf, TDescribe describe)
{
    // Completion does not pass through Runs, so the manager is checked here. Names are offered
    // whether or not cheating is on.
    if (!Game())
        return;
    TArray& objects = Game()->*array;
    for (int i = 0; i < objects.count; ++i)
    {
        T* object = At<T>(objects, i);
        // The typed word may stand anywhere in the name and case matters. An empty word matches
        // every named object, while a null word matches none.
        const char* name = nameOf(object);
        if (!name || !word || !strstr(name, word))
            continue;
        // Each match adds one candidate and then one description, so both lists stay in step by
        // index. A describe callback must therefore add exactly one entry.
        __AddCompletion(candidates, "%s%s ", prefix, name);
        describe(object, descriptions);
    }
}
}  // namespace

int __ForageTint(const uint8_t sample[16], TColor* tint)
{
    // Any of bits 4 to 6 in byte 2 rules the spot out. On every 0 result tint is left unwritten,
    // so callers may read it only after a 1.
    if (sample[2] & 0x70)
        return 0;
    // From byte 10: five 5-bit layer weights, then the 15-bit colour (red in its lowest bits).
    uint64_t bits = 0;
    // Six bytes are joined with the lowest first, which gives 48 bits. The weights take bits 0 to
    // 24 and the colour bits 25 to 39; the top eight are not used.
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(sample[10 + i]) << (8 * i);
    int dominant = -1;
    float best = 0.0f;
    for (int layer = 0; layer < 5; ++layer)
    {
        // Weights run from 0 to 31 and must exceed one half: 16/31 is 0.516 and counts, 15/31 is
        // 0.484 and does not. On equal weights the lower layer wins, because a later one must be
        // strictly greater.
        const float weight = float((bits >> (5 * layer)) & 31u) * (1.0f / 31.0f);
        if (weight > 0.5f && (dominant < 0 || weight > best))
        {
            dominant = layer;
            best = weight;
        }
    }
    // White stays the base when no layer passes one half, so mixed ground still gets a tint from
    // its colour alone.
    TColor base(1.0f, 1.0f, 1.0f, 1.0f);
    if (dominant == 0)
        base = TColor(1.0f, 0.8f, 0.6f, 1.0f);
    else if (dominant == 1)
        base = TColor(0.8f, 0.8f, 0.8f, 1.0f);
    else if (dominant >= 2)
        return 0;
    const uint32_t color = uint32_t(bits >> 25) & 0x7FFFu;
    // A channel value of 16 comes out at about 1.0 and the highest, 31, at about 1.95, so a tint
    // may be brighter than 1. With layer 0 dominant and all three channels at 16, the result is
    // about (1.0, 0.8, 0.6).
    const float scale = 8.0f / 127.5f;
    *tint = TColor(base.r * float(color & 31u) * scale, base.g * float((color >> 5) & 31u) * scale,
                   base.b * float((color >> 10) & 31u) * scale, 1.0f);
    return 1;
}

// Needs no loaded game, hence its own flag check in place of Runs.
ONDA_COMMAND(cheating_login, "", "", 0)
{
    if (flag != 0 || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    // Compares name hashes, not text. Any other name sets the flag back to 0, so a failed login
    // also switches cheating off.
    gCheating = uint32_t(instruction->parameter[0].value) == kLoginHash ? 1 : 0;
    return 0;
}

// Not gated: it works without a login.
ONDA_COMMAND(cheating_nextday, "", "", 0)
{
    if (!Runs(flag, false))
        return 0;
    // Without a parameter one day passes. Each day is a full NextDay call, so 3 runs the day
    // change three times; 0 or a negative number does nothing.
    const int days = instruction->parameterCount == 0 ? 1 : instruction->GetInt(0);
    for (int i = 0; i < days; ++i)
        Game()->status.NextDay();
    return 0;
}

ONDA_COMMAND(cheating_sethour, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    // Only the wanted hour is stored here; the clock itself is not changed by this command.
    Game()->timeSkipHour = instruction->GetInt(0);
    return 0;
}

ONDA_COMMAND(cheating_money, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    const float amount = instruction->GetFloat(0);
    TGameStatus& status = Game()->status;
    // Exactly -1 is a special value that spends the whole current balance. Any other amount,
    // including other negative ones, goes to AddMoney.
    if (amount == -1.0f)
        status.SpendMoney(status.money, kClear, kClear);
    else
        status.AddMoney(amount, kCheatingReason, kCheatingReason, 0);
    return 0;
}

// Resets the driven vehicle's body and wheels only. Coupled implements keep their dirt, and a
// showroom machine is not touched.
ONDA_COMMAND(cheating_wash, "", "", 0)
{
    if (!Runs(flag, true) || !Driven())
        return 0;
    Driven()->vehicledirt = 0.0f;
    for (float& dirt : Driven()->aWheelDirt)
        dirt = 0.0f;
    return 0;
}

ONDA_COMMAND(cheating_dirt, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    TGameVehicle* vehicle = VehicleOrShown();
    if (!vehicle)
        return 0;
    // The parameter is a percentage: 50 becomes 0.5 for the body, every wheel and every implement.
    // Values outside 0 to 100 are not clamped.
    const float dirt = instruction->GetFloat(0) * 0.01f;
    vehicle->vehicledirt = dirt;
    for (float& part : vehicle->aWheelDirt)
        part = dirt;
    // The appearance is refreshed after the body and wheel values are set, so that it is built
    // from the new ones.
    vehicle->UpdateAppearance();
    // Walks all connectors instead of using Implement(), which would stop at the first coupled
    // implement.
    for (int i = 0; i < vehicle->aVehicleConnector.count; ++i)
        if (TGameVehicleExtension* implement = vehicle->GetCoupledExtension(i))
        {
            implement->dirt = dirt;
            implement->UpdateAppearance();
        }
    return 0;
}

ONDA_COMMAND(cheating_refuel, "", "", 0)
{
    if (Runs(flag, true) && Driven())
        Driven()->Fuel = Driven()->FuelCapacity;
    return 0;
}

ONDA_COMMAND(cheating_nofuel, "", "", 0)
{
    if (Runs(flag, true) && Driven())
        Driven()->Fuel = 0.0f;
    return 0;
}

ONDA_COMMAND(cheating_empty, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    TGameVehicle* vehicle = Driven();
    if (!vehicle)
    {
        gCommandManager->PrintError("vehicle not active");
        return 0;
    }
    // Implement and vehicle are emptied independently: a missing implement or storage on one side
    // does not keep the other from being cleared.
    if (TGameVehicleExtension* implement = Implement(vehicle))
        if (TTradeStorage* storage = ImplementStorage(implement))
            storage->Clear();
    if (TTradeStorage* storage = FirstStorage(vehicle->GetNode()))
        storage->Clear();
    return 0;
}

ONDA_COMMAND(cheating_fill, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    const float amount = instruction->GetFloat(0);
    // The item is resolved before the vehicle, so a bad name is reported even when nobody is
    // driving.
    TTradeItemClass* itemClass =
        FindTradeItemClass(instruction->parameterCount > 1 ? instruction->GetText(1) : kDefaultItemClass);
    if (!itemClass)
    {
        gCommandManager->PrintError("invalid item (plantproducts.grain.corn is used)");
        // An unknown item does not end the command: the fill goes on with the default class and
        // stops only if the level lacks that too.
        itemClass = FindTradeItemClass(kDefaultItemClass);
        if (!itemClass)
        {
            gCommandManager->PrintError("default item plantproducts.grain.corn not found");
            return 0;
        }
    }
    TGameVehicle* vehicle = Driven();
    if (!vehicle)
    {
        gCommandManager->PrintError("vehicle not active");
        return 0;
    }
    if (TGameVehicleExtension* implement = Implement(vehicle))
    {
        TTradeStorage* storage = ImplementStorage(implement);
        // An implement without a storage ends the fill.
        if (!storage)
            return 0;
        storage->AddAmount(itemClass, amount);
    }
    // The vehicle's own storage is given the same amount again, not a remainder. With 500 typed,
    // 500 is added to the implement's storage and 500 to the vehicle's.
    if (TTradeStorage* storage = FirstStorage(vehicle->GetNode()))
        storage->AddAmount(itemClass, amount);
    return 0;
}

ONDA_COMMAND(cheating_machineaction, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    TGameVehicle* vehicle = VehicleOrShown();
    if (!vehicle)
        return 0;
    // Keeps the count between 0 and kMachineActions before it is used as an index limit; single
    // entries may still be null and are skipped.
    const int count = vehicle->aMachineAction.count < 0 ? 0 : std::min(vehicle->aMachineAction.count, int(kMachineActions));
    // Without a parameter the command only prints the action names, which are the words it
    // accepts.
    if (instruction->parameterCount == 0)
    {
        for (int i = 0; i < count; ++i)
            if (TMachineAction* action = vehicle->aMachineAction[i])
                gCommandManager->Print("%s", action->name.GetString());
        return 0;
    }
    const TName wanted = instruction->parameter[0];
    // The loop does not stop at a match, so every action that shares the name is triggered.
    for (int i = 0; i < count; ++i)
        if (TMachineAction* action = vehicle->aMachineAction[i]; action && action->name == wanted)
            action->Control(1, 2, nullptr, 0);
    return 0;
}

ONDA_COMMAND(cheating_field, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    // Fields are looked up by UTF-16 name while the command text is UTF-8. The conversion never
    // needs more units than the source had bytes, so a buffer of token size is enough.
    char16_t name[kCommandTokenSize];
    __Utf8ToUtf16(name, kCommandTokenSize, instruction->GetText(0));
    // A missing AI system ends in the same message as an unknown name. A field that was found
    // therefore proves that gAISystem can be used below.
    TAIField* field = gAISystem ? gAISystem->FindField(name) : nullptr;
    if (!field)
    {
        gCommandManager->PrintError("'%s': undefined field", instruction->GetText(0));
        return 0;
    }
    // The optional parameters are positional: stage, crop, value. To give a value, the stage and
    // the crop must be typed as well.
    const int stage = instruction->parameterCount > 1 ? instruction->GetInt(1) : 0;
    // The 32 extra characters hold the 19 of the fixed prefix and the terminator. Typing "barley"
    // gives "plantproduct.grain.barley".
    char crop[kCommandTokenSize + 32];
    FormatString(crop, "plantproduct.grain.%s", instruction->parameterCount > 2 ? instruction->GetText(2) : "wheat");
    const int value = instruction->parameterCount > 3 ? instruction->GetInt(3) : 0;
    gAISystem->QueueFieldJob(field, 0, stage, TName(crop), value);
    return 0;
}

// Declared as a class, unlike the simple commands, because it also overrides Complete. It runs
// without a login.
ONDA_COMMAND_CLASS(cheating_createitem)
void Complete(const char* prefix, int, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override;
ONDA_COMMAND_END(cheating_createitem, "", "", 0)

int TCommandcheating_createitem::Execute(TCommandInstruction* instruction, int flag)
{
    if (!Runs(flag, false) || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera)
        return 0;
    // This ray starts at the screen centre and is cast against the game dynamics, not the terrain
    // as in CameraRay, so the hit need not be on the ground.
    const TPickRay ray = camera->ScreenCenterToWorld(kPickRayLength);
    TGameRayHit hit;
    if (!gGameDynamics->RayCast(ray.origin, TVector(ray.direction[0], ray.direction[1], ray.direction[2], 0.0f),
                                ray.distance, kPickMask, nullptr, &hit))
        return 0;
    // The class is looked up after the ray, so a ray that hits nothing ends silently, even when
    // the name is wrong.
    TTradeItemClass* itemClass = FindTradeItemClass(instruction->GetText(0));
    if (!itemClass)
    {
        gCommandManager->PrintError("'%s': invalid trade class", instruction->GetText(0));
        return 0;
    }
    gTradeSystem.CreateItem(itemClass->Name, At(hit.point), 1, 1, -1);
    return 0;
}

void TCommandcheating_createitem::Complete(const char* prefix, int, const char* word, TCompletionList* candidates,
                                           TCompletionList* descriptions)
{
    // The description beside each class name is its unit price with one decimal.
    CompleteNames<TTradeItemClass>(
        prefix, word, candidates, descriptions, &TGameLogicManager::aTradeItemClass,
        [](TTradeItemClass* itemClass) { return itemClass->Name.GetString(); },
        [](TTradeItemClass* itemClass, TCompletionList* list) { __AddCompletion(list, "%.1f", double(itemClass->unitprice)); });
}

ONDA_COMMAND_CLASS(cheating_createmachine)
void Complete(const char* prefix, int, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override;
ONDA_COMMAND_END(cheating_createmachine, "", "", 0)

int TCommandcheating_createmachine::Execute(TCommandInstruction* instruction, int flag)
{
    if (!Runs(flag, true) || instruction->parameterCount == 0)
        return 0;
    // The terrain is hit first: when the camera looks at no ground, nothing is created and the
    // name is not looked up.
    TVector hit;
    if (!CameraRay(&hit))
        return 0;
    // Room for two tokens, the blank between them and the terminator. A shop name with one blank
    // arrives as two parameters and is joined again here; a third parameter is ignored.
    char name[2 * kCommandTokenSize + 2];
    if (instruction->parameterCount == 1)
        FormatString(name, "%s", instruction->GetText(0));
    else
        FormatString(name, "%s %s", instruction->GetText(0), instruction->GetText(1));
    TMachineShopItem* item = FindShopItem(TName(name, 0));
    if (!item)
    {
        LogError("TCommandcheating_createmachine::Execute", "'%s': undefined machine shop item", name);
        return 0;
    }
    // The selection is made on the shared shop item, not on a copy, so it has to come before
    // CreateMachine, which receives that item.
    item->SelectOption(0);
    // Passed to CreateMachine by address; the command does not read it afterwards.
    int slot = -1;
    MachinerySystem.CreateMachine(At(hit), *item, 5, &slot);
    return 0;
}

void TCommandcheating_createmachine::Complete(const char* prefix, int, const char* word, TCompletionList* candidates,
                                              TCompletionList* descriptions)
{
    // The description beside each shop item's name is its model.
    CompleteNames<TMachineShopItem>(
        prefix, word, candidates, descriptions, &TGameLogicManager::aMachineShopItem,
        [](TMachineShopItem* item) { return item->name.GetString(); },
        [](TMachineShopItem* item, TCompletionList* list) { __AddCompletion(list, "%s", item->model.GetString()); });
}

ONDA_COMMAND(cheating_createforage, "", "", 0)
{
    if (!Runs(flag, false) || !gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    const int type = instruction->GetInt(0);
    // 1 is hay, 2 is straw, and every other number is grass.
    const TName kind = type == 1 ? kHay : type == 2 ? kStraw : kGrass;
    const int r = instruction->parameterCount > 1 ? instruction->GetInt(1) : kForageRadius;
    // The work grows with the square of the radius: the default 20 gives 40 x 40 = 1,600 probes,
    // the limit 500 gives 1,000,000. A radius of 0 or less passes this test, but the loops then do
    // not run.
    if (r > kCheatForageMaxRadius)
    {
        gCommandManager->PrintError("radius %d is too large (at most %d)", r, int(kCheatForageMaxRadius));
        return 0;
    }
    // The grid is centred on the camera, not on the point it looks at; without a camera manager it
    // is centred on the world origin.
    const TVector camera = gCameraManager ? gCameraManager->GetCameraMatrix().GetTranslation() : TVector::cZero;
    for (int i = -r; i < r; ++i)
        for (int j = -r; j < r; ++j)
        {
            // The factor is 1/2^33, so a 32-bit random number becomes an offset from 0 to 0.5. It
            // breaks up the grid, yet with 1.5 spacing neighbours stay at least about 1 unit apart
            // along their axis.
            const float u1 = float(double(gRandom.GetUInt()) * (1.0 / 8589934592.0));
            const float u2 = float(double(gRandom.GetUInt()) * (1.0 / 8589934592.0));
            const TVector at(camera.x + float(j) * kForageSpacing + u1, camera.y + kForageProbeHeight,
                             camera.z + float(i) * kForageSpacing + u2, 1.0f);
            // A cell is skipped when there is no terrain below the probe, no sample, or a ground
            // that __ForageTint refuses. The tint is read only when that call answered 1.
            TTerrainSurface surface{};
            TColor tint;
            if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(at, &surface, 0, 0, 0) ||
                !surface.sample || !__ForageTint(reinterpret_cast<const uint8_t*>(surface.sample), &tint))
                continue;
            // The heap sits at the surface height that was found, not at the probe's height, which
            // is 20 above the camera.
            if (gForageSystem)
                gForageSystem->CreateForageAt(TVector(surface.x, surface.height, surface.z, 1.0f), kind, 1.0f,
                                              TVector(tint.r, tint.g, tint.b, tint.a));
        }
    return 0;
}

ONDA_COMMAND(cheating_garden_seed, "", "", 0)
{
    if (!Runs(flag, true) || instruction->parameterCount < 1)
        return 0;
    TFPPlayer* player = PlayerOnFoot();
    TNode* body = player ? player->GetBodyNode() : nullptr;
    if (!body)
        return 0;
    const TVector at = body->GetWorldMatrix().GetTranslation();
    // Looks for the nearest empty bed. Planted beds and beds without a node are passed over, so a
    // planted bed close by does not hide an empty one slightly farther off.
    TGardenBed* nearest = nullptr;
    float distance = 10.0f;
    for (int i = 0; i < Game()->aGardenBed.count; ++i)
    {
        TGardenBed* bed = At<TGardenBed>(Game()->aGardenBed, i);
        if (bed->Stage != kBedEmpty || !bed->pNode)
            continue;
        const float d = bed->pNode->GetWorldMatrix().GetTranslation().Distance(at);
        // The limit shrinks with each hit, and of two beds at the same distance the later one
        // wins.
        if (d <= distance)
        {
            distance = d;
            nearest = bed;
        }
    }
    // The parameter is an index into the level's garden crops, starting at 0. The search reaches
    // 10 units but planting needs 3 or less: a nearest bed at 4 units is found and then refused
    // without a message.
    const int crop = instruction->GetInt(0);
    if (!nearest || distance > 3.0f || crop < 0 || crop >= Game()->aGardenCrop.count)
        return 0;
    nearest->Plant(At<TGardenCrop>(Game()->aGardenCrop, crop));
    return 0;
}

ONDA_COMMAND(cheating_garden_growall, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    // Ripen is called on every bed whatever its stage, so any stage rule must be kept inside
    // Ripen.
    for (int i = 0; i < Game()->aGardenBed.count; ++i)
        At<TGardenBed>(Game()->aGardenBed, i)->Ripen();
    return 0;
}

ONDA_COMMAND(cheating_garden_harvestall, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    // Only matured beds are harvested; all other stages are left as they are.
    for (int i = 0; i < Game()->aGardenBed.count; ++i)
        if (At<TGardenBed>(Game()->aGardenBed, i)->Stage == kBedMatured)
            At<TGardenBed>(Game()->aGardenBed, i)->Harvest();
    return 0;
}

ONDA_COMMAND(cheating_teleport_player, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    TFPPlayer* player = PlayerOnFoot();
    TNode* body = player ? player->GetBodyNode() : nullptr;
    TVector hit;
    if (!body || !CameraRay(&hit))
        return 0;
    // Copies the whole body matrix and replaces just the position, so the player keeps the
    // direction it faced.
    TMatrix matrix = body->GetWorldMatrix();
    matrix.SetTranslation(hit);
    player->SetWorldMatrix(matrix);
    // The switch goes through the command line, as if typed, and comes last because the target
    // point was taken from the render camera.
    gCommandManager->ExecuteLine("set camera.enable 0");
    return 0;
}

ONDA_COMMAND(cheating_cleanup, "", "", 0)
{
    // Runs also demands a game logic manager, although the call goes to gGame.
    if (Runs(flag, true))
        gGame.Cleanup();
    return 0;
}
