/*
 * Stands in for the game's outward seams with one object that logs what game logic asks for and
 * hands back canned answers. Constructing it already routes gGameSeams to it and destroying it
 * resets them, so it has to outlive the code being exercised. Commands go as text into one list,
 * while counters and HUD log lines go into lists of their own. Plain queries such as IsActive or
 * TerrainIsLoaded return a setting or constant and leave no entry.
 */
#pragma once
// A recording fake of every game seam: each call is appended to `calls` as text, answers come
// from the public settings. Install() points gGameSeams at it; the destructor puts the defaults back.

#include <string>
#include <vector>

#include "core/system/format.h"
#include "engine/system/resource.h"
#include "farm/gamelogic/gameseams.h"

// One object implements the interfaces together, so a single list keeps the order of calls across
// seams: a test can check that a grass call came before a trade call.
class TRecordingSeams : public TPerformanceMonitorSeam,
                        public TMultiPlayerSeam,
                        public TStoreSeam,
                        public TDeviceSeam,
                        public TDynamicsSeam,
                        public TMachinerySeam,
                        public TFieldsSeam,
                        public TEconomySeam,
                        public TMenusSeam,
                        public TRenderFeaturesSeam,
                        public TInputSeam,
                        public TGameFlowSeam,
                        public TClockSeam,
                        public TProgressSeam,
                        public TLogWindowSeam
{
public:
    TRecordingSeams() { Install(); }
    // Reset goes back to the defaults, not to whatever was installed before, so of two nested
    // recorders the outer one is no longer installed once the inner one is gone.
    ~TRecordingSeams() override { gGameSeams.Reset(); }

    void Install()
    {
        // One pointer for each of the fifteen bases; the same object converts to a different
        // interface at each position, so a seam added to the list needs a base here as well.
        gGameSeams = TGameSeams{this, this, this, this, this, this, this, this, this, this, this, this, this, this, this};
    }

    // Settings.
    int multiplayerActive = 0;
    // Tests that need a local player set this themselves; until then the answer is -1.
    int localPlayerId = -1;
    // How many indices FindConnectionHelper accepts, counted from 0.
    int helpers = 0;
    int profileResult = 0;
    int leaderboardResult = 0;
    int terrainLoaded = 0;

    // Entries stay in call order and are not cleared by Install, so a test that looks at one phase
    // only has to clear them itself.
    std::vector<std::string> calls;
    std::vector<std::u16string> lines;  // HUD log lines
    // Repeated additions to one counter stay separate entries and are not summed.
    std::vector<std::pair<std::string, float>> counters;

    void Call(const std::string& text) { calls.push_back(text); }
    // Compares the whole text, arguments included: "mp.AddSyncRecord" does not count an entry
    // "mp.AddSyncRecord 5".
    int Count(const std::string& text) const
    {
        int n = 0;
        // Each comparison adds 0 or 1.
        for (const std::string& c : calls)
            n += c == text;
        return n;
    }

    // TPerformanceMonitorSeam
    void Start(const char* id, const char* version) override { Call(std::string("monitor.Start ") + id + " " + version); }
    void Stop() override { Call("monitor.Stop"); }
    // TMultiPlayerSeam
    int IsActive() override { return multiplayerActive; }
    int GetLocalPlayerId() override { return localPlayerId; }
    void ClearSyncObjects() override { Call("mp.ClearSyncObjects"); }
    // The object is not identified in the text, so tests can count registrations but not tell
    // which object was registered.
    void AddSyncObject(TSyncObject* object) override { Call("mp.AddSyncObject"); }
    void AddSyncRecord(int classId, void* record) override { Call("mp.AddSyncRecord " + std::to_string(classId)); }
    void OnControlChange(TSyncObject*, int oldId, int newId) override
    {
        Call("mp.OnControlChange " + std::to_string(oldId) + " " + std::to_string(newId));
    }
    // TDeviceSeam
    void AddListener(TGameLogicManager*) override { Call("AddListener"); }
    void ReleaseCursor() override { Call("device.ReleaseCursor"); }
    void SystemCrash() override { Call("device.SystemCrash"); }
    void MarkResource(TResource* resource) override
    {
        // A null resource is accepted and logged with an empty name, which leaves the space at the
        // end of the text.
        Call(std::string("device.MarkResource ") + (resource ? resource->GetName().GetString() : ""));
    }
    // TDynamicsSeam
    void AddPropListener(TGameLogicManager*) override { Call("dynamics.AddPropListener"); }
    int FindConnectionHelper(int n, void** body, void** joint) override
    {
        // Logged before the range check, so a search that runs until failure leaves one entry more
        // than there are helpers.
        Call("dynamics.FindConnectionHelper " + std::to_string(n));
        // With helpers at 2, indices 0 and 1 succeed with bodies 0x1000 and 0x1001 and joints
        // 0x2000 and 0x2001; index 2 returns 0 and leaves both outputs untouched. The addresses
        // are made up: they may be compared but not dereferenced.
        if (n >= helpers)
            return 0;
        *body = reinterpret_cast<void*>(0x1000 + n);
        *joint = reinterpret_cast<void*>(0x2000 + n);
        return 1;
    }
    // TMachinerySeam
    void OnClusterLoad() override { Call("machinery.OnClusterLoad"); }
    void ResetInteraction() override { Call("machinery.ResetInteraction"); }
    void PrepareShowRoom(void*) override { Call("machinery.PrepareShowRoom"); }
    void PrepareUpgradeRoom() override { Call("machinery.PrepareUpgradeRoom"); }
    // TMachinerySeam and TEconomySeam share BuildActiveLists.
    void BuildActiveLists(TGameLogicManager*) override { Call("BuildActiveLists"); }
    // TFieldsSeam
    void GrassBindLevel() override { Call("grass.BindLevel"); }
    void GrassReset() override { Call("grass.Reset"); }
    void GrassInitializePaint() override { Call("grass.InitializePaint"); }
    void GrassReleasePaint() override { Call("grass.ReleasePaint"); }
    void GrassNewDay() override { Call("grass.NewDay"); }
    int TerrainIsLoaded() override { return terrainLoaded; }
    void TerrainNewDay() override { Call("terrain.NewDay"); }
    void WorkersDetachFields() override { Call("workers.DetachFields"); }
    // TEconomySeam
    void TradeOnClusterLoad() override { Call("trade.OnClusterLoad"); }
    void TradeReleaseLevel() override { Call("trade.ReleaseLevel"); }
    void TradeNewDay() override { Call("trade.NewDay"); }
    void ForageClear() override { Call("forage.Clear"); }
    void ForageNewDay() override { Call("forage.NewDay"); }
    void ForageInstallContact() override { Call("forage.InstallContact"); }
    void PlaceablesOnClusterLoad() override { Call("placeables.OnClusterLoad"); }
    void GardensBindLevel() override { Call("gardens.BindLevel"); }
    void RegisterInteractionMenus() override { Call("economy.RegisterInteractionMenus"); }
    void AnimalDetach(void*) override { Call("animals.Detach"); }
    void DayTimeNodeDrawSchedule(void*) override { Call("daytime.DrawSchedule"); }
    // TMenusSeam
    void RestoreMenuTables(void*) override { Call("menus.RestoreMenuTables"); }
    // TRenderFeaturesSeam
    void ResetCurveLines() override { Call("render.ResetCurveLines"); }
    void SetVegetationPreDrawNone() override { Call("render.SetVegetationPreDrawNone"); }
    // TInputSeam
    void AddFocus(TGameLogicManager*, int level) override { Call("input.AddFocus " + std::to_string(level)); }
    // The lookups and CreateAction return null for any name, so callers have to cope with an
    // action that can be neither found nor created.
    void* FindAction(TName name) override
    {
        Call(std::string("input.FindAction ") + name.GetString());
        return nullptr;
    }
    void* CreateAction(TName name) override
    {
        Call(std::string("input.CreateAction ") + name.GetString());
        return nullptr;
    }
    void* FindInput(TName name) override
    {
        Call(std::string("input.FindInput ") + name.GetString());
        return nullptr;
    }
    // TGameFlowSeam
    void ClearWaiting() override { Call("flow.ClearWaiting"); }
    void CreateDefaultProfile() override { Call("flow.CreateDefaultProfile"); }
    void ExitVehicle(int flag) override { Call("flow.ExitVehicle " + std::to_string(flag)); }
    void DeactivatePlayer(void*) override { Call("flow.DeactivatePlayer"); }
    void OnSystemCrash() override { Call("flow.OnSystemCrash"); }
    // TClockSeam
    void ValidateTimeSettings(TGameStatus*) override { Call("clock.ValidateTimeSettings"); }
    void RebuildWeather(TGameStatus*) override { Call("clock.RebuildWeather"); }
    void UpdateDate(TGameStatus*) override { Call("clock.UpdateDate"); }
    // TProgressSeam
    void AddCounter(const char* name, float value) override { counters.emplace_back(name, value); }
    void AchievementsBindLevel() override { Call("achievements.BindLevel"); }
    void AchievementsRefreshTexts() override { Call("achievements.RefreshTexts"); }
    int ProfilesInitialize(int value) override
    {
        Call("profiles.Initialize " + std::to_string(value));
        return profileResult;
    }
    // Stays 0 even after LeaderboardInitialize has returned success, so a caller that checks first
    // will initialize again each time.
    int LeaderboardIsInitialized() override { return 0; }
    int LeaderboardInitialize(int a, int b, int c) override
    {
        Call("leaderboard.Initialize " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
        return leaderboardResult;
    }
    void HelpInitialize() override { Call("help.Initialize"); }
    void HelpRemoveFromRenderQueue() override { Call("help.RemoveFromRenderQueue"); }
    // TLogWindowSeam
    void AddLogKey(TName key) override { Call(std::string("log.AddLogKey ") + key.GetString()); }
    // HUD text lands in lines, whereas AddLogKey writes to the call list. The text is copied and
    // must not be null.
    void AddLog(const char16_t* text) override { lines.emplace_back(text); }
};

// Keeps the low byte of each UTF-16 unit, which leaves ASCII unchanged; a euro sign (0x20AC) would
// become the single byte 0xAC, so compare such text in its wide form.
inline std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(char(c));
    return out;
}
