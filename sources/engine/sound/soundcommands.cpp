// The console commands and variables of the sound service.

#include "engine/sound/sound.h"

#include "engine/system/command.h"

namespace
{
// Both hold only a name at first; the variable is looked up at the first GetValue(). The variables
// are defined further down, so a lookup in the constructor could come before they are registered.
// The stored name has dots for underscores, as in "sound.dopplerscale".
TDeferredVariable sDopplerScale("sound_dopplerscale");
TDeferredVariable sDistanceScale("sound_distancescale");

const char* NameText(TName name)
{
    return name.GetString();
}

// The first argument's candidates: a name for each of `count` objects.
void CompleteNames(const char* prefix, int count, TName (*nameAt)(int), TCompletionList* candidates,
                   TCompletionList* descriptions)
{
    for (int i = 0; i < count; ++i)
    {
        const TName name = nameAt(i);
        // Each candidate is the whole line so far plus one name: prefix "sound.volume " and group
        // "music" give "sound.volume music ". A name whose value is 0 adds no text.
        __AddCompletion(candidates, "%s%s ", prefix, name.value ? NameText(name) : "");
        // One empty description per candidate keeps both lists the same length, so
        // TCommandManager::Complete can swap their entries in step when it sorts.
        __AddCompletion(descriptions, "%s", "");
    }
}

TName GroupName(int i)
{
    return gSoundManager->GetSoundGroup(i)->name;
}

// A sound's name is its data's.
TName SoundName(int i)
{
    // The data pointer can be null, so it is tested before its name is read; CompleteNames gets a
    // default TName in that case.
    TSoundData* data = gSoundManager->GetSound(i)->pSoundData;
    return data ? data->name : TName();
}
}  // namespace

ONDA_VARIABLE(sound_device_index, TVariableValue::Int(0), kVariableStartup,
              "Index of the sound device to use (0 = default).") {}
ONDA_VARIABLE(sound_dopplerscale, TVariableValue::Float(0.1f), kVariableStartup,
              "Sound Doppler effect intensity scale.") {}
ONDA_VARIABLE(sound_distancescale, TVariableValue::Float(100.0f), kVariableStartup,
              "Sound distance attenuation intensity scale.") {}
ONDA_VARIABLE(sound_updateinterval, TVariableValue::Float(0.05f), kVariableStartup,
              "Minimum interval to update sound listener/emitter velocity and doppler effect.") {}
ONDA_VARIABLE(sound_3dfilterq, TVariableValue::Float(1.0f), kVariableStartup, "3D sound low-pass filter 1/Q factor.") {}
ONDA_VARIABLE(sound_initialfadetime, TVariableValue::Float(4.0f), kVariableStartup,
              "Time for volume to reach full power from initialization.") {}

ONDA_COMMAND(sound_info, "sound info", "Display sound info.", 0)
{
    if (flag)
        return 0;
    // Read at each call, so the figures are the present values, not those from startup.
    gCommandManager->Print("  doppler|200^<%f", sDopplerScale.GetValue().GetFloat());
    gCommandManager->Print("  distance|200^<%f", sDistanceScale.GetValue().GetFloat());
    return 0;
}

ONDA_COMMAND(sound_list, "sound list", "List sounds.", 0)
{
    // With a nonzero flag or no sound manager nothing is printed, not even the headings.
    if (flag || !gSoundManager)
        return 0;
    TSoundManager* m = gSoundManager;
    gCommandManager->Print("Libraries");
    for (int i = 0; i < m->GetSoundDataLibraryCount(); ++i)
        gCommandManager->Print("   %s", NameText(m->GetSoundDataLibrary(i)->name));
    gCommandManager->Print("Sound data");
    for (int i = 0; i < m->GetSoundDataCount(); ++i)
        gCommandManager->Print("   %s", NameText(m->GetSoundData(i)->name));
    gCommandManager->Print("Sounds");
    for (int i = 0; i < m->GetSoundCount(); ++i)
    {
        // A sound without data still gets its own line, with no name on it.
        TSoundData* data = m->GetSound(i)->pSoundData;
        gCommandManager->Print("   %s", data ? NameText(data->name) : "");
    }
    gCommandManager->Print("Groups");
    for (int i = 0; i < m->GetSoundGroupCount(); ++i)
        gCommandManager->Print("   %s", NameText(m->GetSoundGroup(i)->name));
    return 0;
}

ONDA_COMMAND_CLASS(sound_volume)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    // completeCount is the number of finished tokens, the command included, so 1 means the group
    // is being typed. Once the group is finished it is 2, and nothing is offered for the volume.
    if (completeCount == 1 && gSoundManager)
        CompleteNames(prefix, gSoundManager->GetSoundGroupCount(), GroupName, candidates, descriptions);
}
ONDA_COMMAND_END(sound_volume, "sound group volume", "Set sound group volume.", 0)

int TCommandsound_volume::Execute(TCommandInstruction* instruction, int flag)
{
    // The parameter check comes first, so a wrong count is reported even when flag is set. A
    // correct line with flag set stops here without touching the group.
    if (!gCommandManager->CheckParameters(instruction, 2) || flag)
        return 0;
    // A missing sound manager is treated like an unknown group, so both end in the same error.
    TSoundGroup* group = gSoundManager ? gSoundManager->FindSoundGroup(instruction->parameter[0]) : nullptr;
    if (!group)
    {
        gCommandManager->PrintError("'%s': undeclared group", instruction->GetText(0));
        return 0;
    }
    group->SetVolume(instruction->GetFloat(1));
    return 0;
}

ONDA_COMMAND_CLASS(sound_play)
void Complete(const char* prefix, int completeCount, const char* word, TCompletionList* candidates,
              TCompletionList* descriptions) override
{
    // The candidates are the data names that Execute compares with, so a completed line finds its
    // sound.
    if (completeCount == 1 && gSoundManager)
        CompleteNames(prefix, gSoundManager->GetSoundCount(), SoundName, candidates, descriptions);
}
ONDA_COMMAND_END(sound_play, "play sound", "Play selected sound.", 0)

int TCommandsound_play::Execute(TCommandInstruction* instruction, int flag)
{
    if (!gCommandManager->CheckParameters(instruction, 1) || flag)
        return 0;
    if (gSoundManager)
        for (int i = 0; i < gSoundManager->GetSoundCount(); ++i)
        {
            TSound* sound = gSoundManager->GetSound(i);
            // The first match ends the search: if two sounds share the same data, the one with the
            // lower index plays. Sounds without data can't be matched.
            if (sound->pSoundData && sound->pSoundData->name == instruction->parameter[0])
            {
                sound->Play(-1, nullptr);
                return 0;
            }
        }
    // Reached when no sound matches, and also when there is no sound manager.
    gCommandManager->PrintError("'%s': undeclared sound", instruction->GetText(0));
    return 0;
}
