#pragma once
// Tutorials: sequences of stages authored as level data (TTutorial, class 199; TTutorialStage,
// class 198). A stage shows its text in the tutorial window and waits for its condition: the
// "next" button, a time, a place reached or faced, a field worked far enough, a set of input
// actions, or a game action the filters see. While a tutorial runs, the game asks the filters
// before it lets the player act; the taught action advances the stage. Completed tutorials are
// bits of the player profile.
//
// The manager "Tutorial" owns the records of the loaded clusters, the running tutorial and the
// progress. It drives its window, the game flow, the menus, the player, the terrain, the grass, trade
// items, achievements and the profile directly; the machines and the hired workers' fields, whose
// systems are built above this library, answer through the links gTutorialMachines and
// gTutorialFields.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "core/system/link.h"
#include "core/system/name.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "farm/gamelogic/menus/menuservices.h"

class TTradeTutorialMethods;

struct TInputAction;
class TGameVehicle;
class TGameVehicleExtension;
class TInitialField;
class TMachineShopItem;
class TTradeItemClass;
class TUITutorialWindow;

enum
{
    kTutorialClassId = 199,
    kTutorialStageClassId = 198,
    kTutorialMaxStages = 48,
    kTutorialMaxMachines = 9,
    kTutorialMaxTradeItems = 8,
    kTutorialMaxInputActions = 4,
    kTutorialFlares = 3,
    kTutorialMaxCreated = 64,

    // Stage types.
    kStageNext = 0,
    kStageWait = 1,
    kStageLocation = 2,
    kStageInteraction = 4,
    kStageActionValue = 16,
    kStageFill = 32,
    kStageItemAction = 64,
    kStageFieldWork = 128,
    kStageInputActions = 256,

    // Stage flags.
    kStageAllowItems = 0x1,
    kStageAllowWalk = 0x2,
    kStageAllowDrive = 0x10,
    kStageAllow1001 = 0x20,
    kStageRemoveMachines = 0x80,
    kStageProgressBar = 0x200,

    // Manager flags.
    kTutorialCompleted = 0x1,
    kTutorialBlinking = 0x2,
    kTutorialSetUp = 0x4,

    // Filter codes.
    kTutorialItemAction = 1000,
    kTutorialAction1001 = 1001,
    kTutorialWalkAction = 1002,
    kTutorialDriveAction = 1003,
    kTutorialInteractionAction = 1004,
    kTutorialFillAction = 1006,

    kTutorialFlaggedMachine = int(0x80000000u),
};

// A stage (class 198): its node's world position is the stage's place, the node's children its
// spawn points.
class TTutorialStage : public TNodeObject
{
public:
    struct TLocation
    {
        int32_t subKind;    // 1 reach, 2 face, 3 both
        int32_t mode;       // 1 on foot, 2 with a machine
        int32_t reference;  // 0 the machine, 1 its implement
        float radius;
        TVector target;     // set at the start
        TVector direction;  // set at the start
    };
    struct TActionStage
    {
        TName action;
        int32_t control;
        TInputAction* aInputAction[kTutorialMaxInputActions];
        int32_t count;
        int32_t pressed[kTutorialMaxInputActions];
        int32_t armed[kTutorialMaxInputActions];
        int32_t pressedCount;
    };

    TTutorialStage();
    static TClassInfo* GetClassInfo();
    // The input actions in use (the stored count clamped to 0..4).
    int InputActionCount() const;

    int32_t type;
    uint32_t flags;
    int32_t flare;
    TName text;
    TName title;
    float time;
    int32_t step;
    int32_t active;
    TLocation location;
    float waitDuration;
    float waitStart;
    int32_t interactionKind;
    int32_t interactionSwitch;
    TVector interactionPoint;
    int32_t actionValue;
    float threshold;
    int32_t workType;
    int32_t workDivisor;
    TActionStage ActionStage;
    int32_t machineCount;
    TName machines[kTutorialMaxMachines];
    TTradeItemClass* aTradeItemClass[kTutorialMaxTradeItems];
    float startTime;
    TNode* pShowNode;
    TNode* pHideNode;
    TNode* flareNode;
    TName endCommand;
    uint8_t authored[12];
};
ONDA_STORED_LAYOUT(TTutorialStage, 308, type, 12, flags, 16, flare, 20, text, 24, title, 28, time, 32, step, 36,
                   active, 40, location, 44, waitDuration, 92, interactionKind, 100, interactionPoint, 108,
                   actionValue, 124, threshold, 128, workType, 132, ActionStage, 140, machineCount, 204, machines,
                   208, aTradeItemClass, 244, startTime, 276, pShowNode, 280, pHideNode, 284, flareNode, 288,
                   endCommand, 292);

// A tutorial (class 199, a plain record).
class TTutorial
{
public:
    static TClassInfo* GetClassInfo();
    // The stages in use (the stored count clamped to 0..48).
    int StageCount() const;
    // Advances to the next stage (manual: the "next" button). 0 when there is no further stage.
    int NextStage(int manual);

    TName name;
    int32_t stageCount;
    TTutorialStage* aStage[kTutorialMaxStages];
    int32_t currentStageIndex;
    TInitialField* pGameField;
    TNode* aNodeFlare[kTutorialFlares];
    TVector playerStart;
    TVector playerLook;
    TVector machinePoint;
    TTutorialStage* currentStage;
    int32_t stepTotal;
    int32_t number;
};
ONDA_STORED_LAYOUT(TTutorial, 280, stageCount, 4, aStage, 8, currentStageIndex, 200, pGameField, 204, aNodeFlare,
                   208, playerStart, 220, playerLook, 236, machinePoint, 252, currentStage, 268, stepTotal, 272,
                   number, 276);

// Where the screen pointer goes: the target projected by the render camera.
struct TScreenProjection
{
    float x, y;
    float depth;   // 0..1 in front of the camera
    bool behind;   // the target lies behind the camera
};

// Position of the pointer image (w x h) on a W x H canvas; false when the target is on screen and
// no pointer is drawn. The angle is the image's rotation in degrees.
bool __PlaceScreenPointer(const TScreenProjection& p, float W, float H, float w, float h, float* x, float* y,
                          float* angle);

// A machine a tutorial stage made: a vehicle or an implement.
struct TTutorialMachine
{
    TGameVehicle* vehicle;
    TGameVehicleExtension* extension;
};

// The machines as the tutorials use them.
class TTutorialMachineMethods
{
public:
    // The shop item of a machine id, or null.
    virtual TMachineShopItem* FindShopItem(TName id) = 0;
    virtual void SelectFirstEnabledOption(TMachineShopItem* item) = 0;
    // The machine of the item at the matrix (none made: both null).
    virtual TTutorialMachine CreateMachine(TMachineShopItem* item, const TMatrix& world) = 0;
    virtual void RemoveMachine(const TTutorialMachine& machine) = 0;
    // The driven machine: its handbrake, its position (or its implement's), its body's velocity and its
    // forward axis.
    virtual void SetHandbrake(TGameVehicle* machine, int on) = 0;
    virtual TVector MachinePosition(TGameVehicle* machine, int implement) = 0;
    virtual TVector MachineVelocity(TGameVehicle* machine) = 0;
    virtual TVector MachineForward(TGameVehicle* machine) = 0;
    // Where an interaction stage's screen pointer points: the last tutorial icon the machines drew.
    virtual TVector InteractionPoint() = 0;
};

// The tutorial's field as a hired-worker field.
class TTutorialFieldMethods
{
public:
    // The field of the level's initial field, made without work done.
    virtual void CreateField(TInitialField* field) = 0;
    virtual void DeleteField(TInitialField* field) = 0;
    // The share of the field worked for a work type (for work type 3 the worked amount); 0 without the
    // field.
    virtual float FieldWorkProgress(TInitialField* field, int workType) = 0;
};

extern TLink<TTutorialMachineMethods> gTutorialMachines;
extern TLink<TTutorialFieldMethods> gTutorialFields;

// The tutorial manager "Tutorial". A closed menu screen tells it (it keeps the pointer shown once
// the tutorial is complete).
class TTutorialManager : public TManager, public TMenuScreenMethods
{
public:
    TTutorialManager();
    ~TTutorialManager() override;

    // n, or -1 for the next tutorial.
    void StartTutorial(int n);
    int FilterControl(TName action, int control);
    int FilterAction(int code, int a, float f);
    // Interaction kind and switch (high bit) of a current interaction stage, else 0.
    uint32_t GetCouplingRequirement();
    void RestoreCursor();
    void MenuScreenClosed() override { RestoreCursor(); }
    void Cleanup();
    void CreateTutorialField();
    // The window's "next" button.
    void OnNext();
    // tutorial.clear.progress.
    void ClearProgress();
    bool IsRunning() const { return current != nullptr; }

    void UpdateManager(float step) override;
    void RenderManager() override;
    // Loaded records: counts clamped to what the records hold (logged).
    int SetArray(int classId, void* elements, int count) override;
    void _CheckRecords();

    int TutorialCount() const;
    TTutorial* GetTutorial(int i);

    // Stage start and end, the per-frame test.
    void _StartStage(TTutorial* tutorial, TTutorialStage* stage);
    void _EndStage(TTutorial* tutorial, TTutorialStage* stage);
    bool _TestStage(TTutorial* tutorial, TTutorialStage* stage);
    bool _TestLocation(TTutorial* tutorial, TTutorialStage* stage);
    void _Complete(TTutorial* tutorial);
    // A filter result of 2 advances; the answer when the tutorial has no further stage is 1.
    int _Advance(int result);
    void _DrawPointer(const TVector& target);
    void _UpdateBlink(float dt);

    // The tutorial window's layout (bound when the UI repository loads).
    static TUITutorialWindow* pWindow;

    MArray<TTutorial> aTutorial;
    MArray<TTutorialStage> aTutorialStage;
    TTutorialMachine aCreated[kTutorialMaxCreated];
    int32_t createdCount;
    int32_t currentIndex;
    TTutorial* current;
    uint32_t progress;
    uint32_t flags;
    int32_t grassPending;
    float blinkTime;
    int32_t blinkDirection;
    int32_t blinkCount;
    float lastFieldProgress;
};

extern TTutorialManager* gTutorialManager;

// The level the tutorials run on.
extern const char* const kTutorialLevel;

// The tutorial as the trade system sees it (tutorialtrade.cpp), installed in gTradeTutorial.
TTradeTutorialMethods& TutorialTradeMethods();
