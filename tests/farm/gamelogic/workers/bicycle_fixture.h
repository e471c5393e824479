#pragma once
// A kinematic bicycle behind the workers' machine calls: the vehicle is a rear-axle point with a
// heading that follows the driver input the worker sends (steering target towards the limit,
// speed towards the written speed limit, reverse gear, handbrake, a locked rear wheel halving the
// turning radius), stepped by the test. Implements
// carry worker settings, slot actions with scripted states, hydraulics and storages.

#include <cmath>
#include <string>
#include <vector>

#include "farm/gamelogic/vehicle2.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/workers/machines_fixture.h"
#include "farm/gamelogic/workers/workers_fixture.h"

struct TBicycle : TFakeMachine
{
    float x = 0, y = 0, z = 0;
    float yaw = 0;    // radians, forward = (sin, 0, cos)
    float speed = 0;  // m/s, negative backwards
    float steer = 0;  // degrees
    float wheelbase = 2.5f, limit = 30.0f;
    int wheels = 3;
    float maxSpeed = 0;  // km/h, as the worker writes it
    int light = -1;
    int inputs = 0;
    TVehicle2Input last{};
    int hydraulics = -1;  // moving state of connector 0, -1 not connected
    int storageFull = -1;
    std::vector<std::pair<std::string, int>> actions;  // named actions controlled
    size_t actionsSeen = 0;
    int hydraulicsLeft = 0, hydraulicsGoal = 0;

    TVector Forward() const { return TVector(std::sin(yaw), 0, std::cos(yaw), 0); }
    TVector Side() const { return TVector(std::cos(yaw), 0, -std::sin(yaw), 0); }
    TVector At() const { return TVector(x, y, z, 1); }
    void Place(float px, float pz, float degrees, float kmh = 0.0f)
    {
        x = px;
        z = pz;
        yaw = degrees * 3.14159265f / 180.0f;
        speed = kmh / 3.6f;
    }
    TMatrix World() const
    {
        TMatrix m;
        m.SetIdentity();
        m.SetRow(0, Side());
        m.SetRow(1, TVector(0, 1, 0, 0));
        m.SetRow(2, Forward());
        m.SetRow(3, At());
        return m;
    }
    void Step(float dt)
    {
        if (last.flags & 1)
        {
            const float target = std::fmax(-limit, std::fmin(limit, last.target));
            const float rate = 90.0f * dt;
            steer += std::fmax(-rate, std::fmin(rate, target - steer));
        }
        const bool reverse = (last.flags & 8) != 0;
        const float drive = reverse ? last.brake : last.throttle;
        float wanted = 0.0f;
        if (!last.handbrake && drive > 0.0f)
            wanted = (reverse ? -1.0f : 1.0f) * maxSpeed / 3.6f;
        // Braking (the handbrake, or drive against the motion) is twice as strong as driving.
        const float accel = last.handbrake || speed * wanted < 0.0f ? 8.0f : 4.0f;
        speed += std::fmax(-accel * dt, std::fmin(accel * dt, wanted - speed));
        // A locked rear wheel (side flags) pivots the vehicle about it: a quarter of the turning radius.
        const float lock = (last.flags & 0x30) ? 4.0f : 1.0f;
        const float heading = -lock * speed / wheelbase * std::tan(steer * 3.14159265f / 180.0f);
        x += speed * std::sin(yaw) * dt;
        z += speed * std::cos(yaw) * dt;
        yaw += heading * dt;
    }
};

// The demo farm's 3 m cultivator: work 0 on the tractor's hydraulics, 25 km/h on the road and 6 km/h
// at work, trails 3 m wide both ways, lowered at the trail's start, raised 1 m past its end, a 6 m
// headland turn.
inline void SetCultivatorSettings(TImplementWorkerSettings& ai)
{
    ai.flags = 0x100000 | 0x400;
    ai.transportspeed = 25.0f;
    ai.workspeed = 6.0f;
    ai.offset = ai.offset2 = 1.5f;
    ai.width = ai.width2 = 3.0f;
    ai.lowerdistance = 0.0f;
    ai.raisedistance = 1.0f;
    ai.turnwidth = 6.0f;
}

struct TImplement : TFakeMachine
{
    TImplementWorkerSettings ai{};
    float x = 0, z = 0;
    int attachment = 4;
    int free = 1;
    int storageEmpty = -1;
    int slotState[kWorkerSlots] = {-1, -1, -1, -1, -1, -1};
    // Frames a switched slot action moves before it is on (0: at once), and the frames left.
    int switchFrames = 0;
    int transition[kWorkerSlots] = {};
    std::vector<std::string> controls;
};

class TBicycleMachines : public TRecordingMachines
{
public:
    static TBicycle* B(void* v) { return static_cast<TBicycle*>(v); }
    static TImplement* I(void* m) { return static_cast<TImplement*>(m); }

    int BodyMatrix(void* v, TMatrix* world) override
    {
        *world = B(v)->World();
        return 0;
    }
    TVector BodyVelocity(void* v) override
    {
        const TVector f = B(v)->Forward();
        const float s = B(v)->speed;
        return TVector(f.x * s, 0, f.z * s, 0);
    }
    float SteeringLimit(void* v) override { return B(v)->limit; }
    int WheelPosition(void* v, int wheel, TVector* p) override
    {
        TBicycle* b = B(v);
        if (wheel >= b->wheels)
            return 1;
        const TVector f = b->Forward(), s = b->Side();
        const float along = wheel < 2 ? b->wheelbase : 0.0f;
        const float across = wheel == 1 ? 1.6f : 0.0f;
        *p = TVector(b->x + f.x * along + s.x * across, b->y, b->z + f.z * along + s.z * across, 1);
        return 0;
    }
    void DriveInput(void* v, const TVehicle2Input& input) override
    {
        B(v)->last = input;
        ++B(v)->inputs;
    }
    void SetSpeedLimits(void* v, float kmh) override { B(v)->maxSpeed = kmh; }
    void ShowFirstLight(void* v, int on) override { B(v)->light = on; }
    int VehicleCount() override { return int(vehicles.size()); }
    void* VehicleAt(int i) override { return vehicles[size_t(i)]; }
    int ImplementCount() override { return int(implements.size()); }
    void* ImplementAt(int i) override { return implements[size_t(i)]; }
    TVector BodyPosition(void* m) override
    {
        for (TImplement* i : implements)
            if (i == m)
                return TVector(i->x, 0, i->z, 1);
        return B(m)->At();
    }
    int IsFreeImplement(void* m) override { return I(m)->free; }
    TImplementWorkerSettings* WorkerSettings(void* m) override { return &I(m)->ai; }
    int AttachmentState(void* m) override { return I(m)->attachment; }
    int SlotState(void* m, int slot) override { return I(m)->slotState[slot]; }
    void ControlSlot(void* m, int slot, int argument, int toggle) override
    {
        TImplement* i = I(m);
        i->controls.push_back(std::to_string(slot) + "/" + std::to_string(argument) + "/" + std::to_string(toggle));
        if (i->slotState[slot] < 0)
            return;
        i->slotState[slot] = i->switchFrames > 0 ? 2 : 3;
        i->transition[slot] = i->switchFrames;
    }
    int ControlNamedAction(void* v, const char* name, int control) override
    {
        B(v)->actions.push_back({name, control});
        return 0;
    }
    int HydraulicsState(void* v) override { return B(v)->hydraulics; }
    int AttachmentStorageEmpty(void* m) override { return I(m)->storageEmpty; }
    int ConnectorStorageFull(void* v) override { return B(v)->storageFull; }

    // One frame of the machines: slot transitions count down, hydraulics reach the last commanded
    // position after hydraulicsFrames, every bicycle moves.
    void Step(float dt)
    {
        for (TFakeMachine* v : vehicles)
        {
            TBicycle* b = B(v);
            if (b->actions.size() != b->actionsSeen)
            {
                b->actionsSeen = b->actions.size();
                b->hydraulicsLeft = hydraulicsFrames;
                b->hydraulicsGoal = b->actions.back().second == 1 ? 2 : 0;
            }
            if (b->hydraulicsLeft > 0 && --b->hydraulicsLeft == 0)
                b->hydraulics = b->hydraulicsGoal;
        }
        for (TImplement* i : implements)
            for (int s = 0; s < kWorkerSlots; ++s)
                if (i->slotState[s] == 2 && --i->transition[s] <= 0)
                    i->slotState[s] = 3;
        for (TFakeMachine* v : vehicles)
            B(v)->Step(dt);
    }

    std::vector<TImplement*> implements;
    int hydraulicsFrames = 30;
};

// The game around the workers, with its day clock (texts are the keys' own names: no language is
// loaded).
using DayClock = TRecordingServices;
