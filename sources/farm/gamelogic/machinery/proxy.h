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
#include "core/cluster/cluster.h"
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

// The proxies are records of the level (classes 138 and 140): the cluster keeps them as plain records
// with their prop and machine references resolved, and the machinery builds each proxy object over
// its record at the cluster load (the stored fields kept), points the prop at it and binds the
// machine. A record whose machine is not made yet is bound when its prop is shown.
class TGameVehicleProxy : public TSyncObject, public TPropProxy
{
public:
    TGameVehicleProxy();
    // The proxy object of a record of the level's list, built over it on the first call.
    static TGameVehicleProxy* OfRecord(void* record);
    static TClassInfo* GetClassInfo();
    // Binds the vehicle of the shown copy's root when the proxy has none yet.
    void AfterShow(TPropData* copy) override;
    // The copy given back: its vehicle is no longer the prop's (the next copy binds its own).
    void AfterRelease(TPropData* copy) override;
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
    static TGameVehicleExtensionProxy* OfRecord(void* record);
    static TClassInfo* GetClassInfo();
    void AfterShow(TPropData* copy) override;
    void AfterRelease(TPropData* copy) override;
    TName GetSyncClass() override { return TName("TGameVehicleExtension"); }
    void PutControlPlayerId(int32_t id) override;
    int OnLoadSync(TGameSyncContext* context) override;
    int OnSaveSync(TGameSyncContext* context) override;
    void OnBind(TGameVehicleExtension* extension);

    float lastsynctime;
    TGameVehicleExtension* pVehicleExtension;
};

// The cluster load of the proxies: every record of the level's two lists gets its proxy object.
void __ProxiesClusterLoad();
