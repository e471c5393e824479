// The damage manager "Damage" and its actors.
#include "ogame/damage/damage.h"

#include <cstring>
#include <vector>

#include "core/stream/stream.h"
#include "core/system/log.h"
#include "engine/render/prop.h"
#include "engine/system/prototype.h"
#include "ogame/particles/particles.h"

namespace
{
// Handed to sActorInfo below as the class's prototype, so it has to be defined, and thereby
// constructed, before it.
TDamageActor sActorPrototype;
TClusterClass<TDamageActor, "TDamageActor"> sActorInfo(&sActorPrototype);

// The numbers passed to AddMember are byte offsets into TDamageActor, the same ones the layout
// check in the header pins. A field that moves needs its number changed in both places.
struct TDamageClassMembers
{
    TDamageClassMembers()
    {
        sActorInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sActorInfo.AddMember(kClusterMemberReference, 12, kPropClassId, 1, "pProp");
        sActorInfo.AddMember(kClusterMemberReference, 48, kClassNode, kDamageMaxStages, "aNode");
        sActorInfo.AddMember(kClusterMemberReference, 68, kClassNode, kDamageMaxStages, "aNode1");
        sActorInfo.AddMember(kClusterMemberReference, 108, kClassNode, kDamageMaxStages, "aImpactNode");
    }
} sDamageClassMembers;

// Registered with the name table, so that messages can show the texts.
const TName sHealthName("health", 1);
const TName sPropClassName("TProp", 1);

TDamageManager sDamageManager;

// Counts come from the actor's record, so they are brought within the four-element arrays before
// any loop uses them: -1 becomes 0 and 7 becomes 4.
int Clamped(int32_t count)
{
    return count < 0 ? 0 : count > kDamageMaxStages ? kDamageMaxStages : count;
}

void ShowNode(TNode* node, int visible)
{
    if (node)
        node->SetVisible(visible, 0);
}

// Prop values are 32-bit words, so a ratio travels as its bit pattern, 1.0 as 0x3F800000.
// Converting it as a number instead would lose the fraction.
uint32_t FloatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}
}  // namespace

TDamageManager* gDamageManager = &sDamageManager;

// ---------------------------------------------------------------------------
// TDamageActor

TDamageActor::TDamageActor()
    : pProp(nullptr), maxHealth(100.0f), response{}, stageCount(0), aNode{}, node1Count(0), aNode1{},
      thresholdCount(0), thresholds{}, impactNodeCount(0), aImpactNode{}, health(100.0f), stage(-1),
      pendingStage(-1), hitCount(0)
{
    className = TName::FromText("TDamageActor");
}

int TDamageActor::GetStageCount() const
{
    return Clamped(stageCount);
}

// The first threshold at or below the ratio wins, so thresholds have to descend. With three stages
// at 0.7, 0.3 and 0, a ratio of 0.5 fails the first test and passes the second, giving stage 1.
// Full health is stage 0 and no health the last stage, whatever the thresholds say.
int TDamageActor::GetStageOf(float ratio) const
{
    const int n = GetStageCount();
    if (ratio >= 1.0f || n == 0)
        return 0;
    if (ratio <= 0.0f)
        return n - 1;
    for (int i = 0; i < n; ++i)
        if (thresholds[i] <= ratio)
            return i;
    return n - 1;
}

// Hiding comes before showing, so a node used by several stages ends up visible. A forced call
// also hides the shown stage first, which makes its nodes go through a fresh hide and show. A
// stage out of range hides the others and shows nothing.
void TDamageActor::_ShowStage(int shown, int force)
{
    const int n = GetStageCount(), second = Clamped(node1Count);
    for (int i = 0; i < n; ++i)
        if (i != shown || force)
        {
            ShowNode(aNode[i], 0);
            if (i < second)
                ShowNode(aNode1[i], 0);
        }
    if (shown < 0 || shown >= n)
        return;
    ShowNode(aNode[shown], 1);
    if (shown < second)
        ShowNode(aNode1[shown], 1);
}

void TDamageActor::SetStage(int next, int quiet, int force)
{
    if (!force && (next == stage || next == -1))
        return;
    // Nodes are not switched while the worker applies hits. The stage is only noted, a later hit
    // in the same run overwrites it, and UpdateManager shows the last one.
    if (gDamageManager && gDamageManager->IsWorkerRunning())
    {
        pendingStage = next;
        return;
    }
    pendingStage = -1;
    stage = next;
    // Emitters the stage's nodes start count as live, not as restored.
    if (!quiet)
        gParticleManager->SetLive(0, 0);
    _ShowStage(next, force);
    if (!quiet)
        gParticleManager->SetLive(1, 0);
}

// Written at once even when SetStage has deferred the stage, so the prop value can run ahead of
// what is visible until the next main update.
void TDamageActor::_SetPropHealth(float ratio)
{
    if (pProp)
        pProp->SetValue(gDamageHealthKey.value, FloatBits(ratio));
}

void TDamageActor::SetHealth(float h, int quiet, int force)
{
    health = h < 0.0f ? 0.0f : (h < maxHealth ? h : maxHealth);
    // With a maximum of 100, 130 becomes 100 and 0.05 becomes 0. The exact zero matters, because
    // the worker recognises a destroyed actor by comparing its health with 0.
    if (health < 0.1f)
        health = 0.0f;
    // A record without a maximum counts as destroyed rather than dividing by it.
    const float ratio = maxHealth > 0.0f ? health / maxHealth : 0.0f;
    SetStage(GetStageOf(ratio), quiet, force);
    _SetPropHealth(ratio);
}

void TDamageActor::Reset()
{
    health = maxHealth;
    // Stage -1 matches no real stage, so when stage 0 is deferred, the later SetStage call does
    // not drop it as unchanged.
    stage = -1;
    if (gDamageManager && gDamageManager->IsWorkerRunning())
        pendingStage = 0;
    else
    {
        pendingStage = -1;
        stage = 0;
        _ShowStage(0, 0);
    }
    _SetPropHealth(1.0f);
}

TProp* TDamageActor::FindProp() const
{
    for (TNode* n = pNode; n; n = n->GetParent())
        if (TNodeObject* o = n->FindObject(sPropClassName))
            return static_cast<TProp*>(o);
    return nullptr;
}

// The change is forced, so the nodes are set again even if the stage number stays the same. A null
// prop takes the same way as a prop without the value, a full reset.
void TDamageActor::TakePropHealth(TProp* prop, int quiet)
{
    const uint32_t* value = prop ? prop->FindValue(gDamageHealthKey.value) : nullptr;
    if (!value)
        Reset();
    else
        SetHealth(maxHealth * BitsFloat(*value), quiet, 1);
}

void TDamageActor::OnVisibilityChanged(int visible)
{
    if (!visible)
        return;
    TProp* prop = FindProp();
    // Showing the actor again under the same prop keeps its current health; only a newly found
    // prop is read.
    if (!prop || prop == pProp)
        return;
    // Set before the health is taken, because the ratio is written back through this pointer.
    pProp = prop;
    TakePropHealth(prop, 1);
}

// A hit on an impact node, or at distance 0, counts as direct and gets no splash. Otherwise splash
// is flat inside the radius, with no falloff: a reduction of 0.25, a factor of 2 and a splash of
// 10 give 0.75 x 2 x 10 = 15. At exactly the radius it gives nothing.
float TDamageActor::GetDamage(const TDamageHit& hit) const
{
    bool direct = false;
    for (int i = 0; i < Clamped(impactNodeCount) && hit.node; ++i)
        direct = direct || aImpactNode[i] == hit.node;
    const float d = direct ? 0.0f : hit.position.Distance(pNode ? pNode->world.GetTranslation() : TVector::cZero);
    float sum = 0.0f;
    for (int k = 0; k < 2; ++k)
    {
        const TDamageChannel& c = hit.channel[k];
        const TDamageResponse& r = response[k];
        if (d == 0.0f)
            sum += r.directFactor * c.direct;
        else if (d < c.radius)
            sum += (1.0f - r.splashReduction) * r.splashFactor * c.splash;
    }
    return sum;
}

// ---------------------------------------------------------------------------
// TDamageManager

TDamageManager::TDamageManager() : workerRunning(0)
{
    rateClass = 2;
    workerNumber = 1;
    updateFlags = kUpdateSkipZeroStep;
    AddArray(actors, &sActorInfo);
    gManagerManager->AddManager("Damage", "", &gDamageManager, this);
}

TDamageManager::~TDamageManager()
{
    // Actors test the global for null before asking about the worker, so it must not keep pointing
    // at a destroyed manager.
    if (gDamageManager == this)
        gDamageManager = nullptr;
}

void TDamageManager::BeginManager()
{
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
}

void TDamageManager::AddHit(const float position[4], const float damage[6], TNode* node)
{
    TCriticalSectionLock guard(&lock);
    if (queue.GetCount() >= kDamageMaxHits)
        return;
    TDamageHit& hit = queue.Add();
    // The six floats are two channels in a row, each direct, splash, radius, so damage[3] is the
    // direct damage of the second channel.
    memcpy(hit.channel, damage, sizeof(hit.channel));
    hit.position = TVector(position[0], position[1], position[2], position[3]);
    hit.node = node;
}

void TDamageManager::ThreadUpdateManager(float step)
{
    {
        // The lock is held just long enough to copy and empty the queue, so threads calling AddHit
        // do not wait for the damage to be worked out.
        TCriticalSectionLock guard(&lock);
        if (queue.GetCount() == 0)
            return;
        processing.SetCount(queue.GetCount());
        memcpy(processing.GetData(), queue.GetData(), sizeof(TDamageHit) * size_t(queue.GetCount()));
        queue.SetCount(0);
    }
    // Raised around the whole loop, since SetStage reads it to defer the node changes that
    // SetHealth leads to.
    workerRunning = 1;
    for (int a = 0; a < actors.GetCount(); ++a)
    {
        TDamageActor* actor = actors[a];
        for (const TDamageHit& hit : processing)
        {
            // Tested again for each hit, because an earlier one may have brought the health to 0;
            // the rest are then neither applied nor counted.
            if (!actor->pNode || !actor->pNode->IsVisible() || actor->health == 0.0f)
                continue;
            const float sum = actor->GetDamage(hit);
            if (sum > 0.0f)
            {
                ++actor->hitCount;
                actor->SetHealth(actor->health - sum, 1, 0);
            }
        }
    }
    workerRunning = 0;
}

void TDamageManager::UpdateManager(float step)
{
    for (int a = 0; a < actors.GetCount(); ++a)
    {
        TDamageActor* actor = actors[a];
        const int pending = actor->pendingStage;
        if (pending < 0)
            continue;
        actor->SetStage(pending, 1, 0);
        // SetStage returns early when the stage is already shown and leaves the request standing,
        // so it is cleared here.
        actor->pendingStage = -1;
    }
}

// One float per prop in list order, without a count or a key, so loading relies on the same props
// in the same order. A prop without the value is saved as 1.
int TDamageManager::OnStateSave(int pass, TStream* stream)
{
    if (pass != 3 || !gPropManager)
        return 0;
    for (int i = 0; i < gPropManager->props.GetCount(); ++i)
    {
        const uint32_t* value = gPropManager->props[i]->FindValue(gDamageHealthKey.value);
        const float health = value ? BitsFloat(*value) : 1.0f;
        if (stream->Write(&health, 4) != 4)
        {
            LogError("TDamageManager::OnStateSave", "save context write error (health)");
            return 1;
        }
    }
    return 0;
}

int TDamageManager::OnStateLoad(int pass, TStream* stream)
{
    if (pass != 3 || !gPropManager)
        return 0;
    // Read whole before anything changes: a short stream leaves every prop as it was.
    const int count = gPropManager->props.GetCount();
    std::vector<float> health(size_t(count), 1.0f);
    if (count > 0 && stream->Read(health.data(), 4 * count) != 4 * count)
    {
        LogError("TDamageManager::OnStateLoad", "load context read error (health)");
        return 1;
    }
    // The props are filled before the actors are visited, since each actor takes its health and
    // stage from its prop's value.
    for (int i = 0; i < count; ++i)
        gPropManager->props[i]->SetValue(gDamageHealthKey.value, FloatBits(health[size_t(i)]));
    for (int a = 0; a < actors.GetCount(); ++a)
    {
        TDamageActor* actor = actors[a];
        actor->pProp = actor->FindProp();
        actor->TakePropHealth(actor->pProp, 0);
    }
    return 0;
}
