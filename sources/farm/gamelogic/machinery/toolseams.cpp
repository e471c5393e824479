// The machines as the ground tools and the terrain reach them: the coupling of a tool's attachment,
// its machine action's state, the lift of the connector it hangs on, the body of the machine that
// pulls it, the dirt clods a plough throws, and the driven vehicle with its four wheels.
//
// The tools ask on the terrain's worker thread. The answers only read fields of the machines; the
// dirt clods, which show and move props, are queued and thrown by the main thread's machinery
// update.
#include "farm/gamelogic/machinery/toolseams.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "ageia/dynamics.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/dynamicterrain/terrainseams.h"
#include "farm/dynamicterrain/toolcontacts/toolcontact.h"
#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"
#include "farm/gamelogic/machinery/machinery.h"

namespace
{
// A wheel counts as touching the ground while its lowest point is this close to the terrain.
constexpr float kWheelContactGap = 0.1f;

struct TQueuedClod
{
    TMatrix pose;
    int left;
};

std::mutex sClodGuard;
std::vector<TQueuedClod> sClods;

class TMachineToolSeam : public TToolMachineSeam
{
public:
    int AttachmentStatus(TExtensionAttachment* a) override { return a ? a->Status : 0; }
    int ActionState(TMachineAction* action) override { return action ? action->State : 0; }
    int HydraulicsLowered(TExtensionAttachment* a) override
    {
        TVehicleConnector* c = a ? a->pVehConnector : nullptr;
        if (!c)
            return -1;
        return c->Hydraulics.MovingState == msDown ? 1 : 0;
    }
    TDynamicsBody* CoupledVehicleBody(TExtensionAttachment* a) override
    {
        TVehicleConnector* c = a ? a->pVehConnector : nullptr;
        if (!c)
            return nullptr;
        if (c->pVehicle)
            return c->pVehicle->pBody;
        return c->pExtension ? c->pExtension->pBody : nullptr;
    }
    // The record of the vehicle whose connector holds the attachment (an implement hanging on
    // another implement books to the vehicle that tows that one).
    void AddWork(TExtensionAttachment* a, int counter, float amount) override
    {
        TVehicleConnector* c = a ? a->pVehConnector : nullptr;
        if (!c)
            return;
        TGameVehicle* v = c->pVehicle ? c->pVehicle : c->pExtension ? c->pExtension->pTowingVehicle : nullptr;
        if (v)
            gVehicleWorkSeam->AddWork(v, counter, amount);
    }
    void StartSoilEffect(const TMatrix& pose, int side) override
    {
        std::lock_guard<std::mutex> lock(sClodGuard);
        sClods.push_back(TQueuedClod{pose, side});
    }
};

// The wheel's tyre from its body's first shape: a capsule or a cylinder-like wheel gives its radius
// and, as twice its half height, the tyre's width; a sphere its radius and a third of it as width.
bool TyreOf(TDynamicsBody* wheel, float* width, float* radius)
{
    TDynamicsGeometry* g = wheel->GetGeometryCount() > 0 ? wheel->GetGeometry(0) : nullptr;
    if (!g)
        return false;
    const TVector size = g->GetSize();
    switch (g->GetType())
    {
    case kGeometryCapsule:
        *radius = size.x;
        *width = 2.0f * size.y;
        return true;
    case kGeometrySphere:
        *radius = size.x;
        *width = size.x / 3.0f;
        return true;
    case kGeometryWheel:
        *radius = g->GetWheelValue(4) > 0.0f ? g->GetWheelValue(4) : size.x;
        *width = size.y > 0.0f ? size.y : *radius / 3.0f;
        return true;
    default:
        return false;
    }
}

class TMachineWheelSeam : public TToolWheelSeam
{
public:
    int GetWheel(void* vehicle, int index, TToolWheel* out) override
    {
        TGameVehicle* v = TGameVehicle::From(vehicle);
        if (!v || index < 0 || index >= kVehicleWheels)
            return 0;
        TDynamicsBody* wheel = v->aWheelBody[index];
        if (!wheel || !wheel->pNode || !v->pBody)
            return 0;
        if (!TyreOf(wheel, &out->width, &out->radius))
            return 0;
        // The drive model's own wheel radius, where its record has that wheel.
        const float radius = v->pVehicle ? v->pVehicle->GetWheelRadius(index) : 0.0f;
        if (radius > 0.0f)
            out->radius = radius;
        // The wheel's frame turned a quarter about its up axis: the rolling direction becomes row 0.
        const TMatrix frame = wheel->pNode->GetWorldMatrix();
        out->pose = frame;
        for (int c = 0; c < 3; ++c)
        {
            out->pose.m[0][c] = -frame.m[2][c];
            out->pose.m[2][c] = frame.m[0][c];
        }
        out->velocity = v->pBody->GetLinearVelocity();
        const TVector spin = wheel->GetAngularVelocity();
        out->rolling = spin.x * frame.m[0][0] + spin.y * frame.m[0][1] + spin.z * frame.m[0][2];
        // The machine's weight shared by its four wheels, in kilograms.
        float mass = v->pBody->GetMass();
        for (TDynamicsBody* w : v->aWheelBody)
            if (w)
                mass += w->GetMass();
        out->load = mass / float(kVehicleWheels);
        out->contact = 0;
        const TVector centre = frame.GetTranslation();
        TTerrainSurface ground;
        if (gDynamicTerrainManager && gDynamicTerrainManager->GetHeightAt(centre, &ground, 0, 0, 0))
            out->contact = centre.y - out->radius <= ground.height + kWheelContactGap ? 1 : 0;
        out->driven = 1;
        return 1;
    }
};

class TMachineTerrainVehicle : public TTerrainVehicleSeam
{
public:
    void* GetDrivenVehicle() override { return gGameLogicManager ? gGameLogicManager->pVehicle : nullptr; }
    TDynamicsBody* GetVehicleBody(void* vehicle) override
    {
        return vehicle ? TGameVehicle::From(vehicle)->pBody : nullptr;
    }
};

TMachineToolSeam sTools;
TVehicleWorkSeam sNoWorkRecord;
TMachineWheelSeam sWheels;
TMachineTerrainVehicle sTerrainVehicle;
}  // namespace

TVehicleWorkSeam* gVehicleWorkSeam = &sNoWorkRecord;

void __InstallMachineToolSeams()
{
    gToolContactSeams.machines = &sTools;
    gToolContactSeams.wheels = &sWheels;
    gTerrainSeams.vehicle = &sTerrainVehicle;
}

void __ThrowQueuedDirtClods()
{
    std::vector<TQueuedClod> clods;
    {
        std::lock_guard<std::mutex> lock(sClodGuard);
        clods.swap(sClods);
    }
    TGameSettings* settings = clods.empty() ? nullptr : __LevelSettings();
    for (const TQueuedClod& clod : clods)
        SpawnDirtClod(settings, clod.pose, clod.left);
}
