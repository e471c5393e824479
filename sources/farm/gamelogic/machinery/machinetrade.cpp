/*
 * Answers the trade system's questions about machines from the live machine lists and the node
 * tree. The point test walks vehicles and then extensions and stops at the first shown body that
 * contains the point. The log calls find their parts by node name, starting at the parent node the
 * caller gives, and treat a missing part as nothing to do.
 */
#include "farm/gamelogic/machinery/machinetrade.h"

#include <cmath>

#include "ageia/dynamics.h"
#include "farm/gamelogic/economy/trademethods.h"
#include "farm/gamelogic/gamelogic.h"
#include "farm/gamelogic/machinery/coupling.h"
#include "farm/gamelogic/machinery/extension.h"
#include "farm/gamelogic/machinery/gamevehicle.h"
#include "farm/gamelogic/machinery/machineaction.h"

namespace
{
const TName kLogAttachment("Extension_Attachment_Log");
const TName kLogHitch("Hook_Hitch_Log");

// The point lies inside one of the body's box geometries (their sizes are half extents along the
// geometry node's axes).
bool InsideBody(TDynamicsBody* body, const TVector& point)
{
    // A machine without a body contains no point.
    if (!body)
        return false;
    for (int i = 0; i < body->GetGeometryCount(); ++i)
    {
        TDynamicsGeometry* g = body->GetGeometry(i);
        if (!g || g->GetType() != kGeometryBox || !g->pNode)
            continue;
        const TMatrix& m = g->pNode->GetWorldMatrix();
        const TVector d = point - m.GetTranslation();
        bool inside = true;
        // The offset is projected on each normalised axis, so it is a world distance even if the
        // node's matrix is scaled. With a half extent of 1.5, a point 1.4 along the axis passes
        // and one at 1.6 ends the loop.
        for (int axis = 0; axis < 3 && inside; ++axis)
            inside = std::fabs(d.Dot(m.GetRow(axis).GetNormalized())) <= g->size[axis];
        if (inside)
            return true;
    }
    return false;
}

bool Shown(TNode* node)
{
    return node && node->IsVisible();
}

// The first object of the kind on the node.
template <class T>
T* ObjectOn(TNode* node)
{
    // A null node ends the loop before its first step, so callers can pass a failed FindChild
    // straight in.
    for (int i = 0; node && i < node->GetObjectCount(); ++i)
        if (T* object = dynamic_cast<T*>(node->GetObject(i)))
            return object;
    return nullptr;
}

TExtensionAttachment* LogAttachment(TNode* parent)
{
    TNode* node = parent ? parent->FindChild(kLogAttachment) : nullptr;
    // The node carries a part object, and the attachment is that part's owner.
    auto* part = ObjectOn<TExtensionAttachment::TNodePart>(node);
    return part ? part->GetOwner() : nullptr;
}

class TMachineTrade : public TTradeMachineMethods
{
public:
    int IsInsideMachine(const TVector& point) override
    {
        TGameLogicManager* game = gGameLogicManager;
        if (!game)
            return 0;
        for (int i = 0; i < game->aGameVehicle.count; ++i)
        {
            TGameVehicle* vehicle = TGameVehicle::From(game->aGameVehicle[i]);
            // Hidden machines are skipped: a released prop's node is hidden, and its body must not
            // block the place.
            if (Shown(vehicle->GetNode()) && InsideBody(vehicle->pBody, point))
                return 1;
        }
        for (int i = 0; i < game->aGameVehicleExtension.count; ++i)
        {
            TGameVehicleExtension* extension = TGameVehicleExtension::From(game->aGameVehicleExtension[i]);
            if (Shown(extension->GetNode()) && InsideBody(extension->pBody, point))
                return 1;
        }
        return 0;
    }
    void ControlAction(TMachineAction* action, int on, int mode) override
    {
        if (action)
            action->Control(on, mode, nullptr, 0);
    }
    int GetActionState(TMachineAction* action) override { return action ? action->State : 0; }
    void DisconnectLog(TNode* parent) override
    {
        if (TExtensionAttachment* attachment = LogAttachment(parent))
            attachment->Disconnect();
    }
    int IsLogHitched(TNode* parent) override
    {
        // The hitch is searched below the parent's own parent, the attachment below the parent
        // itself. Both must exist, and the hitch must hold a hook, for the answer 1.
        TNode* grandparent = parent ? parent->GetParent() : nullptr;
        if (!LogAttachment(parent) || !grandparent)
            return 0;
        const THookHitch* hitch = ObjectOn<THookHitch>(grandparent->FindChild(kLogHitch));
        return hitch && hitch->pHookAttached ? 1 : 0;
    }
};
}  // namespace

TTradeMachineMethods& MachineTradeMethods()
{
    // Built on the first call; later calls return the same object.
    static TMachineTrade methods;
    return methods;
}
