#pragma once
// What the hired workers read and do on the machinery's own vehicles, implements and connectors:
// the questions that need more than one field of a machine (a connector's coupled implement, an
// implement's first attachment and its slot actions, the bodies' positions) and the worker's
// coupling of an implement at a vehicle's first connector.

#include <cstdint>

#include "core/math/matrix.h"

class TAIField;
class TGameVehicle;
class TGameVehicleExtension;
class TVehicleConnector;
class TExtensionAttachment;
class TMachineAction;

// The vehicle the local player drives (null on foot).
TGameVehicle* WorkerPlayerVehicle();
// The game's vehicle whose machinery slot is `slot` (null when none).
TGameVehicle* WorkerSlotVehicle(int slot);
// The game's vehicles and implements in list order (null outside the lists).
int WorkerVehicleCount();
TGameVehicle* WorkerVehicleAt(int index);
int WorkerImplementCount();
TGameVehicleExtension* WorkerImplementAt(int index);

// The implement whose attachment hangs on the vehicle's connector (null when free).
TGameVehicleExtension* ConnectorImplement(TGameVehicle* vehicle, int connector);
// The connector's connection state (0 free, 1..4 coupling or coupled; 0 without the connector).
int ConnectorState(TGameVehicle* vehicle, int connector);
// Places the implement at connector 0 (the hitch at the first hook, else 5 m behind the connector;
// bodies moved, then not) and couples it (hooks, else the connector).
void CoupleAtConnector(TGameVehicle* vehicle, TGameVehicleExtension* implement);
// MaxSpeedField, MaxSpeedRoad and MaxSpeedReverse from the vehicle's shop item as they stand.
void RestoreShopSpeeds(TGameVehicle* vehicle);

// ---- driving
// The world matrix of the vehicle body's node (0 found, 1 none) and the body's linear velocity (m/s).
int BodyMatrix(TGameVehicle* vehicle, TMatrix* world);
TVector BodyVelocity(TGameVehicle* vehicle);
// The drive model's steering limit (degrees; 0 without a drive model) and the position of wheel body
// i (0 found, 1 none).
float SteeringLimit(TGameVehicle* vehicle);
int WheelPosition(TGameVehicle* vehicle, int wheel, TVector* position);
// 0 when the vehicle's steering can be measured (wheel bodies 0-2 and a steering limit above 0).
int CannotMeasureSteering(TGameVehicle* vehicle);
// The vehicle's first light node shown or hidden.
void ShowFirstLight(TGameVehicle* vehicle, int on);
// The position of a machine's body (its node's when it has no body).
TVector BodyPosition(TGameVehicle* vehicle);
TVector BodyPosition(TGameVehicleExtension* implement);
// Whether an implement can be fetched: its node active and visible, coupled to no vehicle.
int IsFreeImplement(TGameVehicleExtension* implement);

// ---- work
// The state of the implement's first attachment (4 connected; 0 without one).
int AttachmentState(TGameVehicleExtension* implement);
// The machine-action state of a worker slot (-1 when the slot holds no action).
int SlotState(TGameVehicleExtension* implement, int slot);
// The vehicle's machine action of that name controlled by a worker: 0 done, 2 no such action.
int ControlNamedAction(TGameVehicle* vehicle, const char* name, int control);
// The moving state of connector 0's hydraulics, -1 when they are not connected.
int HydraulicsState(TGameVehicle* vehicle);
// The storage of the implement's first attachment: -1 none, 1 empty, 0 holds something; the storage
// of the vehicle's connector 0: -1 none, 1 full, 0 not full.
int AttachmentStorageEmpty(TGameVehicleExtension* implement);
int ConnectorStorageFull(TGameVehicle* vehicle);
// The worked field the vehicle stands in (the machinery's field lookup of its last update); null for
// none or a vehicle that is no longer one of the game's.
TAIField* WorkedField(TGameVehicle* vehicle);
