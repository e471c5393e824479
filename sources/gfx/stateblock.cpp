// State blocks: capture and re-apply everything the device tracks (used by the sprite batch).
#include "gfx/gfx_internal.h"

#include <cstring>

namespace gfx {

// Takes a snapshot of the device's tracked state and later writes it back, so that a caller can
// change that state freely in between. The constructor captures at once, and running Capture again
// replaces the snapshot, while Apply leaves it intact. Textures, surfaces and programs are held as
// plain pointers with no reference taken, so they must outlive the last Apply. Of the vertex
// streams only stream 0 is covered.
struct StateBlock::Data {
  uint32_t rs[kRenderStateCount];
  uint32_t ss[kSamplerTables][kSamplerStateCount];
  uint32_t tss[kTextureStages][kTextureStageStateCount];
  Texture* textures[kTextureUnits];
  Surface* rt[4];
  Surface* ds;
  Viewport vp;
  Rect scissor;
  Program* vs;
  Program* fs;
  float vsRegs[kRegisterCount * 4];
  float fsRegs[kRegisterCount * 4];
  VertexLayout* layout;
  DeviceImpl::Stream stream0;
  IndexBuffer* indices;
};

StateBlock::StateBlock(Device* device) : device_(device), data_(new Data()) { Capture(); }
StateBlock::~StateBlock() = default;

void StateBlock::Capture() {
  DeviceImpl* m = Impl(device_);
  Data& d = *data_;
  std::memcpy(d.rs, m->rs, sizeof(d.rs));
  std::memcpy(d.ss, m->ss, sizeof(d.ss));
  std::memcpy(d.tss, m->tss, sizeof(d.tss));
  std::memcpy(d.textures, m->textures, sizeof(d.textures));
  std::memcpy(d.rt, m->rt, sizeof(d.rt));
  d.ds = m->ds;
  d.vp = m->vp;
  d.scissor = m->scissor;
  d.vs = m->vsProgram;
  d.fs = m->fsProgram;
  std::memcpy(d.vsRegs, m->vsRegs, sizeof(d.vsRegs));
  std::memcpy(d.fsRegs, m->fsRegs, sizeof(d.fsRegs));
  d.layout = m->layout;
  d.stream0 = m->streams[0];
  d.indices = m->indices;
}

void StateBlock::Apply() {
  DeviceImpl* m = Impl(device_);
  Data& d = *data_;
  Device* dev = device_;
  for (uint32_t i = 0; i < kRenderStateCount; ++i)
    if (m->rs[i] != d.rs[i]) dev->SetRenderState(RS(i), d.rs[i]);
  for (uint32_t t = 0; t < kSamplerTables; ++t) {
    // Tables 0 to 15 use their index as the sampler number and later ones count from 256: table 15
    // gives 15, table 16 gives 256.
    uint32_t sampler = t < 16 ? t : 256 + (t - 16);
    for (uint32_t s = 1; s < kSamplerStateCount; ++s)
      if (m->ss[t][s] != d.ss[t][s]) dev->SetSamplerState(sampler, SS(s), d.ss[t][s]);
  }
  std::memcpy(m->tss, d.tss, sizeof(d.tss));
  // Bindings are written straight into the device, so the statistics are kept by hand here and
  // rise only for units that differ.
  for (uint32_t u = 0; u < kTextureUnits; ++u)
    if (m->textures[u] != d.textures[u]) {
      m->textures[u] = d.textures[u];
      m->stats.textureChanges++;
      m->CountChange(kChangeTextures);
    }
  for (uint32_t i = 0; i < 4; ++i)
    if (m->rt[i] != d.rt[i]) {
      m->rt[i] = d.rt[i];
      m->stats.renderTargetChanges++;
      m->CountChange(kChangeRenderTargets);
    }
  m->ds = d.ds;
  m->vp = d.vp;
  m->scissor = d.scissor;
  m->deviceRegsDirty = true;
  dev->SetVertexProgram(d.vs);
  dev->SetFragmentProgram(d.fs);
  for (uint32_t r = 0; r < kRegisterCount; ++r) {
    // The comparison is bitwise over the four floats of a register, so 0.0 and -0.0 count as
    // different.
    if (std::memcmp(m->vsRegs + r * 4, d.vsRegs + r * 4, 16) != 0) dev->SetVertexConstantsF(r, d.vsRegs + r * 4, 1);
    if (std::memcmp(m->fsRegs + r * 4, d.fsRegs + r * 4, 16) != 0) dev->SetFragmentConstantsF(r, d.fsRegs + r * 4, 1);
  }
  m->layout = d.layout;
  m->streams[0] = d.stream0;
  m->indices = d.indices;
}

}  // namespace gfx
