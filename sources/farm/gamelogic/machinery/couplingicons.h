#pragma once
// Coupling on foot: icons float over the coupling points within reach of the player's camera; a
// click on the icon under the screen centre picks a point, and picking the matching point of the
// other side (hitch and hook, shaft and power take-off, lift point and lift, the two auxiliary
// couplings) makes the coupling the pending action. The uncouple and enter icons act at once. The
// pending action runs in the next game logic update, after the tutorial's filter has had its say.
//
// The pending type lives in the game logic manager's vehicle interaction (its kind); the parts it
// acts on and the pick live in the pick record below.

#include <cstdint>

#include "core/math/vector.h"

class TVehicleConnector;
class TExtensionAttachment;
class THook;
class THookHitch;
class TGameVehicle;
struct TVehicleInteraction;

// Icon codes and pick states: the attachment side 1-4, the connector side 5-8 (code c pairs with c +
// 4 or c - 4).
enum : int32_t
{
    kIconNone = 0,
    kIconHitch = 1,
    kIconShaft = 2,
    kIconLiftPoint = 3,
    kIconAttachmentAuxiliary = 4,
    kIconHook = 5,
    kIconPowerTakeOff = 6,
    kIconLift = 7,
    kIconConnectorAuxiliary = 8,
};

// Pending action types (the coupling request types of a client as well).
enum : int32_t
{
    kPendingHook = 10,
    kPendingShaft = 11,
    kPendingThreePoint = 12,
    kPendingAuxiliary = 13,
    kPendingUncouple = 14,
    kPendingShaftUncouple = 15,
    kPendingEnter = 16,
};

// Icon image pairs (normal, picked).
enum : int32_t
{
    kImageConnectorHook = 0,
    kImageConnectorLift = 1,
    kImageConnectorPowerTakeOff = 2,
    kImageAuxiliary = 3,
    kImageHitch = 4,
    kImageAttachmentLift = 5,
    kImageAttachmentShaft = 6,
    kImageSpare = 7,
    kIconImagePairs = 8,
};

// Pointer icon kinds shown while an icon sits under the centre.
enum : int32_t
{
    kPointerPickAttachment = 4,
    kPointerPickConnector = 5,
    kPointerPair = 6,
};

// The tutorial's icon kinds.
enum : int32_t
{
    kTutorialIconUncouple = 1,
    kTutorialIconHook = 2,
    kTutorialIconLift = 3,
    kTutorialIconAuxiliary = 4,
    kTutorialIconShaft = 5,
    kTutorialIconEnter = 7,
};

// What the icons need of the screen, the camera, the input, the tutorial and the game. The default
// draws through the canvas with the render camera; tests install a recording canvas and a fake
// camera.
class TCouplingIconView
{
public:
    virtual ~TCouplingIconView() {}
    // The screen point (pixels) and depth of a world point; a depth above 1 is not drawn.
    virtual TVector Project(const TVector& world);
    virtual void ScreenCentre(float* x, float* y);
    // The player's camera position (the distance rule's origin).
    virtual TVector CameraPosition();
    // A square of half-size h centred on the point, in the colour (alpha included); the image may
    // be null (the HUD has no icon set): nothing is drawn.
    virtual void DrawImage(void* image, float x, float y, float h, const TColor& color);
    virtual TColor HighlightColor() { return TColor{1.0f, 1.0f, 1.0f, 1.0f}; }
    // The game's coupling-icon switch (0: icons have no size).
    virtual int IconsShown();
    // The left button went down this frame.
    virtual int Clicked();
    virtual void SetPointerIcon(int kind);
    virtual float Time();
    // ---- the tutorial ----
    virtual int TutorialRunning();
    // The icon kind the running tutorial asks for (0 none) and whether it means the front connector.
    virtual int TutorialIconKind(int* front);
    // TTutorialManager::FilterAction: non-zero lets the action happen.
    virtual int TutorialFilter(int action, int code);
    // ---- the game ----
    virtual void EnterVehicle(TGameVehicle* vehicle);
};

extern TCouplingIconView* gCouplingIconView;

struct TCouplingPick
{
    TVehicleConnector* pickedConnector;
    TExtensionAttachment* pickedAttachment;
    THookHitch* pickedHitch;
    THook* pickedHook;
    int32_t hoverCode;
    TVehicleConnector* pendingConnector;
    TExtensionAttachment* pendingAttachment;
    THookHitch* pendingHitch;
    THook* pendingHook;
    TVector lastTutorialIcon;
    void* aImage[kIconImagePairs][2];
    void* uncoupleImage;
    void* enterImage;
    void* aHighlight[2];  // the tutorial's two highlight images
    int32_t state;

    // The icon pass of a frame with the pending interaction of the game (its kind is the pending
    // type).
    void Render(TVehicleInteraction* pending);
    // Icon code 1-8 clicked on those parts.
    void Pick(TVehicleInteraction* pending, int code, TVehicleConnector* connector, TExtensionAttachment* attachment,
              THook* hook, THookHitch* hitch);
    // An uncouple or enter action of that connector, when none is pending.
    void StoreSingle(TVehicleInteraction* pending, int type, TVehicleConnector* connector);
    void Clear();
    // Runs the pending action (the tutorial asked first) and clears it.
    void Execute(TVehicleInteraction* pending);
    // The images of the HUD's first icon set: eight pairs, then uncouple and enter, then the two
    // highlight images of the tutorial.
    void LoadImages(void* const images[kIconImagePairs * 2 + 4]);
    // The images of the HUD icon set, by their texture names (at every cluster load).
    void LoadIconSet();

    // One icon: drawn, and 1 when it takes the click.
    int _Draw(const TVector& world, void* image, float alphaFactor, float sizeFactor, int click, int code);
};

extern TCouplingPick gCouplingPick;

// `connecticon.distance` and `tutorial.alpha.freq`.
int __ConnectIconDistance();
int __TutorialAlphaFrequency();

// The machines as the tutorials use them: shop items, creating and removing machines, the driven
// machine, the interaction point (installed into gTutorialMachines by the program's composition root).
class TTutorialMachineMethods;
TTutorialMachineMethods& GetTutorialMachineMethods();
