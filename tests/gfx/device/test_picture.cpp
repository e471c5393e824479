// A device that does not draw the picture: draws, clears and copies into the back buffer and the picture's
// surfaces do nothing, nothing is presented, and every other surface is drawn as always.
#include "gfx/gfx_test_util.h"

#include <thread>

using namespace gfx;
using gfxtest::DeviceTest;
using gfxtest::Rgb;

namespace {

class GfxPicture : public DeviceTest {
protected:
  // A clear to the colour and a quad of the other colour over the upper-left quadrant, into the bound targets.
  void ClearAndDraw(uint32_t clear, uint32_t quad) {
    dev_->BeginScene();
    dev_->Clear(dev_->GetDepthStencil() ? ClearColor | ClearDepth : ClearColor, clear, 1.0f, 0);
    DrawColor(Quad(-1, 1, 0, 0, 0.5f, quad));
    dev_->EndScene();
  }
};

TEST_F(GfxPicture, OnlyThePicturesSurfacesAreLeftAlone) {
  ClearAndDraw(0xFF000080, 0xFF000080);
  Texture* own = nullptr;        // a target the program reads itself
  Texture* picture = nullptr;    // a target only the picture reads
  ASSERT_EQ(dev_->CreateTexture(32, 32, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &own), Result::Ok);
  ASSERT_EQ(dev_->CreateTexture(32, 32, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &picture), Result::Ok);
  Own(own);
  Own(picture);
  picture->level(0, 0)->SetPicture(true);
  EXPECT_TRUE(dev_->BackBuffer()->picture());
  EXPECT_FALSE(own->level(0, 0)->picture());
  dev_->SetRenderTarget(0, picture->level(0, 0));
  dev_->SetDepthStencil(nullptr);
  ClearAndDraw(0xFF000080, 0xFF000080);

  dev_->SetPictureDrawing(false);
  EXPECT_FALSE(dev_->PictureDrawing());
  dev_->ResetStats();
  const uint32_t presents = backend_->PresentCount();
  for (Surface* target : {dev_->BackBuffer(), picture->level(0, 0), own->level(0, 0)}) {
    dev_->SetRenderTarget(0, target);
    dev_->SetDepthStencil(target == dev_->BackBuffer() ? dev_->AutoDepthStencil() : nullptr);
    ClearAndDraw(0xFF800000, 0xFF00FF00);
  }
  EXPECT_EQ(dev_->Present(), Result::Ok);
  EXPECT_EQ(backend_->PresentCount(), presents) << "nothing is presented";
  EXPECT_EQ(dev_->stats().skippedDraws, 2u);
  EXPECT_EQ(dev_->stats().skippedClears, 2u);
  EXPECT_EQ(dev_->stats().draws, 1u);
  EXPECT_EQ(dev_->stats().clears, 1u);
  for (Surface* target : {dev_->BackBuffer(), picture->level(0, 0)}) {
    auto px = Read(target);
    EXPECT_EQ(Rgb(px[0]), 0x000080u) << target->debugName() << " keeps what was drawn before";
  }
  auto px = Read(own->level(0, 0));
  EXPECT_EQ(Rgb(px[0]), 0x00FF00u) << "the program's own target is drawn";
  EXPECT_EQ(Rgb(px[31 * 32 + 31]), 0x800000u);

  // A copy onto the back buffer and an intro frame posted from another thread show nothing either.
  Texture* bitmap = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 2, 1, 0, Format::X8R8G8B8, Pool::SystemMem, &bitmap), Result::Ok);
  Own(bitmap);
  EXPECT_EQ(dev_->UpdateSurface(bitmap->level(0, 0), nullptr, dev_->BackBuffer(), nullptr), Result::Ok);
  std::vector<uint32_t> frame(4 * 2, 0xFFFFFFFF);
  std::thread loader([&] { dev_->PostFrame(frame.data(), 4, 2, false); });
  loader.join();
  EXPECT_TRUE(dev_->PresentPosted()) << "the posted frame is taken";
  EXPECT_FALSE(dev_->PresentPosted());
  EXPECT_EQ(backend_->PresentCount(), presents);
  EXPECT_EQ(Rgb(ReadBack()[0]), 0x000080u);

  // Drawn again, the picture is.
  dev_->SetPictureDrawing(true);
  dev_->SetRenderTarget(0, dev_->BackBuffer());
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
  ClearAndDraw(0xFF800000, 0xFF00FF00);
  EXPECT_EQ(Rgb(ReadBack()[0]), 0x00FF00u);
  EXPECT_EQ(dev_->Present(), Result::Ok);
  EXPECT_EQ(backend_->PresentCount(), presents + 1);
}

// A draw whose targets are not all the picture's (a target of the program's own with the back buffer's depth)
// is drawn.
TEST_F(GfxPicture, ATargetOfTheProgramsOwnIsDrawnWithThePicturesDepth) {
  Texture* own = nullptr;
  ASSERT_EQ(dev_->CreateTexture(64, 64, 1, UsageRenderTarget, Format::A8R8G8B8, Pool::Default, &own), Result::Ok);
  Own(own);
  dev_->SetPictureDrawing(false);
  dev_->SetRenderTarget(0, own->level(0, 0));
  dev_->SetDepthStencil(dev_->AutoDepthStencil());
  ClearAndDraw(0xFF800000, 0xFF00FF00);
  auto px = Read(own->level(0, 0));
  EXPECT_EQ(Rgb(px[0]), 0x00FF00u);
  EXPECT_EQ(Rgb(px[63 * 64 + 63]), 0x800000u);
  EXPECT_EQ(dev_->stats().skippedDraws, 0u);
}

}  // namespace
