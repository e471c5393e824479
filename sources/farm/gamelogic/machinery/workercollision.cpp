// The hired workers' collision group of a machine's node tree.
#include "farm/gamelogic/machinery/workercollision.h"

#include <cstdint>

#include "ageia/dynamics.h"
#include "engine/system/node.h"

namespace
{
const TName sBodyClass("TDynamicsBody");

// Moves one flag of the mask to another place: 0x0003 with from 0x2 and to 0x4000 becomes 0x4001.
// A mask without the from bit stays as it is, so a second call changes nothing.
void SwapBits(uint16_t* mask, uint16_t from, uint16_t to)
{
    if (*mask & from)
        *mask = uint16_t((*mask & ~from) | to);
}

void CollisionOfTree(TNode* node, int on)
{
    if (!node)
        return;
    if (auto* body = static_cast<TDynamicsBody*>(node->FindObject(sBodyClass)))
    {
        for (int i = 0; i < body->GetGeometryCount(); ++i)
        {
            TDynamicsGeometry* shape = body->GetGeometry(i);
            if (!shape)
                continue;
            uint16_t mask = shape->GetGroupsMask();
            if (on)
            {
                // Shapes that already have a group keep it and their mask, so a repeated call with
                // on has no effect.
                if (shape->GetGroup() != 0)
                    continue;
                shape->SetGroup(kWorkerGroup);
                SwapBits(&mask, 0x2, 0x4000);
                SwapBits(&mask, 0x400, 0x800);
                shape->SetGroupsMask(mask);
            }
            else
            {
                // Capsules stay in the worker group here, while their mask bits go back like those
                // of the other shapes.
                if (shape->GetType() != kGeometryCapsule && shape->GetGroup() == kWorkerGroup)
                    shape->SetGroup(0);
                SwapBits(&mask, 0x4000, 0x2);
                SwapBits(&mask, 0x800, 0x400);
                shape->SetGroupsMask(mask);
            }
        }
    }
    for (int i = 0; i < node->GetChildCount(); ++i)
        CollisionOfTree(node->GetChild(i), on);
}
}  // namespace

void SetWorkerCollision(TNode* node, int on)
{
    CollisionOfTree(node, on);
}

void SetWorkerCollisionLocked(TNode* node, int on)
{
    if (!node)
        return;
    // One lock spans the whole walk, children included; without a manager the walk runs unlocked.
    if (gNxDynamicsManager)
        gNxDynamicsManager->Lock();
    CollisionOfTree(node, on);
    if (gNxDynamicsManager)
        gNxDynamicsManager->Unlock();
}

