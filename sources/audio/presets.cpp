// The reverb presets: the EFX reverb presets of OpenAL where it has one of the name, the others
// converted from their I3DL2 environments.
#include "audio/audio.h"

#include <AL/efx-presets.h>

#include <cmath>

namespace audio {

namespace {
// Takes millibels of amplitude, where 2000 make a factor of ten: 0 gives 1.0, -1000 about 0.316,
// and -10000 gives 0.00001, not a true zero.
inline float Level(int millibels) {
  return std::pow(10.0f, float(millibels) / 2000.0f);
}

// I3DL2 environments of the presets without an EFX preset of their name.
const I3DL2Reverb kDefault = {100, -10000, 0, 0.0f, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f, 5000.0f};
// The values are positional, so their order has to follow the declaration of I3DL2Reverb. The 500
// lies above 0 millibels, which Level turns into a gain of about 1.78.
const I3DL2Reverb kSmallRoom = {100, -1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f};
const I3DL2Reverb kMediumRoom = {100, -1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f};
const I3DL2Reverb kLargeRoom = {100, -1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f};
const I3DL2Reverb kMediumHall = {100, -1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f};
const I3DL2Reverb kLargeHall = {100, -1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f};
const I3DL2Reverb kPlate = {100, -1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f};
}  // namespace

// Millibels become linear gains; the EAX reverb's other properties keep their defaults.
ReverbProperties FromI3DL2(const I3DL2Reverb& e) {
  // Value-initialised, so that a property not assigned below is zero instead of indeterminate.
  ReverbProperties p{};
  // Percent becomes a fraction: 100 gives 1.0 and the 75 of kPlate gives 0.75.
  p.density = e.density / 100.0f;
  p.diffusion = e.diffusion / 100.0f;
  p.gain = Level(e.room);
  p.gainHF = Level(e.roomHF);
  // The environments carry no low-frequency values; a gain and a decay ratio of 1 leave the low
  // band equal to the middle one.
  p.gainLF = 1.0f;
  p.decayTime = e.decayTime;
  p.decayHFRatio = e.decayHFRatio;
  p.decayLFRatio = 1.0f;
  p.reflectionsGain = Level(e.reflections);
  p.reflectionsDelay = e.reflectionsDelay;
  p.lateReverbGain = Level(e.reverb);
  p.lateReverbDelay = e.reverbDelay;
  // With the depths at zero, echo and modulation are off, but their times must still lie in the
  // EFX ranges, which exclude zero.
  p.echoTime = 0.25f;
  p.echoDepth = 0.0f;
  p.modulationTime = 0.25f;
  p.modulationDepth = 0.0f;
  p.airAbsorptionGainHF = 0.9943f;
  p.hfReference = e.hfReference;
  p.lfReference = 250.0f;
  p.roomRolloffFactor = e.roomRolloffFactor;
  // Lets air absorption limit the high-frequency decay time.
  p.decayHFLimit = 1;
  return p;
}

const ReverbPreset* ReverbPresets(int* count) {
  // Built once, on the first call, because FromI3DL2 runs at run time. The EFX macros are brace
  // lists, so the fields of ReverbProperties must keep the order those lists use.
  static const ReverbPreset kPresets[] = {
      {"Default", FromI3DL2(kDefault)},
      {"Generic", EFX_REVERB_PRESET_GENERIC},
      {"Padded Cell", EFX_REVERB_PRESET_PADDEDCELL},
      {"Room", EFX_REVERB_PRESET_ROOM},
      {"Bathroom", EFX_REVERB_PRESET_BATHROOM},
      {"Living Room", EFX_REVERB_PRESET_LIVINGROOM},
      {"Stone Room", EFX_REVERB_PRESET_STONEROOM},
      {"Auditorium", EFX_REVERB_PRESET_AUDITORIUM},
      {"Concert Hall", EFX_REVERB_PRESET_CONCERTHALL},
      {"Cave", EFX_REVERB_PRESET_CAVE},
      {"Arena", EFX_REVERB_PRESET_ARENA},
      {"Hangar", EFX_REVERB_PRESET_HANGAR},
      {"Carpeted Hallway", EFX_REVERB_PRESET_CARPETEDHALLWAY},
      {"Hallway", EFX_REVERB_PRESET_HALLWAY},
      {"Stone Corridor", EFX_REVERB_PRESET_STONECORRIDOR},
      {"Alley", EFX_REVERB_PRESET_ALLEY},
      {"Forest", EFX_REVERB_PRESET_FOREST},
      {"City", EFX_REVERB_PRESET_CITY},
      {"Mountains", EFX_REVERB_PRESET_MOUNTAINS},
      {"Quarry", EFX_REVERB_PRESET_QUARRY},
      {"Plain", EFX_REVERB_PRESET_PLAIN},
      {"Parking Lot", EFX_REVERB_PRESET_PARKINGLOT},
      {"Sewer Pipe", EFX_REVERB_PRESET_SEWERPIPE},
      {"Underwater", EFX_REVERB_PRESET_UNDERWATER},
      {"Small Room", FromI3DL2(kSmallRoom)},
      {"Medium Room", FromI3DL2(kMediumRoom)},
      {"Large Room", FromI3DL2(kLargeRoom)},
      {"Medium Hall", FromI3DL2(kMediumHall)},
      {"Large Hall", FromI3DL2(kLargeHall)},
      {"Plate", FromI3DL2(kPlate)},
  };
  *count = int(sizeof(kPresets) / sizeof(kPresets[0]));
  // The table is static, so callers must not free it, and the pointer stays good between calls.
  return kPresets;
}

}  // namespace audio
