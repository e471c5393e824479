// Resources: the readiness graph, the loaded list, device loss, the resource commands.

#include <gtest/gtest.h>

#include <memory>

#include "core/system/core_test_util.h"
#include "engine/system/command_fixture.h"
#include "engine/system/test_resource_fixture.h"

namespace
{
// Resources made for one test; everything is unloaded before they go.
struct TGraph
{
    // Held through unique_ptr so a resource keeps its address when the vector grows; links between
    // resources and the manager's list refer to them by pointer.
    std::vector<std::unique_ptr<TTestResource>> items;

    // The returned pointer is borrowed and stays valid until the graph is destroyed. By default
    // the resource is a texture that finishes inside its own Load.
    TTestResource* Make(const char* name, int mode = kTestLoadAtOnce, int type = kResourceTexture)
    {
        items.push_back(std::make_unique<TTestResource>());
        items.back()->Init(name, type, mode);
        return items.back().get();
    }
    // A destructor body runs before the members are destroyed, so the manager lets go of the
    // resources while the objects in items still exist.
    ~TGraph() { gResourceManager->UnloadAll(); }
};

// Every link has its partner, and the ready counters equal the flagged links.
void ExpectConsistent(TResource* r)
{
    // Both totals are recounted from the link flags, so a counter that drifted from its flags
    // shows up in the last two checks.
    int readyDeps = 0, readyUsers = 0;
    for (int i = 0; i < r->dependencies.count; ++i)
    {
        const TResource::TResourceLink& link = r->dependencies.data[i];
        // Guards the array access on the next line. A failed ASSERT leaves this helper alone; the
        // calling test carries on.
        ASSERT_LT(link.backIndex, link.pResource->users.count);
        const TResource::TResourceLink& back = link.pResource->users.data[link.backIndex];
        EXPECT_EQ(back.pResource, r);
        EXPECT_EQ(back.backIndex, i);
        readyDeps += link.ready;
    }
    // The same check from the other end. The first loop can't find a user link whose dependency
    // side has gone, because it starts from the dependencies.
    for (int i = 0; i < r->users.count; ++i)
    {
        const TResource::TResourceLink& link = r->users.data[i];
        ASSERT_LT(link.backIndex, link.pResource->dependencies.count);
        const TResource::TResourceLink& back = link.pResource->dependencies.data[link.backIndex];
        EXPECT_EQ(back.pResource, r);
        EXPECT_EQ(back.backIndex, i);
        readyUsers += link.ready;
    }
    EXPECT_EQ(r->readyDependencies, readyDeps) << r->GetName().GetString();
    EXPECT_EQ(r->readyUsers, readyUsers) << r->GetName().GetString();
}

// The bound comes first so that GetResource is not called with an index outside the list, as for a
// resource that is not listed.
bool Listed(TResource* r)
{
    return r->listIndex < gResourceManager->GetResourceCount() && gResourceManager->GetResource(r->listIndex) == r;
}
}  // namespace

TEST_F(ResourceTest, ResourceWithoutDataIsReadyOnFirstLoad)
{
    TGraph g;
    TTestResource* r = g.Make("plain");
    // Load answers false when the resource is ready on return, and true when it is still pending
    // or has failed.
    EXPECT_FALSE(r->Load());
    EXPECT_TRUE(r->IsLoaded());
    EXPECT_TRUE(Listed(r));
    EXPECT_EQ(gResourceManager->GetResourceCount(), 1);
    // Loading a ready resource again must change nothing, so the count below stays at 1 instead of
    // growing to 2.
    EXPECT_FALSE(r->Load());
    EXPECT_EQ(gResourceManager->GetResourceCount(), 1);
}

TEST_F(ResourceTest, FailedLoadAnswersTrueAndIsNotListed)
{
    TGraph g;
    TTestResource* r = g.Make("broken", kTestLoadFails);
    // A pending load answers true as well, so the state check is what tells failure (unloaded)
    // from waiting or loading.
    EXPECT_TRUE(r->Load());
    EXPECT_EQ(r->GetState(), kResourceUnloaded);
    EXPECT_FALSE(Listed(r));
}

TEST_F(ResourceTest, MaterialIsReadyOnlyWhenBothTexturesAreReady)
{
    // Pass 0 finishes t0 first and pass 1 finishes t1 first. Each pass builds its own graph, and
    // the destructor unloads the previous one before the next pass counts listed resources.
    for (int order = 0; order < 2; ++order)
    {
        TGraph g;
        TTestResource* material = g.Make("material", kTestLoadAtOnce, kResourceMaterial);
        TTestResource* t[2] = {g.Make("t0", kTestLoadLater), g.Make("t1", kTestLoadLater)};
        EXPECT_EQ(material->AddDependency(t[0], 0), 0);
        EXPECT_EQ(material->AddDependency(t[1], 0), 1);
        EXPECT_EQ(material->AddDependency(t[0], 0), 0);  // already linked

        // Loading the material also starts its textures. They were made with kTestLoadLater, so
        // they stay in the loading state until the test calls SetLoaded itself.
        EXPECT_TRUE(material->Load());
        EXPECT_EQ(material->GetState(), kResourceWaiting);
        EXPECT_EQ(t[0]->GetState(), kResourceLoading);
        // Waiting and loading resources are listed too, not just ready ones: one material and two
        // textures.
        EXPECT_EQ(gResourceManager->GetResourceCount(), 3);

        // One of two dependencies is ready, which is not enough. The second SetLoaded completes
        // the pair and makes the material ready without another Load.
        t[order]->SetLoaded(1, 0);
        EXPECT_EQ(material->GetState(), kResourceWaiting);
        t[1 - order]->SetLoaded(1, 0);
        EXPECT_TRUE(material->IsLoaded());
        // The second AddDependency of t0 returned the existing link, so t0 is held once, not
        // twice.
        EXPECT_EQ(t[0]->readyUsers, 1);
        EXPECT_EQ(t[1]->readyUsers, 1);
        EXPECT_FALSE(material->Load());
        for (TResource* r : {static_cast<TResource*>(material), static_cast<TResource*>(t[0]),
                             static_cast<TResource*>(t[1])})
            ExpectConsistent(r);
    }
}

TEST_F(ResourceTest, TextureStaysWhileOneReadyUserHoldsIt)
{
    TGraph g;
    TTestResource* texture = g.Make("texture");
    TTestResource* a = g.Make("a", kTestLoadAtOnce, kResourceMaterial);
    TTestResource* b = g.Make("b", kTestLoadAtOnce, kResourceMaterial);
    a->AddDependency(texture, 0);
    b->AddDependency(texture, 0);
    // The texture is loaded through this call. The second Load finds it ready and just adds a
    // hold, giving two ready users.
    EXPECT_FALSE(a->Load());
    EXPECT_FALSE(b->Load());
    EXPECT_EQ(texture->readyUsers, 2);

    // Takes the texture from two ready users to one, which keeps it loaded. Unloading b takes it
    // to zero, and that is what unloads it.
    a->Unload();
    EXPECT_EQ(a->GetState(), kResourceUnloaded);
    EXPECT_TRUE(texture->IsLoaded());
    EXPECT_TRUE(b->IsLoaded());
    b->Unload();
    EXPECT_EQ(texture->GetState(), kResourceUnloaded);
    // Shows that the release ran the unload callback once, although two users let go.
    EXPECT_EQ(texture->unloadCalls, 1);
    EXPECT_EQ(gResourceManager->GetResourceCount(), 0);
    for (TResource* r : {static_cast<TResource*>(texture), static_cast<TResource*>(a), static_cast<TResource*>(b)})
        ExpectConsistent(r);
}

TEST_F(ResourceTest, NotReadyDependencyDropsReadyResourceToWaiting)
{
    TGraph g;
    TTestResource* material = g.Make("material", kTestLoadAtOnce, kResourceMaterial);
    TTestResource* held = g.Make("held");
    TTestResource* late = g.Make("late", kTestLoadLater);
    material->AddDependency(held, 0);
    EXPECT_FALSE(material->Load());
    EXPECT_EQ(held->readyUsers, 1);

    material->AddDependency(late, 1);  // requested: starts loading, not ready
    EXPECT_EQ(late->GetState(), kResourceLoading);
    EXPECT_EQ(material->GetState(), kResourceWaiting);
    // The hold on the other dependency is released, and with no ready user left it is unloaded.
    EXPECT_EQ(held->readyUsers, 0);
    EXPECT_EQ(held->GetState(), kResourceUnloaded);

    // This makes one of the two dependencies ready. The other was unloaded when the material
    // dropped to waiting, and nothing has asked for it since.
    late->SetLoaded(1, 0);
    EXPECT_EQ(material->GetState(), kResourceWaiting);  // "held" is gone now
    EXPECT_FALSE(material->Load());  // loads "held" again, and with it the material is ready
    EXPECT_TRUE(material->IsLoaded());
    for (TResource* r : {static_cast<TResource*>(material), static_cast<TResource*>(held),
                         static_cast<TResource*>(late)})
        ExpectConsistent(r);
}

TEST_F(ResourceTest, ReadyDependencyAddedToReadyResourceIsHeld)
{
    TGraph g;
    TTestResource* material = g.Make("material", kTestLoadAtOnce, kResourceMaterial);
    TTestResource* texture = g.Make("texture");
    EXPECT_FALSE(material->Load());
    // The material is already ready and the texture loads at once, so load and hold both happen
    // inside this call and the material never has to be loaded again.
    material->AddDependency(texture, 1);
    EXPECT_TRUE(material->IsLoaded());
    EXPECT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->readyUsers, 1);
    EXPECT_EQ(material->readyDependencies, 1);
    ExpectConsistent(material);
    ExpectConsistent(texture);
}

TEST_F(ResourceTest, UnloadedDependencyDropsUsersRecursively)
{
    TGraph g;
    TTestResource* mesh = g.Make("mesh", kTestLoadAtOnce, kResourceMesh);
    TTestResource* material = g.Make("material", kTestLoadAtOnce, kResourceMaterial);
    TTestResource* texture = g.Make("texture");
    mesh->AddDependency(material, 0);
    material->AddDependency(texture, 0);
    // One call loads the whole chain: the mesh needs the material, which needs the texture.
    EXPECT_FALSE(mesh->Load());
    EXPECT_TRUE(material->IsLoaded() && texture->IsLoaded());

    texture->Unload();
    // The material drops to waiting and tells the mesh, which drops too and so no longer holds the
    // material: left without a ready user, the material is unloaded.
    EXPECT_EQ(mesh->GetState(), kResourceWaiting);
    EXPECT_EQ(material->GetState(), kResourceUnloaded);
    EXPECT_EQ(material->readyUsers, 0);
    for (TResource* r : {static_cast<TResource*>(mesh), static_cast<TResource*>(material),
                         static_cast<TResource*>(texture)})
        ExpectConsistent(r);
    // Unloading keeps the links, so loading the mesh alone brings back all three without adding
    // the dependencies again.
    EXPECT_FALSE(mesh->Load());
    EXPECT_TRUE(mesh->IsLoaded() && material->IsLoaded() && texture->IsLoaded());
}

TEST_F(ResourceTest, RemoveDependencyKeepsPartnerIndices)
{
    TGraph g;
    TTestResource* user = g.Make("user", kTestLoadLater);
    TTestResource* other = g.Make("other", kTestLoadLater);
    // Nothing is loaded in this test, so the ready counters stay at zero and only the links and
    // their indices are exercised.
    TTestResource* d[3] = {g.Make("d0", kTestLoadLater), g.Make("d1", kTestLoadLater), g.Make("d2", kTestLoadLater)};
    for (TTestResource* dep : d)
        user->AddDependency(dep, 0);
    // A second user on d0 and d2 makes the removal touch shared user arrays, where a wrong back
    // index would damage another resource's link.
    other->AddDependency(d[0], 0);
    other->AddDependency(d[2], 0);

    // The link to d2 moves from index 2 to 0, so the back index that d2 stores for this user has
    // to change from 2 to 0 as well. In d0, the remaining user must agree with its place at index
    // 0.
    user->RemoveDependency(d[0]);
    ASSERT_EQ(user->GetDependencyCount(), 2);
    EXPECT_EQ(user->GetDependency(0), d[2]);  // the last link moved into the freed place
    EXPECT_EQ(user->GetDependency(1), d[1]);
    EXPECT_EQ(d[0]->users.count, 1);
    EXPECT_EQ(d[0]->users.data[0].pResource, other);
    for (TResource* r : {static_cast<TResource*>(user), static_cast<TResource*>(other), static_cast<TResource*>(d[0]),
                         static_cast<TResource*>(d[1]), static_cast<TResource*>(d[2])})
        ExpectConsistent(r);
    user->RemoveDependency(d[0]);  // not linked: nothing
    EXPECT_EQ(user->GetDependencyCount(), 2);
}

TEST_F(ResourceTest, RemovingReadyDependencyUnloadsIt)
{
    TGraph g;
    TTestResource* material = g.Make("material", kTestLoadAtOnce, kResourceMaterial);
    TTestResource* texture = g.Make("texture");
    material->AddDependency(texture, 0);
    EXPECT_FALSE(material->Load());
    // The material was the texture's single ready user, so dropping the link leaves it with none
    // and unloads it. The material goes from one of one ready to zero of zero, which still counts
    // as ready.
    material->RemoveDependency(texture);
    EXPECT_EQ(texture->GetState(), kResourceUnloaded);
    EXPECT_EQ(material->GetDependencyCount(), 0);
    EXPECT_EQ(texture->users.count, 0);
    EXPECT_TRUE(material->IsLoaded());  // nothing left to wait for
    ExpectConsistent(material);
}

TEST_F(ResourceTest, RemovingTheLastMissingDependencyMakesAWaitingResourceReady)
{
    TGraph g;
    TTestResource* material = g.Make("material", kTestLoadAtOnce, kResourceMaterial);
    TTestResource* ready = g.Make("ready");
    TTestResource* pending = g.Make("pending", kTestLoadLater);
    material->AddDependency(ready, 0);
    material->AddDependency(pending, 0);
    EXPECT_TRUE(material->Load());
    EXPECT_EQ(material->GetState(), kResourceWaiting);
    // Before this call one of two dependencies is ready, afterwards one of one. The removal itself
    // has to notice this, as no later SetLoaded would.
    material->RemoveDependency(pending);
    EXPECT_TRUE(material->IsLoaded());
    EXPECT_EQ(ready->readyUsers, 1);  // held by the material now
    for (TResource* r : {static_cast<TResource*>(material), static_cast<TResource*>(ready),
                         static_cast<TResource*>(pending)})
        ExpectConsistent(r);
}

TEST_F(ResourceTest, SystemResourceStaysListedAndIsNeverListedTwice)
{
    TGraph g;
    TTestResource* system = g.Make("system", kTestLoadAtOnce, kResourceSystem);
    EXPECT_FALSE(system->Load());
    // A system resource changes state but keeps its place in the list, unlike a texture or
    // material. The following Load must reuse that place, so the count stays at 1.
    system->Unload();
    EXPECT_EQ(system->GetState(), kResourceUnloaded);
    EXPECT_TRUE(Listed(system));
    EXPECT_FALSE(system->Load());
    EXPECT_EQ(gResourceManager->GetResourceCount(), 1);
}

TEST_F(ResourceTest, DeleteMovesLastListedResourceIntoThePlace)
{
    TGraph g;
    TTestResource* r[3] = {g.Make("r0"), g.Make("r1"), g.Make("r2")};
    // Loading order gives the list places 0, 1 and 2.
    for (TTestResource* x : r)
        x->Load();
    // Frees place 0, and r2 moves there from place 2 while r1 stays at 1. The moved resource's own
    // listIndex has to follow, or its later removal would hit the wrong entry.
    r[0]->Unload();
    EXPECT_EQ(gResourceManager->GetResource(0), r[2]);
    EXPECT_EQ(r[2]->listIndex, 0);
    EXPECT_EQ(r[0]->listIndex, kResourceNotListed);
    gResourceManager->UnloadAll();
    EXPECT_EQ(gResourceManager->GetResourceCount(), 0);
    EXPECT_EQ(r[1]->GetState(), kResourceUnloaded);
    EXPECT_EQ(r[1]->listIndex, kResourceNotListed);
}

namespace
{
// Takes itself off the list when the device is lost.
class TSelfUnloading : public TTestResource
{
public:
    // Unloading here changes the list while the manager is walking it. With four entries, a plain
    // forward walk would unload r0, find r3 moved into place 0, unload r1, find r2 moved into
    // place 1, and stop without reaching r2 or r3.
    void OnDeviceLost() override
    {
        ++lost;
        Unload();
    }
    void OnDeviceReset() override { ++reset; }
    int lost = 0;
    int reset = 0;
};
// Kept outside the test so that the lambda used as the notice can count without capturing
// anything.
int sDeviceNotices = 0;
}  // namespace

TEST_F(ResourceTest, DeviceLossReachesEveryListedResource)
{
    // TGraph makes plain test resources, so this test owns its items itself and must unload them
    // before the vector goes.
    std::vector<std::unique_ptr<TSelfUnloading>> items;
    for (int i = 0; i < 4; ++i)
    {
        items.push_back(std::make_unique<TSelfUnloading>());
        items.back()->Init("device");
        items.back()->Load();
    }
    gResourceDeviceLink.notifyLost = [] { ++sDeviceNotices; };
    gResourceManager->__DeviceLost();
    // The link is global, so the hook is removed before later tests can run into it.
    gResourceDeviceLink.notifyLost = nullptr;
    EXPECT_EQ(sDeviceNotices, 1);
    // Exactly one call each: none was skipped by the moves in the list, and none was visited
    // twice.
    for (auto& r : items)
        EXPECT_EQ(r->lost, 1);
    EXPECT_EQ(gResourceManager->GetResourceCount(), 0);
    // The loss took them all off the list, so they are loaded again to be listed when the reset
    // goes out.
    for (auto& r : items)
        r->Load();
    gResourceManager->__DeviceReset();
    for (auto& r : items)
        EXPECT_EQ(r->reset, 1);
    gResourceManager->UnloadAll();
}

TEST_F(ResourceTest, ListChangesAreRefusedWhileRegistrationIsLocked)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // death statement, instead of going on from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TTestResource r;
    r.Init("locked");
    // The lock is set inside the statement, so it changes the child alone and the parent's manager
    // stays unlocked. Load has to add the resource to the list, which the lock refuses.
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gManagerManager->lockState = kManagerLocked;
            r.Load();
        },
        "manager system 'initialize' is locked");
    // The lock from the first child ended with that process, so it is set again here. Looking up a
    // repository is refused as well.
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gManagerManager->lockState = kManagerLocked;
            gResourceManager->FindRepository(77);
        },
        "manager system 'initialize' is locked");
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(ResourceTest, AssociateKeepsTheFirstFileName)
{
    // Created before the commands run, so that the errors they print are collected.
    TOutputCapture output;
    gCommandManager->ExecuteLine("resource.associate 12 \"first.data\"");
    gCommandManager->ExecuteLine("resource.associate 12 \"second.data\"");
    gCommandManager->ExecuteLine("resource.associate 12");
    ASSERT_NE(gResourceManager->FindAssociation(12), nullptr);
    EXPECT_STREQ(gResourceManager->FindAssociation(12), "first.data");
    // The single error comes from the line with one parameter. The repeated association is ignored
    // silently and leaves the first name in place.
    ASSERT_EQ(output.errors.size(), 1u);
    EXPECT_NE(output.errors[0].find("command does not take 1 parameter (2 expected)"), std::string::npos);
}

TEST_F(ResourceTest, LoadCommandCompletesDataFiles)
{
    // 2 * 1048576 + 524288 = 2621440 bytes, which is 2.5 times 1048576 and so must be described as
    // "2.500Mb".
    TScratchFolder::WriteFile("level.data", std::string(2 * 1048576 + 1048576 / 2, 'x'));
    TScratchFolder::WriteFile("menu.data", "m");
    TScratchFolder::WriteFile("notes.txt", "n");
    TCompletionList candidates, descriptions;
    gCommandManager->Complete("resource.load lev", &candidates, &descriptions);
    ASSERT_EQ(candidates.GetCount(), 1);
    // A candidate is the whole command line with the file name completed and quoted, not just the
    // name.
    EXPECT_STREQ(candidates[0].GetString(), "resource.load \"level.data\"");
    EXPECT_STREQ(descriptions[0].GetString(), "2.500Mb");
    // With no prefix both data files match and notes.txt does not. A count of 2 also shows that
    // the lists start over on each call, since adding to the earlier candidate would give 3.
    gCommandManager->Complete("resource.load ", &candidates, &descriptions);
    EXPECT_EQ(candidates.GetCount(), 2);
}
