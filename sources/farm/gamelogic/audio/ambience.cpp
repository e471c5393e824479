// The sound player's ambience: random ambient sounds around the camera on four channels, the
// weather ambience with its slow drift, and the player's footsteps.

#include <cmath>

#include "core/system/random.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "farm/gamelogic/audio/soundplayer.h"

namespace
{
// Console variable read anew at each placement in _NextAmbientNode, so a changed scale applies
// from the next ambient sound on.
TDeferredVariable sDistanceScale("sound_distancescale");

// A horizontal offset: between a and 2a metres, either way.
float Offset(int a)
{
    const float distance = float(a + int(gRandom.GetInt(uint32_t(a))));
    return gRandom.GetInt(9) < 5 ? -distance : distance;
}
}  // namespace

// Run by OnClusterLoad. The parent node is looked up again because this state outlives the
// cluster. A last weather of -1 matches none of the handled codes, so the next
// UpdateWeatherAmbience starts a sound afresh.
void TSoundPlayer::ResetAmbience()
{
    TSoundPlayerState& s = gSoundPlayerState;
    lastWeather = -1;
    s.ambientNode = gNodeManager ? gNodeManager->FindNode(TName("RandomAmbientSounds")) : nullptr;
    s.ambientChild = 0;
    // The fields are list, next time and interval. A next time of 0 leaves the channel unscheduled
    // until UpdateAmbience first sees it; the intervals give spans of 5, 100, 300 and 450 seconds.
    s.channels[0] = {kSoundListBird, 0.0f, 1};
    s.channels[1] = {kSoundListChicken, 0.0f, 20};
    s.channels[2] = {kSoundListGoose, 0.0f, 60};
    s.channels[3] = {kSoundListCar, 0.0f, 90};
}

// Takes the children in turn, so with two or more of them a new sound does not move the node that
// the previous one was attached to.
TNode* TSoundPlayer::_NextAmbientNode()
{
    TSoundPlayerState& s = gSoundPlayerState;
    TNode* parent = s.ambientNode;
    const int count = parent ? parent->GetChildCount() : 0;
    if (count <= 0)
        return nullptr;
    // The kept index is checked against the present child count, since the count may differ from
    // the one it was advanced under.
    const int k = s.ambientChild >= 0 && s.ambientChild < count ? s.ambientChild : 0;
    s.ambientChild = k + 1 >= count ? 0 : k + 1;
    TNode* child = parent->GetChild(k);
    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    if (camera)
    {
        // Half the scale, because Offset reaches up to twice its argument: a scale of 40 gives 20,
        // so each axis lies 20 to 40 away from the camera. The height stays the camera's.
        const int a = sDistanceScale.GetValue().GetInt() / 2;
        const float x = Offset(a);
        const float z = Offset(a);
        TMatrix matrix;
        matrix.SetIdentity();
        matrix.SetTranslation(camera->GetCameraWorld().GetTranslation() + TVector(x, 0.0f, z));
        child->SetWorldMatrix(matrix, TName());
    }
    return child;
}

void TSoundPlayer::UpdateAmbience(float t)
{
    for (TAmbientChannel& channel : gSoundPlayerState.channels)
    {
        const float span = 5.0f * float(channel.interval);
        // The first visit only schedules, so the channels do not all sound at once after a load.
        if (channel.next == 0.0f)
        {
            channel.next = t + gRandom.GetFloat() * span;
            continue;
        }
        // The span is added to a time that already holds a random part of it, so the gap runs from
        // one to two spans: about 5 to 10 seconds for birds, 450 to 900 for cars.
        if (channel.next + span > t)
            continue;
        // Rescheduled before the node is sought, so without an ambient node the channel skips its
        // turn instead of trying again every frame.
        channel.next = t + gRandom.GetFloat() * span;
        if (TNode* node = _NextAmbientNode())
            gSoundPlayerState.lists[channel.list]->PlayRandom(node, 0.25f);
    }
}

void TSoundPlayer::UpdateWeatherAmbience()
{
    TSoundPlayerState& s = gSoundPlayerState;
    const int w = gSoundPlayerGame->GetWeatherCode();
    if (w == lastWeather)
    {
        // Only codes 1 and 3 have two variants to alternate between. The draw happens once per
        // call, so the switching rate follows the frame rate; at 60 frames a second it averages a
        // little under a minute.
        if (w != 1 && w != 3)
            return;
        if (gRandom.GetInt(10000) < 9997)
            return;
        s.weatherVariant = !s.weatherVariant;
    }
    lastWeather = w;
    if (ambience.sound)
    {
        ambience.sound->Stop(0);
        ambience.Clear();
    }
    int link;
    switch (w)
    {
    case 0:
        link = kLinkAmbientSunny;
        break;
    case 1:
        link = s.weatherVariant ? kLinkAmbientCloudy : kLinkAmbientSunny;
        break;
    case 2:
        link = kLinkAmbientCloudy;
        break;
    case 3:
        link = s.weatherVariant ? kLinkAmbientRainy1 : kLinkAmbientRainy2;
        break;
    default:
        // An unhandled code leaves the ambience silent: the old sound is already stopped, and
        // lastWeather now equals the code, so later calls return early.
        return;
    }
    if (!gSoundManager)
        return;
    TSound* sound = gSoundManager->PlaySoundWithParameters(static_cast<TSoundData*>(s.links[link].Get()), nullptr,
                                                           SOUND_PARAMETER_FADE_IN_TIME, 20.0f, -1, 0.0f);
    ambience.Set(sound);
    if (sound)
    {
        // Set once per sound; DriftAmbience then supplies new random pitch and volume values every
        // frame.
        sound->SetParameter(SOUND_PARAMETER_FADE_OUT_TIME, 20.0f);
        sound->SetParameter(SOUND_PARAMETER_VOLUME_TIME, 50.0f);
        sound->SetParameter(SOUND_PARAMETER_PITCH_TIME, 20.0f);
    }
}

void TSoundPlayer::DriftAmbience()
{
    if (!ambience.sound)
        return;
    // Pitch varies around 1.0 by 0.1 either way, volume around 1.0 by a quarter either way.
    ambience.sound->SetParameter(SOUND_PARAMETER_PITCH, 0.9f + 0.2f * gRandom.GetFloat());
    ambience.sound->SetParameter(SOUND_PARAMETER_VOLUME, 0.75f + 0.5f * gRandom.GetFloat());
}

void TSoundPlayer::UpdateFootsteps(float t)
{
    TSoundPlayerState& s = gSoundPlayerState;
    TVector position;
    if (!gSoundPlayerGame->GetPlayerPosition(&position))
        return;
    const float dx = position.x - s.footstepPosition[0];
    const float dy = position.y - s.footstepPosition[1];
    const float dz = position.z - s.footstepPosition[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Stored before any of the returns below, so the distance is the movement since the last call
    // with a player on foot, not since the last step.
    s.footstepPosition[0] = position.x;
    s.footstepPosition[1] = position.y;
    s.footstepPosition[2] = position.z;
    s.footstepPosition[3] = position.w;
    // Maps movement per call to a pause factor: 0 at 0.75 or more, 1 at rest. Above 0.9, a
    // movement under 0.075, the player counts as standing and no step sounds.
    float g = (0.75f - d) * 1.3333334f;
    if (g < 0.0f)
        g = 0.0f;
    else if (g > 1.0f || g > 0.9f)
        return;
    // Faster movement shortens the pause. A movement of 0.3 gives g = 0.6 and an interval of 0.45
    // s; the random quarter added below spreads the steps over 0.45 to about 0.56 s.
    const float interval = 0.75f * g;
    if (s.footstepTime + interval > t)
        return;
    s.footstepTime = t + gRandom.GetFloat() * 0.25f * interval;
    s.lists[kSoundListFootStep]->PlayRandom(nullptr, 0.25f);
}
