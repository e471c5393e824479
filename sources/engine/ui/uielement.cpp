/*
 * Places a tree of rectangles and draws it. Layout settles an element's own rectangle first and
 * then its children inside the content rectangle, so a child reads a finished parent size. Draw
 * turns these parent-relative positions into absolute ones and hands them down in draw records. A
 * layout asked for while the same element is being laid out is only flagged, and Draw carries it
 * out later.
 */
#include "engine/ui/uielement.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/uimanager.h"

namespace
{
// The position and far corner of one axis of the layout (dock mode 0).
float Anchor(int anchor, float value, float parent, float size, float current)
{
    // With parent 200, size 50 and value 10, case 1 gives 85 and case 6 gives 140. Case 2 takes a
    // fraction of the parent measured from its centre: 0.25 gives 125.
    switch (anchor)
    {
    case 1:
        return (parent - size) * 0.5f + value;
    case 2:
        return (value + 0.5f) * parent - size * 0.5f;
    case 3:
        return value * parent;
    case 4:
        return (1.0f - value) * parent;
    case 5:
        return value;
    case 6:
        return parent - size - value;
    default:
        return current;
    }
}

// Gives the far edge as a coordinate, not a size; Layout subtracts the position afterwards. With
// parent 200 and value 10, mode 6 ends the element at 190 wherever it starts.
float Far(int mode, float value, float parent, float position, float size)
{
    switch (mode)
    {
    case 3:
        return value * parent;
    case 4:
        return (1.0f - value) * parent;
    case 5:
        return value;
    case 6:
        return parent - value;
    default:
        return position + size;
    }
}

// Dock 0 rounds to nearest with exact halves toward zero, dock 2 down, dock 3 up, others not at all.
float Round(int dock, float v)
{
    switch (dock)
    {
    case 0:
    {
        // std::round sends halves away from zero, so 2.5 would become 3; the test for a fraction
        // of exactly 0.5 picks 2 instead.
        const float r = std::round(v);
        return std::fabs(v - std::trunc(v)) == 0.5f ? std::trunc(v) : r;
    }
    case 2:
        return std::floor(v);
    case 3:
        return std::ceil(v);
    default:
        return v;
    }
}

void Detach(std::vector<TUIElement*>& list, TUIElement* element)
{
    list.erase(std::remove(list.begin(), list.end(), element), list.end());
}
}  // namespace

TUIElement::TUIElement()
    : flags(0), parent(nullptr), x(0), y(0), absoluteX(0), absoluteY(0), width(0), height(0), layout{0, 0, 0, 0, 0},
      scale(1.0f), effectiveScale(1.0f), marginStyle(nullptr), components(nullptr)
{
}

TUIElement::~TUIElement()
{
    if (parent)
        Detach(parent->children, this);
    else if (gUIManager)
        Detach(gUIManager->roots, this);
    // Children are neither deleted nor made roots, only left without a parent. Destroying a whole
    // subtree therefore goes deepest first.
    for (TUIElement* child : std::vector<TUIElement*>(children))
        child->parent = nullptr;
    // The manager keeps bare pointers to these three elements, which would dangle after the
    // delete.
    if (gUIManager)
    {
        if (gUIManager->capture == this)
            gUIManager->capture = nullptr;
        if (gUIManager->focused == this)
            gUIManager->focused = nullptr;
        if (gUIManager->modal == this)
            gUIManager->modal = nullptr;
    }
}

void TUIElement::AddChild(TUIElement* child)
{
    if (child->parent)
        Detach(child->parent->children, child);
    else if (gUIManager)
        Detach(gUIManager->roots, child);
    child->parent = this;
    children.push_back(child);
}

void TUIElement::AddActionHandler(int map, uint32_t hash, TUIEventHandler* handler)
{
    std::vector<TUIActionHandlers>& entries = actions[map];
    auto at = std::lower_bound(entries.begin(), entries.end(), hash,
                               [](const TUIActionHandlers& e, uint32_t h) { return e.hash < h; });
    // A new hash goes in at its sorted place, as the bisection needs: 5 lands between 3 and 9. The
    // same handler added twice is called twice.
    if (at == entries.end() || at->hash != hash)
        at = entries.insert(at, TUIActionHandlers{hash, {}});
    at->handlers.push_back(handler);
}

const std::vector<TUIEventHandler*>* TUIElement::FindActionHandlers(int map, uint32_t hash) const
{
    const std::vector<TUIActionHandlers>& entries = actions[map];
    auto at = std::lower_bound(entries.begin(), entries.end(), hash,
                               [](const TUIActionHandlers& e, uint32_t h) { return e.hash < h; });
    return at != entries.end() && at->hash == hash ? &at->handlers : nullptr;
}

float TUIElement::_Margin(const float* values, uint32_t present, int side) const
{
    if (!marginStyle || !(marginStyle->flags & present))
        return 0.0f;
    // A swap mirrors the index: 0 and 2 trade places through 2 - side, 1 and 3 through 4 - side.
    if ((side == 0 || side == 2) && (flags & kUISwapX))
        side = 2 - side;
    if ((side == 1 || side == 3) && (flags & kUISwapY))
        side = 4 - side;
    return values[side];
}

float TUIElement::Outer(int side) const { return marginStyle ? _Margin(marginStyle->outer, 1, side) : 0.0f; }
float TUIElement::Inner(int side) const { return marginStyle ? _Margin(marginStyle->inner, 2, side) : 0.0f; }

void TUIElement::Layout(float rect[4], int flag)
{
    if (flags & kUILayoutRunning)
    {
        flags |= kUILayoutAgain;
        return;
    }
    flags |= kUILayoutRunning;
    for (TUIElementComponent* c = components; c; c = c->pNext)
        c->BeforeLayout(this);
    // Requests made by BeforeLayout are dropped: nothing is measured yet, so the layout below
    // already includes those changes.
    flags &= ~kUILayoutAgain;

    float parentWidth, parentHeight;
    if (parent)
    {
        parentWidth = parent->ContentWidth();
        parentHeight = parent->ContentHeight();
    }
    else
    {
        parentWidth = gUIManager ? gUIManager->layoutWidth : 0.0f;
        parentHeight = gUIManager ? gUIManager->layoutHeight : 0.0f;
    }
    const int dock = layout.Dock();
    // An anchor can depend on the size, which the first pass may change, so the second repeats the
    // sums with the new size. Anchor 1 at 0 in parent 200, with width mode 3 at 0.75 and width 0,
    // gives 100 to 150 first, then 75 to 150.
    for (int pass = 0; pass < 2; ++pass)
    {
        float px = x, py = y;
        if (dock == 0)
        {
            px = Anchor(layout.XAnchor(), layout.x, parentWidth, width, x);
            py = Anchor(layout.YAnchor(), layout.y, parentHeight, height, y);
        }
        else if (dock == 1 || dock == 2 || dock == 5)
            px = rect[0], py = rect[1];
        else if (dock == 3)
            px = rect[2] - width, py = rect[1];
        else if (dock == 4)
            px = rect[0], py = rect[3] - height;
        float fx = px + width, fy = py + height;
        if (dock == 0)
        {
            fx = Far(layout.WidthMode(), layout.width, parentWidth, px, width);
            fy = Far(layout.HeightMode(), layout.height, parentHeight, py, height);
        }
        else if (dock == 1)
            fx = rect[0] + width, fy = rect[3];
        else if (dock == 2)
            fx = rect[2], fy = rect[1] + height;
        else if (dock >= 3 && dock <= 5)
            fx = rect[2], fy = rect[3];
        // The edges are rounded and the size follows from them: under dock 0, 10.4 to 20.6 becomes
        // 10 to 21, width 11.
        px = Round(dock, px);
        py = Round(dock, py);
        fx = Round(dock, fx);
        fy = Round(dock, fy);
        x = px;
        y = py;
        width = fx - px;
        height = fy - py;
    }
    // Children are placed from the content origin, hence the zeros. They share this one rectangle,
    // so their order decides which space a docked child gets.
    float content[4] = {0.0f, 0.0f, ContentWidth(), ContentHeight()};
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->Layout(content, 0);
    if (flag == 0)
        OnLayoutDone();
    // A hidden element takes no space. A visible one with dock 1 and width 20 in 0 to 100 leaves
    // 20 to 100 for the next sibling.
    if (!(flags & kUIDisabledBits))
        switch (dock)
        {
        case 1:
            rect[0] = x + width;
            break;
        case 2:
            rect[1] = y + height;
            break;
        case 3:
            rect[2] = x;
            break;
        case 4:
            rect[3] = y;
            break;
        default:
            break;
        }
    flags &= ~kUILayoutRunning;
}

void TUIElement::Draw(TUIDrawRecord* parentRecord)
{
    // Set even for an element that is not drawn, because the pointer pass hit tests with these
    // values.
    absoluteX = x + parentRecord->originX;
    absoluteY = y + parentRecord->originY;
    effectiveScale = parent && parentRecord->element ? scale * parentRecord->element->effectiveScale : scale;
    TUIDrawRecord record{};
    record.element = this;
    const bool enabled = IsEnabled();
    const bool inTransition = (flags & (kUIHidden | kUIDeletePending)) && (flags & kUITransition);
    const bool withParent = (flags & kUIHiddenWithParent) && !(flags & (kUIHidden | kUIDeletePending)) &&
                            parentRecord->passive;
    record.drawable = enabled || inTransition || withParent;
    record.passive = !enabled;
    record.frame[0] = absoluteX + Outer(0);
    record.frame[1] = absoluteY + Outer(1);
    record.frame[2] = absoluteX + width - Outer(2);
    record.frame[3] = absoluteY + height - Outer(3);
    record.content[0] = record.frame[0] + Inner(0);
    record.content[1] = record.frame[1] + Inner(1);
    record.content[2] = record.frame[2] - Inner(2);
    record.content[3] = record.frame[3] - Inner(3);
    record.originX = record.content[0];
    record.originY = record.content[1];
    if (!record.drawable)
        return;
    // The running flag must go first, or Layout would return at once. The element is laid out in
    // its own rectangle, so its siblings keep their space, and flag 1 leaves out its OnLayoutDone.
    if (flags & (kUILayoutRunning | kUILayoutAgain))
    {
        float own[4] = {x, y, x + width, y + height};
        flags &= ~kUILayoutRunning;
        Layout(own, 1);
    }
    for (TUIElementComponent* c = components; c; c = c->pNext)
        c->DrawBefore(&record);
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->Draw(&record);
    for (TUIElementComponent* c = components; c; c = c->pNext)
        c->DrawAfter(&record);
}
