// The device layer's camera manager (its default camera, the cameras a cluster load makes current, the
// growth of its array, creation during the initialisation lock) and the viewport manager's creation.
#include <gtest/gtest.h>

#include "core/system/core_test_util.h"
#include "directx/render/dxcamera.h"
#include "directx/render/dxviewport.h"

namespace
{
class DxCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLock = gManagerManager->lockState;
        gManagerManager->lockState = kManagerInitialized;
        m = gDxCameraManager;
    }
    void TearDown() override
    {
        // Back to the state of construction: the default camera alone.
        m->SetCamera(nullptr);
        m->SetRenderCamera(nullptr);
        m->cameras.DeleteAndFree();
        m->cameras.Add();
        gManagerManager->lockState = savedLock;
    }
    TDxCameraManager* m = nullptr;
    int savedLock = 0;
};
}  // namespace

TEST_F(DxCameraTest, TheDefaultCameraBecomesActiveAndRenderCameraAtALoad)
{
    ASSERT_EQ(m->GetCameraCount(), 1) << "the manager makes its default camera at construction";
    TCamera* first = m->GetDefaultCamera();
    EXPECT_EQ(first, m->GetCameraAt(0));
    m->OnClusterClear();
    EXPECT_EQ(m->GetCamera(), nullptr);
    EXPECT_EQ(m->GetRenderCamera(), nullptr);
    m->OnClusterLoad();
    EXPECT_EQ(m->GetCamera(), first);
    EXPECT_EQ(m->GetRenderCamera(), first);
    // A camera already current stays current.
    TNode node;
    TCamera* second = m->__CreateCamera(&node);
    EXPECT_EQ(node.FindObject(TName("TCamera")), second);
    m->SetCamera(second);
    m->SetRenderCamera(nullptr);
    m->OnClusterLoad();
    EXPECT_EQ(m->GetCamera(), second);
    EXPECT_EQ(m->GetRenderCamera(), first);
    node.DeleteObject(second);
}

TEST_F(DxCameraTest, TheArrayGrowsByAThousandAndTwentyFour)
{
    while (m->GetCameraCount() < 1024)
        m->__CreateCamera(nullptr);
    EXPECT_EQ(m->cameras.GetCapacity(), 1024);
    m->__CreateCamera(nullptr);
    EXPECT_EQ(m->GetCameraCount(), 1025);
    EXPECT_EQ(m->cameras.GetCapacity(), 2048);
}

TEST_F(DxCameraTest, CreationDuringTheInitialisationLockIsFatal)
{
    gManagerManager->lockState = savedLock;
    ASSERT_TRUE(gManagerManager->IsLocked());
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            m->__CreateCamera(nullptr);
        },
        "sources/directx/render/dxcamera\\(33\\) : abort in TDxCameraManager::__CreateCamera: manager system "
        "'initialize' is locked");
    EXPECT_DEATH(
        {
            PrepareDeathChild();
            gDxViewportManager->__CreateViewport(0, 0);
        },
        "sources/directx/render/dxviewport\\(75\\) : abort in TDxViewportManager::__CreateViewport");
}

// A viewport joins the manager's set only with the add-to-set flag; its first word holds the name word.
TEST_F(DxCameraTest, NewViewportsJoinTheSetOnlyWhenAsked)
{
    TViewportSet set{0, 0, {}};
    gViewportManager->SetViewportSet(&set);
    TDxViewport* kept = gDxViewportManager->__CreateViewport(7, 1);
    TDxViewport* apart = gDxViewportManager->__CreateViewport(8, 0);
    EXPECT_EQ(set.viewportCount, 1);
    EXPECT_EQ(set.aViewport[0], kept);
    EXPECT_EQ(kept->word, 7u);
    EXPECT_EQ(apart->word, 8u);
    EXPECT_EQ(apart->flags, uint32_t(kViewportDrawScenes | kViewportFullscreen));
    gViewportManager->SetViewportSet(nullptr);
    gDxViewportManager->viewports.DeleteAndFree();
}
