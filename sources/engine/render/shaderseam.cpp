#include "engine/render/shaderseam.h"

#include "core/system/fatal.h"

namespace
{
[[noreturn]] void Missing(const char* method)
{
    ONDA_ABORT(method, "no shader system is installed");
}

bool MissingRequest(TShader*)
{
    Missing("TShader::Load");
}

TShader* MissingMaterialShader(TMaterial*)
{
    Missing("TMaterial::GetShader");
}

void MissingBegin(TShader*, TRenderObject*, TVertexFormat*, TMaterial*)
{
    Missing("TShader::Begin");
}

void MissingEnd(TShader*)
{
    Missing("TShader::End");
}

void MissingSetDefine(TShader*, TName, TName)
{
    Missing("TShader::SetDefine");
}

void MissingRemoveDefine(TShader*, TName)
{
    Missing("TShader::RemoveDefine");
}
}  // namespace

const TShaderSeam kMissingShaderSeam = {&MissingRequest, &MissingMaterialShader, &MissingBegin,
                                        &MissingEnd,     &MissingSetDefine,      &MissingRemoveDefine};
TShaderSeam gShaderSeam = {&MissingRequest, &MissingMaterialShader, &MissingBegin,
                           &MissingEnd,     &MissingSetDefine,      &MissingRemoveDefine};
