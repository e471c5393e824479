// Game vehicles: the frame update (wheels and speed limits, dirt, washing, lights, odometer, the
// resets held on the reset key), the land check with its fine, and the wheel contact report.
#include <cmath>
#include <cstdio>

#include "ageia/collision.h"
#include "core/system/core.h"
#include "core/system/log.h"
#include "engine/render/animation.h"
#include "engine/render/prop.h"
#include "engine/render/skeleton.h"
#include "farm/gamelogic/audio/soundplayer.h"
#include "farm/gamelogic/gameframe.h"
#include "farm/gamelogic/gameland.h"
#include "farm/gamelogic/ground.h"
#include "farm/gamelogic/achievements.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/orbitcamera.h"
#include "farm/gamelogic/syncobject.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/forklifter.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/tutorial/tutorial.h"
#include "ogame/decal/trackdecal.h"
#include "ogame/particles/particles.h"

namespace
{
// The rates of a wheel's dirt by the surface code of its previous frame.
struct TDirtRates
{
    // The level a wheel gets dirty up to; a quarter of the four wheels' sum is the level for the
    // body.
    float target;
    // Change of the wheel's dirt per second, scaled by speed; negative sheds dirt.
    float rate;
    // The wheel's share in the dirt rate of the body and of the coupled implements.
    float sum;
    float particle;  // negative: the wheel's dirt x 0.5
    float alpha;     // negative: the track's v
};

// Called with the surface of the finished frame, or with -1 for a particle effect that belongs to
// no wheel. Codes without a row of their own get the middle values at the end.
TDirtRates RatesOf(int code)
{
    // The one row with a negative rate: wheels get cleaner here, while the body may still collect
    // a little, up to 0.1.
    if (code == kSurfaceNone)
        return {0.1f, -0.03f, 0.1f, -1.0f, -1.0f};
    if (code == kSurfaceCollisionMesh)
        return {1.0f, 0.2f, 0.1f, 1.0f, 1.0f};
    return {0.4f, 0.1f, 0.05f, 0.6f, 1.0f};
}

// Player id 0 is the host, so single player and host both count as the authority.
bool IsClient()
{
    return gSession->IsActive() && gSession->GetLocalPlayerId() > 0;
}

bool IsAuthority()
{
    return !IsClient();
}

// A missing body or node yields the origin, so callers that compare distances get a usable, if
// arbitrary, point.
TVector BodyPosition(const TDynamicsBody* body)
{
    return body && body->pNode ? body->pNode->GetWorldMatrix().GetTranslation() : TVector::cZero;
}

uint32_t Bits(const TInputActionState& state, int action)
{
    return state.GetBits(action);
}

// The skeleton of a figure prop: on its node, else on its held copy's root.
TSkeleton* PropSkeleton(TProp* prop)
{
    // Built once, on the first call, and kept for the lookups of later frames.
    static const TName kSkeletonClass = TName::FromText("TSkeleton");
    if (!prop)
        return nullptr;
    if (prop->pNode)
        if (TNodeObject* o = prop->pNode->FindObject(kSkeletonClass))
            return static_cast<TSkeleton*>(o);
    if (prop->pPropData && prop->pPropData->pNode)
        if (TNodeObject* o = prop->pPropData->pNode->FindObject(kSkeletonClass))
            return static_cast<TSkeleton*>(o);
    return nullptr;
}
}  // namespace

float __MachineryTime()
{
    return gTimer ? gTimer->GetGameTime() : 0.0f;
}

// Plays an animation of a prop's skeleton from a position (fraction of its length); nothing when
// the prop has no skeleton or the skeleton no such animation.
void __SetPropAnimation(TProp* prop, TName animation, float fraction, int play)
{
    TSkeleton* skeleton = PropSkeleton(prop);
    if (!skeleton || !gAnimationManager)
        return;
    TAnimation* a = gAnimationManager->FindAnimation(skeleton, animation);
    if (!a)
        return;
    skeleton->SetAnimation(a);
    // Without play the animation is only posed, as the steering hands need. The position is set
    // after Play, so it holds in both cases.
    if (play)
        a->Play(0, 0);
    // A fraction of 0.5 in an animation of length 40 gives position 20.
    a->SetTime(fraction * float(a->GetLength()));
}

// ---------------------------------------------------------------------------
// TGameVehicle::Update

void TGameVehicle::Update(float dt, int noCamera)
{
    TVehicle2* drive = pVehicle;
    // 1. The land check, every 2 s.
    LandTimer += dt;
    // CheckLand sets the timer to 0 and the next frame's dt lifts it above, so the second test
    // sets the normal pace. The first one forces a check whenever the timer is zero or negative.
    if (!(LandTimer > 0.0f) || LandTimer > 2.0f)
        CheckLand();
    const bool authority = IsAuthority();
    // 2.
    if (authority)
    {
        // Contacts arrive between updates and fill aWheelSurface, so the finished frame is moved
        // to aWheelSurfacePrev before the slot is reset. The dirt and particle steps read the
        // moved copy; the fresh one holds no contact yet.
        for (int i = 0; i < kVehicleWheels; ++i)
        {
            aWheelSurfacePrev[i] = aWheelSurface[i];
            aWheelSurface[i] = kSurfaceNoContact;
        }
        // Kept for the wheel particles in step 12.
        Velocity = pBody ? pBody->GetLinearVelocity() : TVector(0, 0, 0, 0);
    }
    // 3.
    const float speedFactor = GetSpeed() * 0.01f;
    if (pSkeleton && pSkeleton->pSkeletonData)
        pSkeleton->pSkeletonData->Load();
    // 4.
    CollectInput();
    // 5.
    if (gSession->IsActive() && IsLocallyDriven())
        if (TSyncObject* sync = GetSyncObject())
            if (sync->controlPlayerId == -1)
                gGamePlay->RequestControl(sync);
    // 6.
    if (!noCamera && CameraIndex >= 0 && CameraIndex < kVehicleCameras && aCamera[CameraIndex])
        aCamera[CameraIndex]->Update(dt);
    // 7. Nothing here consumes fuel.
    if (Fuel == 0.0f && !(Flags & (kVehicleOutOfFuelSaid | kVehiclePropsInUse | kVehicleWorkerDrives)))
    {
        // Set with the message, so it is logged once and not every frame the tank stays empty.
        Flags |= kVehicleOutOfFuelSaid;
        if (gGameLogicManager)
            gGameLogicManager->status.AddLogMessage(TName("VehicleHasRunOutOfFuel"), TName(), 0, 0);
    }
    // 8. A tipped vehicle.
    if (pBody && pBody->pNode && pBody->pNode->GetWorldMatrix().m[1][1] < 0.2f &&
        (Bits(InputState, kInputVehicleAction1) & 2))
        HardReset();
    // 9. The reset held for 3 s; its cooldown counts the frame's time once, in the driven vehicle.
    if (IsLocallyDriven())
    {
        // While this runs down the key is ignored, so holding on after a reset does not start the
        // next one for 15 s.
        if (ResetCooldown > 0.0f)
            ResetCooldown -= dt;
        if (ResetCooldown <= 0.0f)
        {
            // Bit 1 is the held state, unlike the press in step 8. Letting go sets the hold time
            // back to 0, so the 3 s must be unbroken.
            if (Bits(InputState, kInputVehicleAction1) & 1)
            {
                ResetHoldTime += dt;
                if (ResetHoldTime > 3.0f)
                {
                    ResetHoldTime = 0.0f;
                    ResetCooldown = 15.0f;
                    // Uncoupled first, so that the vehicle is set upright without implements
                    // pulling on it.
                    DisconnectAll(1);
                    _PlaceUpright();
                    // Read after the placing, so the 15 units are measured from where the vehicle
                    // now stands.
                    const TVector at = BodyPosition(pBody);
                    if (gGameLogicManager)
                        for (int i = 0; i < gGameLogicManager->aGameVehicleExtension.count; ++i)
                        {
                            auto* e = TGameVehicleExtension::From(gGameLogicManager->aGameVehicleExtension[i]);
                            if (!e || !e->pBody || BodyPosition(e->pBody).Distance(at) > 15.0f)
                                continue;
                            // Applies to each implement in reach, those just uncoupled as well as
                            // others standing nearby; each drops its own couplings before its
                            // saved state is restored.
                            e->DisconnectAll(1);
                            e->StateSave.Restore(e->GetNode(), -1);
                        }
                }
            }
            else
                ResetHoldTime = 0.0f;
        }
    }
    // 10.
    _UpdateWheels();
    // 11. Parked beside an empty vehicle.
    if (authority && !(Flags & kVehicleWorkerDrives) && gGameLogicManager)
    {
        // The search ends at the first vehicle that fits: another one with no fuel, less than 17
        // units away.
        bool beside = false;
        const TVector at = BodyPosition(pBody);
        for (int i = 0; i < gGameLogicManager->aGameVehicle.count && !beside; ++i)
        {
            TGameVehicle* other = From(gGameLogicManager->aGameVehicle[i]);
            beside = other && other != this && other->Fuel == 0.0f && other->pBody &&
                     BodyPosition(other->pBody).Distance(at) < 17.0f;
        }
        if (beside)
        {
            // The flag makes this happen once per arrival: the handbrake is not set again while
            // the vehicle stays there. Driving off clears the flag and leaves the brake alone.
            if (!(Flags & kVehicleParkedByEmpty))
            {
                Flags |= kVehicleParkedByEmpty;
                SetHandbrake(1);
            }
        }
        else
            Flags &= ~uint32_t(kVehicleParkedByEmpty);
    }
    // 12. Wheel particles.
    const float reverseSign = drive && drive->reverse ? -1.0f : 1.0f;
    for (int i = 0; i < aParticleEffect.count; ++i)
    {
        // Effects are matched to wheels by index; without a drive model there is no wheel and the
        // effect is left as it is.
        TDynamicsBody* wheel = aParticleEffect[i] && drive ? drive->GetWheelBody(i) : nullptr;
        if (!wheel)
            continue;
        // Effects past the fourth have no surface entry and get the default row.
        const TDirtRates r = RatesOf(i < kVehicleWheels ? aWheelSurfacePrev[i] : -1);
        const float factor = r.particle < 0.0f ? aWheelDirt[i] * 0.5f : r.particle;
        const TVector w = wheel->GetAngularVelocity();
        // The length of the spin, so its direction does not count; reverseSign supplies that
        // below.
        const float a = TVector(w.x, w.y, w.z, 0.0f).Length() * factor;
        TVector z(0, 0, 0, 0);
        // The third row of the track decal's matrix gives the direction of the spray. Without a
        // decal it stays zero and the particles only follow the vehicle.
        if (i < kVehicleWheels && aTrackDecal[i] && aTrackDecal[i]->pNode)
            z = aTrackDecal[i]->pNode->GetWorldMatrix().GetRow(2);
        const TVector velocity(Velocity.x * 1.5f - reverseSign * a * z.x, Velocity.y * 1.5f - reverseSign * a * z.y,
                               Velocity.z * 1.5f - reverseSign * a * z.z, 1.0f);
        // Grows with the square of the spin: a = 20 gives 10 x 10 x 0.05 = 5, a = 40 gives 20.
        const float rate = (a * 0.5f) * (a * 0.5f) * 0.05f;
        TParticleNodeSystem* system = aParticleEffect[i];
        // Reached when the wheel stands still or its factor is 0, as for a clean wheel on a
        // surface with the negative particle value.
        if (rate == 0.0f)
        {
            system->Stop(0);
            continue;
        }
        // Parameter 12 takes the vector; the others their first two values. Sub-emitters follow.
        system->Start();
        if (system->pEmitterData)
        {
            system->pEmitterData->SetParameter(2, rate, 0.0f, 1);
            system->pEmitterData->SetParameter(12, velocity.x, velocity.y, 1, &velocity);
        }
    }
    // 13. A client steers by what the host sent.
    if (IsClient() && drive)
    {
        // Must come before _UpdateFigures, which turns the steering wheel and the hands by these
        // two values.
        const float now = __MachineryTime();
        drive->steerAngle = SteerInterp.Get(now);
        drive->steerLimit = SteerLimitInterp.Get(now);
    }
    // 14-16.
    _UpdateFigures(dt);
    // 17. Wheel dirt and the tyre tracks.
    float targetSum = 0.0f;
    float rateSum = 0.0f;
    for (int i = 0; i < kVehicleWheels; ++i)
    {
        const TDirtRates r = RatesOf(aWheelSurfacePrev[i]);
        float& dirt = aWheelDirt[i];
        // Shedding goes on at standstill, since the speed factor counts as at least 1: dirt 0.4 at
        // -0.03 per second is gone after about 13 s.
        if (r.rate <= 0.0f && dirt > 0.0f)
        {
            dirt += r.rate * (speedFactor > 1.0f ? speedFactor : 1.0f) * dt;
            if (dirt < 0.0f)
                dirt = 0.0f;
        }
        else if (r.rate > 0.0f && dirt < r.target)
        {
            // Getting dirty needs movement: at a speed of 50 the factor is 0.5, so a rate of 0.2
            // adds 0.1 per second. A wheel already above the target, say 0.8 where it is 0.4, fits
            // neither branch and keeps its dirt.
            dirt += r.rate * speedFactor * dt;
            if (dirt > r.target)
                dirt = r.target;
        }
        // The track reaches full strength early, at a dirt of 1/6.
        float v = dirt * 6.0f;
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        if (aTrackDecal[i])
            static_cast<TTrackDecal*>(aTrackDecal[i])->SetColor(TColor(v, 1.0f, 1.0f, r.alpha < 0.0f ? v : r.alpha));
        // Summed over the four wheels, so the quarter taken below for the body is their mean.
        targetSum += r.target;
        rateSum += r.sum;
    }
    // 18. Coupled implements: dirt, and the brake of their support wheels.
    const int brake = drive ? int(drive->brake) : 0;
    for (int i = 0; i < aVehicleConnector.count; ++i)
    {
        TExtensionAttachment* a = aVehicleConnector[i] ? aVehicleConnector[i]->pExtAttachment : nullptr;
        if (!a || !a->pExtension)
            continue;
        // Four wheels on a collision mesh sum to 0.4, which gives the implement 0.08 per second
        // times the speed factor.
        a->AddDirt(speedFactor * rateSum * dt * 0.2f);
        a->BrakeWheels(brake);
    }
    // 19.
    UpdateAppearance();
    // Growth stops once the mean target is reached: 1.0 with all wheels on a collision mesh, 0.1
    // with all on kSurfaceNone. Body dirt above that level stays, since only washing lowers it
    // here.
    if (vehicledirt < 1.0f && vehicledirt < targetSum * 0.25f)
        vehicledirt += speedFactor * (rateSum * 0.25f) * dt;
    // 20. The wash place.
    if (authority && vehicledirt > 0.0f)
        if (TGameSettings* settings = __LevelSettings())
            if (settings->pWashNode &&
                settings->pWashNode->GetWorldMatrix().GetTranslation().Distance(BodyPosition(pBody)) < 3.0f)
                Washing = 1;
    // 21.
    UpdateCommon(dt);
}

// Gives each wheel the physics material that fits the ground under it, adds up a resistance on the
// way, and hands the drive model its speed limits.
void TGameVehicle::_UpdateWheels()
{
    TVehicle2* drive = pVehicle;
    // Stands as it is for a vehicle a worker drives; its wheel materials are not touched either.
    float limit = MaxSpeedRoad;
    if (!(Flags & kVehicleWorkerDrives))
    {
        // Without level settings these stay null, and the wheels then keep the material they have.
        TDynamicsMaterial* a = nullptr;
        TDynamicsMaterial* b = nullptr;
        TDynamicsMaterial* c = nullptr;
        if (TGameSettings* settings = __LevelSettings())
        {
            // Pair one (firm A, soft B), pair two for tyre class 2, then the special material C.
            const int pair = TyreClass == 2 ? 2 : 0;
            // Tyre class 2 takes entries 2 and 3, any other class 0 and 1; entry 4 is shared by
            // both.
            a = settings->aWheelMaterial[pair];
            b = settings->aWheelMaterial[pair + 1];
            c = settings->aWheelMaterial[4];
        }
        const uint32_t flags = drive ? drive->stateFlags : 0;
        float resistance = 0.0f;
        for (int i = 0; i < kVehicleWheels; ++i)
        {
            TDynamicsBody* wheel = aWheelBody[i];
            if (!wheel)
                continue;
            TDynamicsMaterial* material = nullptr;
            // With either lock flag set the ground is not sampled: the first two wheels get C, the
            // others A, and the resistance stays 0.
            if (flags & (kDriveStateLocked2 | kDriveStateLocked3))
                material = i < 2 ? c : a;
            else
            {
                TGroundSample g;
                // No ground under the wheel: it keeps its material and adds no resistance.
                if (!__TerrainSample(BodyPosition(wheel), &g))
                    continue;
                if (g.kind == 2 && g.toolDepth > 0.0f && g.toolDepth < 2.0f)
                {
                    resistance += 2.0f;
                    material = a;
                }
                else if (g.kind == 0 && (g.layer3 > 0.6f || (i == 2 && (flags & kDriveStateLocked2)) ||
                                         (i == 3 && (flags & kDriveStateLocked3))))
                {
                    resistance += 2.0f;
                    material = a;
                }
                else
                {
                    // The soft material is the default; a first layer above 0.6 changes it to the
                    // firm one and adds half of what the two cases above do.
                    material = b;
                    if (g.layer0 > 0.6f)
                    {
                        resistance += 1.0f;
                        material = a;
                    }
                }
            }
            if (!material)
                continue;
            // The index is put on each shape of the wheel, as a wheel body may have several.
            const uint16_t index = material->GetIndex();
            for (int k = 0; k < wheel->GetGeometryCount(); ++k)
                if (TDynamicsGeometry* g = wheel->GetGeometry(k))
                    g->SetMaterial(index);
        }
        limit = InterpolateClamped(resistance, 0.0f, 8.0f, MaxSpeedField, MaxSpeedRoad);
    }
    // The limits are held in km/h and the drive model takes metres per second.
    if (drive)
        drive->SetSpeedLimits(limit * kKmhToMs, MaxSpeedReverse * kKmhToMs, 1.0f);
}

// Poses what the player sees of the steering and the engine. Nothing here acts back on the drive
// model.
void TGameVehicle::_UpdateFigures(float dt)
{
    TVehicle2* drive = pVehicle;
    const float steering = drive ? drive->steerAngle : 0.0f;
    // Zero without a drive model; the tests for zero below also keep it out of the divisions.
    const float limit = drive ? drive->steerLimit : 0.0f;
    // 14. The figures' hands follow the steering.
    if (limit != 0.0f && (pDriver || pAIDriver) && GetNode())
    {
        // The middle of the animation is straight ahead and full lock uses a fifth of its length
        // to either side: a ratio of 1 gives 0.3, -1 gives 0.7.
        float t = 0.5f - (steering / limit) * 0.2f;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        char text[64];
        // The animation is named after the vehicle's node, so each model brings its own; a name
        // past 63 characters is cut.
        snprintf(text, sizeof(text), "%s_Steering", GetNode()->GetName().GetString());
        const TName animation(text, 0);
        // Posed only, not played. Either figure may be missing; the call then finds no skeleton
        // and returns.
        __SetPropAnimation(pDriver, animation, t, 0);
        __SetPropAnimation(pAIDriver, animation, t, 0);
    }
    // 15. The steering wheel and its linkages.
    if (pSkeleton && limit != 0.0f)
    {
        // Degrees at full lock: one whole turn for the steering wheel, 30 either way for the two
        // linkages.
        static const float kTurn[3] = {-360.0f, 30.0f, -30.0f};
        for (int k = 0; k < 3; ++k)
        {
            // A negative index marks a joint the model does not have.
            if (aSteeringJoint[k] < 0)
                continue;
            TMatrix m;
            m.SetRotationX((steering / limit) * kTurn[k]);
            pSkeleton->SetJointTransform(aSteeringJoint[k], m);
        }
    }
    // 16. Parts that spin while the engine runs.
    if (pSkeleton && pDriver && pDriver->pNode && pDriver->pNode->IsVisible())
    {
        const float e = drive ? drive->GetEngineSpeed() : 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            if (aRotatingJoint[k] < 0)
                continue;
            // The sign picks the formula, not the direction: negative turns in proportion to
            // engine speed, positive adds a base speed, and zero leaves the part still.
            const float s = aRotatingSpeed[k] * 10.0f;
            if (s < 0.0f)
                aRotatingAngle[k] += std::fabs(s * e * dt);
            else if (s > 0.0f)
                aRotatingAngle[k] += (e * 20.0f + 100.0f) * dt + s * dt;
            // Keeps the angle small, so that adding a frame's small step loses no precision over a
            // long session.
            if (aRotatingAngle[k] > 360.0f)
                aRotatingAngle[k] -= 360.0f;
            TMatrix m;
            m.SetRotationX(aRotatingAngle[k]);
            pSkeleton->SetJointTransform(aRotatingJoint[k], m);
        }
    }
}

// ---------------------------------------------------------------------------
// TGameVehicle::UpdateCommon

void TGameVehicle::UpdateCommon(float dt)
{
    // 1. A figure left behind by a player who is gone.
    if (gSession->IsActive() && pDriver && pDriver->pNode && pDriver->pNode->IsVisible() &&
        !IsLocallyDriven())
    {
        TSyncObject* sync = GetSyncObject();
        // No sync object or controlling player -1: nobody sits here, so the figure and the
        // vehicle's sound both go.
        if (!sync || sync->controlPlayerId == -1)
        {
            pDriver->pNode->SetVisible(0, 0);
            gSoundPlayer->RemoveVehicle(this);
        }
    }
    // 2.
    if (AppearanceFrames > 0)
    {
        // Counts calls, not time: the appearance is refreshed on this many further updates after
        // the counter was set.
        --AppearanceFrames;
        UpdateAppearance();
    }
    // 3.
    if (Washing)
        _Wash(dt);
    // 4. Beacons: one turn per second.
    for (int k = 6; k < 8; ++k)
        if (aLightNode[k] && aLightNode[k]->IsVisible())
        {
            // The turn is added to the node's present matrix, so no angle has to be stored; a dt
            // of 0.02 adds 7.2 degrees.
            TMatrix spin;
            spin.SetRotationY(dt * 360.0f);
            TMatrix local;
            local.SetProduct(spin, aLightNode[k]->GetLocalMatrix());
            aLightNode[k]->SetLocalMatrix(local, TName());
        }
    // 5. Reversing and brake lights, also on the implements.
    const int reverse = pVehicle && pVehicle->reverse ? 1 : 0;
    // Taken from the drive model's flag, so both lights go out without a drive model.
    const int braking = pVehicle && (pVehicle->stateFlags & kDriveStateBrake) ? 1 : 0;
    SetLightVisible(5, reverse);
    SetLightVisible(4, braking);
    TGameVehicleExtension* coupled[2] = {GetCoupledExtension(0), GetCoupledExtension(1)};
    for (TGameVehicleExtension* e : coupled)
        if (e)
        {
            e->SetLightGroup(3, reverse);
            e->SetLightGroup(2, braking);
        }
    // 6. The odometer.
    const TVector at = BodyPosition(pBody);
    const float d = at.Distance(LastPosition);
    // The bounds hold per update, not per second. Steps of 10 or more are jumps, such as a vehicle
    // set to another place, and must not count as driving; LastPosition still moves along, so a
    // jump is left out once.
    if (d > 0.05f && d < 10.0f)
        Flags |= kVehicleMoving;
    else
    {
        Flags &= ~uint32_t(kVehicleMoving);
        // Starts over at each halt, so it measures the unbroken drive; the distance fields run on.
        DriveTime = 0.0f;
    }
    if (Flags & kVehicleMoving)
    {
        DriveDistance += d;
        DriveTime += dt;
        // The distance driven since the body was last dirty; a dirt of 0.005 or more sets it back
        // to 0.
        CleanDistance = vehicledirt < 0.005f ? CleanDistance + d : 0.0f;
        bool connected = false;
        // One connected connector is enough, so the distance is counted once however many
        // implements hang on.
        for (int i = 0; i < aVehicleConnector.count && !connected; ++i)
            connected = aVehicleConnector[i] && aVehicleConnector[i]->_Status == kConnectorConnected;
        if (connected)
            CoupledDistance += d;
        // SetCounter gets the running value, AddCounter below only this update's share. Time goes
        // in as minutes, distances as thousandths.
        gAchievementSystem.SetCounter(TName("vehicle.drive.time", 0), DriveTime / 60.0f, 0);
        gAchievementSystem.SetCounter(TName("challanges.drivenodirtlength", 0), CleanDistance * 0.001f, 0);
        gAchievementSystem.AddCounter(TName("vehicle.drivelength", 0), d * 0.001f);
        if (connected)
            gAchievementSystem.AddCounter(TName("extension.drivelength", 0), d * 0.001f);
        for (TGameVehicleExtension* e : coupled)
            if (e)
                e->TowedTime += dt;
    }
    // 7.
    LastPosition = at;
}

// Runs on each update while Washing is set and takes dirt off the vehicle, its wheels and the
// implements at one rate, until all of them are clean in the same call.
void TGameVehicle::_Wash(float dt)
{
    // The implements coupled through connected connectors, down the chain, that carry dirt.
    enum
    {
        kMaxChain = 32
    };
    TGameVehicleExtension* dirty[kMaxChain];
    int dirtyCount = 0;
    // A work list of connector arrays: the vehicle's own first, then one for each implement found.
    // There is one more entry than kMaxChain, for the vehicle.
    TVehicleConnector* const* connectors[kMaxChain + 1];
    int counts[kMaxChain + 1];
    int walked = 0;
    connectors[walked] = aVehicleConnector.GetData();
    counts[walked++] = aVehicleConnector.count;
    // walked grows inside the loop, so implements hanging on implements are visited too.
    for (int w = 0; w < walked; ++w)
        for (int i = 0; i < counts[w]; ++i)
        {
            TVehicleConnector* c = connectors[w][i];
            if (!c || c->_Status != kConnectorConnected)
                continue;
            TExtensionAttachment* a = c->pExtAttachment;
            TGameVehicleExtension* e = a ? a->pExtension : nullptr;
            if (!e)
                continue;
            // Past 32 dirty implements the rest are not washed in this call.
            if (e->dirt > 0.0f && dirtyCount < kMaxChain)
                dirty[dirtyCount++] = e;
            // Index 32 is the last of the 33 entries, so equality still fits.
            if (walked <= kMaxChain)
            {
                connectors[walked] = e->aVehicleConnector.GetData();
                counts[walked++] = e->aVehicleConnector.count;
            }
        }
    // A dirt of 1.0 takes a little over 3 s.
    const float amount = dt * 0.3f;
    vehicledirt -= amount;
    // The body counts as one clean part, but only when no implement was dirty at the start of this
    // call. One that gets clean just now keeps the washing going for another update.
    int clean = vehicledirt < 0.0f && dirtyCount == 0 ? 1 : 0;
    if (vehicledirt < 0.0f)
        vehicledirt = 0.0f;
    for (int i = 0; i < dirtyCount; ++i)
    {
        dirty[i]->dirt -= amount;
        if (dirty[i]->dirt < 0.0f)
            dirty[i]->dirt = 0.0f;
    }
    for (float& wheel : aWheelDirt)
    {
        wheel -= amount;
        if (wheel < 0.0f)
        {
            // A wheel at 0 drops below it again on each call and is counted each time, so the
            // wheels need not finish together.
            ++clean;
            wheel = 0.0f;
        }
    }
    // The body and four wheels make five.
    if (clean == 5)
        Washing = 0;
    if (Active)
        UpdateAppearance();
}

// ---------------------------------------------------------------------------
// Land, fines and contacts

void TGameVehicle::CheckLand()
{
    // Cleared first, so each of the returns below leaves a full 2 s until the next check.
    LandTimer = 0.0f;
    const TVector at = BodyPosition(pBody);
    CurrentField = gGamePlay->WorkedFieldAt(at);
    // The land of the last check is tried first, and the list is searched only after the vehicle
    // has left it.
    if (!(CurrentLand && static_cast<TGameLand*>(CurrentLand)->IsInside(at)))
    {
        CurrentLand = nullptr;
        if (gGameLogicManager)
            for (int i = 0; i < gGameLogicManager->aGameLand.count && !CurrentLand; ++i)
                if (reinterpret_cast<TGameLand*>(gGameLogicManager->aGameLand[i])->IsInside(at))
                    CurrentLand = gGameLogicManager->aGameLand[i];
    }
    if (!CurrentLand || static_cast<TGameLand*>(CurrentLand)->IsOwned() ||
        (gTutorialManager && gTutorialManager->IsRunning()))
    {
        // Time gathered on foreign land is dropped as soon as a check finds the vehicle elsewhere
        // or a tutorial running.
        FineTimer = 0.0f;
        LandTimer2 = 0.0f;
        return;
    }
    for (int i = 0; i < aVehicleConnector.count; ++i)
    {
        TExtensionAttachment* a = aVehicleConnector[i] ? aVehicleConnector[i]->pExtAttachment : nullptr;
        TGameVehicleExtension* e = a ? a->pExtension : nullptr;
        if (e && e->Working)
        {
            // Adds the 2 s between two checks, once however many implements work. A check without
            // work leaves the sum as it is, so pauses on the same land do not clear it.
            FineTimer += 2.0f;
            break;
        }
    }
    // The sum runs 2, 4, 6, so the third check with work brings the fine, and three more bring the
    // next.
    if (FineTimer > 5.0f)
    {
        FineTimer = 0.0f;
        if (gGameLogicManager)
            gGameLogicManager->status.AddMoney(-1000.0f, TName("locaMsgFine"), TName("locaMsgUnownedWorking"), 0);
    }
}

void TGameVehicle::OnContact(void* object, void* other, const phl::ContactPair& pair)
{
    // The other side must be a static collision mesh.
    bool mesh = false;
    // The pair's two actors come in no fixed order, so both are searched for the one that belongs
    // to the other side.
    for (phl::Actor* actor : pair.actor)
    {
        auto* user = actor ? static_cast<const TNxUserData*>(actor->user) : nullptr;
        if (user && user->owner == other && user->kind == kOwnerCollisionMesh)
            mesh = true;
    }
    if (!mesh)
        return;
    // The code is only ever lowered, so repeated contacts in a frame change nothing; Update sets
    // it back for the next frame.
    for (int i = 0; i < kVehicleWheels; ++i)
        if (aWheelBody[i] && object == aWheelBody[i] && aWheelSurface[i] > kSurfaceCollisionMesh)
            aWheelSurface[i] = kSurfaceCollisionMesh;
}

void TGameVehicle::TContactPart::OnContact(void* owner, void* other, const phl::Vec3&, const phl::Vec3&, uint32_t,
                                           const phl::ContactPair& pair)
{
    // The part only passes the report on; the wheel surfaces are kept in the vehicle.
    GetOwner()->OnContact(owner, other, pair);
}

// ---------------------------------------------------------------------------
// Input collection

void TGameVehicle::CollectInput()
{
    // For a vehicle driven elsewhere InputState must not be overwritten with the local keys.
    if (!IsLocallyDriven())
        return;
    // Both blocks are packed before the send below, so what goes out is this frame's state.
    InputState.Pack(kVehicleInputActions, aInputAction, 0);
    if (pVehicle)
        pVehicle->PackKeys();
    // A client that drives its vehicle sends the horn in the same bit the host uses.
    if (pVehicle && IsClient() && IsControlledLocally() && (Bits(InputState, kInputHorn) & 1))
        pVehicle->stateFlags |= kDriveHorn;
    // Without a drive model only the vehicle's own block is sent; the count passed below then
    // leaves out the null entry.
    TInputActionState* blocks[2] = {&InputState, pVehicle ? &pVehicle->keyState : nullptr};
    const int counts[2] = {kVehicleInputActions, 14};
    gGamePlay->SendMachineKeys(GetSyncObject(), blocks, counts, blocks[1] ? 2 : 1);
}
