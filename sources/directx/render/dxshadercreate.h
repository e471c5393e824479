#pragma once
// Shader records from compiled effects: what the content build stores and tests load. A shader record
// gets its local parameters, sampler-use mask, program data and code sizes from the compiler's output,
// and its resource data is the zlib-compressed code block; the global effect becomes the shader
// manager's two cluster sections (the global parameter set and the global effect's bytes).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/shader.h"
#include "gfx/fx/compiler.h"

// Fills the record (the program data array becomes the shader's own) and returns the bytes to store
// as its resource data. Empty text, or the reason the output cannot make a record.
std::string FillShaderRecord(TShader* shader, const fx::ShaderOutput& compiled, std::vector<uint8_t>* storedCode);

// The section bytes of the global effect: the parameter set {flag, count, entries of 24 bytes sorted
// by key} and the effect's blob.
void MakeGlobalSections(const fx::GlobalOutput& global, std::vector<uint8_t>* parameterSet,
                        std::vector<uint8_t>* effectData);

// Frees a program data array the shader owns (not a view of loaded cluster data).
void FreeShaderProgramData(TShader* shader);
