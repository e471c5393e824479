#pragma once
// Day-time nodes (class 194): a pair of scene nodes switched by the hour of day, inside a daily
// window whose start and end are drawn anew every day from their ranges (a lamp lit in the evening,
// a closed sign at night). The record is stored raw in level data.

#include "core/cluster/cluster.h"

class TNode;

enum : int
{
    kClassDayTimeNode = 194,
};

class TDayTimeNode
{
public:
    TDayTimeNode();

    // Today's start and end, drawn from their ranges; both switches pending.
    void DrawSchedule();
    // The hour of day (minutes / 60): inside the window [start, end] the show node is shown and the
    // hide node hidden, outside the other way round; each switch happens once per crossing. A window
    // whose start lies after its end is never inside.
    void Update(float hour);

    TNode* pNodeShow;
    TNode* pNodeHide;
    float startmin;
    float startmax;
    float start;
    float switchin;
    float endmin;
    float endmax;
    float end;
    float switchout;
};
ONDA_STORED_LAYOUT(TDayTimeNode, 40, pNodeShow, 0, pNodeHide, 4, startmin, 8, startmax, 12, start, 16, switchin, 20,
                   endmin, 24, endmax, 28, end, 32, switchout, 36);
