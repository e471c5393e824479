// Sound data: the bytes of a sample resource, behind a 4-byte word of its flags (loop, Ogg Vorbis),
// stored in a repository and loaded as the sound manager loads it; then played without and with a
// node on a loopback output and one frame mixed.
#include <cstring>
#include <string>

#include "audio/audio.h"
#include "core/cluster/cluster.h"
#include "engine/system/repositorywriter.h"
#include "engine/system/resourcemanager.h"
#include "fuzz.h"
#include "xaudio2/xaudio2.h"

namespace
{
audio::LoopbackDevices* Devices()
{
    audio::DeviceDetails d;
    d.name = "loopback";
    d.channels = 6;
    d.channelMask = audio::LayoutMask(6);
    static audio::LoopbackDevices devices({d});
    return &devices;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    TXAudio2SoundManager* m = gXAudio2SoundManager;
    static TNode node;
    static bool started = false;
    if (!started)
    {
        started = true;
        gCluster->BuildTypeTable();
        m->SetDevices(Devices());
        m->_Start();
        if (!m->output)
            abort();
        node.flags &= ~kNodeDeferredUpdate;
        node.world.SetIdentity();
        node.world.SetTranslation(TVector(3, 0, 4));
        FuzzAtExit([] { gXAudio2SoundManager->_Stop(); });
    }
    gResourceManager->thread.threadedReads = 0;
    // The buses and the pool go with the repository's arrays at every input: made again.
    TXAudio2SoundGroup* group = m->groups.Add();
    group->Load();
    m->freeList.Clear();
    for (int i = 0; i < 4; ++i)
    {
        m->sounds.Add();
        m->freeList.Add(i);
    }
    uint32_t flags = 0;
    std::memcpy(&flags, data, size < 4 ? size : 4);
    TXAudio2SoundData* sample = m->datas.Add();
    sample->flags = flags & (kSoundDataLoop | kSoundDataCompressed);
    sample->pGroup = group;
    const std::string path = FuzzFolder() + "/sound.data";
    {
        TRepositoryWriter writer;
        if (writer.Open(path.c_str(), 7, 0, nullptr, 0) != 0 ||
            writer.AddResource(sample, data + (size < 4 ? size : 4), uint32_t(size < 4 ? 0 : size - 4), 0) != 0 ||
            writer.Close() != 0)
            abort();
    }
    try
    {
        gResourceManager->LoadRepository(path.c_str(), kRepositoryLoadKeep);
        m->PlaySound(sample, nullptr, -1, 1);
        m->PlaySound(sample, &node, -1, 1);
        m->UpdateManager(0.02f);
        static float out[6 * 882];
        m->output->Render(out, 882);
    }
    catch (const TFuzzFatal&)
    {
    }
    for (int i = 0; i < m->sounds.GetCount(); ++i)
        m->sounds[i]->Stop(1);
    m->FlushSounds();
    sample->Unload();
    m->_FreeSamples(sample);
    gResourceManager->UnloadAll();
    gResourceManager->FinalizeManager();
    m->sounds.DeleteAndFree();
    m->datas.DeleteAndFree();
    m->groups.DeleteAndFree();
    m->freeList.Clear();
    m->playingList.Clear();
    m->releaseList.Clear();
    return 0;
}
