#pragma once
// Chains of the systems' service objects that are still installed into slots: a system's object
// keeps the object it replaces as its `previous`, and every call it does not serve goes on to it.

// The link before a chained object (its `previous`), for the chain walk of __ChainSeam.
using TSeamPrevious = void* (*)(void* link);
// Notes the object as a link of the slot's chains and answers whether it is in the chain that starts
// at the slot's current object already.
bool __SeamInChain(void* slot, void* head, void* own, TSeamPrevious previous);

// Puts a system's object in a slot, keeping the object it replaces as its `previous` (the calls the
// system does not serve go on to it). Installing an object that is in the slot's chain already does
// nothing, wherever it stands: chaining it again would close the chain into a ring. After the slot is
// reset to its default, the object is chained anew.
template <class TOwn, class TBase>
void __ChainSeam(TOwn* own, TBase*& slot)
{
    TBase* base = own;
    const TSeamPrevious previous = [](void* link) -> void* {
        return static_cast<TBase*>(static_cast<TOwn*>(static_cast<TBase*>(link))->previous);
    };
    if (__SeamInChain(&slot, static_cast<TBase*>(slot), base, previous))
        return;
    own->previous = slot;
    slot = own;
}

// Logs "<owner>(): error: <what> is not part of this program" the first time `what` (a string
// literal) is asked for.
void __LogUnavailable(const char* owner, const char* what);
