// The sound benchmarks' world: the sound manager on a loopback output (stereo, 44.1 kHz) in a scratch
// folder, its pool filled, and every malloc of the process counted (the engine's, OpenAL's, the
// library's). Included by one file of each benchmark program.
#pragma once

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include "audio/samples.h"
#include "core/system/core.h"
#include "engine/system/command.h"
#include "xaudio2/xaudio2.h"

#include "malloc_count.h"

// The engine opened in a new scratch folder (the pattern of mkdtemp) with the loopback output as the
// sound manager's only device, "/master" at full volume.
inline void OpenLoopbackSound(audio::LoopbackDevices* devices, char* folderPattern)
{
    gManagerManager->lockState = kManagerInitialized;
    if (!mkdtemp(folderPattern) || chdir(folderPattern) != 0)
        abort();
    gFileStreamManager->SetRoot(".");
    gCluster->BuildTypeTable();
    audio::DeviceDetails d;
    d.name = "loopback";
    devices->list = {d};
    gXAudio2SoundManager->SetDevices(devices);
    gCommandManager->FindVariable(TName("device.audio.mainvolume"))->SetFloat(10);
}

// The pool filled and the engine started.
inline void StartLoopbackSound()
{
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    for (int i = 0; i < kXAudio2PoolSize; ++i)
    {
        m->sounds.Add();
        m->freeList.Add(i);
    }
    m->_Start();
    if (!m->output)
        abort();
}
