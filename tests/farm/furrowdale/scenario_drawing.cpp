// The game plays the same with or without drawing its picture: two processes play the same frames on a
// clock of fixed steps (as every scenario does), one drawing and presenting every frame, the other not,
// and the game's state after them is the same to the bit: every physics body's place and motion, the
// ground of the farm, the money and the game's clock.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "core/system/timer.h"
#include "farm/dynamicterrain/dynamicterrain.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/gamelogic.h"
#include "scenario_fixture.h"

namespace
{
// Floats as their exact hexadecimal values: equal texts are equal bits.
std::string Exact(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%a", double(value));
    return text;
}

std::string Exact(const TVector& v)
{
    return Exact(v.x) + " " + Exact(v.y) + " " + Exact(v.z);
}

// The game's state, one item a line: the clock and the money, the farm's ground (a hash of the samples
// every two metres over the yard and the home field), and each physics body's place and motion.
std::string State()
{
    std::ostringstream state;
    state << "game time " << Exact(gTimer->GetGameTime()) << "\n";
    state << "money " << Exact(gGameLogicManager->status.money) << "\n";
    TDynamicTerrain* terrain = gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
    uint32_t hash = 2166136261u;
    int samples = 0;
    for (float x = -50.0f; terrain && x <= 170.0f; x += 2.0f)
        for (float z = -20.0f; z <= 170.0f; z += 2.0f)
            if (const TFieldSample* sample = terrain->GetSampleAt(TVector(x, 0, z, 1), 0).sample)
            {
                for (uint8_t byte : sample->bytes)
                    hash = (hash ^ byte) * 16777619u;
                ++samples;
            }
    state << "ground " << samples << " samples, hash " << hash << "\n";
    for (int i = 0; i < gNxDynamicsManager->bodies.GetCount(); ++i)
    {
        TDynamicsBody* body = gNxDynamicsManager->bodies[i];
        const TMatrix& m = body->GetWorldMatrix();
        state << "body " << i << " '" << body->GetName().GetString() << "' at " << Exact(m.GetTranslation())
              << " facing " << Exact(m.GetRow(2)) << " moving " << Exact(body->GetLinearVelocity()) << "\n";
    }
    return state.str();
}

// Notes hold one line each: the state's lines are joined with '|'.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = '|';
    return text;
}

std::vector<std::string> Lines(const std::string& joined)
{
    std::vector<std::string> lines;
    std::istringstream in(joined);
    for (std::string line; std::getline(in, line, '|');)
        lines.push_back(line);
    return lines;
}
}  // namespace

using FurrowdaleScenario = ScenarioTest;

TEST_F(FurrowdaleScenario, TheGameRunsTheSameFramesWithoutDrawingThePicture)
{
    // Both play the same, on the scenarios' fixed step: a new game, the farmer walks for six seconds, gets
    // into the tractor and drives it off for six more.
    auto play = [](bool drawn) {
        TPlayScript s;
        StartNewGameFromTheMenu(s);
        s.Wait(5);
        s.KeyDown(SDL_SCANCODE_W);
        s.Wait(30);
        s.KeyUp(SDL_SCANCODE_W);
        s.Press(SDL_SCANCODE_E);
        s.Wait(5);
        s.KeyDown(SDL_SCANCODE_W);
        s.Wait(30);
        s.KeyUp(SDL_SCANCODE_W);
        s.Wait(10);
        if (drawn)
            return s.Do("the drawn game's state is noted", [] { AddNote("drawn", OneLine(State())); });
        auto own = std::make_shared<std::string>();
        s.Do("the undrawn game's state is taken", [own] { *own = OneLine(State()); });
        // The drawn game takes many times as long: this one idles while it waits (its state is taken, and
        // its clock runs in fixed steps) and gives it the time it takes on a loaded machine. Each of its
        // frames waits up to five seconds for the note: the frames it plays meanwhile (every one a step
        // of the farm's physics) would keep a core busy for nothing.
        s.Until("the drawn game has noted its state", [] {
            std::string drawnState;
            for (int k = 0; k < 50; ++k)
            {
                if (FindNote("drawn", &drawnState))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return false;
        }, 240);
        return s.Do("both states are the same", [own] {
            std::string drawnState;
            ASSERT_TRUE(FindNote("drawn", &drawnState));
            const std::vector<std::string> drawnLines = Lines(drawnState), ownLines = Lines(*own);
            EXPECT_EQ(drawnLines.size(), ownLines.size());
            for (size_t i = 0; i < drawnLines.size() && i < ownLines.size(); ++i)
                EXPECT_EQ(drawnLines[i], ownLines[i]) << "drawn, then not drawn";
            EXPECT_GT(ownLines.size(), 10u) << "the farm's bodies are in the state";
        });
    };
    PlayTogether(play(true), "set device.run.draw 1\n", play(false), "");
}
