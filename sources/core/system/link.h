#pragma once
// Links from a lower library up to the one system of a higher library that answers its calls.
//
// A library that must call a system built above it declares a listener interface of its own (an
// abstract class with typed methods, the higher system's classes only forward-declared) and one
// `TLink` of it:
//
//     class TGameFrameMethods { public: virtual void Update(float dt) = 0; ... };
//     extern TLink<TGameFrameMethods> gGameFrame;          // header
//     TLink<TGameFrameMethods> gGameFrame("TGameFrameMethods");  // one source file
//
// The higher library implements the interface once; the program's composition root installs that
// implementation explicitly at start-up (`gGameFrame.Install(&...)`) and then calls
// `TLinkBase::CheckInstalled()`, which ends the program with a fatal error naming every link that
// is still empty. A call through an empty link is the same fatal error, so a link never answers
// with a default. Tests install the real implementation in their fixture the same way.

class TLinkBase
{
public:
    // Registers the link by name; links live for the whole process (static objects).
    explicit TLinkBase(const char* name);
    TLinkBase(const TLinkBase&) = delete;
    TLinkBase& operator=(const TLinkBase&) = delete;

    const char* Name() const { return pName; }
    bool IsInstalled() const { return pTarget != nullptr; }

    // Ends the program with "no implementation installed for: <names>" when any registered link is
    // empty.
    static void CheckInstalled();
    // The number of registered links and the one at `index` (registration order), for reports.
    static int Count();
    static const TLinkBase* At(int index);

protected:
    [[noreturn]] void Missing() const;

    void* pTarget = nullptr;

private:
    const char* pName;
    TLinkBase* pNext;
};

template <class T>
class TLink : public TLinkBase
{
public:
    explicit TLink(const char* name) : TLinkBase(name) {}

    // Installs the implementation (null empties the link again, for a test's tear-down).
    void Install(T* target) { pTarget = target; }
    T* Get() const { return static_cast<T*>(pTarget); }

    T* operator->() const
    {
        if (!pTarget)
            Missing();
        return static_cast<T*>(pTarget);
    }
    T& operator*() const { return *operator->(); }
};
