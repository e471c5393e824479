/*
 * Console commands that change the running game for testing: time, money, the driven vehicle,
 * fields, spawned objects, garden beds and the player's position. A command first passes Runs,
 * which wants the execution pass, an existing game logic manager and, for gated commands, the flag
 * that cheating_login sets. It then reads its parameters, finds its target by name, by camera ray
 * or from the manager, and hands the change to the game status or to one of the gCoreSeams
 * services. Every command returns 0 whether it acted or not, so a refusal shows at most as a
 * printed or logged error. The next day, item and forage commands work without a login.
 */
#include "farm/gamelogic/cheats.h"

#include <cstring>

#include "core/system/format.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "core/system/text.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "engine/system/node.h"
#include "farm/gamelogic/coreseams.h"
#include "farm/gamelogic/fpplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/ground.h"
#include "farm/gamelogic/gamedynamics.h"
#include "farm/gamelogic/gameflow.h"
#include "farm/gamelogic/gamelogic.h"

// Written by cheating_login and read by Runs. It holds the result of the latest login, so a failed
// attempt after a good one switches the gated commands off again.
int32_t gCheating = 0;

// The name whose hash logs in, kept as a setting (the build's own value is its default).
ONDA_VARIABLE(cheating_login_hash, TVariableValue::Hex(0x3b17d4e5), 0, "cheat login name hash") {}

namespace
{
constexpr float kCameraRayLength = 10000.0f;
constexpr float kPickRayLength = 1000.0f;
constexpr uint32_t kPickMask = 2;
// Counted in grid steps, not in world units: with the spacing of 1.5, a radius of 20 reaches about
// 30 units to each side.
constexpr int kForageRadius = 20;
constexpr float kForageSpacing = 1.5f;
constexpr float kForageProbeHeight = 20.0f;

const TName kCheatingReason("locaMsgCheating");
const TName kClear("clear");
const char* const kDefaultItemClass = "plantproduct.grain.corn";
const TName kHay("plantproduct.cut.hay");
const TName kStraw("plantproduct.cut.straw");
const TName kGrass("plantproduct.cut.grass");

// Finds the setting declared above by its name, so the two strings must stay equal.
TDeferredVariable sLoginHash("cheating_login_hash");

// Can be null. Commands may follow the pointer without a test only because Runs has checked it;
// code that runs outside Runs, such as the completion, has to test it itself.
TGameLogicManager* Game()
{
    return gGameLogicManager;
}

// Execution pass and, for gated commands, the cheat flag.
bool Runs(int flag, bool gated)
{
    // With gCheating at 0, an ungated command passes on flag 0 and a gated one stops here. The
    // manager is tested in both cases, which is what lets the commands use Game() freely
    // afterwards.
    return flag == 0 && (!gated || gCheating != 0) && Game();
}

// The camera ray: 10,000 units from the render camera along its view axis against the terrain.
bool CameraRay(TVector* hit)
{
    if (!gCameraManager || !gCameraManager->GetRenderCamera())
        return false;
    const TMatrix& camera = gCameraManager->GetRenderCameraMatrix();
    const TVector from = camera.GetTranslation();
    // The axis is normalized before it is scaled, so a scaled camera matrix does not change the
    // reach of the ray.
    const TVector to = from + camera.GetRow(2).GetNormalized().GetScaled(kCameraRayLength);
    // Callers use the hit point only after a true result.
    return __TerrainRayCast(from, to, hit) != 0;
}

// The rotation stays that of the identity, so whatever is created here stands along the world axes
// however the camera is turned.
TMatrix At(const TVector& point)
{
    TMatrix matrix = TMatrix::cIdentity;
    matrix.SetTranslation(point);
    return matrix;
}

// The first object of one of the game logic manager's arrays with that name, or null.
template <class TArray, class TNameOf>
void* FindByName(TArray TGameLogicManager::*array, TNameOf nameOf, const char* name)
{
    const TName wanted(name, 0);
    TArray& objects = Game()->*array;
    for (int i = 0; i < objects.count; ++i)
        if (nameOf(objects[i]) == wanted)
            return objects[i];
    return nullptr;
}

// TGameLogicManager::FindTradeItemClass.
void* FindTradeItemClass(const char* name)
{
    return FindByName(&TGameLogicManager::aTradeItemClass,
                      [](void* itemClass) { return gCoreSeams.economy->GetTradeClassName(itemClass); }, name);
}

// TGameLogicManager::FindShopItem.
void* FindShopItem(const char* name)
{
    return FindByName(&TGameLogicManager::aMachineShopItem,
                      [](void* item) { return gCoreSeams.machinery->GetShopItemName(item); }, name);
}

// The driven vehicle, else the machine shown in the showroom.
void* VehicleOrShown()
{
    // Null when no vehicle is driven and the showroom has no machine either, so callers test the
    // result.
    return Game()->pVehicle ? static_cast<void*>(Game()->pVehicle) : gCoreSeams.machinery->GetShowRoomMachine();
}

TFPPlayer* PlayerOnFoot()
{
    // The cast checks nothing at run time: pPlayer must really point to a TFPPlayer. Null stays
    // null, and the callers test for it.
    return reinterpret_cast<TFPPlayer*>(Game()->pPlayer);
}

// Completion over the objects of one of the game logic manager's arrays whose name holds the
// typed part: the line with the name and a blank, and the object's description.
template <class TArray, class TNameOf, class TDescribe>
void CompleteNames(const char* prefix, const char* word, TCompletionList* candidates, TCompletionList* descriptions,
                   TArray TGameLogicManager::*array, TNameOf nameOf, TDescribe describe)
{
    // Completion does not go through Runs, so the manager is tested here.
    if (!Game())
        return;
    TArray& objects = Game()->*array;
    for (int i = 0; i < objects.count; ++i)
    {
        const char* name = nameOf(objects[i]);
        // The typed part may stand anywhere in the name and case counts: "corn" finds
        // "plantproduct.grain.corn". An empty word matches every name.
        if (!name || !word || !strstr(name, word))
            continue;
        // Each match adds one line here and one through describe. A describe function has to add
        // exactly one entry, or the descriptions no longer line up with the candidates.
        __AddCompletion(candidates, "%s%s ", prefix, name);
        describe(objects[i], descriptions);
    }
}
}  // namespace

// Turns a 16-byte terrain sample into the colour of a forage heap. A return of 0 means that no
// heap belongs on this ground, and the tint is then left unwritten.
int __ForageTint(const uint8_t sample[16], TColor* tint)
{
    // One set bit among bits 4 to 6 of byte 2 is enough to refuse the spot: 0x10 refuses, 0x8F
    // passes.
    if (sample[2] & 0x70)
        return 0;
    // From byte 10: five 5-bit layer weights, then the 15-bit colour (red in its lowest bits).
    uint64_t bits = 0;
    // Joins bytes 10 to 15 with the lowest byte first, independent of the machine's byte order.
    // Bits 0 to 24 are the weights, bits 25 to 39 the colour, and the last byte goes unused.
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(sample[10 + i]) << (8 * i);
    int dominant = -1;
    float best = 0.0f;
    for (int layer = 0; layer < 5; ++layer)
    {
        const float weight = float((bits >> (5 * layer)) & 31u) * (1.0f / 31.0f);
        // A layer must weigh more than half, which means a raw value of at least 16 (16/31 is
        // 0.516, 15/31 is 0.484). Between equal weights the lower layer stays, as the comparison
        // is strict.
        if (weight > 0.5f && (dominant < 0 || weight > best))
        {
            dominant = layer;
            best = weight;
        }
    }
    TColor base(1.0f, 1.0f, 1.0f, 1.0f);
    // Without a dominant layer the index stays -1 and the base stays white. Layers 2 to 4 refuse
    // the spot, so only layers 0 and 1 have a base colour of their own.
    if (dominant == 0)
        base = TColor(1.0f, 0.8f, 0.6f, 1.0f);
    else if (dominant == 1)
        base = TColor(0.8f, 0.8f, 0.8f, 1.0f);
    else if (dominant >= 2)
        return 0;
    const uint32_t color = uint32_t(bits >> 25) & 0x7FFFu;
    // Makes a channel value of 16 nearly neutral (16 * 8 / 127.5 is about 1.004). The full value
    // 31 gives about 1.95, so a tint can brighten as well as darken and is not limited to 1.
    const float scale = 8.0f / 127.5f;
    *tint = TColor(base.r * float(color & 31u) * scale, base.g * float((color >> 5) & 31u) * scale,
                   base.b * float((color >> 10) & 31u) * scale, 1.0f);
    return 1;
}

ONDA_COMMAND(cheating_login, "", "", 0)
{
    if (flag != 0 || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    // Both sides are cast to unsigned so that the same 32 bits compare equal even if one side is
    // held as a signed number. A mismatch stores 0 and so logs out.
    gCheating = uint32_t(instruction->parameter[0].value) == uint32_t(sLoginHash.GetValue().GetInt()) ? 1 : 0;
    return 0;
}

ONDA_COMMAND(cheating_nextday, "", "", 0)
{
    if (!Runs(flag, false))
        return 0;
    // No parameter means one day; zero or a negative number runs no pass of the loop. NextDay is
    // called once for each day instead of jumping ahead, so its work is done for every day in
    // between.
    const int days = instruction->parameterCount == 0 ? 1 : instruction->GetInt(0);
    for (int i = 0; i < days; ++i)
        Game()->status.NextDay();
    return 0;
}

ONDA_COMMAND(cheating_sethour, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    // Only stores the wanted hour with the manager; the command itself does not move the clock.
    Game()->timeSkipHour = instruction->GetInt(0);
    return 0;
}

ONDA_COMMAND(cheating_money, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    const float amount = instruction->GetFloat(0);
    TGameStatus& status = Game()->status;
    // Exactly -1 stands for emptying the account: with 500 in it, 500 is spent. Any other amount,
    // negative ones included, goes to AddMoney. The exact comparison works because -1 has an exact
    // float form.
    if (amount == -1.0f)
        status.SpendMoney(status.money, kClear, kClear);
    else
        status.AddMoney(amount, kCheatingReason, kCheatingReason, 0);
    return 0;
}

ONDA_COMMAND(cheating_wash, "", "", 0)
{
    if (Runs(flag, true) && Game()->pVehicle)
        gCoreSeams.machinery->SetDirt(Game()->pVehicle, 0.0f);
    return 0;
}

ONDA_COMMAND(cheating_dirt, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckParameters(instruction, 1))
        return 0;
    void* vehicle = VehicleOrShown();
    if (!vehicle)
        return 0;
    // The parameter is a percentage: 50 becomes 0.5.
    const float dirt = instruction->GetFloat(0) * 0.01f;
    TCoreMachinerySeam* machinery = gCoreSeams.machinery;
    machinery->SetDirt(vehicle, dirt);
    // Follows SetDirt so that the look is refreshed from the new value. The cast relies on a
    // showroom machine being a TGameVehicle too, since VehicleOrShown returns either as a plain
    // pointer.
    gGamePlay->UpdateAppearance(static_cast<TGameVehicle*>(vehicle));
    // Coupled implements carry their own dirt and appearance, so each gets the same two steps;
    // empty places are skipped.
    for (int i = 0; i < machinery->GetCoupledCount(vehicle); ++i)
        if (void* implement = machinery->GetCoupled(vehicle, i))
        {
            machinery->SetImplementDirt(implement, dirt);
            machinery->UpdateImplementAppearance(implement);
        }
    return 0;
}

ONDA_COMMAND(cheating_refuel, "", "", 0)
{
    if (Runs(flag, true) && Game()->pVehicle)
        gCoreSeams.machinery->SetFuel(Game()->pVehicle, gCoreSeams.machinery->GetTankCapacity(Game()->pVehicle));
    return 0;
}

ONDA_COMMAND(cheating_nofuel, "", "", 0)
{
    // The value is exactly 0: TSoundPlayer::UpdateVehicles compares the fuel it reads with 0.0f
    // and then stops the vehicle's sounds and drops its sound state.
    if (Runs(flag, true) && Game()->pVehicle)
        gCoreSeams.machinery->SetFuel(Game()->pVehicle, 0.0f);
    return 0;
}

ONDA_COMMAND(cheating_empty, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    void* vehicle = Game()->pVehicle;
    if (!vehicle)
    {
        gCommandManager->PrintError("vehicle not active");
        return 0;
    }
    TCoreMachinerySeam* machinery = gCoreSeams.machinery;
    // The implement and the vehicle can each have a storage. They are cleared independently, so a
    // missing one does not keep the other from being emptied.
    if (void* implement = machinery->GetImplement(vehicle))
        if (void* storage = machinery->GetImplementStorage(implement))
            gCoreSeams.economy->StorageClear(storage);
    if (void* storage = machinery->GetStorage(vehicle))
        gCoreSeams.economy->StorageClear(storage);
    return 0;
}

ONDA_COMMAND(cheating_fill, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    const float amount = instruction->GetFloat(0);
    void* itemClass = FindTradeItemClass(instruction->parameterCount > 1 ? instruction->GetText(1) : kDefaultItemClass);
    // An unknown class name is reported and replaced by the default class, so a mistyped name
    // still fills. Only a missing default ends the command.
    if (!itemClass)
    {
        gCommandManager->PrintError("invalid item (plantproducts.grain.corn is used)");
        itemClass = FindTradeItemClass(kDefaultItemClass);
        if (!itemClass)
        {
            gCommandManager->PrintError("default item plantproducts.grain.corn not found");
            return 0;
        }
    }
    void* vehicle = Game()->pVehicle;
    if (!vehicle)
    {
        gCommandManager->PrintError("vehicle not active");
        return 0;
    }
    TCoreMachinerySeam* machinery = gCoreSeams.machinery;
    if (void* implement = machinery->GetImplement(vehicle))
    {
        void* storage = machinery->GetImplementStorage(implement);
        // An implement without a storage ends the fill.
        if (!storage)
            return 0;
        // The implement and the vehicle below each get the full amount, not a share: 100 adds 100
        // to both storages.
        gCoreSeams.economy->StorageAddAmount(storage, amount, itemClass);
    }
    if (void* storage = machinery->GetStorage(vehicle))
        gCoreSeams.economy->StorageAddAmount(storage, amount, itemClass);
    return 0;
}

ONDA_COMMAND(cheating_machineaction, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    void* vehicle = VehicleOrShown();
    if (!vehicle)
        return 0;
    TCoreMachinerySeam* machinery = gCoreSeams.machinery;
    const int count = machinery->GetMachineActionCount(vehicle);
    // Without a parameter the command lists the names that it accepts for this vehicle.
    if (instruction->parameterCount == 0)
    {
        for (int i = 0; i < count; ++i)
            gCommandManager->Print("%s", machinery->GetMachineActionName(vehicle, i).GetString());
        return 0;
    }
    const TName wanted = instruction->parameter[0];
    // The loop goes on after a match, so several actions with the same name are all triggered.
    for (int i = 0; i < count; ++i)
        if (machinery->GetMachineActionName(vehicle, i) == wanted)
            machinery->ControlMachineAction(vehicle, i, 1.0f, 2);
    return 0;
}

ONDA_COMMAND(cheating_field, "", "", 0)
{
    if (!Runs(flag, true) || !gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    char16_t name[kCommandTokenSize];
    // FindField takes UTF-16 names, while the console delivers UTF-8.
    __Utf8ToUtf16(name, kCommandTokenSize, instruction->GetText(0));
    void* field = gCoreSeams.fields->FindField(name);
    if (!field)
    {
        gCommandManager->PrintError("'%s': undefined field", instruction->GetText(0));
        return 0;
    }
    // The optional parameters are read by position: stage, crop, value. To give a crop, the stage
    // must be typed as well; what is left out becomes 0, wheat and 0.
    const int stage = instruction->parameterCount > 1 ? instruction->GetInt(1) : 0;
    // The extra 32 characters hold the 19 of the prefix and the terminator, so a crop name of full
    // token size still fits.
    char crop[kCommandTokenSize + 32];
    FormatString(crop, "plantproduct.grain.%s", instruction->parameterCount > 2 ? instruction->GetText(2) : "wheat");
    const int value = instruction->parameterCount > 3 ? instruction->GetInt(3) : 0;
    gCoreSeams.fields->QueueFieldJob(field, stage, TName(crop), value);
    return 0;
}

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
    const TPickRay ray = camera->ScreenCenterToWorld(kPickRayLength);
    TGameRayHit hit;
    // The fourth component is 0 because this is a direction and not a point. Without a hit the
    // command ends quietly, before the class name is even looked up.
    if (!gGameDynamics->RayCast(ray.origin, TVector(ray.direction[0], ray.direction[1], ray.direction[2], 0.0f),
                                ray.distance, kPickMask, nullptr, &hit))
        return 0;
    void* itemClass = FindTradeItemClass(instruction->GetText(0));
    if (!itemClass)
    {
        gCommandManager->PrintError("'%s': invalid trade class", instruction->GetText(0));
        return 0;
    }
    gCoreSeams.economy->CreateItem(itemClass, At(hit.point));
    return 0;
}

void TCommandcheating_createitem::Complete(const char* prefix, int, const char* word, TCompletionList* candidates,
                                           TCompletionList* descriptions)
{
    CompleteNames(prefix, word, candidates, descriptions, &TGameLogicManager::aTradeItemClass,
                  [](void* itemClass) { return gCoreSeams.economy->GetTradeClassName(itemClass).GetString(); },
                  [](void* itemClass, TCompletionList* list) {
                      __AddCompletion(list, "%.1f", double(gCoreSeams.economy->GetTradeClassValue(itemClass)));
                  });
}

ONDA_COMMAND_CLASS(cheating_createmachine)
void Complete(const char* prefix, int, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override;
ONDA_COMMAND_END(cheating_createmachine, "", "", 0)

int TCommandcheating_createmachine::Execute(TCommandInstruction* instruction, int flag)
{
    if (!Runs(flag, true) || instruction->parameterCount == 0)
        return 0;
    TVector hit;
    if (!CameraRay(&hit))
        return 0;
    // Room for two full tokens, the blank between them and the terminator.
    char name[2 * kCommandTokenSize + 2];
    // A shop item name with one blank arrives as two parameters and is joined again here.
    // Parameters after the second are ignored.
    if (instruction->parameterCount == 1)
        FormatString(name, "%s", instruction->GetText(0));
    else
        FormatString(name, "%s %s", instruction->GetText(0), instruction->GetText(1));
    void* item = FindShopItem(name);
    if (!item)
    {
        LogError("TCommandcheating_createmachine::Execute", "'%s': undefined machine shop item", name);
        return 0;
    }
    // The option is chosen on the shop item itself, so this has to come before the machine is
    // created from that item.
    gCoreSeams.machinery->SelectOption(item, 0);
    gCoreSeams.machinery->CreateMachine(At(hit), item, 5);
    return 0;
}

void TCommandcheating_createmachine::Complete(const char* prefix, int, const char* word, TCompletionList* candidates,
                                              TCompletionList* descriptions)
{
    CompleteNames(prefix, word, candidates, descriptions, &TGameLogicManager::aMachineShopItem,
                  [](void* item) { return gCoreSeams.machinery->GetShopItemName(item).GetString(); },
                  [](void* item, TCompletionList* list) {
                      __AddCompletion(list, "%s", gCoreSeams.machinery->GetShopItemName2(item).GetString());
                  });
}

ONDA_COMMAND(cheating_createforage, "", "", 0)
{
    if (!Runs(flag, false) || !gCommandManager->CheckMinimumParameters(instruction, 1))
        return 0;
    const int type = instruction->GetInt(0);
    // Every type other than 1 and 2 gives grass.
    const TName kind = type == 1 ? kHay : type == 2 ? kStraw : kGrass;
    const int r = instruction->parameterCount > 1 ? instruction->GetInt(1) : kForageRadius;
    // The number of probes grows with the square of the radius: 20 makes 40 by 40, or 1,600. A
    // radius of zero or less passes this test but runs no loop, so nothing is created.
    if (r > kCheatForageMaxRadius)
    {
        gCommandManager->PrintError("radius %d is too large (at most %d)", r, int(kCheatForageMaxRadius));
        return 0;
    }
    const TVector camera = gCameraManager ? gCameraManager->GetCameraMatrix().GetTranslation() : TVector::cZero;
    for (int i = -r; i < r; ++i)
        for (int j = -r; j < r; ++j)
        {
            // The factor is 2 to the power of -33, which maps a 32-bit number to 0 to 0.5. That
            // breaks up the grid, yet neighbours 1.5 apart still keep at least about 1 unit
            // between them along an axis.
            const float u1 = float(double(gRandom.GetUInt()) * (1.0 / 8589934592.0));
            const float u2 = float(double(gRandom.GetUInt()) * (1.0 / 8589934592.0));
            const TVector at(camera.x + float(j) * kForageSpacing + u1, camera.y + kForageProbeHeight,
                             camera.z + float(i) * kForageSpacing + u2, 1.0f);
            TTerrainProbe probe;
            TColor tint;
            // The order matters: the sample is read only once the height probe has succeeded. A
            // failure skips this spot alone and the rest of the square goes on.
            if (!gCoreSeams.fields->GetHeightAt(at, &probe) || !__ForageTint(probe.sample, &tint))
                continue;
            gCoreSeams.economy->AddForageHeap(probe.point, kind, 1.0f, 0.0f, tint);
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
    void* nearest = nullptr;
    // Only a starting bound for the search; the distance that counts is the 3 units tested below.
    // A free bed 4 units away is found but refused, one at 2.5 is planted.
    float distance = 10.0f;
    for (int i = 0; i < Game()->aGardenBed.count; ++i)
    {
        void* bed = Game()->aGardenBed[i];
        // Only beds in state 0 can be planted, so a nearer bed in another state does not hide a
        // free one behind it.
        if (gCoreSeams.economy->GetBedState(bed) != 0)
            continue;
        const float d = gCoreSeams.economy->GetBedPosition(bed).Distance(at);
        if (d <= distance)
        {
            distance = d;
            nearest = bed;
        }
    }
    const int crop = instruction->GetInt(0);
    // The crop number indexes aGardenCrop, so it is checked against both ends before use; with an
    // empty crop list every number is refused.
    if (!nearest || distance > 3.0f || crop < 0 || crop >= Game()->aGardenCrop.count)
        return 0;
    gCoreSeams.economy->PlantBed(nearest, Game()->aGardenCrop[crop]);
    return 0;
}

ONDA_COMMAND(cheating_garden_growall, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    for (int i = 0; i < Game()->aGardenBed.count; ++i)
        if (gCoreSeams.economy->GetBedState(Game()->aGardenBed[i]) == 1)
            gCoreSeams.economy->SetBedGrowth(Game()->aGardenBed[i], 3, 0.0f, 2, 1.0f);
    return 0;
}

ONDA_COMMAND(cheating_garden_harvestall, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    for (int i = 0; i < Game()->aGardenBed.count; ++i)
        if (gCoreSeams.economy->GetBedState(Game()->aGardenBed[i]) == 2)
            gCoreSeams.economy->HarvestBed(Game()->aGardenBed[i]);
    return 0;
}

ONDA_COMMAND(cheating_teleport_player, "", "", 0)
{
    if (!Runs(flag, true))
        return 0;
    TFPPlayer* player = PlayerOnFoot();
    TNode* body = player ? player->GetBodyNode() : nullptr;
    TVector hit;
    // The body is tested first, so no ray is cast without a player to move.
    if (!body || !CameraRay(&hit))
        return 0;
    // Starting from the current matrix and replacing only the translation keeps the player's
    // orientation.
    TMatrix matrix = body->GetWorldMatrix();
    matrix.SetTranslation(hit);
    player->SetWorldMatrix(matrix);
    // Comes last because the target was found through the render camera, which must still be in
    // place when the ray is cast.
    gCommandManager->ExecuteLine("set camera.enable 0");
    return 0;
}

ONDA_COMMAND(cheating_cleanup, "", "", 0)
{
    // Cleanup takes no target; Runs alone decides, so it is reached only after a login and while
    // the manager exists.
    if (Runs(flag, true))
        gGame.Cleanup();
    return 0;
}
