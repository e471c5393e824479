#include "engine/render/material.h"

TMaterialManager* gMaterialManager = nullptr;

TMaterial::TMaterial() : pShader(nullptr), aTexture{}, textureMask(0)
{
    type = kResourceMaterial;
}

TMaterial::~TMaterial() {}

void TMaterial::OnResourceLoad()
{
    SetLoaded(1, 0);
}

void TMaterial::Begin(TRenderObject* renderObject, const TVertexFormat* layout)
{
    // A material without a shader (refused when its record loads) draws nothing of its own.
    if (pShader)
        pShader->Begin(renderObject, layout, this);
}

void TMaterial::End()
{
    if (pShader)
        pShader->End();
}

TMaterialManager::TMaterialManager() {}
TMaterialManager::~TMaterialManager() {}
