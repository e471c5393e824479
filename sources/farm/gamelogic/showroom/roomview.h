#pragma once
// What the showroom and the upgrade room use of the engine and the game: the cameras, the pointer
// cursor, buffered keys, input actions and raw inputs, where the player is, the projection through
// the render camera and the entry icons drawn on the canvas, localised texts, the shadow maps and the
// drive model of the tractor on the stand.

#include "core/math/vector.h"
#include "core/system/name.h"

class TNodeObject;
class TTexture;
class TGameVehicle;
struct TShowRoomKey;

// The current camera; a camera made the main viewport's, the render and the current camera.
TNodeObject* RoomCurrentCamera();
void RoomUseCamera(TNodeObject* camera);
// The pointer cursor switched on or off.
void RoomSetCursor(int on);
// Buffered (text) input, and its next queued key (0 when none is left).
int RoomIsBufferedInput();
void RoomSetBufferedInput(int on);
int RoomNextKey(TShowRoomKey* key);
// An input action's value (the action made with flags 0 when missing), and whether it was pressed
// this frame or is down.
float RoomActionValue(TName action);
int RoomActionPressed(TName action);
int RoomActionDown(TName action);
// A raw input ("mbLeftButton") is held, or went down this frame.
int RoomInputHeld(TName input);
int RoomInputWentDown(TName input);
// The driven vehicle's body position, else the figure's on foot: 0 with neither.
int RoomPlayerPosition(TVector* position);
// The tractor the player drives, or null (on foot, or driving something else).
TGameVehicle* RoomDrivenTractor();
// A world position through the render camera: pixel x, y and the projected depth; the screen size.
void RoomProject(const TVector& world, float* x, float* y, float* depth);
void RoomScreenSize(float* width, float* height);
// An icon's picture stretched over the quad, white with the alpha.
void RoomDrawIcon(TTexture* texture, float x0, float y0, float x1, float y1, float alpha);
// The localised text of a key (the key's own text when there is none).
const char16_t* RoomLocalize(TName key);
// The scene changed: the shadow maps are rebuilt.
void RoomInvalidateShadows();
// The tractor on the stand turns its front wheels while its drive model's actions 2 (left) or 3
// (right) are down: one input record at the steering rate -1 or +1 and one drive step each.
void RoomSteerTractor(TGameVehicle* tractor, float dt);
