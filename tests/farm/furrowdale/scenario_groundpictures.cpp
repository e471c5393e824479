// The ground's render features in the drawn game, each shown by two pictures of one still view: one
// with the feature, one with it switched off a few frames later. The feature's region of the picture
// differs between the two; the rest of the picture stays alike. One game plays every case in turn: the
// farmer drives the farm's tractor a few metres and lets it stand, and the cases are taken from its cab.
// The game draws only for the cases.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/fields/fields.h"
#include "farm/gamelogic/gamelogic.h"
#include "ogame/decal/decal.h"
#include "ogame/terrainsettings/terrainsettings.h"
#include "frame_picture.h"
#include "scenario_fixture.h"
#include "scenario_machines.h"

namespace
{
// The last presented frame (kept in the folder that ONDA_GROUND_PICTURES names, if any).
TFramePicture SaveGroundPicture(const std::string& name)
{
    return SaveFramePicture(name, "ONDA_GROUND_PICTURES");
}

// A rectangle of the screen in pixels, x0 <= x < x1, y0 <= y < y1.
struct TScreenRegion
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// The screen rectangle around world points in front of the render camera, widened by the margin.
TScreenRegion AroundPoints(const std::vector<TVector>& points, int margin)
{
    const TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    TScreenRegion r{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
    for (const TVector& p : points)
    {
        const TVector s = camera ? camera->WorldToScreen(p) : TVector(0, 0, -1, -1);
        if (s.w <= 0.0f || s.z < 0.0f || s.z > 1.0f)
            continue;
        r.x0 = std::min(r.x0, int(std::floor(s.x)) - margin);
        r.y0 = std::min(r.y0, int(std::floor(s.y)) - margin);
        r.x1 = std::max(r.x1, int(std::ceil(s.x)) + margin);
        r.y1 = std::max(r.y1, int(std::ceil(s.y)) + margin);
    }
    return r;
}

// The laid tyre tracks on the ground (the pool without a surface node).
std::vector<TVector> TrackPoints()
{
    std::vector<TVector> points;
    for (int i = 0; gDecalManager && i < gDecalManager->poolCount; ++i)
    {
        const TDecalPool& pool = gDecalManager->pools[i];
        for (int k = 0; !pool.surface && k < pool.used; ++k)
        {
            const TDecalVertex& v = pool.Vertices()[k];
            points.emplace_back(v.position[0], v.position[1], v.position[2], 1.0f);
        }
    }
    return points;
}

// Pixels of a picture pair whose colour differs clearly (any channel by more than 24), inside the
// region and outside it.
struct TDifference
{
    long inside = 0, outside = 0, outsidePixels = 0;
};

TDifference Differ(const TFramePicture& a, const TFramePicture& b, const TScreenRegion& region)
{
    TDifference d;
    if (a.width != b.width || a.height != b.height)
        return d;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
        {
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs(a.At(x, y)[c] - b.At(x, y)[c]) > 24;
            if (region.Holds(int(x), int(y)))
                d.inside += differs;
            else
            {
                d.outside += differs;
                ++d.outsidePixels;
            }
        }
    return d;
}

// The screen below the horizon straight ahead of the render camera and the rows above it that the farm's
// hills at the edges reach: the ground in front of the camera.
TScreenRegion BelowTheHorizon(int rowsAbove)
{
    const TCamera* camera = gCameraManager ? gCameraManager->GetRenderCamera() : nullptr;
    if (!camera)
        return {};
    const TMatrix& m = camera->GetCameraWorld();
    const TVector far(m.m[3][0] + m.m[2][0] * 2000.0f, m.m[3][1], m.m[3][2] + m.m[2][2] * 2000.0f, 1.0f);
    const TVector s = camera->WorldToScreen(far);
    return {0, int(std::floor(s.y)) - rowsAbove, 1 << 20, 1 << 20};
}

void Console(const std::string& line)
{
    gCommandManager->ExecuteLine(line.c_str());
}

// The ripe wheat sown for the crops' case: rows across x from x0 to x1, from z0 to z1 (the meadow left of
// the road in front of the farmer, where a seed takes only now and then).
constexpr float kWheatX0 = -14.0f, kWheatX1 = 2.0f, kWheatZ0 = 42.0f, kWheatZ1 = 70.0f;

int SowRipeWheat()
{
    int sown = 0;
    for (float z = kWheatZ0; z <= kWheatZ1; z += 0.15f)
    {
        TMatrix row = TMatrix::cIdentity;
        row.SetTranslation(TVector((kWheatX0 + kWheatX1) * 0.5f, 0.0f, z, 1.0f));
        sown += std::max(0, gCropManager->Sow(row, kWheatX1 - kWheatX0, 0.1f, TVector(0.05f, 0.0f, 0.05f, 0.0f), 1.0f,
                                              TName("plantproduct.grain.wheat"), 20));
    }
    // Sown plants show their first texture until their stages are written.
    gCropManager->AdvanceGrowth(0);
    return sown;
}

std::vector<TVector> WheatCorners()
{
    std::vector<TVector> corners;
    for (float x : {kWheatX0, kWheatX1})
        for (float y : {0.0f, 1.2f})
            for (float z : {kWheatZ0, kWheatZ1})
                corners.emplace_back(x, y, z, 1.0f);
    return corners;
}

// A case: what makes the view (may be empty), the feature's switch (on, off) and the region where it
// shows.
struct TGroundCase
{
    std::string name;
    std::function<void()> Prepare;
    std::function<void(bool on)> Switch;
    std::function<TScreenRegion()> Region;
    int leastDiffering;  // differing pixels the region must hold at least
    // What the picture with the feature shows in its region (may be empty).
    std::function<void(const TFramePicture&, const TScreenRegion&)> Look;
};

// Pixels of the region in the colours of the ripe wheat's stalks and ears: red and green well above blue.
int Golden(const TFramePicture& p, const TScreenRegion& r)
{
    int golden = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            golden += r.Holds(int(x), int(y)) && p.At(x, y)[0] > p.At(x, y)[2] + 50 && p.At(x, y)[1] > p.At(x, y)[2] + 30;
    return golden;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TheGroundsRenderFeaturesShowWhereTheyAreOn)
{
    const std::vector<TGroundCase> cases = {
        {"tyre tracks behind the tractor", {}, [](bool on) { Console(on ? "set effect.trackdecals 1" : "set effect.trackdecals 0"); },
         [] { return AroundPoints(TrackPoints(), 8); }, 20},
        // The level's tint of the meadow's grass layer swapped for a red one, and back.
        {"the terrain settings' grass tint", {}, [](bool on) {
             static const TVector farm = gTerrainManager->settings[1];  // the farm's own, before the first switch
             gTerrainManager->settings[1] = on ? farm : TVector(1.8f, 0.4f, 0.4f, 1.0f);
         },
         [] { return BelowTheHorizon(12); }, 2000},
        // Ripe wheat beyond the crops' near range: billboards of the crop atlas (the crops draw with the
        // imposters' pass whatever imposter.show says; crop.show hides them).
        {"ripe wheat as billboards", [] { EXPECT_GT(SowRipeWheat(), 300); },
         [](bool on) { Console(on ? "set crop.show 1" : "set crop.show 0"); }, [] { return AroundPoints(WheatCorners(), 2); },
         300, [](const TFramePicture& with, const TScreenRegion& r) {
             EXPECT_GE(Golden(with, r), 100) << "the wheat shows its atlas cell's golden stalks";
         }},
    };

    TPlayScript s;
    StartNewGameFromTheMenu(s);
    s.Wait(5);
    s.Do("the farmer gets into the farm's tractor", [] {
        TGameVehicle* lynx = ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, "Lynx");
        ASSERT_NE(lynx, nullptr);
        gGameLogicManager->EnterVehicle(lynx);
    });
    s.Wait(10);
    s.KeyDown(SDL_SCANCODE_W);
    s.Wait(60);
    s.KeyUp(SDL_SCANCODE_W);
    s.Until("the tractor stands still a few metres on", [] {
        TGameVehicle* lynx = ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, "Lynx");
        return lynx && TVector(lynx->Velocity.x, lynx->Velocity.y, lynx->Velocity.z, 0).Length() < 0.02f;
    }, 400);
    s.Do("the tractor laid tracks on the ground; the farm's terrain settings are the level's", [] {
        ASSERT_GT(TrackPoints().size(), 60u);
        EXPECT_EQ(gTerrainManager->settings[0].x, 8.0f);
        EXPECT_EQ(gTerrainManager->settings[1].z, 0.85f);
    });
    // The running engine's smoke drifts over the sky and the wheels' dust over the ground from one picture
    // to the next: the engine stops, and the pictures wait for the air to clear.
    s.Do("the tractor's engine stops", [] {
        ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, "Lynx")->Deactivate();
    });
    s.Until("no smoke or dust is left in the air", [] {
        const TGameVehicle* lynx = ShownMachine<TGameVehicle>(gGameLogicManager->aGameVehicle, "Lynx");
        return LiveParticles(lynx->aParticleEffectEngine) == 0 && LiveParticles(lynx->aParticleEffect) == 0;
    }, 200);
    // The game draws its picture from here on: the cases look at it.
    s.DrawPicture(true);
    s.Wait(3);
    for (const TGroundCase& c : cases)
    {
        auto region = std::make_shared<TScreenRegion>();
        auto with = std::make_shared<TFramePicture>();
        if (c.Prepare)
        {
            s.Do(c.name + ": the view", c.Prepare);
            s.Wait(10);
        }
        s.Do(c.name + ": the picture with it", [c, region, with] {
            *region = c.Region();
            ASSERT_FALSE(region->Empty()) << "the feature's region is on the screen";
            *with = SaveGroundPicture(c.name + " on");
            if (c.Look)
                c.Look(*with, *region);
            c.Switch(false);
        });
        s.Wait(3);
        s.Do(c.name + ": the picture without it", [c, region, with] {
            const TFramePicture without = SaveGroundPicture(c.name + " off");
            c.Switch(true);
            const TDifference d = Differ(*with, without, *region);
            EXPECT_GE(d.inside, c.leastDiffering)
                << "region " << region->x0 << "," << region->y0 << " .. " << region->x1 << "," << region->y1;
            EXPECT_LE(d.outside * 100, d.outsidePixels) << "at most 1 % of the rest differs";
        });
        s.Wait(3);
    }
    Play(s);
}
