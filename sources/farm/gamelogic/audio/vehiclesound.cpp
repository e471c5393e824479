// Engine sounds of the driven vehicles: the model table, the per-vehicle state with its start,
// idle and running loops, the rev sound, pitch and crossfade by engine level, horn and brake, and
// the stop sound when the state goes.

#include <cmath>

#include "core/system/log.h"
#include "core/system/random.h"
#include "farm/gamelogic/audio/soundplayer.h"

namespace
{
// Model name to set name.
const char* const kModelTable[kVehicleModels][2] = {
    {"Brackwater", "Brackwater"}, {"GreenvaleB", "GreenvaleB"}, {"KestrelBulldog", "KestrelBulldog"},
    {"HartwellDieselhorse", "HartwellDieselhorse"}, {"VialeR25", "VialeR25"}, {"Coros", "Corvion"},
    {"Corvion", "Corvion"}, {"Tervion", "Tervion"}, {"Ferrox", "Ferrox"}, {"Lynx", "Lynx"}, {"SUV", "SUV"}};

float Clamp(float v, float low, float high)
{
    return v < low ? low : (v > high ? high : v);
}

// Plays data at the node without keeping the sound.
void PlayOnce(TSoundData* data, TNode* node)
{
    if (gSoundManager)
        gSoundManager->PlaySound(data, node, -1, 1);
}

TSound* PlayWith(TSoundData* data, TNode* node, int id1, float value1, int id2, float value2)
{
    return gSoundManager ? gSoundManager->PlaySoundWithParameters(data, node, id1, value1, id2, value2) : nullptr;
}

// Stops a referenced sound (letting a configured fade-out run) and clears the reference.
void StopRef(TSoundRef& ref)
{
    if (ref.isNull())
        return;
    ref.sound->Stop(0);
    ref.Clear();
}
}  // namespace

// ---------------------------------------------------------------------------
// States

TDrivenVehicleSound* TSoundPlayer::_FindVehicle(TGameVehicle* vehicle, int* at)
{
    DArray<TDrivenVehicleSound*, 0>& list = gSoundPlayerState.vehicles;
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.data[i]->vehicle == vehicle)
        {
            if (at)
                *at = i;
            return list.data[i];
        }
    return nullptr;
}

void TSoundPlayer::_RebuildModels()
{
    for (const auto& row : kModelTable)
    {
        const TName setName(row[1]);
        TGameVehicleSound* found = nullptr;
        for (int i = 0; i < sets.GetCount() && !found; ++i)
            if (sets[i]->name == setName)
                found = sets[i];
        gSoundPlayerState.models.FindOrAdd(TName(row[0])) = found;
    }
}

void TSoundPlayer::AddVehicle(TGameVehicle* vehicle)
{
    if (!vehicle || _FindVehicle(vehicle, nullptr))
        return;
    TDrivenVehicleSound* state = New<TDrivenVehicleSound>();
    if (!state)
        return;
    state->vehicle = vehicle;
    _RebuildModels();
    gSoundPlayerState.vehicles.Add(state);
    // One start sound: the state's start plays it.
    _StartEngine(state);
}

void TSoundPlayer::RemoveVehicle(TGameVehicle* vehicle)
{
    int at = -1;
    TDrivenVehicleSound* state = _FindVehicle(vehicle, &at);
    if (!state)
        return;
    gSoundPlayerState.vehicles.RemoveSwap(at);
    _StopAll(state);
    Delete(state);
}

void TSoundPlayer::SetVehicleFlags(uint32_t bits, TGameVehicle* vehicle, int on)
{
    if (TDrivenVehicleSound* state = _FindVehicle(vehicle, nullptr))
        state->flags = on ? state->flags | bits : state->flags & ~bits;
}

void TSoundPlayer::RemoveAllVehicles()
{
    DArray<TDrivenVehicleSound*, 0>& list = gSoundPlayerState.vehicles;
    for (int i = 0; i < list.GetCount(); ++i)
    {
        _StopAll(list.data[i]);
        Delete(list.data[i]);
    }
    list.Clear();
}

// ---------------------------------------------------------------------------
// Sounds of a state

void TSoundPlayer::_StartEngine(TDrivenVehicleSound* state)
{
    state->revEnvelope = 0.0f;
    // With no engine sound set loaded no model has one, and the vehicle need not be asked.
    if (sets.GetCount() == 0)
    {
        state->set = nullptr;
        return;
    }
    const TName model = gSoundPlayerGame->GetModelName(state->vehicle);
    TGameVehicleSound* const* found = gSoundPlayerState.models.FindValue(model);
    state->set = found ? *found : nullptr;
    TGameVehicleSound* set = state->set;
    if (!set)
        return;
    TNode* node = gSoundPlayerGame->GetBodyNode(state->vehicle);
    PlayOnce(set->pEngineStart, node);
    state->idle.Set(PlayWith(set->pEngineIdle, node, SOUND_PARAMETER_FADE_IN_TIME, set->idleFadeIn,
                             SOUND_PARAMETER_START_DELAY, set->idleStartDelay));
    // A running loop that still plays is kept: started again, the old one would loop on unheld.
    if (state->running.isNull())
        state->running.Set(PlayWith(set->pEngineRunning, node, SOUND_PARAMETER_VOLUME_NOW, 0.0f, -1, 0.0f));
}

void TSoundPlayer::_StopAll(TDrivenVehicleSound* state)
{
    state->revLevel = 0.0f;
    if (!state->horn.isNull())
        state->horn.sound->Stop(0);
    if (!state->idle.isNull())
    {
        if (state->set)
            PlayOnce(state->set->pEngineStop, gSoundPlayerGame->GetBodyNode(state->vehicle));
        state->idle.sound->Stop(0);
        state->idle.Clear();
    }
    StopRef(state->running);
    state->set = nullptr;
}

void TSoundPlayer::UpdateVehicles(float t, float dt)
{
    DArray<TDrivenVehicleSound*, 0>& list = gSoundPlayerState.vehicles;
    for (int i = 0; i < list.GetCount();)
    {
        TDrivenVehicleSound* state = list.data[i];
        if (gSoundPlayerGame->GetFuel(state->vehicle) == 0.0f)
        {
            list.RemoveSwap(i);
            _StopAll(state);
            Delete(state);
            continue;
        }
        if (state->idle.isNull())
            _StartEngine(state);
        _UpdateEngine(state, t, dt);
        ++i;
    }
}

void TSoundPlayer::_UpdateEngine(TDrivenVehicleSound* S, float t, float dt)
{
    TVehicleSoundDrive drive;
    if (S->idle.isNull() || !S->set || !gSoundPlayerGame->GetDrive(S->vehicle, &drive))
        return;
    const TGameVehicleSound* P = S->set;
    TNode* node = gSoundPlayerGame->GetBodyNode(S->vehicle);
    const bool pressed = (drive.input & kVehicleSoundAccelerator) != 0;
    const bool braking = (drive.input & kVehicleSoundBrake) != 0;

    // 1, 2: speed ratio of the gear, speed fraction of the set (no ratio without a top speed or a
    // speed reference).
    const float top = drive.reverse ? drive.topSpeedReverse : drive.topSpeed;
    S->speedRatio = top > 0.0f ? gSoundPlayerGame->GetVelocity(S->vehicle).Length() / top : 0.0f;
    S->driveSpeed = std::fabs(drive.speed);
    S->speedFraction = P->speedReference > 0.0f ? Clamp(S->driveSpeed / P->speedReference, 0.0f, 1.0f) : 0.0f;
    const float f = S->speedFraction;
    S->kick = 1.0f;

    // 3: the engine level, and the pitch dip after a press.
    if (pressed)
    {
        S->level = __MinFloat((1.0f - P->levelSmoothing) * S->level + P->levelSmoothing * f, P->levelCap);
        if (!S->pressedLast)
            S->pressTime = t;
        const float e = (t - S->pressTime) * P->kickRate;
        const float w = e < 1.0f ? 1.0f - e : 0.0f;
        S->kick = std::sin(float(M_PI) * e) * P->kickAmplitude * w + (1.0f - w);
    }
    else
        S->level = (1.0f - P->levelRelease) * S->level;

    // 4: the rev level.
    const float r = S->revLevel;
    const float target = pressed && f > r ? std::pow(r + 0.01f, P->revRiseExponent) : P->revFallFactor * r;
    S->revLevel = Clamp(r + 0.1f * (target - r), 0.0f, 1.0f);

    // 5: the rev sound, started at a press below the threshold and faded out at the release.
    if (P->pEngineRev)
    {
        if (!pressed && !S->rev.isNull())
        {
            S->rev.sound->SetParameter(SOUND_PARAMETER_FADE_OUT_TIME, 0.5f);
            S->rev.sound->Stop(0);
            S->rev.Clear();
        }
        if (pressed && !S->pressedLast && P->revThreshold > S->level)
        {
            S->revBasePitch = 0.8f + gRandom.GetFloat() * 0.1f;
            S->rev.Set(PlayWith(P->pEngineRev, node, SOUND_PARAMETER_PITCH_NOW, S->revBasePitch, SOUND_PARAMETER_VOLUME,
                                1.0f - S->revLevel));
            S->revEnvelope = 1.0f;
        }
    }

    // 6, 7: pitch and the crossfade of the loops.
    const float pitch = Clamp(S->kick - (S->speedRatio - 1.0f) * f, 0.0f, 1.0f) *
                        (Clamp(std::fabs(S->revLevel), 0.0f, 1.0f) * P->pitchRange + P->pitchBase);
    const float duck = 1.0f - P->revDucking * S->revEnvelope;
    TSoundRef* loops[2] = {&S->running, &S->idle};
    const float volumes[2] = {S->level * duck, (1.0f - S->level) * duck};
    for (int k = 0; k < 2; ++k)
    {
        if (loops[k]->isNull())
            continue;
        TSound* loop = loops[k]->sound;
        loop->SetParameter(SOUND_PARAMETER_VOLUME_TIME, 1.01f);
        loop->SetParameter(SOUND_PARAMETER_VOLUME, volumes[k]);
        loop->SetParameter(SOUND_PARAMETER_PITCH_TIME, 5.01f);
        loop->SetParameter(SOUND_PARAMETER_PITCH, pitch);
    }

    // 8, 9: the rev sound's pitch follows the speed; the envelope decays.
    if (!S->rev.isNull())
        S->rev.sound->SetParameter(SOUND_PARAMETER_PITCH, S->revBasePitch + P->revPitchGain * f);
    S->revEnvelope -= P->revDecay * S->revEnvelope * dt;
    if (S->revEnvelope < 0.01f)
        S->revEnvelope = 0.0f;

    // 10: the horn loops while held.
    if (S->flags & kVehicleSoundHorn)
    {
        if (S->horn.isNull())
            S->horn.Set(gSoundManager ? gSoundManager->PlaySound(
                                            static_cast<TSoundData*>(gSoundPlayerState.links[kLinkCarHorn].Get()), node,
                                            -1, 1)
                                      : nullptr);
    }
    else if (!S->horn.isNull())
    {
        S->horn.sound->SetParameter(SOUND_PARAMETER_FADE_OUT_TIME, 0.05f);
        S->horn.sound->Stop(0);
        S->horn.Clear();
    }

    // 11: one brake sound a press, at most one every 2 seconds.
    if (braking && S->speedRatio > 0.1f)
    {
        if (!S->brakePlayed && t > S->lastBrakeTime + 2.0f)
        {
            S->lastBrakeTime = t;
            S->brakePlayed = 1;
            PlayWith(static_cast<TSoundData*>(gSoundPlayerState.links[kLinkBrakeOn].Get()), node,
                     SOUND_PARAMETER_PITCH_RANDOM, 0.2f, -1, 0.0f);
        }
    }
    else
        S->brakePlayed = 0;

    // 12.
    S->pressedLast = pressed ? 1 : 0;
}
