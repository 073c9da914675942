// The shader path on the GL back end: HLSL compiled by our compiler library, drawn with constants
// set by register, cached, loaded from the cache without the library, and rebuilt while running.
// Sections: file helpers, the fixture, compiling and the cache, reloading, linking, reloading edge cases,
// definitions and draw paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <string>
#include <vector>
#include "engine/d3d_misc.h"
#include "engine/d3d_render.h"
#include "engine/d3d_shaders.h"
#include "engine/d3d_vbuf.h"
#include "engine/dynVBWriter.h"
#include "engine/log.h"
#include "engine/sysUtils.h"
#include "render_gl_env.h"
#include "tests/tools/testFolders.h"

namespace {
// ---- file helpers

std::string folder;

// Reads the whole file in 4096-byte chunks and returns an empty string when it cannot be opened,
// so a missing file and an empty one look the same to callers.
std::string slurp(const std::string& p) {
  FILE* f = fopen(p.c_str(), "rb");
  std::string s;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}
// Truncates the file and writes the string in one call; the fixture uses it to copy the test
// sources and the tests use it to edit or restore them.
void spit(const std::string& p, const std::string& s) {
  FILE* f = fopen(p.c_str(), "wb");
  fwrite(s.data(), 1, s.size(), f);
  fclose(f);
}
// Sets both the access and modification times to t. Tests use it to make a source newer than its
// cache, and afterwards to push an edited file back into the past so it stays older than caches
// written later.
void set_mtime(const std::string& p, time_t t) {
  struct utimbuf u = {t, t};
  utime(p.c_str(), &u);
}

// ---- the fixture

class RenderGlShader : public ::testing::Test {
 protected:
  // Runs once for the suite. It opens a 64 x 48 back buffer, which is the width behind every px[y
  // * 64 + x] index below. It copies the sources into a fresh scratch folder so tests can edit
  // them, and links the compiler library in so one test can rename it away and back.
  static void SetUpTestSuite() {
    ASSERT_TRUE(render_gl_open(64, 48));
    folder = make_scratch_folder("ascenda_shader_") + "/";
    spit(folder + "quad.sh", slurp(RENDER_TEST_DATA_DIR "/quad.sh"));
    spit(folder + "common.inc", slurp(RENDER_TEST_DATA_DIR "/common.inc"));
    spit(folder + "postfx.sh", slurp(RENDER_TEST_DATA_DIR "/postfx.sh"));
    spit(folder + "instanced.sh", slurp(RENDER_TEST_DATA_DIR "/instanced.sh"));
    symlink(RENDER_BIN_DIR "/d3dcompiler_43.dll", (folder + "d3dcompiler_43.dll").c_str());
  }
  // Points app_path at the scratch folder so shader names and "cache/" resolve there. It then
  // closes every shader and loads the compiler again, so no Shader record or missing library
  // carries over from an earlier test.
  void SetUp() override {
    snprintf(app_path, sizeof(app_path), "%s", folder.c_str());
    close_shaders();
    load_shader_compiler();
    ASSERT_TRUE(shader_compiler_available());
  }
  void TearDown() override { close_shaders(); }

  // Draws the test quad with the shader and returns the back buffer.
  std::vector<D3dColor> draw_quad(Shader* s) {
    // The whole draw sits inside one scene, and the back buffer is read before EndScene.
    d3d->BeginScene();
    set_back_buffer_target();
    set_blend_none();
    set_cull_mode(0);
    clear_view(0xFF000000);
    // Position is 16 bytes of float4, the colour sits at offset 16 and the texcoord at offset 20,
    // matching struct V and its 28-byte stride.
    static const VertexElement els[] = {{0, 0, VE_FLOAT4, VU_POSITION, 0},
                                        {16, 0, VE_D3DCOLOR, VU_COLOR, 0},
                                        {20, 0, VE_FLOAT2, VU_TEXCOORD, 0},
                                        VE_END};
    set_vertex_decl(get_vertex_decl(els));
    // A 1 x 1 texel 0xFF40C080 on sampler 1. With tint's green of 0.5 set below, it gives
    // expect_quad's colour: 0xC0 (192) * 0.5 = 0x60 (96), giving 0xFF406080.
    Texture* t = create_managed_texture(1, 1);
    int pitch;
    *(D3dColor*)lock_texture(t, &pitch, false) = 0xFF40C080;
    unlock_texture(t);
    set_texture(1, t);
    set_shader(s);
    // Row-major xform moves x by +0.5; column-major xform2 (registers hold columns) moves y by +0.25.
    float xform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    float xform2[16] = {1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1, 0, 0, 0, 0, 1};
    // Each matrix takes four float4 registers: xform fills 0 to 3 and xform2 fills 4 to 7.
    set_vs_consts(0, xform, 4);
    set_vs_consts(4, xform2, 4);
    float tint[4] = {1, 0.5f, 1, 1};
    set_ps_consts(2, tint, 1);
    struct V {
      float x, y, z, w;
      D3dColor c;
      float u, v;
    } q[4] = {{-1, 1, 0, 1, 0xFFFFFFFF, 0, 0},
              {0, 1, 0, 1, 0xFFFFFFFF, 1, 0},
              {-1, 0, 0, 1, 0xFFFFFFFF, 0, 1},
              {0, 0, 0, 1, 0xFFFFFFFF, 1, 1}};
    // The four strip vertices make two triangles covering x -1..0 and y 0..1 in clip space, before
    // the shader's shifts.
    d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
    std::vector<D3dColor> px = read_back_buffer();
    // Unbinds the shader and texture before the texture is destroyed, so later draws start with
    // nothing bound.
    set_shader(nullptr);
    d3d->SetTexture(1, nullptr);
    destroy_texture(t);
    d3d->EndScene();
    return px;
  }
};

// The quad spans x -1..0, shifted +0.5 to -0.5..0.5, which is columns 16 to 47 of 64. It spans y
// 0..1, shifted +0.25 to 0.25..1.25 and clipped at the top, which is rows 0 to 17 of 48. So
// columns 15 and 48 and row 18 must stay black.
void expect_quad(const std::vector<D3dColor>& px) {
  const D3dColor want = 0xFF406080;
  EXPECT_EQ(px[0 * 64 + 16], want);
  EXPECT_EQ(px[17 * 64 + 47], want);
  EXPECT_EQ(px[0 * 64 + 15], 0xFF000000u);
  EXPECT_EQ(px[17 * 64 + 48], 0xFF000000u);
  EXPECT_EQ(px[18 * 64 + 20], 0xFF000000u);
}

// ---- compiling and the cache

TEST_F(RenderGlShader, CompiledShaderDrawsWithConstantsByRegisterAndWritesItsCache) {
  // Removing the cache forces a compile. The output must then lack "from cache" and carry the
  // compiler's size line.
  remove((folder + "cache/quad.sh.cache").c_str());
  testing::internal::CaptureStdout();
  Shader* s = create_shader("quad.sh", nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(s);
  EXPECT_EQ(out.find("from cache"), std::string::npos);
  EXPECT_NE(out.find("quad.sh (vsh):  approximately"), std::string::npos) << out;
  expect_quad(draw_quad(s));

  // The cache: magic, D, V, P, the paths in recording order (the main file by both compiles).
  std::string c = slurp(folder + "cache/quad.sh.cache");
  // The header is four uint32 values: h[0] is the magic and h[1..3] are the sizes of the D, V and
  // P blocks.
  ASSERT_GE(c.size(), 16u);
  uint32_t h[4];
  memcpy(h, c.data(), 16);
  EXPECT_EQ(h[0], 0x20100715u);
  std::string deps = c.substr(16, h[1]);
  // Each path ends in NUL and an empty string ends the list: "quad.sh\0common.inc\0" is 19 bytes,
  // twice is 38, plus the final NUL gives 39.
  EXPECT_EQ(deps, std::string("quad.sh\0common.inc\0quad.sh\0common.inc\0\0", 39));
  EXPECT_EQ(c.size(), 16u + h[1] + h[2] + h[3]);
  EXPECT_EQ(create_shader("quad.sh", nullptr), s);  // shared by name and definitions
  // The second create_shader raised the count to 2, so the shader is destroyed twice below.
  EXPECT_EQ(s->refcount, 2);
  destroy_shader(s);
  destroy_shader(s);
}

// The cache of quad.sh with its dependency block replaced by the given paths.
void rewrite_cache_deps(const std::string& cache, const std::vector<std::string>& paths) {
  // Keeps the magic and the V and P sizes from the old header, and changes only h[1] to the new
  // block's length.
  std::string c = slurp(cache);
  uint32_t h[4];
  memcpy(h, c.data(), 16);
  std::string block;
  // Uses the same layout as the cache: every path is NUL-ended, and a lone NUL closes the list.
  for (const std::string& p : paths) block += p + std::string(1, '\0');
  block += std::string(1, '\0');
  // Everything after the old dependency block, the V and P code, is copied unchanged.
  std::string code = c.substr(16 + h[1]);
  h[1] = uint32_t(block.size());
  spit(cache, std::string((const char*)h, 16) + block + code);
}

TEST_F(RenderGlShader, LongDependencyPathsInTheCacheNeverEndTheGame) {
  std::string cache = folder + "cache/quad.sh.cache";
  // Creating and destroying the shader makes sure a cache written from the current sources exists
  // before it is rewritten.
  destroy_shader(create_shader("quad.sh", nullptr));
  // 259 characters, the longest a cache holds: longer than 260 once joined to the program folder.
  std::string dep = "inc/" + std::string(255, 'i');
  rewrite_cache_deps(cache, {"quad.sh", dep, "common.inc"});
  // Closing and reloading drops the shared record, so the next create_shader has to read the
  // cache.
  close_shaders();
  load_shader_compiler();
  testing::internal::CaptureStdout();
  Shader* s = create_shader("quad.sh", nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(s);
  EXPECT_NE(out.find("loaded shader 'quad.sh' from cache"), std::string::npos) << out;
  ASSERT_EQ(s->deps.size(), 3);
  EXPECT_EQ(std::string(s->deps[1].path), dep);
  destroy_shader(s);
  // Longer than a cache may list: refused, compiled again and the cache rewritten.
  rewrite_cache_deps(cache, {"quad.sh", dep + "ii", "common.inc"});
  close_shaders();
  load_shader_compiler();
  testing::internal::CaptureStdout();
  s = create_shader("quad.sh", nullptr);
  out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(s);
  EXPECT_EQ(out.find("from cache"), std::string::npos) << out;
  expect_quad(draw_quad(s));
  destroy_shader(s);
  std::string c = slurp(cache);
  // The rebuilt cache lists the real dependencies again, and none of the long path's 'i' runs
  // remain.
  EXPECT_NE(c.find(std::string("quad.sh\0common.inc\0", 19)), std::string::npos);
  EXPECT_EQ(c.find("iiii"), std::string::npos);
}

TEST_F(RenderGlShader, StaleCacheIsRebuiltWithTheCompilerAndUsedAsItIsWithout) {
  destroy_shader(create_shader("quad.sh", nullptr));
  std::string cache = folder + "cache/quad.sh.cache";
  time_t now = time(nullptr);
  // The cache is 100 s old and the source 50 s old, so the source is the newer of the two.
  set_mtime(cache, now - 100);
  set_mtime(folder + "quad.sh", now - 50);  // the source is newer than its cache

  // Without the library: the cache as it is.
  close_shaders();
  // With the library renamed, load_shader_compiler finds none and create_shader can only use the
  // cache.
  rename((folder + "d3dcompiler_43.dll").c_str(), (folder + "away.dll").c_str());
  load_shader_compiler();
  ASSERT_FALSE(shader_compiler_available());
  testing::internal::CaptureStdout();
  Shader* s = create_shader("quad.sh", nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("loaded shader 'quad.sh' from cache"), std::string::npos) << out;
  EXPECT_FALSE(shader_is_stale(s));  // no compiler, no staleness
  expect_quad(draw_quad(s));
  reload_shaders(true);  // without a compiler: nothing
  destroy_shader(s);
  close_shaders();
  // Renamed back before the second half and before later tests, whose SetUp asserts that the
  // compiler is available.
  rename((folder + "away.dll").c_str(), (folder + "d3dcompiler_43.dll").c_str());

  // With it: rebuilt, and the cache written anew.
  load_shader_compiler();
  testing::internal::CaptureStdout();
  s = create_shader("quad.sh", nullptr);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("from cache"), std::string::npos) << out;
  struct stat st;
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  // A cache time later than the source's shows the cache was written again by this compile.
  EXPECT_GT(st.st_mtime, now - 50);
  expect_quad(draw_quad(s));
  destroy_shader(s);
}

// ---- reloading

TEST_F(RenderGlShader, FailedReloadKeepsTheOldShaderAndShowsTheErrorUntilAGoodEdit) {
  std::string src = folder + "quad.sh";
  std::string good = slurp(src);
  Shader* s = create_shader("quad.sh", nullptr);
  // Clearing the message first means has_error_message reports only what the reload set.
  set_error_message(nullptr);
  time_t now = time(nullptr);
  // The bad line is only in the pixel stage, so the error names func 'psh'.
  spit(src, good + "\n#ifdef PSH\nthis is not hlsl;\n#endif\n");
  // A time in the future differs from the one recorded at creation, which makes the reload
  // rebuild.
  set_mtime(src, now + 10);
  reload_shaders(false);
  ASSERT_TRUE(has_error_message());
  std::string msg = get_error_message();
  EXPECT_NE(msg.find("FAILED to reload shader 'quad.sh'"), std::string::npos) << msg;
  EXPECT_NE(msg.find("HLSL 'quad.sh', func 'psh':"), std::string::npos) << msg;
  expect_quad(draw_quad(s));  // the old code still draws

  spit(src, good);
  // A second new time is needed; restoring the content alone under the same time would not be
  // seen.
  set_mtime(src, now + 20);
  testing::internal::CaptureStdout();
  reload_shaders(false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("reloaded shader 'quad.sh'"), std::string::npos) << out;
  EXPECT_FALSE(has_error_message());
  expect_quad(draw_quad(s));
  // Unchanged times: nothing to rebuild.
  testing::internal::CaptureStdout();
  reload_shaders(false);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("reloaded"), std::string::npos);
  // Back into the past, so caches written by later tests are newer than this source.
  set_mtime(src, now - 100);
  destroy_shader(s);
}

// ---- linking

// Direct3D pairs a vertex program writing float4 to TEXCOORD0 and float3 to COLOR0 with a pixel
// program reading float2 and float4 of them; so does the layer, the missing w reading 1.
TEST_F(RenderGlShader, VaryingsOfDifferentWidthsPairAsOnDirect3D) {
  spit(folder + "widths.sh",
       "#ifdef VSH\n"
       "struct VsOut { float4 pos : POSITION; float4 uv : TEXCOORD0; float3 col : COLOR0; };\n"
       "VsOut vsh(float4 pos : POSITION) {\n"
       "  VsOut o; o.pos = pos; o.uv = float4(0.25, 0.5, 0.75, 0.0); o.col = float3(0.0, 0.0, 0.5); return o;\n"
       "}\n"
       "#endif\n"
       "#ifdef PSH\n"
       "float4 psh(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR { return float4(uv.x, uv.y, col.z, col.w); }\n"
       "#endif\n");
  Shader* s = create_shader("widths.sh", nullptr);
  ASSERT_TRUE(s);
  std::vector<D3dColor> px = draw_quad(s);
  // uv.x 0.25 gives red 0x40, uv.y 0.5 gives green 0x80 and col.z 0.5 gives blue 0x80. Alpha comes
  // from col.w, which the vertex stage never wrote as a float3, so it reads 1 and gives 0xFF. 0.5
  // * 255 = 127.5 can round either way, hence the tolerance of 1.
  D3dColor got = px[5 * 64 + 5], want = 0xFF408080;
  // Compares each of the four bytes at shifts 0, 8, 16 and 24 on its own.
  for (int sh = 0; sh < 32; sh += 8)
    EXPECT_LE(abs(int((got >> sh) & 255) - int((want >> sh) & 255)), 1) << std::hex << got;
  // This shader passes the position through without xform, so only the top-left quarter is drawn
  // and (40, 30) stays black.
  EXPECT_EQ(px[30 * 64 + 40], 0xFF000000u);
  destroy_shader(s);
}

// A pair the layer cannot link is reported with the linker's text when asked, not at a draw.
TEST_F(RenderGlShader, LayerReportsAPairThatDoesNotLink) {
  // Builds a header followed by the NUL-ended GLSL text in a zero-filled DWORD vector, rounded up
  // so the terminator and padding fit. Stage 0 is used with CreateVertexShader and stage 1 with
  // CreatePixelShader.
  auto blob = [](uint32_t stage, const char* text) {
    std::vector<DWORD> b((sizeof(D3d9GlslBlobHeader) + strlen(text) + 4) / 4 + 1, 0);
    D3d9GlslBlobHeader h = {D3D9_GLSL_BLOB_MAGIC, stage, uint32_t(strlen(text)), 1};
    memcpy(b.data(), &h, sizeof(h));
    memcpy((char*)b.data() + sizeof(h), text, strlen(text) + 1);
    return b;
  };
  // The same uniform with two types in the two stages: each compiles, the pair cannot link.
  std::vector<DWORD> v = blob(0,
                              "#version 330\nuniform float clash;\nlayout(location = 0) in vec4 a_POSITION0;\n"
                              "void main() { gl_Position = a_POSITION0 * clash; }\n");
  std::vector<DWORD> p = blob(1,
                              "#version 330\nuniform vec2 clash;\nlayout(location = 0) out vec4 o_COLOR0;\n"
                              "void main() { o_COLOR0 = vec4(clash, 0.0, 1.0); }\n");
  std::vector<DWORD> good = blob(1,
                                 "#version 330\nlayout(location = 0) out vec4 o_COLOR0;\n"
                                 "void main() { o_COLOR0 = vec4(1.0); }\n");
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  IDirect3DPixelShader9* ps_good = nullptr;
  // All three creations succeed, so the clash only appears when a pair is linked.
  ASSERT_EQ(d3d->CreateVertexShader(v.data(), &vs), D3D_OK);
  ASSERT_EQ(d3d->CreatePixelShader(p.data(), &ps), D3D_OK);
  ASSERT_EQ(d3d->CreatePixelShader(good.data(), &ps_good), D3D_OK);
  char log[1024];
  EXPECT_NE(d3d->LinkShaders(vs, ps, log, sizeof(log)), D3D_OK);
  EXPECT_NE(std::string(log).find("clash"), std::string::npos) << log;
  EXPECT_NE(d3d->LinkShaders(vs, ps, log, sizeof(log)), D3D_OK);  // asked again: the same answer
  EXPECT_NE(std::string(log).find("clash"), std::string::npos) << log;
  // A successful link leaves the log as an empty string rather than the earlier error.
  EXPECT_EQ(d3d->LinkShaders(vs, ps_good, log, sizeof(log)), D3D_OK);
  EXPECT_STREQ(log, "");
  vs->Release();
  ps->Release();
  ps_good->Release();
}

// ---- reloading edge cases

// An include that includes itself, saved while the game runs: the rebuild stops with the cycle on
// screen instead of recursing for ever, and the old shader keeps drawing.
TEST_F(RenderGlShader, SelfIncludeDuringReloadFailsWithTheCycleOnScreen) {
  std::string inc = folder + "common.inc";
  std::string good = slurp(inc);
  Shader* s = create_shader("quad.sh", nullptr);
  set_error_message(nullptr);
  time_t now = time(nullptr);
  // The include now includes itself on its first line, ahead of its good content.
  spit(inc, "#include \"common.inc\"\n" + good);
  set_mtime(inc, now + 10);
  reload_shaders(false);
  ASSERT_TRUE(has_error_message());
  std::string msg = get_error_message();
  EXPECT_NE(msg.find("FAILED to reload shader 'quad.sh'"), std::string::npos) << msg;
  EXPECT_NE(msg.find("include cycle: 'common.inc' -> 'common.inc';"), std::string::npos) << msg;
  EXPECT_LE(s->deps.size(), 40u);  // every open of the cycle is a dependency: a bounded number
  expect_quad(draw_quad(s));
  // The good content with a new time: the next reload rebuilds and clears the error.
  spit(inc, good);
  set_mtime(inc, now + 20);
  reload_shaders(false);
  EXPECT_FALSE(has_error_message());
  // Back into the past, as at the end of the first reload test.
  set_mtime(inc, now - 100);
  destroy_shader(s);
}

TEST_F(RenderGlShader, DeletedSourceIsReportedOnceAndRebuiltWhenItComesBack) {
  // Runs the same steps once with the main file deleted and once with its include deleted.
  for (const char* name : {"quad.sh", "common.inc"}) {
    std::string src = folder + name;
    std::string good = slurp(src);
    Shader* s = create_shader("quad.sh", nullptr);
    set_error_message(nullptr);
    // The missing file makes the first reload fail with the message checked below.
    remove(src.c_str());
    testing::internal::CaptureStdout();
    reload_shaders(false);
    // The output of the failing pass is discarded; only the error message is checked.
    testing::internal::GetCapturedStdout();
    std::string msg = has_error_message() ? get_error_message() : "";
    EXPECT_NE(msg.find("FAILED to reload shader 'quad.sh'"), std::string::npos) << name << msg;
    // Later passes leave the shader, and whatever else is on screen, alone.
    set_error_message("another message");
    for (int pass = 0; pass < 3; pass++) {
      testing::internal::CaptureStdout();
      reload_shaders(false);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
    }
    EXPECT_STREQ(get_error_message(), "another message");
    expect_quad(draw_quad(s));

    // No set_mtime here: the file coming back is enough for the next reload to rebuild.
    spit(src, good);
    testing::internal::CaptureStdout();
    reload_shaders(false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("reloaded shader 'quad.sh'"), std::string::npos) << name << out;
    expect_quad(draw_quad(s));
    destroy_shader(s);
  }
}

TEST_F(RenderGlShader, EditWithinTheSameSecondIsRebuilt) {
  std::string src = folder + "quad.sh";
  Shader* s = create_shader("quad.sh", nullptr);
  // A fixed time of whole seconds plus 100 ns, which differs from the time recorded at creation.
  struct timespec t[2] = {{2000000000, 100}, {2000000000, 100}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), t, 0), 0);
  testing::internal::CaptureStdout();
  reload_shaders(false);  // the time differs from the one recorded: rebuilt
  reload_shaders(false);  // and then not again
  std::string out = testing::internal::GetCapturedStdout();
  // Matching first and last positions mean at most one "reloaded" line across both calls.
  EXPECT_EQ(out.find("reloaded shader 'quad.sh'"), out.rfind("reloaded shader 'quad.sh'")) << out;
  // Only the nanoseconds change, from 100 to 200, within the same second, and that must still
  // rebuild.
  t[0].tv_nsec = t[1].tv_nsec = 200;
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), t, 0), 0);
  testing::internal::CaptureStdout();
  reload_shaders(false);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("reloaded shader 'quad.sh'"), std::string::npos) << out;
  // Back to a time in the past for the tests that follow.
  set_mtime(src, time(nullptr) - 100);
  destroy_shader(s);
}

// ---- definitions and draw paths

TEST_F(RenderGlShader, DefinitionsSelectRecordsAndCacheNames) {
  // Definitions are pairs of NUL-ended strings, name then value, and the literal's own terminator
  // adds the empty name that ends the list.
  const char a[] = "A\0x y\0";       // A = "x y"
  const char b[] = "A\0x y\0B\0\0";  // and B defined empty
  Shader* sa = create_shader("quad.sh", a);
  Shader* sb = create_shader("quad.sh", b);
  Shader* plain = create_shader("quad.sh", nullptr);
  EXPECT_NE(sa, sb);  // the whole list is compared, not its first string
  EXPECT_NE(sa, plain);
  EXPECT_EQ(create_shader("quad.sh", a), sa);
  struct stat st;
  // Each definition adds "@name@value" to the cache name with the space written as '_'. The empty
  // B gives "@B@".
  EXPECT_EQ(stat((folder + "cache/quad.sh@A@x_y.cache").c_str(), &st), 0);
  EXPECT_EQ(stat((folder + "cache/quad.sh@A@x_y@B@.cache").c_str(), &st), 0);
  // sa was returned twice, so it is released twice.
  destroy_shader(sa);
  destroy_shader(sa);
  destroy_shader(sb);
  destroy_shader(plain);
}
TEST_F(RenderGlShader, FullScreenPassMapsTheSceneTextureTexelForPixel) {
  Shader* s = create_shader("postfx.sh", nullptr);
  // A screen-sized texture, 64 x 48 like the back buffer.
  Texture* scene = create_screen_render_texture();
  ASSERT_TRUE(scene);
  int pitch = 0;
  // Rows are written at the returned pitch, which may be wider than d3d_wd * 4 bytes.
  uint8_t* p = (uint8_t*)lock_texture_upload(scene, &pitch);
  ASSERT_TRUE(p);
  for (int y = 0; y < d3d_ht; y++)
    for (int x = 0; x < d3d_wd; x++) {
      // Red is x * 4, green y * 5 and blue (x + y) & 255, so a sample off by one texel in either
      // direction changes the value. For example x 10, y 3 gives 0xFF280F0D.
      D3dColor c = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t((x + y) & 255);
      memcpy(p + y * pitch + x * 4, &c, 4);
    }
  ASSERT_TRUE(unlock_texture_upload(scene));
  d3d->BeginScene();
  set_back_buffer_target();
  set_blend_none();
  set_cull_mode(1);
  clear_view(0xFF000000);
  set_shader(s);
  set_texture(0, scene);
  set_texture_address(0, 1, -1, -1);
  // Both point and linear filtering must reproduce every texel exactly, which holds only when each
  // pixel samples a texel's centre.
  for (bool linear : {false, true}) {
    set_texture_filter(0, linear);
    // Register 16 gets 0.5 and -0.5, then 0.5 + 0.5 / d3d_wd and 0.5 + 0.5 / d3d_ht. At 64 x 48
    // those are 0.5078125 and about 0.5104.
    float map[4] = {0.5f, -0.5f, 0.5f / d3d_wd + 0.5f, 0.5f / d3d_ht + 0.5f};
    set_vs_consts(16, map, 1);
    draw_postfx();
    std::vector<D3dColor> px = read_back_buffer();
    int bad = 0;
    for (int y = 0; y < d3d_ht; y++)
      for (int x = 0; x < d3d_wd; x++) {
        D3dColor c = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t((x + y) & 255);
        if (px[size_t(y) * d3d_wd + x] != c) bad++;
      }
    EXPECT_EQ(bad, 0) << (linear ? "linear" : "point");
  }
  set_shader(nullptr);
  d3d->SetTexture(0, nullptr);
  d3d->EndScene();
  destroy_texture(scene);
  destroy_shader(s);
}
TEST_F(RenderGlShader, InstancedRunDrawsOneQuadPerInstance) {
  // Creates the shared writer's 65536-byte buffer only if no earlier test did.
  if (!common_vb_writer.vb) common_vb_writer.create(65536);
  Shader* s = create_shader("instanced.sh", nullptr);
  // Stream 0 holds the float2 corners with an 8-byte stride. Stream 1 holds each instance's float4
  // rectangle and its colour at offset 16, with a 20-byte stride that matches struct Inst.
  static const VertexElement els[] = {
      {0, 0, VE_FLOAT2, VU_POSITION, 0}, {0, 1, VE_FLOAT4, VU_TEXCOORD, 1}, {16, 1, VE_D3DCOLOR, VU_COLOR, 1}, VE_END};
  VertexBuffer* corners = create_vb(4 * 8, VB_STATIC);
  // The corners (0,0), (1,0), (0,-1) and (1,-1) form a unit square running right and down, and the
  // six indices split it into two triangles.
  float c[8] = {0, 0, 1, 0, 0, -1, 1, -1};
  memcpy(lock_vb(corners, 0, 0), c, sizeof(c));
  unlock_vb(corners);
  IndexBuffer* ib = create_ib(6, VB_STATIC);
  uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
  memcpy(lock_ib(ib, 0, 0), idx, sizeof(idx));
  unlock_ib(ib);
  d3d->BeginScene();
  set_back_buffer_target();
  set_blend_none();
  set_cull_mode(0);
  clear_view(0xFF000000);
  set_shader(s);
  set_vertex_decl(get_vertex_decl(els));
  set_stream_source(0, corners, 0, 8);
  set_stream_source(1, common_vb_writer.vb, 0, 20);
  set_indices(ib);
  // Three instances: 16 x 12 pixel quads at the left, the middle and the right of the top row.
  struct Inst {
    float x, y, w, h;
    D3dColor c;
  } inst[3] = {{-1, 1, 0.5f, 0.5f, 0xFFFF0000}, {-0.25f, 1, 0.5f, 0.5f, 0xFF00FF00}, {0.5f, 1, 0.5f, 0.5f, 0xFF0000FF}};
  common_vb_writer.begin(draw_instanced_run, (4 << 16) | 2);
  memcpy(common_vb_writer.writePtr, inst, sizeof(inst));
  common_vb_writer.writePtr += sizeof(inst);
  // Set to the number of instances copied in above, three.
  common_vb_writer.primCount = 3;
  common_vb_writer.flush(true);
  set_instancing(0);
  std::vector<D3dColor> px = read_back_buffer();
  // A width of 0.5 is 16 of 64 columns and a height of 0.5 is 12 of 48 rows. Red covers columns 0
  // to 15 and rows 0 to 11, green starts at (-0.25 + 1) * 32 = column 24, and blue starts at
  // column 48. Columns 16 to 23 stay black, as (20, 5) checks.
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[11 * 64 + 15], 0xFFFF0000u);
  EXPECT_EQ(px[12 * 64 + 15], 0xFF000000u);
  EXPECT_EQ(px[5 * 64 + 24], 0xFF00FF00u);
  EXPECT_EQ(px[5 * 64 + 63], 0xFF0000FFu);
  EXPECT_EQ(px[5 * 64 + 20], 0xFF000000u);
  set_shader(nullptr);
  set_stream_source(1, nullptr, 0, 0);
  set_indices(nullptr);
  d3d->EndScene();
  destroy_vb(corners);
  destroy_ib(ib);
  destroy_shader(s);
}

TEST_F(RenderGlShader, PackedShortPositionsAndColoursDrawThroughTheFixedTransform) {
  // Positions are four 16-bit integers followed by a colour at offset 8, drawn with no shader
  // through the view and projection set below.
  static const VertexElement els[] = {{0, 0, VE_SHORT4, VU_POSITION, 0}, {8, 0, VE_D3DCOLOR, VU_COLOR, 0}, VE_END};
  struct V {
    int16_t x, y, z, w;
    D3dColor c;
  } q[6] = {{-32, 32, 0, 0, 0xFF804020}, {0, 32, 0, 0, 0xFF804020}, {0, 0, 0, 0, 0xFF804020},
            {-32, 32, 0, 0, 0xFF804020}, {0, 0, 0, 0, 0xFF804020},  {-32, 0, 0, 0, 0xFF804020}};
  d3d->BeginScene();
  set_back_buffer_target();
  set_cull_mode(0);
  clear_view(0xFF000000);
  d3d->SetTexture(0, nullptr);
  set_vertex_decl(get_vertex_decl(els));
  Matrix44 id = Matrix44::identity();
  Matrix44 scale(vec4float(1.f / 32, 0, 0, 0), vec4float(0, 1.f / 32, 0, 0), vec4float(0, 0, 1, 0),
                 vec4float(0, 0, 0, 1));
  set_view_tm(id);
  // A 1/32 scale maps x -32..0 to -1..0 and y 0..32 to 0..1, which is columns 0 to 31 and rows 0
  // to 23. Hence (31, 23) is coloured while (31, 24) and (32, 0) stay black.
  set_proj_tm(scale);
  d3d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(V));
  std::vector<D3dColor> px = read_back_buffer();
  EXPECT_EQ(px[0], 0xFF804020u);  // the top-left quarter
  EXPECT_EQ(px[23 * 64 + 31], 0xFF804020u);
  EXPECT_EQ(px[24 * 64 + 31], 0xFF000000u);
  EXPECT_EQ(px[0 * 64 + 32], 0xFF000000u);
  // Restores the identity projection so later draws are not scaled.
  set_proj_tm(id);
  d3d->EndScene();
}
}  // namespace
