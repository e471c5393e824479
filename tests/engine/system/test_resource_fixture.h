#pragma once
// Fixture of the resource tests over the test world of test_resource_world.h.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/system/platform_test_util.h"
#include "engine/system/test_resource_world.h"

// Opens the registry and the file system, works in a scratch folder, and leaves the resource
// manager empty afterwards.
class ResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = new TScratchFolder();
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        gFileStreamManager->SetRoot(".");
        gCluster->BuildTypeTable();
        gResourceManager->thread.threadedReads = 1;
        gResourceManager->BeginManager();
        gTestResourceBytes = 0;
        gTestDataOrder.clear();
    }
    void TearDown() override
    {
        gResourceManager->FinalizeManager();
        gResourceManager->associations.Clear();
        gResourceManager->requestedRepository.Set("");
        gResourceManager->thread.threadedReads = 1;
        gCluster->FreeArrays();
        gTestHolder->resources.DeleteAndFree();
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        gManagerManager->lockState = savedLock;
        delete folder;
    }
    // The absolute path of a file of the scratch folder.
    std::string Path(const char* name) const { return folder->path + "/" + name; }

    TScratchFolder* folder = nullptr;
    int savedLock = 0;
    int32_t savedFsLocked = 0;
    TName savedRoot;
};

// A repository image written to a file; the test fails where the file cannot be made.
inline void TRepositoryImage::Save(const std::string& path) const
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
