// The player drives the farm's tractor on the home field: the moving keys reach its drive model the
// way the game's frames pass them (the driven machine packs its keys, then takes its input), and
// the drive model turns them into the wheels' motors.
#include <cmath>

#include "engine/input/held_key.h"
#include "farm/furrowdale/demofarm_fixture.h"
#include "farm/gamelogic/driveseam.h"
#include "farm/gamelogic/vehicle2.h"

namespace
{
// A spot of the home field, well inside it (x 40 .. 160, z 60 .. 160).
constexpr float kX = 100.0f, kZ = 90.0f;

class DemoFarmDriving : public DemoFarmFieldWork
{
protected:
    enum
    {
        kDrive = 0,
    };
    void SetUp() override
    {
        DemoFarmFieldWork::SetUp();
        if (HasFatalFailure())
            return;
        tractor = Vehicle("Lynx");
        ASSERT_NE(tractor, nullptr);
        model = static_cast<TVehicle2*>(tractor->pVehicle);
        ASSERT_NE(model, nullptr) << "the tractor has a drive model";
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_NE(model->aInputAction[i], nullptr) << "action " << i;
            saved[i] = model->aInputAction[i]->pPrimary;
            model->aInputAction[i]->pPrimary = &keys[i];
        }
        // The player sits in it.
        g->pVehicle = reinterpret_cast<TGameRecord<137>*>(tractor);
        tractor->Teleport(Pose(kX, kZ, 0.1f), 0, 0);
        Drive(60);
    }
    void TearDown() override
    {
        if (g)
            g->pVehicle = nullptr;
        for (int i = 0; model && i < 4; ++i)
            model->aInputAction[i]->pPrimary = saved[i];
        DemoFarmFieldWork::TearDown();
    }
    // Frames of driving with the keys as they are: the machine's input, its drive model's step,
    // then the game's frame.
    void Drive(int frames)
    {
        const float dt = 1.0f / 60;
        for (int k = 0; k < frames; ++k)
        {
            tractor->CollectInput();
            tractor->OnInput(dt);
            gVehicle2Manager->UpdateManager(dt);
            Frame(dt);
            for (TTestKey& key : keys)
                key.pressed = key.released = false;
        }
    }
    TVector Position() const { return At(tractor->pBody->pNode); }
    TVector Heading() const { return tractor->pBody->pNode->GetWorldMatrix().GetRow(2); }
    float Speed() const { return tractor->pBody->GetLinearVelocity().Length(); }

    TGameVehicle* tractor = nullptr;
    TVehicle2* model = nullptr;
    TTestKey keys[4];
    TInput* saved[4] = {};
};
}  // namespace

// Parked, it stands. The drive key takes it forward several metres in a few seconds, straight
// ahead; let go, it brakes to a stop and stays.
TEST_F(DemoFarmDriving, TheDriveKeyMovesThePlayersTractorAndItBrakesWithoutIt)
{
    const TVector parked = Position();
    const TVector heading = Heading();
    Drive(60);
    EXPECT_LT(Position().Distance(parked), 0.2f) << "parked, it stands";

    keys[kDrive].Hold(true);
    Drive(180);
    const TVector moved = Position() - parked;
    const float ahead = moved.x * heading.x + moved.z * heading.z;
    EXPECT_GT(ahead, 4.0f) << "driven forward";
    EXPECT_LT(std::fabs(moved.x * heading.z - moved.z * heading.x), 1.0f) << "straight ahead";
    EXPECT_GT(Speed(), 1.5f);

    keys[kDrive].Hold(false);
    Drive(240);
    EXPECT_LT(Speed(), 0.2f) << "it brakes to a stop";
    const TVector stopped = Position();
    Drive(60);
    EXPECT_LT(Position().Distance(stopped), 0.2f) << "and stays";
}
