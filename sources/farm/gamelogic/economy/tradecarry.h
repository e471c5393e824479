#pragma once
// Carrying, buying and dropping items on foot: the services the player slots use that belong to
// other parts of the game: the left button, the pointer icon, the camera and its look ray, the
// player's body and link joint, log dragging by machine actions and hitches, animal sounds, and
// the item info window. The defaults reach the first-person player for its body and joint; the
// rest is not built yet and logs an error when reached. Tests install recording fakes.

#include <cstdint>

#include "core/math/matrix.h"
#include "core/system/name.h"

class TAnimalControl;
class TDynamicsBody;
class TDynamicsGeometry;
class TFPPlayer;
class TMachineAction;
class TNode;
class TTradeItem;

enum : int
{
    kPointerLook = 2,
    kPointerCarry = 3,
    kInfoStars = 3,
};

// Star images of the item info window by fill (0 empty, 1 half, 2 full).
extern const char* const kInfoStarImage[3];

class TTradeCarrySeam
{
public:
    virtual ~TTradeCarrySeam() {}
    // The left mouse button: held, and pressed this frame.
    virtual int IsButtonDown();
    virtual int IsButtonPressed();
    virtual void SetPointerIcon(int icon);
    // The camera's world matrix (row 2 the view direction); 0 without a camera.
    virtual int GetCamera(TMatrix* matrix);
    // The camera's look ray against the physics scene: the geometry hit and the node of the
    // object hit, or 0.
    virtual int LookRay(const TVector& from, const TVector& direction, float length, TDynamicsGeometry** geometry,
                        TNode** node);
    // ---- the player ----
    virtual TVector GetBodyPosition(TFPPlayer* player);
    virtual int IsLinkJointActive(TFPPlayer* player);
    virtual TVector GetLinkJointPosition(TFPPlayer* player);
    virtual void AttachItem(TFPPlayer* player, TDynamicsBody* body);
    virtual void SetCarryFactor(TFPPlayer* player, float factor);
    // ---- logs ----
    // TMachineAction::Control (on, mode) and the action's state.
    virtual void ControlAction(TMachineAction* action, int on, int mode);
    virtual int GetActionState(TMachineAction* action);
    // TExtensionAttachment::Disconnect of the attachment found under the node by its name.
    virtual void DisconnectAttachment(TNode* parent, TName name);
    // A log's parent node holds the log attachment and the node above it a connected log hitch.
    virtual int IsLogHitched(TNode* parent);
    // ---- animals ----
    virtual void PlaySoundIfIdle(TAnimalControl* animal);
    // ---- the item info window ----
    virtual void ShowInfo(TTradeItem* item);
};

extern TTradeCarrySeam* gTradeCarrySeam;

// The star fills (0 empty, 1 half, 2 full) of an item quality.
void __QualityStars(float quality, int stars[kInfoStars]);
