#pragma once
// The machines' network proxies: a vehicle or an implement as a synchronised object of the
// multiplayer manager, bound to the machine's root prop. The peer that simulates a machine writes
// its state into the sync stream; the others read it. A client driving a vehicle sends only its
// driver input; the host sends the full state, closed by a compact record of the machine's bodies
// and wheels (a packed rotation and a position per body, four bytes per wheel).
//
// Every record is read into a temporary, checked, and only then applied: a short or malformed
// record changes nothing.

#include <cstdint>

#include "core/math/matrix.h"
#include "engine/render/prop.h"
#include "farm/gamelogic/syncobject.h"

class TNode;
class TGameVehicle;
class TGameVehicleExtension;
class TGameSyncContext;

enum
{
    kGameVehicleProxyClassId = 138,
    kGameVehicleExtensionProxyClassId = 140,
};

// The check constant closing a vehicle's full record before its bodies.
constexpr uint32_t kVehicleSyncTest = 0x56485331u;

// A wheel's four bytes (suspension, rolling angle, axle speed, steering angle), each value clamped
// into the range its byte covers before packing.
struct TWheelBytes
{
    uint8_t b[4];
};
TWheelBytes __PackWheel(float suspension, float rolling, float axleSpeed, float steering);
void __UnpackWheel(const TWheelBytes& bytes, float* suspension, float* rolling, float* axleSpeed, float* steering);

// The dynamics record of a node tree: depth first, each node before its children; a node with a
// body writes its world pose and its wheels. 0 written (or read and applied), 1 failed.
int _SaveDynamics(TNode* node, TGameSyncContext* context);
// Reads the record of the tree into a temporary and checks it against the tree; only a complete
// record moves the bodies: they turn kinematic and interpolated and move from their pose now to
// the received pose at now + 2 x sdt; the wheels take their values.
int _LoadDynamics(TNode* node, TGameSyncContext* context, float sdt);

class TGameVehicleProxy : public TSyncObject, public TPropProxy
{
public:
    TGameVehicleProxy();
    TName GetSyncClass() override { return TName("TGameVehicle"); }
    void PutControlPlayerId(int32_t id) override;
    int OnLoadSync(TGameSyncContext* context) override;
    int OnSaveSync(TGameSyncContext* context) override;
    // The proxy's prop is its vehicle's root: the vehicle points back at the proxy.
    void OnBind(TGameVehicle* vehicle);

    float lastsynctime;
    TGameVehicle* pVehicle;
    uint32_t reserved;
};

class TGameVehicleExtensionProxy : public TSyncObject, public TPropProxy
{
public:
    TGameVehicleExtensionProxy();
    TName GetSyncClass() override { return TName("TGameVehicleExtension"); }
    void PutControlPlayerId(int32_t id) override;
    int OnLoadSync(TGameSyncContext* context) override;
    int OnSaveSync(TGameSyncContext* context) override;
    void OnBind(TGameVehicleExtension* extension);

    float lastsynctime;
    TGameVehicleExtension* pVehicleExtension;
};
