#pragma once
// Composite controls built in code: a vertical scroller with its up button, down button and thumb,
// and a grid over a data set of records with its row controls and cells.

#include <cstddef>
#include <cstring>
#include <vector>

#include "ux/controls/ux.control.button.h"
#include "ux/controls/ux.control.gridview.h"
#include "ux/controls/ux.control.scroller.h"
#include "ux/ux_fixture.h"

namespace uxtest
{
// A record of the grid's data: a number, a name and a file time.
struct TGameRow
{
    int32_t value;
    UX::TDataText32 name;
    uint64_t when;
};

class CompositeTest : public UXTest
{
protected:
    // A scroller 30 wide and 300 high at x under the parent: up button, down button (30 each) and a
    // thumb; the track runs from 30 to 270.
    UX::TVScroller* MakeScroller(UX::TControl* parent, float x = 370, float height = 300)
    {
        auto* s = Make<UX::TVScroller>("Scroller", x, 0, 30, height, parent);
        s->pUp = Make<UX::TButton>("Up", 0, 0, 30, 30, s);
        s->pDown = Make<UX::TButton>("Down", 0, height - 30, 30, 30, s);
        s->pSlider = Make<UX::TButton>("Thumb", 0, 30, 30, 30, s);
        return s;
    }
    // A grid of 400 x 300 (four rows of 75 fit) with row controls each holding labels named "value"
    // and "name", and its scroller; rows records of data.
    UX::TGridView* MakeGrid(int rowControls, int rows)
    {
        screen = Screen();
        grid = Make<UX::TGridView>("Grid", 0, 0, 400, 300, screen);
        for (int i = 0; i < rowControls; ++i)
        {
            UX::TControl* row = Make("Row", 0, 0, 370, 75, grid);
            row->UserData = i;
            row->SetAnchorBottom(0);  // fills its slot
            Make<UX::TLabel>("value", 0, 0, 100, 75, row);
            Make<UX::TLabel>("name", 100, 0, 200, 75, row);
            grid->aDetail[i] = row;
        }
        grid->rowControlCount = rowControls;
        grid->pVScroller = MakeScroller(grid);
        data.reserve(64);
        data.resize(size_t(rows));
        for (int i = 0; i < rows; ++i)
        {
            data[size_t(i)].value = i * 10;
            data[size_t(i)].name.count = 3;
            memcpy(data[size_t(i)].name.text, u"row", 6);
        }
        UX::TDataDescription description{};
        description.count = 3;
        description.columns[0] = {TName("value"), UX::kValueInt, int16_t(offsetof(TGameRow, value)), 0};
        description.columns[1] = {TName("name"), UX::kValueText32, int16_t(offsetof(TGameRow, name)), 0};
        description.columns[2] = {TName("when"), UX::kValueFileTime, int16_t(offsetof(TGameRow, when)), 0};
        description.stride = sizeof(TGameRow);
        dataSet.Assign(data.data(), rows, description, 0);
        screen->UpdateLayout(1);
        grid->InitializeTree();
        grid->SetDataSet(&dataSet);
        return grid;
    }
    UX::TLabel* Cell(int rowControl, const char* name)
    {
        return static_cast<UX::TLabel*>(grid->aDetail[rowControl]->FindControl(TName(name)));
    }
    // Hidden, or on its way out.
    static bool Hidden(const UX::TControl* control)
    {
        return !(control->Flags & UX::kVisible) || (control->Flags & UX::kHiding);
    }
    static std::u16string Text(const UX::TLabel* label)
    {
        const char16_t* text = label->text.GetText();
        return text ? text : u"";
    }

    UX::TControl* screen = nullptr;
    UX::TGridView* grid = nullptr;
    std::vector<TGameRow> data;
    UX::TDataSet dataSet;
};
}  // namespace uxtest
