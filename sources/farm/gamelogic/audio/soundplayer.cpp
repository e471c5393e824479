// The sound player's manager: its lists and named sounds, references to pooled sounds, the raw
// sections, the cluster and state notices, the music playlist, the menu crossfade and the
// one-shot sounds of game code.

#include "farm/gamelogic/audio/soundplayer.h"

#include <cstring>

#include "core/system/core.h"
#include "core/system/format.h"
#include "core/system/timer.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/system/command.h"
#include "xaudio2/xaudio2.h"

// The position in this table is the link index used throughout the player, so the first ten names
// must keep the order of the kLink values in the header. The array has a fixed size: a name
// removed without lowering kSoundPlayerLinks would leave a null pointer at the end.
const char* const kSoundPlayerLinkNames[kSoundPlayerLinks] = {
    // Played by the player.
    "EnterExitVehicle", "ExtensionConnect", "ExtensionConnectFail", "GearChange", "AmbientSunny", "AmbientCloudy",
    "AmbientRainy1", "AmbientRainy2", "CarHorn", "BrakeOn",
    // Declared only.
    "LynxStartup", "LynxIdle", "LynxRunning", "LynxRev", "FerroxStartup", "FerroxIdle", "FerroxRunning", "FerroxRev",
    "TervionStartup", "TervionIdle", "TervionRunning", "TervionRev", "DieselhorseStart", "DieselhorseIdle",
    "DieselhorseDriving", "DieselhorseShutdown", "GreenvalB_Start", "GreenvalB_Idle", "GreenvalB_Driving",
    "GreenvalB_Shutdown", "BrackwaterStartup", "BrackwaterIdle", "BrackwaterRunning", "BrackwaterShutdown",
    "VialeR25Start", "VialeR25Idle", "VialeR25Running", "VialeR25Shutdown", "KestrelBulldogStart",
    "KestrelBulldogIdle", "KestrelBulldogDriving", "KestrelBulldogShutdown", "CorvionStartup", "CorvionIdle",
    "CorvionRunning", "CorvionRev", "SUVStartup", "SUVIdle", "SUVStop", "SUVRunning", "SUVRev", "DieselStart",
    "DieselStop", "DieselRunning", "DieselRev", "Tractor1Start", "Tractor1Stop", "Tractor1Running", "Tractor2Start",
    "Tractor2Stop", "Tractor2Running", "Tractor3Start", "Tractor3Stop", "Tractor3Running", "Combine4Start",
    "Combine4Stop", "Combine4Running", "HydraulicsStart", "HydraulicsStop", "HydraulicsRunning",
    "ExtensionFertilizer", "ExtensionPlow", "ExtensionSow", "ExtensionSprayer", "ExtensionTrailer", "BrakeOff",
    "BackingUp", "GarageDoorOpen", "GarageDoorMoving", "GarageDoorClose", "ButtonClick", "MenuSelect", "LayerShown",
    "LayerHidden", "InvalidOperation", "DeutschDayEnd", "DeutschWelcome", "DeutschWelcomeBackFresh",
    "DeutschWelcomeBackReload"};

namespace
{
// A null base yields Music1 to Music11. The other bases end in 0, so their entries read Bull01,
// Bull02 and so on, which holds for up to nine entries.
TSoundList sMusic(nullptr, 11);
TSoundList sBull("Bull0", 2);
TSoundList sChicken("Chicken0", 3);
TSoundList sCow("Cow0", 3);
TSoundList sDeer("Deer0", 2);
TSoundList sDonkey("Donkey0", 3);
TSoundList sGoose("Goose0", 3);
TSoundList sHorse("Horse0", 3);
TSoundList sPig("Pig0", 3);
TSoundList sSheep("Sheep0", 3);
TSoundList sBird("Bird0", 8);
TSoundList sCar("Car0", 1);
TSoundList sFootStep("FootStep0", 6);

TDeferredVariable sMusicVolume("device_audio_musicvolume");

// Null when there is no sound manager; the users of menuBus and gameBus therefore test them before
// each use.
TSoundGroup* FindGroup(const char* name)
{
    return gSoundManager ? gSoundManager->FindSoundGroup(TName(name)) : nullptr;
}

// The listener of the sound service's releases.
struct TReleaseListener : TSoundMethods
{
    // A static object that passes the notice on to the player, where OnSoundReleased decides what
    // it means. OnClusterLoad registers it with the sound manager.
    void OnSoundReleased(TSound* sound) override
    {
        if (gSoundPlayer)
            gSoundPlayer->OnSoundReleased(sound);
    }
} sReleaseListener;

}  // namespace

// Built during static initialisation. The lists above are defined earlier in the same file and so
// are already constructed; moving them below this definition would break that. Everything not set
// here starts as zero.
TSoundPlayerState gSoundPlayerState = [] {
    TSoundPlayerState s{};
    TSoundList* lists[kSoundListCount] = {&sMusic, &sBull, &sChicken, &sCow,  &sDeer, &sDonkey,  &sGoose,
                                          &sHorse, &sPig,  &sSheep,   &sBird, &sCar,  &sFootStep};
    for (int i = 0; i < kSoundListCount; ++i)
        s.lists[i] = lists[i];
    for (int i = 0; i < kSoundPlayerLinks; ++i)
        s.links[i] = TUserIdLink(TName(kSoundPlayerLinkNames[i]));
    // Starts from the current time when the timer already exists, so the first footstep is
    // measured from now.
    s.footstepTime = gTimer ? float(gTimer->GetRealTime()) : 0.0f;
    return s;
}();

// ---------------------------------------------------------------------------
// References to pooled sounds

TSoundRef& TSoundRef::Set(TSound* s)
{
    // The pointer alone cannot show that the pool has handed the sound to another user, so the
    // serial of this moment is kept with it for isNull to compare. A null sound gives index -1 and
    // serial 0.
    sound = s;
    index = s && gXAudio2SoundManager ? gXAudio2SoundManager->_GetSoundIndex(s) : -1;
    serial = s ? s->GetSerial() : 0;
    return *this;
}

TSoundRef& TSoundRef::SetByIndex(int i)
{
    TSound* s = nullptr;
    if (i >= 0 && gSoundManager && i < gSoundManager->GetSoundCount())
        s = gSoundManager->GetSound(i);
    return Set(s);
}

bool TSoundRef::isNull()
{
    if (!sound)
        return true;
    // Equal serials mean the sound is still the one that was referenced. If it was stored with
    // serial 7 and now reports 8, the reference has expired and is cleared, so the message is
    // logged only once.
    if (sound->GetSerial() == serial)
        return false;
    LogMessage("TSoundRef::isNull", "Reference expired.");
    Clear();
    return true;
}

// ---------------------------------------------------------------------------
// Lists

TSoundList::TSoundList(const char* base, int count) : entries(), node(nullptr)
{
    // Numbering starts at 1, while the positions in the array start at 0: entry 0 of the bird list
    // is Bird01.
    for (int i = 1; i <= count; ++i)
    {
        char text[128];
        FormatString(text, "%s%d", base ? base : "Music", i);
        Add(TName(text));
    }
}

void TSoundList::Add(TName name)
{
    entries.Add(TUserIdLink(name));
}

TSound* TSoundList::PlayEntry(int i, int id, float value)
{
    if (i < 0 || i >= GetCount() || !gSoundManager)
        return nullptr;
    TUserIdLink& entry = entries.data[i];
    // An entry whose user id names nothing would take a pool sound that never starts.
    if (entry.GetHandle().IsNull())
        return nullptr;
    return gSoundManager->PlaySoundWithParameters(static_cast<TSoundData*>(entry.Get()), node, id, value, -1, 0.0f);
}

TSound* TSoundList::PlayRandom(TNode* at, float spread)
{
    // PlayEntry attaches to the list's stored node, so it has to be set first. It stays set until
    // the next PlayRandom; passing null plays without a node.
    node = at;
    const int i = int(gRandom.GetInt(uint32_t(GetCount() - 1)));
    return PlayEntry(i, SOUND_PARAMETER_PITCH_RANDOM, spread);
}

void TSoundList::Shuffle()
{
    // With one entry the search for a different partner below would never end.
    const int n = GetCount();
    if (n < 2)
        return;
    // Each position comes up twice as the first partner, so the 11 music entries get 22 swaps.
    for (int k = 0; k < 2 * n; ++k)
    {
        const int a = k % n;
        int b;
        do
            b = int(gRandom.GetInt(uint32_t(n - 1)));
        while (b == a);
        // The cached objects are let go: a registered cache cell must keep its own entry's object.
        entries.data[a].Release();
        entries.data[b].Release();
        // Only the names change places; the link objects stay where they are in the array.
        const TName name = entries.data[a].name;
        entries.data[a].name = entries.data[b].name;
        entries.data[b].name = name;
    }
}

int TSoundList::IndexOf(TSoundData* data)
{
    // The handle is tested first, so entries whose user id names nothing are passed over and a
    // null argument does not match them.
    for (int i = 0; i < GetCount(); ++i)
        if (!entries.data[i].GetHandle().IsNull() && entries.data[i].Get() == data)
            return i;
    return -1;
}

void TSoundList::ReleaseLinks()
{
    // The names are kept, so the entries can be resolved again after the next cluster load.
    if (!gCluster)
        return;
    for (int i = 0; i < GetCount(); ++i)
        entries.data[i].Release();
}

// ---------------------------------------------------------------------------
// The manager

namespace
{
// Describes the engine sound set to the cluster system. It must be defined before sManager, whose
// constructor passes its address to AddArray.
TClusterClass<TGameVehicleSound, "TGameVehicleSound"> sVehicleSoundInfo(nullptr);

struct TVehicleSoundMembers
{
    TVehicleSoundMembers()
    {
        const char* names[5] = {"pEngineStart", "pEngineStop", "pEngineIdle", "pEngineRunning", "pEngineRev"};
        // The offsets run 4, 8, 12, 16, 20, the five sound pointers of TGameVehicleSound in its
        // stored layout. The names above must keep that order, and a field moved in the struct has
        // to be moved here too.
        for (int i = 0; i < 5; ++i)
            sVehicleSoundInfo.AddMember(kClusterMemberReference, uint32_t(4 + 4 * i), kClassSoundData, 1, names[i]);
    }
} sVehicleSoundMembers;

TSoundPlayer sManager;
}  // namespace

// Initialised with a constant address, so it is already valid while the constructor of sManager
// registers it.
TSoundPlayer* gSoundPlayer = &sManager;
TLink<TSoundPlayerGameMethods> gSoundPlayerGame("TSoundPlayerGameMethods");

// Runs during static initialisation and uses gManagerManager without a test, so that has to exist
// by then. With loaded at 0 the player stays idle until OnClusterLoad.
TSoundPlayer::TSoundPlayer()
    : music(),
      ambience(),
      menuBus(nullptr),
      gameBus(nullptr),
      silent(0),
      lastConnectFail(0.0f),
      lastWeather(-1),
      loaded(0)
{
    rateClass = 0;
    workerNumber = 0;
    updateFlags = 0;
    SetClusterId(kSoundPlayerClusterId);
    AddArray(sets, &sVehicleSoundInfo);
    gManagerManager->AddManager("SoundPlayer", "SoundPlayer", &gSoundPlayer, this);
}

TSoundPlayer::~TSoundPlayer()
{
    sets.DeleteAndFree();
}

int TSoundPlayer::GetSection(int index, void** data, int* size)
{
    // The sections point straight at the live members. For music and ambience only the pool index
    // is exposed, not the serial or the pointer. An index outside 0 to 2 returns 1 and leaves the
    // outputs untouched.
    int32_t* words[3] = {&silent, &music.index, &ambience.index};
    if (index < 0 || index > 2)
        return 1;
    *data = words[index];
    *size = 4;
    return 0;
}

int TSoundPlayer::SetSection(int index, void* data, int size)
{
    if (index < 0 || index > 2)
        return 1;
    if (size != 4)
    {
        LogError("TSoundPlayer::SetSection", "section %d: %d bytes (4 expected): left as it is", index, size);
        return 1;
    }
    int32_t value = 0;
    // Copied bytewise, so the section data needs no particular alignment.
    std::memcpy(&value, data, 4);
    // The silent flag is taken as it is. An index is turned back into a full reference by
    // SetByIndex, which takes the serial the sound has now and gives an empty reference for an
    // index outside the pool.
    if (index == 0)
        silent = value;
    else
        (index == 1 ? music : ambience).SetByIndex(value);
    return 0;
}

void TSoundPlayer::BeginManager()
{
    // Registers the player for the load, clear and state notices below. The cluster and the game's
    // side are used without a test and must be in place before this call; the other two managers
    // are optional.
    gCluster->AddMethod(this);
    if (gResourceManager)
        gResourceManager->AddMethod(this);
    if (gStateManager)
        gStateManager->AddMethod(this);
    gSoundPlayerGame->JoinGame(this);
}

void TSoundPlayer::EndManager()
{
    gSoundPlayerGame->LeaveGame(this);
}

void TSoundPlayer::UpdateManager(float step)
{
    // Between a cluster clear and the next load there are no links, nodes or vehicles to work
    // with.
    if (!loaded)
        return;
    // One time value serves the whole frame, so engines, footsteps and ambience are scheduled
    // against the same clock.
    const float t = float(gSoundPlayerGame->GetRealTime());
    UpdateVehicles(t, step);
    UpdateFootsteps(t);
    UpdateAmbience(t);
    // Comes before the drift, so an ambience started in this frame gets its first random pitch and
    // volume at once.
    UpdateWeatherAmbience();
    DriftAmbience();
}

// ---------------------------------------------------------------------------
// Cluster and state notices

void TSoundPlayer::OnClusterLoad()
{
    // Set before any sound starts, because OnSoundReleased ignores notices while it is 0.
    loaded = 1;
    if (gSoundManager)
    {
        gSoundManager->AddSoundMethods(&sReleaseListener);
        gSoundManager->SetReverb(TName("Plain"));
    }
    menuBus = FindGroup("/master/menu");
    gameBus = FindGroup("/master/game");
    // A loaded cluster starts in the menu's mix, game audio silent and menu audio full, until
    // SetMenuMode fades to the other side.
    if (gameBus)
        gameBus->SetVolume(0.0f);
    if (menuBus)
        menuBus->SetVolume(1.0f);
    // Shuffled before PlayNextMusic, so the first track already comes from the new order.
    for (TSoundList* list : gSoundPlayerState.lists)
        list->Shuffle();
    lastConnectFail = 0.0f;
    PlayNextMusic();
    ResetAmbience();
}

// Undoes the load: vehicles go first, while their sounds and sets are still reachable, then the
// cached links, buses and references. The lists, link names and music position survive for the
// next load.
void TSoundPlayer::OnClusterClear()
{
    RemoveAllVehicles();
    for (TSoundList* list : gSoundPlayerState.lists)
        list->ReleaseLinks();
    for (TUserIdLink& link : gSoundPlayerState.links)
        link.Release();
    menuBus = nullptr;
    gameBus = nullptr;
    music.Clear();
    ambience.Clear();
    loaded = 0;
}

int TSoundPlayer::OnStateLoad(int pass, TStream* stream)
{
    if (pass == 0)
    {
        // The references are dropped while the sound engine is stopped, so none from before the
        // restart is carried into the new run.
        if (gXAudio2SoundManager)
            gXAudio2SoundManager->_Stop();
        music.Clear();
        ambience.Clear();
        if (gXAudio2SoundManager)
            gXAudio2SoundManager->_Start();
    }
    else if (pass == 4 && music.sound)
        music.sound->SetParameter(SOUND_PARAMETER_VOLUME, 0.1f * sMusicVolume.GetValue().GetFloat());
    return 0;
}

// ---------------------------------------------------------------------------
// Music

void TSoundPlayer::PlayNextMusic()
{
    TSoundList* list = gSoundPlayerState.lists[kSoundListMusic];
    // The current track is stopped and forgotten first, so if no entry can be played the reference
    // is left empty.
    if (music.sound)
    {
        music.sound->Stop(0);
        music.Clear();
    }
    const int n = list->GetCount();
    int32_t& position = gSoundPlayerState.musicPosition;
    // The stored position may equal the count after the last entry was played. With 11 tracks,
    // playing entry 10 stores 11, and the next call starts again at 0.
    if (position >= n || position < 0)
        position = 0;
    int at = position;
    // Tries each entry at most once, wrapping at the end, and skips those whose user id names
    // nothing. If none resolves, no music plays and the position stays.
    for (int k = 0; k < n; ++k)
    {
        if (!list->GetEntry(at).GetHandle().IsNull())
        {
            position = at + 1;
            music.Set(list->PlayEntry(at, SOUND_PARAMETER_FADE_IN_TIME, 1.0f));
            return;
        }
        at = at + 1 >= n ? 0 : at + 1;
    }
}

void TSoundPlayer::OnSoundReleased(TSound* sound)
{
    if (!loaded || !sound)
        return;
    // Music follows on from compressed tracks only.
    if (sound->pSoundData && (sound->pSoundData->flags & kSoundDataCompressed))
    {
        // A released track is recognised by its data, not by the music reference, and starts the
        // next entry. PlayNextMusic also renews that reference.
        if (gSoundPlayerState.lists[kSoundListMusic]->IndexOf(sound->pSoundData) >= 0)
            PlayNextMusic();
        return;
    }
    // The pool reuses its sounds, so a reference to a released one is dropped here before the
    // pointer can stand for something else.
    if (sound == music.sound)
        music.Clear();
    if (sound == ambience.sound)
        ambience.Clear();
}

// ---------------------------------------------------------------------------
// Menu mode and one-shot sounds

void TSoundPlayer::SetMenuMode(int menu)
{
    // Both buses get opposite targets over the same 0.2 s. Outside a loaded cluster the buses are
    // null and the call does nothing.
    if (gameBus)
        gameBus->SetVolume(menu ? 0.0f : 1.0f, 0.2f);
    if (menuBus)
        menuBus->SetVolume(menu ? 1.0f : 0.0f, 0.2f);
}

void TSoundPlayer::_PlayOneShot(int link, TNode* node)
{
    // The shared gate of the one-shot sounds: the silent flag, a loaded cluster and a sound
    // manager are checked before the link is resolved.
    if (silent || !loaded || !gSoundManager)
        return;
    gSoundManager->PlaySound(static_cast<TSoundData*>(gSoundPlayerState.links[link].Get()), node, -1, 1);
}

void TSoundPlayer::PlayEnterExitVehicle(TNode* node)
{
    _PlayOneShot(kLinkEnterExitVehicle, node);
}

void TSoundPlayer::PlayExtensionConnect(TNode* node)
{
    _PlayOneShot(kLinkExtensionConnect, node);
}

void TSoundPlayer::PlayGearChange(TNode* node)
{
    _PlayOneShot(kLinkGearChange, node);
}

void TSoundPlayer::PlayExtensionConnectFail(TNode* node)
{
    // Tested here as well as in _PlayOneShot, so a call that is muted does not use up the
    // one-second slot.
    if (silent || !loaded)
        return;
    const float t = float(gSoundPlayerGame->GetRealTime());
    // Measured from the last accepted call: after one at 12.0 s, a call at 12.6 is dropped and one
    // at 13.0 plays. Dropped calls do not extend the wait.
    if (t - lastConnectFail < 1.0f)
        return;
    lastConnectFail = t;
    _PlayOneShot(kLinkExtensionConnectFail, node);
}
