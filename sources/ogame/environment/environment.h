#pragma once
// Reflection and environment maps ("Environment"): environments are node objects carrying a cube texture, a
// radius and a fade distance; the first of the loaded world is the global one. For each drawn object the
// `TReflection` parameters pick the nearest local environment, blended with the global one by distance.
// The global cube map can be drawn again at run time from a position (`RenderEnvironment`).

#include <cstdint>

#include "core/math/matrix.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"

class TTexture;

enum : int32_t
{
    kClassEnvironment = 77,
};

// An environment (84 bytes, stored raw).
class TEnvironment : public TNodeObject
{
public:
    TEnvironment();
    ~TEnvironment() override;
    ONDA_PROTOTYPE_GETTER(TEnvironment)

    float radius;        // 12
    float fadeDistance;  // 16
    uint8_t unused20[60];
    TTexture* pTexture;  // 80: the cube map
};
ONDA_STORED_LAYOUT(TEnvironment, 84, radius, 12, fadeDistance, 16, pTexture, 80);

// What the selection gives an object: the cube maps of texture slots 4 and 5 and the blend factor.
struct TEnvironmentChoice
{
    TTexture* primary = nullptr;
    TTexture* secondary = nullptr;
    float blend = 0.0f;
};

class TEnvironmentManager : public TManager
{
public:
    TEnvironmentManager();
    ~TEnvironmentManager() override;

    TEnvironmentChoice FindEnvironment(const TVector& position) const;
    // Draws the six faces of the global cube map from the matrix's position (capture parameter a, near,
    // far); nothing without environments, without a global texture or off the deferred renderer.
    void RenderEnvironment(const TMatrix& matrix, float capture, float nearDistance, float farDistance);

    MArray<TEnvironment, 1, 256> environments;
    float capturePosition[3];
    float captureParameter;
};

extern TEnvironmentManager* gEnvironmentManager;

// The faces' (forward, up) axes in cube face order.
extern const float kEnvironmentFaceAxes[6][2][3];
