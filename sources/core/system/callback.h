#pragma once
// Object-and-method callbacks: a callback object binds a target object and one of its member
// functions with a fixed number of arguments, so that a caller can invoke it without knowing the
// target's class. Arguments and results are machine words (ints, pointers cast to intptr_t).

#include <cstdint>
#include <type_traits>

#include "core/system/memory.h"

namespace TCallback
{
using TArg = intptr_t;

[[noreturn]] void __Unimplemented(const char* file, int line);

class TObjectBase
{
public:
    virtual ~TObjectBase() {}
    virtual bool HasTarget() const { return false; }
    // The arities a concrete callback does not implement end the program with "unimplemented".
    virtual TArg Execute(TArg, TArg, TArg, TArg) { __Unimplemented(__FILE__, 32); }
    virtual TArg Execute(TArg, TArg, TArg) { __Unimplemented(__FILE__, 31); }
    virtual TArg Execute(TArg, TArg) { __Unimplemented(__FILE__, 30); }
    virtual TArg Execute(TArg) { __Unimplemented(__FILE__, 29); }
    virtual TArg Execute() { __Unimplemented(__FILE__, 28); }
};

// Binds target and member of target class C. The Execute of the member's arity invokes it and
// returns its result (0 for void members), or returns 0 without a target.
template <class C, class R, class... A>
class TObject : public TObjectBase
{
public:
    using TMethod = R (C::*)(A...);
    TObject(C* t, TMethod m) : target(t), method(m) {}

    bool HasTarget() const override { return target != nullptr; }
    using TObjectBase::Execute;

    TArg Execute() override
    {
        if constexpr (sizeof...(A) == 0)
            return Invoke();
        else
            return TObjectBase::Execute();
    }
    TArg Execute(TArg a) override
    {
        if constexpr (sizeof...(A) == 1)
            return Invoke(a);
        else
            return TObjectBase::Execute(a);
    }
    TArg Execute(TArg a, TArg b) override
    {
        if constexpr (sizeof...(A) == 2)
            return Invoke(a, b);
        else
            return TObjectBase::Execute(a, b);
    }
    TArg Execute(TArg a, TArg b, TArg c) override
    {
        if constexpr (sizeof...(A) == 3)
            return Invoke(a, b, c);
        else
            return TObjectBase::Execute(a, b, c);
    }
    TArg Execute(TArg a, TArg b, TArg c, TArg d) override
    {
        if constexpr (sizeof...(A) == 4)
            return Invoke(a, b, c, d);
        else
            return TObjectBase::Execute(a, b, c, d);
    }

public:
    C* target;
    TMethod method;

private:
    template <class V>
    static V _From(TArg v)
    {
        if constexpr (std::is_pointer_v<V>)
            return reinterpret_cast<V>(v);
        else
            return static_cast<V>(v);
    }
    template <class... W>
    TArg Invoke(W... w)
    {
        if (!target)
            return 0;
        if constexpr (std::is_void_v<R>)
        {
            (target->*method)(_From<A>(w)...);
            return 0;
        }
        else if constexpr (std::is_pointer_v<R>)
            return reinterpret_cast<TArg>((target->*method)(_From<A>(w)...));
        else
            return static_cast<TArg>((target->*method)(_From<A>(w)...));
    }
};

// Replaces the callback held in slot (destroying the previous one) with a new one for target and
// member; returns it.
template <class C, class R, class... A>
TObjectBase* Bind(TObjectBase*& slot, C* target, R (C::*method)(A...))
{
    Delete(slot);
    slot = New<TObject<C, R, A...>>(target, method);
    return slot;
}
}  // namespace TCallback
