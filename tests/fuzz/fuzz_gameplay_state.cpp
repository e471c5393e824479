// The third state-save pass of damage and ballistics: the first part of the input is the health of
// three props (two of them with damage actors), the rest the projectile records. Accepted projectiles
// are written and read again (they are stored raw, so both writes must be the same bytes), then flown
// for a few steps over a floor and drawn as tracers.
#include "ageia/dynamics.h"
#include "core/system/core.h"
#include "engine/render/prop.h"
#include "fuzz.h"
#include "ogame/ballistics/ballistics.h"
#include "ogame/damage/damage.h"
#include "ogame/gamematerial/gamematerial.h"

namespace
{
// Three props, a damage actor below each of the first two, a material for every surface and a
// static floor that projectiles see.
void World()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    for (int i = 0; i < 3; ++i)
    {
        TNode* root = gNodeManager->CreateNode(TName("prop"));
        gPropManager->CreateProp(gPropManager->CreatePool(TName("pool")), root);
        if (i == 2)
            continue;
        TNode* below = gNodeManager->CreateNode(TName("actor"));
        root->AttachChild(below, 1);
        TDamageActor* a = gDamageManager->actors.Add();
        a->stageCount = 2;
        a->thresholdCount = 1;
        a->thresholds[0] = 0.5f;
        for (int s = 0; s < 2; ++s)
        {
            a->aNode[s] = gNodeManager->CreateNode(TName("stage"));
            root->AttachChild(a->aNode[s], 1);
        }
        a->response[0] = {1.0f, 1.0f, 0.0f};
        below->AddObject(a);
    }
    TGameMaterial* m = gGameMaterialManager->materials.Add();
    m->ricochetAngle = 0.5f;
    m->ricochetProbability = 0.5f;
    m->ricochetSpread = 0.1f;
    m->rangeRetention = 0.5f;
    gCluster->userIds.FindOrAdd(gDefaultGameMaterial) = TClusterHandle(kClassGameMaterial, 0);
    gGameMaterialManager->OnClusterLoad();
    TNxDynamicsManager* d = gNxDynamicsManager;
    if (!d->world)
        d->InitializeManager();
    d->OnClusterLoad();
    TNode* floor = gNodeManager->CreateNode(TName("floor"));
    TDynamicsBody* body = d->CreateBody(floor);
    body->SetDynamic(0);
    TDynamicsGeometry* g = body->__CreateGeometry(floor, kGeometryBox);
    g->SetSize(100, 0.5f, 100, 0);
    g->SetGroupsMask(kBallisticsQueryMask);
    body->__Create();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp(data, size);
    FuzzOpenFiles();
    World();
    TFuzzParts parts(data, size);
    const std::string health = parts.Next();
    const std::string projectiles = parts.Next(true);

    TDamageManager* damage = gDamageManager;
    if (FuzzReadBytes(health, [&](TStream* s) { return damage->OnStateLoad(3, s) == 0; }))
    {
        const float at[4] = {0, 0, 0, 1}, hit[6] = {30, 10, 5, 0, 0, 0};
        damage->AddHit(at, hit, nullptr);
        damage->ThreadUpdateManager(0.05f);
        damage->UpdateManager(0.05f);
    }

    TBallisticsManager* b = gBallisticsManager;
    auto read = [&](const std::string& bytes) {
        return FuzzReadBytes(bytes, [&](TStream* s) { return b->OnStateLoad(3, s) == 0; });
    };
    if (read(projectiles))
    {
        FuzzRoundTrip("gameplay_state", [&](std::string* out) { return FuzzWriteBytes(out, [&](TStream* s) {
                                                                 return b->OnStateSave(3, s);
                                                             }); },
                      read);
        for (int step = 0; step < 4; ++step)
        {
            b->ThreadUpdateManager(1.0f / 30);
            b->UpdateManager(1.0f / 30);
        }
        TTracerVertex vertices[18];
        for (const TProjectile& p : b->drawn)
            __WriteTracer(p, TVector(0, 10, -10), vertices);
    }
    b->OnClusterClear();
    damage->queue.SetCount(0);
    return 0;
}
