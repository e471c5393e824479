/*
 * Gives textures and texture animations their empty starting state and moves an animation through
 * its frames. A proxy texture finds its animation by an index into the texture manager, while the
 * animation holds a direct pointer to the proxy. Advance turns elapsed time into a frame number
 * and copies that frame's device texture pointer into the proxy, so code that draws with the proxy
 * needs no knowledge of frames.
 */
#include "engine/render/texture.h"

#include <cmath>
#include <cstring>

TTextureManager* gTextureManager = nullptr;

// ---------------------------------------------------------------------------
// TTexture

TTexture::TTexture()
    : flags(0),
      width(0),
      height(0),
      depth(0),
      levelCount(0),
      textureType(kTexture2D),
      formatCode(0),
      texture(nullptr),
      loadingTexture(nullptr),
      deviceFormat(0),
      loadedBytes(0),
      levelData(0),
      outstandingReads(0),
      animationIndex(-1)
{
    type = kResourceTexture;
    memset(levels, 0, sizeof(levels));
}

TTexture::~TTexture() {}

TTextureAnimation* TTexture::GetAnimation()
{
    if (animationIndex < 0 || !gTextureManager || animationIndex >= gTextureManager->GetTextureAnimationCount())
        return nullptr;
    return gTextureManager->GetTextureAnimation(animationIndex);
}

// ---------------------------------------------------------------------------
// TTextureAnimation

TTextureAnimation::TTextureAnimation()
    : playing(0),
      looping(1),
      speed(1.0f),
      position(0.0f),
      listener(nullptr),
      pTexture(nullptr),
      frameCount(0),
      currentFrame(-1)
{
    type = kResourceTexture;
}

TTextureAnimation::~TTextureAnimation() {}

TTexture* TTextureAnimation::GetTexture()
{
    return pTexture;
}

TTexture* TTextureAnimation::GetFrame(int n)
{
    // The stored frame count is not trusted beyond the links that exist.
    if (n < 0 || n >= frameCount || n >= GetDependencyCount())
        return nullptr;
    return static_cast<TTexture*>(GetDependency(n));
}

void TTextureAnimation::Stop()
{
    playing = 0;
    position = 0.0f;
}

void TTextureAnimation::Advance(float seconds)
{
    Load();
    if (playing && frameCount > 0)
    {
        position += speed * seconds;
        const float frames = static_cast<float>(frameCount);
        if (position >= frames)
        {
            if (looping)
            {
                // Keeps the overshoot, so a long step loses no time: position 10.5 with 8 frames
                // goes on at 2.5. The listener is called once, even if several rounds passed in
                // the step.
                position = fmodf(position, frames);
                if (listener)
                    listener->OnTextureAnimationEnd(this);
            }
            else
            {
                // Stop also rewinds to 0, so the position must be set after it; with 8 frames it
                // becomes 7 and the last frame stays on show.
                Stop();
                position = frames - 1.0f;
                if (listener)
                    listener->OnTextureAnimationEnd(this);
            }
        }
    }
    const int frame = static_cast<int>(position);
    if (frame != currentFrame)
    {
        TTexture* shown = GetFrame(frame);
        // currentFrame is left alone here, so the next call tries the same frame again.
        if (!shown)
            return;
        currentFrame = frame;
        if (pTexture)
            pTexture->texture = shown->texture;
    }
}

// ---------------------------------------------------------------------------
// TTextureManager

TTextureManager::TTextureManager() {}
TTextureManager::~TTextureManager() {}
