// Plugin registry and object-and-method callbacks.
#include <gtest/gtest.h>

#include "core/system/callback.h"
#include "core/system/core.h"
#include "core/system/plugin.h"
#include "core_test_util.h"

// Id lets a test tell the three implementations apart once it holds only a TPlugin pointer and has
// cast it to this interface.
class TTestDriver : public TPlugin
{
public:
    virtual int Id() = 0;
};

class TDriverOne : public TTestDriver
{
public:
    int Id() override { return 1; }
};
class TDriverTwo : public TTestDriver
{
public:
    int Id() override { return 2; }
};
class TDriverThree : public TTestDriver
{
public:
    int Id() override { return 3; }
};
// These stand at namespace scope, so the three plugins are registered before a test runs.
// Enumerate counts on exactly three for TTestDriver; another one in this program changes its
// expected numbers.
ONDA_REGISTER_PLUGIN(TDriverOne, TTestDriver);
ONDA_REGISTER_PLUGIN(TDriverTwo, TTestDriver);
ONDA_REGISTER_PLUGIN(TDriverThree, TTestDriver);

namespace
{
const TName kInterface = TName::FromText("TTestDriver");

TEST(Plugin, Enumerate)
{
    EXPECT_EQ(gPluginManager->CreatePlugins(kInterface, nullptr, 0), 3);
    TPlugin* two[2] = {nullptr, nullptr};
    // Too little room is all or nothing: three plugins do not fit into two places, so the result
    // is 0 and not 2.
    EXPECT_EQ(gPluginManager->CreatePlugins(kInterface, two, 2), 0);
    TPlugin* all[3] = {};
    ASSERT_EQ(gPluginManager->CreatePlugins(kInterface, all, 3), 3);
    // In ascending order of plugin-name hash, each with its back-reference set.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(all[i], nullptr);
        ASSERT_NE(all[i]->pluginData, nullptr);
        if (i > 0)
        {
            // The strict comparison also shows that no plugin comes twice.
            EXPECT_LT(all[i - 1]->pluginData->GetPluginName().value, all[i]->pluginData->GetPluginName().value);
        }
    }
    EXPECT_EQ(gPluginManager->CreatePlugins(TName::FromText("TUnknownInterface"), all, 3), 0);
}

TEST(Plugin, SameInstanceEveryTime)
{
    TPlugin* a = gPluginManager->CreatePlugin(kInterface, TName::FromText("TDriverTwo"));
    TPlugin* b = gPluginManager->CreatePlugin(kInterface, TName::FromText("TDriverTwo"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<TTestDriver*>(a)->Id(), 2);
    EXPECT_STREQ(a->GetPluginName().GetString(), "TDriverTwo");
    // _CreatePlugin answers an unknown plugin or interface with null, where CreatePlugin ends the
    // process, as the death test below shows.
    EXPECT_EQ(gPluginManager->_CreatePlugin(kInterface, TName::FromText("TDriverNone")), nullptr);
    EXPECT_EQ(gPluginManager->_CreatePlugin(TName::FromText("TNoInterface"), TName::FromText("TDriverTwo")), nullptr);
    // Made directly and not by the manager, so it has no registry entry to take a name from.
    TDriverOne loose;
    EXPECT_STREQ(loose.GetPluginName().GetString(), "<invalid plugin>");
}

TEST(PluginDeathTest, UnknownPluginNamesPluginThenInterface)
{
    // The pattern holds the source line of the abort, 151, so moving that code in plugin.cpp
    // breaks this test.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            gPluginManager->CreatePlugin(kInterface, TName("TDriverMissing"));
        },
        ::testing::ExitedWithCode(1), "plugin\\.cpp\\(151\\) : abort in plugin: plugin 'TDriverMissing'::'TTestDriver' not found");
}

class TRecorder
{
public:
    int calls = 0;
    int Add(int a, int b)
    {
        ++calls;
        return a + b;
    }
    void Touch() { ++calls; }
    const char* Name(TRecorder* self) { return self == this ? "self" : "other"; }
};

TEST(Callback, ExecuteOfTheBoundArity)
{
    TRecorder recorder;
    // Must start as null, since Bind frees whatever the slot already holds.
    TCallback::TObjectBase* slot = nullptr;
    TCallback::Bind(slot, &recorder, &TRecorder::Add);
    EXPECT_TRUE(slot->HasTarget());
    EXPECT_EQ(slot->Execute(2, 3), 5);
    TCallback::Bind(slot, &recorder, &TRecorder::Touch);  // replaces (and frees) the first
    EXPECT_EQ(slot->Execute(), 0);
    TCallback::Bind(slot, &recorder, &TRecorder::Name);
    // Pointers pass through Execute as TArg values, both the argument and the result, hence the
    // two casts.
    EXPECT_STREQ(reinterpret_cast<const char*>(slot->Execute(reinterpret_cast<TCallback::TArg>(&recorder))), "self");
    // One call of Add and one of Touch; Name does not count.
    EXPECT_EQ(recorder.calls, 2);
    Delete(slot);
}

TEST(Callback, WithoutTargetReturnsZero)
{
    // The object is null, so Execute has to look at the target before calling Add, which would
    // write to calls.
    TCallback::TObject<TRecorder, int, int, int> callback(nullptr, &TRecorder::Add);
    EXPECT_FALSE(callback.HasTarget());
    EXPECT_EQ(callback.Execute(2, 3), 0);
}

using TNameCallback = TCallback::TObject<TRecorder, const char*, TRecorder*>;
TEST(CallbackDeathTest, WrongArityIsUnimplemented)
{
    // TNameCallback takes one argument; the call with two ends in the base class's version, which
    // aborts.
    EXPECT_EXIT(
        {
            PrepareDeathChild();
            TRecorder recorder;
            TNameCallback callback(&recorder, &TRecorder::Name);
            callback.Execute(1, 2);
        },
        ::testing::ExitedWithCode(1), "callback\\.h\\(30\\) : abort in TCallback::TObjectBase::Execute: unimplemented");
}
}  // namespace
