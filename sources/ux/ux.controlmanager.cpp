/*
 * Keeps the list of control classes and vets, finds, copies and releases their instances. A
 * cluster load first sets each manager's pending count; the load listener then runs the record
 * checks on those controls, and after them one check of the tree links across all classes, which
 * needs every manager's controls gathered first. Clone builds a subtree in three passes: copy the
 * records, redirect the references, call OnClone. The unchecked count also tells the release pass
 * which records to leave alone.
 */
#include "ux/ux.controlmanager.h"

#include <algorithm>
#include <span>
#include <cstring>
#include <vector>

#include "core/cluster/loadedrecords.h"
#include "core/system/core.h"
#include "core/system/fatal.h"
#include "core/system/format.h"
#include "core/system/log.h"
#include "ux/ux.manager.h"

namespace UX
{
namespace
{
// The registered managers (the UX manager's list).
std::span<TControlManager*> Managers()
{
    return std::span(gUXManager->aControlManager, size_t(gUXManager->controlManagerCount));
}

// Checks the controls of every cluster load before the other listeners see them (it registers at
// static initialisation, before any manager begins).
class TLoadCheck : public TClusterMethods
{
public:
    TLoadCheck()
    {
        if (gCluster)
            gCluster->AddMethod(this);
    }
    void OnClusterLoad() override { TControlManager::CheckLoadedControls(); }
    void OnClusterClear() override { TControlManager::ReleaseLoadedControls(); }
} sLoadCheck;

bool Contains(const std::vector<TControl*>& sorted, const TControl* control)
{
    // The vector must be sorted with the same std::less, which orders pointers to unrelated
    // objects where a plain comparison need not.
    return std::binary_search(sorted.begin(), sorted.end(), control, std::less<const TControl*>());
}

// The first fault of the tree links of the new controls (sorted), or an empty text.
void FindTreeFault(const std::vector<TControl*>& fresh, const std::vector<TControl*>& loaded, char (&fault)[256])
{
    fault[0] = 0;
    // Null passes; any other link must be a known control. This runs over all new controls before
    // the loops below, which follow the links.
    auto isControl = [&](const TControl* c) { return !c || Contains(loaded, c); };
    for (TControl* c : fresh)
        if (!isControl(c->pParent) || !isControl(c->lChild.pFirst) || !isControl(c->lChild.pLast) ||
            !isControl(c->pNext) || !isControl(c->pPrev))
        {
            FormatString(fault, "'%s': a tree link names no loaded control", c->Name.GetString());
            return;
        }
    // Each child list runs from the first to the last child through consistent links, one entry per
    // counted child, and every control with a parent is in its parent's list.
    std::vector<char> listed(fresh.size(), 0);
    for (TControl* c : fresh)
    {
        TControl* previous = nullptr;
        TControl* k = c->lChild.pFirst;
        int n = 0;
        // The count bounds the walk, so a looping list ends too. With ChildCount 2, at most three
        // entries are visited, and a third one already makes n differ from the count.
        for (; k && n <= c->ChildCount; k = k->pNext, ++n)
        {
            // Leaving the loop here keeps k non-null, which the test after the loop reports as a
            // fault.
            if (k->pParent != c || k->pPrev != previous)
                break;
            auto at = std::lower_bound(fresh.begin(), fresh.end(), k, std::less<const TControl*>());
            // A child must belong to the new controls and must not have been listed before, so one
            // control cannot sit in two lists or twice in one.
            if (at == fresh.end() || *at != k || listed[size_t(at - fresh.begin())])
                break;
            listed[size_t(at - fresh.begin())] = 1;
            previous = k;
        }
        if (k || n != c->ChildCount || c->lChild.pLast != previous)
        {
            FormatString(fault, "'%s': its child list does not match its %d children", c->Name.GetString(),
                         c->ChildCount);
            return;
        }
    }
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        TControl* c = fresh[i];
        // A control with a parent must have been reached through that parent's list; a root must
        // have no siblings.
        if (c->pParent ? !listed[i] : (c->pNext || c->pPrev))
        {
            FormatString(fault, "'%s': its parent does not list it", c->Name.GetString());
            return;
        }
        // More ancestors than there are new controls can only come from a loop: among 3 controls,
        // the climb stops once depth reaches 4.
        size_t depth = 0;
        for (TControl* a = c->pParent; a && depth <= fresh.size(); a = a->pParent)
            ++depth;
        if (depth > fresh.size())
        {
            FormatString(fault, "'%s': its parents form a cycle", c->Name.GetString());
            return;
        }
    }
}
}  // namespace

TControlManager::TControlManager(const char* name, TClassInfo* info)
    : className(name), classInfo(info), mark(-1), pending(0)
{
}

int TControlManager::Register() { return gUXManager->RegisterControlManager(this); }

int TControlManager::GetManagerCount() { return gUXManager->GetControlManagerCount(); }
TControlManager* TControlManager::GetManager(int index) { return gUXManager->GetControlManager(index); }

TControlManager* TControlManager::Find(TName name)
{
    for (TControlManager* manager : Managers())
        if (manager->className == name)
            return manager;
    return nullptr;
}

TControl* TControlManager::ResolveHandle(TClusterHandle handle)
{
    if (handle.IsNull())
        return nullptr;
    // The first manager of the handle's class decides. An index past its count gives null without
    // trying another manager.
    for (TControlManager* manager : Managers())
        if (manager->classInfo && manager->classInfo->classId == handle.GetClassId())
            return handle.GetIndex() < manager->GetCount() ? manager->Get(handle.GetIndex()) : nullptr;
    return nullptr;
}

// Starts after the records still pending: with 3 pending out of 5, only indices 3 and 4 are
// considered. An entry that __IsRecordOf does not accept for the class is skipped.
void TControlManager::ReleaseLoadedControls()
{
    // Records of a load that was never announced were never checked: their words mean nothing.
    for (TControlManager* manager : Managers())
        for (int i = manager->pending > 0 ? manager->pending : 0; manager->classInfo && i < manager->GetCount(); ++i)
            if (__IsRecordOf(manager->Get(i), manager->classInfo->classId))
                manager->_ReleaseControl(manager->Get(i));
}

bool TControlManager::IsLoadedControl(const void* address)
{
    for (TControlManager* manager : Managers())
        if (manager->classInfo && __IsRecordOf(address, manager->classInfo->classId))
            return true;
    // Copies made at run time live in the managers' arrays.
    for (TControlManager* manager : Managers())
        for (int i = 0; i < manager->GetCount(); ++i)
            if (manager->Get(i) == address)
                return true;
    return false;
}

namespace
{
using TCopies = std::vector<std::pair<TControl*, TControl*>>;

// Copies a control before its children and notes each pair in copies, so the caller can redirect
// references once the whole subtree exists.
TControl* CopyTree(TControl* source, TCopies* copies)
{
    TControlManager* manager = TControlManager::Find(source->ClassName);
    if (!manager || !manager->classInfo)
    {
        LogError("UX::TControlManager::Clone", "'%s': no control manager of class '%s'", source->Name.GetString(),
                 source->ClassName.GetString());
        return nullptr;
    }
    // The fresh record owns nothing yet: it takes the source's words, then loses what they own.
    TControl* copy = manager->_NewControl();
    // This also duplicates the source's handler and text pointers. _CheckControl below drops them
    // without releasing them, since they still belong to the source.
    memcpy(static_cast<void*>(copy), static_cast<const void*>(source), size_t(manager->classInfo->recordSize));
    // The links must be null before AddChild runs, or the copy would still point at the source's
    // parent and siblings.
    copy->pParent = copy->pNext = copy->pPrev = nullptr;
    copy->lChild.pFirst = copy->lChild.pLast = nullptr;
    copy->ChildCount = 0;
    manager->_CheckControl(copy);
    copy->ToolTipText.CopyFrom(source->ToolTipText);
    copies->push_back({source, copy});
    // A child without a manager is logged and left out with its subtree, while the rest is still
    // copied. AddChild may give a copied tab stop a new TabIndex.
    for (TControl* child = source->lChild.pFirst; child; child = child->pNext)
        if (TControl* childCopy = CopyTree(child, copies))
            copy->AddChild(childCopy);
    return copy;
}
}  // namespace

TControl* TControlManager::Clone(TControl* source)
{
    if (!source)
        return nullptr;
    TCopies copies;
    // When the root cannot be copied, copies stays empty, both loops below do nothing and the
    // result is null.
    TControl* root = CopyTree(source, &copies);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // AddChild has already set these links between the copies, so the redirection leaves them out.
    const uint32_t treeLinks[] = {offsetof(TControl, pParent), offsetof(TControl, lChild),
                                  offsetof(TControl, lChild) + 4, offsetof(TControl, pNext),
                                  offsetof(TControl, pPrev)};
#pragma GCC diagnostic pop
    for (auto& [from, copy] : copies)
    {
        const TClassInfo* info = Find(copy->ClassName)->classInfo;
        for (int m = 0; m < info->GetMemberCount(); ++m)
        {
            const TClusterMember& member = info->GetMember(m);
            if (member.type != kClusterMemberReference ||
                std::find(std::begin(treeLinks), std::end(treeLinks), member.offset) != std::end(treeLinks))
                continue;
            for (uint32_t k = 0; k < member.count; ++k)
            {
                // Reference slots are 4 bytes apart: a member at offset 1324 with count 2 covers
                // 1324 and 1328. A slot that names nothing in the subtree keeps its value and is
                // shared with the source.
                void** slot = reinterpret_cast<void**>(reinterpret_cast<char*>(copy) + member.offset + 4 * k);
                for (auto& [original, replacement] : copies)
                    if (*slot == original)
                    {
                        *slot = replacement;
                        break;
                    }
            }
        }
    }
    // A separate pass, so that each OnClone sees the finished tree and the redirected references.
    for (auto& [from, copy] : copies)
        copy->OnClone(from);
    return root;
}

void TControlManager::CheckLoadedControls()
{
    std::vector<TControl*> fresh, loaded;
    for (TControlManager* manager : Managers())
    {
        TControl** controls;
        int count;
        TClassInfo* info;
        manager->GetControls(&controls, &count, &info);
        // The pending count comes from SetArray and is limited to what the array really holds.
        const int pending = manager->pending < count ? manager->pending : count;
        if (pending > 0)
        {
            manager->_CheckLoaded();
            fresh.insert(fresh.end(), controls, controls + pending);
        }
        manager->pending = 0;
        // Gathers earlier controls as well, because the first tree check accepts a link to any
        // known control.
        loaded.insert(loaded.end(), controls, controls + count);
    }
    if (fresh.empty())
        return;
    std::sort(fresh.begin(), fresh.end(), std::less<const TControl*>());
    std::sort(loaded.begin(), loaded.end(), std::less<const TControl*>());
    char fault[256];
    FindTreeFault(fresh, loaded, fault);
    if (!fault[0])
        return;
    LogError("UX::TControlManager::CheckLoadedControls", "%s: the tree links of the %d loaded controls are dropped",
             fault, int(fresh.size()));
    // Only the controls of this load lose their links; those loaded earlier keep their trees.
    for (TControl* c : fresh)
    {
        c->pParent = c->pNext = c->pPrev = nullptr;
        c->lChild.pFirst = c->lChild.pLast = nullptr;
        c->ChildCount = 0;
    }
}

bool __IsRecordOf(const void* address, int classId)
{
    // The class id indexes the type tables below, so it must be in range before they are read.
    if (!address || !gCluster || classId <= 0 || classId >= TCluster::kTypeTableSize)
        return false;
    // A record of a dependency whose block the keeping load of the data that needs it replaced
    // stays valid (a level's textures replace those of the interface).
    if (IsLoadedClusterRecord(gCluster, address, classId))
        return true;
    const TClusterManagerItem& slot = gCluster->typeTable[classId];
    if (!slot.info || !slot.base || slot.bytes == 0)
        return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(address);
    const uint32_t size = uint32_t(slot.info->recordSize);
    // Records of a class lie either in one contiguous block, tested here by arithmetic, or behind
    // a table of pointers, searched below.
    if (const char* first = gCluster->typeRecords[classId])
    {
        const uintptr_t start = reinterpret_cast<uintptr_t>(first);
        // Only the start of a record passes: with a block at 1000 and records of 100 bytes, 1200
        // is accepted and 1250 is not. Testing p against start first keeps the unsigned
        // subtraction from wrapping.
        return p >= start && p - start < slot.bytes && (p - start) % size == 0;
    }
    char* const* objects = static_cast<char* const*>(slot.base);
    // The slot's byte count measures the records, not the pointer table, so dividing by the record
    // size gives the number of pointers.
    for (uint32_t k = 0; k < slot.bytes / size; ++k)
        if (reinterpret_cast<uintptr_t>(objects[k]) == p)
            return true;
    return false;
}
}  // namespace UX
