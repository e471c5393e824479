// A shader parameter that keeps the last vector array written to it.
#pragma once

#include <vector>

#include "engine/render/shader.h"

class TRecordingParameter : public TShaderParameter
{
public:
    void SetTexture(TTexture*) override {}
    void SetMatrixArray(int, const TMatrix*) override {}
    void SetMatrix(const TMatrix&) override {}
    void SetVectorArray(int count, const TVector* vectors) override { written.assign(vectors, vectors + count); }
    void SetVector(const TVector&) override {}
    void SetIntArray(int, const int32_t*) override {}
    void SetInt(int) override {}
    std::vector<TVector> written;
};
