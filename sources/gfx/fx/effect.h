// Effect runtime (the D3DX effect and effect pool stand-in). An effect is created from a compiled blob; its
// parameters are set by handle; Begin/BeginPass send the pass's programs, render states, sampler states and
// textures, and the used parameters' register blocks, through a state manager when one is set (the engine's
// effect state filter), otherwise straight to the device.
#pragma once

#include "gfx/fx/blob.h"
#include "gfx/gfx.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fx {

// Handles: 0 is null. The high byte tells the kind (parameter, annotation, technique, pass).
using Handle = uint32_t;

enum EffectFlags : uint32_t { NotCloneable = 0x800, SkipValidation = 0x1 };
enum BeginFlags : uint32_t { DoNotSaveState = 0x1 };

struct IStateManager {
  virtual ~IStateManager() = default;
  virtual void SetRenderState(gfx::RS state, uint32_t value) = 0;
  virtual void SetSamplerState(uint32_t sampler, gfx::SS state, uint32_t value) = 0;
  virtual void SetTextureStageState(uint32_t stage, gfx::TSS state, uint32_t value) = 0;
  virtual void SetTexture(uint32_t sampler, gfx::Texture* texture) = 0;
  virtual void SetVertexProgram(gfx::Program* p) = 0;
  virtual void SetFragmentProgram(gfx::Program* p) = 0;
  virtual void SetVertexConstantsF(uint32_t reg, const float* data, uint32_t count) = 0;
  virtual void SetFragmentConstantsF(uint32_t reg, const float* data, uint32_t count) = 0;
  virtual void SetVertexConstantsI(uint32_t reg, const int32_t* data, uint32_t count) = 0;
  virtual void SetFragmentConstantsI(uint32_t reg, const int32_t* data, uint32_t count) = 0;
  virtual void SetVertexConstantsB(uint32_t reg, const int32_t* data, uint32_t count) = 0;
  virtual void SetFragmentConstantsB(uint32_t reg, const int32_t* data, uint32_t count) = 0;
  // Pass-through forms kept so that a state filter can forward them (no effect here).
  virtual void SetTransform(uint32_t, const float*) {}
  virtual void SetMaterial(const void*) {}
  virtual void SetLight(uint32_t, const void*) {}
  virtual void LightEnable(uint32_t, bool) {}
  virtual void SetNPatchMode(float) {}
  virtual void SetFVF(uint32_t) {}
};

struct ParamDesc {
  const char* name;
  const char* semantic;
  ParamClass cls;
  ParamType type;
  uint32_t rows, columns, elements, annotations;
  uint32_t flags;   // ParamShared
  uint32_t bytes;
};

class EffectPool {
public:
  static gfx::Result Create(EffectPool** out);
  uint32_t AddRef() { return ++refs_; }
  uint32_t Release();
  struct Entry {
    ParamRec shape;
    std::vector<float> regs;           // register image
    gfx::Texture* texture = nullptr;
    uint64_t version = 1;              // bumped on every write
  };
  Entry* Find(const std::string& name);

private:
  friend class Effect;
  EffectPool() = default;
  uint32_t refs_ = 1;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
};

class Effect {
public:
  static gfx::Result Create(gfx::Device* device, const void* blob, uint32_t size, EffectPool* pool, uint32_t flags,
                            Effect** out, std::string* info);
  uint32_t AddRef() { return ++refs_; }
  uint32_t Release();

  Handle GetParameter(Handle parent, uint32_t index) const;
  Handle GetParameterByName(Handle parent, const char* name) const;
  Handle GetParameterBySemantic(Handle parent, const char* semantic) const;
  gfx::Result GetParameterDesc(Handle h, ParamDesc* out) const;
  uint32_t ParameterCount() const { return uint32_t(blob_.params.size()); }
  Handle GetAnnotation(Handle h, uint32_t index) const;
  Handle GetAnnotationByName(Handle h, const char* name) const;
  gfx::Result GetString(Handle h, const char** out) const;
  gfx::Result GetInt(Handle h, int* out) const;
  gfx::Result GetFloat(Handle h, float* out) const;
  gfx::Result GetBool(Handle h, bool* out) const;
  gfx::Result GetValue(Handle h, float* out, uint32_t floats) const;   // register image of a numeric parameter
  Handle GetTechniqueByName(const char* name) const;
  gfx::Result SetTechnique(Handle technique);
  Handle GetCurrentTechnique() const { return technique_; }
  bool IsParameterUsed(Handle parameter, Handle technique) const;

  gfx::Result SetTexture(Handle h, gfx::Texture* texture);
  gfx::Result SetMatrix(Handle h, const float m[16]);
  gfx::Result SetMatrixArray(Handle h, const float* m, uint32_t count);
  gfx::Result SetVector(Handle h, const float v[4]);
  gfx::Result SetVectorArray(Handle h, const float* v, uint32_t count);
  gfx::Result SetInt(Handle h, int v);
  gfx::Result SetIntArray(Handle h, const int* v, uint32_t count);
  gfx::Result SetFloat(Handle h, float v);
  gfx::Result SetBool(Handle h, bool v);

  gfx::Result Begin(uint32_t* passes, uint32_t flags);
  gfx::Result BeginPass(uint32_t pass);
  gfx::Result CommitChanges();
  gfx::Result EndPass();
  gfx::Result End();

  void SetStateManager(IStateManager* manager) { manager_ = manager; }
  IStateManager* GetStateManager() const { return manager_; }
  void OnLostDevice() { ++lostCount_; }
  void OnResetDevice() { ++resetCount_; }
  uint32_t lostCount() const { return lostCount_; }
  uint32_t resetCount() const { return resetCount_; }
  const Blob& blob() const { return blob_; }
  // the GL program of a code record (shared across effects with the same code)
  gfx::Program* CodeProgram(uint32_t code) const { return code < programs_.size() ? programs_[code] : nullptr; }

private:
  Effect() = default;
  ~Effect();
  struct Param {
    std::vector<float> local;              // register image of a local parameter
    gfx::Texture* texture = nullptr;       // local texture parameter
    EffectPool::Entry* shared = nullptr;
    uint64_t sentVersion = 0;              // what the last pass sent
    bool dirty = true;
  };
  float* Regs(uint32_t index);
  void Touch(uint32_t index);
  int ParamIndex(Handle h) const;
  gfx::Result FirstValue(Handle h, uint32_t* bits, bool* isFloat) const;
  gfx::Result SetRegs(Handle h, const float* values, uint32_t count, bool matrix);   // vectors or matrices
  gfx::Result SetComponents(Handle h, const float* values, uint32_t count);
  void SendRegisters(bool onlyChanged);
  uint64_t Version(uint32_t index) const;

  gfx::Device* device_ = nullptr;
  EffectPool* pool_ = nullptr;
  IStateManager* manager_ = nullptr;
  std::unique_ptr<IStateManager> deviceStates_;   // used while no state manager is set
  IStateManager* States() const { return manager_ ? manager_ : deviceStates_.get(); }
  Blob blob_;
  std::vector<Param> params_;
  std::vector<gfx::Program*> programs_;
  Handle technique_ = 0;
  int activePass_ = -1;
  bool begun_ = false;
  std::unique_ptr<gfx::StateBlock> saved_;
  uint32_t refs_ = 1;
  uint32_t lostCount_ = 0, resetCount_ = 0;
};

// The 22 texture slots' parameter names, in slot order ("Color0", ..., "User15").
const char* SlotName(uint32_t slot);
int SlotOfName(const std::string& name);
constexpr uint32_t kSlotCount = 22;

}  // namespace fx
