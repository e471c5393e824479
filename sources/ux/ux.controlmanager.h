#pragma once
// Control managers: one static manager per control class, registered by class name, that holds
// the class's loaded controls (the cluster fills its array with the records of the loaded layout).
// After every cluster load the newly loaded controls are checked before anything uses them: the
// run-time fields their records cannot hold are cleared, and their tree links (parent, children,
// siblings), styles, textures and tooltips must name loaded records of the right class. A layout
// whose tree links do not check out loses them (every control of that load becomes a root of its
// own) and one error line names the first fault; a wrong style, texture or tooltip reference
// becomes null.

#include <cstdint>

#include "core/cluster/cluster.h"
#include "core/system/name.h"
#include "core/system/templates/marray.h"
#include "ux/ux.core.h"

namespace UX
{
enum
{
    kMaxControlManagers = 128,
};

class TControlManager : public TClusterManager
{
public:
    TControlManager(const char* className, TClassInfo* info);

    const char* GetName() override { return className.GetString(); }

    virtual int GetCount() = 0;
    virtual TControl* Get(int index) = 0;
    // The first control's slot of the pointer table, the count and the class.
    virtual void GetControls(TControl*** first, int* count, TClassInfo** info) = 0;
    // Runs the record check of the class on every control loaded since the last check.
    virtual void _CheckLoaded() = 0;
    // A new control of the class in the manager's array, made at run time.
    virtual TControl* _NewControl() = 0;
    // The record check of the class on one control.
    virtual void _CheckControl(TControl* control) = 0;
    // Gives back what a control took at run time (its class's _Release).
    virtual void _ReleaseControl(TControl* control) = 0;

    // Appends the manager to the UX manager's list: 0, or 1 beyond 128 classes (refused and logged).
    int Register();

    // The registered managers, in registration order.
    static int GetManagerCount();
    static TControlManager* GetManager(int index);
    // The manager of a class name ("TCheckBox"), or null.
    static TControlManager* Find(TName className);
    // The loaded control a handle names (its class must be a control class and its index one of
    // the loaded controls), or null.
    static TControl* ResolveHandle(TClusterHandle handle);
    // Checks the controls loaded since the last check (run at every cluster load).
    static void CheckLoadedControls();
    // Before the layouts go: the loaded controls give back their handlers and owned texts.
    static void ReleaseLoadedControls();
    // Whether an address is a loaded control of a registered class, or one a manager made at run time.
    static bool IsLoadedControl(const void* address);
    // A run-time copy of a control and its subtree, made through the managers of their classes: each
    // record copied, its events empty and its texts its own, part references into the subtree leading
    // to the copies, then OnClone (source) of each copy. Null (logged) when a class has no manager.
    static TControl* Clone(TControl* source);

    TName className;
    TClassInfo* classInfo;
    int32_t mark;
    int32_t pending;  // records of the last load not checked yet
};

template <class T>
class TControlManagerTemplate : public TControlManager
{
public:
    // A refused class declares no array: its records cannot load unchecked.
    TControlManagerTemplate(const char* name, TClassInfo* info) : TControlManager(name, info)
    {
        if (Register() == 0)
            AddArray(controls, info);
    }

    int GetCount() override { return controls.GetCount(); }
    TControl* Get(int index) override { return controls[index]; }
    void GetControls(TControl*** first, int* count, TClassInfo** info) override
    {
        *first = reinterpret_cast<TControl**>(controls.items);
        *count = controls.GetCount();
        *info = classInfo;
    }
    TControl* _NewControl() override { return controls.Add(); }
    void _CheckControl(TControl* control) override { static_cast<T*>(control)->T::_CheckRecord(); }
    void _ReleaseControl(TControl* control) override { static_cast<T*>(control)->T::_Release(); }
    int SetArray(int classId, void* elements, int count) override
    {
        pending = elements ? count : 0;
        return 0;
    }
    void _CheckLoaded() override
    {
        if (pending <= 0)
            return;
        for (int i = 0; i < pending && i < controls.GetCount(); ++i)
            controls[i]->T::_CheckRecord();
    }

    MArray<T, 1, 4096> controls;
};

// Whether an address is the start of a loaded record of the class.
bool __IsRecordOf(const void* address, int classId);
}  // namespace UX
