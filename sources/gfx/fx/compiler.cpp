// The effect compiler.
#include "gfx/fx/compiler.h"

#include "gfx/fx/effect.h"
#include "gfx/program_info.h"
#include "core/system/name.h"
#include "engine/render/vertexformat.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>

namespace fx {

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Numbers: the whole text must be the number (decimal, or hexadecimal with 0x), within range.

bool ToInt(const std::string& text, int64_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // The base is chosen here rather than left to strtoll, whose automatic mode would read "010" as
  // octal 8; this way it is 10.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  // The range spans both signed and unsigned 32-bit values, so -1 and 0xFFFFFFFF both pass and
  // become the same bits once a caller casts to uint32_t.
  if (errno || *end || v < INT32_MIN || v > int64_t(UINT32_MAX)) return false;
  *out = v;
  return true;
}

bool ToFloat(const std::string& text, float* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  // Leftover characters fail the conversion, so "1.0f", which the lexer hands over as one number
  // token, is refused. So is 1e40, which overflows a float and sets errno.
  if (errno || *end) return false;
  *out = v;
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Tokens

struct Token {
  enum Kind { End, Ident, Number, String, Punct } kind = End;
  std::string text;
  int line = 0;
  size_t pos = 0;   // offset just after the token
};

// Splits effect and layout text into tokens on demand, counting lines for messages. It keeps a
// reference to the text, which must outlive it. Nothing is read ahead, so Raw can take over right
// after the token last returned.
class Lexer {
public:
  Lexer(const std::string& t) : s_(t) {}
  Token Next() {
    Skip();
    Token t;
    t.line = line_;
    // At the end of the text the token keeps its default kind, End, and further calls return the
    // same again.
    if (p_ >= s_.size()) { t.pos = p_; return t; }
    char c = s_[p_];
    if (std::isalpha(uint8_t(c)) || c == '_') {
      size_t b = p_;
      while (p_ < s_.size() && (std::isalnum(uint8_t(s_[p_])) || s_[p_] == '_')) ++p_;
      t.kind = Token::Ident;
      t.text = s_.substr(b, p_ - b);
    } else if (std::isdigit(uint8_t(c)) || ((c == '-' || c == '.') && p_ + 1 < s_.size() && (std::isdigit(uint8_t(s_[p_ + 1])) || s_[p_ + 1] == '.'))) {
      // A minus sign belongs to the number when a digit or a dot follows, so "-.5" is one token.
      // Elsewhere it comes out as punctuation.
      size_t b = p_++;
      // Letters are taken in too, which keeps "0x1F" whole, and a sign is accepted right after an
      // e, which keeps "1e-5" whole. Whether the text is a valid number is decided later by ToInt
      // or ToFloat.
      while (p_ < s_.size() && (std::isalnum(uint8_t(s_[p_])) || s_[p_] == '.' ||
                                ((s_[p_] == '-' || s_[p_] == '+') && (s_[p_ - 1] == 'e' || s_[p_ - 1] == 'E'))))
        ++p_;
      t.kind = Token::Number;
      t.text = s_.substr(b, p_ - b);
    } else if (c == '"') {
      // The token's text leaves out the quotes. A newline ends the string as well, and escapes are
      // not interpreted.
      size_t b = ++p_;
      while (p_ < s_.size() && s_[p_] != '"' && s_[p_] != '\n') ++p_;
      t.kind = Token::String;
      t.text = s_.substr(b, p_ - b);
      if (p_ < s_.size() && s_[p_] == '"') ++p_;
    } else {
      t.kind = Token::Punct;
      t.text = std::string(1, c);
      ++p_;
    }
    t.pos = p_;
    return t;
  }
  // Raw text up to the brace that closes the one just read; false when it never closes.
  bool Raw(std::string* out, int* firstLine) {
    // Starts at one because the caller has already consumed the opening brace.
    int depth = 1;
    size_t b = p_;
    *firstLine = line_;
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c == '\n') ++line_;
      // Comments are stepped over so that a brace inside one does not upset the depth. They still
      // end up in the text handed back, since that is cut from the source as a whole.
      if (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '/') {
        while (p_ < s_.size() && s_[p_] != '\n') ++p_;
        continue;
      }
      if (c == '/' && p_ + 1 < s_.size() && s_[p_ + 1] == '*') {
        p_ += 2;
        // Lines inside the comment must be counted here, or the messages for everything after the
        // block would name lines too small.
        while (p_ + 1 < s_.size() && !(s_[p_] == '*' && s_[p_ + 1] == '/')) { if (s_[p_] == '\n') ++line_; ++p_; }
        p_ += 2;
        continue;
      }
      if (c == '{') ++depth;
      // The closing brace is consumed but not copied. For "{ a { b } }" the depth goes 1, 2, 1, 0,
      // and the text is " a { b } ".
      if (c == '}' && --depth == 0) {
        *out = s_.substr(b, p_ - b);
        ++p_;
        return true;
      }
      ++p_;
    }
    return false;
  }
  int line() const { return line_; }

private:
  void Skip() {
    for (;;) {
      while (p_ < s_.size() && std::isspace(uint8_t(s_[p_]))) { if (s_[p_] == '\n') ++line_; ++p_; }
      if (p_ + 1 < s_.size() && s_[p_] == '/' && s_[p_ + 1] == '/') { while (p_ < s_.size() && s_[p_] != '\n') ++p_; continue; }
      if (p_ + 1 < s_.size() && s_[p_] == '/' && s_[p_ + 1] == '*') {
        p_ += 2;
        while (p_ + 1 < s_.size() && !(s_[p_] == '*' && s_[p_ + 1] == '/')) { if (s_[p_] == '\n') ++line_; ++p_; }
        // Clamped because a comment that never closes would otherwise push the position past the
        // end of the text.
        p_ = std::min(s_.size(), p_ + 2);
        continue;
      }
      break;
    }
  }
  const std::string& s_;
  size_t p_ = 0;
  int line_ = 1;
};

// ---------------------------------------------------------------------------------------------------------------
// Parsed effect

struct PAnnot { std::string type, name, value; };
// One declaration as written. An elements value of 0 means no array, which differs from an array
// of one. Initial values are kept as floats whatever the type; ShapeOf converts them.
struct PParam {
  bool shared = false;
  std::string type, name, semantic;
  uint32_t elements = 0;
  std::vector<PAnnot> annots;
  std::vector<float> init;
  int line = 0;
};
// States stay as text here and are turned into ids and values in Prepare.
struct PSampler { std::string kind, name, texture; std::vector<std::pair<std::string, std::string>> states; int line = 0; };
struct PGlsl { std::string stage, name, code; int line = 0; };
// A pass state; one of a "when DEFINE { ... }" group applies only to the variants that define DEFINE.
struct PPassState { std::string state, value, condition; };
// vs and fs are names of glsl blocks, resolved by FindGlsl.
struct PPass { std::string name, vs, fs; std::vector<PPassState> states; int line = 0; };
struct PTech { std::string name; std::vector<PPass> passes; int line = 0; };
// Everything the parser collects, in source order. That order matters later: registers follow the
// parameters and samplers, and interface locations follow the varyings.
struct PEffect {
  std::string name;
  std::vector<PParam> params;
  std::vector<PSampler> samplers;
  std::vector<std::pair<std::string, std::string>> varyings;
  std::vector<PGlsl> glsl;
  std::vector<PTech> techniques;
  std::vector<std::string> layouts;
  // One inner list per define set. Each set gives its own variants for each layout and mask.
  std::vector<std::vector<std::pair<std::string, std::string>>> defines;
  std::vector<uint32_t> masks;
  int variantsLine = 0;
};

// Recursive descent with a single token of lookahead in tok_. Each Parse method starts with tok_
// on its first token and leaves it on the token after its last. The first error stops the parse,
// so a caller gets one message per file.
class Parser {
public:
  Parser(const std::string& text, const std::string& file, std::vector<std::string>* errors)
      : lex_(text), file_(file), errors_(errors) { Advance(); }

  // Dispatches on the first token of a declaration. Declarations may come in any order, because
  // names are resolved only after the whole text is parsed.
  bool Parse(PEffect* e) {
    while (tok_.kind != Token::End && ok_) {
      if (Is("effect")) { Advance(); e->name = Ident(); Expect(";"); }
      else if (Is("shared") || IsParamType()) ParseParam(e);
      else if (Is("sampler2D") || Is("samplerCUBE") || Is("sampler3D")) ParseSampler(e);
      else if (Is("varyings")) ParseVaryings(e);
      else if (Is("glsl")) ParseGlsl(e);
      else if (Is("technique")) ParseTechnique(e);
      else if (Is("variants")) ParseVariants(e);
      else Error(tok_.line, "unexpected '" + tok_.text + "'");
    }
    return ok_;
  }

private:
  static bool ParamType(const std::string& s) {
    static const char* types[] = {"float", "float2", "float3", "float4", "float4x3", "float4x4", "int", "int4", "bool",
                                  "texture", "texturecube", "texture3d"};
    for (const char* t : types) if (s == t) return true;
    return false;
  }
  bool IsParamType() const { return tok_.kind == Token::Ident && ParamType(tok_.text); }
  // Quoted text is excluded so that a string such as "}" is not taken for the punctuation it
  // spells.
  bool Is(const char* s) const { return tok_.kind != Token::End && tok_.kind != Token::String && tok_.text == s; }
  void Advance() { tok_ = lex_.Next(); }
  // Reports the first error and then parks the parser on an End token. With that, Is() fails and
  // the loops that test ok_ stop, so callers may carry on to their return without checking after
  // every step; messages from those steps are dropped.
  void Error(int line, const std::string& text) {
    if (ok_) errors_->push_back(file_ + ":" + std::to_string(line) + ": error: " + text);
    ok_ = false;
    tok_.kind = Token::End;
  }
  // Consumes the token when it matches. On a mismatch it leaves the parser in the error state,
  // which the caller's loops notice through ok_.
  void Expect(const char* s) {
    if (!Is(s)) { Error(tok_.line, std::string("expected '") + s + "' before '" + tok_.text + "'"); return; }
    Advance();
  }
  std::string Ident() {
    if (tok_.kind != Token::Ident) { Error(tok_.line, "expected a name before '" + tok_.text + "'"); return ""; }
    std::string s = tok_.text;
    Advance();
    return s;
  }
  std::string Value() {   // a state or annotation value: name, number, string, or names joined by '|'
    std::string v;
    for (;;) {
      if (tok_.kind == Token::End || (tok_.kind == Token::Punct && tok_.text != "-")) { Error(tok_.line, "expected a value"); return v; }
      // Joined without spaces, so "Red | Green" becomes "Red|Green", the form ParseStateValue
      // splits again.
      v += tok_.text;
      Advance();
      if (!Is("|")) break;
      v += "|";
      Advance();
    }
    return v;
  }
  // Reads, in this fixed order: shared, type, name, array size, semantic, annotations, initial
  // value. Everything but the type and the name is optional.
  void ParseParam(PEffect* e) {
    PParam p;
    p.line = tok_.line;
    if (Is("shared")) { p.shared = true; Advance(); }
    if (!IsParamType()) { Error(tok_.line, "unknown parameter type '" + tok_.text + "'"); return; }
    p.type = tok_.text;
    Advance();
    p.name = Ident();
    if (Is("[")) {
      Advance();
      int64_t n = 0;
      // The upper bound is the size of the register file, as even the smallest array element takes
      // a whole register. Larger totals are caught per variant in BuildVariant.
      if (tok_.kind != Token::Number || !ToInt(tok_.text, &n) || n < 1 || n > int64_t(gfx::kRegisterCount)) {
        Error(tok_.line, "the array size of '" + p.name + "' must be 1 to 512");
        return;
      }
      p.elements = uint32_t(n);
      Advance();
      Expect("]");
    }
    if (Is(":")) { Advance(); p.semantic = Ident(); }
    if (Is("<")) {
      Advance();
      while (ok_ && !Is(">")) {
        PAnnot a;
        a.type = Ident();
        a.name = Ident();
        Expect("=");
        if (tok_.kind == Token::String) { a.value = tok_.text; Advance(); } else a.value = Value();
        Expect(";");
        p.annots.push_back(a);
      }
      Expect(">");
    }
    if (Is("=")) {
      Advance();
      bool braces = Is("{");
      if (braces) Advance();
      // Without braces the loop ends after one value; with them it goes on as long as commas
      // follow. The number of values is not compared with the type here, as ShapeOf takes what
      // fits.
      while (ok_) {
        float v = 0;
        // Booleans become 1 and 0 so that all initial values share one float list.
        if (tok_.kind == Token::Number && ToFloat(tok_.text, &v)) p.init.push_back(v);
        else if (Is("true") || Is("True")) p.init.push_back(1);
        else if (Is("false") || Is("False")) p.init.push_back(0);
        else { Error(tok_.line, "expected a number in the initial value"); return; }
        Advance();
        if (!braces || !Is(",")) break;
        Advance();
      }
      if (braces) Expect("}");
    }
    Expect(";");
    e->params.push_back(p);
  }
  void ParseSampler(PEffect* e) {
    PSampler s;
    s.line = tok_.line;
    s.kind = tok_.text;
    Advance();
    s.name = Ident();
    Expect("{");
    while (ok_ && !Is("}")) {
      std::string state = Ident();
      Expect("=");
      // The texture is written as "texture = <name>;" and names a parameter, so it is kept apart
      // from the ordinary states.
      if (state == "texture") {
        Expect("<");
        s.texture = Ident();
        Expect(">");
      } else {
        s.states.push_back({state, Value()});
      }
      Expect(";");
    }
    Expect("}");
    // The semicolon after the closing brace is optional, here and after varyings and variants.
    if (Is(";")) Advance();
    e->samplers.push_back(s);
  }
  void ParseVaryings(PEffect* e) {
    Advance();
    Expect("{");
    while (ok_ && !Is("}")) {
      std::string type = Ident();
      std::string name = Ident();
      Expect(";");
      e->varyings.push_back({type, name});
    }
    Expect("}");
    if (Is(";")) Advance();
  }
  void ParseGlsl(PEffect* e) {
    int line = tok_.line;
    Advance();
    PGlsl g;
    g.stage = Ident();
    if (g.stage != "common" && g.stage != "vertex" && g.stage != "fragment") {
      Error(line, "glsl blocks are 'common', 'vertex' or 'fragment'");
      return;
    }
    g.name = Ident();
    // Expect must not be used here: it would fetch the next token and move the lexer into the GLSL
    // text. With tok_ still on the brace, the lexer stands exactly where Raw has to begin.
    if (!Is("{")) { Error(tok_.line, "expected '{'"); return; }
    // the raw text starts right after the brace
    if (!lex_.Raw(&g.code, &g.line)) { Error(line, "unterminated glsl block '" + g.name + "'"); return; }
    // Fetches the token after the closing brace, since tok_ still holds the opening one.
    Advance();
    e->glsl.push_back(g);
  }
  void ParseTechnique(PEffect* e) {
    PTech t;
    t.line = tok_.line;
    Advance();
    t.name = Ident();
    Expect("{");
    while (ok_ && !Is("}")) {
      if (!Is("pass")) { Error(tok_.line, "expected 'pass'"); return; }
      PPass p;
      p.line = tok_.line;
      Advance();
      p.name = Ident();
      Expect("{");
      std::string condition;   // the define of the "when" group being read
      // A closing brace ends the pass only when no group is open. Inside a "when" group it closes
      // the group, and the loop goes on with unconditional states.
      while (ok_ && !(Is("}") && condition.empty())) {
        if (Is("}")) {
          Advance();
          condition.clear();
          continue;
        }
        // Tested only outside a group, so groups do not nest: an inner "when" is read as a state
        // name and fails at the missing "=".
        if (condition.empty() && Is("when")) {
          Advance();
          condition = Ident();
          Expect("{");
          continue;
        }
        std::string state = Ident();
        Expect("=");
        std::string value = Value();
        Expect(";");
        // The stages cannot depend on a define. Inside a group these names are stored as states,
        // and Prepare then rejects them as unknown render states.
        if (state == "vertex" && condition.empty()) p.vs = value;
        else if (state == "fragment" && condition.empty()) p.fs = value;
        else p.states.push_back({state, value, condition});
      }
      Expect("}");
      t.passes.push_back(p);
    }
    Expect("}");
    e->techniques.push_back(t);
  }
  // Reads the lists whose product CompileShader builds. An entry that appears twice adds to its
  // list rather than replacing it.
  void ParseVariants(PEffect* e) {
    e->variantsLine = tok_.line;
    Advance();
    Expect("{");
    while (ok_ && !Is("}")) {
      std::string what = Ident();
      Expect("=");
      Expect("{");
      if (what == "layouts") {
        // Commas between entries are optional, in the other lists too.
        while (ok_ && !Is("}")) { e->layouts.push_back(Ident()); if (Is(",")) Advance(); }
      } else if (what == "defines") {
        while (ok_ && !Is("}")) {
          Expect("{");
          std::vector<std::pair<std::string, std::string>> set;
          while (ok_ && !Is("}")) {
            std::string n = Ident();
            // A name without "=" is defined as 1, the way a compiler's command line does it.
            std::string v = "1";
            if (Is("=")) { Advance(); v = tok_.text; Advance(); }
            set.push_back({n, v});
            if (Is(",")) Advance();
          }
          Expect("}");
          e->defines.push_back(set);
          if (Is(",")) Advance();
        }
      } else if (what == "masks") {
        while (ok_ && !Is("}")) {
          uint32_t m = 0;
          // One mask is a union of numbers and slot names joined by "|"; 3|8 gives 11, and a name
          // adds the bit of its slot number.
          for (;;) {
            if (tok_.kind == Token::Number) {
              int64_t n = 0;
              // Refuses bits for slots that do not exist; the limit itself, 1 << kSlotCount, is
              // already too large.
              if (!ToInt(tok_.text, &n) || n < 0 || n >= (int64_t(1) << kSlotCount)) {
                Error(tok_.line, "bad texture mask '" + tok_.text + "'");
                return;
              }
              m |= uint32_t(n);
              Advance();
            } else {
              std::string slot = Ident();
              int s = SlotOfName(slot);
              if (s < 0) { Error(tok_.line, "unknown texture slot '" + slot + "'"); return; }
              m |= 1u << s;
            }
            if (!Is("|")) break;
            Advance();
          }
          e->masks.push_back(m);
          if (Is(",")) Advance();
        }
      } else {
        Error(tok_.line, "unknown variants entry '" + what + "'");
        return;
      }
      Expect("}");
      Expect(";");
    }
    Expect("}");
    if (Is(";")) Advance();
  }

  Lexer lex_;
  std::string file_;
  std::vector<std::string>* errors_;
  Token tok_;
  bool ok_ = true;
};

// ---------------------------------------------------------------------------------------------------------------
// State names and values

enum class VK { Bool, Cull, Blend, BlendOp, Cmp, StencilOp, Fill, ColorMask, Int, Float, Address, Filter };
// Ties a name in the source to the numeric id stored in the blob and to the kind of value it
// accepts.
struct StateName { const char* name; uint32_t id; VK kind; };
// Names are matched with case. The kind decides which value names ParseStateValue allows, so a new
// state needs the right one or its names will be refused.
const StateName kRenderStates[] = {
  {"ZEnable", uint32_t(gfx::RS::ZEnable), VK::Bool}, {"ZWriteEnable", uint32_t(gfx::RS::ZWriteEnable), VK::Bool},
  {"ZFunc", uint32_t(gfx::RS::ZFunc), VK::Cmp}, {"CullMode", uint32_t(gfx::RS::CullMode), VK::Cull},
  {"FillMode", uint32_t(gfx::RS::FillMode), VK::Fill},
  {"AlphaBlendEnable", uint32_t(gfx::RS::AlphaBlendEnable), VK::Bool}, {"SrcBlend", uint32_t(gfx::RS::SrcBlend), VK::Blend},
  {"DestBlend", uint32_t(gfx::RS::DestBlend), VK::Blend}, {"BlendOp", uint32_t(gfx::RS::BlendOp), VK::BlendOp},
  {"SeparateAlphaBlendEnable", uint32_t(gfx::RS::SeparateAlphaBlendEnable), VK::Bool},
  {"SrcBlendAlpha", uint32_t(gfx::RS::SrcBlendAlpha), VK::Blend}, {"DestBlendAlpha", uint32_t(gfx::RS::DestBlendAlpha), VK::Blend},
  {"BlendOpAlpha", uint32_t(gfx::RS::BlendOpAlpha), VK::BlendOp}, {"BlendFactor", uint32_t(gfx::RS::BlendFactor), VK::Int},
  {"AlphaTestEnable", uint32_t(gfx::RS::AlphaTestEnable), VK::Bool}, {"AlphaRef", uint32_t(gfx::RS::AlphaRef), VK::Int},
  {"AlphaFunc", uint32_t(gfx::RS::AlphaFunc), VK::Cmp},
  {"ColorWriteEnable", uint32_t(gfx::RS::ColorWriteEnable), VK::ColorMask},
  {"ColorWriteEnable1", uint32_t(gfx::RS::ColorWriteEnable1), VK::ColorMask},
  {"ColorWriteEnable2", uint32_t(gfx::RS::ColorWriteEnable2), VK::ColorMask},
  {"ColorWriteEnable3", uint32_t(gfx::RS::ColorWriteEnable3), VK::ColorMask},
  {"StencilEnable", uint32_t(gfx::RS::StencilEnable), VK::Bool}, {"StencilFail", uint32_t(gfx::RS::StencilFail), VK::StencilOp},
  {"StencilZFail", uint32_t(gfx::RS::StencilZFail), VK::StencilOp}, {"StencilPass", uint32_t(gfx::RS::StencilPass), VK::StencilOp},
  {"StencilFunc", uint32_t(gfx::RS::StencilFunc), VK::Cmp}, {"StencilRef", uint32_t(gfx::RS::StencilRef), VK::Int},
  {"StencilMask", uint32_t(gfx::RS::StencilMask), VK::Int}, {"StencilWriteMask", uint32_t(gfx::RS::StencilWriteMask), VK::Int},
  {"TwoSidedStencilMode", uint32_t(gfx::RS::TwoSidedStencilMode), VK::Bool},
  {"CcwStencilFail", uint32_t(gfx::RS::CcwStencilFail), VK::StencilOp}, {"CcwStencilZFail", uint32_t(gfx::RS::CcwStencilZFail), VK::StencilOp},
  {"CcwStencilPass", uint32_t(gfx::RS::CcwStencilPass), VK::StencilOp}, {"CcwStencilFunc", uint32_t(gfx::RS::CcwStencilFunc), VK::Cmp},
  {"DepthBias", uint32_t(gfx::RS::DepthBias), VK::Float}, {"SlopeScaleDepthBias", uint32_t(gfx::RS::SlopeScaleDepthBias), VK::Float},
  {"ScissorTestEnable", uint32_t(gfx::RS::ScissorTestEnable), VK::Bool},
};
// The address and filter states take names; the rest take numbers.
const StateName kSamplerStates[] = {
  {"AddressU", uint32_t(gfx::SS::AddressU), VK::Address}, {"AddressV", uint32_t(gfx::SS::AddressV), VK::Address},
  {"AddressW", uint32_t(gfx::SS::AddressW), VK::Address}, {"BorderColor", uint32_t(gfx::SS::BorderColor), VK::Int},
  {"MagFilter", uint32_t(gfx::SS::MagFilter), VK::Filter}, {"MinFilter", uint32_t(gfx::SS::MinFilter), VK::Filter},
  {"MipFilter", uint32_t(gfx::SS::MipFilter), VK::Filter}, {"MipLodBias", uint32_t(gfx::SS::MipLodBias), VK::Float},
  {"MaxMipLevel", uint32_t(gfx::SS::MaxMipLevel), VK::Int}, {"MaxAnisotropy", uint32_t(gfx::SS::MaxAnisotropy), VK::Int},
};

// Turns a state's text into the 32-bit value stored in the blob. *out is written only on success,
// so a caller's default survives a failure.
bool ParseStateValue(VK kind, const std::string& v, uint32_t* out) {
  struct N { const char* n; uint32_t v; };
  static const N bools[] = {{"True", 1}, {"False", 0}, {"true", 1}, {"false", 0}};
  static const N culls[] = {{"None", gfx::CullNone}, {"CW", gfx::CullCW}, {"CCW", gfx::CullCCW}};
  static const N blends[] = {{"Zero", gfx::BlendZero}, {"One", gfx::BlendOne}, {"SrcColor", gfx::BlendSrcColor},
      {"InvSrcColor", gfx::BlendInvSrcColor}, {"SrcAlpha", gfx::BlendSrcAlpha}, {"InvSrcAlpha", gfx::BlendInvSrcAlpha},
      {"DestAlpha", gfx::BlendDestAlpha}, {"InvDestAlpha", gfx::BlendInvDestAlpha}, {"DestColor", gfx::BlendDestColor},
      {"InvDestColor", gfx::BlendInvDestColor}, {"SrcAlphaSat", gfx::BlendSrcAlphaSat},
      {"BlendFactor", gfx::BlendBlendFactor}, {"InvBlendFactor", gfx::BlendInvBlendFactor}};
  static const N ops[] = {{"Add", gfx::BlendOpAdd}, {"Subtract", gfx::BlendOpSubtract}, {"RevSubtract", gfx::BlendOpRevSubtract},
      {"Min", gfx::BlendOpMin}, {"Max", gfx::BlendOpMax}};
  static const N cmps[] = {{"Never", gfx::CmpNever}, {"Less", gfx::CmpLess}, {"Equal", gfx::CmpEqual},
      {"LessEqual", gfx::CmpLessEqual}, {"Greater", gfx::CmpGreater}, {"NotEqual", gfx::CmpNotEqual},
      {"GreaterEqual", gfx::CmpGreaterEqual}, {"Always", gfx::CmpAlways}};
  static const N sops[] = {{"Keep", gfx::StencilKeep}, {"Zero", gfx::StencilZero}, {"Replace", gfx::StencilReplace},
      {"IncrSat", gfx::StencilIncrSat}, {"DecrSat", gfx::StencilDecrSat}, {"Invert", gfx::StencilInvert},
      {"Incr", gfx::StencilIncr}, {"Decr", gfx::StencilDecr}};
  static const N fills[] = {{"Point", gfx::FillPoint}, {"Wireframe", gfx::FillWireframe}, {"Solid", gfx::FillSolid}};
  static const N addrs[] = {{"Wrap", gfx::AddressWrap}, {"Mirror", gfx::AddressMirror}, {"Clamp", gfx::AddressClamp},
      {"Border", gfx::AddressBorder}, {"MirrorOnce", gfx::AddressMirrorOnce}};
  static const N filters[] = {{"None", gfx::FilterNone}, {"Point", gfx::FilterPoint}, {"Linear", gfx::FilterLinear},
      {"Anisotropic", gfx::FilterAnisotropic}};
  // Looks the text up in one of the tables above. The sizes passed in the switch must follow the
  // tables when entries are added.
  auto find = [&](const N* t, size_t n) {
    for (size_t i = 0; i < n; ++i) if (v == t[i].n) { *out = t[i].v; return true; }
    return false;
  };
  // A number is accepted for each kind, named ones included, and goes through as it is without a
  // check against the table.
  if (!v.empty() && (std::isdigit(uint8_t(v[0])) || v[0] == '-' || v[0] == '.')) {
    if (kind == VK::Float) {
      float f = 0;
      if (!ToFloat(v, &f)) return false;
      // Float states are stored as their bit pattern: "1.0" becomes 0x3F800000. Converting to an
      // integer would lose the fraction.
      std::memcpy(out, &f, 4);
      return true;
    }
    int64_t n = 0;
    if (!ToInt(v, &n)) return false;
    *out = uint32_t(n);
    return true;
  }
  switch (kind) {
    case VK::Bool: return find(bools, 4);
    case VK::Cull: return find(culls, 3);
    case VK::Blend: return find(blends, sizeof(blends) / sizeof(N));
    case VK::BlendOp: return find(ops, 5);
    case VK::Cmp: return find(cmps, 8);
    case VK::StencilOp: return find(sops, 8);
    case VK::Fill: return find(fills, 3);
    case VK::Address: return find(addrs, 5);
    case VK::Filter: return find(filters, 4);
    case VK::ColorMask: {
      uint32_t m = 0;
      size_t b = 0;
      // Takes the parts between bars one by one; "Red|Green|Alpha" gives 1 + 2 + 8 = 11. An empty
      // part, as after a trailing bar, matches no name and fails the whole value.
      while (b <= v.size()) {
        size_t e = v.find('|', b);
        std::string part = v.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (part == "Red") m |= 1; else if (part == "Green") m |= 2; else if (part == "Blue") m |= 4;
        else if (part == "Alpha") m |= 8; else if (part == "None") m |= 0; else return false;
        if (e == std::string::npos) break;
        b = e + 1;
      }
      *out = m;
      return true;
    }
    // Plain integer and float states have no names, so text that is not a number is an error for
    // them.
    default: return false;
  }
}

// Takes the table by reference so its length comes from the type. Returns null for an unknown
// name, which Prepare reports.
template <size_t N> const StateName* FindState(const StateName (&table)[N], const std::string& name) {
  for (const StateName& k : table)
    if (name == k.name) return &k;
  return nullptr;
}

// An annotation record from its declaration; false (with the reason) for an unknown type or a bad value.
bool MakeAnnot(const PAnnot& a, AnnotRec* out, std::string* why) {
  out->name = a.name;
  int64_t n = 0;
  float f = 0;
  if (a.type == "string") {
    out->type = AnnotType::String;
    out->text = a.value;
  } else if (a.type == "int") {
    out->type = AnnotType::Int;
    if (!ToInt(a.value, &n)) { *why = "bad int value '" + a.value + "' of annotation '" + a.name + "'"; return false; }
    out->value = uint32_t(n);
  } else if (a.type == "float") {
    out->type = AnnotType::Float;
    if (!ToFloat(a.value, &f)) { *why = "bad float value '" + a.value + "' of annotation '" + a.name + "'"; return false; }
    // Shares the 32-bit field with int and bool, so the bits are copied rather than the value
    // converted; the annotation's type tells a reader how to take them.
    std::memcpy(&out->value, &f, 4);
  } else if (a.type == "bool") {
    out->type = AnnotType::Bool;
    // Anything but these three spellings counts as false and is not an error.
    out->value = a.value == "true" || a.value == "True" || a.value == "1";
  } else {
    *why = "unknown annotation type '" + a.type + "'";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Parameter shapes

bool ShapeOf(const PParam& p, ParamRec* r) {
  // Fills everything but the registers, which depend on the variant, and the annotation range,
  // which the caller knows. The branches below cover the type names the parser lets through.
  r->name = p.name;
  r->semantic = p.semantic;
  r->elements = p.elements;
  r->flags = p.shared ? uint32_t(ParamShared) : 0u;
  const std::string& t = p.type;
  if (t == "float") { r->cls = ParamClass::Scalar; r->type = ParamType::Float; r->rows = 1; r->cols = 1; }
  else if (t == "float2" || t == "float3" || t == "float4") { r->cls = ParamClass::Vector; r->type = ParamType::Float; r->rows = 1; r->cols = uint32_t(t[5] - '0'); }
  else if (t == "float4x3") { r->cls = ParamClass::Matrix; r->type = ParamType::Float; r->rows = 4; r->cols = 3; }
  else if (t == "float4x4") { r->cls = ParamClass::Matrix; r->type = ParamType::Float; r->rows = 4; r->cols = 4; }
  else if (t == "int") { r->cls = ParamClass::Scalar; r->type = ParamType::Int; r->rows = 1; r->cols = 1; }
  else if (t == "int4") { r->cls = ParamClass::Vector; r->type = ParamType::Int; r->rows = 1; r->cols = 4; }
  else if (t == "bool") { r->cls = ParamClass::Scalar; r->type = ParamType::Bool; r->rows = 1; r->cols = 1; }
  else if (t == "texture") { r->cls = ParamClass::Object; r->type = ParamType::Texture; r->rows = r->cols = 1; }
  else if (t == "texturecube") { r->cls = ParamClass::Object; r->type = ParamType::TextureCube; r->rows = r->cols = 1; }
  else if (t == "texture3d") { r->cls = ParamClass::Object; r->type = ParamType::Texture3D; r->rows = r->cols = 1; }
  else return false;
  // initial value to a register image
  if (!p.init.empty() && r->type < ParamType::Texture) {
    // The image has four floats per register for each element, a non-array counting as one. It
    // starts at zero, so values left out of the source are zero and padding components are too.
    uint32_t n = std::max(1u, r->elements), per = r->RegsPerElement();
    r->defaults.assign(size_t(n) * per * 4, 0.0f);
    uint32_t perElement = r->rows * r->cols;
    // Surplus initial values are ignored, which keeps every write inside the image.
    for (size_t i = 0; i < p.init.size() && i < size_t(n) * perElement; ++i) {
      // Values are numbered row by row within an element. In a float2[3], value 3 is element 1,
      // column 1, and lands at 1 * 4 + 1 = 5, because each element begins a new register.
      uint32_t e = uint32_t(i / perElement), k = uint32_t(i % perElement);
      uint32_t row = k / r->cols, col = k % r->cols;
      size_t at;
      // A float4x3 is kept as three registers, one per column. Value 5 is row 1, column 2 and goes
      // to 2 * 4 + 1 = 9. A float4x4 keeps one register per row, so its value 6, also row 1,
      // column 2, goes to 1 * 4 + 2 = 6.
      if (r->cls == ParamClass::Matrix && r->cols == 3) at = (size_t(e) * per + col) * 4 + row;   // columns
      else if (r->cls == ParamClass::Matrix) at = (size_t(e) * per + row) * 4 + col;
      else at = size_t(e) * 4 + col;
      float v = p.init[i];
      // The shader declares these as int or bool, so the slot must hold integer bits, not the
      // float's. The image is a float array merely as storage.
      if (r->type != ParamType::Float) { int32_t iv = int32_t(v); std::memcpy(&r->defaults[at], &iv, 4); }
      else r->defaults[at] = v;
    }
  }
  return true;
}

// The GLSL type must occupy the same registers as RegsPerElement counts and ShapeOf fills; change
// the three together.
std::string GlslType(const ParamRec& r, bool* rowMajor) {
  *rowMajor = false;
  if (r.type == ParamType::Int) return r.cols == 4 ? "ivec4" : "int";
  if (r.type == ParamType::Bool) return "bool";
  if (r.cls == ParamClass::Matrix) {
    // In GLSL this is three columns of four rows. Laid out by columns it takes three registers,
    // matching the column order of the defaults.
    if (r.cols == 3) return "mat3x4";
    *rowMajor = true;
    // The row_major layout requested through the flag puts one row in each register, as in the
    // defaults.
    return "mat4";
  }
  switch (r.cols) { case 2: return "vec2"; case 3: return "vec3"; case 4: return "vec4"; default: return "float"; }
}

// These spellings become part of the HAS_ macros and the a_ input names that effect source relies
// on, and they match the names ParseLayouts accepts.
const char* UsageName(gfx::VUsage u) {
  switch (u) {
    case gfx::VUsage::Position: return "POSITION"; case gfx::VUsage::BlendWeight: return "BLENDWEIGHT";
    case gfx::VUsage::BlendIndices: return "BLENDINDICES"; case gfx::VUsage::Normal: return "NORMAL";
    case gfx::VUsage::TexCoord: return "TEXCOORD"; case gfx::VUsage::Tangent: return "TANGENT";
    case gfx::VUsage::Binormal: return "BINORMAL"; case gfx::VUsage::Color: return "COLOR";
    case gfx::VUsage::PSize: return "PSIZE"; case gfx::VUsage::TessFactor: return "TESSFACTOR";
    case gfx::VUsage::PositionT: return "POSITIONT"; case gfx::VUsage::Fog: return "FOG";
    case gfx::VUsage::Depth: return "DEPTH"; case gfx::VUsage::Sample: return "SAMPLE";
  }
  return "?";
}

// Same shape as the parser's own messages, for errors found after parsing.
std::string Err(const std::string& file, int line, const std::string& text) {
  return file + ":" + std::to_string(line) + ": error: " + text;
}

int LogLine(const std::string& log) {
  // Mesa: "0:LINE(COL): error: ..." (warnings come first)
  size_t e = log.find(": error");
  // Zero means no line was found, and callers then report the line of the pass.
  if (e == std::string::npos) return 0;
  size_t p = log.rfind("0:", e);
  if (p == std::string::npos) return 0;
  // Searching backwards from the error skips line numbers of earlier warnings. For "0:12(5):
  // error: x" the conversion starts after "0:" and stops at the bracket, giving 12.
  return std::atoi(log.c_str() + p + 2);
}

// The compiler's log without warnings.
std::string Errors(const std::string& log) {
  std::string out;
  size_t b = 0;
  while (b < log.size()) {
    size_t e = log.find('\n', b);
    std::string line = log.substr(b, e == std::string::npos ? std::string::npos : e - b);
    // Drops a line that mentions a warning and puts newlines between the kept ones, so the result
    // neither starts nor ends with an extra one.
    if (line.find("warning") == std::string::npos) out += (out.empty() ? "" : "\n") + line;
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return out;
}

// One cell of the variant matrix. The layout is borrowed from the compile options and must outlive
// the build.
struct Variant {
  const LayoutDef* layout;
  std::vector<std::pair<std::string, std::string>> defines;
  uint32_t mask;
};

}  // namespace

// ==================================================================================================================

bool ParseLayouts(const std::string& text, const std::string& file, std::vector<LayoutDef>* out,
                  std::vector<std::string>* errors) {
  // Reuses the effect lexer for a small grammar: blocks of "layout NAME { ... }" holding element
  // and variants statements. Layouts finished before an error stay in *out, so the result is
  // meaningful only on true.
  Lexer lex(text);
  Token t = lex.Next();
  // Uses the line of the current token, so it has to be called before moving on. Returning false
  // lets callers report and leave in one statement.
  auto error = [&](const std::string& s) { errors->push_back(Err(file, t.line, s)); return false; };
  auto next = [&] { t = lex.Next(); };
  static const std::pair<const char*, gfx::VUsage> usages[] = {
    {"POSITION", gfx::VUsage::Position}, {"BLENDWEIGHT", gfx::VUsage::BlendWeight}, {"BLENDINDICES", gfx::VUsage::BlendIndices},
    {"NORMAL", gfx::VUsage::Normal}, {"PSIZE", gfx::VUsage::PSize}, {"TEXCOORD", gfx::VUsage::TexCoord},
    {"TANGENT", gfx::VUsage::Tangent}, {"BINORMAL", gfx::VUsage::Binormal}, {"TESSFACTOR", gfx::VUsage::TessFactor},
    {"POSITIONT", gfx::VUsage::PositionT}, {"COLOR", gfx::VUsage::Color}, {"FOG", gfx::VUsage::Fog},
    {"DEPTH", gfx::VUsage::Depth}, {"SAMPLE", gfx::VUsage::Sample}};
  // The position in this list is the numeric VType value, so the order must not change. Entry 0 is
  // a blank that the search below skips.
  static const char* types[] = {"", "FLOAT1", "FLOAT2", "FLOAT3", "FLOAT4", "D3DCOLOR", "UBYTE4", "SHORT2", "SHORT4",
                                "UBYTE4N", "SHORT2N", "SHORT4N", "USHORT2N", "USHORT4N", "DEC3N", "FLOAT16_2", "FLOAT16_4"};
  while (t.kind != Token::End) {
    if (t.text != "layout") return error("expected 'layout'");
    LayoutDef l;
    l.line = t.line;
    next();
    l.name = t.text;
    next();
    if (t.text != "{") return error("expected '{'");
    next();
    // Elements are packed in the order written: each begins where the one before ends, so a
    // 12-byte first element puts the second at offset 12.
    uint16_t offset = 0;
    while (t.kind != Token::End && t.text != "}") {
      // An element is written as name, usage, type, usage index, for example "element pos POSITION
      // FLOAT3 0;".
      if (t.text == "element") {
        next();
        std::string name = t.text;
        next();
        std::string usage = t.text;
        next();
        std::string type = t.text;
        next();
        uint32_t index = uint32_t(std::atoi(t.text.c_str()));
        next();
        gfx::VertexElement e{0, offset, gfx::VType(0), gfx::VUsage::Position, uint8_t(index)};
        bool okU = false, okT = false;
        for (auto& u : usages) if (usage == u.first) { e.usage = u.second; okU = true; }
        for (int i = 1; i <= 16; ++i) if (type == types[i]) { e.type = gfx::VType(i); okT = true; }
        if (!okU) return error("unknown usage '" + usage + "'");
        if (!okT) return error("unknown element type '" + type + "'");
        offset = uint16_t(offset + gfx::VertexTypeSize(e.type));
        l.elementNames.push_back(name);
        l.elements.push_back(e);
      } else if (t.text == "variants") {
        next();
        // Takes names up to the first token that is not one, which must then be the semicolon
        // checked below.
        while (t.kind == Token::Ident) { l.variantNames.push_back(t.text); next(); }
      } else {
        return error("unexpected '" + t.text + "' in layout");
      }
      if (t.text != ";") return error("expected ';'");
      next();
    }
    if (t.text != "}") return error("expected '}'");
    next();
    if (l.elements.size() > gfx::kMaxVertexElements) return error("layout '" + l.name + "' has more than 15 elements");
    out->push_back(l);
  }
  return true;
}

namespace {

// Result of one variant. samplerBytes is indexed by texture slot and has 22 entries, so kSlotCount
// must not exceed that.
struct Built {
  Blob blob;
  std::vector<std::string> glsl;
  uint32_t samplerUseMask = 0;
  uint8_t samplerBytes[22] = {};
};

// Prepare runs once and checks whatever does not depend on the variant; BuildVariant then runs for
// each variant on the tables it filled. The parsed effect and the options are held by reference
// and must outlive the builder.
class EffectBuilder {
public:
  EffectBuilder(gfx::Device* device, const PEffect& e, const std::string& file, const CompileOptions& o,
                std::vector<std::string>* errors)
      : device_(device), e_(e), file_(file), opt_(o), errors_(errors) {}

  bool Prepare() {
    for (const PParam& p : e_.params) {
      ParamRec r;
      // The result needs no check, because the parser has already refused type names that ShapeOf
      // does not know.
      ShapeOf(p, &r);
      // Annotations of all parameters share one flat list, and a parameter owns a run of it. If
      // the first has two annotations, the second's run starts at 2.
      uint32_t first = uint32_t(annots_.size());
      for (const PAnnot& a : p.annots) {
        AnnotRec ar;
        std::string why;
        if (!MakeAnnot(a, &ar, &why)) return Fail(p.line, why);
        annots_.push_back(ar);
      }
      r.firstAnnot = first;
      r.nAnnots = uint32_t(p.annots.size());
      params_.push_back(r);
    }
    // names must be unique
    std::set<std::string> seen;
    for (const PParam& p : e_.params)
      if (!seen.insert(p.name).second) return Fail(p.line, "parameter '" + p.name + "' declared twice");
    // shared parameters against the global effect
    if (opt_.global) {
      // A shared value is set once for many effects, so its shape has to agree with the global
      // declaration. Only names present in both are compared; the semantic and the defaults may
      // differ.
      for (size_t i = 0; i < params_.size(); ++i) {
        if (!(params_[i].flags & ParamShared)) continue;
        for (const ParamRec& g : opt_.global->params)
          if (g.name == params_[i].name && (g.cls != params_[i].cls || g.type != params_[i].type || g.rows != params_[i].rows ||
                                            g.cols != params_[i].cols || g.elements != params_[i].elements))
            return Fail(e_.params[i].line, "shared parameter '" + params_[i].name + "' type differs from the global effect's");
      }
    }
    // texture link annotations and plugins
    for (size_t i = 0; i < e_.params.size(); ++i) {
      const PParam& p = e_.params[i];
      bool rid = false, ts = false, plugin = false;
      // Only the presence of these annotations counts here, not their values.
      for (const PAnnot& a : p.annots) { rid |= a.name == "rid"; ts |= a.name == "texturesampler"; plugin |= a.name == "plugin"; }
      if (rid && !ts) return Fail(p.line, "texture '" + p.name + "' has a 'rid' annotation without 'texturesampler'");
      // An empty plugin list in the options switches this check off.
      if (plugin && !opt_.plugins.empty() && std::find(opt_.plugins.begin(), opt_.plugins.end(), p.name) == opt_.plugins.end())
        return Fail(p.line, "'" + p.name + "' names no shader parameter plugin");
      // Shared parameters are left out, since these names become the shader's local parameters.
      // The set also puts them in name order.
      if (plugin && !p.shared) plugins_.insert(p.name);
    }
    if (plugins_.size() > 24) return Fail(e_.params.empty() ? 1 : e_.params[0].line, "more than 24 local parameters");
    // samplers
    for (const PSampler& s : e_.samplers) {
      int tp = -1;
      // Names are known to be unique by now, so at most one parameter matches.
      for (size_t i = 0; i < e_.params.size(); ++i)
        if (e_.params[i].name == s.texture) tp = int(i);
      if (tp < 0 || params_[size_t(tp)].type < ParamType::Texture)
        return Fail(s.line, "sampler '" + s.name + "' names no texture parameter '" + s.texture + "'");
      // A pass records its samplers as bits of a 32-bit mask indexed by sampler, so a 33rd would
      // have no bit.
      if (samplers_.size() == 32) return Fail(s.line, "more than 32 samplers");
      SamplerRec sr;
      sr.name = s.name;
      sr.textureParam = uint32_t(tp);
      sr.kind = s.kind == "samplerCUBE" ? 1 : s.kind == "sampler3D" ? 2 : 0;
      for (auto& st : s.states) {
        const StateName* sn = FindState(kSamplerStates, st.first);
        uint32_t v = 0;
        if (!sn) return Fail(s.line, "unknown sampler state '" + st.first + "'");
        if (!ParseStateValue(sn->kind, st.second, &v)) return Fail(s.line, "bad value '" + st.second + "' for " + st.first);
        sr.states.push_back({sn->id, v});
      }
      samplers_.push_back(sr);
    }
    // techniques
    const PTech* def = nullptr;
    // The engine-facing technique is found by this fixed name, and it must have at least one pass.
    for (const PTech& t : e_.techniques) if (t.name == "defaultshader") def = &t;
    if (!def) return Fail(1, "effect '" + e_.name + "' has no technique \"defaultshader\"");
    if (def->passes.empty()) return Fail(def->line, "technique \"defaultshader\" has no pass 0");
    for (const PTech& t : e_.techniques)
      for (const PPass& p : t.passes) {
        if (!FindGlsl("vertex", p.vs)) return Fail(p.line, "pass '" + p.name + "' names no vertex block '" + p.vs + "'");
        if (!FindGlsl("fragment", p.fs)) return Fail(p.line, "pass '" + p.name + "' names no fragment block '" + p.fs + "'");
        // Checks each state even if its "when" group applies to no variant. BuildVariant relies on
        // this when it uses the lookup and the parsed value without testing them.
        for (auto& st : p.states) {
          const StateName* sn = FindState(kRenderStates, st.state);
          if (!sn) return Fail(p.line, "unknown render state '" + st.state + "'");
          uint32_t v;
          if (!ParseStateValue(sn->kind, st.value, &v)) return Fail(p.line, "bad value '" + st.value + "' for " + st.state);
        }
      }
    return true;
  }

  // The stage is part of the key, so a vertex and a fragment block may share a name. The pointer
  // refers into the parsed effect.
  const PGlsl* FindGlsl(const char* stage, const std::string& name) const {
    for (const PGlsl& g : e_.glsl) if (g.stage == stage && g.name == name) return &g;
    return nullptr;
  }

  bool Fail(int line, const std::string& text) {
    errors_->push_back(Err(file_, line, text));
    return false;
  }

  // Generates one stage. regs == nullptr: probe form with default-block uniforms and every sampler.
  std::string Generate(const Variant& v, const PPass& pass, gfx::Stage stage, const std::vector<int>* regs,
                       const std::vector<int>* samplerRegs) const {
    // The order below matters: macros come first so that later text can test them, then inputs,
    // parameters, samplers and varyings, so that the common and stage blocks find what they use
    // already declared.
    std::string s = gfx::StageProlog(stage);
    if (v.layout) {
      // A layout with a second texture coordinate set gives HAS_TEXCOORD1, which source can test
      // before touching a_TEXCOORD1.
      for (const gfx::VertexElement& el : v.layout->elements)
        s += std::string("#define HAS_") + UsageName(el.usage) + std::to_string(el.usageIndex) + " 1\n";
      for (const std::string& n : v.layout->variantNames) s += "#define LAYOUT_" + n + " 1\n";
    }
    for (auto& d : v.defines) s += "#define " + d.first + " " + d.second + "\n";
    for (uint32_t b = 0; b < kSlotCount; ++b)
      if ((v.mask >> b) & 1) s += std::string("#define SLOT_") + SlotName(b) + " 1\n";
    if (stage == gfx::Stage::Vertex && v.layout) {
      for (const gfx::VertexElement& el : v.layout->elements) {
        int loc = gfx::AttributeLocation(el.usage, el.usageIndex);
        // Positions are declared vec4 whatever the stored type; OpenGL fills missing components
        // with 0 and the fourth with 1.
        std::string ty = el.usage == gfx::VUsage::Position ? "vec4" : gfx::AttributeGlslType(el.type);
        s += "layout(location = " + std::to_string(loc) + ") in " + ty + " a_" + UsageName(el.usage) +
             std::to_string(el.usageIndex) + ";\n";
      }
    }
    // parameters
    std::string block;
    for (size_t i = 0; i < params_.size(); ++i) {
      const ParamRec& p = params_[i];
      // Textures take no registers and are reached through the samplers declared below.
      if (p.type >= ParamType::Texture) continue;
      bool rowMajor;
      std::string ty = GlslType(p, &rowMajor);
      std::string arr = p.elements ? "[" + std::to_string(p.elements) + "]" : "";
      // the probe form, and parameters this stage does not use (dead code may still name them)
      if (!regs || (*regs)[i] < 0) {
        s += "uniform " + ty + " " + p.name + arr + ";\n";
      } else {
        // A register is 16 bytes, so register 5 sits at offset 80. Explicit offsets tie the block
        // to the registers recorded in the blob rather than to the order of its members.
        block += "  layout(offset = " + std::to_string(16 * (*regs)[i]) + (rowMajor ? ", row_major" : "") + ") " + ty +
                 " " + p.name + arr + ";\n";
      }
    }
    // Each stage has its own block and binding, because the two number their registers
    // independently. With no used parameter the block is omitted, as GLSL does not allow an empty
    // one.
    if (!block.empty()) {
      bool vs = stage == gfx::Stage::Vertex;
      s += std::string("layout(std140, binding = ") + (vs ? "0" : "1") + ") uniform " + (vs ? "_VsRegs" : "_PsRegs") +
           " {\n" + block + "};\n";
    }
    for (size_t i = 0; i < samplers_.size(); ++i) {
      const char* ty = samplers_[i].kind == 1 ? "samplerCube" : samplers_[i].kind == 2 ? "sampler3D" : "sampler2D";
      if (!samplerRegs || (*samplerRegs)[i] < 0) s += std::string("uniform ") + ty + " " + samplers_[i].name + ";\n";
      else
        s += "layout(binding = " + std::to_string((*samplerRegs)[i]) + ") uniform " + ty + " " + samplers_[i].name + ";\n";
    }
    // Both stages number the varyings by declaration order, so the output and input of one name
    // meet at the same location.
    for (size_t i = 0; i < e_.varyings.size(); ++i)
      s += "layout(location = " + std::to_string(i) + ") " + (stage == gfx::Stage::Vertex ? "out " : "in ") +
           e_.varyings[i].first + " " + e_.varyings[i].second + ";\n";
    // The #line directives make the GLSL compiler count in lines of the effect file; LogLine
    // depends on that to point errors at the source.
    for (const PGlsl& g : e_.glsl)
      if (g.stage == "common") s += "#line " + std::to_string(g.line) + "\n" + g.code + "\n";
    const PGlsl* user = FindGlsl(stage == gfx::Stage::Vertex ? "vertex" : "fragment", stage == gfx::Stage::Vertex ? pass.vs : pass.fs);
    static const std::regex mainRe("\\bvoid\\s+main\\s*\\(");
    // The block's own main is renamed so that the stage epilog can supply the real entry point
    // around it. The word boundaries keep longer names that end in void from matching.
    std::string code = std::regex_replace(user->code, mainRe, "void _user_main(");
    s += "#line " + std::to_string(user->line) + "\n" + code + "\n";
    // A plain text search in the fragment block itself; a mention of the name in a common block
    // does not count.
    bool hasOut = stage == gfx::Stage::Fragment && code.find("o_Color0") != std::string::npos;
    s += gfx::StageEpilog(stage, hasOut ? "o_Color0" : nullptr);
    return s;
  }

  // Works in two rounds. The probe compiles every stage with loose uniforms to learn which names
  // are active; registers are then assigned from that, and the stages are generated again with
  // fixed offsets and bindings. The final text is what goes into the blob.
  bool BuildVariant(const Variant& v, Built* out) {
    // probe: which parameters and samplers each stage of each pass uses
    struct Use { std::set<std::string> vs, fs; };
    // Indexed by technique, then pass, in the order of the parsed effect; the final round looks
    // passes up by the same indices.
    std::vector<std::vector<Use>> uses(e_.techniques.size());
    std::string where = "(layout '" + (v.layout ? v.layout->name : std::string()) + "', mask 0x" + Hex(v.mask) + DefText(v) + ")";
    for (size_t t = 0; t < e_.techniques.size(); ++t)
      for (const PPass& pass : e_.techniques[t].passes) {
        Use u;
        for (int st = 0; st < 2; ++st) {
          gfx::Stage stage = st == 0 ? gfx::Stage::Vertex : gfx::Stage::Fragment;
          std::string src = Generate(v, pass, stage, nullptr, nullptr);
          std::string log;
          gfx::Program* prog = nullptr;
          // Source errors normally surface here, in the probe. The message carries the layout,
          // mask and defines, as the same line may compile in other variants.
          if (device_->CreateProgram(stage, src.c_str(), &prog, &log) != gfx::Result::Ok) {
            int line = LogLine(log);
            return Fail(line ? line : pass.line, "effect '" + e_.name + "' technique '" + e_.techniques[t].name + "' pass '" +
                        pass.name + "' " + (st == 0 ? "vertex" : "fragment") + " stage " + where + ": " + Errors(log));
          }
          (st == 0 ? u.vs : u.fs) = gfx::ActiveUniformNames(prog);
          // Only the names are needed, so the probe program is dropped at once.
          prog->Release();
        }
        uses[t].push_back(u);
      }
    // registers in declaration order, per stage
    std::vector<int> vsReg(params_.size(), -1), psReg(params_.size(), -1);
    // Each stage counts on its own, so one parameter can have different registers in the two. If
    // the vertex stage uses a float4x4 and then a float, they get registers 0 to 3 and 4.
    uint32_t vsNext = 0, psNext = 0;
    Blob& b = out->blob;
    b.name = e_.name;
    b.params = params_;
    b.annots = annots_;
    for (size_t i = 0; i < params_.size(); ++i) {
      ParamRec& p = b.params[i];
      if (p.type >= ParamType::Texture) continue;
      bool inVs = false, inFs = false, inDefault = false;
      // Usage is merged over every pass of every technique, so the register assignment is the same
      // throughout the variant and can be stored once per parameter.
      for (size_t t = 0; t < uses.size(); ++t)
        for (const Use& u : uses[t]) {
          bool a = u.vs.count(p.name), c = u.fs.count(p.name);
          inVs |= a;
          inFs |= c;
          // ParamUsed on a numeric parameter reflects the default technique alone, though
          // registers are given for use in other techniques as well.
          if (e_.techniques[t].name == "defaultshader") inDefault |= a || c;
        }
      if (inVs) { vsReg[i] = int(vsNext); p.vsRegStart = vsNext; p.vsRegCount = p.RegCount(); vsNext += p.RegCount(); }
      if (inFs) { psReg[i] = int(psNext); p.psRegStart = psNext; p.psRegCount = p.RegCount(); psNext += p.RegCount(); }
      if (inDefault) p.flags |= ParamUsed;
    }
    if (vsNext > gfx::kRegisterCount) return Fail(1, "effect '" + e_.name + "' " + where + " needs " + std::to_string(vsNext) + " vertex registers (512 available)");
    if (psNext > gfx::kRegisterCount) return Fail(1, "effect '" + e_.name + "' " + where + " needs " + std::to_string(psNext) + " fragment registers (512 available)");
    std::vector<int> smpReg(samplers_.size(), -1);
    uint32_t sNext = 0;
    for (size_t s = 0; s < samplers_.size(); ++s) {
      bool used = false;
      // Like parameters, samplers are judged over all passes, and the used ones get consecutive
      // registers shared by both stages.
      for (auto& tu : uses) for (const Use& u : tu) used |= u.vs.count(samplers_[s].name) || u.fs.count(samplers_[s].name);
      if (used) smpReg[s] = int(sNext++);
    }
    // Besides the reader's limit of 16, this keeps a register within the four bits it gets in
    // samplerBytes.
    if (sNext > 16) return Fail(1, "effect '" + e_.name + "' " + where + " uses more than 16 samplers");
    b.samplers = samplers_;
    // An unused sampler also records 0, so the register alone does not show use; samplerMask in
    // the passes does.
    for (size_t s = 0; s < samplers_.size(); ++s) b.samplers[s].reg = smpReg[s] < 0 ? 0 : uint32_t(smpReg[s]);
    for (size_t s = 0; s < samplers_.size(); ++s) {
      const ParamRec& tp = b.params[samplers_[s].textureParam];
      if (smpReg[s] >= 0) b.params[samplers_[s].textureParam].flags |= ParamUsed;
      (void)tp;
    }
    // sampler bytes: per slot, the first and second used sampler reading it
    uint32_t useMask = 0;
    // A sampler belongs to a slot when its texture parameter bears the slot's name.
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
      std::vector<int> regsOfSlot;
      for (size_t s = 0; s < samplers_.size(); ++s)
        if (smpReg[s] >= 0 && b.params[samplers_[s].textureParam].name == SlotName(slot)) regsOfSlot.push_back(smpReg[s]);
      if (regsOfSlot.size() > 2)
        return Fail(e_.samplers.empty() ? 1 : e_.samplers[0].line, std::string("texture slot '") + SlotName(slot) + "' is sampled by more than two samplers");
      if (!regsOfSlot.empty()) {
        useMask |= 1u << slot;
        // The first register goes in the low half, the second in the high half: 2 and 5 give 0x52.
        // Registers rise with sampler order, so a second one is at least 1 and a zero high half
        // means there is none.
        out->samplerBytes[slot] = uint8_t(regsOfSlot[0] | (regsOfSlot.size() > 1 ? regsOfSlot[1] << 4 : 0));
      }
    }
    out->samplerUseMask = useMask;
    if (__builtin_popcount(useMask) > 16) return Fail(1, "effect '" + e_.name + "' " + where + " binds more than 16 textures");
    // Counts local plugin parameters that got registers in this variant. A parameter used by both
    // stages counts once.
    uint32_t pluginBindings = 0;
    for (const ParamRec& p : b.params)
      if (!(p.flags & ParamShared) && plugins_.count(p.name) && (p.vsRegCount || p.psRegCount)) ++pluginBindings;
    if (pluginBindings > 12) return Fail(1, "effect '" + e_.name + "' " + where + " has more than 12 plugin bindings");
    // final stages, deduplicated by text
    for (size_t t = 0; t < e_.techniques.size(); ++t) {
      TechRec tr;
      tr.name = e_.techniques[t].name;
      for (size_t pi = 0; pi < e_.techniques[t].passes.size(); ++pi) {
        const PPass& pass = e_.techniques[t].passes[pi];
        PassRec pr;
        pr.name = pass.name;
        for (auto& st : pass.states) {
          // A conditional state is kept when the variant's set names the define, whatever its
          // value, so DEFINE=0 applies it too.
          if (!st.condition.empty() &&
              std::none_of(v.defines.begin(), v.defines.end(), [&](const auto& d) { return d.first == st.condition; }))
            continue;
          const StateName* sn = FindState(kRenderStates, st.state);
          uint32_t val = 0;
          ParseStateValue(sn->kind, st.value, &val);
          pr.states.push_back({sn->id, val});
        }
        // Bits are sampler indices, not registers, and here use is judged for this pass alone.
        for (size_t s = 0; s < samplers_.size(); ++s)
          if (smpReg[s] >= 0 && (uses[t][pi].vs.count(samplers_[s].name) || uses[t][pi].fs.count(samplers_[s].name)))
            pr.samplerMask |= 1u << s;
        gfx::Program* progs[2] = {nullptr, nullptr};
        // Skips null entries, so it also serves when the second stage fails after the first was
        // created.
        auto release = [&] { for (gfx::Program* p : progs) if (p) p->Release(); };
        for (int st = 0; st < 2; ++st) {
          gfx::Stage stage = st == 0 ? gfx::Stage::Vertex : gfx::Stage::Fragment;
          std::string src = Generate(v, pass, stage, st == 0 ? &vsReg : &psReg, &smpReg);
          std::string log;
          if (device_->CreateProgram(stage, src.c_str(), &progs[st], &log) != gfx::Result::Ok) {
            int line = LogLine(log);
            release();
            return Fail(line ? line : pass.line, "effect '" + e_.name + "' technique '" + tr.name + "' pass '" + pass.name +
                        "' " + (st == 0 ? "vertex" : "fragment") + " stage " + where + ": " + Errors(log));
          }
          uint32_t idx = ~0u;
          // Passes that generate identical text share one code record. The comparison is on the
          // full text, so a hash collision cannot merge two different stages.
          for (uint32_t c = 0; c < b.code.size(); ++c)
            if (b.code[c].glsl == src) idx = c;
          if (idx == ~0u) {
            idx = uint32_t(b.code.size());
            b.code.push_back({uint32_t(st), HashText(src), src});
            out->glsl.push_back(src);
          }
          (st == 0 ? pr.vsCode : pr.fsCode) = idx;
        }
        // the stages must work together
        std::string plog;
        // Compiling each stage alone does not show a mismatch between them, such as differing
        // varyings, so the pair is tested too. Both programs must still be alive for this.
        bool valid = gfx::StagesLink(progs[0], progs[1], &plog);
        release();
        if (!valid) return Fail(pass.line, "effect '" + e_.name + "' pass '" + pass.name + "' " + where + ": stages do not link: " + plog);
        tr.passes.push_back(pr);
      }
      b.techniques.push_back(tr);
    }
    return true;
  }

  static std::string Hex(uint32_t v) { char b[16]; std::snprintf(b, sizeof(b), "%x", v); return b; }
  // Gives text like ", A=1, B=2", ready to follow the mask in an error message.
  static std::string DefText(const Variant& v) {
    std::string s;
    for (auto& d : v.defines) s += ", " + d.first + "=" + d.second;
    return s;
  }

  const std::set<std::string>& plugins() const { return plugins_; }
  const std::vector<ParamRec>& params() const { return params_; }

private:
  gfx::Device* device_;
  const PEffect& e_;
  std::string file_;
  const CompileOptions& opt_;
  std::vector<std::string>* errors_;
  std::vector<ParamRec> params_;
  std::vector<AnnotRec> annots_;
  std::vector<SamplerRec> samplers_;
  std::set<std::string> plugins_;
};

}  // namespace

// Builds the text whose hash identifies a vertex layout. It goes through VertexLayoutKeyText with
// the same kind of parts the engine's vertex formats use, so changing a part here changes the
// keys.
std::string LayoutKeyText(const LayoutDef& layout) {
  const char* variants[kVertexFormatVariants] = {};
  // A layout that lists no variants gets this one name. Names beyond kVertexFormatVariants are
  // ignored, and unfilled places stay null.
  if (layout.variantNames.empty()) variants[0] = "_transform_normal";
  for (size_t i = 0; i < layout.variantNames.size() && i < size_t(kVertexFormatVariants); ++i)
    variants[i] = layout.variantNames[i].c_str();
  // The parts hold pointers into the layout's own strings, so the layout must stay unchanged until
  // the call returns. The usage is passed one higher than its enum value.
  std::vector<TVertexKeyPart> parts;
  for (size_t i = 0; i < layout.elements.size(); ++i)
    parts.push_back({i < layout.elementNames.size() ? layout.elementNames[i].c_str() : "",
                     int32_t(layout.elements[i].usage) + 1, int32_t(layout.elements[i].type),
                     int32_t(layout.elements[i].usageIndex)});
  return VertexLayoutKeyText(variants, parts.data(), int(parts.size()));
}

uint32_t LayoutKey(const LayoutDef& layout) { return uint32_t(NameHash(LayoutKeyText(layout).c_str())); }

// Parses, prepares once, then builds each variant and appends it to *out. It stops at the first
// failure, leaving *out partly filled, and it expects *out to be empty at the start, because blob
// indices are used as program indices.
bool Compiler::CompileShader(const std::string& text, const std::string& file, const CompileOptions& options,
                             ShaderOutput* out, std::vector<std::string>* errors) {
  PEffect e;
  if (!Parser(text, file, errors).Parse(&e)) return false;
  // Variants are compiled on the real device, so nothing past parsing can be done without it or
  // from another thread.
  if (!device_ || !device_->OnRenderThread()) {
    errors->push_back(Err(file, 1, "the effect compiler needs the device's render thread"));
    return false;
  }
  EffectBuilder builder(device_, e, file, options, errors);
  if (!builder.Prepare()) return false;
  out->name = e.name;
  // Local parameters carry the same flag value that CompileGlobal sets for parameters with a
  // plugin annotation.
  for (const std::string& p : builder.plugins()) out->locals.push_back({p, 0x2});
  // the variant matrix: layouts x define sets x masks
  std::vector<const LayoutDef*> layouts;
  if (e.layouts.empty()) {
    errors->push_back(Err(file, e.variantsLine ? e.variantsLine : 1, "effect '" + e.name + "' lists no layouts in its variants"));
    return false;
  }
  for (const std::string& n : e.layouts) {
    const LayoutDef* found = nullptr;
    // Does not stop at a match, so of two layouts with one name the later is used.
    for (const LayoutDef& l : options.layouts) if (l.name == n) found = &l;
    if (!found) {
      errors->push_back(Err(file, e.variantsLine, "unknown layout '" + n + "'"));
      return false;
    }
    // Generate writes the location into the source, so a usage without one has to be refused
    // before that.
    for (const gfx::VertexElement& el : found->elements)
      if (gfx::AttributeLocation(el.usage, el.usageIndex) < 0) {
        errors->push_back(Err(file, e.variantsLine, std::string("layout '") + n + "' has usage " + UsageName(el.usage) +
                                                        std::to_string(el.usageIndex) + " without an attribute location"));
        return false;
      }
    layouts.push_back(found);
  }
  // A missing list counts as one empty set, and missing masks as the single mask 0, so the product
  // never collapses to nothing. Two layouts, three sets and four masks make 24 programs.
  auto defineSets = e.defines.empty() ? std::vector<std::vector<std::pair<std::string, std::string>>>{{}} : e.defines;
  for (auto& d : defineSets)
    if (d.size() > 8) {
      errors->push_back(Err(file, e.variantsLine, "a define set has more than 8 defines"));
      return false;
    }
  auto masks = e.masks.empty() ? std::vector<uint32_t>{0} : e.masks;
  std::vector<std::vector<uint8_t>> blobs;
  for (const LayoutDef* l : layouts)
    for (auto& defs : defineSets)
      for (uint32_t mask : masks) {
        Variant v{l, defs, mask};
        Built built;
        if (!builder.BuildVariant(v, &built)) return false;
        ProgramOutput po;
        po.layout = l->name;
        po.layoutKeyText = LayoutKeyText(*l);
        po.layoutKey = uint32_t(NameHash(po.layoutKeyText.c_str()));
        po.defines = defs;
        // the engine keeps a shader's defines sorted by the signed hash of their names
        std::stable_sort(po.defines.begin(), po.defines.end(), [](const auto& a, const auto& b) {
          return NameHash(a.first.c_str()) < NameHash(b.first.c_str());
        });
        // Built after sorting, so two sets with the same defines in different order give the same
        // text and key, such as "A=1|B=2|". The generated source keeps the order of the effect
        // file instead.
        for (auto& d : po.defines) po.definesText += d.first + "=" + d.second + "|";
        po.definesKey = uint32_t(NameHash(po.definesText.c_str()));
        po.textureMask = mask;
        po.samplerUseMask = built.samplerUseMask;
        std::memcpy(po.samplerBytes, built.samplerBytes, 22);
        po.glsl = built.glsl;
        std::vector<uint8_t> bytes = WriteBlob(built.blob);
        int same = -1;
        // Entries of size 0 are references themselves and are skipped, so a reference leads
        // straight to a program that owns its bytes.
        for (size_t k = 0; k < blobs.size(); ++k)
          if (out->programs[k].size != 0 && blobs[k] == bytes) { same = int(k); break; }
        if (same >= 0) {
          // With size 0, offset is the index of the program whose blob is identical; otherwise it
          // is a byte position in the code area. If program 3 equals program 1, it stores offset
          // 1, size 0.
          po.offset = uint32_t(same);
          po.size = 0;
        } else {
          po.offset = uint32_t(out->code.size());
          po.size = uint32_t(bytes.size());
          out->code.insert(out->code.end(), bytes.begin(), bytes.end());
        }
        // Pushed for references as well, to keep blobs and out->programs in step.
        blobs.push_back(std::move(bytes));
        out->programs.push_back(std::move(po));
      }
  return true;
}

// Needs no device, since there is no GLSL to compile: the result is the parameter list with its
// annotations. As with shaders, *out may be partly filled when this returns false.
bool Compiler::CompileGlobal(const std::string& text, const std::string& file, GlobalOutput* out,
                             std::vector<std::string>* errors) {
  PEffect e;
  if (!Parser(text, file, errors).Parse(&e)) return false;
  Blob b;
  b.name = e.name;
  uint32_t shared = 0;
  for (const PParam& p : e.params) {
    ParamRec r;
    ShapeOf(p, &r);
    if (!p.shared) {
      errors->push_back(Err(file, p.line, "the global effect declares only shared parameters ('" + p.name + "')"));
      return false;
    }
    // Same scheme as in Prepare: the run starts at the current end of the flat list, so it must be
    // set before this parameter's annotations are added.
    r.firstAnnot = uint32_t(b.annots.size());
    r.nAnnots = uint32_t(p.annots.size());
    uint32_t flags = 0;
    for (const PAnnot& a : p.annots) {
      AnnotRec ar;
      std::string why;
      if (!MakeAnnot(a, &ar, &why)) {
        errors->push_back(Err(file, p.line, why));
        return false;
      }
      if (a.name == "plugin") flags |= 0x2;
      b.annots.push_back(ar);
    }
    b.params.push_back(r);
    out->parameters.push_back({p.name, flags});
    ++shared;
  }
  if (shared > 32) {
    errors->push_back(Err(file, 1, "the global effect declares " + std::to_string(shared) + " parameters (32 allowed)"));
    return false;
  }
  // one empty pass: a global effect only holds parameters
  TechRec t;
  t.name = "defaultshader";
  // ~0u for both stages is what ReadBlob accepts as a pass without code.
  t.passes.push_back(PassRec{"p0", ~0u, ~0u, {}, 0});
  b.techniques.push_back(t);
  out->blob = WriteBlob(b);
  // The unserialised form is kept too; it is of the type that Prepare compares shared parameters
  // against.
  out->shapes = b;
  return true;
}

// ------------------------------------------------------------------------------------------------------------------
namespace {
// Writes the low byte first whatever the host's byte order, so 0x31434645 appears as 45 46 43 31.
void PutU(std::vector<uint8_t>& o, uint32_t v) { for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i))); }
// Length first, no terminator, then zeros up to a multiple of four in the output so far. "abcde"
// at an aligned position takes 4 + 5 + 3 = 12 bytes. The stored length excludes the padding.
void PutS(std::vector<uint8_t>& o, const std::string& s) {
  PutU(o, uint32_t(s.size()));
  o.insert(o.end(), s.begin(), s.end());
  while (o.size() % 4) o.push_back(0);
}
}  // namespace

// Fields have no tags, so a reader must take them in exactly this order. Blobs follow in one area
// at the end, and the program offsets count from its start.
std::vector<uint8_t> WriteShaderFile(const ShaderOutput& s) {
  std::vector<uint8_t> o;
  PutU(o, 0x31434645);   // 'EFC1'
  PutS(o, s.name);
  PutU(o, uint32_t(s.locals.size()));
  for (auto& l : s.locals) { PutS(o, l.name); PutU(o, l.flags); }
  PutU(o, uint32_t(s.programs.size()));
  for (auto& p : s.programs) {
    PutS(o, p.layout);
    PutS(o, p.definesText);
    PutU(o, p.layoutKey);
    PutU(o, p.definesKey);
    PutU(o, p.textureMask);
    PutU(o, p.samplerUseMask);
    PutU(o, p.offset);
    PutU(o, p.size);
    // The 22 bytes and the two zeros make 24, which keeps the next record aligned to four.
    o.insert(o.end(), p.samplerBytes, p.samplerBytes + 22);
    o.push_back(0);
    o.push_back(0);
  }
  PutU(o, uint32_t(s.code.size()));
  o.insert(o.end(), s.code.begin(), s.code.end());
  return o;
}

// The same style of container for the global effect: names and flags first, then the size and
// bytes of its single blob.
std::vector<uint8_t> WriteGlobalFile(const GlobalOutput& g) {
  std::vector<uint8_t> o;
  PutU(o, 0x31474645);   // 'EFG1'
  PutU(o, uint32_t(g.parameters.size()));
  for (auto& p : g.parameters) { PutS(o, p.name); PutU(o, p.flags); }
  PutU(o, uint32_t(g.blob.size()));
  o.insert(o.end(), g.blob.begin(), g.blob.end());
  return o;
}

}  // namespace fx
