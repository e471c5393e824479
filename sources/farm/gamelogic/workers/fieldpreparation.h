#pragma once
// Field preparation runners: a field that starts out with its first works already done. A runner marks
// the chosen work types done on every row at once, then walks the field's row lines over several
// frames, working the soil with the terrain's tool passes (work 0), levelling it (work 1) and sowing the
// crop (work 2), each frame a limited distance. A runner ends with its field.

#include <cstdint>
#include <vector>

#include "core/math/vector.h"
#include "core/system/name.h"

class TAIField;

enum : int32_t
{
    kPreparationWork = 0,
    kPreparationLevel = 1,
    kPreparationSow = 2,
    kPreparationDone = 5,
};

struct TFieldPreparation
{
    int32_t lastPhase;
    TName crop;  // sown in phase 2; empty: no sowing
    TAIField* field;
    std::vector<TVector> lines;
    int32_t phase;
    int32_t index;
    float distance;
    int32_t sowValue;  // the plants' start age

    // Appends a runner (nothing when the last phase is below 0; above 5 it is taken as 5) and marks the
    // works 0 to the last phase done on every row.
    static void Start(TAIField* field, int firstPhase, int lastPhase, TName crop, int sowValue);
    // Steps every runner once; finished ones go.
    static void UpdateAll();
    // The field is gone: its runners end.
    static void EndField(const TAIField* field);
    // Every runner ends (the fields are gone).
    static void EndAll();
    static std::vector<TFieldPreparation>& Runners();

    void Step();

private:
    // Builds the current phase's lines when there are none; false when the field has none (the phase
    // is then over).
    bool NeedLines(float spacing, int nextPhase);
    void EndPhase(int nextPhase);
};
