/*
 * Keeps the settings of an options page as entries with a live variable, a committed value and a
 * default. Controls write straight into the variables; the list then compares, commits, reverts or
 * resets them as a group. The comparison decides whether a page counts as changed, and the two
 * search functions match a free value to a table of fixed choices.
 */
#include "farm/gamelogic/options/optionvariables.h"

#include <cmath>
#include <cstdlib>

#include "core/system/log.h"

namespace
{
template <class T>
int Order(T a, T b)
{
    // Uses only the less-than operator, so a float NaN counts as equal to everything.
    return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace

int CompareValues(const TVariableValue& value, const TVariableValue& other)
{
    if (value.type != other.type)
        return 2;
    switch (value.type)
    {
    case kValueInt:
        return Order(value.scalar.i, other.scalar.i);
    case kValueHex:
        // Unsigned, so 0xFFFFFFFF ranks above 1; as a signed int it would be -1 and rank below.
        return Order(uint32_t(value.scalar.i), uint32_t(other.scalar.i));
    case kValueInt64:
    {
        const uint64_t a = uint64_t(value.area.i64), b = uint64_t(other.area.i64);
        // The high words decide first: 0x100000000 against 0xFFFFFFFF compares 1 with 0 and gives
        // 1, whatever the low words hold.
        if (const int high = Order(int32_t(a >> 32), int32_t(b >> 32)))
            return high;
        return Order(uint32_t(a), uint32_t(b));
    }
    case kValueFloat:
        return Order(value.scalar.f, other.scalar.f);
    case kValueFloat4:
        // The fourth component is left out, so a change in it alone does not make a page count as
        // changed.
        for (int i = 0; i < 3; ++i)
            if (const int c = Order(value.area.f4[i], other.area.f4[i]))
                return c;
        return 0;
    case kValueName:
        return value.name == other.name ? 0 : 1;
    default:
        return 0;
    }
}

namespace
{
const TVariableValue kNoValue{};

// A reference no variable answers: its lookup logs once and then stays missing.
TOptionVariable& Unlisted()
{
    static TDeferredVariable reference("");
    static TOptionVariable entry(&reference);
    return entry;
}

bool Exists(TOptionVariable& entry) { return entry.GetVariable() != nullptr; }
}  // namespace

TOptionVariable::TOptionVariable(TDeferredVariable* variable) : reference(variable), committed(), defaultValue()
{
    // The default is taken at construction, so the variable must already exist and hold its
    // default by then.
    defaultValue = GetValue();
}

// The reference follows the live variable, so copy the value if it must survive a write.
const TVariableValue& TOptionVariable::GetValue()
{
    TVariable* variable = GetVariable();
    return variable ? variable->GetValue() : kNoValue;
}

void TOptionVariable::SetValue(const TVariableValue& value)
{
    if (TVariable* variable = GetVariable())
        variable->_Set(value);
}

int TOptionVariable::GetInt()
{
    const TVariableValue& value = GetValue();
    switch (value.type)
    {
    case kValueInt:
    case kValueHex:
        return value.scalar.i;
    case kValueFloat:
        return int(value.scalar.f);
    case kValueName:
        return int(value.name.GetValue());
    // Int64 values end up here as well, and a result of -1 may also be a real value.
    default:
        return -1;
    }
}

float TOptionVariable::GetFloat()
{
    const TVariableValue& value = GetValue();
    switch (value.type)
    {
    case kValueInt:
        return float(value.scalar.i);
    case kValueInt64:
        return float(value.area.i64);
    case kValueFloat:
        return value.scalar.f;
    default:
        return -1.0f;
    }
}

float TOptionVariable::GetFirstComponent()
{
    const TVariableValue& value = GetValue();
    return value.type == kValueFloat4 ? value.area.f4[0] : 0.0f;
}

void TOptionVariableList::Add(TDeferredVariable* reference)
{
    if (entries.IsFull())
    {
        LogError("TOptionVariableList::Add", "'%s': the list holds %d variables already: refused",
                 reference ? reference->name.GetString() : "", kOptionVariables);
        return;
    }
    entries.Add(TOptionVariable(reference));
}

TOptionVariable& TOptionVariableList::Find(TDeferredVariable* reference)
{
    // Matches the address of the reference, not its name: two references to the same variable are
    // different entries.
    for (TOptionVariable& entry : entries)
        if (entry.reference == reference)
            return entry;
    return Unlisted();
}

void TOptionVariableList::Commit()
{
    for (TOptionVariable& entry : entries)
        entry.committed = entry.GetValue();
}

void TOptionVariableList::Revert()
{
    // Writes unchanged variables too, so their change handlers run as well. Commit must have run
    // before, or empty values would be written.
    for (TOptionVariable& entry : entries)
        if (Exists(entry))
            entry.SetValue(entry.committed);
}

bool TOptionVariableList::IsChanged()
{
    for (TOptionVariable& entry : entries)
        if (Exists(entry) && CompareValues(entry.committed, entry.GetValue()) != 0)
            return true;
    return false;
}

void TOptionVariableList::ResetToDefaults()
{
    for (TOptionVariable& entry : entries)
    {
        entry.SetValue(entry.defaultValue);
        // Read back from the variable, so the committed value is what it really holds after the
        // write.
        entry.committed = entry.GetValue();
    }
}

int FindNearestInt(const int* table, int count, int value)
{
    int best = 0;
    // Widened to 64 bits because 2000000000 minus -2000000000 does not fit an int. With 60, 75,
    // 100 and the value 80, the distances 20, 5, 20 give index 1.
    for (int i = 1; i < count; ++i)
        if (std::llabs(int64_t(table[i]) - value) < std::llabs(int64_t(table[best]) - value))
            best = i;
    return best;
}

int FindNearestFloat(const float* table, int count, float value)
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (std::fabs(table[i] - value) < std::fabs(table[best] - value))
            best = i;
    return best;
}
