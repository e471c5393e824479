/*
 * Shows one node and hides another while the hour is inside a drawn window, and swaps them outside
 * it.
 */
#include "farm/gamelogic/farmrules/daytimenode.h"

#include "core/system/random.h"
#include "engine/system/node.h"

namespace
{
void Show(TNode* node, int shown)
{
    if (node)
        node->SetVisible(shown, 0);
}
}  // namespace

TDayTimeNode::TDayTimeNode()
    : pNodeShow(nullptr), pNodeHide(nullptr), startmin(0.0f), startmax(0.0f), start(0.0f), switchin(0.0f),
      endmin(0.0f), endmax(0.0f), end(0.0f), switchout(0.0f)
{
}

void TDayTimeNode::DrawSchedule()
{
    start = gRandom.GetRange(startmin, startmax);
    end = gRandom.GetRange(endmin, endmax);
    // Arming both switches makes the next Update set the nodes, whichever side of the window the
    // hour is on. After that each switch rearms the other.
    switchin = 1.0f;
    switchout = 1.0f;
}

void TDayTimeNode::Update(float hour)
{
    const bool inside = start <= hour && hour <= end;
    if (inside && switchin != 0.0f)
    {
        switchin = 0.0f;
        switchout = 1.0f;
        Show(pNodeShow, 1);
        Show(pNodeHide, 0);
    }
    else if (!inside && switchout != 0.0f)
    {
        switchout = 0.0f;
        switchin = 1.0f;
        Show(pNodeShow, 0);
        Show(pNodeHide, 1);
    }
}
