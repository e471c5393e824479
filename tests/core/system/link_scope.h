#pragma once
// A link installed with an implementation for the life of the object (a test fixture's member or
// base), and put back as it was afterwards.

#include "core/system/link.h"

template <class T>
class TLinkScope
{
public:
    TLinkScope(TLink<T>& link, T* target) : link(link), saved(link.Get()) { link.Install(target); }
    ~TLinkScope() { link.Install(saved); }
    TLinkScope(const TLinkScope&) = delete;
    TLinkScope& operator=(const TLinkScope&) = delete;

private:
    TLink<T>& link;
    T* saved;
};
