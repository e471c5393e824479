// The game's last presented frame read back in the game's process, and where the pointer picture shows
// on it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "directx/render/dxdevice.h"
#include "gfx/gfx.h"

// The last presented frame, top-down rows of RGB pixels.
struct TFramePicture
{
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;

    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    bool White(int x, int y) const
    {
        if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height)
            return false;
        const uint8_t* p = &rgb[(size_t(y) * width + uint32_t(x)) * 3];
        return p[0] > 215 && p[1] > 215 && p[2] > 215;
    }
};

inline TFramePicture CaptureFramePicture()
{
    TFramePicture picture;
    uint32_t stride = 0;
    const std::vector<uint8_t> dib = gfx::CaptureFront(gDxDeviceManager->GetDevice(), &picture.width, &picture.height, &stride);
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    for (uint32_t y = 0; y < picture.height && !dib.empty(); ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
        {
            // A bottom-up DIB of BGR pixels.
            const uint8_t* p = &dib[size_t(picture.height - 1 - y) * stride + size_t(x) * 3];
            uint8_t* q = &picture.rgb[(size_t(y) * picture.width + x) * 3];
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
    return picture;
}

// The last presented frame through the game's own screen shot: a JPEG named after the picture, in the
// folder that the environment variable `keep` names (else beside the data root), read back.
inline TFramePicture SaveFramePicture(const std::string& name, const char* keep)
{
    const char* folder = getenv(keep);
    const std::string path = (folder && *folder ? std::string(folder) + "/" : std::string()) + name + ".jpg";
    TFramePicture picture;
    EXPECT_EQ(gDxDeviceManager->SaveScreenshot(path.c_str()), 0) << path;
    EXPECT_TRUE(gfx::ReadJpeg(path.c_str(), &picture.rgb, &picture.width, &picture.height)) << path;
    return picture;
}

// Points well inside the pointer's arrow, from its tip (the pointer's hot spot): its white body.
inline constexpr std::pair<int, int> kPointerArrowBody[] = {{3, 8}, {5, 13}, {2, 18}, {8, 11}};
inline constexpr int kPointerArrowPoints = int(std::size(kPointerArrowBody));

// How many of the arrow's body points are white with the arrow's tip at (x, y).
inline int PointerArrowPixelsAt(const TFramePicture& picture, int x, int y)
{
    int n = 0;
    for (const auto& [dx, dy] : kPointerArrowBody)
        n += picture.White(x + dx, y + dy);
    return n;
}
