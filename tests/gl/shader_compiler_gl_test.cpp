// Our shader compiler library against Direct3D 9 HLSL as others write it: each case compiles both
// stages the way the game calls the library, links them on the GL back end by drawing, and checks
// the pixels; what the layer cannot draw must fail in the compile with a message saying why.
// Sections: compiling, drawing a pair, what links and draws, what is refused, the game's shaders.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdio.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "engine/d3d_misc.h"
#include "engine/d3d_render.h"
#include "engine/d3d_shaders.h"
#include "engine/d3d_vbuf.h"
#include "platform/d3d9/d3dcompiler.h"
#include "render_gl_env.h"
#include "tests/tools/testFolders.h"

namespace {
// ---- compiling

const UINT GAME_FLAGS = D3DCOMPILE_DEBUG | D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_WARNINGS_ARE_ERRORS;

// Files handed out from memory by name. beside_parent: a name is looked for in the folder of the
// including file, which Open knows by its bytes, as handlers that keep shaders in folders do. Each
// Open is written to the file opens_seen as a line "<name> from <the including file>" (or "from
// the source"), whatever process the compiler asks it in.
class MemoryInclude : public ID3DInclude {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> saved_later;  // what a file holds once it was asked for
  bool beside_parent = false;
  std::string opens_seen = make_scratch_file("ascenda_includes_");
  HRESULT Open(D3D_INCLUDE_TYPE, const char* name, const void* parent, const void** data, UINT* size) override {
    std::string path = name, from = "the source";
    for (const auto& f : files)
      if (parent == f.second.data()) {
        from = f.first;
        if (beside_parent) path = f.first.substr(0, f.first.rfind('/') + 1) + name;
      }
    bool asked_before = this->seen().find(std::string(name) + " from ") != std::string::npos;
    if (FILE* seen = fopen(opens_seen.c_str(), "a")) {
      fprintf(seen, "%s from %s\n", name, from.c_str());
      fclose(seen);
    }
    auto it = files.find(path);
    if (it == files.end()) return D3DERR_INVALIDCALL;
    if (asked_before && saved_later.count(path)) it = saved_later.find(path);
    *data = it->second.data();
    *size = UINT(it->second.size());
    return D3D_OK;
  }
  HRESULT Close(const void*) override { return D3D_OK; }
  std::string seen() const {
    std::string text;
    if (FILE* f = fopen(opens_seen.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof(buffer), f)) > 0;) text.append(buffer, n);
      fclose(f);
    }
    return text;
  }
};

struct Compiled {
  bool ok = false;
  std::string errors;
  std::vector<DWORD> code;
};

PfnD3DCompile compiler() {
  static void* lib = dlopen(RENDER_BIN_DIR "/d3dcompiler_43.dll", RTLD_NOW | RTLD_LOCAL);
  return lib ? (PfnD3DCompile)dlsym(lib, "D3DCompile") : nullptr;
}

// One stage, with the game's definitions (VSH or PSH) and, unless told, the game's flags and
// profiles.
Compiled compile(const std::string& src, bool vertex, UINT flags = GAME_FLAGS, ID3DInclude* inc = nullptr,
                 const char* profile = nullptr) {
  Compiled r;
  PfnD3DCompile c = compiler();
  if (!c) {
    r.errors = "no compiler library";
    return r;
  }
  D3D_SHADER_MACRO m[2] = {{vertex ? "VSH" : "PSH", " 1"}, {nullptr, nullptr}};
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  if (!profile) profile = vertex ? "vs_2_0" : "ps_2_0";
  HRESULT h = c(src.data(), src.size(), "case.sh", m, inc, vertex ? "vsh" : "psh", profile, flags, 0, &code, &errors);
  if (errors) {
    r.errors = (const char*)errors->GetBufferPointer();
    errors->Release();
  }
  r.ok = h == D3D_OK && code;
  if (code) {
    r.code.resize((code->GetBufferSize() + 3) / 4);
    memcpy(r.code.data(), code->GetBufferPointer(), code->GetBufferSize());
    code->Release();
  }
  return r;
}

// ---- drawing a pair

struct Textures {
  Texture* stage[4] = {};
  Textures() {
    const D3dColor colours[4] = {0xFFFFFFFF, 0xFF400000, 0xFF008000, 0xFF0000C0};
    for (int i = 0; i < 4; i++) {
      stage[i] = create_managed_texture(1, 1);
      int pitch;
      *(D3dColor*)lock_texture(stage[i], &pitch, false) = colours[i];
      unlock_texture(stage[i]);
    }
  }
  ~Textures() {
    for (int i = 0; i < 4; i++) {
      d3d->SetTexture(DWORD(i), nullptr);
      destroy_texture(stage[i]);
    }
  }
};

// The full-screen quad; every vertex carries the same extra data, so interpolation gives it back
// exactly.
struct QuadVertex {
  float pos[4], pos1[4], normal1[3], uv[2], normal[4];
};
void fill_quad(QuadVertex* q) {
  const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; i++)
    q[i] = QuadVertex{
        {corners[i][0], corners[i][1], 0, 1}, {0.75f, 0.25f, 0.5f, 1}, {0.5f, 1, 0.25f}, {0.25f, 0.5f}, {9, 9, 9, 9}};
}

// Vertices of a layout of the case's own, drawn from memory as a strip of four.
struct OwnVertices {
  IDirect3DVertexDeclaration9* decl;
  const void* data;
  UINT stride;
};

// Draws the whole back buffer, or the 64 x 48 texture `target`, with the pair, alpha test on,
// from memory (the quad, or `own` vertices) or from `vb`, and returns the centre pixel (0 when the
// pair did not draw, as when it fails to link).
D3dColor draw_pair(const std::vector<DWORD>& vcode, const std::vector<DWORD>& pcode, HRESULT* drawn,
                   VertexBuffer* vb = nullptr, Texture* target = nullptr, const OwnVertices* own = nullptr) {
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  *drawn = D3DERR_INVALIDCALL;
  if (d3d->CreateVertexShader(vcode.data(), &vs) != D3D_OK || d3d->CreatePixelShader(pcode.data(), &ps) != D3D_OK) {
    if (vs) vs->Release();
    return 0;
  }
  Textures tex;
  d3d->BeginScene();
  if (target) set_render_target(target, 0, false);
  else set_back_buffer_target();
  set_blend_none();
  set_cull_mode(0);
  clear_view(0xFF000000);
  static const VertexElement els[] = {{0, 0, VE_FLOAT4, VU_POSITION, 0}, {16, 0, VE_FLOAT4, VU_POSITION, 1},
                                      {32, 0, VE_FLOAT3, VU_NORMAL, 1},  {44, 0, VE_FLOAT2, VU_TEXCOORD, 0},
                                      {52, 0, VE_FLOAT4, VU_NORMAL, 0},  VE_END};
  set_vertex_decl(own ? own->decl : get_vertex_decl(els));
  for (int i = 0; i < 4; i++) set_texture(i, tex.stage[i]);
  // Vertex c0 and pixel c0: what the case reads; c1 to c3: zero or garbage, to show a shift; pixel
  // c4 to c7: values that differ in every component a wrong packing would read instead.
  float vs_regs[4][4] = {{0, 0, 0, 0}, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}};
  float ps_regs[8][4] = {{0.25f, 0.5f, 0.75f, 1},     {0, 0, 0, 0},
                         {0.25f, 0.25f, 0, 0},        {0, 0, 0, 0},
                         {0.5f, 0.25f, 0.75f, 0.25f}, {1, 0.75f, 0.5f, 0.25f},
                         {0.75f, 0.5f, 0.25f, 1},     {0.25f, 0.75f, 1, 0.5f}};
  set_vs_consts(0, &vs_regs[0][0], 4);
  set_ps_consts(0, &ps_regs[0][0], 8);
  d3d->SetVertexShader(vs);
  d3d->SetPixelShader(ps);
  d3d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d3d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d3d->SetRenderState(D3DRS_ALPHAREF, 0x10);
  QuadVertex q[4];
  fill_quad(q);
  if (vb) {
    set_stream_source(0, vb, 0, sizeof(QuadVertex));
    *drawn = d3d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  } else if (own) {
    *drawn = d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, own->data, own->stride);
  } else {
    *drawn = d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(QuadVertex));
  }
  D3dColor centre = 0;
  if (target) {
    int pitch = 0;
    const uint8_t* p = (const uint8_t*)lock_texture_readback(target, &pitch);
    if (p) memcpy(&centre, p + 24 * pitch + 32 * 4, 4);
    unlock_texture_readback(p != nullptr);
    set_back_buffer_target();
  } else {
    centre = read_back_buffer()[24 * 64 + 32];
  }
  d3d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d3d->SetVertexShader(nullptr);
  d3d->SetPixelShader(nullptr);
  d3d->EndScene();
  vs->Release();
  ps->Release();
  return centre;
}

bool near(D3dColor a, D3dColor b) {
  for (int s = 0; s < 32; s += 8) {
    int d = int((a >> s) & 255) - int((b >> s) & 255);
    if (d < -1 || d > 1) return false;
  }
  return true;
}

// ---- what links and draws

class ShaderCompilerGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(render_gl_open(64, 48)); }
  void SetUp() override { ASSERT_TRUE(compiler()) << dlerror(); }
};

// The plain vertex program most pixel cases share.
#define VS_PLAIN                                                      \
  "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n" \
  "VsOut vsh(float4 p : POSITION0, float2 uv : TEXCOORD0) {\n"        \
  "  VsOut o; o.pos = p; o.uv = uv; return o;\n"                      \
  "}\n"

struct DrawCase {
  const char* name;
  const char* hlsl;
  D3dColor want;
  UINT flags = GAME_FLAGS;
  const char* vs_profile = "vs_2_0";
  const char* ps_profile = "ps_2_0";
};

TEST_F(ShaderCompilerGl, WhatDirect3D9AcceptsLinksAndDrawsAsItWould) {
  const DrawCase cases[] = {
      // The layer's alpha test reads the colour's alpha: narrow colours are widened to vec4.
      {"scalar colour, replicated", VS_PLAIN "float psh(VsOut i) : COLOR { return 0.5; }", 0x80808080},
      {"float3 colour, alpha one", VS_PLAIN "float3 psh(VsOut i) : COLOR { return float3(1, 0.5, 0.25); }", 0xFFFF8040},
      // Varyings differing in size between the stages.
      {"float4 written, float2 read",
       "float4 vsh(float4 p : POSITION0, float2 uv : TEXCOORD0, out float4 t : TEXCOORD0) : POSITION {\n"
       "  t = float4(uv, 0.75, 0.0); return p; }\n"
       "float4 psh(float2 uv : TEXCOORD0) : COLOR { return float4(uv, 1, 1); }",
       0xFF4080FF},
      {"float2 written, float4 read (z 0, w 1)",
       "float4 vsh(float4 p : POSITION0, float2 uv : TEXCOORD0, out float2 t : TEXCOORD0) : POSITION {\n"
       "  t = uv; return p; }\n"
       "float4 psh(float4 t : TEXCOORD0) : COLOR { return float4(t.w, t.x, t.y, 1 - t.z); }",
       0xFFFF4080},
      {"float3 written, float read",
       "float4 vsh(float4 p : POSITION0, float2 uv : TEXCOORD0, out float3 t : COLOR1) : POSITION {\n"
       "  t = float3(uv, 1); return p; }\n"
       "float4 psh(float t : COLOR1) : COLOR { return float4(t, t, t, 1); }",
       0xFF404040},
      // Every element of a sampler array reads its own stage.
      {"sampler array from s1",
       VS_PLAIN "sampler2D s[3] : register(s1);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  return tex2D(s[0], i.uv) + tex2D(s[1], i.uv) + tex2D(s[2], i.uv); }",
       0xFF4080C0},
      // Registers per stage and per register file, as Direct3D 9 assigns them.
      {"unregistered sampler and constants take the first registers of their stage",
       "float4 vs_shift;\nfloat4 tint;\nsampler2D img;\n"
       "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
       "VsOut vsh(float4 p : POSITION0, float2 uv : TEXCOORD0) {\n"
       "  VsOut o; o.pos = p + vs_shift; o.uv = uv; return o; }\n"
       "float4 psh(VsOut i) : COLOR { return tex2D(img, i.uv) * tint; }",
       0xFF4080BF},
      {"an unregistered constant fills the gap below a registered one",
       VS_PLAIN "float4 hi : register(c2);\nfloat4 lo;\n"
                "float4 psh(VsOut i) : COLOR { return hi + lo; }",
       0xFF80BFBF},
      // Every member of a struct constant starts a register of its own, as Direct3D 9 packs them
      // (pixel c4 = 0.5, 0.25, 0.75, 0.25; c5 = 1, 0.75, 0.5, 0.25; c6 = 0.75, 0.5, 0.25, 1; c7 =
      // 0.25, 0.75, 1, 0.5), and what follows a struct comes after all of its registers.
      {"a struct of two float2: b in the register after a",
       VS_PLAIN "struct S { float2 a; float2 b; };\nS s : register(c4);\n"
                "float4 psh(VsOut i) : COLOR { return float4(s.a, s.b); }",
       0xBF8040FF},
      {"a float3 and a float: the float in the next register",
       VS_PLAIN "struct Light { float3 dir; float power; };\nLight l : register(c4);\n"
                "float4 psh(VsOut i) : COLOR { return float4(l.dir.xy, l.power, 1); }",
       0xFF8040FF},
      {"an unregistered constant after an unregistered struct",
       VS_PLAIN "struct S { float2 a; float2 b; };\nS s;\nfloat4 g;\n"
                "float4 psh(VsOut i) : COLOR { return float4(g.xy, s.a); }",
       0x80404040},
      {"an array of structs: every member of every element in its own register",
       VS_PLAIN "struct S { float a; float2 b; };\nS arr[2] : register(c4);\n"
                "float4 psh(VsOut i) : COLOR { return float4(arr[1].a, arr[1].b, arr[0].a); }",
       0x80BF40BF},
      {"a struct inside a struct",
       VS_PLAIN "struct In { float a; float b; };\nstruct Out { In i; float c; };\nOut o : register(c4);\n"
                "float4 psh(VsOut v) : COLOR { return float4(o.i.a, o.i.b, o.c, 1); }",
       0xFF80FFBF},
      // Second-index vertex inputs read their own elements.
      {"POSITION1 and NORMAL1",
       "struct VsOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
       "VsOut vsh(float4 p : POSITION0, float4 p1 : POSITION1, float3 n1 : NORMAL1) {\n"
       "  VsOut o; o.pos = p; o.col = float4(p1.x, n1.y, n1.z, 1); return o; }\n"
       "float4 psh(float4 col : COLOR0) : COLOR { return col; }",
       0xFFBFFF40},
      // Pixel c0 to c3 as rows (row-major) or as columns: only the rows give an opaque colour.
      {"matrices packed by rows under the flag",
       VS_PLAIN "float4x4 m : register(c0);\nfloat4 psh(VsOut i) : COLOR { return m[0]; }", 0xFF4080BF,
       GAME_FLAGS | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" VS_PLAIN "float4 psh(VsOut i) : COLOR { return float4(i.uv, 0, 1); }",
       0xFF408000},
      // One file for both stages: what only the other entry, or no entry, reads is no concern of
      // this one.
      {"integer and bool constants no entry reads",
       "int mode : register(i0);\nbool flip : register(b0);\nint4 counts;\nfloat4 tint : register(c0);\n"
       "float4 unused_helper() { return flip ? counts : mode; }\n" VS_PLAIN
       "float4 psh(VsOut i) : COLOR { return tint; }",
       0xFF4080BF},
      {"one register for a vertex constant and a pixel constant",
       "float4x4 wvp : register(c0);\nfloat4 tint : register(c0);\n"
       "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
       "VsOut vsh(float4 p : POSITION0, float2 uv : TEXCOORD0) {\n"
       "  VsOut o; o.pos = p + wvp[0][0]; o.uv = uv; return o; }\n"
       "float4 psh(VsOut i) : COLOR { return tint; }",
       0xFF4080BF},
      // A register for one profile binds only there; the other stage places the constant itself.
      {"a vertex-only register, the pixel program's constant in its first free register",
       "float4 tint : register(vs, c2);\nfloat4 unused : register(ps_2_0, c0) : register(vs, c0);\n"
       "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
       "VsOut vsh(float4 p : POSITION0, float2 uv : TEXCOORD0) {\n"
       "  VsOut o; o.pos = p + tint * 0; o.uv = uv; return o; }\n"
       "float4 psh(VsOut i) : COLOR { return tint; }",
       0xFF4080BF},
      // Arrays of varyings take one semantic index per element, whichever way each side declares them.
      {"struct arrays on TEXCOORD0 and TEXCOORD2, read one by one and as an array",
       "struct VsOut { float4 pos : POSITION; float2 uv[2] : TEXCOORD0; float3 sc[3] : TEXCOORD2; };\n"
       "VsOut vsh(float4 p : POSITION0, float2 uv : TEXCOORD0) {\n"
       "  VsOut o; o.pos = p; o.uv[0] = uv; o.uv[1] = uv.yx;\n"
       "  for (int k = 0; k < 3; k++) o.sc[k] = float3(0.25 * k, 0, 1);\n"
       "  return o; }\n"
       "float4 psh(float2 t1 : TEXCOORD1, float3 s[3] : TEXCOORD2) : COLOR { return float4(t1.x, s[2].x, s[1].x, 1); }",
       0xFF808040},
      {"a float4 array in a struct, read as TEXCOORD1 and TEXCOORD2",
       "struct VsOut { float4 pos : POSITION; float4 t[2] : TEXCOORD1; };\n"
       "VsOut vsh(float4 p : POSITION0) {\n"
       "  VsOut o; o.pos = p; o.t[0] = float4(0.25, 0, 0, 0); o.t[1] = float4(0, 0.5, 0, 1); return o; }\n"
       "float4 psh(float4 a : TEXCOORD1, float4 b : TEXCOORD2) : COLOR { return a + b; }",
       0xFF408000},
      {"an out parameter array, read as a struct array",
       "float4 vsh(float4 p : POSITION0, out float2 t[2] : TEXCOORD3) : POSITION {\n"
       "  t[0] = float2(0.25, 0.5); t[1] = float2(0.75, 1); return p; }\n"
       "struct PsIn { float2 t[2] : TEXCOORD3; };\n"
       "float4 psh(PsIn i) : COLOR { return float4(i.t[1].x, i.t[0].y, i.t[0].x, i.t[1].y); }",
       0xFFBF8040},
      {"a vertex input array on TEXCOORD0 and TEXCOORD1, element 0 read",
       "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
       "VsOut vsh(float4 p : POSITION0, float2 t[2] : TEXCOORD0) { VsOut o; o.pos = p; o.uv = t[0]; return o; }\n"
       "float4 psh(VsOut i) : COLOR { return float4(i.uv, 0, 1); }",
       0xFF408000},
      // The position input, however named, is what the layer feeds from POSITION0.
      {"SV_Position input beside POSITION1",
       "struct VsOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
       "VsOut vsh(float4 p1 : POSITION1, float4 p : SV_Position) {\n"
       "  VsOut o; o.pos = p; o.col = p1; return o; }\n"
       "float4 psh(float4 col : COLOR0) : COLOR { return col; }",
       0xFFBF4080},
      // Matrix swizzles: pixel c0..c3 hold the columns, so _r1 is c0's component r, _23 is c2.y.
      {"matrix swizzles, one-based and zero-based",
       VS_PLAIN "float4x4 m : register(c0);\n"
                "float4 psh(VsOut i) : COLOR { return float4(m._11_21, m._m02_m30) + float4(0, 0, m._23, 0); }",
       0xFF408080},
      // The position however the vertex entry writes it.
      {"a position written through an out parameter",
       "void vsh(float4 p : POSITION0, float2 uv : TEXCOORD0, out float4 pos : POSITION, out float2 t : TEXCOORD0) {\n"
       "  pos = p; t = uv; }\n"
       "float4 psh(float2 t : TEXCOORD0) : COLOR { return float4(t, 0, 1); }",
       0xFF408000},
      {"a position written through an out parameter, vs_3_0",
       "void vsh(float4 p : POSITION0, float2 uv : TEXCOORD0, out float4 pos : POSITION, out float2 t : TEXCOORD0) {\n"
       "  pos = p; t = uv; }\n"
       "float4 psh(float2 t : TEXCOORD0) : COLOR { return float4(t, 0, 1); }",
       0xFF408000, GAME_FLAGS, "vs_3_0", "ps_3_0"},
      {"an SV_Position return, vs_3_0",
       "float4 vsh(float4 p : POSITION0, float2 uv : TEXCOORD0, out float2 t : TEXCOORD0) : SV_Position {\n"
       "  t = uv; return p; }\n"
       "float4 psh(float2 t : TEXCOORD0) : COLOR { return float4(t, 0, 1); }",
       0xFF408000, GAME_FLAGS, "vs_3_0", "ps_3_0"},
      // What the pixel entry does not read of its input struct is no concern of it.
      {"SV_Position in the pixel entry's input struct, unread, ps_3_0",
       "struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
       "VsOut vsh(float4 p : POSITION0, float2 uv : TEXCOORD0) { VsOut o; o.pos = p; o.uv = uv; return o; }\n"
       "float4 psh(VsOut i) : COLOR { return float4(i.uv, 0, 1); }",
       0xFF408000, GAME_FLAGS, "vs_3_0", "ps_3_0"},
      // Intrinsics defined otherwise than their GLSL namesakes, with constant arguments (folded
      // by the front end) and with registers (pixel c0 is 0.25, 0.5, 0.75, 1).
      {"fmod takes the sign of x (GLSL mod takes that of y)",
       VS_PLAIN
       "float4 c : register(c0);\n"
       "float4 psh(VsOut i) : COLOR { return float4(-fmod(-0.375, 0.25), -fmod(-c.z, c.y), fmod(c.z, -c.y), 1); }",
       0xFF204040},
      {"the float remainder % is fmod's",
       VS_PLAIN "float4 c : register(c0);\n"
                "float4 psh(VsOut i) : COLOR { return float4(-(-c.z % c.y), c.z % -c.y, 0, 1); }",
       0xFF404000},
      // The front end folds a remainder of two literals to no sensible value: they are fmod's too.
      {"the float remainder % of two literals is fmod's",
       VS_PLAIN
       "float4 psh(VsOut i) : COLOR { return float4(-(-0.375 % 0.25), 0.375 % -0.25, -0.625 % 0.25 + 0.5, 1); }",
       0xFF202060},
      // GLSL 330 has no frexp: mantissa in [0.5, 1) with the sign of x, exponent as a float, 0 and 0
      // for 0; 8 is a power of two, where log2 may come out a hair low.
      {"frexp gives HLSL's mantissa and exponent",
       VS_PLAIN
       "float4 c : register(c0);\n"
       "float4 psh(VsOut i) : COLOR {\n"
       "  float e1, e2, e3, e4;\n"
       "  float m1 = frexp(c.w * 6, e1), m2 = frexp(-c.w * 8, e2), m3 = frexp(0.25, e3), m4 = frexp(c.x * 0, e4);\n"
       "  return float4(m1, -m2 * e2 * 0.25, m3 * -e3 + m4 + e4, e1 * 0.25); }",
       0xBFBF8080},
      // Direct3D 9's ddy runs down the target (pixel rows from the top) on the window and on
      // textures alike; the position runs from 1 at the top to -1 at the bottom over 48 rows.
      {"ddy runs down the target, ddx to the right",
       "float4 vsh(float4 p : POSITION0, out float4 t : TEXCOORD0) : POSITION { t = p; return p; }\n"
       "float4 psh(float4 t : TEXCOORD0) : COLOR { return float4(0.5 - ddy(t.y) * 6, 0.5 + ddx(t.x) * 6, 0, 1); }",
       0xFFBFAF00},
      // A function of the shader's own may be named after an intrinsic the layer refuses.
      {"a function of its own named noise",
       VS_PLAIN "float noise(float2 p) { return p.x * 2; }\n"
                "float4 psh(VsOut i) : COLOR { return float4(noise(i.uv), 0, 0, 1); }",
       0xFF800000},
      {"lit raises n.h to the power m",
       VS_PLAIN
       "float4 c : register(c0);\n"
       "float4 psh(VsOut i) : COLOR {\n"
       "  return float4(lit(c.y, c.y, 2).yz, lit(0.5, 0.5, 3).z + lit(-c.x, c.y, 1).z + lit(c.x, -c.y, 1).z, 1); }",
       0xFF804020},
      {"ldexp takes a fractional exponent",
       VS_PLAIN
       "float4 c : register(c0);\n"
       "float4 psh(VsOut i) : COLOR { return float4(ldexp(c.x, c.y), ldexp(1.0, -1.5), ldexp(c.y, -c.w), 1); }",
       0xFF5A5A40},
      {"round takes halves to the even neighbour",
       VS_PLAIN "float4 c : register(c0);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  return float4(round(c.x * 10) * 0.25, round(-c.x * 10) * -0.25, round(2.5) * 0.25, round(c.y * 9) * "
                "0.125); }",
       0x80808080},
      // A _centroid semantic is the plain one read with centroid sampling.
      {"TEXCOORD0_centroid and COLOR0_centroid read what TEXCOORD0 and COLOR0 carry",
       "float4 vsh(float4 p : POSITION0, float2 uv : TEXCOORD0, out float2 t : TEXCOORD0, out float4 c : COLOR0) : "
       "POSITION {\n  t = uv; c = float4(0, 0, 1, 1); return p; }\n"
       "float4 psh(float2 t : TEXCOORD0_centroid, float4 c : COLOR0_centroid) : COLOR { return float4(t, c.b, 1); }",
       0xFF4080FF},
      {"a TEXCOORD1_centroid member, ps_3_0",
       "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD1; };\n"
       "VsOut vsh(float4 p : POSITION0, float2 uv : TEXCOORD0) { VsOut o; o.pos = p; o.uv = uv; return o; }\n"
       "struct PsIn { float2 uv : TEXCOORD1_centroid; };\n"
       "float4 psh(PsIn i) : COLOR { return float4(i.uv.yx, 0, 1); }",
       0xFF804000, GAME_FLAGS, "vs_3_0", "ps_3_0"},
      // The 1D lookups with a float4 coordinate on an untyped sampler read the bound (2D) texture
      // at the coordinate's x and y, as Direct3D 9's texldl, texldb and texldp do.
      {"tex1Dlod, tex1Dbias and tex1Dproj on untyped samplers",
       VS_PLAIN "sampler a : register(s1);\nsampler b : register(s2);\nsampler c : register(s3);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  float4 t = float4(i.uv, 0, 1);\n"
                "  return tex1Dlod(a, t) + tex1Dbias(b, t) + tex1Dproj(c, t); }",
       0xFF4080C0},
      // A loop attribute that is a hint only.
      {"[fastopt] on loops",
       VS_PLAIN "float4 c : register(c0);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  float4 r = 0;\n"
                "  [fastopt] for (int k = 0; k < 4; k++) r += c * 0.25;\n"
                "  [loop] [fastopt]\n  while (r.x > 1) r.x -= 1;\n"
                "  return r; }",
       0xFF4080BF},
      // Shader model 2 and 3 have no square root but rsq, which takes |x|, and pow is |x|^y: no NaN
      // (drawn as black) where a value rounds below 0.
      {"sqrt and rsqrt take |x|",
       VS_PLAIN "float4 c : register(c0);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  return float4(sqrt(-c.x), rsqrt(-4 * c.w), sqrt(-0.25) * 0.5 + rsqrt(-16.0), 1); }",
       0xFF808080},
      {"pow raises |x|",
       VS_PLAIN "float4 c : register(c0);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  return float4(pow(-c.y, 2), pow(-c.y, 3 * c.w) * 2, pow(-0.5, 2) + pow(-0.5, 3), 1); }",
       0xFF404060},
      // A function of the shader's own that is named like an intrinsic is its own: its calls pick
      // it or the intrinsic by their arguments.
      {"functions of its own named pow and sqrt",
       VS_PLAIN "float4 c : register(c0);\n"
                "float3 pow(float3 b, int e) { return b * e; }\n"
                "float sqrt(float2 v) { return v.x + v.y; }\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  return float4(pow(c.xxx, 2).x, sqrt(c.xy), pow(c.y, 2.0), 1); }",
       0xFF80BF40},
      // vs_1_1 and vs_2_0 colours (oD0, oD1) reach the pixel program clamped to [0, 1]; vs_3_0 ones
      // do not.
      {"vs_2_0 colours saturated",
       "float4 vsh(float4 p : POSITION0, out float4 c : COLOR0, out float3 d : COLOR1) : POSITION {\n"
       "  c = float4(2.5, -1, 0.5, 1); d = float3(2, 0.25, -3); return p; }\n"
       "float4 psh(float4 c : COLOR0, float3 d : COLOR1) : COLOR { return float4(c.r * 0.5, d.x * 0.5, c.g - d.z, 1); "
       "}",
       0xFF808000},
      {"vs_1_1 colours saturated",
       "float4 vsh(float4 p : POSITION0, out float4 c : COLOR0, out float3 d : COLOR1) : POSITION {\n"
       "  c = float4(2.5, -1, 0.5, 1); d = float3(2, 0.25, -3); return p; }\n"
       "float4 psh(float4 c : COLOR0, float3 d : COLOR1) : COLOR { return float4(c.r * 0.5, d.x * 0.5, c.g - d.z, 1); "
       "}",
       0xFF808000, GAME_FLAGS, "vs_1_1", "ps_2_0"},
      // #pragma pack_matrix holds for every declaration after it, whatever stands before it (pixel
      // c4 to c6 as rows: row 1 of b is c5; as columns: c4.y, c5.y, c6.y).
      {"pack_matrix(row_major) after another constant",
       VS_PLAIN "float4 first : register(c0);\n#pragma pack_matrix(row_major)\nfloat4x3 b : register(c4);\n"
                "float4 psh(VsOut i) : COLOR { return float4(mul(float4(0, 1, 0, 0), b), 1 + first.x * 0); }",
       0xFFFFBF80},
      {"pack_matrix(column_major) after another constant, rows by the flag before it",
       VS_PLAIN "float4 first : register(c0);\n#pragma pack_matrix(column_major)\nfloat4x3 b : register(c4);\n"
                "float4 psh(VsOut i) : COLOR { return float4(mul(float4(0, 1, 0, 0), b), 1 + first.x * 0); }",
       0xFF40BF80, GAME_FLAGS | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR},
      // `*` on two matrices multiplies per component (a = c0, b = c4 by rows); mul() is the product.
      {"* and *= on float2x2 per component, mul the product",
       VS_PLAIN "float4 c0 : register(c0);\nfloat4 c4 : register(c4);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  float2x2 a = float2x2(c0.xy, c0.zw), b = float2x2(c4.xy, c4.zw);\n"
                "  float2x2 r = a * b, s = a, m = mul(a, b);\n  s *= b;\n"
                "  return float4(r[0].x, s[1].x, r[1].y + s[0].y, m[0].x); }",
       0x80208F60},
      {"* on float4x4 per component in vs_2_0",
       "struct VsOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
       "VsOut vsh(float4 p : POSITION0, float4 p1 : POSITION1) {\n"
       "  float4x4 a = float4x4(p1, p1, p1, p1), b = float4x4(p1, p1.yzwx, p1, p1);\n"
       "  float4x4 r = a * b;\n"
       "  VsOut o; o.pos = p; o.col = float4(r[0].xy, r[1].x, 1); return o; }\n"
       "float4 psh(float4 col : COLOR0) : COLOR { return col; }",
       0xFF8F1030},
      // Direct3D 9 unrolls the loop: the index is a constant in every copy (s1 red, s2 green).
      {"a sampler array indexed by an [unroll] loop's counter",
       VS_PLAIN "sampler2D s[2] : register(s1);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  float4 c = 0;\n  [unroll] for (int k = 0; k < 2; k++) c += tex2D(s[k], i.uv);\n  return c; }",
       0xFF408000},
      // An intrinsic returned as it is keeps its HLSL meaning (a helper is no definition of its own).
      {"pow returned directly takes |x|",
       VS_PLAIN "float4 c : register(c0);\nfloat f(float4 c) { return pow(-c.x, 1.5); }\n"
                "float4 psh(VsOut i) : COLOR { return float4(f(c) * 4, 0, 0, 1); }",
       0xFF800000},
      {"sqrt returned directly takes |x|",
       VS_PLAIN "float4 c : register(c0);\nfloat f(float4 c) { return sqrt(-c.x); }\n"
                "float4 psh(VsOut i) : COLOR { return float4(f(c), 0, 0, 1); }",
       0xFF800000},
      {"rsqrt returned directly takes |x|",
       VS_PLAIN "float4 c : register(c0);\nfloat f(float4 c) { return rsqrt(-4 * c.w); }\n"
                "float4 psh(VsOut i) : COLOR { return float4(f(c), 0, 0, 1); }",
       0xFF800000},
      {"fmod returned directly takes the sign of x",
       VS_PLAIN "float f() { return fmod(-0.75, 0.5); }\n"
                "float4 psh(VsOut i) : COLOR { return float4(-f(), f() + 0.5, 0, 1); }",
       0xFF404000},
      {"a comment naming pow(x, 2.2) defines no pow",
       VS_PLAIN "float4 c : register(c0);\n// use pow(x, 2.2) for gamma\n"
                "float4 psh(VsOut i) : COLOR { return float4(pow(-c.y, 1.5), 0, 0, 1); }",
       0xFF5A0000},
      // A shader's own lit beside the intrinsic, which takes an integer power as any float.
      {"a lit of its own and the intrinsic with integer powers",
       VS_PLAIN "float4 c : register(c0);\nfloat4 lit(float2 v) { return float4(v, 0, 1); }\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  return float4(lit(c.xy).xy, lit(c.y, c.y, 2).z, lit(c.x, c.y, 1).y); }",
       0x40408040},
      {"[fastopt] before a do loop",
       VS_PLAIN "float4 c : register(c0);\n"
                "float4 psh(VsOut i) : COLOR {\n"
                "  float4 r = 0;\n  int k = 0;\n"
                "  [fastopt] do { r += c * 0.25; k++; } while (k < 4);\n"
                "  return r; }",
       0xFF4080BF},
      {"vs_3_0 colours as written",
       "float4 vsh(float4 p : POSITION0, out float4 c : COLOR0, out float3 d : COLOR1) : POSITION {\n"
       "  c = float4(2.5, -1, 0.5, 1); d = float3(2, 0.25, -3); return p; }\n"
       "float4 psh(float4 c : COLOR0, float3 d : COLOR1) : COLOR { return float4(c.r * 0.25, d.x * 0.25, c.g - d.z, "
       "1); }",
       0xFF9F80FF, GAME_FLAGS, "vs_3_0", "ps_3_0"},
  };
  Texture* texture_target = create_render_texture(64, 48, 1);
  ASSERT_TRUE(texture_target);
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    Compiled v = compile(c.hlsl, true, c.flags, nullptr, c.vs_profile),
             p = compile(c.hlsl, false, c.flags, nullptr, c.ps_profile);
    EXPECT_TRUE(v.ok) << v.errors;
    EXPECT_TRUE(p.ok) << p.errors;
    if (!v.ok || !p.ok) continue;  // the next case all the same
    // Direct3D 9 draws the same on every target; the layer draws textures upside down.
    for (Texture* target : {(Texture*)nullptr, texture_target}) {
      SCOPED_TRACE(target ? "drawn to a texture" : "drawn to the window");
      HRESULT drawn;
      D3dColor got = draw_pair(v.code, p.code, &drawn, nullptr, target);
      EXPECT_EQ(drawn, D3D_OK) << "the pair did not link";
      EXPECT_TRUE(near(got, c.want)) << std::hex << "got " << got << ", want " << c.want;
    }
  }
  destroy_texture(texture_target);
}

// Direct3D 9 has no integer vertex inputs: an int input reads the stream's numbers, whatever the
// element's type, so an index from a UBYTE4 or FLOAT4 element picks its palette entry (vertex c0
// is 0, c1 to c3 are 5).
TEST_F(ShaderCompilerGl, IntegerVertexInputsReadTheStreamsNumbers) {
  struct IndexedVertex {
    float pos[4];
    uint8_t indices[4];
    float t[4], t2[4];
  } q[4];
  const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; i++)
    q[i] = IndexedVertex{{corners[i][0], corners[i][1], 0, 1}, {2, 0, 0, 0}, {1, 2, 3, 0}, {3, 1, 0, 0}};
  const D3DVERTEXELEMENT9 els[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                   {0, 16, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
                                   {0, 20, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                                   {0, 36, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
                                   D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(d3d->CreateVertexDeclaration(els, &decl), D3D_OK);
  OwnVertices own = {decl, q, sizeof(IndexedVertex)};
  const struct {
    const char* name;
    const char* inputs;  // the vertex entry's parameters after the position
    const char* colour;  // what it writes to COLOR0
    D3dColor want;
  } cases[] = {
      {"int4 BLENDINDICES from UBYTE4 (2, 0, 0, 0)", "int4 bi : BLENDINDICES",
       "float4(pal[bi.x].x * 0.1, bi.y + bi.z, bi.w, 1)", 0xFF800000},
      {"int4 TEXCOORD1 from FLOAT4 (1, 2, 3, 0)", "int4 t : TEXCOORD1",
       "float4(pal[t.y].x * 0.1, t.x * 0.25, t.z - t.w - 2.5, 1)", 0xFF804080},
      {"int BLENDINDICES and int2 TEXCOORD1", "int bi : BLENDINDICES, int2 t : TEXCOORD1",
       "float4(pal[bi].x * 0.1, pal[t.y].x * 0.05, t.x * 0.5, 1)", 0xFF804080},
      {"an int4 array on TEXCOORD1 and TEXCOORD2 (3, 1, 0, 0)", "int4 t[2] : TEXCOORD1",
       "float4(pal[t[1].y].x * 0.1, t[0].x * 0.25, t[1].x * 0.25, 1)", 0xFF8040BF},
      {"an int4 array of one element on TEXCOORD1", "int4 t[1] : TEXCOORD1",
       "float4(pal[t[0].y].x * 0.1, t[0].x * 0.25, t[0].z * 0.25, 1)", 0xFF8040BF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = std::string(
                          "float4 pal[4] : register(c0);\n"
                          "struct VsOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
                          "VsOut vsh(float4 p : POSITION0, ") +
                      c.inputs + ") {\n  VsOut o; o.pos = p; o.col = " + c.colour +
                      "; return o; }\n"
                      "float4 psh(float4 col : COLOR0) : COLOR { return col; }";
    Compiled v = compile(src, true), p = compile(src, false);
    ASSERT_TRUE(v.ok) << v.errors;
    ASSERT_TRUE(p.ok) << p.errors;
    HRESULT drawn;
    D3dColor got = draw_pair(v.code, p.code, &drawn, nullptr, nullptr, &own);
    EXPECT_EQ(drawn, D3D_OK);
    EXPECT_TRUE(near(got, c.want)) << std::hex << "got " << got << ", want " << c.want;
  }
  decl->Release();
}

// VFACE, a ps_3_0 input, says which way the triangle faces: positive for the front (clockwise on
// the screen, as Direct3D 9 counts it), negative for the back, on the window and on textures.
TEST_F(ShaderCompilerGl, VfaceIsPositiveForTheFrontAndNegativeForTheBack) {
  const char* src =
      "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
      "VsOut vsh(float4 p : POSITION0, float2 uv : TEXCOORD0) { VsOut o; o.pos = p; o.uv = uv; return o; }\n"
      "float4 psh(float face : VFACE, float2 uv : TEXCOORD0) : COLOR {\n"
      "  return float4(face > 0 ? 1 : 0, face < 0 ? 1 : 0, uv.x, 1); }";
  Compiled v = compile(src, true, GAME_FLAGS, nullptr, "vs_3_0"),
           p = compile(src, false, GAME_FLAGS, nullptr, "ps_3_0");
  ASSERT_TRUE(v.ok) << v.errors;
  ASSERT_TRUE(p.ok) << p.errors;
  // The quad as draw_pair draws it (its first triangle runs clockwise on the screen), and mirrored.
  QuadVertex q[4], mirrored[4];
  fill_quad(q);
  fill_quad(mirrored);
  for (int i = 0; i < 4; i++) mirrored[i].pos[0] = -q[i].pos[0];
  static const VertexElement els[] = {{0, 0, VE_FLOAT4, VU_POSITION, 0}, {44, 0, VE_FLOAT2, VU_TEXCOORD, 0}, VE_END};
  Texture* texture_target = create_render_texture(64, 48, 1);
  ASSERT_TRUE(texture_target);
  for (Texture* target : {(Texture*)nullptr, texture_target}) {
    SCOPED_TRACE(target ? "drawn to a texture" : "drawn to the window");
    HRESULT drawn;
    OwnVertices front = {get_vertex_decl(els), q, sizeof(QuadVertex)};
    OwnVertices back = {get_vertex_decl(els), mirrored, sizeof(QuadVertex)};
    EXPECT_TRUE(near(draw_pair(v.code, p.code, &drawn, nullptr, target, &front), 0xFFFF0040));
    EXPECT_EQ(drawn, D3D_OK);
    EXPECT_TRUE(near(draw_pair(v.code, p.code, &drawn, nullptr, target, &back), 0xFF00FF40));
  }
  destroy_texture(texture_target);
  // Direct3D 9 has it in ps_3_0 only.
  Compiled old = compile(src, false);
  EXPECT_FALSE(old.ok);
  EXPECT_NE(old.errors.find("VFACE needs ps_3_0"), std::string::npos) << old.errors;
}

// Drawing from one buffer, the inputs follow each program: a program without moved inputs (NORMAL0
// in the slot the next one gives NORMAL1), one with them, then the first again.
TEST_F(ShaderCompilerGl, MovedVertexInputsFollowTheProgramBetweenDrawsFromOneBuffer) {
  const char* moved =
      "struct VsOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
      "VsOut vsh(float4 p : POSITION0, float4 p1 : POSITION1, float3 n1 : NORMAL1) {\n"
      "  VsOut o; o.pos = p; o.col = float4(p1.x, n1.y, n1.z, 1); return o; }\n"
      "float4 psh(float4 col : COLOR0) : COLOR { return col; }";
  const char* plain = VS_PLAIN "float4 psh(VsOut i) : COLOR { return float4(i.uv, 0, 1); }";
  Compiled mv = compile(moved, true), mp = compile(moved, false), pv = compile(plain, true), pp = compile(plain, false);
  ASSERT_TRUE(mv.ok && mp.ok && pv.ok && pp.ok) << mv.errors << mp.errors << pv.errors << pp.errors;
  VertexBuffer* vb = create_vb(int(4 * sizeof(QuadVertex)), VB_STATIC);
  fill_quad((QuadVertex*)lock_vb(vb, 0, 0));
  unlock_vb(vb);
  HRESULT drawn;
  EXPECT_TRUE(near(draw_pair(pv.code, pp.code, &drawn, vb), 0xFF408000));
  EXPECT_TRUE(near(draw_pair(mv.code, mp.code, &drawn, vb), 0xFFBFFF40));
  EXPECT_TRUE(near(draw_pair(pv.code, pp.code, &drawn, vb), 0xFF408000));
  set_stream_source(0, nullptr, 0, 0);
  destroy_vb(vb);
}

// A pixel program reading a varying its vertex program does not write would read garbage; the
// layer refuses the pair as it refuses one GL does not link, whatever the stages compiled to.
TEST_F(ShaderCompilerGl, StagesThatDoNotMatchFailToLinkWithAMessage) {
  const struct {
    const char* name;
    const char* hlsl;
    const char* message;
  } cases[] = {
      {"a semantic the vertex program does not write",
       VS_PLAIN "float4 psh(float2 uv : TEXCOORD0, float4 other : TEXCOORD2) : COLOR { return other; }",
       "the pixel program reads TEXCOORD2, which the vertex program does not write"},
      {"one past a float4 array",
       "struct VsOut { float4 pos : POSITION; float4 t[2] : TEXCOORD1; };\n"
       "VsOut vsh(float4 p : POSITION0) { VsOut o; o.pos = p; o.t[0] = p; o.t[1] = p; return o; }\n"
       "float4 psh(float4 a : TEXCOORD2, float4 b : TEXCOORD3) : COLOR { return a + b; }",
       "the pixel program reads TEXCOORD3, which the vertex program does not write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Compiled v = compile(c.hlsl, true), p = compile(c.hlsl, false);
    ASSERT_TRUE(v.ok) << v.errors;
    ASSERT_TRUE(p.ok) << p.errors;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(d3d->CreateVertexShader(v.code.data(), &vs), D3D_OK);
    ASSERT_EQ(d3d->CreatePixelShader(p.code.data(), &ps), D3D_OK);
    char log[512];
    EXPECT_NE(d3d->LinkShaders(vs, ps, log, sizeof(log)), D3D_OK);
    EXPECT_NE(std::string(log).find(c.message), std::string::npos) << log;
    vs->Release();
    ps->Release();
    HRESULT drawn;
    draw_pair(v.code, p.code, &drawn);
    EXPECT_NE(drawn, D3D_OK);
  }
}

// ---- what is refused

struct RefusedCase {
  const char* name;
  bool vertex;
  const char* hlsl;
  const char* message;                // part of the error text
  bool other_stage_compiles = false;  // the same file's other entry reads none of it
  const char* profile = nullptr;      // the game's when null
};

// An untyped sampler read by a cube or volume lookup of each kind.
#define UNTYPED_SAMPLER_READ(lookup)                                                                        \
  {                                                                                                         \
    "untyped sampler read by " lookup, false,                                                               \
        "sampler s : register(s0);\nfloat4 psh(float4 d : TEXCOORD0) : COLOR {\n  return " lookup           \
        "(s, d); }\n" VS_PLAIN,                                                                             \
        "sampler 's' (line 3) is read as a 1D, cube or volume texture: only 2D textures can be drawn", true \
  }

TEST_F(ShaderCompilerGl, WhatTheLayerCannotDrawFailsInTheCompileWithAMessage) {
  const RefusedCase cases[] = {
      {"integer constant register", true,
       "int n : register(i0);\nfloat4 vsh(float4 p : POSITION) : POSITION { return p * n; }",
       "integer and bool constants (registers iN and bN) are not supported"},
      {"bool constant register", true,
       "bool b : register(b0);\nfloat4 vsh(float4 p : POSITION) : POSITION { return b ? p : -p; }",
       "integer and bool constants (registers iN and bN) are not supported"},
      {"float on a bool register", false, "float4 c : register(b1);\nfloat4 psh() : COLOR { return c; }",
       "integer and bool constants (registers iN and bN) are not supported"},
      // glslang only logs this one and still hands out a module; a swizzle written out in the source
      // is mended before the front end, one made by a macro cannot be.
      {"matrix swizzle made by a macro", true,
       "#define DIAGONAL _11_22\nfloat4x4 m : register(c0);\n"
       "float4 vsh(float4 p : POSITION) : POSITION { return float4(m.DIAGONAL, 0, 1) + p; }",
       "line 3: a matrix swizzle made by a macro cannot be translated"},
      {"sampler array indexed by a variable", false,
       "sampler2D s[4] : register(s0);\nfloat4 k : register(c0);\n"
       "float4 psh(float2 uv : TEXCOORD0) : COLOR {\n"
       "  float4 r = 0; for (int i = 0; i < int(k.x); i++) r += tex2D(s[i], uv); return r; }",
       "indexed by a variable"},
      {"sampler in the vertex program", true,
       "sampler2D h : register(s0);\n"
       "float4 vsh(float4 p : POSITION) : POSITION { return p + tex2Dlod(h, float4(0, 0, 0, 0)); }",
       "vertex program cannot read textures"},
      {"sampler past s15", false,
       "sampler2D s[4] : register(s14);\n"
       "float4 psh(float2 uv : TEXCOORD0) : COLOR { return tex2D(s[3], uv); }",
       "runs past register s15"},
      {"cube sampler", false,
       "samplerCUBE env : register(s0);\n"
       "float4 psh(float3 n : TEXCOORD0) : COLOR { return texCUBE(env, n); }",
       "only 2D textures can be drawn"},
      {"global const without a value", false, "const float4 k;\nfloat4 psh() : COLOR { return k; }",
       "declare it without 'const'"},
      {"pixel program reading POSITION", false, "float4 psh(float4 p : POSITION) : COLOR { return p; }",
       "cannot read the vertex position"},
      {"an integer constant the pixel entry reads", false,
       "int mode : register(i0);\nfloat4 tint : register(c0);\n" VS_PLAIN
       "float4 psh(VsOut i) : COLOR { return mode == 1 ? tint : 1 - tint; }",
       "constant 'mode': integer and bool constants (registers iN and bN) are not supported", true},
      {"two constants of one stage in one register", false,
       "float4 a : register(c1);\nfloat4x4 b : register(c0);\nfloat4 psh() : COLOR { return a + b[0]; }",
       "constant 'b' shares register c1 with another constant"},
      // An untyped sampler is 2D to the front end, which then reads coord.xy.
      {"texCUBE on an untyped sampler", false,
       "sampler env;\nfloat4 psh(float3 n : TEXCOORD0) : COLOR { return texCUBE(env, n); }\n" VS_PLAIN,
       "sampler 'env' (line 2) is read as a 1D, cube or volume texture: only 2D textures can be drawn", true},
      {"tex3D on an untyped sampler", false,
       "sampler vol : register(s1);\nfloat4 psh(float3 n : TEXCOORD0) : COLOR { return tex3D(vol, n); }\n" VS_PLAIN,
       "sampler 'vol' (line 2) is read as a 1D, cube or volume texture", true},
      // These make the tree tex2Dlod, tex2Dbias and tex2Dproj make: the source says which it was.
      UNTYPED_SAMPLER_READ("texCUBElod"),
      UNTYPED_SAMPLER_READ("texCUBEbias"),
      UNTYPED_SAMPLER_READ("texCUBEproj"),
      UNTYPED_SAMPLER_READ("tex3Dlod"),
      UNTYPED_SAMPLER_READ("tex3Dbias"),
      UNTYPED_SAMPLER_READ("tex3Dproj"),
      // The same hidden in a macro of the shader's own: the source line says only REFLECT.
      {"texCUBElod on an untyped sampler in a macro", false,
       "#define REFLECT(s, d) texCUBElod(s, d)\nsampler env : register(s0);\n"
       "float4 psh(float4 d : TEXCOORD0) : COLOR {\n  return REFLECT(env, d); }\n" VS_PLAIN,
       "sampler 'env' (line 4) is read as a 1D, cube or volume texture", true},
      {"tex3Dproj on an untyped sampler in a macro", false,
       "#define VOLUME(s, d) tex3Dproj(s, d)\nsampler vol : register(s0);\n"
       "float4 psh(float4 d : TEXCOORD0) : COLOR {\n  return VOLUME(vol, d); }\n" VS_PLAIN,
       "sampler 'vol' (line 4) is read as a 1D, cube or volume texture", true},
      {"an element of an untyped sampler array read by texCUBElod", false,
       "sampler s[2] : register(s0);\nfloat4 psh(float4 d : TEXCOORD0) : COLOR {\n"
       "  return tex2Dlod(s[0], d) + texCUBElod(s[1], d); }\n" VS_PLAIN,
       "sampler 's' (line 3) is read as a 1D, cube or volume texture", true},
      // Direct3D 9's pixel position, whole pixels from the top left of every target: GL's is the
      // pixel centre from the bottom, and the window is drawn the other way up from texture targets.
      {"VPOS", false, "float4 psh(float2 v : VPOS) : COLOR { return float4(v / 64, 0, 1); }",
       "VPOS (SV_Position read by a pixel program) is not supported: pass the position"},
      {"SV_Position read by a ps_3_0 entry", false,
       "float4 vsh(float4 p : POSITION) : POSITION { return p; }\n"
       "float4 psh(float4 v : SV_Position) : COLOR { return v / 64; }",
       "VPOS (SV_Position read by a pixel program) is not supported: pass the position", true, "ps_3_0"},
      {"SV_Position read from the pixel entry's input struct", false,
       "struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
       "float4 psh(VsOut i) : COLOR { return float4(i.uv, i.pos.xy / 64); }",
       "VPOS (SV_Position read by a pixel program) is not supported", false, "ps_3_0"},
      // The front end takes noise for a function without a body, which the SPIR-V back end crashes on.
      {"the noise intrinsic", false, VS_PLAIN "float4 psh(VsOut i) : COLOR {\n  return noise(i.uv); }",
       "line 6: noise is not supported", true},
      {"an array vertex input off the table's rows", true,
       "struct VsOut { float4 pos : POSITION; float4 col : COLOR0; };\n"
       "VsOut vsh(float4 p : POSITION0, float4 n[2] : NORMAL0) { VsOut o; o.pos = p; o.col = n[0] + n[1]; return o; }",
       "vertex input parameter 'n' ('NORMAL0') is an array whose elements' semantics have no attribute slots in a row"},
      // Inputs and outputs without a semantic, and varyings Direct3D 9 cannot interpolate.
      {"a pixel entry returning int without a semantic", false, VS_PLAIN "int psh(VsOut i) { return 1; }",
       "the return value of the entry has no semantic", true},
      {"a pixel entry returning bool without a semantic", false, VS_PLAIN "bool psh(VsOut i) { return true; }",
       "the return value of the entry has no semantic", true},
      {"a pixel entry writing no colour", false, VS_PLAIN "void psh(VsOut i) { clip(i.uv.x - 0.5); }",
       "the pixel entry writes no COLOR0", true},
      {"a vertex entry writing no position", true,
       "void vsh(float4 p : POSITION, out float4 t : TEXCOORD0) { t = p; }\n"
       "float4 psh(float4 t : TEXCOORD0) : COLOR { return t; }",
       "the vertex entry writes no POSITION", true},
      {"a pixel input without a semantic", false, "float4 psh(float2 uv : TEXCOORD0, float x) : COLOR { return x; }",
       "parameter 'x' of the entry has no semantic"},
      {"a vertex input without a semantic", true,
       "float4 vsh(float4 p : POSITION, float3 n) : POSITION { return p + n.x; }",
       "parameter 'n' of the entry has no semantic"},
      {"a struct output member without a semantic", true,
       "struct VsOut { float4 pos : POSITION; float2 uv; };\n"
       "VsOut vsh(float4 p : POSITION) { VsOut o; o.pos = p; o.uv = p.xy; return o; }",
       "member 'uv' of the return value of the entry has no semantic"},
      {"an integer varying", true,
       "float4 vsh(float4 p : POSITION, out int k : TEXCOORD0) : POSITION { k = 1; return p; }",
       "varying parameter 'k' ('TEXCOORD0') must be a float scalar or vector"},
      {"an array varying running into the next semantic", true,
       "struct VsOut { float4 pos : POSITION; float2 uv[2] : TEXCOORD0; float2 extra : TEXCOORD1; };\n"
       "VsOut vsh(float4 p : POSITION) {\n"
       "  VsOut o; o.pos = p; o.uv[0] = p.xy; o.uv[1] = p.yx; o.extra = p.zw; return o; }",
       "semantic TEXCOORD1 is given to two varyings"},
      // Effect files.
      {"a technique block", true,
       VS_PLAIN "float4 psh(VsOut i) : COLOR { return 1; }\n"
                "technique Main { pass P0 { VertexShader = compile vs_2_0 vsh(); } }\n",
       "effect files are not supported (technique, pass, sampler_state and texture objects): the first is "
       "'technique' at line 6"},
      {"a sampler_state block", false,
       "// sampler_state in a comment does not count\n"
       "sampler img = sampler_state { MinFilter = Linear; };\n"
       "float4 psh(float2 uv : TEXCOORD0) : COLOR { return tex2D(img, uv); }",
       "the first is 'sampler_state' at line 2"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Compiled r = compile(c.hlsl, c.vertex, GAME_FLAGS, nullptr, c.profile);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.code.empty());
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    if (c.other_stage_compiles) {
      Compiled other = compile(c.hlsl, !c.vertex);
      EXPECT_TRUE(other.ok) << other.errors;
    }
  }
}

// The message says what is wrong and where, and the front end's first error is not followed by
// errors of its own making.
TEST_F(ShaderCompilerGl, MessagesNameTheFaultAndInventNoOthers) {
  const struct {
    const char* name;
    std::string src;
    std::vector<D3D_SHADER_MACRO> defines;  // besides PSH
    std::map<std::string, std::string> includes;
    UINT flags;
    const char* message;   // part of the error text
    const char* invented;  // what the text must not say (null: nothing to check)
  } cases[] = {
      {"a NUL byte in the source",
       std::string("float4 psh() : COLOR {\n  return 1;\0 }\n", 36),
       {},
       {},
       GAME_FLAGS,
       "case.sh(2): the source holds a NUL byte",
       "unexpected token"},
      {"a NUL byte in an include",
       "#include \"nul.inc\"\nfloat4 psh() : COLOR { return 1; }\n",
       {},
       {{"nul.inc", std::string("float4 a;\n\0float4 b;\n", 22)}},
       GAME_FLAGS,
       "nul.inc(2): the source holds a NUL byte",
       "unexpected token"},
      {"a fault after a function of its own named pow keeps its line",
       "float pow(float2 v) { return v.x; }\nfloat4 psh() : COLOR {\n  return pow(float2(1, 2)) +; }\n",
       {},
       {},
       GAME_FLAGS,
       "case.sh:3:",
       nullptr},
      {"a missing entry point",
       "float4 main() : COLOR { return 1; }\n",
       {},
       {},
       GAME_FLAGS,
       "entry point 'psh' not found",
       "WARNING"},
      {"a missing entry point, warnings allowed",
       "float4 main() : COLOR { return 1; }\n",
       {},
       {},
       0,
       "entry point 'psh' not found",
       "WARNING"},
      {"a define whose name is a number",
       "float4 psh() : COLOR { return 1; }\n",
       {{"1BAD", "1"}},
       {},
       GAME_FLAGS,
       "define '1BAD'",
       "-1:"},
      {"a define whose name has a space",
       "float4 psh() : COLOR { return 1; }\n",
       {{"A B", "1"}},
       {},
       GAME_FLAGS,
       "define 'A B'",
       nullptr},
      {"a define whose value runs onto a second line",
       "float4 psh() : COLOR { return 1; }\n",
       {{"X", "1\nfoo"}},
       {},
       GAME_FLAGS,
       "define 'X'",
       "-1:"},
      {"a define with a broken parameter list",
       "float4 psh() : COLOR { return 1; }\n",
       {{"F(", "1"}},
       {},
       GAME_FLAGS,
       "define 'F('",
       "-1:"},
      {"an error inside #ifdef ... #endif",
       "#ifdef PSH\nfloat4 psh() : COLOR { return 1 +; }\n#endif\n",
       {},
       {},
       GAME_FLAGS,
       "case.sh:2: 'expression' : Expected",
       "missing #endif"},
      {"an unknown name inside #if ... #endif",
       "#if 1\nfloat4 psh() : COLOR { return unknown_thing; }\n#endif\n",
       {},
       {},
       GAME_FLAGS,
       "'unknown_thing' : unknown variable",
       "missing #endif"},
      {"an include cycle",
       "#include \"top.inc\"\nfloat4 psh() : COLOR { return colour(); }\n",
       {},
       {{"top.inc", "#include \"top.inc\"\nfloat4 colour() { return 1; }\n"}},
       GAME_FLAGS,
       "include cycle: 'top.inc' -> 'top.inc'",
       "already has a body"},
      {"a syntax error is not followed by 'declaration expected'",
       "float4 x = 1 2;\nfloat4 psh() : COLOR { return 1; }\n",
       {},
       {},
       GAME_FLAGS,
       "case.sh:1: ';' : Expected",
       "'declaration' : Expected"},
      // A cube lookup on an untyped sampler made by a helper: the sampler the entry passes is named.
      {"an untyped sampler read as a cube through a helper's parameter",
       "sampler env;\nfloat4 look(sampler s, float3 d) {\n  return texCUBE(s, d); }\n"
       "float4 twice(sampler t, float3 d) { return look(t, d) * 2; }\n"
       "float4 psh(float3 d : TEXCOORD0) : COLOR { return twice(env, d); }\n",
       {},
       {},
       GAME_FLAGS,
       "sampler 'env' (line 3) is read as a 1D, cube or volume texture",
       "sampler 's'"},
  };
  PfnD3DCompile c = compiler();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<D3D_SHADER_MACRO> defines = k.defines;
    defines.push_back({"PSH", "1"});
    defines.push_back({nullptr, nullptr});
    MemoryInclude inc;
    inc.files = k.includes;
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT h =
        c(k.src.data(), k.src.size(), "case.sh", defines.data(), &inc, "psh", "ps_2_0", k.flags, 0, &code, &errors);
    std::string text = errors ? (const char*)errors->GetBufferPointer() : "";
    if (errors) errors->Release();
    if (code) code->Release();
    EXPECT_NE(h, D3D_OK);
    EXPECT_NE(text.find(k.message), std::string::npos) << text;
    if (k.invented) {
      EXPECT_EQ(text.find(k.invented), std::string::npos) << text;
    }
  }
}

// Refusals whose reason the front end would bury or say in its own terms: ours comes first, in the
// source's terms (its function names, its files and lines).
TEST_F(ShaderCompilerGl, RefusalsSayTheirReasonFirstInTheSourcesTerms) {
  const struct {
    const char* name;
    const char* src;
    const char* first;    // how the error text begins
    const char* foreign;  // what it must not say
  } cases[] = {
      {"an effect file",
       "float4 psh() : COLOR { return 1; }\ntechnique T { pass P { PixelShader = compile ps_2_0 psh(); } }\n",
       "case.sh: effect files are not supported (technique, pass, sampler_state and texture objects): the first is "
       "'technique' at line 2",
       nullptr},
      {"a function calling itself",
       "float f(float x) {\n  return x > 0 ? f(x - 1) : 0; }\nfloat4 psh() : COLOR { return f(2); }\n",
       "case.sh(2): recursion is not supported: 'f' calls itself", "f(f1;"},
      {"two functions calling each other",
       "float g(float x);\nfloat f(float x) {\n  return x > 0 ? g(x - 1) : 0; }\n"
       "float g(float x) {\n  return f(x); }\nfloat4 psh() : COLOR { return f(2); }\n",
       "case.sh(3): recursion is not supported: 'f' calls 'g', which calls 'f' (line 5)", "Recursion detected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Compiled r = compile(c.src, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors.compare(0, strlen(c.first), c.first), 0) << r.errors;
    if (c.foreign) {
      EXPECT_EQ(r.errors.find(c.foreign), std::string::npos) << r.errors;
    }
  }
}

// Hand-edited sources that would take the game down: brackets nested past what the front end's
// stack holds, macros that grow without end. Each is refused with its file named, and never crashes
// or runs out of memory; the limits leave room for any real shader.
TEST_F(ShaderCompilerGl, SourcesThatNestTooDeepOrGrowWithoutEndAreRefusedWithTheFileNamed) {
  auto nested = [](int n) {
    return "static const float p = " + std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')') +
           ";\nfloat4 psh() : COLOR { return p; }\n";
  };
  std::string wrapped = "#define N0 1\n";  // N60 is 1 in 1,200 brackets
  for (int k = 1; k <= 60; k++)
    wrapped += "#define N" + std::to_string(k) + " " + std::string(20, '(') + "N" + std::to_string(k - 1) +
               std::string(20, ')') + "\n";
  wrapped += "float4 psh() : COLOR {\n  return N60; }\n";
  std::string doubling = "#define A0 1\n";  // A40 is 2^40 ones
  for (int k = 1; k <= 40; k++)
    doubling += "#define A" + std::to_string(k) + " A" + std::to_string(k - 1) + "+A" + std::to_string(k - 1) + "\n";
  doubling += "static const float big = A40;\nfloat4 psh() : COLOR { return big; }\n";
  const struct {
    const char* name;
    std::string src;
    std::map<std::string, std::string> includes;
    const char* message;  // null: compiles
  } cases[] = {
      {"1,000 nested brackets", nested(1000), {}, nullptr},
      {"5,000 nested brackets", nested(5000), {}, "case.sh(1): expressions nest deeper than 1024 levels"},
      {"brackets nested by macros", wrapped, {}, "case.sh(63): expressions nest deeper than 1024 levels"},
      {"brackets nested in an include",
       "#include \"deep.inc\"\nfloat4 psh() : COLOR { return p; }\n",
       {{"deep.inc", "\n" + nested(5000).substr(0, nested(5000).find('\n') + 1)}},
       "deep.inc(2): expressions nest deeper than 1024 levels"},
      {"a macro doubling itself 40 times", doubling, {}, "case.sh: the shader's macros expand to more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryInclude inc;
    inc.files = c.includes;
    // From a thread with a small stack, as a caller may have: the compile needs far more than it.
    struct Job {
      const std::string* src;
      MemoryInclude* inc;
      Compiled r;
    } job{&c.src, &inc, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1u << 20);
    pthread_t thread;
    auto run = [](void* j) -> void* {
      Job* job = (Job*)j;
      job->r = compile(*job->src, false, GAME_FLAGS, job->inc);
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    Compiled& r = job.r;
    if (!c.message) {
      EXPECT_TRUE(r.ok) << r.errors;
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors.substr(0, 2000);
  }
}

TEST_F(ShaderCompilerGl, WarningsFailOnlyWhenTheFlagsSaySo) {
  // A register type Direct3D 9 does not have: glslang warns and ignores it.
  const char* src = "float4 c : register(x3);\nfloat4 psh() : COLOR { return c; }";
  Compiled lax = compile(src, false, 0);
  EXPECT_TRUE(lax.ok) << lax.errors;
  EXPECT_NE(lax.errors.find("WARNING"), std::string::npos) << lax.errors;  // reported all the same
  Compiled strict = compile(src, false, D3DCOMPILE_WARNINGS_ARE_ERRORS);
  EXPECT_FALSE(strict.ok);
  EXPECT_NE(strict.errors.find("warnings are treated as errors"), std::string::npos) << strict.errors;
  EXPECT_FALSE(compile(src, false, GAME_FLAGS).ok);
}

TEST_F(ShaderCompilerGl, IncludeCyclesAndDeepNestingAreRefusedGuardedCyclesWork) {
  const char* main_src = "#include \"top.inc\"\nfloat4 psh() : COLOR { return colour(); }\n";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* message;  // null: compiles
  } cases[] = {
      {"a file including itself",
       {{"top.inc", "#include \"top.inc\"\nfloat4 colour() { return 1; }\n"}},
       "include cycle: 'top.inc' -> 'top.inc';"},
      {"two files including each other",
       {{"top.inc", "#include \"other.inc\"\nfloat4 colour() { return 1; }\n"},
        {"other.inc", "#include \"top.inc\"\n"}},
       "include cycle: 'top.inc' -> 'other.inc' -> 'top.inc';"},
      {"guarded files including each other",
       {{"top.inc", "#ifndef TOP\n#define TOP\n#include \"other.inc\"\nfloat4 colour() { return 1; }\n#endif\n"},
        {"other.inc", "#ifndef OTHER\n#define OTHER\n#include \"top.inc\"\n#endif\n"}},
       nullptr},
      {"an include with a byte-order mark",
       {{"top.inc",
         "\xEF\xBB\xBF"
         "float4 colour() { return 1; }\n"}},
       nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryInclude inc;
    inc.files = c.files;
    Compiled r = compile(main_src, false, GAME_FLAGS, &inc);
    std::string seen = inc.seen();
    EXPECT_LE(std::count(seen.begin(), seen.end(), '\n'), 80);  // stopped, not grown for ever (twice 33)
    if (!c.message) {
      EXPECT_TRUE(r.ok) << r.errors;
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("includes nest deeper than 32 levels"), std::string::npos) << r.errors;
  }
  // A chain of distinct files: 32 levels compile, 33 do not.
  for (int depth : {32, 33}) {
    MemoryInclude inc;
    for (int i = 1; i < depth; i++)
      inc.files["level" + std::to_string(i) + ".inc"] = "#include \"level" + std::to_string(i + 1) + ".inc\"\n";
    inc.files["level" + std::to_string(depth) + ".inc"] = "float4 colour() { return 1; }\n";
    Compiled r =
        compile("#include \"level1.inc\"\nfloat4 psh() : COLOR { return colour(); }\n", false, GAME_FLAGS, &inc);
    EXPECT_EQ(r.ok, depth == 32) << depth << ": " << r.errors;
    if (depth == 33) {
      EXPECT_NE(r.errors.find("includes nest deeper than 32 levels"), std::string::npos) << r.errors;
    }
  }
}

// A file saved between the measuring of the expanded text and the compile: the compile is refused,
// never made of a text the limits did not see.
TEST_F(ShaderCompilerGl, AnIncludeSavedDuringTheCompileIsRefused) {
  MemoryInclude inc;
  inc.files["colour.inc"] = "float4 colour() { return 1; }\n";
  inc.saved_later["colour.inc"] = "float4 colour() { return 0.5; }\n";
  Compiled r = compile("#include \"colour.inc\"\nfloat4 psh() : COLOR { return colour(); }\n", false, GAME_FLAGS, &inc);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errors.find("the includes changed while the shader was compiled ('colour.inc'): compile it again"),
            std::string::npos)
      << r.errors;
}

// A handler that finds a nested include beside the file including it, as Direct3D lets it: Open
// is given the bytes of the including file, and null for includes of the main source.
TEST_F(ShaderCompilerGl, NestedIncludesAreFoundBesideTheirParent) {
  MemoryInclude inc;
  inc.beside_parent = true;
  inc.files["lib/light.inc"] = "#include \"colour.inc\"\nfloat4 lit_colour() { return colour() * 0.5; }\n";
  inc.files["lib/colour.inc"] = "float4 colour() { return 1; }\n";
  inc.files["colour.inc"] = "float4 colour() { return 0; }\n";  // beside the main file: not this one
  const char* src = "#include \"lib/light.inc\"\n" VS_PLAIN "float4 psh(VsOut i) : COLOR { return lit_colour(); }\n";
  Compiled v = compile(src, true, GAME_FLAGS, &inc), p = compile(src, false, GAME_FLAGS, &inc);
  ASSERT_TRUE(v.ok) << v.errors;
  ASSERT_TRUE(p.ok) << p.errors;
  HRESULT drawn;
  EXPECT_TRUE(near(draw_pair(v.code, p.code, &drawn), 0x80808080));
  // Each file is asked for with the bytes of the file that includes it (in whatever process the
  // compiler asks), in the order it includes them.
  std::string seen = inc.seen(), expected;
  while (expected.size() < seen.size()) expected += "lib/light.inc from the source\ncolour.inc from lib/light.inc\n";
  EXPECT_EQ(seen, expected);
  // A cube lookup on an untyped sampler is found in an include too, at its line there.
  inc.files["lib/env.inc"] = "sampler env;\nfloat4 reflection(float4 d) {\n  return texCUBElod(env, d); }\n";
  Compiled r = compile("#include \"lib/env.inc\"\nfloat4 psh(float4 d : TEXCOORD0) : COLOR { return reflection(d); }\n",
                       false, GAME_FLAGS, &inc);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errors.find("sampler 'env' (line 3) is read as a 1D, cube or volume texture"), std::string::npos)
      << r.errors;
}

// ---- the game's shaders

// The game's own shaders, with the game's flags: both stages compile and the pair links.
TEST_F(ShaderCompilerGl, TheGamesShadersCompileAndLink) {
  const std::string folder = RENDER_TEST_DATA_DIR "/../../../data/shaders/";
  DIR* d = opendir(folder.c_str());
  ASSERT_TRUE(d);
  int n = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".sh") != 0) continue;
    SCOPED_TRACE(name);
    FILE* f = fopen((folder + name).c_str(), "rb");
    ASSERT_TRUE(f);
    std::string src;
    char buf[4096];
    size_t k;
    while ((k = fread(buf, 1, sizeof(buf), f)) > 0) src.append(buf, k);
    fclose(f);
    Compiled v = compile(src, true), p = compile(src, false);
    ASSERT_TRUE(v.ok) << v.errors;
    ASSERT_TRUE(p.ok) << p.errors;
    HRESULT drawn;
    draw_pair(v.code, p.code, &drawn);
    EXPECT_EQ(drawn, D3D_OK) << "the pair did not link";
    n++;
  }
  closedir(d);
  EXPECT_EQ(n, 12);
}
}  // namespace
