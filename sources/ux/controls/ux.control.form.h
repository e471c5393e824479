#pragma once
// Forms and layers. A form is a top-level window (every screen, menu and dialog of the game); a
// layer is the root under which forms live and keeps the ordered list of its shown forms: the first
// is drawn first, the last (the top form) is drawn last and takes the pointer first. One form at a
// time is the modal form, one the active form; forms cycle the keyboard focus with "TabNext" and
// "TabPrev" and follow the pointer while they are dragged.

#include <cstdint>

#include "ux/ux.core.h"

namespace UX
{
class TEffect;

enum
{
    kClassLayer = 227,
    kClassForm = 233,
    kLayerForms = 64,
    kLayerEffects = 4,
};

// Form options.
enum : uint8_t
{
    kFormDraggable = 0x1,
    kFormFocusFirst = 0x2,   // gives the first tab stop the focus while active without focus inside
    kFormLeaveDrops = 0x4,   // the pointer leaving drops the keyboard focus inside the form
    kFormModal = 0x8,
    kFormAttachToModal = 0x10,
};

class TLayer : public TControl
{
public:
    TLayer();

    // Arrange.
    void RegisterActions() override { Arrange(); }

    // Appends a shown form to the list unless it is there (0), and makes it the last child; 1 when
    // it is not shown, 2 when the list is full (refused and logged).
    int AddForm(TControl* form);
    // 0 when the form left the list, 1 when it was not listed; it stays a child of the layer.
    int RemoveForm(TControl* form);
    // A shown form becomes the top form.
    void BringToFront(TControl* form);
    // Drops the forms that are no longer shown, then spans the whole back buffer.
    void Arrange();
    // Appends an effect unless it is there; a fifth is refused and logged.
    void AddEffect(TEffect* effect);
    int IndexOfForm(const TControl* form) const;

    void _CheckRecord();
    static TClassInfo* GetClassInfo();

public:
    int32_t formCount;
    TControl* aControl[kLayerForms];
    int32_t effectCount;
    TEffect* aEffect[kLayerEffects];
};
ONDA_STORED_LAYOUT(TLayer, 1600, formCount, 1320, aControl, 1324, effectCount, 1580, aEffect, 1584);

class TForm : public TControl
{
public:
    TForm();

    void Initialize() override;
    void RegisterActions() override;
    void OnShow() override;
    void OnHide() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void Update(TMouse* mouse, float step, int changed) override;
    void OnPointerUp(TMouse* mouse) override;
    void OnPointerDown(TMouse* mouse) override;
    void OnMouseLeave(TMouse* mouse) override;
    int OnAction(TControl* sender, TName action) override;

    // The layer of the form's layer index, or null.
    TLayer* GetLayer() const;

    // The form activated last (null at start and after each layout load).
    static TForm* GetActiveForm();
    static void SetActiveForm(TForm* form);

    void _CheckRecord();
    static TClassInfo* GetClassInfo();

public:
    uint8_t options;
    uint8_t _pad0[3];
    int32_t layerIndex;
    uint8_t dragging;
    uint8_t _pad1[3];
    float grabX, grabY;    // pointer minus the on-screen position divided by the scale, at the press
    float pressX, pressY;  // the pointer at the press, pixels
    int32_t _reserved;
};
ONDA_STORED_LAYOUT(TForm, 1352, options, 1320, layerIndex, 1324, dragging, 1328, grabX, 1332, grabY, 1336, pressX,
                   1340, pressY, 1344, _reserved, 1348);
}  // namespace UX
