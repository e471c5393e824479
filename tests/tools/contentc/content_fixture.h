#pragma once
// Test world of the content compiler tests: a scratch folder with manifests and images written by the
// test, the engine opened for registration and file access, and the resource manager emptied after.

#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <string>

#include "core/cluster/cluster.h"
#include "core/stream/stream.h"
#include "core/system/core.h"
#include "core/system/platform_test_util.h"
#include "engine/system/manager.h"
#include "engine/system/resourcemanager.h"
#include "farm/gamelogic/corelinks.h"
#include "farm/gamelogic/gamerecords.h"
#include "farm/gamelogic/menus/uimain.h"
#include "tools/contentc/compiler.h"
#include "tools/contentc/texture.h"
#include "ux/ux.controlmanager.h"

class ContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = new TScratchFolder();
        savedLock = gManagerManager->lockState;
        savedFsLocked = gFileStreamManager->locked;
        savedRoot = gFileStreamManager->root;
        PrepareContentEngine();
        // A level's sections carry the menus' state block.
        gMenus.Install(&__GameMenus());
        // Repositories with the game's records (the machines) carry the level settings, which name
        // render descriptions (class 125): a stand-in until the render features register the class.
        __GetGameRecordClass(125);
        gCluster->BuildTypeTable();
        gResourceManager->BeginManager();
    }
    void TearDown() override
    {
        gResourceManager->FinalizeManager();
        gResourceManager->associations.Clear();
        gCluster->FreeArrays();
        gMenus.Install(nullptr);
        gFileStreamManager->locked = savedFsLocked;
        gFileStreamManager->root = savedRoot;
        gManagerManager->lockState = savedLock;
        delete folder;
    }

    std::string Path(const std::string& name) const { return folder->path + "/" + name; }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream file(Path(name), std::ios::binary | std::ios::trunc);
        file << text;
    }
    // Compiles the manifest text and expects it refused with the reason among the errors.
    void ExpectRefused(const std::string& text, const std::string& reason)
    {
        Write("m.toml", text);
        TCompileResult result;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        bool found = false;
        for (const auto& e : result.errors)
            found = found || e.reason == reason;
        EXPECT_TRUE(found) << reason << (result.errors.empty() ? "" : ": " + result.errors[0].Text());
    }
    // A control of the loaded layouts by its class name and its name, or null.
    template <class T>
    static T* LoadedControl(const char* className, const char* name)
    {
        UX::TControlManager* manager = UX::TControlManager::Find(TName(className));
        for (int i = 0; manager && i < manager->GetCount(); ++i)
            if (manager->Get(i)->Name == TName(name))
                return static_cast<T*>(manager->Get(i));
        return nullptr;
    }
    // A manifest mistake: the text that holds it, and the line and reason of the build's first error.
    struct TMistake
    {
        const char* what;
        std::string text;
        int line;
        const char* reason;
    };
    // Compiles the manifest text and expects it refused, its first error at the line with the reason.
    void ExpectFirstError(const std::string& text, int line, const std::string& reason)
    {
        Write("m.toml", text);
        TCompileResult result;
        EXPECT_EQ(CompileManifest(Path("m.toml"), Path("m.data"), &result), 1);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_EQ(result.errors[0].line, line) << result.errors[0].Text();
        EXPECT_EQ(result.errors[0].reason, reason);
    }
    // Each mistake after the same head.
    void ExpectMistakes(const std::string& head, std::span<const TMistake> mistakes)
    {
        for (const TMistake& m : mistakes)
        {
            SCOPED_TRACE(m.what);
            ExpectFirstError(head + m.text, m.line, m.reason);
        }
    }
    // An image of the given size whose pixels differ from one another.
    static TRgbaImage Pattern(int width, int height)
    {
        TRgbaImage image;
        image.width = width;
        image.height = height;
        image.rgba.resize(size_t(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                uint8_t* p = &image.rgba[(size_t(y) * width + x) * 4];
                p[0] = uint8_t(x * 4);
                p[1] = uint8_t(y * 4);
                p[2] = uint8_t((x ^ y) * 8);
                p[3] = uint8_t(255 - x);
            }
        return image;
    }
    void WritePng(const std::string& name, int width, int height) const
    {
        ASSERT_EQ(SavePng(Path(name), Pattern(width, height)), "");
    }

    TScratchFolder* folder = nullptr;
    int savedLock = 0;
    int32_t savedFsLocked = 0;
    TName savedRoot;
};
