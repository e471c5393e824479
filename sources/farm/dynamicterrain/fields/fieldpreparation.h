#pragma once
// Field preparation runners: a field that starts out with its first works already done. A runner marks
// the chosen work types done on every row at once, then walks the field's row lines over several
// frames, working the soil with the terrain tools (work 0), levelling it (work 1) and sowing the crop
// (work 2), each frame a limited distance.

#include <cstdint>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/system/name.h"

// What a runner asks of its field, of the terrain tools and of the tutorial.
class TFieldPreparationSeam
{
public:
    virtual ~TFieldPreparationSeam() {}
    // TAIField::BuildRowLines: the end points of the field's row lines at the spacing, two a line.
    virtual void BuildRowLines(void* field, float spacing, std::vector<TVector>* points);
    // Sets the progress of work types 0 to the last one to the row length on every row of the field.
    virtual void MarkWorksDone(void* field, int lastWork);
    // TDynamicTerrain::ApplyTool, TDynamicTerrain::ApplyBox and TDynamicTerrain::UpdateChanges.
    virtual void ApplyTool(const TMatrix& tool, float contact, int kind, int reversed);
    virtual void ApplyBox(const TMatrix& tool, float contact, const TBoundingBox& box, float strength, float value,
                          int flag);
    virtual void UpdateChanges(float dt);
    // TTutorialStage::RefreshCropCounts.
    virtual void RefreshCropCounts();
};
extern TFieldPreparationSeam* gFieldPreparationSeam;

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
    void* field;
    std::vector<TVector> lines;
    int32_t phase;
    int32_t index;
    float distance;
    int32_t sowValue;  // the plants' start age

    // Appends a runner (nothing when the last phase is below 0; above 5 it is taken as 5) and marks the
    // works 0 to the last phase done on every row.
    static void Start(void* field, int firstPhase, int lastPhase, TName crop, int sowValue);
    // Steps every runner once; finished ones go. When the last one has gone the tutorial's crop
    // counts are refreshed.
    static void UpdateAll();
    // The field is gone: its runners end.
    static void EndField(void* field);
    static std::vector<TFieldPreparation>& Runners();

    void Step();

private:
    // Builds the current phase's lines when there are none; false when the field has none (the phase
    // is then over).
    bool NeedLines(float spacing, int nextPhase);
    void EndPhase(int nextPhase);
};
