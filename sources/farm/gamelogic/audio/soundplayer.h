#pragma once
// The sound player ("SoundPlayer"): the game's own layer over the sound service. It plays the music
// playlist, the weather ambience, random ambient sounds around the camera, the player's footsteps,
// the one-shot sounds game code asks for, the crossfade between menu and game audio, and the
// engine, horn and brake sounds of the driven vehicles. Every sound it plays is sound data of the
// loaded cluster found by its user id.
//
// What it reads of the game (the real time, today's weather, the player on foot, the driven
// machines) it asks the game's side of the player (gSoundPlayerGame, audio/gameside.h), which the
// program installs at start-up.

#include <cstdint>

#include "core/cluster/useridlink.h"
#include "core/math/vector.h"
#include "core/system/link.h"
#include "core/system/templates/darray.h"
#include "core/system/templates/marray.h"
#include "core/system/templates/sset.h"
#include "engine/sound/sound.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/resourcemanager.h"
#include "engine/system/statesave.h"

class TGameVehicle;  // farm/gamelogic/machinery/gamevehicle.h

enum : int
{
    kClassGameVehicleSound = 144,
    kSoundPlayerClusterId = 5,
    kSoundPlayerLinks = 89,
    kAmbientChannels = 4,
    kVehicleModels = 11,
};

// A validated reference to a pooled sound of the sound service: the pool reuses its sounds, so the
// reference keeps the sound's index and serial and reads as null once the sound was reused.
class TSoundRef
{
public:
    TSoundRef() : index(-1), serial(0), sound(nullptr) {}
    explicit TSoundRef(TSound* s) : TSoundRef() { Set(s); }

    TSoundRef& Set(TSound* s);
    TSoundRef& operator=(TSound* s) { return Set(s); }
    // The service's sound at index i (none for an index outside its array).
    TSoundRef& SetByIndex(int i);
    // True for no sound; a sound reused since the reference was made logs "Reference expired."
    // once, clears the reference and reads as null.
    bool isNull();
    void Clear()
    {
        index = -1;
        serial = 0;
        sound = nullptr;
    }

    int32_t index;
    uint32_t serial;
    TSound* sound;
};

// A numbered list of sound names ("Bird01" .. "Bird08"), and the node its next played entry is
// attached to.
class TSoundList
{
public:
    // Entries base1 .. baseN ("Music" for a null base).
    TSoundList(const char* base, int count);

    int GetCount() const { return entries.GetCount(); }
    TUserIdLink& GetEntry(int i) { return entries.data[i]; }
    // Appends an entry.
    void Add(TName name);

    // Plays entry i at the list's node with one parameter; null outside the list, for an entry whose
    // user id names nothing, or when the service gives no sound.
    TSound* PlayEntry(int i, int id, float value);
    // A random entry at the node with a random pitch spread.
    TSound* PlayRandom(TNode* at, float spread);
    // 2n swaps of entry k mod n with a different random entry (none for fewer than two entries).
    void Shuffle();
    // The first entry whose user id names the data; -1 when none does.
    int IndexOf(TSoundData* data);
    // Forgets every cached object.
    void ReleaseLinks();

    DArray<TUserIdLink, 0> entries;
    TNode* node;
};

// An engine sound set (cluster class 144) by its name: the start, stop, idle, running and rev
// sounds and the numbers that shape them.
struct TGameVehicleSound
{
    TName name;
    TSoundData* pEngineStart;
    TSoundData* pEngineStop;
    TSoundData* pEngineIdle;
    TSoundData* pEngineRunning;
    TSoundData* pEngineRev;  // null: no rev sound
    float idleStartDelay;
    float idleFadeIn;
    float speedReference;    // speed fraction = drive speed / this
    float revPitchGain;
    float revDecay;          // per second, of the rev envelope
    float revDucking;        // how far the rev envelope lowers both loops
    float revThreshold;      // the rev sound starts only while the engine level is below this
    float kickRate;          // 1 / duration of the pitch dip after a press
    float kickAmplitude;
    float pitchRange;
    float pitchBase;
    float levelSmoothing;    // per frame
    float levelCap;
    float levelRelease;      // per frame, accelerator released
    float revRiseExponent;
    float revFallFactor;     // per frame
    float reserved;
};
ONDA_STORED_LAYOUT(TGameVehicleSound, 92, pEngineStart, 4, pEngineStop, 8, pEngineIdle, 12, pEngineRunning, 16,
                   pEngineRev, 20, idleStartDelay, 24, idleFadeIn, 28, speedReference, 32, revPitchGain, 36,
                   revDecay, 40, revDucking, 44, revThreshold, 48, kickRate, 52, kickAmplitude, 56, pitchRange, 60,
                   pitchBase, 64, levelSmoothing, 68, levelCap, 72, levelRelease, 76, revRiseExponent, 80,
                   revFallFactor, 84, reserved, 88);

// Input bits of a vehicle's drive model.
enum : uint32_t
{
    kVehicleSoundAccelerator = 0x1,
    kVehicleSoundBrake = 0x2,
};
// Flags of a vehicle's sound state.
enum : uint32_t
{
    kVehicleSoundHorn = 0x2,
};

// The drive model's values the engine sound reads.
struct TVehicleSoundDrive
{
    float topSpeed;         // of the current gear, forward
    float topSpeedReverse;  // of the current gear, in reverse
    int32_t reverse;
    float speed;            // the signed drive speed
    uint32_t input;         // kVehicleSound* bits
};

// One driven vehicle's sound state.
struct TDrivenVehicleSound
{
    TGameVehicle* vehicle;
    TGameVehicleSound* set;
    uint32_t flags;
    TSoundRef idle;
    TSoundRef running;
    TSoundRef rev;
    TSoundRef horn;
    float speedRatio;
    float driveSpeed;
    float speedFraction;
    float kick;
    float level;
    float pressTime;
    float revBasePitch;
    int32_t pressedLast;
    float lastBrakeTime;
    int32_t brakePlayed;
    float revLevel;
    float revEnvelope;
};

// The lists, in the order they are shuffled and released.
enum
{
    kSoundListMusic,
    kSoundListBull,
    kSoundListChicken,
    kSoundListCow,
    kSoundListDeer,
    kSoundListDonkey,
    kSoundListGoose,
    kSoundListHorse,
    kSoundListPig,
    kSoundListSheep,
    kSoundListBird,
    kSoundListCar,
    kSoundListFootStep,
    kSoundListCount,
};

// The named sounds the player plays (the first entries of its table of 89 names).
enum
{
    kLinkEnterExitVehicle,
    kLinkExtensionConnect,
    kLinkExtensionConnectFail,
    kLinkGearChange,
    kLinkAmbientSunny,
    kLinkAmbientCloudy,
    kLinkAmbientRainy1,
    kLinkAmbientRainy2,
    kLinkCarHorn,
    kLinkBrakeOn,
};

struct TAmbientChannel
{
    int32_t list;   // kSoundList*
    float next;     // seconds; 0 = not yet scheduled
    int32_t interval;
};

// Process-wide state of the player: it outlives cluster loads.
struct TSoundPlayerState
{
    TSoundList* lists[kSoundListCount];
    TUserIdLink links[kSoundPlayerLinks];
    int32_t musicPosition;
    int32_t weatherVariant;
    // Random ambient sounds: the "RandomAmbientSounds" node, the child to use next and the channels.
    TNode* ambientNode;
    int32_t ambientChild;
    TAmbientChannel channels[kAmbientChannels];
    // Footsteps: the time of the last one and the player's last position.
    float footstepTime;
    float footstepPosition[4];
    // The driven vehicles and the model table (model name to set).
    DArray<TDrivenVehicleSound*, 0> vehicles;
    SSet<TMapKey<TName, TGameVehicleSound*>, kVehicleModels, TName, 0> models;
};
extern TSoundPlayerState gSoundPlayerState;
extern const char* const kSoundPlayerLinkNames[kSoundPlayerLinks];

class TSoundPlayer : public TManager, public TResourceMethods, public TClusterMethods, public TStateMethods
{
public:
    TSoundPlayer();
    ~TSoundPlayer() override;

    // ---- TClusterManager: three raw sections of 4 bytes (silent flag, music and ambience indices)
    int GetSectionCount() override { return 3; }
    int GetSectionsSize() override { return 12; }
    int GetSection(int index, void** data, int* size) override;
    int SetSection(int index, void* data, int size) override;
    // ---- TManager
    int InitializeManager() override { return 0; }
    void FinalizeManager() override {}
    void BeginManager() override;
    void EndManager() override;
    void RenderManager() override {}
    void ThreadUpdateManager(float step) override {}
    void UpdateManager(float step) override;
    // ---- TClusterMethods
    void OnClusterClear() override;
    void OnClusterLoad() override;
    // ---- TStateMethods: nothing is written; pass 0 of a load restarts the sound engine, pass 4
    // sets the music volume.
    int OnStateSave(int pass, TStream* stream) override { return 0; }
    int OnStateLoad(int pass, TStream* stream) override;

    // ---- for game code
    // Crossfades game and menu audio in 0.2 s.
    void SetMenuMode(int menu);
    void PlayEnterExitVehicle(TNode* node);
    void PlayExtensionConnect(TNode* node);
    void PlayGearChange(TNode* node);
    // At most once a second.
    void PlayExtensionConnectFail(TNode* node);
    // Vehicle engine sounds: a vehicle becomes driven, its driver leaves, its flags (horn).
    void AddVehicle(TGameVehicle* vehicle);
    void RemoveVehicle(TGameVehicle* vehicle);
    void SetVehicleFlags(uint32_t bits, TGameVehicle* vehicle, int on);

    // ---- the sound service's release notice
    void OnSoundReleased(TSound* sound);

    // ---- the parts of the frame
    void PlayNextMusic();
    void UpdateAmbience(float t);
    void UpdateWeatherAmbience();
    void DriftAmbience();
    void UpdateFootsteps(float t);
    void ResetAmbience();
    // The next child of the ambient node, moved to a random point around the camera; null when none.
    TNode* _NextAmbientNode();
    void _PlayOneShot(int link, TNode* node);

    // ---- vehicles
    TDrivenVehicleSound* _FindVehicle(TGameVehicle* vehicle, int* at);
    void _RebuildModels();
    void _StartEngine(TDrivenVehicleSound* state);
    void _UpdateEngine(TDrivenVehicleSound* state, float t, float dt);
    void _StopAll(TDrivenVehicleSound* state);
    void UpdateVehicles(float t, float dt);
    void RemoveAllVehicles();

public:
    TSoundRef music;
    TSoundRef ambience;
    TSoundGroup* menuBus;
    TSoundGroup* gameBus;
    MArray<TGameVehicleSound, 1, 1024> sets;
    int32_t silent;
    float lastConnectFail;
    int32_t lastWeather;
    // Set from a cluster load to its clear: nothing plays outside a loaded cluster.
    int32_t loaded;
};

// The sound player (registered as "SoundPlayer").
extern TSoundPlayer* gSoundPlayer;

// The game's side of the sound player (farm_gamelogic_audio_game, audio/gameside.h): what the player
// reads of the game core and of the machines, and the interface's click sounds, which it plays as
// game sounds from its begin to its end.
class TSoundPlayerGameMethods
{
public:
    virtual ~TSoundPlayerGameMethods() {}
    // The interface's click sounds start playing as game sounds.
    virtual void JoinGame(TSoundPlayer* player) = 0;
    // The interface's click sounds stop: the game sounds they play go with the player.
    virtual void LeaveGame(TSoundPlayer* player) = 0;

    // Seconds of the engine timer (TTimer::GetRealTime).
    virtual double GetRealTime() = 0;
    // Today's weather: 0 sunny, 1 sunny or cloudy, 2 cloudy, 3 rain.
    virtual int GetWeatherCode() = 0;
    // 1 with the world position of the active player's body, 0 when no player is on foot.
    virtual int GetPlayerPosition(TVector* position) = 0;

    // A driven vehicle: the model name that chooses its engine sound set, its body's node (where all
    // its sounds play), its velocity and its fuel (exactly 0 ends its sound state).
    virtual TName GetModelName(TGameVehicle* vehicle) = 0;
    virtual TNode* GetBodyNode(TGameVehicle* vehicle) = 0;
    virtual TVector GetVelocity(TGameVehicle* vehicle) = 0;
    virtual float GetFuel(TGameVehicle* vehicle) = 0;
    // 1 with the drive model's values; 0 for a vehicle without a drive model.
    virtual int GetDrive(TGameVehicle* vehicle, TVehicleSoundDrive* drive) = 0;
};
extern TLink<TSoundPlayerGameMethods> gSoundPlayerGame;
