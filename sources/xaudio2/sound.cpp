// Sounds of the backend: parameters, play, pause, resume and stop, and the per-sound update of the
// frame (start delay, ramps, fades, 3D positioning or the fixed channel map, volume and pitch).

#include <cfloat>

#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/system/command.h"
#include "xaudio2/xaudio2.h"

namespace
{
// These are read each time a sound with a node is updated, so a changed value also reaches sounds
// that are already playing.
TDeferredVariable sDopplerScale("sound_dopplerscale");
TDeferredVariable sDistanceScale("sound_distancescale");
TDeferredVariable sUpdateInterval("sound_updateinterval");

// The rate of a ramp that moves 1.0 in `time` seconds; a time that is not above 0 moves at once.
float RateOf(float time)
{
    return time > 0 ? 1.0f / time : FLT_MAX;
}

}  // namespace

void BuildChannelMap(int source, int destination, float* matrix)
{
    // Clearing first matters because the code below writes only the pairs it names; the others
    // must stay silent.
    for (int i = 0; i < source * destination && i < kXAudio2MaxMatrix; ++i)
        matrix[i] = 0.0f;
    // Pairs outside either channel count are skipped, so one table serves every layout. With 2
    // sources and 6 destinations, set(1, 5, 0.8) writes index 5 x 2 + 1 = 11, while set(0, 6, 0.2)
    // does nothing.
    auto set = [&](int s, int d, float level) {
        if (s < source && d < destination)
            matrix[d * source + s] = level;
    };
    // Equal counts, and sources of more than three channels, are copied channel for channel
    // without mixing. A source of 6 into 2 keeps channels 0 and 1 and drops the rest.
    if (source == destination || source > 3)
    {
        for (int i = 0; i < source && i < destination; ++i)
            set(i, i, 1.0f);
        return;
    }
    if (source == 1)
    {
        set(0, 0, 1.0f);
        set(0, 1, 1.0f);
        set(0, 2, 0.75f);
        set(0, 4, 0.8f);
        set(0, 5, 0.8f);
        set(0, 6, 0.2f);
        set(0, 7, 0.2f);
    }
    else if (source == 2)
    {
        set(0, 0, 1.0f);
        set(1, 1, 1.0f);
        set(0, 2, 0.375f);
        set(1, 2, 0.375f);
        set(0, 4, 0.8f);
        set(1, 5, 0.8f);
        set(0, 6, 0.2f);
        set(1, 7, 0.2f);
    }
    if (destination == 2)
    {
        set(2, 0, 0.5f);
        set(2, 1, 0.5f);
        set(4, 0, 0.4f);
        set(5, 1, 0.4f);
        set(6, 0, 0.1f);
        set(7, 1, 0.1f);
    }
}

// ---------------------------------------------------------------------------
// Parameters

void TXAudio2Sound::SetParameter(int id, float value)
{
    switch (id)
    {
    // Only the target moves here; _Update walks the ramp towards it and copies the result into
    // volume.
    case SOUND_PARAMETER_VOLUME:
        volumeRamp.target = value;
        break;
    // The ramp has to be set along with the value, because _Update overwrites volume with the
    // ramp's current value.
    case SOUND_PARAMETER_VOLUME_NOW:
        volumeRamp.Set(value);
        volume = value;
        break;
    case SOUND_PARAMETER_PITCH:
        pitchRamp.target = value;
        break;
    case SOUND_PARAMETER_PITCH_NOW:
        pitchRamp.Set(value);
        pitch = value;
        break;
    // Subtracting two draws centres the spread on 1. With value 0.1 and draws of 0.8 and 0.3, the
    // pitch is 1 + 0.08 - 0.03 = 1.05.
    case SOUND_PARAMETER_PITCH_RANDOM:
    {
        const float r1 = gRandom.GetFloat() * value;
        const float r2 = gRandom.GetFloat() * value;
        const float p = 1.0f + r1 - r2;
        pitchRamp.Set(p);
        pitch = p;
        break;
    }
    case SOUND_PARAMETER_REVERB_LEVEL:
        reverbLevel = value;
        break;
    // Before playing, this also sets the starting level to silence, and the fade-out case below
    // sets it to full. The one called last decides the level the sound starts from.
    case SOUND_PARAMETER_FADE_IN_TIME:
        fadeInTime = value;
        if (state != kSoundPlaying)
            fadeLevel = 0.0f;
        break;
    case SOUND_PARAMETER_FADE_OUT_TIME:
        fadeOutTime = value;
        if (state != kSoundPlaying)
            fadeLevel = 1.0f;
        break;
    case SOUND_PARAMETER_DIRECT_LEVEL:
        directLevel = value;
        break;
    case SOUND_PARAMETER_START_DELAY:
        startDelay = value;
        break;
    case SOUND_PARAMETER_FADE_LEVEL:
        fadeLevel = value;
        break;
    // The time is for a change of 1.0, not for the whole ramp: 2 seconds gives a rate of 0.5, so
    // going from 1.0 to 0.5 takes 1 second.
    case SOUND_PARAMETER_PITCH_TIME:
        pitchRamp.rate = RateOf(value);
        break;
    case SOUND_PARAMETER_VOLUME_TIME:
        volumeRamp.rate = RateOf(value);
        break;
    default:
        break;
    }
}

void TXAudio2Sound::SetParameterInt(int id, int value)
{
    // This one is a flag rather than a level; other ids go through the float version.
    if (id == SOUND_PARAMETER_STOP_AFTER_FADE)
    {
        if (value)
            flags |= kSoundStopAfterFade;
        else
            flags &= ~kSoundStopAfterFade;
        return;
    }
    SetParameter(id, float(value));
}

// ---------------------------------------------------------------------------
// Play, pause, resume, stop

void TXAudio2Sound::Play(int startArgument, const float* playCurve)
{
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    if (m->output && pSoundData && !pSoundData->Load())
    {
        // This precedes the test for a free sound, so Play on a sound that is already active
        // starts no second voice but does turn a running fade-out into a fade-in.
        if (fadeInTime > 0)
            flags = (flags & ~kSoundFadeOut) | kSoundFadeIn;
        // The voice is made last in the chain, so none is created when the sound is in use or the
        // manager refuses.
        if (state == kSoundFree && m->_CanSoundPlay() && (voice = m->_CreateVoice(this)) != nullptr)
        {
            curve = playCurve;
            // Starting from the node's present place keeps the first velocity from being measured
            // against a position left by an earlier use.
            previousPosition = pNode ? pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0, 1);
            velocityTimer = 0;
            // A step of zero time sets levels, volume and pitch and starts the voice, unless a
            // start delay is pending.
            _Update(0.0f);
            state = kSoundPlaying;
            m->_OnSoundPlayed(this);
            RunSoundScript(pScriptStart, this);
            RunSoundScript(pScriptSyncPoint, this, 0);
            RunSoundScript(pScriptEnd, this, 0);
            return;
        }
    }
    if (state == kSoundFree)
        m->_ReturnUnplayed(this);
}

void TXAudio2Sound::Pause()
{
    if (!gXAudio2SoundManager->output || state == kSoundFree || state == kSoundPaused)
        return;
    state = kSoundPaused;
    // With the flag cleared, the voice counts as not started; the paused state is what keeps
    // _Update from starting it again.
    flags &= ~kSoundVoiceStarted;
    if (audio::Voice* v = _GetVoice())
        v->Stop();
}

void TXAudio2Sound::Resume(int flag)
{
    if (!gXAudio2SoundManager->output || state != kSoundPaused || !flag)
        return;
    state = kSoundPlaying;
    // Set here so that the next _Update does not start the voice a second time.
    flags |= kSoundVoiceStarted;
    if (audio::Voice* v = _GetVoice())
        v->Start();
}

void TXAudio2Sound::Stop(int immediate)
{
    audio::Voice* v = _GetVoice();
    if (!gXAudio2SoundManager->output || state == kSoundFree || !v)
        return;
    // During the start delay nothing has been heard yet, so there is nothing to fade.
    if (immediate || fadeOutTime <= 0 || startDelay > 0)
    {
        v->Stop();
        // The voice is only stopped and the sound marked as ended; destroying the voice is not
        // done here.
        flags |= kSoundEnded;
        state = kSoundStopped;
        return;
    }
    // _UpdateFade does the rest over the following frames. Without kSoundStopAfterFade the sound
    // keeps running at level 0.
    flags |= kSoundFadeOut;
}

// ---------------------------------------------------------------------------
// The frame's update

bool TXAudio2Sound::_UpdateFade(float dt)
{
    // kSoundFadeOut doubles as the mask of the fade state: the masked value is compared with both
    // fade constants, and clearing the mask ends either fade.
    const uint32_t fade = flags & kSoundFadeOut;
    if (fade == kSoundFadeOut)
    {
        if (fadeOutTime > 0)
        {
            // The time covers the full range from 1 to 0. With 2 seconds and steps of 0.5, the
            // level falls by 0.25 a step, reaches 0 on the fourth and finishes on the fifth, when
            // it would go below 0.
            fadeLevel -= dt / fadeOutTime;
            if (fadeLevel < 0)
            {
                fadeLevel = 0;
                return (flags & kSoundStopAfterFade) != 0;
            }
        }
        else
            flags &= ~kSoundFadeOut;
    }
    else if (fade == kSoundFadeIn)
    {
        if (fadeInTime > 0)
        {
            fadeLevel += dt / fadeInTime;
            if (fadeLevel > 1)
            {
                fadeLevel = 1;
                flags &= ~kSoundFadeOut;
            }
        }
        else
            flags &= ~kSoundFadeOut;
    }
    return false;
}

void TXAudio2Sound::_Update(float dt)
{
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    audio::Voice* v = _GetVoice();
    // 1. The start delay holds everything back, ramps included.
    if (!(flags & kSoundVoiceStarted) && v && startDelay > 0)
    {
        // Time left over is not carried on: a delay of 0.05 with steps of 0.03 ends on the second
        // step, and the ramps then advance by the whole 0.03.
        startDelay -= dt;
        if (startDelay > 0)
            return;
        startDelay = 0;
    }
    // 2. Ramps.
    pitchRamp.Update(dt);
    pitch = pitchRamp.current;
    volumeRamp.Update(dt);
    volume = volumeRamp.current;
    // 3. Fade.
    const bool faded = _UpdateFade(dt);
    // 4.
    TSoundGroup* group = pSoundData ? pSoundData->pGroup : nullptr;
    // Ramps and fade have already advanced by now, so a sound without a voice still keeps its
    // timing.
    if (!v || !group)
        return;
    // 5.
    float ratio = group->effectivePitch * pitch;
    if (pNode)
    {
        // 6. Positional: the emitter at the node, its velocity measured every update interval.
        const TMatrix& world = pNode->GetWorldMatrix();
        const TVector position = world.GetTranslation();
        velocityTimer += dt;
        // Velocity is taken over the accumulated time and held between measurements. A move of 0.5
        // units in 0.1 seconds gives 5 units per second.
        if (velocityTimer > sUpdateInterval.GetValue().GetFloat())
        {
            velocity = (position - previousPosition) * (1.0f / velocityTimer);
            velocity.w = 0;
            previousPosition = position;
            velocityTimer = 0;
        }
        audio::Emitter emitter;
        emitter.position[0] = position.x;
        emitter.position[1] = position.y;
        emitter.position[2] = position.z;
        emitter.velocity[0] = velocity.x;
        emitter.velocity[1] = velocity.y;
        emitter.velocity[2] = velocity.z;
        if (curve)
        {
            // The array given to Play must be laid out as five curve points and stay alive while
            // the sound plays, since only its pointer is kept.
            emitter.volumeCurve = reinterpret_cast<const audio::CurvePoint*>(curve);
            emitter.curvePoints = 5;
            emitter.curveDistanceScaler = curveDistanceScaler;
        }
        else
            emitter.curveDistanceScaler = sDistanceScale.GetValue().GetFloat();
        emitter.dopplerScaler = sDopplerScale.GetValue().GetFloat();
        audio::Spatial spatial;
        audio::Calculate(m->listener, emitter, &spatial);
        v->SetDirection(spatial.direction[0], spatial.direction[1], spatial.direction[2]);
        // Doppler multiplies the group's and the sound's own pitch, so a factor of 1 leaves them
        // unchanged.
        ratio *= spatial.doppler;
        float send = spatial.reverbLevel;
        send = send < 0 ? 0 : (send > 1 ? 1 : send);
        v->SetLevels(spatial.gain, send);
    }
    else
    {
        // 7. A fixed mix: the data was mixed through the channel map when its voice was made.
        v->SetLevels(directLevel, reverbLevel);
    }
    // 8, 9.
    v->SetVolume(group->GetVolume() * volume * fadeLevel);
    v->SetFrequencyRatio(ratio);
    // 10. A paused sound's voice stays stopped.
    if (faded)
        Stop(1);
    else if (!(flags & kSoundVoiceStarted) && state != kSoundPaused)
    {
        // The start comes after levels, volume and ratio are set, so the voice does not begin with
        // stale ones.
        v->Start();
        flags |= kSoundVoiceStarted;
    }
}

// ---------------------------------------------------------------------------
// Reverb zones and geometry

void TXAudio2SoundReverb::SetRange(float nearValue, float farValue)
{
    nearRange = nearValue;
    farRange = farValue;
}

void TXAudio2SoundReverb::SetPresetIndex(int index)
{
    // An index outside the preset list is ignored and the previous one stays.
    if (index >= 0 && index < gXAudio2SoundManager->presets.GetCount())
        presetIndex = index;
}

void TXAudio2SoundGeometry::OnVisibilityChanged(int visible)
{
    if (pGeometryData)
        pGeometryData->Load();
}

void TXAudio2SoundGeometry::OnNodeUpdate(TName reason)
{
    if (pGeometryData)
        pGeometryData->Load();
}
