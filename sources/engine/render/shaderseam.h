#pragma once
// What mesh drawing and render queues need of the shader system: requesting a shader, a material's
// shader, beginning and ending a draw with a layout and a material, and shader defines. They call the
// shaders and materials; tests and benchmarks put operations of their own in their place.

#include "core/system/name.h"

class TShader;
class TMaterial;
class TRenderObject;
class TVertexFormat;

struct TShaderSeam
{
    // Requests the shader (and what it depends on): true when it is ready to draw with.
    bool (*request)(TShader* shader);
    // The shader of a material (null for none).
    TShader* (*materialShader)(TMaterial* material);
    void (*begin)(TShader* shader, TRenderObject* object, TVertexFormat* layout, TMaterial* material);
    void (*end)(TShader* shader);
    void (*setDefine)(TShader* shader, TName name, TName value);
    void (*removeDefine)(TShader* shader, TName name);
};

extern TShaderSeam gShaderSeam;
