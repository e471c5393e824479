/*
 * Takes the place of the systems the frame calls, so a test can see what the frame asked for and
 * in what order. A test fills the settings and `objects`, runs the frame, then searches the log by
 * exact text with Count and IndexOf. All eight interfaces write to the same log, which makes the
 * order across systems visible. Plain queries answer from the settings without a log entry, while
 * messages, weather strengths and the performance score go to records of their own. Actions mostly
 * leave the settings alone, so opening a menu does not make it count as shown until the test says
 * so.
 */
#pragma once
// A recording fake of the frame seams: each call is appended to `calls` as text (object arguments
// as their index in `objects` when registered there), answers come from the public settings.
// Install() points gFrameSeams at it; the destructor puts the defaults back.

#include <map>
#include <string>
#include <vector>

#include "farm/gamelogic/frameseams.h"

// One object serves all eight interfaces, and gFrameSeams holds pointers to it, so it must outlive
// the frames that are run. With two of them alive the later one takes over, and destroying either
// puts the defaults back for both.
class TFrameRecordingSeams : public TFrameMachinerySeam,
                             public TFrameFieldsSeam,
                             public TFrameEconomySeam,
                             public TFrameMenusSeam,
                             public TFrameEffectsSeam,
                             public TFrameNetSeam,
                             public TFrameEngineSeam,
                             public TFramePlayerSeam
{
public:
    TFrameRecordingSeams() { Install(); }
    ~TFrameRecordingSeams() override { gFrameSeams.Reset(); }
    // `this` converts to a different base for each place, so the order has to fit the members of
    // TFrameSeams. Being public, it lets a test put the fake back after something else has
    // replaced the seams.
    void Install() { gFrameSeams = TFrameSeams{this, this, this, this, this, this, this, this}; }

    // ---- settings ----
    std::map<void*, void*> next[9];         // active lists
    std::map<void*, void*> proxyVehicle;    // proxy -> vehicle
    std::map<void*, void*> propCreates;     // proxy -> vehicle made by ProxyActivateProp
    std::map<void*, int> refuseStop;        // vehicle -> Deactivate answer
    // Positions of wheels 0 and 2 by vehicle; a vehicle without an entry gets the zero vector.
    std::map<void*, TVector> wheel0, wheel2;
    std::map<void*, TMatrix> body;
    std::map<void*, int> exitJoint;
    int menuShown = 0;
    int tutorialRunning = 0;
    // Starts at 1 and is the answer to each filter question, whatever the code and value; a test
    // changes it to get the other answer.
    int tutorialFilter = 1;
    int adminActive = 0;
    int upgradeActive = 0;
    int showRoomActive = 0;
    int physicsHit = 0;
    TVector physicsPoint = TVector::cZero;
    int terrainHit = 0;
    TVector terrainPoint = TVector::cZero;
    int deferredSupported = 1;
    // One velocity shared by all vehicles, unlike the wheel and body settings, which are kept per
    // vehicle.
    TVector velocity = TVector(0, 0, 0, 0);
    std::map<std::string, void*> effects;  // settings items by name

    // ---- records ----
    std::vector<std::string> calls;
    // Where each figure was put. The log names only the figure, so positions have to be checked
    // here, in the order of the spawns.
    std::vector<std::pair<void*, TVector>> spawns;
    std::vector<std::vector<uint8_t>> messages;
    // Pairs of settings name and strength, kept as floats so that no precision is lost in text.
    std::vector<std::pair<std::string, float>> strengths;
    int score = -2;
    // Fill this before running the frame: an object is turned into its index when the call is
    // logged, and a later entry does not change text already written.
    std::vector<void*> objects;

    void Call(const std::string& text) { calls.push_back(text); }
    // With objects {a, b}, b gives "1", an unregistered pointer "?" and a null pointer "null".
    // When a pointer is registered twice, the first index is used.
    std::string Id(const void* p) const
    {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == p)
                return std::to_string(i);
        return p ? "?" : "null";
    }
    int Count(const std::string& text) const
    {
        int n = 0;
        // The comparison gives 0 or 1, which is added up. The whole text must match, so
        // "Vehicle::Update 0" does not count "Vehicle::UpdateIdle 0" or "Vehicle::Update 1".
        for (const std::string& c : calls)
            n += c == text;
        return n;
    }
    // Gives the position of the first match. A missing call gives -1, which is smaller than any
    // position, so a test that compares two positions must also check that the earlier call is
    // there.
    int IndexOf(const std::string& text) const
    {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == text)
                return int(i);
        return -1;
    }

    // ---- machinery ----
    void* ActiveNext(int list, void* item) override
    {
        // Each list is a map from an item to its successor. With a -> b and b -> c the answers are
        // b for a, c for b and null for c, which ends the walk. A chain that leads back to an
        // earlier item would never end. `list` is not checked and must be 0 to 8.
        auto it = next[list].find(item);
        return it == next[list].end() ? nullptr : it->second;
    }
    void MachinerySystemUpdate(float) override { Call("MachinerySystem::Update"); }
    void MachinerySystemResetAll() override { Call("MachinerySystem::ResetAll"); }
    void CreateStartMachinery(void* c) override { Call("CreateStartMachinery " + Id(c)); }
    void Activate(void* v, int flag) override { Call("Vehicle::Activate " + Id(v) + " " + std::to_string(flag)); }
    int Deactivate(void* v, int) override
    {
        // Logged before the answer is looked up, so a refused stop shows in the log as well. A
        // vehicle without an entry answers 0.
        Call("Vehicle::Deactivate " + Id(v));
        auto it = refuseStop.find(v);
        return it == refuseStop.end() ? 0 : it->second;
    }
    void Update(void* v, float, int) override { Call("Vehicle::Update " + Id(v)); }
    void UpdateIdle(void* v, float) override { Call("Vehicle::UpdateIdle " + Id(v)); }
    void OnInput(void* v, float) override { Call("Vehicle::OnInput " + Id(v)); }
    // The text holds the flag but not the vehicle, so it cannot tell which machine was braked.
    void SetHandbrake(void* v, int flag) override { Call("Vehicle::SetHandbrake " + std::to_string(flag)); }
    void ReleaseControls(void* v) override { Call("Vehicle::ReleaseControls"); }
    void ApplyDriveSettings(void* v) override { Call("Vehicle::ApplyDriveSettings " + Id(v)); }
    void UpdateAppearance(void* v) override { Call("Vehicle::UpdateAppearance " + Id(v)); }
    // count() comes first because operator[] alone would insert an entry for each vehicle asked
    // about.
    int GetExitJoint(void* v) override { return exitJoint.count(v) ? exitJoint[v] : 0; }
    TMatrix GetBodyWorld(void* v) override { return body.count(v) ? body[v] : TMatrix::cIdentity; }
    TVector GetWheelPosition(void* v, int w) override
    {
        // Any wheel number other than 0 reads wheel2.
        auto& m = w == 0 ? wheel0 : wheel2;
        return m.count(v) ? m[v] : TVector::cZero;
    }
    TVector GetVelocity(void* v) override { return velocity; }
    void* ProxyVehicle(void* proxy) override { return proxyVehicle.count(proxy) ? proxyVehicle[proxy] : nullptr; }
    void ProxyActivateProp(void* proxy) override
    {
        Call("Prop::Activate " + Id(proxy));
        // Links the proxy to its prepared vehicle, so ProxyVehicle answers with it from now on.
        // Without an entry the call is only logged and the proxy stays as it was.
        if (propCreates.count(proxy))
            proxyVehicle[proxy] = propCreates[proxy];
    }
    void ExtensionUpdate(void* e, float) override { Call("Extension::Update " + Id(e)); }
    int ConnectorIsVisibleActive(void*) override { return 1; }
    void ConnectorUpdate(void*, float) override { Call("VehicleConnector::Update"); }
    void AttachmentUpdate(void*, float) override { Call("ExtensionAttachment::Update"); }
    void MachineActionUpdate(void*, float) override { Call("MachineAction::Update"); }
    // ShowRoomOpen and ShowRoomLeave do not touch this answer; the test sets showRoomActive
    // itself.
    int ShowRoomIsActive(void*) override { return showRoomActive; }
    void ShowRoomOpen(void*) override { Call("ShowRoom::Open"); }
    void ShowRoomLeave(void*) override { Call("ShowRoom::Leave"); }
    void ShowRoomUpdate(void*, float) override { Call("ShowRoom::Update"); }
    int UpgradeRoomIsActive() override { return upgradeActive; }
    void UpgradeRoomUpdate(float) override { Call("UpgradeRoom::Update"); }
    void InteractionExecute(void*) override { Call("VehicleInteraction::Execute"); }

    // ---- fields ----
    void AISystemUpdateJobs() override { Call("AISystem::UpdateJobs"); }
    void AISystemUpdate(float) override { Call("AISystem::Update"); }
    void AISystemNewGame() override { Call("AISystem::NewGame"); }
    void AISystemClear() override { Call("AISystem::Clear"); }
    void GrassUpdate(float) override { Call("GrassSystem::Update"); }
    void CropsAdvanceGrowth(int days) override { Call("CropManager::AdvanceGrowth " + std::to_string(days)); }
    void CropsClear() override { Call("Crops::Clear"); }
    void TerrainResetChanges() override { Call("Terrain::ResetChanges"); }
    int TerrainRayCast(const TVector&, const TVector&, TVector* hit) override
    {
        Call("Terrain::RayCast");
        // The point is written only on a hit, so on a miss the caller's variable keeps what it
        // held.
        if (terrainHit)
            *hit = terrainPoint;
        return terrainHit;
    }

    // ---- economy ----
    void SettingsVisibilityStep(void*, float) override { Call("GameSettings::Visibility"); }
    void PlaceablesUpdate() override { Call("PlaceableObjectSystem::Update"); }
    void PlaceablesClear() override { Call("PlaceableObjectSystem::Clear"); }
    void TradeUpdate(float) override { Call("TradeSystem::Update"); }
    void TradeCreateStart() override { Call("TradeSystem::CreateStart"); }
    void TradeCreateClean() override { Call("TradeSystem::CreateClean"); }
    void StorageLinkToParent(void* s) override { Call("TradeStorage::LinkToParent " + Id(s)); }
    void AnimalUpdate(void*, float) override { Call("AnimalControl::Update"); }
    void AnimalReset(void*) override { Call("AnimalControl::Reset"); }
    void ForageUpdate(float) override { Call("ForageSystem::Update"); }
    void DoorsUpdate(void*, float) override { Call("GameDoors::Update"); }
    // The hour is not part of the text, so the log shows that the node was updated but not with
    // which time.
    void DayTimeNodeUpdate(void*, float hour) override { Call("DayTimeNode::Update"); }
    void GardenUpdate(void*, float) override { Call("Garden::Update"); }
    void GardensClear() override { Call("Gardens::Clear"); }
    void GardenSystemNewDay() override { Call("GardenSystem::NewDay"); }
    void ChickenCoopUpdate(float) override { Call("ChickenCoop::Update"); }

    // ---- menus ----
    int IsMenuScreenShown() override { return menuShown; }
    // Shown and visible share one setting, so this fake cannot tell the two states apart.
    int IsMenuScreenVisible() override { return menuShown; }
    void ShowMenuScreen() override { Call("ShowMenuScreen"); }
    void HideMenuScreen() override { Call("HideMenuScreen"); }
    void UpdateMachineActionButtons() override { Call("UpdateMachineActionButtons"); }
    void FaderStart(int mode) override { Call("Fader::Start " + std::to_string(mode)); }

    // ---- effects ----
    void* FindEffects(TName name) override
    {
        // The settings are keyed by the name's text; an unknown name gives null.
        auto it = effects.find(name.GetString());
        return it == effects.end() ? nullptr : it->second;
    }
    void SetWeatherStrength(void* item, float s) override
    {
        // Works back from the item to its name. An item listed under two names is recorded once
        // for each, and an item that is not listed leaves no record.
        for (auto& e : effects)
            if (e.second == item)
                strengths.emplace_back(e.first, s);
    }
    void StartTransition(void* item, float duration) override
    {
        for (auto& e : effects)
            if (e.second == item)
                Call("Effects::StartTransition " + e.first + " " + std::to_string(int(duration)));
    }
    void ApplyEffects(void*) override { Call("Effects::Apply"); }
    // Cut to a whole number as well, so a step of 0.016 is logged as 0 and only large steps can be
    // told apart.
    void AtmosphereUpdate(float dt) override { Call("Atmosphere::Update " + std::to_string(int(dt))); }

    // ---- net ----
    void PlayEnterExitVehicle(TNode*) override { Call("SoundPlayer::PlayEnterExitVehicle"); }
    void SetMenuMode(int flag) override { Call("SoundPlayer::SetMenuMode " + std::to_string(flag)); }
    // Control is granted every time, so the path for a refused request cannot be reached with this
    // fake.
    int RequestControl(TSyncObject*) override
    {
        Call("RequestControl");
        return 1;
    }
    int ReleaseControl(TSyncObject*) override
    {
        Call("ReleaseControl");
        return 1;
    }
    void StartGame() override { Call("MultiPlayer::StartGame"); }
    void SendToServer(const void* message, int size) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(message);
        // The bytes are copied, so the caller's buffer may go away afterwards. Nothing is added to
        // `calls`, so the order of a message among other calls is not visible.
        messages.emplace_back(bytes, bytes + size);
    }

    // ---- engine ----
    int DynamicsRayCast(const TVector&, const TVector&, uint32_t mask, TNode*, TVector* hit) override
    {
        Call("Dynamics::RayCast " + std::to_string(mask));
        // As with the terrain ray, a miss leaves *hit alone. The mask is logged as a decimal
        // number.
        if (physicsHit)
            *hit = physicsPoint;
        return physicsHit;
    }
    void ViewportSetCamera(TCamera*) override { Call("Viewport::SetCamera"); }
    void ViewportEnable(int flag) override { Call("Viewport::Enable " + std::to_string(flag)); }
    int DeferredRenderingSupported() override { return deferredSupported; }
    void SetPerformanceScore(int s) override { score = s; }
    void DrawText(const char* font, int size, const TColor& color, float x, float y, const char* text) override
    {
        // Font "Carlito", size 80, at (1820, 860) with the text "18" gives "DrawText Carlito 80
        // 1820,860 18". Coordinates lose their fraction and the colour is left out.
        Call(std::string("DrawText ") + font + " " + std::to_string(size) + " " + std::to_string(int(x)) + "," +
             std::to_string(int(y)) + " " + text);
    }
    void DrawImageCentred(void*) override { Call("DrawImageCentred"); }

    // ---- player, help, admin, land, achievements, tutorials ----
    void PlayerUpdate(void* p, float) override { Call("FPPlayer::Update " + Id(p)); }
    void PlayerSpawn(void* p, const TVector& at) override
    {
        Call("FPPlayer::Spawn " + Id(p));
        // Added together with the log entry, so the nth spawn in the log belongs to the nth entry
        // here.
        spawns.emplace_back(p, at);
    }
    void PlayerDeactivate(void* p) override { Call("FPPlayer::Deactivate " + Id(p)); }
    void PlayerLookAt(void* p, const TVector&) override { Call("FPPlayer::LookAt"); }
    void PlayerShowCamera(void* p) override { Call("FPPlayer::ShowCamera " + Id(p)); }
    void HelpUpdate(float) override { Call("HelpMessageSystem::Update"); }
    void HelpResetDone() override { Call("HelpMessageSystem::ResetDone"); }
    void AchievementsUpdate() override { Call("AchievementSystem::Update"); }
    void AdminUpdate(float) override { Call("AdminSystem::Update"); }
    // AdminDeactivate leaves this answer unchanged, so a test that needs the system to be off
    // afterwards clears adminActive itself.
    int AdminIsActive() override { return adminActive; }
    void AdminDeactivate() override { Call("AdminSystem::Deactivate"); }
    void LandResetOwnership() override { Call("GameLandSystem::ResetOwnership"); }
    void LandClearOwnership() override { Call("GameLandSystem::ClearOwnership"); }
    int TutorialIsRunning() override { return tutorialRunning; }
    int TutorialFilterAction(int code, int value) override
    {
        // The question is logged whether or not the action is let through, so blocked actions can
        // be checked too.
        Call("Tutorial::FilterAction " + std::to_string(code) + " " + std::to_string(value));
        return tutorialFilter;
    }
    void TutorialEnd() override { Call("Tutorial::End"); }
    void TutorialStart(int index) override { Call("Tutorial::Start " + std::to_string(index)); }
    void TutorialCreateField() override { Call("Tutorial::CreateField"); }
};
