/*
 * Two named links stand at namespace scope and start without an implementation. The tests install
 * an object, call through the link and read the list that the links form, then take the object out
 * again. A call through an empty link ends the process, and so does the start check while a link
 * is empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/system/link.h"

namespace
{
class TGreeter
{
public:
    virtual ~TGreeter() = default;
    virtual int Greet() = 0;
};

class TFortyTwo : public TGreeter
{
public:
    int Greet() override { return 42; }
};

TLink<TGreeter> gGreeter("TGreeter");
TLink<TGreeter> gOtherGreeter("TOtherGreeter");

std::string Registered()
{
    std::string names;
    for (int i = 0; i < TLinkBase::Count(); ++i)
        names += std::string(TLinkBase::At(i)->Name()) + ";";
    return names;
}
}  // namespace

TEST(Link, CallsReachTheInstalledImplementationAndEveryLinkIsListed)
{
    TFortyTwo impl;
    gGreeter.Install(&impl);
    EXPECT_EQ(gGreeter->Greet(), 42);
    EXPECT_EQ(gGreeter.Get(), &impl);
    EXPECT_NE(Registered().find("TGreeter;TOtherGreeter;"), std::string::npos) << Registered();
    gGreeter.Install(nullptr);
    EXPECT_FALSE(gGreeter.IsInstalled());
}

TEST(LinkDeathTest, AnEmptyLinkIsFatalWhenCalledAndAtTheStartCheck)
{
    EXPECT_DEATH(gGreeter->Greet(), "Terminal error: .no implementation installed for: TGreeter.");
    TFortyTwo impl;
    gGreeter.Install(&impl);
    EXPECT_DEATH(TLinkBase::CheckInstalled(), "Terminal error: .no implementation installed for: TOtherGreeter.");
    gOtherGreeter.Install(&impl);
    TLinkBase::CheckInstalled();
    // The links outlive the local impl, so both are emptied before it goes.
    gGreeter.Install(nullptr);
    gOtherGreeter.Install(nullptr);
}
