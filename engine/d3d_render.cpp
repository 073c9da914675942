// The rendering device over our Direct3D 9 shaped layer: creation, reset and close, the frame gate,
// render states, transforms, clears, draws, render targets, surface copies and read-backs, display
// modes and the free-memory query.
// Sections: device; frame; render state; transforms, viewport, clears; drawing; render targets and
// surface copies.
#include "engine/d3d_render.h"
#include <math.h>
#include <string.h>
#include <chrono>
#include <thread>
#include "engine/d3d_misc.h"
#include "engine/d3d_shaders.h"
#include "engine/d3d_vbuf.h"
#include "engine/gameHost.h"
#include "engine/log.h"

// Owns the single device and everything that must be rebuilt with it. init_d3d makes the device,
// the scene depth surface and the GPU event queries, and sets the default samplers. reset_d3d
// releases every default-pool resource, resets the device, rebuilds those resources and then calls
// on_device_reset; close_d3d releases all of it. Each frame, render_d3d_frame may skip itself
// while the GPU is behind; otherwise it sets fixed-function defaults and calls render_frame
// between BeginScene and EndScene. The remaining functions wrap render states, transforms, draws
// and surface copies, and several of them use d3d without checking that it is open.
IDirect3D9* d3d_object = nullptr;
IDirect3DDevice9* d3d = nullptr;
// Current back-buffer size, read by make_object for 0 x 0 textures, by the scene depth surface and
// by the front-buffer copy.
int d3d_wd = 0, d3d_ht = 0;
D3DFORMAT d3d_adapter_format = D3DFMT_X8R8G8B8;
D3DMULTISAMPLE_TYPE d3d_multisample_type = D3DMULTISAMPLE_NONE;
DWORD d3d_multisample_quality = 0;
// When set, render_d3d_frame skips a frame while an earlier frame's query has not completed.
bool d3d_limit_buffered_frames = true;

namespace {
// Event queries issued at the end of frames; render_d3d_frame polls the current one before
// drawing.
const int NUM_FRAME_QUERIES = 8;
// Depth-stencil surface shared by the scene render targets. It is sized to the back buffer, so
// every reset rebuilds it.
IDirect3DSurface9* scene_depth = nullptr;
IDirect3DQuery9* frame_queries[NUM_FRAME_QUERIES] = {};
int cur_frame_query = 0;
// A separate query used only by flush_gpu.
IDirect3DQuery9* flush_query = nullptr;
WindowHandle device_window = nullptr;
D3dDisplaySettings display;                     // as the shell last gave them; fullscreen follows every reset
IDirect3DSurface9* transfer_surface = nullptr;  // upload or read-back in progress
IDirect3DSurface9* front_copy = nullptr;        // front-buffer copy in progress
// Tells release_front_buffer_copy to unlock before it releases.
bool front_copy_locked = false;
// Corners of a full-screen quad, built on first use by draw_postfx.
float postfx_quad[12];
bool postfx_quad_filled = false;

// Each query is issued once at creation, so the first frame polls a query that already has an end
// point. A query that cannot be made stays null, and frame limiting then skips that slot.
void create_gpu_queries() {
  for (auto& q : frame_queries) {
    if (d3d->CreateQuery(D3DQUERYTYPE_EVENT, &q) == D3D_OK) q->Issue(D3DISSUE_END);
    else q = nullptr;
  }
  if (d3d->CreateQuery(D3DQUERYTYPE_EVENT, &flush_query) != D3D_OK) flush_query = nullptr;
  cur_frame_query = 0;
}

void release_gpu_queries() {
  for (auto& q : frame_queries) {
    if (q) q->Release();
    q = nullptr;
  }
  if (flush_query) flush_query->Release();
  flush_query = nullptr;
}

// Linear filtering and clamping on 16 sampler stages. It runs after creation and after every
// reset, since a reset drops device state.
void set_default_samplers() {
  for (DWORD i = 0; i < 16; i++) {
    d3d->SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(i, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    d3d->SetSamplerState(i, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d3d->SetSamplerState(i, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d3d->SetSamplerState(i, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  }
}

void release_scene_target() {
  if (scene_depth) scene_depth->Release();
  scene_depth = nullptr;
}

void release_transfer_surface() {
  if (transfer_surface) transfer_surface->Release();
  transfer_surface = nullptr;
}

// Returns level 0 with a reference the caller must Release, or null when the texture or its object
// is missing.
IDirect3DSurface9* level0(Texture* t) {
  IDirect3DSurface9* s = nullptr;
  if (!t || !t->tex || t->tex->GetSurfaceLevel(0, &s) != D3D_OK) return nullptr;
  return s;
}

const char* mode_name(bool fullscreen) { return fullscreen ? "fullscreen" : "windowed"; }
}  // namespace

// ---- device

void set_d3d_display_settings(const D3dDisplaySettings& settings) { display = settings; }
const D3dDisplaySettings& get_d3d_display_settings() { return display; }

bool d3d_is_open() { return d3d != nullptr; }
IDirect3DSurface9* get_scene_depth_surface() { return scene_depth; }

// No automatic depth buffer is requested because the scene uses its own depth surface; a
// BackBufferCount of 0 means one back buffer. In fullscreen, a size under 1 takes the desktop
// mode's size and writes it back through width and height. In windowed mode the size stays 0, so
// the device takes the window's client size.
void fill_present_params(D3DPRESENT_PARAMETERS& pp, int& width, int& height) {
  memset(&pp, 0, sizeof(pp));
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = !display.fullscreen;
  pp.hDeviceWindow = device_window;
  pp.PresentationInterval = display.vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  pp.EnableAutoDepthStencil = 0;
  pp.BackBufferCount = 0;
  pp.MultiSampleType = D3DMULTISAMPLE_NONE;
  D3DDISPLAYMODE mode;
  if (d3d_object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode) == D3D_OK) {
    pp.BackBufferFormat = mode.Format;
    if (display.fullscreen) {
      if (width < 1 || height < 1) {
        width = int(mode.Width);
        height = int(mode.Height);
      }
      pp.BackBufferWidth = UINT(width);
      pp.BackBufferHeight = UINT(height);
    }
  }
  // Multisampling applies to the scene depth surface only. Our layer's colour targets are single
  // sampled, so it reports no levels and the setting has no effect beyond this query.
  d3d_multisample_type = D3DMULTISAMPLE_NONE;
  d3d_multisample_quality = 0;
  DWORD levels = 0;
  if (d3d_object->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.BackBufferFormat, pp.Windowed,
                                             D3DMULTISAMPLE_NONMASKABLE, &levels) == D3D_OK &&
      display.multisampling && levels > 0) {
    d3d_multisample_type = D3DMULTISAMPLE_NONMASKABLE;
    // Valid quality values run from 0 to levels - 1, so with 4 levels reported, quality 3 is
    // chosen.
    d3d_multisample_quality = levels - 1;
    debug("AA quality %d", int(levels));
  }
}

// Said by the shell's final error when the start fails here.
static TempString<600> init_failure;
// Empty until a start fails; otherwise it holds the text of the last failure in init_d3d or
// create_scene_target.
const char* d3d_init_error() { return init_failure.str; }

// Uses D24S8 at the back-buffer size with the chosen multisample settings. Any previous surface is
// released first, so reset_d3d can call this again.
bool create_scene_target() {
  release_scene_target();
  HRESULT h = d3d->CreateDepthStencilSurface(UINT(d3d_wd), UINT(d3d_ht), D3DFMT_D24S8, d3d_multisample_type,
                                             d3d_multisample_quality, 0, &scene_depth, nullptr);
  if (h != D3D_OK) {
    scene_depth = nullptr;
    init_failure.format("the scene's depth surface cannot be made (code 0x%08X)", unsigned(h));
    debug("FAILED to create scene z-buffer surface (code 0x%08X)", unsigned(h));
    return false;
  }
  return true;
}

// Closes any earlier device first. Hardware vertex processing is tried first, then software with
// the same parameters. The back-buffer size must be settled before create_scene_target, which
// sizes the depth surface from d3d_wd and d3d_ht.
bool init_d3d(WindowHandle window, int width, int height) {
  close_d3d();
  // Cleared so that an earlier failure's text does not outlive a successful start.
  init_failure.str[0] = 0;
  device_window = window;
  d3d_object = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d_object) {
    init_failure.format("the graphics layer is not the one this build expects");
    return false;
  }
  D3DPRESENT_PARAMETERS pp;
  fill_present_params(pp, width, height);
  HRESULT h = d3d_object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                       &pp, &d3d);
  if (h != D3D_OK) {
    debug("failed HARDWARE_VERTEXPROCESSING, trying software one");
    h = d3d_object->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                 &d3d);
    if (h != D3D_OK) {
      const char* why = plat_window_error();
      if (why[0]) init_failure.format("the graphics device cannot be made: %s", why);
      else init_failure.format("the graphics device cannot be made (code 0x%08X)", unsigned(h));
      // Nulled before close_d3d so that it releases only d3d_object and leaves the texture, buffer
      // and shader modules alone.
      d3d = nullptr;
      close_d3d();
      return false;
    }
  }
  // A windowed device takes the window's client size; the layer reports it back.
  if (width < 1 || height < 1) {
    width = int(pp.BackBufferWidth);
    height = int(pp.BackBufferHeight);
  }
  IDirect3DSurface9* bb = nullptr;
  // Last source for the size when the present parameters still hold 0: the actual back buffer's
  // description.
  if (d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) == D3D_OK) {
    D3DSURFACE_DESC desc;
    bb->GetDesc(&desc);
    bb->Release();
    if (width < 1 || height < 1) {
      width = int(desc.Width);
      height = int(desc.Height);
    }
  }
  d3d_wd = width;
  d3d_ht = height;
  // Kept for check_render_target_format, which checks formats against the adapter format.
  d3d_adapter_format = pp.BackBufferFormat;
  debug("starting d3d in %dx%d", d3d_wd, d3d_ht);
  if (!create_scene_target()) {
    close_d3d();
    return false;
  }
  create_gpu_queries();
  set_default_samplers();
  load_shader_compiler();
  debug("init d3d ok (%dx%d)", d3d_wd, d3d_ht);
  return true;
}

// Pending copies are released first, then each module's device objects, and the device itself
// last. Returns at once when nothing is open.
void close_d3d() {
  if (!d3d && !d3d_object) return;
  debug("close d3d");
  release_front_buffer_copy();
  release_transfer_surface();
  if (d3d) {
    release_gpu_queries();
    release_all_textures();
    release_all_buffers();
    release_vertex_decls();
    close_shaders();
    release_scene_target();
    d3d->Release();
    d3d = nullptr;
  }
  if (d3d_object) d3d_object->Release();
  d3d_object = nullptr;
}

// A windowed request with a zero side keeps the current size. When size and mode are unchanged and
// force is off, nothing happens. Every default-pool resource is released before Reset. Afterwards
// the resources are rebuilt from the new size, so 0 x 0 textures come back at the new back-buffer
// size.
bool reset_d3d(int width, int height, bool fullscreen, bool force) {
  if (!d3d) return false;
  if ((width == 0 || height == 0) && !fullscreen) {
    width = d3d_wd;
    height = d3d_ht;
  }
  if (!force && width == d3d_wd && height == d3d_ht && fullscreen == display.fullscreen) return true;
  debug("=== resizing d3d to %dx%d %s", width, height, mode_name(fullscreen));
  release_dynamic_buffers();
  release_default_textures();
  release_gpu_queries();
  release_scene_target();
  release_transfer_surface();
  release_front_buffer_copy();
  // Stored before filling the parameters, because fill_present_params reads display.fullscreen.
  display.fullscreen = fullscreen;
  D3DPRESENT_PARAMETERS pp;
  fill_present_params(pp, width, height);
  // Overrides the size chosen by fill_present_params. A windowed 0 lets the device take the client
  // size, which is read back from pp after Reset.
  pp.BackBufferWidth = UINT(width);
  pp.BackBufferHeight = UINT(height);
  HRESULT h = d3d->Reset(&pp);
  if (h != D3D_OK) {
    debug("Reset failed (code 0x%08X)", unsigned(h));
    // The released resources are not rebuilt on this path.
    return false;
  }
  d3d_wd = int(pp.BackBufferWidth);
  d3d_ht = int(pp.BackBufferHeight);
  d3d_adapter_format = pp.BackBufferFormat;
  recreate_default_textures();
  recreate_dynamic_buffers();
  if (!create_scene_target()) {
    debug("failed to recreate scene RT");
    return false;
  }
  create_gpu_queries();
  set_default_samplers();
  debug("resized d3d to %dx%d %s", d3d_wd, d3d_ht, mode_name(display.fullscreen));
  // Runs only after the engine's own resources exist again.
  on_device_reset();
  return true;
}

// D3DERR_DEVICENOTRESET means the device can be reset now, so a forced reset at the current size
// and mode is tried. Any other failure returns false so the caller can try again later.
bool check_d3d_device() {
  if (!d3d) return false;
  HRESULT h = d3d->TestCooperativeLevel();
  if (h == D3D_OK) return true;
  if (h == D3DERR_DEVICENOTRESET) return reset_d3d(d3d_wd, d3d_ht, display.fullscreen, true);
  return false;
}

// Appends each distinct width and height of the desktop format once, so modes that differ only in
// refresh rate collapse to one entry. Sizes already present in modes are also skipped.
void get_d3d_modes(DynArray<D3dMode>& modes) {
  if (!d3d_object) return;
  D3DDISPLAYMODE cur;
  D3DFORMAT fmt = d3d_object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &cur) == D3D_OK ? cur.Format : D3DFMT_X8R8G8B8;
  UINT n = d3d_object->GetAdapterModeCount(D3DADAPTER_DEFAULT, fmt);
  for (UINT i = 0; i < n; i++) {
    D3DDISPLAYMODE m;
    if (d3d_object->EnumAdapterModes(D3DADAPTER_DEFAULT, fmt, i, &m) != D3D_OK) continue;
    bool seen = false;
    for (const D3dMode& e : modes)
      if (e.width == int(m.Width) && e.height == int(m.Height)) seen = true;
    if (!seen) modes.push_back(D3dMode{int(m.Width), int(m.Height)});
  }
}

// ---- frame

bool render_d3d_frame(float t) {
  // With limiting on, the current query is polled once. S_FALSE means the earlier frame is
  // unfinished, and the frame is skipped rather than waited for. Stage 0 is then set to texture
  // times vertex colour for both colour and alpha before render_frame draws.
  if (!d3d) return false;
  IDirect3DQuery9* q = frame_queries[cur_frame_query];
  if (d3d_limit_buffered_frames && q) {
    HRESULT h = q->GetData(nullptr, 0, D3DGETDATA_FLUSH);
    if (h == S_FALSE || h == D3DERR_DEVICELOST) return false;
  }
  if (d3d->BeginScene() != D3D_OK) return false;
  d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d3d->SetRenderState(D3DRS_LIGHTING, 0);
  d3d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d3d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d3d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d3d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  render_frame(t);
  d3d->EndScene();
  if (q) q->Issue(D3DISSUE_END);
  cur_frame_query ^= 1;
  return true;
}

void present_d3d() {
  if (d3d) d3d->Present(nullptr, nullptr, nullptr, nullptr);
}

bool begin_scene() { return d3d && d3d->BeginScene() == D3D_OK; }
void end_scene() {
  if (d3d) d3d->EndScene();
}

// Blocks until the GPU has executed all work submitted so far; the FLUSH flag also pushes queued
// commands to the device on each poll.
void flush_gpu() {
  ASSERT(flush_query);
  flush_query->Issue(D3DISSUE_END);
  // Polls 20 microseconds apart: a software rasteriser finishes the frame on this machine's cores,
  // and a spinning poll would take one of them.
  while (flush_query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
    std::this_thread::sleep_for(std::chrono::microseconds(20));
}

// The device's estimate, in bytes, of the texture memory still available.
unsigned get_free_texmem() {
  ASSERT(d3d);
  return d3d->GetAvailableTextureMem();
}

// ---- render state

static void blend(DWORD src, DWORD dst, DWORD op) {
  // Every blend setter enables blending; only set_blend_none turns it off.
  d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d3d->SetRenderState(D3DRS_SRCBLEND, src);
  d3d->SetRenderState(D3DRS_DESTBLEND, dst);
  d3d->SetRenderState(D3DRS_BLENDOP, op);
}
void set_blend_none() { d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0); }
void set_blend_additive() { blend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD); }
// The result is src + dst * (1 - src), which brightens without exceeding 1. With src 0.5 and dst
// 0.8: 0.5 + 0.4 = 0.9.
void set_blend_smooth_add() { blend(D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD); }
void set_blend_alpha() { blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); }
// For colours already multiplied by their alpha.
void set_blend_prealpha() { blend(D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); }
void set_blend_multiply() { blend(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD); }
// MIN and MAX ignore the blend factors, so ONE, ONE only fills the required fields.
void set_blend_min() { blend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN); }
void set_blend_max() { blend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX); }

// Passes pixels whose alpha is at least ref. A ref of 0 or below turns the test off, since every
// pixel would pass anyway.
void set_atest(int ref) {
  if (ref < 1) {
    d3d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    return;
  }
  d3d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d3d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  d3d->SetRenderState(D3DRS_ALPHAREF, DWORD(ref));
}
void set_cull_mode(int on) { d3d->SetRenderState(D3DRS_CULLMODE, on ? D3DCULL_CCW : D3DCULL_NONE); }
void set_zenable(bool on) { d3d->SetRenderState(D3DRS_ZENABLE, on ? 1 : 0); }
void set_zwrite(bool on) { d3d->SetRenderState(D3DRS_ZWRITEENABLE, on ? 1 : 0); }
// LESSEQUAL lets a later pass draw over pixels at exactly the depth an earlier pass wrote.
void set_zequal_passes(bool on) { d3d->SetRenderState(D3DRS_ZFUNC, on ? D3DCMP_LESSEQUAL : D3DCMP_LESS); }
void set_color_write_mask(int mask) { d3d->SetRenderState(D3DRS_COLORWRITEENABLE, DWORD(mask)); }
void set_wireframe(bool on) { d3d->SetRenderState(D3DRS_FILLMODE, on ? D3DFILL_WIREFRAME : D3DFILL_SOLID); }
// A mask of 0 turns the stencil test off; func is a D3DCMP value passed through unchanged.
void set_stencil_test(int mask, int ref, int func) {
  if (mask == 0) {
    d3d->SetRenderState(D3DRS_STENCILENABLE, 0);
    return;
  }
  d3d->SetRenderState(D3DRS_STENCILENABLE, 1);
  d3d->SetRenderState(D3DRS_STENCILMASK, DWORD(mask));
  d3d->SetRenderState(D3DRS_STENCILREF, DWORD(ref));
  d3d->SetRenderState(D3DRS_STENCILFUNC, DWORD(func));
}
// Writes ref into the given bits when both stencil and depth pass; 0 bits leaves the stencil
// untouched.
void set_stencil_replace_bits(int bits) {
  d3d->SetRenderState(D3DRS_STENCILWRITEMASK, DWORD(bits));
  d3d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  d3d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  d3d->SetRenderState(D3DRS_STENCILPASS, bits ? D3DSTENCILOP_REPLACE : D3DSTENCILOP_KEEP);
}

// ---- transforms, viewport, clears

static D3DMATRIX to_d3d(const Matrix44& m) {
  D3DMATRIX d;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) d.m[r][c] = m.at(r, c);
  return d;
}
static Matrix44 from_d3d(const D3DMATRIX& d) {
  return Matrix44(
      vec4float(d.m[0][0], d.m[0][1], d.m[0][2], d.m[0][3]), vec4float(d.m[1][0], d.m[1][1], d.m[1][2], d.m[1][3]),
      vec4float(d.m[2][0], d.m[2][1], d.m[2][2], d.m[2][3]), vec4float(d.m[3][0], d.m[3][1], d.m[3][2], d.m[3][3]));
}

void set_view_tm(const Matrix44& m) {
  D3DMATRIX d = to_d3d(m);
  d3d->SetTransform(D3DTS_VIEW, &d);
}
void set_proj_tm(const Matrix44& m) {
  D3DMATRIX d = to_d3d(m);
  d3d->SetTransform(D3DTS_PROJECTION, &d);
}
// Maps view z from znear..zfar to depth 0..1 through depth = q - znear * q / z, with fov as the
// vertical angle. With znear 1 and zfar 101, q is 1.01: z = 1 gives 0 and z = 101 gives 1.01 -
// 0.01 = 1. The x scale is the y scale divided by aspect.
Matrix44 perspective_tm(float fov, float aspect, float znear, float zfar) {
  float ys = 1.f / tanf(fov * 0.5f);
  float xs = ys / aspect;
  float q = zfar / (zfar - znear);
  return Matrix44(vec4float(xs, 0, 0, 0), vec4float(0, ys, 0, 0), vec4float(0, 0, q, 1),
                  vec4float(0, 0, -znear * q, 0));
}
void set_proj_tm(float fov, float aspect, float znear, float zfar) {
  set_proj_tm(perspective_tm(fov, aspect, znear, zfar));
}
// View times projection, in that order.
void get_glob_tm(Matrix44& out) {
  D3DMATRIX v, p;
  d3d->GetTransform(D3DTS_VIEW, &v);
  d3d->GetTransform(D3DTS_PROJECTION, &p);
  out = from_d3d(v) * from_d3d(p);
}
// The depth range is fixed at 0 to 1.
void set_viewport(int x, int y, int width, int height) {
  D3DVIEWPORT9 vp = {DWORD(x), DWORD(y), DWORD(width), DWORD(height), 0.f, 1.f};
  d3d->SetViewport(&vp);
}
void clear_view(D3dColor colour) {
  // Depth clears to 1 and stencil to 0.
  if (d3d) d3d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, 1.f, 0);
}
void clear_view_color(D3dColor colour) {
  if (d3d) d3d->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.f, 0);
}
void clear_view_z() {
  if (d3d) d3d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.f, 0);
}

// ---- drawing

void draw_prim(D3DPRIMITIVETYPE type, int start_vertex, int prim_count) {
  // Counts below 1 make no draw call, and a failed draw is fatal rather than skipped.
  if (prim_count < 1) return;
  HRESULT h = d3d->DrawPrimitive(type, UINT(start_vertex), UINT(prim_count));
  if (h != D3D_OK) fatal("draw_prim failed (code 0x%08X)", unsigned(h));
}

void draw_indexed(D3DPRIMITIVETYPE type, int base_vertex, int min_index, int num_vertices, int start_index,
                  int prim_count) {
  if (prim_count < 1) return;
  HRESULT h = d3d->DrawIndexedPrimitive(type, base_vertex, UINT(min_index), UINT(num_vertices), UINT(start_index),
                                        UINT(prim_count));
  if (h != D3D_OK) fatal("draw_indexed failed (code 0x%08X)", unsigned(h));
}

// Draws two triangles as a strip with a 12-byte stride, three floats per vertex. The corners at -1
// and 1 cover the whole target when the positions pass through unchanged.
void draw_postfx() {
  if (!postfx_quad_filled) {
    const float q[12] = {-1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0};
    memcpy(postfx_quad, q, sizeof(q));
    postfx_quad_filled = true;
  }
  d3d->SetFVF(D3DFVF_XYZ);
  d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, postfx_quad, 12);
}

// ---- render targets and surface copies

D3DFORMAT render_target_format(int code) {
  // Codes 1 to 8 name formats; any other code gives D3DFMT_UNKNOWN.
  switch (code) {
    case 1:
      return D3DFMT_A8R8G8B8;
    case 2:
      return D3DFMT_G16R16;
    case 3:
      return D3DFMT_R16F;
    case 4:
      return D3DFMT_G16R16F;
    case 5:
      return D3DFMT_A16B16G16R16F;
    case 6:
      return D3DFMT_R32F;
    case 7:
      return D3DFMT_G32R32F;
    case 8:
      return D3DFMT_A32B32G32R32F;
  }
  return D3DFMT_UNKNOWN;
}

// Asks whether the format can be a texture render target that supports blending after the pixel
// shader, against the adapter format recorded at start or reset.
bool check_render_target_format(int code) {
  if (!d3d_object) return false;
  return d3d_object->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, d3d_adapter_format,
                                       D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                       D3DRTYPE_TEXTURE, render_target_format(code)) == D3D_OK;
}

Texture* create_render_texture(int width, int height, int code) {
  return create_texture(width, height, 1, D3DUSAGE_RENDERTARGET, render_target_format(code), D3DPOOL_DEFAULT);
}
// Size 0 x 0 makes this target follow the back buffer across resets.
Texture* create_screen_render_texture() { return create_render_texture(0, 0, 1); }

// A null texture unbinds slots above 0; slot 0 is left as it is, since the device needs a target
// there. Only slot 0 sets the depth surface: the scene depth when use_depth is set, none
// otherwise.
void set_render_target(Texture* tex, int index, bool use_depth) {
  if (!tex) {
    if (index > 0) d3d->SetRenderTarget(DWORD(index), nullptr);
    return;
  }
  IDirect3DSurface9* s = level0(tex);
  if (!s) return;
  d3d->SetRenderTarget(DWORD(index), s);
  // The device keeps its own reference while the surface is bound, so the local one can go now.
  s->Release();
  if (index == 0) d3d->SetDepthStencilSurface(use_depth ? scene_depth : nullptr);
}

void set_back_buffer_target() {
  IDirect3DSurface9* bb = nullptr;
  if (d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) != D3D_OK) return;
  d3d->SetRenderTarget(0, bb);
  bb->Release();
  // Detaches the depth surface, so drawing to the back buffer never touches the scene depth.
  d3d->SetDepthStencilSurface(nullptr);
}

// Copies level 0 with point filtering, stretching when the sizes differ. Nothing is copied when
// either level cannot be obtained.
void copy_texture(Texture* fromTex, Texture* toTex) {
  ASSERT(fromTex);
  ASSERT(toTex);
  IDirect3DSurface9* a = level0(fromTex);
  IDirect3DSurface9* b = level0(toTex);
  if (a && b) d3d->StretchRect(a, nullptr, b, nullptr, D3DTEXF_POINT);
  if (a) a->Release();
  if (b) b->Release();
}

bool copy_back_buffer_to_texture(Texture* tex) {
  if (!tex || !tex->tex) return false;
  IDirect3DSurface9* bb = nullptr;
  if (d3d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) != D3D_OK) return false;
  IDirect3DSurface9* s = level0(tex);
  bool ok = s && d3d->StretchRect(bb, nullptr, s, nullptr, D3DTEXF_POINT) == D3D_OK;
  bb->Release();
  if (s) s->Release();
  return ok;
}

// Only one transfer can be open at a time: a second lock before the matching unlock fails here.
// The system-memory surface matches level 0's size and format.
static bool make_transfer_surface(Texture* tex) {
  if (transfer_surface || !tex || !tex->tex) return false;
  D3DSURFACE_DESC desc;
  if (tex->tex->GetLevelDesc(0, &desc) != D3D_OK) return false;
  if (d3d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &transfer_surface,
                                       nullptr) != D3D_OK) {
    transfer_surface = nullptr;
    return false;
  }
  return true;
}

// Pair with unlock_texture_upload, which sends the written data to the texture and frees the
// surface.
void* lock_texture_upload(Texture* tex, int* pitch) {
  if (!make_transfer_surface(tex)) return nullptr;
  D3DLOCKED_RECT lr;
  if (transfer_surface->LockRect(&lr, nullptr, 0) != D3D_OK) {
    release_transfer_surface();
    return nullptr;
  }
  *pitch = lr.Pitch;
  return lr.pBits;
}

bool unlock_texture_upload(Texture* tex) {
  if (!transfer_surface) return false;
  transfer_surface->UnlockRect();
  bool ok = false;
  IDirect3DSurface9* dst = level0(tex);
  // Copies the system-memory surface into the texture; a missing destination counts as a failed
  // call.
  HRESULT h = dst ? d3d->UpdateSurface(transfer_surface, nullptr, dst, nullptr) : D3DERR_INVALIDCALL;
  if (dst) dst->Release();
  if (h != D3D_OK) debug("UpdateSurface failed, code 0x%08X", unsigned(h));
  else ok = true;
  release_transfer_surface();
  return ok;
}

// The render target's level 0 is copied into system memory before the lock. The pointer stays
// valid until unlock_texture_readback.
void* lock_texture_readback(Texture* tex, int* pitch) {
  if (!make_transfer_surface(tex)) return nullptr;
  IDirect3DSurface9* src = level0(tex);
  HRESULT h = src ? d3d->GetRenderTargetData(src, transfer_surface) : D3DERR_INVALIDCALL;
  if (src) src->Release();
  D3DLOCKED_RECT lr;
  if (h != D3D_OK || transfer_surface->LockRect(&lr, nullptr, D3DLOCK_READONLY) != D3D_OK) {
    release_transfer_surface();
    return nullptr;
  }
  *pitch = lr.Pitch;
  return lr.pBits;
}

bool unlock_texture_readback(bool had_lock) {
  // had_lock covers the case where the lock returned null and the surface was already released.
  if (!had_lock || !transfer_surface) return false;
  bool ok = transfer_surface->UnlockRect() == D3D_OK;
  release_transfer_surface();
  return ok;
}

// Captures the screen into a scratch surface, then locks only the window's client area. The
// rectangle is clipped to the display mode: a window at x = -50 with width 800 becomes x = 0,
// width 750, and if nothing remains the copy is dropped. The pointer stays valid until
// release_front_buffer_copy, which each new call also runs first.
void* lock_front_buffer_copy(int* width, int* height, int* pitch) {
  release_front_buffer_copy();
  if (!d3d) return nullptr;
  D3DDISPLAYMODE mode;
  if (d3d_object->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode) != D3D_OK) return nullptr;
  if (d3d->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &front_copy,
                                       nullptr) != D3D_OK) {
    front_copy = nullptr;
    return nullptr;
  }
  if (d3d->GetFrontBufferData(0, front_copy) != D3D_OK) {
    release_front_buffer_copy();
    return nullptr;
  }
  int x = 0, y = 0;
  plat_client_to_screen(device_window, &x, &y);
  int w = d3d_wd, h = d3d_ht;
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (x + w > int(mode.Width)) w = int(mode.Width) - x;
  if (y + h > int(mode.Height)) h = int(mode.Height) - y;
  if (w < 1 || h < 1) {
    release_front_buffer_copy();
    return nullptr;
  }
  RECT r = {x, y, x + w, y + h};
  D3DLOCKED_RECT lr;
  if (front_copy->LockRect(&lr, &r, D3DLOCK_READONLY) != D3D_OK) {
    release_front_buffer_copy();
    return nullptr;
  }
  front_copy_locked = true;
  *width = w;
  *height = h;
  *pitch = lr.Pitch;
  return lr.pBits;
}

// Unlocks only when a lock succeeded, then releases the surface.
void release_front_buffer_copy() {
  if (!front_copy) return;
  if (front_copy_locked) front_copy->UnlockRect();
  front_copy_locked = false;
  front_copy->Release();
  front_copy = nullptr;
}
