// The controller manager "Controller": controller records attached to nodes, counted and found by
// name; controllers move nothing.
#include "ageia/collision.h"
#include "engine/system/prototype.h"

namespace {

TNxController sControllerPrototype;
// Construction runs in declaration order here: the prototype exists before the class record that
// points to it, and that record before the member registration and the manager, which both use it.
TClusterClass<TController, "TController"> sControllerInfo(&sControllerPrototype);

struct TControllerClassMembers
{
    TControllerClassMembers() { sControllerInfo.AddMember(kClusterMemberReference, 4, kClassNode, 1, "pNode"); }
} sControllerClassMembers;

}  // namespace

static TNxControllerManager sNxControllerManager;
TNxControllerManager* gNxControllerManager = &sNxControllerManager;

TNxControllerManager::TNxControllerManager() : staticMoves(0)
{
    rateClass = 2;
    workerNumber = 0;
    updateFlags = 1;
    AddArray(controllers, &sControllerInfo);
    gManagerManager->AddManager("Controller", "Nx", &gNxControllerManager, this);
}

void TNxControllerManager::BeginManager()
{
    gCluster->AddMethod(static_cast<TClusterMethods*>(this));
}

// A null node is accepted: the record is still added and returned, but FindController passes over
// it because it has no pNode.
TController* TNxControllerManager::CreateController(TNode* node)
{
    // The array grows by its capacity plus one when full.
    if (controllers.GetCount() >= controllers.GetCapacity())
        controllers._Resize(controllers.GetCapacity() * 2 + 1);
    TNxController* c = controllers.Add();
    if (node)
        node->AddObject(c);
    return c;
}

// Linear search in array order. A hidden node does not count as a match, so a visible namesake
// further on is still found; null means no visible one.
TController* TNxControllerManager::FindController(TName name)
{
    for (int i = 0; i < controllers.GetCount(); ++i)
    {
        TController* c = controllers[i];
        if (c->pNode && c->pNode->GetName() == name && c->pNode->IsVisible())
            return c;
    }
    return nullptr;
}
