/*
 * Shares a pool's limited set of ready-made copies among a larger number of props, giving them to
 * the props with the smallest keys, where a key grows with priority number, camera distance and
 * being out of view. ThreadUpdateManager refreshes the keys and sorts each pool's two lists;
 * UpdateManager then walks the update list, fades imposters by distance and lets props take a free
 * copy or rob a holder with a greater key. A prop that gets no copy is marked to show its imposter
 * in full and stays a candidate for later updates. Both passes and the prop operations that change
 * lists hold one re-entrant lock, because they share the list links, flags and free stacks.
 */
#include "engine/render/prop.h"

#include <cmath>
#include <cstring>

#include "core/system/core.h"
#include "core/system/log.h"
#include "core/system/random.h"
#include "core/system/timer.h"
#include "engine/render/animation.h"
#include "engine/render/camera.h"
#include "engine/system/command.h"

TPropManager* gPropManager = nullptr;
TPropRenderFeatures* gPropRenderFeatures = nullptr;

namespace
{
const TName sPropClassName("TProp");
constexpr TName sPropReason = TName::FromText("TProp");

// Keys of props without a holder behind them.
constexpr float kNoHolderKey = 10000000.0f;
// Added to the key of a prop out of view. With priority 5 and distance 30 the key is 25030 in view
// and 125030 out of view, so the view outweighs priority differences of less than 20 steps,
// distances being equal.
constexpr float kOutOfViewKey = 100000.0f;
constexpr float kFullPassLimit = 100000.0f;

TClusterClass<TPropData, "TPropData"> sPropDataInfo(TPropData::GetPrototype());
TClusterClass<TPropDataPool, "TPropDataPool"> sPropDataPoolInfo(nullptr);
TClusterClass<TProp, "TProp"> sPropInfo(TProp::GetPrototype());

// The numbers passed to AddMember are byte offsets into the stored records, so moving a field in
// one of these classes means changing its offset here as well.
struct TPropClassMembers
{
    TPropClassMembers()
    {
        // Imposters, imposter data, scripts, notification interfaces and proxies belong to other
        // classes; their references are untyped here.
        sPropInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "TNodeObject::pNode");
        sPropInfo.AddMember(kClusterMemberReference, 20, kPropDataClassId, 1, "pPropData");
        sPropInfo.AddMember(kClusterMemberReference, 24, kPropDataPoolClassId, 1, "pPropDataPool");
        sPropInfo.AddMember(kClusterMemberReference, 52, 0, 1, "pImposter");
        sPropInfo.AddMember(kClusterMemberReference, 56, 0, 1, "pMethods");
        sPropInfo.AddMember(kClusterMemberReference, 60, 0, 1, "pProxy");
        sPropInfo.AddMember(kClusterMemberReference, 64, kPropClassId, 1, "pNext");
        sPropInfo.AddMember(kClusterMemberReference, 68, kPropClassId, 1, "pPrev");
        sPropInfo.AddMember(kClusterMemberReference, 76, kPropClassId, 1, "pNext2");
        sPropInfo.AddMember(kClusterMemberReference, 80, kPropClassId, 1, "pPrev2");
        TResource::DescribeClass(&sPropDataInfo);
        sPropDataInfo.AddMember(kClusterMemberReference, 76, kClassNode, 1, "pNode");
        // Sixteen entries of 8 bytes with the reference in the second half of each: offsets 92 to
        // 212, ending right before pScript at 216.
        for (int i = 0; i < 16; ++i)
            sPropDataInfo.AddMember(kClusterMemberReference, 92 + 8 * i, kClassNode, 1, "TNode");
        sPropDataInfo.AddMember(kClusterMemberReference, 216, 0, 1, "pScript");
        // A count of 3 covers the activate, deactivate and update scripts at 220, 224 and 228.
        sPropDataInfo.AddMember(kClusterMemberReference, 220, 0, 3, "pScriptActivate");
        sPropDataInfo.AddMember(kClusterMemberReference, 232, kPropClassId, 1, "pProp");
        sPropDataPoolInfo.AddMember(kClusterMemberReference, 4104, kPropClassId, 2, "lProp");
        sPropDataPoolInfo.AddMember(kClusterMemberReference, 4112, 0, 1, "pImposterData");
        sPropDataPoolInfo.AddMember(kClusterMemberReference, 4180, kPropClassId, 2, "lPropUpdate");
    }
} sPropClassMembers;

// The prop lock: lists and flags. Re-entrant, so that an operation that holds it may call others.
TCriticalSection& PropLock()
{
    static TCriticalSection section;
    return section;
}
struct TPropLockScope
{
    TPropLockScope() { PropLock().Enter(); }
    ~TPropLockScope() { PropLock().Leave(); }
};
// Made at registration time, with the manager.
const bool sPropLockMade = (PropLock(), true);

TDeferredVariable sImposterDistance("imposter.distance");

// What a released copy's root hangs in place of: the first child slot of the prop's node keeps a
// node, so later children keep their places. The node manager has no placeholder of its own, so the
// prop code keeps one (never attached anywhere, never visible).
TNode& Placeholder()
{
    static TNode node;
    return node;
}

// ---------------------------------------------------------------------------
// The two lists of a pool: the holder list (pNext, pPrev) and the update list (pNext2, pPrev2).

struct THolderLinks
{
    static TProp*& Next(TProp* p) { return p->pNext; }
    static TProp*& Prev(TProp* p) { return p->pPrev; }
};
struct TUpdateLinks
{
    static TProp*& Next(TProp* p) { return p->pNext2; }
    static TProp*& Prev(TProp* p) { return p->pPrev2; }
};

// The list ends move only when p really is the first or last element, so unlinking a prop whose
// links are null and that is not in the list changes nothing. Both links of p end up null.
template <class L>
void Unlink(TPropList& list, TProp* p)
{
    TProp* next = L::Next(p);
    TProp* prev = L::Prev(p);
    if (prev)
        L::Next(prev) = next;
    else if (list.pFirst == p)
        list.pFirst = next;
    if (next)
        L::Prev(next) = prev;
    else if (list.pLast == p)
        list.pLast = prev;
    L::Next(p) = L::Prev(p) = nullptr;
}

// Inserts p before `before` (at the end when null).
template <class L>
void InsertBefore(TPropList& list, TProp* p, TProp* before)
{
    // p must not be in the list already: its old neighbours are not told, and the chain would
    // break.
    L::Next(p) = before;
    L::Prev(p) = before ? L::Prev(before) : list.pLast;
    if (L::Prev(p))
        L::Next(L::Prev(p)) = p;
    else
        list.pFirst = p;
    if (before)
        L::Prev(before) = p;
    else
        list.pLast = p;
}

// Sorted insert: before the first element with a greater key.
template <class L>
void InsertSorted(TPropList& list, TProp* p)
{
    TProp* before = list.pFirst;
    // The negated test also passes over equal keys, so a newcomer goes behind those already
    // waiting with the same key.
    while (before && !(before->key > p->key))
        before = L::Next(before);
    InsertBefore<L>(list, p, before);
}

// One sweep: neighbours out of order are swapped (one each); a moved-forward element still smaller
// than its new predecessor adds 10000 and ends the sweep. Returns the count.
template <class L>
int Sweep(TPropList& list)
{
    // Everything before p is in ascending order throughout, so a sweep that reaches the end leaves
    // the list sorted. Keys 1 5 3 4 become 1 3 5 4 and then 1 3 4 5, count 2. Keys 3 5 1 become 3
    // 1 5, where 1 is still behind 3, and the sweep gives up.
    int count = 0;
    TProp* p = list.pFirst;
    while (p && L::Next(p))
    {
        TProp* q = L::Next(p);
        if (!(p->key > q->key))
        {
            p = q;
            continue;
        }
        // p keeps its place as the current element after the swap, so one large key travels to the
        // end of the list in a single sweep.
        Unlink<L>(list, q);
        InsertBefore<L>(list, q, p);
        ++count;
        if (L::Prev(q) && q->key < L::Prev(q)->key)
        {
            count += kPropFullSortCount;
            break;
        }
    }
    return count;
}

// Stable bottom-up merge sort of the list by ascending key (equal keys keep their order); allocates
// nothing.
template <class L>
void MergeSort(TPropList& list)
{
    TProp* head = list.pFirst;
    if (!head)
        return;
    // Runs of `width` elements are merged in pairs and the width doubles until one merge covers
    // the whole list. Five elements take 3 merges at width 1, 2 at width 2 and 1 at width 4, which
    // ends the loop. Only the forward links are kept up meanwhile.
    for (int width = 1;; width *= 2)
    {
        TProp* rest = head;
        TProp* tail = nullptr;
        head = nullptr;
        int merges = 0;
        while (rest)
        {
            ++merges;
            TProp* a = rest;
            int na = 0;
            while (rest && na < width)
            {
                rest = L::Next(rest);
                ++na;
            }
            TProp* b = rest;
            int nb = 0;
            while (rest && nb < width)
            {
                rest = L::Next(rest);
                ++nb;
            }
            while (na > 0 || nb > 0)
            {
                TProp* take;
                // Taking from b only on a strictly smaller key keeps equal keys in their old
                // order.
                if (na == 0 || (nb > 0 && b->key < a->key))
                {
                    take = b;
                    b = L::Next(b);
                    --nb;
                }
                else
                {
                    take = a;
                    a = L::Next(a);
                    --na;
                }
                // The successor of `take` has been read above, so its forward link may be
                // overwritten in the next round without losing the rest of the run.
                if (tail)
                    L::Next(tail) = take;
                else
                    head = take;
                tail = take;
            }
        }
        // The last element still carries its link from the previous order; without this cut the
        // list could run into a cycle.
        L::Next(tail) = nullptr;
        if (merges <= 1)
            break;
    }
    // Back links and the last element.
    TProp* prev = nullptr;
    for (TProp* p = head; p; p = L::Next(p))
    {
        L::Prev(p) = prev;
        prev = p;
    }
    list.pFirst = head;
    list.pLast = prev;
}

// Small changes are repaired by the sweep alone. The merge sort runs when the caller expects large
// changes or when the sweep reports an element that has to move more than one place.
template <class L>
void SortList(TPropList& list, int full)
{
    if (full || Sweep<L>(list) >= kPropFullSortCount)
        MergeSort<L>(list);
}

TCamera* ActiveCamera()
{
    return gCameraManager ? gCameraManager->GetCamera() : nullptr;
}

// The frame camera (the workers' copy) has no node: its world matrix is its own.
TVector CameraPosition(const TCamera* camera)
{
    if (!camera)
        return TVector(0, 0, 0);
    return camera->pNode ? camera->pNode->GetWorldMatrix().GetTranslation() : camera->GetCameraWorld().GetTranslation();
}

void InvalidateShadows()
{
    if (gPropRenderFeatures)
        gPropRenderFeatures->InvalidateShadows();
}

int32_t FrameNumber()
{
    return gTimer ? static_cast<int32_t>(gTimer->GetFrameCounter()) : 0;
}

// Stands after the class infos because its constructor hands them to AddArray, and objects of one
// source file are constructed in the order of their definition.
TPropManager sPropManager;
}  // namespace

// ---------------------------------------------------------------------------
// imposter.distance: kept as (x, y, x + y, w), y = 0 counting as y = x.

ONDA_VARIABLE(imposter_distance, TVariableValue::Float4(50.0f, 50.0f, 100.0f, 1.0f), 0, "Imposter distance")
{
    if (value.type != kValueFloat4)
        return;
    const float x = value.area.f4[0], y = value.area.f4[1];
    // The third component is the far end of the fade ramp: (50, 50) gives 100, and (30, 0) gives
    // 60.
    value.area.f4[2] = x + (y == 0.0f ? x : y);
}

void __GetImposterDistance(float out[4])
{
    const TVariableValue& v = sImposterDistance.GetValue();
    if (v.type != kValueFloat4)
    {
        // With all distances 0 the ramp has no width, and _TestImposterDistance then chooses the
        // full imposter at any distance.
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = v.area.f4[i];
}

// ---------------------------------------------------------------------------
// TPropData

TPropData::TPropData()
    : index(-1), frame(-1), pNode(nullptr), unused80(0), unused84(0), nodes{}, pScript(nullptr),
      pScriptActivate(nullptr), pScriptDeactivate(nullptr), pScriptUpdate(nullptr), pProp(nullptr)
{
}

TPropData::~TPropData() {}

// ---------------------------------------------------------------------------
// TProp

TProp::TProp()
    : flags(0), priority(5), pPropData(nullptr), pPropDataPool(nullptr), mapInsert(0), mapCount(0), map{},
      pImposter(nullptr), pMethods(nullptr), pProxy(nullptr), pNext(nullptr), pPrev(nullptr), key(0.0f),
      pNext2(nullptr), pPrev2(nullptr), lastDistance(-1.0f), colour{1.0f, 1.0f, 1.0f, 1.0f}, unused104(0)
{
    className = TName::FromText("TProp");
}

TProp::~TProp() {}

void TProp::SetPropDataPool(TPropDataPool* pool)
{
    // Only the pointer changes. List links and a held copy stay with the previous pool, so the
    // pool has to be set before the prop is queued or instantiated.
    TPropLockScope lock;
    pPropDataPool = pool;
}

void TProp::SetValue(int valueKey, uint32_t value)
{
    // A stored count outside the two entries counts as an empty map.
    if (mapCount < 0 || mapCount > 2)
        mapCount = 0;
    // The map is kept in ascending key order. Setting key 3 in a map that holds 7 moves 7 up one
    // place and stores 3 in front; mapInsert then tells whether the last successful call added an
    // entry (1) or overwrote one (0).
    int i = 0;
    while (i < mapCount && map[i].key < valueKey)
        ++i;
    if (i < mapCount && map[i].key == valueKey)
    {
        mapInsert = 0;
        map[i].value = value;
        return;
    }
    // Only a new key is refused here; overwriting a key that is present works in a full map too.
    if (mapCount >= 2)
    {
        LogError("TProp::SetValue", "'%s': no room for value %d", GetName().GetString(), valueKey);
        return;
    }
    for (int k = mapCount; k > i; --k)
        map[k] = map[k - 1];
    map[i] = {valueKey, value};
    ++mapCount;
    mapInsert = 1;
}

uint32_t* TProp::GetValue(int valueKey)
{
    // A missing key yields the address of one zero shared by all props and cleared on each call,
    // so a write through it is not stored in any prop. FindValue tells a missing key from a stored
    // 0.
    static uint32_t zero;
    zero = 0;
    uint32_t* value = FindValue(valueKey);
    return value ? value : &zero;
}

uint32_t* TProp::FindValue(int valueKey)
{
    const int n = mapCount >= 0 && mapCount <= 2 ? mapCount : 0;
    for (int i = 0; i < n; ++i)
        if (map[i].key == valueKey)
            return &map[i].value;
    return nullptr;
}

void TProp::_QueueUpdate()
{
    TPropLockScope lock;
    // kPropQueued stands for membership in the update list, which makes repeated calls harmless.
    // The place is chosen by the key as it is now; the worker pass sorts again once keys change.
    if ((flags & kPropQueued) || !pPropDataPool)
        return;
    flags |= kPropQueued;
    InsertSorted<TUpdateLinks>(pPropDataPool->lPropUpdate, this);
}

void TProp::_LeaveUpdate()
{
    TPropLockScope lock;
    if ((flags & kPropQueued) && pPropDataPool)
        Unlink<TUpdateLinks>(pPropDataPool->lPropUpdate, this);
    // kPropWanted goes as well, so a prop that leaves the list also gives up its request for a
    // copy.
    flags &= ~(kPropQueued | kPropWanted);
}

void TProp::_ComputeKey(const TCamera* camera, const TVector& cameraPosition, float imposterFar)
{
    // Needs a prop attached to a node, since pNode is read at once; both callers pass only props
    // for which IsShown holds.
    TMatrix m = pNode->GetWorldMatrix();
    if ((flags & kPropProxyPlacement) && pProxy)
        pProxy->GetWorldMatrix(m);
    float d = m.GetTranslation().Distance(cameraPosition);
    lastDistance = d;
    const bool inView = !camera || !pPropDataPool || camera->TestBox(pPropDataPool->box, m) != 0;
    // A copy holder with an imposter that is beyond the far distance is counted as just behind it.
    // With the default distances it gets 100.1, below the walk limit of 150 in UpdateManager, so
    // the walk does not stop at it and its copy can be given back.
    if (pImposter && pPropData && d > imposterFar)
    {
        d = imposterFar + 0.1f;
        lastDistance = d;
    }
    key = static_cast<float>(priority * 5000) + d + (inView ? 0.0f : kOutOfViewKey);
    // The count changes only when the flag changes, so a prop is counted at most once; _Release
    // takes it out again by the same rule.
    if (inView != ((flags & kPropInView) != 0) && pPropDataPool)
        pPropDataPool->inViewCount += inView ? 1 : -1;
    if (inView)
        flags |= kPropInView;
    else
        flags &= ~kPropInView;
}

// Returns what SetImposterFade reports, or 0 when there is no imposter, camera or render feature
// to use, which callers take as a need for a real copy. It may itself take or release the copy.
int TProp::_TestImposterDistance(int force)
{
    TPropLockScope lock;
    TCamera* camera = ActiveCamera();
    if (!pImposter || (flags & kPropNoImposter) || !camera || !gPropRenderFeatures)
        return 0;
    TVector position = pNode ? pNode->GetWorldMatrix().GetTranslation() : TVector(0, 0, 0);
    if ((flags & kPropProxyPlacement) && pProxy)
    {
        TMatrix placement;
        pProxy->GetWorldMatrix(placement);
        position = placement.GetTranslation();
        gPropRenderFeatures->PlaceImposter(pImposter, placement);
    }
    const float d = position.Distance(CameraPosition(camera));
    lastDistance = d;
    float distance[4];
    __GetImposterDistance(distance);
    const float x = distance[0], z = distance[2], r = z - x;
    // A zero-width ramp switches at once.
    float f, g;
    // f is the imposter's fade and g the copy's. With the defaults x = 50, z = 100 and r = 50, a
    // distance of 80 gives f = 0.6.
    if (d < x)
        f = 0.0f;
    else if (d > z || !(r > 0.0f))
        f = 1.0f;
    else
        f = (d - x) / r;
    // The copy's ramp is the imposter's moved outward by 0.48 of its width, so the two overlap.
    // With the defaults it runs from 74 to 124: at 80 g is 0.88, and at 110 f is already 1 while g
    // is still 0.28.
    const float near = x + 0.48f * r, far = z + 0.48f * r;
    if (d < near)
        g = 1.0f;
    else if (d > far || !(r > 0.0f))
        g = 0.0f;
    else
        g = 1.0f - (d - near) / r;
    // Forcing shows the imposter in full and gives up the copy. A prop whose last _Instantiate
    // failed comes here through its flag, whatever its distance.
    if (force || (flags & kPropImposterForced))
    {
        f = 1.0f;
        g = 0.0f;
    }
    int visible = gPropRenderFeatures->SetImposterFade(pImposter, f, f);
    if (g == 0.0f)
    {
        if (pPropData)
            Deactivate(0);
    }
    else
    {
        // A failure leaves kPropImposterForced set, which is why callers look at that flag as well
        // as at the returned value.
        if (!pPropData)
            _Instantiate();
        if (pPropData)
            gPropRenderFeatures->SetImposterLodValue(pImposter, g);
    }
    // The fade depends on the moving camera, so a prop with an imposter stays queued, even after
    // the Deactivate above took it off the list.
    _QueueUpdate();
    return visible;
}

int TProp::_Instantiate()
{
    if (pPropData)
        return 0;
    TPropLockScope lock;
    TPropDataPool* pool = pPropDataPool;
    // Set in advance so that each failing return below leaves the prop marked; only success clears
    // it. The method returns 0 when the prop has a copy and 1 when it has none.
    flags |= kPropImposterForced;
    if (!pool || !gPropManager)
        return 1;
    TPropData* copy = nullptr;
    if (pool->freeCount > 0)
    {
        copy = gPropManager->_GetCopy(pool->freeStack[pool->freeCount - 1]);
        if (!copy)
            return 1;
        --pool->freeCount;
        InsertSorted<THolderLinks>(pool->lProp, this);
    }
    else
    {
        // Holders are tried from the greatest key down. With holder keys 25010, 25080 and 125030,
        // a prop with key 25040 robs the last one, or 25080 if that one is protected; at 25010 the
        // search ends without a copy.
        for (TProp* holder = pool->lProp.pLast; holder; holder = holder->pPrev)
        {
            if (!(holder->key > key))
                break;
            if (holder->flags & kPropProtected)
                continue;
            // Rob the holder: this prop goes after the last holder with a strictly smaller key.
            TProp* before = pool->lProp.pFirst;
            while (before && before->key < key)
                before = before->pNext;
            InsertBefore<THolderLinks>(pool->lProp, this, before);
            // The robbed prop goes back to the update list to compete again. Its flags are set
            // around _Release so that the forced test below shows its imposter; as its copy is
            // gone by then, the test cannot release or instantiate anything.
            holder->_QueueUpdate();
            holder->flags |= kPropImposterForced;
            holder->_Release();
            if (holder->IsShown() && !(holder->flags & kPropNoImposter))
                holder->flags |= kPropWanted;
            holder->_TestImposterDistance(1);
            // _Release has just pushed the holder's copy onto the free stack, so the top entry is
            // the one to take.
            if (pool->freeCount > 0)
                copy = gPropManager->_GetCopy(pool->freeStack[pool->freeCount - 1]);
            if (!copy)
            {
                // Undoes the early insertion, so that the holder list contains no prop without a
                // copy from this attempt.
                Unlink<THolderLinks>(pool->lProp, this);
                return 1;
            }
            --pool->freeCount;
            break;
        }
        if (!copy)
            return 1;
    }
    flags &= ~(kPropImposterForced | kPropWanted);
    copy->frame = FrameNumber();
    copy->pProp = this;
    pPropData = copy;

    TNode* root = copy->pNode;
    if (root && pNode)
        pNode->ReplaceChild(root);
    if (root)
        root->SetLocalMatrix(TMatrix::cIdentity, sPropReason);
    // Particle activation stays switched off while the proxy prepares the copy, the root becomes
    // visible and the activation script runs; the matching call follows the script.
    if (gPropRenderFeatures)
        gPropRenderFeatures->SetParticleActivation(0, 0);
    if (pProxy)
        pProxy->BeforeShow(copy);
    if (root)
        root->SetVisible(1, 0);
    if (copy->pScriptActivate)
        __RunObjectScript(copy->pScriptActivate, this);
    if (gPropRenderFeatures)
        gPropRenderFeatures->SetParticleActivation(1, 0);
    InvalidateShadows();
    // A prop with an imposter remains in the update list for its fade. One without has nothing
    // left to test and leaves it.
    if (pImposter)
    {
        if (gPropRenderFeatures)
            gPropRenderFeatures->LinkImposterInstance(pImposter, root);
    }
    else
        _LeaveUpdate();
    // The registered interfaces are told only with flag 0x1; the prop's own interface and its proxy
    // always are.
    if (flags & kPropNotify)
        for (int i = 0; i < gPropManager->methods.count; ++i)
            gPropManager->methods[i]->OnPropInstantiate(this, copy);
    if (pMethods)
        pMethods->OnPropInstantiate(this, copy);
    if (pProxy)
        pProxy->AfterShow(copy);
    return 0;
}

void TProp::_Release()
{
    TPropData* copy = pPropData;
    if (!copy)
        return;
    // The interfaces are told first, while the copy still hangs below the prop's node and
    // pPropData still points to it.
    TPropLockScope lock;
    if ((flags & kPropNotify) && gPropManager)
        for (int i = 0; i < gPropManager->methods.count; ++i)
            gPropManager->methods[i]->OnPropRelease(this, copy);
    if (pMethods)
        pMethods->OnPropRelease(this, copy);
    if (pProxy)
        pProxy->AfterRelease(copy);

    TNode* root = copy->pNode;
    if (root && root->pParent)
    {
        // Only the first child slot gets the placeholder, and only if the root stands there. The
        // slot is exchanged rather than removed, so the indices of later children do not shift.
        TNode* parent = root->pParent;
        if (parent->children.count > 0 && parent->children.data[0].pNode == root)
            parent->children.data[0].pNode = &Placeholder();
        root->pParent = nullptr;
    }
    if (copy->pScriptDeactivate)
        __RunObjectScript(copy->pScriptDeactivate, this);

    copy->frame = -1;
    TPropDataPool* pool = pPropDataPool;
    if (pool)
    {
        // The copy goes back as an index into the manager's copies, not as a pointer, and the
        // bounds test keeps the push inside the stack.
        Unlink<THolderLinks>(pool->lProp, this);
        if (pool->freeCount >= 0 && pool->freeCount < kPropPoolCopies)
            pool->freeStack[pool->freeCount++] = copy->index;
    }
    copy->pProp = nullptr;
    pPropData = nullptr;

    if (root)
    {
        root->SetVisible(0, 0);
        // Parked far from the origin, so that the copy stays out of every view and query.
        if (gPropManager && gPropManager->scatter)
        {
            TMatrix parked = TMatrix::cIdentity;
            parked.m[3][0] = gRandom.GetRange(-1000.0f, 1000.0f);
            parked.m[3][1] = gRandom.GetRange(-1000.0f, 1000.0f);
            parked.m[3][2] = gRandom.GetRange(-1000.0f, 1000.0f);
            if (!(parked == root->GetLocalMatrix()))
            {
                root->local = parked;
                root->UpdateWorldMatrix(sPropReason);
            }
        }
    }
    InvalidateShadows();
    // Keeps inViewCount in step with the flag; the next _ComputeKey that finds the prop in view
    // counts it again.
    if (flags & kPropInView)
    {
        flags &= ~kPropInView;
        if (pool)
            --pool->inViewCount;
    }
}

// Mode 0 respects visibility and normally only queues the request; other modes try at once.
// Returns 0 when nothing is left to do, 1 when the prop was queued and 2 when only its imposter
// could be shown.
int TProp::Activate(int mode)
{
    if (mode == 0 && !IsShown())
        return 0;
    TPropLockScope lock;
    if (!(flags & kPropInstantNow) && mode == 0)
    {
        flags |= kPropWanted;
        _QueueUpdate();
        return 1;
    }
    if (!_TestImposterDistance(0) || (flags & kPropImposterForced))
    {
        // A key of -1 beats any holder whose priority is not negative. Afterwards 0 keeps the prop
        // at the front, hard to rob, until its next key computation.
        if (mode == 2)
            key = -1.0f;
        const int failed = _Instantiate();
        if (mode == 2)
            key = 0.0f;
        if (failed)
        {
            if (_TestImposterDistance(1))
                return 2;
            _QueueUpdate();
            return 1;
        }
    }
    return 0;
}

void TProp::Deactivate(int keep)
{
    TPropLockScope lock;
    if (!pPropData)
    {
        _LeaveUpdate();
        return;
    }
    // Read before the release. A prop still shown is queued and marked as wanted so that it can
    // get a copy back; a hidden one leaves the update list unless `keep` is set.
    const bool shown = IsShown();
    if (shown)
        _QueueUpdate();
    if (!keep)
    {
        if (!shown)
            _LeaveUpdate();
    }
    else
        flags |= kPropImposterForced;
    _Release();
    if (shown && !(flags & kPropNoImposter))
        flags |= kPropWanted;
    // Comes after _Release: with pPropData already null, the forced test cannot call back into
    // this method.
    if (keep)
        _TestImposterDistance(1);
}

void TProp::OnVisibilityChanged(int visible)
{
    TPropLockScope lock;
    if (!visible)
    {
        // A protected prop keeps its copy even while hidden.
        if (!(flags & kPropProtected))
            Deactivate(0);
        return;
    }
    if (!IsShown())
        return;
    if (!(flags & kPropInstantNow))
    {
        flags |= kPropWanted;
        _QueueUpdate();
        return;
    }
    if (!_TestImposterDistance(0) || (flags & kPropImposterForced))
        if (_Instantiate() && !_TestImposterDistance(1))
            _QueueUpdate();
}

// ---------------------------------------------------------------------------
// TPropManager

TPropManager::TPropManager() : copies(), props(), pools(), methods(), scatter(1), cursor(0), fullPass(0),
                               lastCamera(-1000000.0f, -1000000.0f, -1000000.0f)
{
    // lastCamera starts a million units away on each axis, so a first pass with the camera
    // anywhere near the origin counts as a jump and computes all keys.
    rateClass = 0;
    workerNumber = 3;
    updateFlags = 0;
    AddArray(copies, &sPropDataInfo);
    AddArray(props, &sPropInfo);
    AddArray(pools, &sPropDataPoolInfo);
    gManagerManager->AddManager("Prop", "Prop", &gPropManager, this);
}

TPropManager::~TPropManager()
{
    if (gPropManager == this)
        gPropManager = nullptr;
}

void TPropManager::Lock(int enter)
{
    // Each call with a nonzero argument needs a matching call with 0 on the same thread.
    if (enter)
        PropLock().Enter();
    else
        PropLock().Leave();
}

void TPropManager::AddMethod(TPropMethods* method)
{
    for (int i = 0; i < methods.count; ++i)
        if (methods[i] == method)
            return;
    if (methods.count >= kPropMaxMethods)
    {
        LogError("TPropManager::AddMethod", "more than %d notification interfaces", kPropMaxMethods);
        return;
    }
    methods.Add(method);
}

TPropDataPool* TPropManager::FindPropDataPool(TName poolName)
{
    for (int i = 0; i < pools.GetCount(); ++i)
        if (pools[i]->name == poolName)
            return pools[i];
    return nullptr;
}

TPropDataPool* TPropManager::CreatePool(TName poolName)
{
    TPropDataPool* pool = pools.Add();
    // All zero is the valid empty state: no list elements and no free copies. The name has to be
    // written after it.
    std::memset(static_cast<void*>(pool), 0, sizeof(*pool));
    pool->name = poolName;
    return pool;
}

TPropData* TPropManager::CreatePropData(TPropDataPool* pool, TNode* root)
{
    TPropData* copy = copies.Add();
    // The index is the copy's position in the manager's array; free stacks store it and _GetCopy
    // turns it back into a pointer.
    copy->index = copies.GetCount() - 1;
    copy->pNode = root;
    if (root)
        root->SetVisible(0, 0);
    if (pool && pool->freeCount < kPropPoolCopies)
        pool->freeStack[pool->freeCount++] = copy->index;
    return copy;
}

TProp* TPropManager::CreateProp(TPropDataPool* pool, TNode* node)
{
    TProp* prop = props.Add();
    prop->pPropDataPool = pool;
    if (node)
        node->AddObject(prop);
    return prop;
}

TPropData* TPropManager::_GetCopy(int index)
{
    if (index < 0 || index >= copies.GetCount())
    {
        LogError("TPropManager::_GetCopy", "copy %d does not exist (%d copies)", index, copies.GetCount());
        return nullptr;
    }
    return copies[index];
}

int TPropManager::SetArray(int classId, void* elements, int count)
{
    // Checks the free counts of the pools because _Instantiate uses them directly as an index into
    // the free stack. A count out of range becomes 0, meaning no free copies.
    if (classId == kPropDataPoolClassId)
        for (int i = 0; i < pools.GetCount(); ++i)
            if (pools[i]->freeCount < 0 || pools[i]->freeCount > kPropPoolCopies)
            {
                LogError("TPropManager::SetArray", "'%s': %d free copies", pools[i]->name.GetString(),
                         pools[i]->freeCount);
                pools[i]->freeCount = 0;
            }
    return 0;
}

void TPropManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
    gResourceManager->AddMethod(static_cast<TResourceMethods*>(this));
    gStateManager->AddMethod(static_cast<TStateMethods*>(this));
}

void TPropManager::FinalizeManager()
{
    methods.count = 0;
}

void TPropManager::ThreadUpdateManager(float step)
{
    TPropLockScope lock;
    // A worker: the camera as it stood when the pass started, not the live one.
    const TCamera* camera = gCameraManager ? gCameraManager->GetFrameCamera() : nullptr;
    const TVector position = CameraPosition(camera);
    // lastCamera is updated on each pass, so this measures the step since the previous one. A jump
    // of 15 units recomputes all keys, while steady travel of 4 units per pass is left to the
    // incremental cursor.
    const bool full = !camera || position.Distance(lastCamera) > 10.0f;
    const int n = props.GetCount();
    float distance[4];
    __GetImposterDistance(distance);
    const float imposterFar = distance[2];
    if (full)
    {
        for (int i = 0; i < n; ++i)
            if (props[i]->IsShown())
                props[i]->_ComputeKey(camera, position, imposterFar);
        cursor = 0;
    }
    else
    {
        if (cursor < 0 || cursor >= n)
            cursor = 0;
        // Hidden props use up the allowance too. Reaching the end of the array finishes the pass
        // early, and the next one starts again from the first prop.
        for (int visited = 0; visited < kPropIncrementalProps; ++visited)
        {
            if (cursor >= n)
            {
                cursor = 0;
                break;
            }
            TProp* p = props[cursor++];
            if (p->IsShown())
                p->_ComputeKey(camera, position, imposterFar);
        }
    }
    fullPass = full ? 1 : 0;
    lastCamera = position;
    for (int i = 0; i < pools.GetCount(); ++i)
    {
        TPropDataPool* pool = pools[i];
        pool->sortValue = 0.0f;
        // After a full pass many keys may have changed at once, so the merge sort runs directly
        // without trying a sweep.
        SortList<TUpdateLinks>(pool->lPropUpdate, full);
        SortList<THolderLinks>(pool->lProp, full);
    }
}

void TPropManager::UpdateManager(float step)
{
    // The whole pass holds the prop lock: the worker's sort reorders the lists this walk follows.
    TPropLockScope lock;
    float distance[4];
    __GetImposterDistance(distance);
    // With the default distances the limit is 50 + 100 = 150. After a full pass it is large enough
    // for the walk to reach practically the whole list.
    const float limit = fullPass ? kFullPassLimit : distance[1] + distance[2];
    for (int i = 0; i < pools.GetCount(); ++i)
    {
        TPropDataPool* pool = pools[i];
        TProp* p = pool->lPropUpdate.pFirst;
        if (!p)
            continue;
        // Read once for the whole walk. Robbing changes the last holder meanwhile, but
        // _Instantiate compares the keys again before it takes a copy.
        const float lastHolderKey = pool->lProp.pLast ? pool->lProp.pLast->key : kNoHolderKey;
        // The list is sorted, so if its first prop does not beat the last holder, no later one
        // does, and without a free copy the pool can be skipped.
        if (!pool->pImposterData && pool->freeCount <= 0 && !(p->key < lastHolderKey))
            continue;
        // Pools with imposter data stop at the imposter distance; the others walk the whole list
        // while a copy is free, else stop behind the last holder.
        while (p)
        {
            if (pool->pImposterData ? p->lastDistance > limit + 0.2f
                                    : (pool->freeCount <= 0 && p->key > lastHolderKey))
                break;
            // Fetched before the work on p, which may unlink p and clear its links.
            TProp* next = p->pNext2;
            if (p->pProxy)
                p->pProxy->Update(step);
            if ((p->flags & kPropWanted) || (p->pImposter && !(p->flags & kPropNoImposter)))
            {
                // A real copy is tried when no imposter is visible or an earlier attempt failed.
                // If that fails too, the forced imposter takes over; a 0 from it may mean an early
                // return that queued nothing, hence the explicit _QueueUpdate.
                if (!p->_TestImposterDistance(0) || (p->flags & kPropImposterForced))
                    if (p->_Instantiate() && !p->_TestImposterDistance(1))
                        p->_QueueUpdate();
            }
            // A following prop taken off the list meanwhile ends the walk until the next update.
            if (next && !(next->flags & kPropQueued))
                break;
            p = next;
        }
    }
}

void TPropManager::OnClusterClear()
{
    TPropLockScope lock;
    for (int i = 0; i < pools.GetCount(); ++i)
    {
        // Only the list ends are reset; the props and their links are not visited.
        pools[i]->lProp = {nullptr, nullptr};
        pools[i]->lPropUpdate = {nullptr, nullptr};
    }
}

void TPropManager::OnClusterLoad()
{
    {
        TPropLockScope lock;
        for (int i = 0; i < props.GetCount(); ++i)
        {
            TProp* p = props[i];
            if (!p->IsShown())
                continue;
            if (!(p->flags & kPropInstantNow))
            {
                p->flags |= kPropWanted;
                p->_QueueUpdate();
            }
            else
                p->OnVisibilityChanged(1);
        }
    }
    // Runs both passes at once, keys and sorting first, so that the props queued above compete by
    // their real distances right after loading.
    ThreadUpdateManager(0.0f);
    UpdateManager(0.0f);
}

void TPropManager::OnResourceNotice4(void* argument)
{
    TPropLockScope lock;
    for (int i = 0; i < props.GetCount(); ++i)
    {
        // Ends all pending requests and forced imposters; copies already held stay with their
        // props.
        props[i]->_LeaveUpdate();
        props[i]->flags &= ~kPropImposterForced;
    }
}

int TPropManager::OnStateLoad(int pass, TStream* stream)
{
    // Does its work in pass 4 only: the link between an imposter and the root of the copy its prop
    // holds is made anew from the loaded references.
    if (pass != 4 || !gPropRenderFeatures)
        return 0;
    for (int i = 0; i < props.GetCount(); ++i)
    {
        TProp* p = props[i];
        if (p->pPropData && p->pImposter)
            gPropRenderFeatures->LinkImposterInstance(p->pImposter, p->pPropData->pNode);
    }
    return 0;
}
