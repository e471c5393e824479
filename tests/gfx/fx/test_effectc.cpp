// The effectc tool: files in, program records and blobs out, "file:line: error:" lines and exit code 1 on errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <sstream>
#include <string>

namespace {

// Runs the effectc program through the shell and judges it by its exit code, its captured output
// and the files it leaves. Sources are written to the test's temporary directory, then a good and
// a broken effect are compiled with the same options. A global effect build and a call without
// arguments follow.
std::string Tool() { return EFFECTC_PATH; }
// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the tool runs.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
// Binary mode keeps blob bytes unchanged; a file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) { std::ifstream f(path, std::ios::binary); std::stringstream s; s << f.rdbuf(); return s.str(); }

TEST(GfxEffectc, CompilesAndReportsErrors) {
  std::string dir = ::testing::TempDir();
  Write(dir + "layouts.def", "layout canvas { element P POSITION FLOAT4 0; element C COLOR D3DCOLOR 0; }\n");
  Write(dir + "global.effect", "effect global;\nshared float4 CanvasColor = { 1, 1, 1, 1 };\n");
  std::string good =
      "effect Shader_flat;\nshared float4 CanvasColor;\nvaryings { vec4 v_Col; }\n"
      "glsl vertex vs { void main() { gl_Position = a_POSITION0; v_Col = a_COLOR0; } }\n"
      "glsl fragment fs { layout(location = 0) out vec4 o_Color0; void main() { o_Color0 = v_Col * CanvasColor; } }\n"
      "technique defaultshader { pass p0 { vertex = vs; fragment = fs; } }\n"
      "variants { layouts = { canvas }; }\n";
  Write(dir + "good.effect", good);
  std::string bad = good;
  bad.replace(bad.find("o_Color0 = v_Col"), 16, "o_Color0 = nope");
  Write(dir + "bad.effect", bad);
  std::string base = Tool() + " --layouts " + dir + "layouts.def --global " + dir + "global.effect -o ";
  int rc = std::system((base + dir + "good.fxo " + dir + "good.effect > " + dir + "out.txt 2>&1").c_str());
  // std::system returns a wait status, from which WEXITSTATUS takes the exit code.
  EXPECT_EQ(WEXITSTATUS(rc), 0) << Read(dir + "out.txt");
  std::string fxo = Read(dir + "good.fxo");
  ASSERT_GE(fxo.size(), 4u);
  EXPECT_EQ(fxo.substr(0, 4), "EFC1");
  EXPECT_NE(fxo.find("EFB1"), std::string::npos) << "the code block holds the effect blob";
  rc = std::system((base + dir + "bad.fxo " + dir + "bad.effect > " + dir + "err.txt 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  std::string err = Read(dir + "err.txt");
  EXPECT_NE(err.find(dir + "bad.effect:5: error: effect 'Shader_flat' technique 'defaultshader' pass 'p0' fragment stage"), std::string::npos) << err;
  rc = std::system((Tool() + " --make-global -o " + dir + "global.fxg " + dir + "global.effect > " + dir + "out.txt 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 0) << Read(dir + "out.txt");
  EXPECT_EQ(Read(dir + "global.fxg").substr(0, 4), "EFG1");
  rc = std::system((Tool() + " > " + dir + "out.txt 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 2) << "usage";
}

}  // namespace
