/*
 * Fills the function table through which mesh drawing and render queues reach shaders and
 * materials. Begin and End need a shader that is not null; the other operations accept null and
 * then do nothing or report none.
 */
#include "engine/render/shaderseam.h"

#include "engine/render/material.h"
#include "engine/render/shader.h"

namespace
{
bool Request(TShader* shader)
{
    // Load returns zero on success, hence the negation.
    return shader && !shader->Load();
}

TShader* MaterialShader(TMaterial* material)
{
    return material ? material->pShader : nullptr;
}

void Begin(TShader* shader, TRenderObject* object, TVertexFormat* layout, TMaterial* material)
{
    shader->Begin(object, layout, material);
}

void End(TShader* shader)
{
    shader->End();
}

void SetDefine(TShader* shader, TName name, TName value)
{
    if (shader)
        shader->SetDefine(name, value);
}

void RemoveDefine(TShader* shader, TName name)
{
    if (shader)
        shader->RemoveDefine(name);
}
}  // namespace

TShaderSeam gShaderSeam = {&Request, &MaterialShader, &Begin, &End, &SetDefine, &RemoveDefine};
