// Reverb presets: their order, choosing one by name, the ambient preset, and the preset a new
// reverb starts with.

#include "sound_fixture.h"

namespace {
// Compares the raw bytes of the two structs, so the match is exact to the bit and has no float
// tolerance. sizeof(a) on a reference gives the size of the struct, not of a pointer.
bool SameReverb(const audio::ReverbProperties& a, const audio::ReverbProperties& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Looks the preset up by name in the audio library's own table, so the expected values don't
// depend on the manager's order. A name that isn't in the table gives the first preset.
const audio::ReverbProperties& Preset(const char* name)
{
    int count = 0;
    const audio::ReverbPreset* presets = audio::ReverbPresets(&count);
    for (int i = 0; i < count; ++i)
        if (std::string(presets[i].name) == name)
            return presets[i].properties;
    return presets[0].properties;
}
}  // namespace

TEST_F(SoundTest, PresetsAreInNameHashOrder)
{
    EXPECT_EQ(m->GetSoundReverbCount(), 0);  // built at the start
    Start();
    const char* order[] = {"Plate", "Bathroom", "Alley", "Default", "Hallway", "Generic", "Carpeted Hallway",
                           "Underwater", "Living Room", "Arena", "Medium Room", "Plain", "Auditorium", "Quarry",
                           "Stone Corridor", "Large Room", "Concert Hall", "Room", "Hangar", "Forest", "Stone Room",
                           "Mountains", "Medium Hall", "Parking Lot", "City", "Small Room", "Large Hall", "Padded Cell",
                           "Cave", "Sewer Pipe"};
    ASSERT_EQ(m->GetSoundReverbCount(), 30);
    for (int i = 0; i < 30; ++i)
    {
        // The -1 is the fallback argument; a found name must give its own position instead.
        EXPECT_EQ(m->GetReverbPresetIndex(TName(order[i]), -1), i) << order[i];
        EXPECT_TRUE(SameReverb(m->presets[i].value, Preset(order[i]))) << order[i];
    }
    // The two misses differ: an empty name hands back the caller's fallback, 7, while a name that
    // matches no preset gives -1 whatever the fallback is.
    EXPECT_EQ(m->GetReverbPresetIndex(TName(), 7), 7);
    EXPECT_EQ(m->GetReverbPresetIndex(TName("Nowhere"), 7), -1);
}

TEST_F(SoundTest, ReverbFollowsTheNamedPreset)
{
    Start();
    audio::Output* output = m->output;
    // The new reverb took the current preset (index 0) when it was made.
    EXPECT_EQ(output->GetReverbWrites(), 1);
    EXPECT_TRUE(SameReverb(output->GetReverb(), Preset("Plate")));

    // "Plain" is the twelfth name in the order checked above, hence index 11. The new preset costs
    // one more write, from 1 to 2.
    m->SetReverb(TName("Plain"));
    EXPECT_EQ(m->reverbPreset, 11);
    EXPECT_EQ(output->GetReverbWrites(), 2);
    EXPECT_TRUE(SameReverb(output->GetReverb(), Preset("Plain")));
    // Setting the preset that is already current writes nothing to the output, so the count stays
    // at 2.
    m->SetReverb(TName("Plain"));
    EXPECT_EQ(output->GetReverbWrites(), 2);

    {
        TLogCapture log;
        m->SetReverb(TName("Nowhere"));
        m->SetAmbientReverb(TName("Nowhere"));
        EXPECT_TRUE(log.Contains("TXAudio2SoundManager::SetReverb(): error: unable to find 'Nowhere'"));
        EXPECT_TRUE(log.Contains("TXAudio2SoundManager::SetAmbientReverb(): error: unable to find 'Nowhere'"));
    }
    EXPECT_EQ(m->reverbPreset, 11);
    // The ambient preset is only stored as an index here: "Cave" is 28, and the output's write
    // count doesn't move.
    m->SetAmbientReverb(TName("Cave"));
    EXPECT_EQ(m->ambientReverbPreset, 28);
    EXPECT_EQ(output->GetReverbWrites(), 2);

    // After a restart the new reverb holds the current preset at once.
    m->_Stop();
    m->_Start();
    EXPECT_TRUE(SameReverb(m->output->GetReverb(), Preset("Plain")));
}

TEST_F(SoundTest, ReverbZoneKeepsItsFields)
{
    Start();
    TXAudio2SoundReverb zone;
    EXPECT_FLOAT_EQ(zone.nearRange, 1.0f);
    EXPECT_FLOAT_EQ(zone.farRange, 2.0f);
    zone.SetRange(3, 4);
    // With 30 presets the last valid index is 29. Both 30 and -1 are ignored, and the zone keeps
    // 29.
    zone.SetPresetIndex(29);
    zone.SetPresetIndex(30);
    zone.SetPresetIndex(-1);
    EXPECT_EQ(zone.presetIndex, 29);
    EXPECT_FLOAT_EQ(zone.farRange, 4.0f);
}
