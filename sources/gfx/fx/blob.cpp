// Writing and reading compiled effect blobs.
#include "gfx/fx/blob.h"

#include <cstring>
#include <map>

namespace fx {

// Each byte is xored in before the multiply, and the product wraps at 64 bits, so the order of the
// bytes matters. Going through unsigned char gives one result whether plain char is signed or not.
// Empty text returns the starting value.
uint64_t HashText(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

namespace {

// Gathers words, defaults and strings apart, because where the last two areas start is known only
// once the last word is written. Until then offsets count from the start of their own area, and
// the fixup lists remember which words WriteBlob must move.
class Writer {
public:
  std::vector<uint32_t> words;
  std::vector<uint8_t> defaults;
  std::string strings;
  std::vector<size_t> stringFixups;   // word positions holding string-area offsets
  std::vector<size_t> defaultFixups;  // word positions holding default-area offsets
  std::map<std::string, uint32_t> stringIndex;

  void U(uint32_t v) { words.push_back(v); }
  // Equal texts share one copy: "a", "bc", "a" yields offsets 0, 2, 0, since the terminator takes
  // a byte too. The fixup is noted before the push, so it names the word about to be added.
  void S(const std::string& s) {
    auto it = stringIndex.find(s);
    uint32_t off;
    if (it != stringIndex.end()) off = it->second;
    else {
      off = uint32_t(strings.size());
      strings += s;
      strings.push_back('\0');
      stringIndex[s] = off;
    }
    stringFixups.push_back(words.size());
    words.push_back(off);
  }
};

// A forward cursor over the blob. Strings are fetched by offset without moving it, so fields must
// be read in exactly the order WriteBlob puts them.
class Reader {
public:
  Reader(const uint8_t* d, uint32_t n) : data_(d), size_(n) {}
  // Copies through memcpy, as the caller's buffer need not be aligned for a 32-bit load.
  bool U(uint32_t* v) {
    if (pos_ + 4 > size_) return Fail("truncated");
    std::memcpy(v, data_ + pos_, 4);
    pos_ += 4;
    return true;
  }
  bool S(std::string* s) {
    uint32_t off;
    if (!U(&off)) return false;
    if (off >= size_) return Fail("string offset out of range");
    // Finding the terminator inside the blob first is what lets the assign below read a plain C
    // string without running past the end.
    const void* end = std::memchr(data_ + off, 0, size_ - off);
    if (!end) return Fail("unterminated string");
    s->assign(reinterpret_cast<const char*>(data_ + off));
    return true;
  }
  // Bounds a count before the caller sizes a vector with it, so a corrupt count cannot ask for a
  // huge allocation. The product is taken in 64 bits to keep it from wrapping.
  bool Count(uint32_t* n, uint32_t minBytesEach) {
    if (!U(n)) return false;
    if (uint64_t(*n) * minBytesEach > size_) return Fail("count out of range");
    return true;
  }
  // Keeps the first reason; later failures would only be consequences of it.
  bool Fail(const char* why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  uint32_t pos_ = 0;
  const uint8_t* data_;
  uint32_t size_;
  std::string error_;
};

}  // namespace

std::vector<uint8_t> WriteBlob(const Blob& b) {
  Writer w;
  w.U(kBlobMagic);
  w.U(kBlobVersion);
  w.U(0);   // bytes, patched
  w.S(b.name);
  w.U(uint32_t(b.params.size()));
  for (const ParamRec& p : b.params) {
    w.S(p.name);
    w.S(p.semantic);
    w.U(uint32_t(p.cls));
    w.U(uint32_t(p.type));
    w.U(p.rows);
    w.U(p.cols);
    w.U(p.elements);
    w.U(p.flags);
    w.U(p.vsRegStart);
    w.U(p.vsRegCount);
    w.U(p.psRegStart);
    w.U(p.psRegCount);
    if (p.defaults.empty()) {
      // This marker stays out of defaultFixups; adding the area start to it would turn it into an
      // ordinary offset.
      w.U(~0u);
    } else {
      // Both sizes are taken before the push and the resize, so the fixup names the word holding
      // the offset and the offset names the first byte of this value.
      w.defaultFixups.push_back(w.words.size());
      w.U(uint32_t(w.defaults.size()));
      size_t at = w.defaults.size();
      w.defaults.resize(at + p.defaults.size() * 4);
      std::memcpy(&w.defaults[at], p.defaults.data(), p.defaults.size() * 4);
    }
    w.U(p.nAnnots);
    w.U(p.firstAnnot);
  }
  w.U(uint32_t(b.annots.size()));
  for (const AnnotRec& a : b.annots) {
    w.S(a.name);
    w.U(uint32_t(a.type));
    if (a.type == AnnotType::String) w.S(a.text);
    else w.U(a.value);
  }
  w.U(uint32_t(b.samplers.size()));
  for (const SamplerRec& s : b.samplers) {
    w.S(s.name);
    w.U(s.reg);
    w.U(s.textureParam);
    w.U(uint32_t(s.states.size()));
    for (auto& st : s.states) { w.U(st.first); w.U(st.second); }
  }
  w.U(uint32_t(b.techniques.size()));
  for (const TechRec& t : b.techniques) {
    w.S(t.name);
    w.U(uint32_t(t.passes.size()));
    for (const PassRec& p : t.passes) {
      w.S(p.name);
      w.U(p.vsCode);
      w.U(p.fsCode);
      w.U(uint32_t(p.states.size()));
      for (auto& st : p.states) { w.U(st.first); w.U(st.second); }
      w.U(p.samplerMask);
    }
  }
  w.U(uint32_t(b.code.size()));
  for (const CodeRec& c : b.code) {
    w.U(c.stage);
    w.U(uint32_t(c.hash));
    w.U(uint32_t(c.hash >> 32));
    w.S(c.glsl);
  }
  // Must be the last word: ReadBlob takes the position right after it as the start of the
  // defaults.
  w.U(uint32_t(w.defaults.size()));
  size_t headerBytes = w.words.size() * 4;
  size_t defaultsAt = headerBytes;
  // With 200 bytes of words and 32 of defaults, strings start at 232. If they take 9 bytes, the
  // total rounds from 241 up to 244.
  size_t stringsAt = (defaultsAt + w.defaults.size() + 3) & ~size_t(3);
  for (size_t i : w.stringFixups) w.words[i] += uint32_t(stringsAt);
  for (size_t i : w.defaultFixups) w.words[i] += uint32_t(defaultsAt);
  size_t total = (stringsAt + w.strings.size() + 3) & ~size_t(3);
  w.words[2] = uint32_t(total);
  std::vector<uint8_t> out(total, 0);
  std::memcpy(out.data(), w.words.data(), headerBytes);
  if (!w.defaults.empty()) std::memcpy(out.data() + defaultsAt, w.defaults.data(), w.defaults.size());
  std::memcpy(out.data() + stringsAt, w.strings.data(), w.strings.size());
  return out;
}

// Fills a local Blob and moves it into *out at the very end, so a failed read leaves *out
// untouched.
bool ReadBlob(const void* data, uint32_t size, Blob* out, std::string* error) {
  Reader r(static_cast<const uint8_t*>(data), size);
  Blob b;
  uint32_t magic = 0, version = 0, bytes = 0, n = 0;
  // A reason recorded by the reader wins over the text given here, which serves for checks made
  // outside the reader.
  auto fail = [&](const char* why) {
    if (error) *error = r.error_.empty() ? why : r.error_;
    return false;
  };
  if (!data || size < 16 || !r.U(&magic) || magic != kBlobMagic) return fail("not an effect blob (bad magic)");
  if (!r.U(&version) || version != kBlobVersion) return fail("unsupported effect blob version");
  if (!r.U(&bytes) || bytes > size) return fail("effect blob size exceeds the data");
  // From here on limits come from the blob's own size, so bytes after it in a larger buffer are
  // out of reach.
  r.size_ = bytes;
  if (!r.S(&b.name)) return fail("bad name");
  // 60 is the 15 words one parameter takes. The minimums passed further down are likewise the
  // fixed words of their records, such as 12 for an annotation's three.
  if (!r.Count(&n, 60)) return fail("bad parameters");
  b.params.resize(n);
  std::vector<std::pair<uint32_t, uint32_t>> defaultRefs(n);
  for (uint32_t i = 0; i < n; ++i) {
    ParamRec& p = b.params[i];
    uint32_t cls, type, def;
    if (!r.S(&p.name) || !r.S(&p.semantic) || !r.U(&cls) || !r.U(&type) || !r.U(&p.rows) || !r.U(&p.cols) ||
        !r.U(&p.elements) || !r.U(&p.flags) || !r.U(&p.vsRegStart) || !r.U(&p.vsRegCount) || !r.U(&p.psRegStart) ||
        !r.U(&p.psRegCount) || !r.U(&def) || !r.U(&p.nAnnots) || !r.U(&p.firstAnnot))
      return fail("truncated parameter");
    if (cls > 3 || type > 6 || p.rows > 4 || p.cols > 4 || p.elements > 512) return fail("bad parameter type");
    p.cls = ParamClass(cls);
    p.type = ParamType(type);
    if (p.vsRegStart + p.vsRegCount > 512 || p.psRegStart + p.psRegCount > 512) return fail("register range out of bounds");
    // The offset cannot be checked until the defaults area is reached, so it is kept with the
    // length it needs. A float4x3[2] takes 3 * 2 registers, or 96 bytes.
    defaultRefs[i] = {def, p.RegCount() * 16};
  }
  if (!r.Count(&n, 12)) return fail("bad annotations");
  b.annots.resize(n);
  for (AnnotRec& a : b.annots) {
    uint32_t type;
    if (!r.S(&a.name) || !r.U(&type) || type > 3) return fail("bad annotation");
    a.type = AnnotType(type);
    if (a.type == AnnotType::String ? !r.S(&a.text) : !r.U(&a.value)) return fail("bad annotation");
  }
  // Has to wait until the annotations are read. The 64-bit sum keeps a large firstAnnot from
  // wrapping into range.
  for (const ParamRec& p : b.params)
    if (uint64_t(p.firstAnnot) + p.nAnnots > b.annots.size()) return fail("annotation range out of bounds");
  if (!r.Count(&n, 16)) return fail("bad samplers");
  b.samplers.resize(n);
  for (SamplerRec& s : b.samplers) {
    uint32_t ns;
    if (!r.S(&s.name) || !r.U(&s.reg) || !r.U(&s.textureParam) || !r.Count(&ns, 8)) return fail("bad sampler");
    // ~0u stands for no texture parameter; other values index the parameters read above.
    if (s.reg >= 16 || (s.textureParam != ~0u && s.textureParam >= b.params.size())) return fail("bad sampler");
    s.states.resize(ns);
    for (auto& st : s.states)
      if (!r.U(&st.first) || !r.U(&st.second)) return fail("bad sampler state");
  }
  if (!r.Count(&n, 8)) return fail("bad techniques");
  b.techniques.resize(n);
  for (TechRec& t : b.techniques) {
    uint32_t np;
    if (!r.S(&t.name) || !r.Count(&np, 20)) return fail("bad technique");
    t.passes.resize(np);
    for (PassRec& p : t.passes) {
      uint32_t ns;
      if (!r.S(&p.name) || !r.U(&p.vsCode) || !r.U(&p.fsCode) || !r.Count(&ns, 8)) return fail("bad pass");
      p.states.resize(ns);
      for (auto& st : p.states)
        if (!r.U(&st.first) || !r.U(&st.second)) return fail("bad pass state");
      if (!r.U(&p.samplerMask)) return fail("bad pass");
    }
  }
  if (!r.Count(&n, 16)) return fail("bad code records");
  b.code.resize(n);
  for (CodeRec& c : b.code) {
    uint32_t lo, hi;
    if (!r.U(&c.stage) || !r.U(&lo) || !r.U(&hi) || !r.S(&c.glsl) || c.stage > 1) return fail("bad code record");
    c.hash = uint64_t(lo) | (uint64_t(hi) << 32);
  }
  // Passes come before the code records in the blob, so their indices are checked here, stage
  // included. ~0u means the pass has no code for that stage, as in the global effect.
  for (const TechRec& t : b.techniques)
    for (const PassRec& p : t.passes)
      if ((p.vsCode != ~0u && (p.vsCode >= b.code.size() || b.code[p.vsCode].stage != 0)) ||
          (p.fsCode != ~0u && (p.fsCode >= b.code.size() || b.code[p.fsCode].stage != 1)))
        return fail("pass refers to a missing code record");
  uint32_t defaultsBytes;
  if (!r.U(&defaultsBytes)) return fail("truncated");
  uint32_t defaultsAt = r.pos_;
  if (uint64_t(defaultsAt) + defaultsBytes > r.size_) return fail("defaults out of range");
  for (uint32_t i = 0; i < b.params.size(); ++i) {
    auto [off, len] = defaultRefs[i];
    if (off == ~0u) continue;
    // The whole value must lie inside the defaults area, not merely inside the blob.
    if (off < defaultsAt || uint64_t(off) + len > uint64_t(defaultsAt) + defaultsBytes) return fail("default value out of range");
    b.params[i].defaults.resize(len / 4);
    std::memcpy(b.params[i].defaults.data(), r.data_ + off, len);
  }
  *out = std::move(b);
  return true;
}

}  // namespace fx
