#pragma once
// The sky ("Atmosphere"): each frame the day time turns into a sun position, a rotation of the sky's sun
// light, light colours sampled from three colour tables, a night factor for the stars and the shader
// constants of five shader-parameter plugins. A cloud amount darkens the light, hides the background behind
// an overcast colour and chooses the rain clouds shown. Day/night changes blend two skies, their lights and
// meshes. The sun, stars and clouds are billboards built from templates of a shared vertex pool, transformed
// on the CPU into one dynamic batch of 6,000 vertices.

#include <cstdint>

#include "core/math/matrix.h"
#include "engine/system/manager.h"
#include "engine/system/node.h"
#include "engine/system/prototype.h"
#include "engine/system/resource.h"
#include "engine/system/resourcemanager.h"

class TDynamicMeshData;
class TLight;
class TMesh;
class TMeshData;
class TShader;
class TTexture;

enum : int32_t
{
    kClassAtmosphere = 97,
    kClassAtmosphereChange = 98,
    kClassSkyElement = 126,
    kClassSkyElementTemplate = 127,
    kClassAtmosphereVertexPool = 128,
    kAtmosphereVertexPoolResourceType = 21,
    kAtmosphereFullSky = 3,
    kAtmosphereColorKeys = 48,
    kAtmosphereMaxElements = 512,
    kAtmosphereMaxStars = 128,
    kAtmosphereChangeMaxItems = 8,
    kSkyBatchVertices = 6000,
    kAtmosphereClearSky = 6,    // depth and stencil: the sky paints the colour
    kAtmosphereClearAll = 7,    // colour, depth and stencil
};

// A billboard of the sky (152 bytes, stored raw).
struct TSkyElement
{
    int16_t Template;  // index into the vertex pool's template table
    int16_t reserved2;
    TMatrix Placement;      // clouds and sky elements are drawn with it
    TVector BasePosition;   // stars: position before the day rotation
    TMatrix World;          // sun and stars: computed each frame, drawn with it
    uint8_t Visible;        // rain clouds: 1 = drawn
    uint8_t reserved149[3];
};
ONDA_STORED_LAYOUT(TSkyElement, 152, Template, 0, Placement, 4, BasePosition, 68, World, 84, Visible, 148);

// A range of pool vertices (8 bytes): the records of class 127 and the pool's template table.
struct TSkyElementTemplate
{
    int32_t first;
    int32_t count;
};
ONDA_STORED_LAYOUT(TSkyElementTemplate, 8, first, 0, count, 4);

// One vertex of the pool and of the element batch (28 bytes): position, a half-float normal, a texture
// coordinate.
struct TSkyVertex
{
    float position[3];
    uint16_t normal[4];
    float uv[2];
};
static_assert(sizeof(TSkyVertex) == 28);

// The shapes of the sky elements: its data is the vertices followed by the template table.
class TAtmosphereVertexPool : public TResource
{
public:
    TAtmosphereVertexPool();
    ~TAtmosphereVertexPool() override;
    ONDA_PROTOTYPE_GETTER(TAtmosphereVertexPool)

    // Takes the vertices and the template table from the data; a count that does not fit it fails the load.
    void OnResourceLoad() override;
    // The vertices and the table in the bytes (kept, not copied); false (logged) when the count does not fit.
    bool TakeData(const uint8_t* data, uint32_t size);
    void OnResourceUnload() override;
    // The template, or null when its index or its vertex range lies outside the pool (logged).
    const TSkyElementTemplate* GetTemplate(int index) const;

    int32_t vertexCount;            // 68
    int32_t reserved72;
    const TSkyVertex* vertices;     // 76 (run time)
    const TSkyElementTemplate* templates;  // 80 (run time)
    int32_t templateCount;          // 84 (run time)
    uint32_t reserved88[5];
};
ONDA_STORED_LAYOUT(TAtmosphereVertexPool, 108, vertexCount, 68, vertices, 76, templates, 80, templateCount, 84);

template <class T, int N>
struct TAtmosphereList
{
    int32_t count;
    T* item[N];
    // The items used: none when the stored count lies outside 0..N.
    int Count() const { return count >= 0 && count <= N ? count : 0; }
};

// A sky (9,148 bytes, stored raw).
class TAtmosphere : public TNodeObject
{
public:
    TAtmosphere();
    ~TAtmosphere() override;
    ONDA_PROTOTYPE_GETTER(TAtmosphere)

    int32_t Type;                        // 12: 0 not drawn, 3 full sky, others a plain background
    TMeshData* pMeshData;                // 16
    TShader* pShader;                    // 20
    TTexture* pTexture;                  // 24
    float Intensity;                     // 28
    TTexture* pMainBackgroundTexture;    // 32
    TTexture* pSunGlowTexture;           // 36
    TTexture* pLightColorTexture;        // 40
    TTexture* pSkyElementsTexture;       // 44
    TShader* pSkyElementsShader;         // 48
    TShader* pSkySunShader;              // 52
    TNode* pLight;                       // 56
    float aDayColorA[kAtmosphereColorKeys][4];  // 60
    float aDayColorB[kAtmosphereColorKeys][4];  // 828
    float aDayColorC[kAtmosphereColorKeys][4];  // 1596
    uint8_t ColorKeyCount;               // 2364
    uint8_t reserved2365[3];
    TSkyElement* pSun;                   // 2368
    TAtmosphereList<TSkyElement, kAtmosphereMaxElements> aSkyElement;   // 2372
    TAtmosphereList<TSkyElement, kAtmosphereMaxElements> aAmbientCloud; // 4424
    TAtmosphereList<TSkyElement, kAtmosphereMaxElements> aRainCloud;    // 6476
    TAtmosphereList<TSkyElement, kAtmosphereMaxStars> aStars;           // 8528
    TMatrix SkyMatrix;                   // 9044
    float RainCloudRange;                // 9108
    float reserved9112;
    float RainCloudHeight;
    float RainCloudRadius;
    float RainCloudSpeed;
    float AmbientCloudRange;             // 9128
    float reserved9132;
    float AmbientCloudHeight;
    float AmbientCloudRadius;
    float AmbientCloudSpeed;             // 9144
};
ONDA_STORED_LAYOUT(TAtmosphere, 9148, Type, 12, pMeshData, 16, pShader, 20, pTexture, 24, Intensity, 28,
                   pMainBackgroundTexture, 32, pSunGlowTexture, 36, pLightColorTexture, 40, pSkyElementsTexture, 44,
                   pSkyElementsShader, 48, pSkySunShader, 52, pLight, 56, aDayColorA, 60, aDayColorB, 828, aDayColorC,
                   1596, ColorKeyCount, 2364, pSun, 2368, aSkyElement, 2372, aAmbientCloud, 4424, aRainCloud, 6476,
                   aStars, 8528, SkyMatrix, 9044, RainCloudRange, 9108, RainCloudHeight, 9116, RainCloudRadius, 9120,
                   RainCloudSpeed, 9124, AmbientCloudRange, 9128, AmbientCloudHeight, 9136, AmbientCloudRadius, 9140,
                   AmbientCloudSpeed, 9144);

// A day/night blend of two skies, their lights and meshes (172 bytes, stored raw).
struct TAtmosphereChange
{
    TAtmosphere* pNight;                                        // 0
    TAtmosphere* pDay;                                          // 4
    TAtmosphereList<TLight, kAtmosphereChangeMaxItems> aNightLight;     // 8
    TAtmosphereList<TLight, kAtmosphereChangeMaxItems> aDayLight;       // 44
    TAtmosphereList<TMesh, kAtmosphereChangeMaxItems> aDayMeshBlend;    // 80
    TAtmosphereList<TMesh, kAtmosphereChangeMaxItems> aNightMeshBlend;  // 116
    float Value;     // 152: 0 day, 1 night
    float Start;     // 156
    float Delta;     // 160
    float Progress;  // 164: -1 idle
    float Duration;  // 168
};
ONDA_STORED_LAYOUT(TAtmosphereChange, 172, pNight, 0, pDay, 4, aNightLight, 8, aDayLight, 44, aDayMeshBlend, 80,
                   aNightMeshBlend, 116, Value, 152, Start, 156, Delta, 160, Progress, 164, Duration, 168);

// The shader constants the atmosphere computes (the values of its five plugins).
struct TAtmosphereConstants
{
    TVector color;          // TAtmosphereColor: overcast colour, opacity
    TVector lightDirection; // TLightDirection: xyz the sun's Y axis, w the night factor
    TVector lightColor;     // TLightColor
    TVector sunAndTime;     // TAtmosphereSunAndTime: sun offset, day time
    TVector param[5];       // TAtmosphereParam
};
extern TAtmosphereConstants gAtmosphereConstants;
void ResetAtmosphereConstants();

// The element batch: one dynamic mesh shared by all skies.
struct TSkyBatch
{
    TDynamicMeshData* mesh = nullptr;
    TSkyVertex* locked = nullptr;
    int32_t count = 0;
    TShader* shader = nullptr;
    int32_t flushes = 0;  // draws issued (diagnostics and tests)

    void CreateOrReset();
    TSkyVertex* Allocate(int n);
    void SetShader(TShader* s);
    void Flush();
};
extern TSkyBatch gSkyBatch;

// Transforms pool vertices by a placement: positions as points, normals by the upper 3 x 3 (not normalised,
// back to half floats, w 0), texture coordinates copied.
void TransformSkyVertices(const TSkyVertex* source, int count, const TMatrix& m, TSkyVertex* out);

class TAtmosphereManager : public TManager, public TResourceMethods, public TClusterMethods
{
public:
    TAtmosphereManager();
    ~TAtmosphereManager() override;

    void BeginManager() override;
    int InitializeManager() override { return 0; }
    void RenderManager() override;
    void UpdateManager(float dt) override;
    void OnClusterLoad() override;

    // Algorithms of the frame.
    void UpdateAtmosphere(TAtmosphere* a, float dt);
    void DrawAtmosphere(TAtmosphere* a, int index, const TMatrix& cameraWorld);
    void ApplyChange(TAtmosphereChange* change);
    // Starts the first change toward a value (clamped to 0..1); false without a change.
    bool StartTransition(float target);
    void SetEnabled(int on);
    // Night factor of a day time.
    static float NightFactor(float t);
    // Cloud factor of a cloud amount.
    static float CloudFactor(float d);

    // Sky elements.
    void WriteElement(const TSkyElement* element, const TMatrix& m);
    void DrawStars(TAtmosphere* a);
    void DrawSun(TAtmosphere* a);
    void DrawClouds(TAtmosphere* a);
    void MoveElements(TAtmosphere* a, float dt, const TVector& C, const TVector& U);
    void DecideRainCloud(TSkyElement* cloud, int index);
    TAtmosphereVertexPool* Pool();

    MArray<TAtmosphere, 1, 64> atmospheres;
    MArray<TAtmosphereChange, 1, 64> changes;
    MArray<TSkyElementTemplate, 1, 4096> templates;
    MArray<TSkyElement, 1, 4096> elements;
    MArray<TAtmosphereVertexPool, 1, 64> vertexPools;
    int32_t clearFlagsPending;
    int32_t enabled;
    float dayTime;  // 0.5 (noon) until the day clock writes it
    float cloudAmount;
    float extraCloudAmount;
    float cloudOverride;
    // The day rotation of the stars (the Y rotation times the sky matrix), kept by the update.
    TMatrix starRotation;
    int32_t drawingWithoutDepth = 0;
};

extern TAtmosphereManager* gAtmosphereManager;
