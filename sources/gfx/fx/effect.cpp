// Effect runtime.
#include "gfx/fx/effect.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>

namespace fx {

using gfx::Result;

namespace {

// A name's position here is its slot number for both SlotName and SlotOfName, so reordering the
// entries renumbers the slots.
const char* const kSlotNames[kSlotCount] = {"Color0", "Color1", "Normal0", "Mask0", "Env0", "Env1",
                                            "User0", "User1", "User2", "User3", "User4", "User5", "User6", "User7",
                                            "User8", "User9", "User10", "User11", "User12", "User13", "User14", "User15"};

// The top byte of a handle tells its kind and the low 24 bits hold the index plus one. Parameter 0
// becomes 0x01000001, which leaves 0 free to mean "no handle".
constexpr Handle kParamKind = 0x01000000, kAnnotKind = 0x02000000, kTechKind = 0x03000000;
Handle MakeHandle(Handle kind, uint32_t index) { return kind | (index + 1); }
// The low bits must be non-zero as well as the kind matching, so that IndexOf cannot wrap below
// zero on a handle that passed this test. The upper bound still has to be checked against the
// table the handle points into.
bool IsKind(Handle h, Handle kind) { return (h & 0xFF000000) == kind && (h & 0x00FFFFFF) != 0; }
uint32_t IndexOf(Handle h) { return (h & 0x00FFFFFF) - 1; }

// Programs are shared across effects by their code: identical variants compile once.
struct ProgramKey {
  gfx::Device* device;
  uint64_t hash;
  uint32_t stage;
  bool operator<(const ProgramKey& o) const { return std::tie(device, hash, stage) < std::tie(o.device, o.hash, o.stage); }
};
// uses counts code records, not effects: an effect whose blob holds the same code twice adds two,
// and its destructor takes two away.
struct ProgramEntry { gfx::Program* program; uint32_t uses; };
// Guards gPrograms and the use counts in it, for all devices and effects in the process.
std::mutex gProgramMutex;
std::map<ProgramKey, ProgramEntry> gPrograms;

// Without a state manager an effect sets its state straight on the device.
struct DeviceStates final : IStateManager {
  gfx::Device* d;
  explicit DeviceStates(gfx::Device* device) : d(device) {}
  void SetRenderState(gfx::RS s, uint32_t v) override { d->SetRenderState(s, v); }
  void SetSamplerState(uint32_t i, gfx::SS s, uint32_t v) override { d->SetSamplerState(i, s, v); }
  void SetTextureStageState(uint32_t i, gfx::TSS s, uint32_t v) override { d->SetTextureStageState(i, s, v); }
  void SetTexture(uint32_t i, gfx::Texture* t) override { d->SetTexture(i, t); }
  void SetVertexProgram(gfx::Program* p) override { d->SetVertexProgram(p); }
  void SetFragmentProgram(gfx::Program* p) override { d->SetFragmentProgram(p); }
  void SetVertexConstantsF(uint32_t r, const float* v, uint32_t n) override { d->SetVertexConstantsF(r, v, n); }
  void SetFragmentConstantsF(uint32_t r, const float* v, uint32_t n) override { d->SetFragmentConstantsF(r, v, n); }
  void SetVertexConstantsI(uint32_t r, const int32_t* v, uint32_t n) override { d->SetVertexConstantsI(r, v, n); }
  void SetFragmentConstantsI(uint32_t r, const int32_t* v, uint32_t n) override { d->SetFragmentConstantsI(r, v, n); }
  void SetVertexConstantsB(uint32_t r, const int32_t* v, uint32_t n) override { d->SetVertexConstantsB(r, v, n); }
  void SetFragmentConstantsB(uint32_t r, const int32_t* v, uint32_t n) override { d->SetFragmentConstantsB(r, v, n); }
};

// A register component holds a float, or the bits of an int (bool: 0 or 1), converted as D3DX converts.
void StoreValue(ParamType type, float value, float* component) {
  if (type == ParamType::Float) {
    *component = value;
    return;
  }
  int32_t v = type == ParamType::Bool ? (value != 0.0f ? 1 : 0) : int32_t(value);
  // A byte copy keeps the integer's bit pattern; an assignment would convert it back to a float
  // value.
  std::memcpy(component, &v, 4);
}

}  // namespace

const char* SlotName(uint32_t slot) { return slot < kSlotCount ? kSlotNames[slot] : nullptr; }
// Returns -1 for an unknown name, so the result has to be tested before it is used as a slot
// number.
int SlotOfName(const std::string& name) {
  for (uint32_t i = 0; i < kSlotCount; ++i)
    if (name == kSlotNames[i]) return int(i);
  return -1;
}

// ------------------------------------------------------------------------------------------------------------------
gfx::Result EffectPool::Create(EffectPool** out) {
  if (!out) return Result::InvalidCall;
  *out = new EffectPool();
  return Result::Ok;
}

uint32_t EffectPool::Release() {
  if (--refs_ > 0) return refs_;
  delete this;
  return 0;
}

// Gives a borrowed pointer, or null when the name is new. Entries are held by unique_ptr, so the
// pointer stays good while other names are added to the map.
EffectPool::Entry* EffectPool::Find(const std::string& name) {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------------------------------------------------------
gfx::Result Effect::Create(gfx::Device* device, const void* data, uint32_t size, EffectPool* pool, uint32_t flags,
                           Effect** out, std::string* info) {
  if (!device || !out) return Result::InvalidCall;
  *out = nullptr;
  std::string error;
  Blob blob;
  // All checks on the data come before the effect is allocated, so the early returns have nothing
  // to free and leave the pool untouched.
  if (!ReadBlob(data, size, &blob, &error)) {
    if (info) *info = "invalid effect data: " + error;
    return Result::InvalidCall;
  }
  // shared parameters: the first declaration creates the pool entry, later ones must have the same shape
  for (const ParamRec& p : blob.params) {
    if (!(p.flags & ParamShared)) continue;
    if (!pool) {
      if (info) *info = "shared parameter '" + p.name + "' without an effect pool";
      return Result::InvalidCall;
    }
    if (EffectPool::Entry* e = pool->Find(p.name)) {
      // Effects that share an entry read and write the same register storage, so class, type,
      // rows, columns and element count must all agree. A float4 declared again as float3 is
      // refused here.
      if (e->shape.cls != p.cls || e->shape.type != p.type || e->shape.rows != p.rows || e->shape.cols != p.cols ||
          e->shape.elements != p.elements) {
        if (info) *info = "shared parameter '" + p.name + "' type mismatch";
        return Result::Fail;
      }
    }
  }
  Effect* fx = new Effect();
  fx->device_ = device;
  fx->deviceStates_ = std::make_unique<DeviceStates>(device);
  fx->blob_ = std::move(blob);
  // programs: the table's lock is not held while a program compiles (off the render thread the compile waits
  // for the render thread, which may release effects meanwhile)
  bool failed = false;
  // programs_ is filled in step with the blob's code records, because passes refer to programs by
  // code index. Each turn of the loop therefore adds exactly one entry or ends in failure.
  for (uint32_t c = 0; c < fx->blob_.code.size() && !failed; ++c) {
    const CodeRec& code = fx->blob_.code[c];
    ProgramKey key{device, code.hash, code.stage};
    {
      std::lock_guard<std::mutex> lock(gProgramMutex);
      auto it = gPrograms.find(key);
      if (it != gPrograms.end()) {
        // The use is counted under the same lock as the lookup; otherwise the last other user
        // could release the program between the two.
        it->second.uses++;
        fx->programs_.push_back(it->second.program);
        continue;
      }
    }
    gfx::Program* p = nullptr;
    std::string log;
    Result r = device->CreateProgram(code.stage == 0 ? gfx::Stage::Vertex : gfx::Stage::Fragment, code.glsl.c_str(), &p, &log);
    if (r != Result::Ok) {
      std::string where;
      // The failing code record has no name of its own, so the message names the first pass that
      // uses it. The text stays empty if no pass does.
      for (const TechRec& t : fx->blob_.techniques)
        for (const PassRec& ps : t.passes)
          if (where.empty() && (ps.vsCode == c || ps.fsCode == c)) where = "technique '" + t.name + "' pass '" + ps.name + "'";
      if (info) *info = "effect '" + fx->blob_.name + "' " + where + " " + (code.stage == 0 ? "vertex" : "fragment") + " stage: " + log;
      failed = true;
      break;
    }
    p->SetDebugName(fx->blob_.name.c_str());
    bool kept = true;
    {
      std::lock_guard<std::mutex> lock(gProgramMutex);
      // try_emplace leaves an existing entry alone, so when another thread was first, its program
      // is the one used. The entry starts at zero uses and the next line counts this effect, which
      // serves both outcomes.
      auto added = gPrograms.try_emplace(key, ProgramEntry{p, 0});
      added.first->second.uses++;
      fx->programs_.push_back(added.first->second.program);
      kept = added.second;   // false: another thread made the same program meanwhile
    }
    // The program that lost the race was never put in the table or in programs_, so this is its
    // only owner and it is dropped here.
    if (!kept) p->Release();
  }
  if (failed) {
    // The destructor gives back the uses already counted for the programs before the failing one.
    // The pool has not been attached yet, so there is no reference to return.
    delete fx;
    return Result::Fail;
  }
  fx->params_.resize(fx->blob_.params.size());
  for (uint32_t i = 0; i < fx->blob_.params.size(); ++i) {
    const ParamRec& p = fx->blob_.params[i];
    Param& q = fx->params_[i];
    std::vector<float> init = p.defaults;
    // Storage covers whole registers of four floats: a parameter of 3 registers gets 12 floats.
    // Missing defaults become 0 and surplus ones are cut, and the setters and SendRegisters depend
    // on this size.
    init.resize(size_t(p.RegCount()) * 4, 0.0f);
    if (p.flags & ParamShared) {
      // The pool entry takes its start values from the effect that creates it. An effect loaded
      // later joins the current values, and its own defaults are not applied.
      EffectPool::Entry* e = pool->Find(p.name);
      if (!e) {
        auto ne = std::make_unique<EffectPool::Entry>();
        ne->shape = p;
        ne->regs = init;
        e = ne.get();
        pool->entries_[p.name] = std::move(ne);
      }
      q.shared = e;
    } else {
      q.local = init;
    }
  }
  if (pool) {
    // The shared parameters are plain pointers into the pool's entries, so the effect holds a pool
    // reference for as long as it lives.
    pool->AddRef();
    fx->pool_ = pool;
  }
  // The first technique is selected by default. With none in the blob the handle stays 0, and
  // Begin refuses to start.
  if (!fx->blob_.techniques.empty()) fx->technique_ = MakeHandle(kTechKind, 0);
  (void)flags;
  *out = fx;
  return Result::Ok;
}

Effect::~Effect() {
  std::lock_guard<std::mutex> lock(gProgramMutex);
  // The loop runs over programs_, not over the code records, because an effect that failed in
  // Create has fewer programs than records. The key must be built exactly as Create builds it, or
  // the entry is not found and its count never drops.
  for (uint32_t c = 0; c < programs_.size(); ++c) {
    if (!programs_[c]) continue;
    ProgramKey key{device_, blob_.code[c].hash, blob_.code[c].stage};
    auto it = gPrograms.find(key);
    if (it != gPrograms.end() && --it->second.uses == 0) {
      it->second.program->Release();
      gPrograms.erase(it);
    }
  }
}

uint32_t Effect::Release() {
  if (--refs_ > 0) return refs_;
  // This may destroy the pool and its entries, so shared parameters must not be touched from here
  // on.
  if (pool_) pool_->Release();
  delete this;
  return 0;
}

// ------------------------------------------------------------------------------------------------------------------
int Effect::ParamIndex(Handle h) const {
  if (!IsKind(h, kParamKind)) return -1;
  uint32_t i = IndexOf(h);
  return i < blob_.params.size() ? int(i) : -1;
}

// Parameters form a flat list without members, so a non-zero parent finds nothing.
Handle Effect::GetParameter(Handle parent, uint32_t index) const {
  if (parent != 0 || index >= blob_.params.size()) return 0;
  return MakeHandle(kParamKind, index);
}

Handle Effect::GetParameterByName(Handle parent, const char* name) const {
  if (parent != 0 || !name) return 0;
  for (uint32_t i = 0; i < blob_.params.size(); ++i)
    if (blob_.params[i].name == name) return MakeHandle(kParamKind, i);
  return 0;
}

Handle Effect::GetParameterBySemantic(Handle parent, const char* semantic) const {
  if (parent != 0 || !semantic) return 0;
  // Parameters without a semantic are skipped, so asking for "" does not return the first of them.
  for (uint32_t i = 0; i < blob_.params.size(); ++i)
    if (!blob_.params[i].semantic.empty() && blob_.params[i].semantic == semantic) return MakeHandle(kParamKind, i);
  return 0;
}

gfx::Result Effect::GetParameterDesc(Handle h, ParamDesc* out) const {
  int i = ParamIndex(h);
  if (i < 0 || !out) return Result::InvalidCall;
  const ParamRec& p = blob_.params[size_t(i)];
  // The strings point into the blob and stay valid only while the effect lives.
  out->name = p.name.c_str();
  out->semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
  out->cls = p.cls;
  out->type = p.type;
  out->rows = p.rows;
  out->columns = p.cols;
  out->elements = p.elements;
  out->annotations = p.nAnnots;
  out->flags = p.flags & ParamShared;
  // This is the packed size, without register padding: a float3 gives 1 * 3 * 4 = 12 bytes
  // although it occupies a register of 16. Textures and later types report 4, and elements 0 (not
  // an array) counts as one.
  out->bytes = p.type >= ParamType::Texture ? 4 : p.rows * p.cols * 4 * std::max(1u, p.elements);
  return Result::Ok;
}

Handle Effect::GetAnnotation(Handle h, uint32_t index) const {
  int i = ParamIndex(h);
  if (i < 0) return 0;
  const ParamRec& p = blob_.params[size_t(i)];
  // Annotations of all parameters share one table, and the handle holds the index in that table.
  // With firstAnnot 10, index 2 is entry 12 and the handle is 0x0200000D.
  return index < p.nAnnots ? MakeHandle(kAnnotKind, p.firstAnnot + index) : 0;
}

Handle Effect::GetAnnotationByName(Handle h, const char* name) const {
  int i = ParamIndex(h);
  if (i < 0 || !name) return 0;
  const ParamRec& p = blob_.params[size_t(i)];
  for (uint32_t a = 0; a < p.nAnnots; ++a)
    if (blob_.annots[p.firstAnnot + a].name == name) return MakeHandle(kAnnotKind, p.firstAnnot + a);
  return 0;
}

gfx::Result Effect::GetString(Handle h, const char** out) const {
  if (!IsKind(h, kAnnotKind) || !out || IndexOf(h) >= blob_.annots.size()) return Result::InvalidCall;
  const AnnotRec& a = blob_.annots[IndexOf(h)];
  if (a.type != AnnotType::String) return Result::InvalidCall;
  *out = a.text.c_str();
  return Result::Ok;
}

// The first value of an annotation or a numeric parameter as it is stored: float bits, or int bits.
gfx::Result Effect::FirstValue(Handle h, uint32_t* bits, bool* isFloat) const {
  if (IsKind(h, kAnnotKind) && IndexOf(h) < blob_.annots.size()) {
    const AnnotRec& a = blob_.annots[IndexOf(h)];
    if (a.type == AnnotType::String) return Result::InvalidCall;
    *bits = a.value;
    *isFloat = a.type == AnnotType::Float;
    return Result::Ok;
  }
  int i = ParamIndex(h);
  if (i < 0 || blob_.params[size_t(i)].type >= ParamType::Texture) return Result::InvalidCall;
  // Regs is not const because the setters write through it; here it is only read.
  std::memcpy(bits, const_cast<Effect*>(this)->Regs(uint32_t(i)), 4);
  *isFloat = blob_.params[size_t(i)].type == ParamType::Float;
  return Result::Ok;
}

gfx::Result Effect::GetInt(Handle h, int* out) const {
  uint32_t bits = 0;
  bool isFloat = false;
  // The null test comes first, and FirstValue turns down strings, textures and foreign handles, so
  // bits is valid below.
  if (!out || FirstValue(h, &bits, &isFloat) != Result::Ok) return Result::InvalidCall;
  float f;
  std::memcpy(&f, &bits, 4);
  *out = isFloat ? int(f) : int(int32_t(bits));
  return Result::Ok;
}

gfx::Result Effect::GetFloat(Handle h, float* out) const {
  uint32_t bits = 0;
  bool isFloat = false;
  if (!out || FirstValue(h, &bits, &isFloat) != Result::Ok) return Result::InvalidCall;
  if (isFloat) std::memcpy(out, &bits, 4);
  else *out = float(int32_t(bits));
  return Result::Ok;
}

gfx::Result Effect::GetBool(Handle h, bool* out) const {
  int v = 0;
  Result r = GetInt(h, &v);
  // The value goes through GetInt, so a Float of 0.5 reads as false. With a null out the call only
  // tells whether the handle has a numeric value.
  if (r == Result::Ok && out) *out = v != 0;
  return r;
}

gfx::Result Effect::GetValue(Handle h, float* out, uint32_t floats) const {
  int i = ParamIndex(h);
  if (i < 0 || !out) return Result::InvalidCall;
  const ParamRec& p = blob_.params[size_t(i)];
  // The count is in floats and is clamped to the parameter's registers, so asking for more is not
  // an error and the rest of out stays unwritten. The copy is in register layout: float4x3 comes
  // back as three columns, and Int or Bool components come back as integer bits.
  uint32_t n = std::min(floats, p.RegCount() * 4);
  std::memcpy(out, const_cast<Effect*>(this)->Regs(uint32_t(i)), n * 4);
  return Result::Ok;
}

Handle Effect::GetTechniqueByName(const char* name) const {
  if (!name) return 0;
  for (uint32_t i = 0; i < blob_.techniques.size(); ++i)
    if (blob_.techniques[i].name == name) return MakeHandle(kTechKind, i);
  return 0;
}

gfx::Result Effect::SetTechnique(Handle t) {
  if (!IsKind(t, kTechKind) || IndexOf(t) >= blob_.techniques.size()) return Result::InvalidCall;
  // BeginPass looks the technique up again, so the pass count handed out by Begin belongs to the
  // technique that was set at that time.
  technique_ = t;
  return Result::Ok;
}

bool Effect::IsParameterUsed(Handle parameter, Handle technique) const {
  int i = ParamIndex(parameter);
  if (i < 0 || !IsKind(technique, kTechKind) || IndexOf(technique) >= blob_.techniques.size()) return false;
  const ParamRec& p = blob_.params[size_t(i)];
  // Numeric parameters have one register range for the whole effect, so the answer for them does
  // not depend on the technique. Textures are traced through the samplers that the technique's
  // passes enable.
  if (p.type < ParamType::Texture) return p.vsRegCount > 0 || p.psRegCount > 0;
  const TechRec& t = blob_.techniques[IndexOf(technique)];
  for (const PassRec& pass : t.passes)
    for (uint32_t s = 0; s < blob_.samplers.size(); ++s)
      if (s < 32 && (pass.samplerMask >> s) & 1 && blob_.samplers[s].textureParam == uint32_t(i)) return true;
  return false;
}

// ------------------------------------------------------------------------------------------------------------------
float* Effect::Regs(uint32_t index) {
  Param& q = params_[index];
  return q.shared ? q.shared->regs.data() : q.local.data();
}

// For a shared parameter this is the pool's change counter. For a local one it is all ones while a
// change waits to be sent, and the last sent version otherwise.
uint64_t Effect::Version(uint32_t index) const {
  const Param& q = params_[index];
  return q.shared ? q.shared->version : (q.dirty ? ~0ull : q.sentVersion);
}

// Every write to the registers must end here, or CommitChanges will not see it. A shared change
// raises a counter rather than setting a flag, because several effects have to notice it, each in
// its own time.
void Effect::Touch(uint32_t index) {
  Param& q = params_[index];
  if (q.shared) q.shared->version++;
  else q.dirty = true;
}

// Only the pointer is recorded. BeginPass binds textures and CommitChanges sends registers alone,
// so a texture set during a pass reaches the device at the next BeginPass.
gfx::Result Effect::SetTexture(Handle h, gfx::Texture* texture) {
  int i = ParamIndex(h);
  if (i < 0 || blob_.params[size_t(i)].type < ParamType::Texture) return Result::InvalidCall;
  Param& q = params_[size_t(i)];
  if (q.shared) { q.shared->texture = texture; q.shared->version++; }
  else q.texture = texture;
  return Result::Ok;
}

// The common path of the matrix and vector setters. The source holds 16 floats per element for
// matrices and 4 for vectors; fewer elements than declared may be given and the rest keep their
// values, while more are refused before anything is written.
gfx::Result Effect::SetRegs(Handle h, const float* v, uint32_t count, bool matrix) {
  int i = ParamIndex(h);
  if (i < 0 || !v) return Result::InvalidCall;
  const ParamRec& p = blob_.params[size_t(i)];
  if (p.type >= ParamType::Texture) return Result::InvalidCall;
  uint32_t elements = std::max(1u, p.elements);
  if (count > elements) return Result::InvalidCall;
  float* r = Regs(uint32_t(i));
  uint32_t per = p.RegsPerElement();
  for (uint32_t e = 0; e < count; ++e) {
    // Elements start on register boundaries: with three registers per element, element 2 begins at
    // float 2 * 3 * 4 = 24.
    float* dst = r + size_t(e) * per * 4;
    if (matrix) {
      const float* m = v + size_t(e) * 16;
      if (p.cls == ParamClass::Matrix && p.cols == 3) {
        // float4x3: three registers, one per column of the engine's row-major 4x4 matrix
        for (uint32_t c = 0; c < 3; ++c)
          for (uint32_t row = 0; row < 4; ++row) dst[c * 4 + row] = m[row * 4 + c];
      } else if (p.cls == ParamClass::Matrix) {
        // per registers of 16 bytes are copied in source order, so a matrix with fewer than four
        // registers takes only the leading rows.
        std::memcpy(dst, m, size_t(per) * 16);
      } else {
        // A matrix given to a parameter that is not a matrix writes its first row only, which is
        // one register.
        std::memcpy(dst, m, 16);
      }
    } else {
      // All four components are written even when the parameter has fewer columns; the storage
      // always has room for a full register.
      for (int k = 0; k < 4; ++k) StoreValue(p.type, v[size_t(e) * 4 + size_t(k)], dst + k);
    }
  }
  Touch(uint32_t(i));
  return Result::Ok;
}

// The component values of a scalar or vector parameter (or array of them) in order, as D3DX's
// SetFloat/SetInt/SetBool/SetIntArray write them: value k goes to element k / columns, component k % columns.
gfx::Result Effect::SetComponents(Handle h, const float* values, uint32_t count) {
  int i = ParamIndex(h);
  if (i < 0 || !values || count == 0) return Result::InvalidCall;
  const ParamRec& p = blob_.params[size_t(i)];
  if (p.type >= ParamType::Texture || p.cls == ParamClass::Matrix) return Result::InvalidCall;
  uint32_t columns = std::max(1u, p.cols);
  if (count > columns * std::max(1u, p.elements)) return Result::InvalidCall;
  float* r = Regs(uint32_t(i));
  // Each element starts a new register, so the values are not packed. For a float2[3], value 3
  // goes to element 1, component 1, which is float 1 * 4 + 1 = 5.
  for (uint32_t k = 0; k < count; ++k) StoreValue(p.type, values[k], r + size_t(k / columns) * 4 + k % columns);
  Touch(uint32_t(i));
  return Result::Ok;
}

gfx::Result Effect::SetMatrix(Handle h, const float m[16]) { return SetRegs(h, m, 1, true); }
gfx::Result Effect::SetMatrixArray(Handle h, const float* m, uint32_t n) { return SetRegs(h, m, n, true); }
gfx::Result Effect::SetVector(Handle h, const float v[4]) { return SetRegs(h, v, 1, false); }
gfx::Result Effect::SetVectorArray(Handle h, const float* v, uint32_t n) { return SetRegs(h, v, n, false); }
gfx::Result Effect::SetFloat(Handle h, float v) { return SetComponents(h, &v, 1); }
gfx::Result Effect::SetInt(Handle h, int v) {
  // Integers travel as floats and StoreValue turns them back for Int and Bool parameters. Values
  // up to 2^24 in magnitude survive this exactly.
  float f = float(v);
  return SetComponents(h, &f, 1);
}
gfx::Result Effect::SetBool(Handle h, bool v) { return SetInt(h, v ? 1 : 0); }

gfx::Result Effect::SetIntArray(Handle h, const int* v, uint32_t n) {
  // The check has to be here because the vector below reads from v before SetComponents could test
  // anything.
  if (!v) return Result::InvalidCall;
  std::vector<float> f(v, v + n);
  return SetComponents(h, f.data(), n);
}

// ------------------------------------------------------------------------------------------------------------------
gfx::Result Effect::Begin(uint32_t* passes, uint32_t flags) {
  if (!technique_ || begun_) return Result::InvalidCall;
  const TechRec& t = blob_.techniques[IndexOf(technique_)];
  if (passes) *passes = uint32_t(t.passes.size());
  saved_.reset();
  if (!(flags & DoNotSaveState)) saved_ = std::make_unique<gfx::StateBlock>(device_);
  begun_ = true;
  return Result::Ok;
}

void Effect::SendRegisters(bool onlyChanged) {
  for (uint32_t i = 0; i < blob_.params.size(); ++i) {
    const ParamRec& p = blob_.params[i];
    if (p.vsRegCount == 0 && p.psRegCount == 0) continue;
    Param& q = params_[i];
    uint64_t v = q.shared ? q.shared->version : 0;
    // Each effect remembers the version it last sent. If it sent a shared parameter at version 5
    // and another effect then raises it to 6, the values differ and this effect sends again; local
    // parameters need only the flag.
    if (onlyChanged && (q.shared ? v == q.sentVersion : !q.dirty)) continue;
    const float* r = Regs(i);
    // The smaller count is used so that the device never reads past the parameter's storage, and a
    // stage using fewer registers than the parameter has gets only those.
    if (p.vsRegCount) States()->SetVertexConstantsF(p.vsRegStart, r, std::min(p.vsRegCount, p.RegCount()));
    if (p.psRegCount) States()->SetFragmentConstantsF(p.psRegStart, r, std::min(p.psRegCount, p.RegCount()));
    // Both marks are updated after a full send too, so a CommitChanges right after BeginPass sends
    // nothing.
    q.sentVersion = v;
    q.dirty = false;
  }
}

gfx::Result Effect::BeginPass(uint32_t index) {
  if (!begun_ || activePass_ >= 0) return Result::InvalidCall;
  const TechRec& t = blob_.techniques[IndexOf(technique_)];
  if (index >= t.passes.size()) return Result::InvalidCall;
  const PassRec& pass = t.passes[index];
  // An index of all ones means that the pass has no program for this stage, and null is then set.
  gfx::Program* vs = pass.vsCode != ~0u ? programs_[pass.vsCode] : nullptr;
  gfx::Program* fs = pass.fsCode != ~0u ? programs_[pass.fsCode] : nullptr;
  IStateManager* states = States();
  states->SetVertexProgram(vs);
  states->SetFragmentProgram(fs);
  for (auto& st : pass.states) states->SetRenderState(gfx::RS(st.first), st.second);
  // samplerMask is indexed by position in the blob's sampler table, while the device is addressed
  // by the sampler's own reg. The limit of 32 keeps the shift within a 32-bit mask.
  for (uint32_t s = 0; s < blob_.samplers.size() && s < 32; ++s) {
    if (!((pass.samplerMask >> s) & 1)) continue;
    const SamplerRec& smp = blob_.samplers[s];
    gfx::Texture* tex = nullptr;
    if (smp.textureParam != ~0u) {
      const Param& q = params_[smp.textureParam];
      tex = q.shared ? q.shared->texture : q.texture;
    }
    for (auto& st : smp.states) states->SetSamplerState(smp.reg, gfx::SS(st.first), st.second);
    // A null texture is bound as well, so an unset parameter clears the register instead of
    // leaving the texture of an earlier draw there.
    states->SetTexture(smp.reg, tex);
  }
  // Everything is sent regardless of the change marks, because other effects may have overwritten
  // the same device registers since this one last ran.
  SendRegisters(false);
  activePass_ = int(index);
  return Result::Ok;
}

gfx::Result Effect::CommitChanges() {
  if (activePass_ < 0) return Result::InvalidCall;
  SendRegisters(true);
  return Result::Ok;
}

gfx::Result Effect::EndPass() {
  if (activePass_ < 0) return Result::InvalidCall;
  // Programs, textures and constants stay on the device after a pass; state is put back only in
  // End.
  activePass_ = -1;
  return Result::Ok;
}

gfx::Result Effect::End() {
  if (!begun_) return Result::InvalidCall;
  // End also closes a pass that is still open, so the next Begin and BeginPass are not refused.
  if (activePass_ >= 0) activePass_ = -1;
  // There is nothing to restore when Begin was given DoNotSaveState; the state set by the passes
  // then remains in place.
  if (saved_) {
    saved_->Apply();
    saved_.reset();
  }
  begun_ = false;
  return Result::Ok;
}

}  // namespace fx
