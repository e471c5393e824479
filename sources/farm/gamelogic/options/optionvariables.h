#pragma once
// The console variables of an options page: each entry keeps the variable's reference, the value
// last committed (Apply, or the page's first show) and the value the variable held when the page
// was initialised (its default). A page writes a control's value into its variable at once, so the
// player sees and hears the change, and compares the variables with the committed values to know
// whether Apply has anything to do:
//
//     list.Add(&sGamma);                                  // at initialisation, in the page's order
//     list.Find(&sGamma).SetValue(TVariableValue::Int(2)); // a control changed
//     apply->... list.IsChanged() ...                     // Apply enabled while something differs
//     list.Commit();  /  list.Revert();  /  list.ResetToDefaults();

#include <cstdint>

#include "core/system/templates/sarray.h"
#include "engine/system/command.h"

enum
{
    kOptionVariables = 32,
};

class TOptionVariable
{
public:
    TOptionVariable() : reference(nullptr), committed(), defaultValue() {}
    // The committed value stays empty; the default is the variable's value now.
    explicit TOptionVariable(TDeferredVariable* reference);

    // Writes the value into the variable (its modified flag and its change handler); nothing when
    // the variable does not exist.
    void SetValue(const TVariableValue& value);
    void SetVector(float x, float y, float z, float w) { SetValue(TVariableValue::Float4(x, y, z, w)); }
    // The current value as an int: ints their value, floats truncated toward zero, names their
    // hash, -1 for every other type.
    int GetInt();
    // The current value as a float: ints, int64 and floats converted, -1 for every other type.
    float GetFloat();
    // The first component of a four-float value, 0 for every other type.
    float GetFirstComponent();
    // The current value (an empty one when the variable does not exist).
    const TVariableValue& GetValue();
    TVariable* GetVariable() { return reference ? reference->GetVariable() : nullptr; }

public:
    TDeferredVariable* reference;
    TVariableValue committed;
    TVariableValue defaultValue;
};

class TOptionVariableList
{
public:
    // Appends an entry; a 33rd is refused (logged).
    void Add(TDeferredVariable* reference);
    // The entry of a reference, or a shared entry whose variable never exists (writing through it
    // does nothing).
    TOptionVariable& Find(TDeferredVariable* reference);
    // Every existing variable's value becomes its committed value.
    void Commit();
    // Every existing variable gets its committed value back (modified flag, change handler).
    void Revert();
    // One existing variable differs from its committed value; false for an empty list.
    bool IsChanged();
    // Every variable gets its default value, which then counts as committed.
    void ResetToDefaults();

    int GetCount() const { return entries.GetCount(); }
    TOptionVariable& operator[](int i) { return entries[i]; }

public:
    SArray<TOptionVariable, kOptionVariables, 0> entries;
};

// 0 equal, -1 or +1 by order (names that differ: always 1), 2 for values of different types.
// Four floats compare their first three components; int64 the high words signed, then the low
// words unsigned; hexadecimal ints unsigned.
int CompareValues(const TVariableValue& value, const TVariableValue& other);

// The index of the table entry nearest to the value (absolute difference; the first of equal
// candidates wins); 0 for an empty table.
int FindNearestInt(const int* table, int count, int value);
int FindNearestFloat(const float* table, int count, float value);
