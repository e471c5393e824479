// The grass: cells of blades around the camera, their drawing, the paint pass and the paint in saved
// games and across device resets.
#include "farm/dynamicterrain/grass/grass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/cluster/cluster.h"
#include "core/math/noise.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/mesh.h"
#include "engine/render/rendermanager.h"
#include "engine/render/rendertarget.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/system/command.h"
#include "farm/dynamicterrain/levelmeshes.h"
#include "farm/dynamicterrain/terrainmanager.h"
#include "farm/gamelogic/savecontext.h"

namespace
{
const TName sGrassSystemName("TGrassSystem");
const TName sPaintName("GrassPaint");
const TName sQueueName("Special1");
const TName sPaintShaderName("ShaderMeshPaintGrass");
const TName sFillImage("GrassFill");
const TName sDefineOn("1");

// The tints of the five layers.
const TVector kLayerTints[5] = {{1.0f, 0.8f, 0.6f, 1.0f},
                                {0.8f, 0.5f, 0.4f, 1.0f},
                                {0.9f, 0.7f, 0.5f, 1.0f},
                                {0.9f, 0.7f, 0.5f, 1.0f},
                                {0.9f, 0.7f, 0.5f, 1.0f}};

// The class of the level's grass settings with its references.
struct TGrassSettingsClass : TClassInfo
{
    // The offsets describe the raw record that BindLevel copies over the settings byte for byte,
    // so a change to the settings' layout has to be made here as well. The count of eight meshes
    // matches the loop in RenderWithShader.
    TGrassSettingsClass() : TClassInfo("TGrassSettings", -1, kGrassSettingsBytes, nullptr, 0)
    {
        AddMember(kClusterMemberReference, 8, 29, 1, "pPropData");
        AddMember(kClusterMemberReference, 12, 18, 1, "TPropDataRender::pRoot");
        AddMember(kClusterMemberReference, 24, 43, 8, "TPropDataRender::aMesh");
        AddMember(kClusterMemberReference, 568, 36, 1, "pGrassTexture");
    }
} sGrassSettingsClass;

TGrassSystem sGrassSystem;
TRenderTarget* sPaint = nullptr;

// The paint while the render target manager still holds it. The manager frees its targets when it
// ends (and may hand the record to another target after): the paint is forgotten then, and made
// anew on demand.
TRenderTarget* LivePaint()
{
    if (!sPaint)
        return nullptr;
    // The stored pointer is only compared until the manager is found to hold it, so a freed record
    // is not read. The name and the free flag then rule out a record handed to another target.
    for (int i = 0; gRenderTargetManager && i < gRenderTargetManager->GetRenderTargetCount(); ++i)
        if (gRenderTargetManager->GetRenderTarget(i) == sPaint)
            return sPaint->name == sPaintName && !sPaint->free ? sPaint : (sPaint = nullptr);
    return sPaint = nullptr;
}
// The paint's copy across a device reset (the layout of a saved game's grass chunk).
TMemoryStream sPaintCopy;
TVector ActiveCameraPosition()
{
    TCamera* camera = gCameraManager ? gCameraManager->GetCamera() : nullptr;
    // Without a camera the position lies far below the ground, which fails the 100 m height test
    // in Update, so no cells are built around it.
    return camera ? camera->GetWorldMatrix().GetTranslation() : TVector(0, -100000.0f, 0, 1);
}

TDynamicTerrain* Terrain()
{
    return gDynamicTerrainManager ? gDynamicTerrainManager->GetTerrain() : nullptr;
}

float Distance(const TVector& a, const TVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TVector Normalized(const TVector& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector of almost no length is returned as it is, which avoids a division by zero.
    return l < 1e-30f ? v : TVector(v.x / l, v.y / l, v.z / l, 0.0f);
}

TVector Cross(const TVector& a, const TVector& b)
{
    return TVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

// The surface point under (x, z) and its sample: 1, or 0 without one.
int Surface(float x, float z, TVector* point, TFieldSample** sample)
{
    // When the lookup fails neither output is written, so callers set their starting values first.
    // A success may still come with a null sample, which has to be tested separately.
    TTerrainSurface s{-1.0f, 0.0f, 0.0f, 0.0f, nullptr};
    if (!gDynamicTerrainManager || !gDynamicTerrainManager->GetHeightAt(TVector(x, 0.0f, z, 1.0f), &s, 0, 0, 0))
        return 0;
    *point = TVector(x, s.height, z, 1.0f);
    if (sample)
        *sample = s.sample;
    return 1;
}

// The value of a console variable read as an int (a float truncated, a name its hash, another type 0).
int IntValue(const TVariableValue& v)
{
    switch (v.type)
    {
    case kValueInt:
    case kValueHex:
    case kValueFloat:
    case kValueName:
        return v.GetInt();
    default:
        return 0;
    }
}
}  // namespace

TGrassSystem* gGrassSystem = &sGrassSystem;
TLink<TGrassCutterMethods> gGrassCutters("TGrassCutterMethods");

ONDA_VARIABLE(grass_show, TVariableValue::Int(1), 0, "show grass")
{
    gGrassSystem->Refresh();
}

ONDA_VARIABLE(grass_distance, TVariableValue::Float(60.0f), 0, "grass distance")
{
    gGrassSystem->Refresh();
}

ONDA_VARIABLE(grass_density, TVariableValue::Int(1), 0, "grass density")
{
    gGrassSystem->Refresh();
}

namespace
{
bool GrassShown()
{
    return sVariablegrass_show.value.GetInt() != 0;
}
}  // namespace

// The grass texture and the paint into texture slots 8 and 9, and (distance / 2, distance, 0, 1).
class TGrassSettingsParameters : public TShaderParameterPlugin
{
public:
    void Set(TRenderObject*, TShader* shader, TShaderParameter* parameter, TMaterial*, const TVertexFormat*) override
    {
        if (shader && gGrassSystem->settings.pGrassTexture)
            shader->SetTexture(8, gGrassSystem->settings.pGrassTexture);
        if (TRenderTarget* paint = LivePaint(); shader && paint)
            shader->SetTexture(9, paint->GetTexture());
        // The default distance of 60 gives (30, 60, 0, 1).
        const float d = sVariablegrass_distance.value.GetFloat();
        parameter->SetVector(TVector(d * 0.5f, d, 0.0f, 1.0f));
    }
};
ONDA_SHADER_PLUGIN(TGrassSettingsParameters);

// ---------------------------------------------------------------------------
// The forage system's cutting list (none without the forage system)

// ---------------------------------------------------------------------------
// Cells

TGrassCluster::TGrassCluster()
    : inUse(0), bounds(), position(0, 0, 0, 1), column(0), row(0), bladeCount(0), first(-1), last(-1)
{
    typeName = TName("TGrassCluster");
}

TGrassCluster::~TGrassCluster()
{
    SetRenderQueue(nullptr);
}

// The renderer's shader only tells which pass is running; the blades are drawn with the shader of
// their own mesh's material. For each of the eight meshes the cell's blade list is walked once,
// and the blade's colour reaches the shader through the mesh manager's current settings.
void TGrassCluster::RenderWithShader(TShader* rendererShader)
{
    const int pass = __TerrainPassKind(rendererShader);
    TGrassSystem* grass = gGrassSystem;
    const TGrassBladeRender& render = grass->settings.render;
    if (!pass || !GrassShown() || bladeCount == 0)
        return;
    TDynamicTerrain* terrain = Terrain();
    // Built once and shared by the cells: later calls change only vector 4 (the blade's colour)
    // and vectors 8 and 9 (the paint coordinates).
    static TMeshSettings blade = [] {
        TMeshSettings s;
        InitMeshSettings(&s);
        return s;
    }();
    // The paint coordinates of a world point, which the blade shader reads from the blade's mesh
    // settings 8 and 9: u = 0.5 + ((p - origin) . x axis - box centre x) / size x, v likewise along z.
    // Without a terrain every blade reads the paint's centre.
    blade.vector[8] = blade.vector[9] = TVector(0.0f, 0.0f, 0.0f, 0.5f);
    if (terrain)
    {
        const TVector size = terrain->box.GetSize(), centre = terrain->box.GetCentre();
        const TVector origin = terrain->world.GetTranslation();
        const TVector ax = terrain->world.GetRow(0), az = terrain->world.GetRow(2);
        // This is PaintCoordinates rearranged into one dot product with (x, y, z, 1). The two must
        // stay in step, or blades would read the paint at another place than the footprints were
        // drawn.
        blade.vector[8] = TVector(ax.x / size.x, ax.y / size.x, ax.z / size.x,
                                  0.5f - (ax.x * origin.x + ax.y * origin.y + ax.z * origin.z + centre.x) / size.x);
        blade.vector[9] = TVector(az.x / size.z, az.y / size.z, az.z / size.z,
                                  0.5f - (az.x * origin.x + az.y * origin.y + az.z * origin.z + centre.z) / size.z);
    }
    // The current settings belong to the mesh manager and are shared with other drawing, so they
    // are put back at the end; otherwise later meshes would find the last blade's settings there.
    TMeshSettings* savedSettings = gMeshManager ? gMeshManager->currentSettings : nullptr;
    for (int k = 0; k < 8; ++k)
    {
        TMesh* mesh = render.aMesh[k];
        TMeshData* data = mesh ? mesh->pMeshData : nullptr;
        TMaterial* material = data && data->surfaceCount > 0 ? data->surfaces[0].pMaterial : nullptr;
        TShader* shader = material ? material->pShader : nullptr;
        if (!__RequestShader(shader))
            continue;
        // The textures the variant is chosen by and the renderer's output.
        shader->SetTexture(8, grass->settings.pGrassTexture);
        shader->SetTexture(9, LivePaint() ? sPaint->GetTexture() : nullptr);
        // The define is taken off again after the blades, because the same shader object is used
        // when the cell is drawn in the other passes.
        if (pass == 2)
            shader->SetDefine(kTerrainForwardDefine, sDefineOn);
        for (int b = first; b != -1; b = grass->blades[b].next)
        {
            const TGrassBlade& g = grass->blades[b];
            blade.vector[4] = g.color;
            if (gMeshManager)
                gMeshManager->currentSettings = &blade;
            TMatrix world;
            // The mesh's own matrix comes first and the blade's placement second, so a mesh offset
            // within the prop turns and leans with its blade.
            world.SetProduct(render.aMatrix[k], g.world);
            data->DrawWithShader(world, shader, mesh);
        }
        if (pass == 2)
            shader->RemoveDefine(kTerrainForwardDefine);
    }
    if (gMeshManager)
        gMeshManager->currentSettings = savedSettings;
}

// ---------------------------------------------------------------------------
// The system

TGrassSystem::TGrassSystem()
    : freeBladeCount(0), bladeCount(0), areaCount(0), lastUpdate(-10000.0f, -10000.0f, -10000.0f, -10000.0f),
      settings(), fillRequested(0), queue(nullptr), cameraPosition(ActiveCameraPosition)
{
    // Until BindLevel copies a record in, the texture and mesh pointers are null, and the drawing
    // code tests them for that.
    memset(&settings, 0, sizeof(settings));
}

TGrassSystem::~TGrassSystem() {}

int TGrassSystem::GetClusterCount() const
{
    // The array keeps released slots, so its count is the most that were ever taken since the last
    // Reset. With 50 slots taken and 8 of them released, 42 cells are in use.
    return clusters.GetCount() - freeClusters.GetCount();
}

TGrassCluster* TGrassSystem::FindCluster(int column, int row)
{
    // Row 3, column -2 gives the key 29998. Keys stay distinct while columns lie between -5000 and
    // 4999; BuildCluster and ReleaseCluster must use the same formula.
    TGrassCluster** found = cells.FindValue(row * 10000 + column);
    return found ? *found : nullptr;
}

void TGrassSystem::BindLevel(const void* record)
{
    // A null record leaves the earlier settings in place, but the queue is looked up afresh in
    // either case. The first scene that has the queue wins; if none has it, the queue stays null
    // and Update builds nothing.
    if (record)
        memcpy(&settings, record, sizeof(settings));
    queue = nullptr;
    if (gRenderSceneManager)
        for (int i = 0; i < gRenderSceneManager->GetSceneCount() && !queue; ++i)
            queue = TRenderScene::FindRenderQueue(gRenderSceneManager->GetScene(i), sQueueName);
}

void TGrassSystem::Reset()
{
    // Cells are released before the arrays are emptied, so that they leave the render queue while
    // their slots still count as used.
    for (TGrassCluster& c : clusters)
        if (c.inUse)
            ReleaseCluster(&c);
    clusters.SetCount(0);
    freeClusters.SetCount(0);
    cells.Clear();
    measuring.SetCount(0);
    // Both counts have to drop together. With the free list kept, a slot on it could be handed out
    // a second time once the running count reached it again.
    freeBladeCount = 0;
    bladeCount = 0;
    // The copy kept for a device reset is dropped too, so InitializePaint cannot bring back paint
    // from before the Reset.
    sPaintCopy.Close();
    if (LivePaint())
        ClearPaint();
}

void TGrassSystem::Refresh()
{
    // While the grass is hidden the cells are kept, as RenderWithShader skips them anyway. A
    // Refresh after it is shown again releases them, and they are rebuilt with the current
    // distance and density.
    if (!GrassShown())
        return;
    for (TGrassCluster& c : clusters)
        if (c.inUse)
            ReleaseCluster(&c);
    // A position this far away passes the 2 m test, so the next Update rebuilds even if the camera
    // has not moved.
    lastUpdate = TVector(0.0f, -100000.0f, 0.0f, 0.0f);
}

void TGrassSystem::Update(float)
{
    // A level without grass settings has no "Special1" queue: no cell is built that nothing draws.
    if (!GrassShown() || !Terrain() || !queue)
        return;
    const TVector c = cameraPosition();
    TVector ground;
    if (!Surface(c.x, c.z, &ground, nullptr) || std::fabs(c.y - ground.y) > 100.0f)
        return;
    // Cells are looked at again only after the camera has moved 2 m since the last time, which
    // spares the search in most frames of a slow or standing camera.
    if (Distance(c, lastUpdate) < 2.0f)
        return;
    lastUpdate = c;
    const int cx = int(std::floor(c.x * 0.05f)), cz = int(std::floor(c.z * 0.05f));
    const float distance = std::clamp(sVariablegrass_distance.value.GetFloat(), 10.0f, 200.0f);
    // The radius in cells is half the distance divided by 20 m, rounded up. A distance of 60 gives
    // 1.5, so R is 2 and the square around the camera is 5 by 5 cells.
    const int R = int(std::ceil(distance * 0.025f));
    // Cells are kept one ring beyond the square that is built: with R at 2, a cell 3 away stays
    // and one 4 away goes. Crossing a cell border back and forth therefore rebuilds nothing.
    // Releasing comes first so that the new cells can reuse the slots and blades.
    for (TGrassCluster& cluster : clusters)
        if (cluster.inUse && (std::abs(cx - cluster.column) > R + 1 || std::abs(cz - cluster.row) > R + 1))
            ReleaseCluster(&cluster);
    for (int dz = -R; dz <= R; ++dz)
        for (int dx = -R; dx <= R; ++dx)
            if (!FindCluster(cx + dx, cz + dz))
                BuildCluster(TVector(float(cx * 20 + dx * 20), 0.0f, float(cz * 20 + dz * 20), 1.0f));
}

// Takes a slot, registers the cell and then sows its blades on a jittered grid. It returns early,
// without an error, when the cell exists already or when slots or blades run out.
void TGrassSystem::BuildCluster(const TVector& at)
{
    TVector p = at;
    TVector ground;
    if (Surface(p.x, p.z, &ground, nullptr))
        p.y = ground.y;
    const int column = int(std::floor(p.x * 0.05f)), row = int(std::floor(p.z * 0.05f));
    if (FindCluster(column, row))
        return;
    TGrassCluster* cluster;
    if (freeClusters.GetCount() > 0)
    {
        // The slot released last is reused first, before a new one is added. The cells map holds
        // pointers to these slots, so a slot must stay at its address while its cell is in use.
        cluster = &clusters[freeClusters[freeClusters.GetCount() - 1]];
        freeClusters.SetCount(freeClusters.GetCount() - 1);
    }
    else if (!clusters.IsFull())
        cluster = &clusters.Add();
    else
        return;
    cluster->position = p;
    cluster->column = column;
    cluster->row = row;
    cluster->inUse = 1;
    const float x0 = float(column * kGrassCellSize), z0 = float(row * kGrassCellSize);
    // The height range hangs on the ground at the cell's corner alone: with the ground at 30
    // there, the box reaches from 15 to 35. The larger margin below leaves room for ground that
    // falls away.
    cluster->bounds.Set(TVector(x0, p.y - 15.0f, z0, 1.0f), TVector(x0 + 20.0f, p.y + 5.0f, z0 + 20.0f, 1.0f));
    cluster->bladeCount = 0;
    cluster->first = cluster->last = -1;
    // The cell is registered before it is sown, so one cut short by the blade limit is still
    // found, drawn and released like the others.
    cells.Insert({row * 10000 + column, cluster});
    cluster->SetRenderQueue(queue);

    const int D = std::clamp(IntValue(sVariablegrass_density.value), 0, 10);
    // A higher value spreads the blades further apart: 0 gives 0.5 m and 40 by 40 tries, the
    // default 1 gives 0.7 m and 29 by 29, and 10 gives 2.5 m and 8 by 8.
    const float s = 0.5f + 0.2f * float(D);
    const int n = int(std::ceil(20.0f / s));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            // The jitter hides the grid. It is drawn anew at each build, so a cell that was
            // released and built again has its blades in other places.
            const float x = x0 + float(j) * s + gRandom.GetFloat() * 1.1f;
            const float z = z0 + float(i) * s + gRandom.GetFloat() * 1.1f;
            TVector point(x, 0.0f, z, 1.0f);
            TFieldSample* sample = nullptr;
            const bool surface = Surface(x, z, &point, &sample) != 0;
            // Ground of a kind other than 0 grows no blade, so a cell may end up with far fewer
            // blades than tries, or none.
            if (surface && sample && sample->GetSurfaceKind() != 0)
                continue;
            TMatrix frame = TMatrix::cIdentity;
            TVector color(1.0f, 1.0f, 1.0f, 1.0f);
            if (surface && sample)
            {
                // Two probes a metre away along x and z give the slope. Both start out as the
                // point itself, because Surface leaves its output alone when it fails.
                TVector px = point, pz = point;
                Surface(x + 1.0f, z, &px, nullptr);
                Surface(x, z + 1.0f, &pz, nullptr);
                const TVector ax = Normalized(px - point), az = Normalized(pz - point);
                // The order of z and x matters, as the reverse would point down. On ground rising
                // 1 m per metre along x, the x axis is (0.71, 0.71, 0) and this gives (-0.71,
                // 0.71, 0), upright to the slope.
                const TVector ay = Normalized(Cross(az, ax));
                frame.SetRow(0, TVector(ax.x, ax.y, ax.z, 0.0f));
                frame.SetRow(1, TVector(ay.x, ay.y, ay.z, 0.0f));
                frame.SetRow(2, TVector(az.x, az.y, az.z, 0.0f));
                float weights[5];
                sample->GetLayerWeights(weights);
                int strongest = 0;
                // The comparison is strict, so equal weights leave the lower layer as the
                // strongest.
                for (int l = 1; l < 5; ++l)
                    if (weights[l] > weights[strongest])
                        strongest = l;
                color = kLayerTints[strongest];
                // A colour value of 16 gives 128 / 127.5 and leaves the layer's tint almost
                // unchanged; 8 halves it. The fourth component is not touched.
                for (int k = 0; k < 3; ++k)
                    (&color.x)[k] *= float(sample->GetColorValue(k) * 8) / 127.5f;
            }
            else
                point = TVector(x, 0.0f, z, 1.0f);
            int index;
            // Released blade slots are used before new ones. When neither is left the whole build
            // stops here, and the cell keeps the blades it has.
            if (freeBladeCount > 0)
                index = freeBlades[--freeBladeCount];
            else if (bladeCount < kGrassMaxBlades)
                index = bladeCount++;
            else
                return;
            TMatrix rotation;
            rotation.SetRotationY(gRandom.GetFloat() * 360.0f);
            TGrassBlade& blade = blades[index];
            blade.world.SetProduct(rotation, frame);
            const float h = 0.6f + 0.4f * FractalNoise2D(0.2f * point.x, 0.2f * point.y, 2.0f, 2.0f, 3);
            // Only the up row is scaled, so a blade gets taller or shorter without getting wider.
            for (int k = 0; k < 3; ++k)
                blade.world.m[1][k] *= h;
            blade.world.SetRow(3, point);
            blade.color = color;
            // Blades are linked by index and appended at the end; -1 marks either end of the list.
            // An index stays valid until ReleaseCluster puts it on the free list.
            blade.previous = cluster->last;
            blade.next = -1;
            if (cluster->last != -1)
                blades[cluster->last].next = index;
            else
                cluster->first = index;
            cluster->last = index;
            ++cluster->bladeCount;
        }
}

// Call this only for a cell in use, as the callers check: a second call would put the slot on the
// free list twice, and two cells would then share it. The row and column must still be those the
// cell was registered under.
void TGrassSystem::ReleaseCluster(TGrassCluster* cluster)
{
    cells.Remove(cluster->row * 10000 + cluster->column);
    for (int b = cluster->first; b != -1;)
    {
        // The next index is read before the links are cut, or the walk would end after the first
        // blade.
        const int next = blades[b].next;
        blades[b].previous = blades[b].next = -1;
        freeBlades[freeBladeCount++] = b;
        b = next;
    }
    cluster->bladeCount = 0;
    cluster->first = cluster->last = -1;
    cluster->SetRenderQueue(nullptr);
    freeClusters.Add(int32_t(cluster - clusters.GetData()));
    cluster->inUse = 0;
}

void TGrassSystem::QueueArea(const TMatrix& world, const TBoundingBox& box, int value)
{
    // RenderPaint empties the list under the same lock. An area that arrives when the list is full
    // is dropped.
    TCriticalSectionLock guard(&lock);
    if (areaCount >= kGrassMaxAreas)
        return;
    TGrassArea& area = areas[areaCount++];
    area.world = world;
    area.box = box;
    area.value = value;
}

// ---------------------------------------------------------------------------
// The paint

TRenderTarget* TGrassSystem::GetPaint(int create)
{
    // A paint is made only on request and once the device is ready. It is cleared straight away,
    // so no blade or footprint meets undefined texels.
    if (!LivePaint() && create && gRenderTargetManager && gRenderDeviceReady && gRenderDeviceReady())
    {
        sPaint = gRenderTargetManager->CreateRenderTarget(sPaintName, kGrassPaintSize, kGrassPaintSize,
                                                          kGrassPaintFormat, nullptr, 0);
        if (sPaint)
            ClearPaint();
    }
    // LivePaint has set a stale pointer to null by now, so the caller gets a live paint or null.
    return sPaint;
}

void TGrassSystem::ClearPaint()
{
    if (!LivePaint() || !gRenderManager)
        return;
    sPaint->GetTexture();
    // Binding with the clear flag does all the work and nothing is drawn. The former binding is
    // restored, since a clear can come in the middle of a frame.
    const TRenderBinding frame = gRenderManager->SaveBinding();
    gRenderManager->SetRenderTarget(sPaint, kBindClearColor, 0, 1.0f);
    gRenderManager->RestoreBinding(frame);
}

// Projects the point onto the terrain's own x and z axes and scales by the box. With a box 1000
// wide centred on the origin, a point 250 along x gives u = 0.75. Points outside the box fall
// outside 0 to 1, and the box must not be flat in x or z.
void TGrassSystem::PaintCoordinates(TDynamicTerrain* terrain, const TVector& p, float* u, float* v) const
{
    const TVector origin = terrain->world.GetTranslation();
    const TVector ax = terrain->world.GetRow(0), az = terrain->world.GetRow(2);
    const TVector d = p - origin;
    const TVector size = terrain->box.GetSize(), centre = terrain->box.GetCentre();
    *u = 0.5f + (d.x * ax.x + d.y * ax.y + d.z * ax.z - centre.x) / size.x;
    *v = 0.5f + (d.x * az.x + d.y * az.y + d.z * az.z - centre.z) / size.z;
}

void TGrassSystem::_DrawFootprint(TDynamicTerrain* terrain, const TMatrix& world, const TBoundingBox& box,
                                  const TVector& color, TShader* shader)
{
    const TVector& lo = box.GetMin();
    const TVector& hi = box.GetMax();
    // Only the lower face of the box is used, its corners taken in order around the edge so that
    // the quad does not cross itself.
    const TVector corners[4] = {TVector(lo.x, lo.y, lo.z, 1.0f), TVector(hi.x, lo.y, lo.z, 1.0f),
                                TVector(hi.x, lo.y, hi.z, 1.0f), TVector(lo.x, lo.y, hi.z, 1.0f)};
    float quad[4][4];
    const float half = 0.5f / float(kGrassPaintSize);
    for (int k = 0; k < 4; ++k)
    {
        float u, v;
        PaintCoordinates(terrain, world.TransformPoint(corners[k]), &u, &v);
        u += half;
        v += half;
        // A corner carries its pixel position and its paint coordinates, both shifted by the same
        // half texel, so a shader that samples the paint reads it where it draws.
        quad[k][0] = u * float(kGrassPaintSize);
        quad[k][1] = v * float(kGrassPaintSize);
        quad[k][2] = u;
        quad[k][3] = v;
    }
    gCanvasManager->DrawQuad(quad[0], quad[1], quad[2], quad[3], shader, color);
}

// Works in a fixed order: the requested fill first, then the queued areas, then the cutters. A
// fill drawn later would cover the footprints of the same pass.
void TGrassSystem::RenderPaint()
{
    // The paint is drawn in the middle of the frame: what the frame had bound is bound again after it.
    const TRenderBinding frame = gRenderManager ? gRenderManager->SaveBinding() : TRenderBinding{};
    TRenderTarget* paint = GetPaint(1);
    TDynamicTerrain* terrain = Terrain();
    TCanvasManager* canvas = gCanvasManager;
    // The paint is not bound yet, so there is nothing to restore. A requested fill and the queued
    // areas stay waiting for a later pass.
    if (!paint || !terrain || !canvas || !gRenderManager)
        return;
    // Bound without clearing, because the paint builds up from frame to frame. The aperture is set
    // to the paint's size so that the footprints' pixel positions match texels.
    gRenderManager->SetRenderTarget(paint, 0, 0, 1.0f);
    canvas->SetAperture(float(kGrassPaintSize), float(kGrassPaintSize), 0);
    TShader* plain = canvas->GetShader(kCanvasShader2D);
    const TVector white(1.0f, 1.0f, 1.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 1.0f);

    if (fillRequested)
    {
        // The request is dropped even when the image is missing, so the error is logged once for a
        // request and not in each frame.
        fillRequested = 0;
        TTexture* fill = static_cast<TTexture*>(gCluster ? gCluster->FindUserIdObject(sFillImage) : nullptr);
        // The random value varies the third component of the colour between 1/30 and 1/25.
        const float r = gRandom.GetFloat();
        if (fill)
            canvas->DrawImage(0.0f, 0.0f, float(kGrassPaintSize), float(kGrassPaintSize),
                              canvas->GetShader(kCanvasShader, fill), TVector(0.0f, 0.0f, 1.0f / (25.0f + 5.0f * r), 1.0f));
        else if (queue)
            // A level without grass (no "Special1" queue) has no fill image and needs none.
            LogError("TGrassSystem::RenderPaint", "no grass fill image ('GrassFill')");
    }

    TShader* paintShader = gShaderManager ? gShaderManager->FindShader(sPaintShaderName) : nullptr;
    if (paintShader)
    {
        paintShader->SetTexture(0, settings.pGrassTexture);
        paintShader->SetTexture(1, paint->GetTexture());
    }

    {
        // The lock is held until the count is back at zero. An area queued from another thread
        // meanwhile waits and is drawn in the next pass, where otherwise the reset could wipe it.
        TCriticalSectionLock guard(&lock);
        for (int i = 0; i < areaCount; ++i)
        {
            // Bit 0 of the value picks the colour: odd values such as 1 or 3 draw white, even ones
            // blue.
            _DrawFootprint(terrain, areas[i].world, areas[i].box, (areas[i].value & 1) ? white : blue, plain);
            canvas->Flush();
        }
        areaCount = 0;
    }

    TBoundingBox unit;
    // The cutter's matrix carries its size and place, so a box from -1 to 1 is enough here.
    unit.Set(TVector(-1, -1, -1, 1), TVector(1, 1, 1, 1));
    const int cutters = gGrassCutters->GetCutterCount();
    for (int i = 0; i < cutters && paintShader && gDeviceManager; ++i)
    {
        if (!gGrassCutters->IsCutting(i))
            continue;
        // The reference lets the new query be stored with its cutter, which then keeps using it in
        // later passes.
        TRenderQuery*& query = gGrassCutters->Query(i);
        if (!query)
            query = gDeviceManager->CreateRenderQuery(4, 1);
        if (!query)
            continue;
        const TMatrix world = gGrassCutters->GetWorldMatrix(i);
        // A query in flight is left to answer (a new one would never let it), and an answer is
        // counted once: the next pass measures again.
        int issued = -1;
        for (int k = 0; k < measuring.GetCount() && issued < 0; ++k)
            if (measuring[k] == query)
                issued = k;
        if (issued >= 0)
        {
            uint32_t pixels = 0;
            // A result other than zero means that the answer is not ready. The query stays on the
            // measuring list and is asked again in the next pass.
            if (query->GetData(&pixels, sizeof(pixels), 0) != 0)
                continue;
            // A cutter alternates between two steps: one pass draws the white footprint and counts
            // its pixels, and a later one reads the count, credits it and lays the blue footprint.
            // A count of zero lays none.
            measuring.RemoveSwap(issued);
            gGrassCutters->AddCutAmount(i, float(pixels));
            if (pixels != 0)
                _DrawFootprint(terrain, world, unit, blue, plain);
        }
        else if (!measuring.IsFull())
        {
            query->Begin();
            _DrawFootprint(terrain, world, unit, white, paintShader);
            // The canvas holds its quads until it is flushed, so the flush has to come before the
            // query ends for the footprint to be counted.
            canvas->Flush();
            query->End();
            measuring.Add(query);
        }
        canvas->Flush();
    }
    canvas->Flush();
    gRenderManager->RestoreBinding(frame);
    canvas->ResetAperture();
}

// ---------------------------------------------------------------------------
// Saving and the device reset

int TGrassSystem::_WritePaint(TStream* stream)
{
    // Writes a flag byte, then for a paint its size in four bytes and its texels. Without a
    // readable paint a single 0 is written, which _ReadPaint accepts as a success. Returns 0 on
    // success and 1 on failure.
    int size = 0;
    void* texels = LivePaint() ? sPaint->Lock(&size, kRenderTargetLockRead) : nullptr;
    if (!texels || size <= 0)
    {
        if (texels)
            sPaint->Unlock();
        const uint8_t none = 0;
        return stream->Write(&none, 1) == 1 ? 0 : 1;
    }
    const uint8_t flag = 1;
    const uint32_t count = uint32_t(size);
    // The chain stops at the first short write, but its result is kept until the paint is
    // unlocked, so a failure does not leave it locked.
    const int failed = stream->Write(&flag, 1) != 1 || stream->Write(&count, 4) != 4 || stream->Write(texels, size) != size;
    sPaint->Unlock();
    return failed ? 1 : 0;
}

int TGrassSystem::_ReadPaint(TStream* stream, const char* method)
{
    uint8_t flag = 0;
    if (stream->Read(&flag, 1) != 1)
    {
        LogError(method, "the grass paint cannot be read");
        return 1;
    }
    // The stream holds no paint: this counts as a success, and the present paint is left as it is.
    if (flag != 1)
        return 0;
    uint32_t count = 0;
    if (stream->Read(&count, 4) != 4)
    {
        ClearPaint();
        LogError(method, "the grass paint's size cannot be read");
        return 1;
    }
    // The count is checked against what the stream holds and what the paint takes before a texel is
    // touched: never half a paint.
    const int remaining = std::max(stream->GetSize() - stream->GetPosition(), 0);
    // A texel takes two bytes, so a paint of 512 by 512 would expect 524,288. Without a paint the
    // expected size is 0.
    const uint32_t expected = LivePaint() ? uint32_t(sPaint->width) * uint32_t(sPaint->height) * 2u : 0u;
    if (count > uint32_t(remaining))
    {
        ClearPaint();
        LogError(method, "the grass paint's %u bytes cannot be read", count);
        return 1;
    }
    if (count != expected || !sPaint)
    {
        // Another size (or no paint to take it): the paint is cleared and the bytes are skipped.
        ClearPaint();
        // A different size is not an error. The stream is moved past the texels so that whatever
        // follows is read from the right place.
        return stream->Seek(int(count), 1) != 0 ? 1 : 0;
    }
    int size = 0;
    void* texels = sPaint->Lock(&size, kRenderTargetLockWrite);
    if (!texels || uint32_t(size) != count || stream->Read(texels, size) != size)
    {
        if (texels)
        {
            // A short read may have filled part of the texels, so all of them are zeroed before
            // the unlock.
            memset(texels, 0, size_t(size));
            sPaint->Unlock();
        }
        LogError(method, "the grass paint's %u bytes cannot be read", count);
        return 1;
    }
    sPaint->Unlock();
    return 0;
}

int TGrassSystem::OnSaveGame(TGameSaveContext* context)
{
    return _WritePaint(context->GetStream());
}

int TGrassSystem::OnLoadGame(TGameSaveContext* context)
{
    // The order matters: a pending fill is dropped so that it cannot draw over the loaded paint,
    // Reset clears the paint and must come before the read, and GetPaint makes sure that there is
    // a paint to read into.
    fillRequested = 0;
    Reset();
    GetPaint(1);
    const int failed = _ReadPaint(context->GetStream(), "TGrassSystem::OnLoadGame");
    if (failed)
        context->SetError(kSaveErrorShortRead);
    return failed;
}

void TGrassSystem::SnapshotPaint()
{
    // An older copy goes first. Without a live paint the copy stays empty, and InitializePaint
    // then restores nothing.
    sPaintCopy.Close();
    if (LivePaint())
        _WritePaint(&sPaintCopy);
}

void TGrassSystem::InitializePaint()
{
    // The paint must exist before the copy is read, or the texels would be skipped. The copy is
    // rewound, since writing left it at its end, and dropped after one use.
    GetPaint(1);
    if (sPaintCopy.GetSize() > 0)
    {
        sPaintCopy.Seek(0, 0);
        _ReadPaint(&sPaintCopy, "TGrassSystem::InitializePaint");
    }
    sPaintCopy.Close();
}
