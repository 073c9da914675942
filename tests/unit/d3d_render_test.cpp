// The device functions on the recording back end: creation, the reset order and its failures, the
// frame gate, multisampling, render states, draws, display modes, transfers and screenshots.
#include <math.h>
#include "engine/d3d_misc.h"
#include "engine/d3d_vbuf.h"
#include "engine/font.h"
#include "engine/imageFiles.h"
#include "engine/log.h"
#include "render_test_util.h"
#include "testSupport.h"

namespace {
using RenderDevice = RecorderDevice;

TEST_F(RenderDevice, CreationMakesDepthQueriesAndSamplerDefaults) {
  // The fixture has already opened a device, so it is closed and reopened here to capture the
  // creation output.
  close_d3d();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_d3d(window, 320, 200));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("starting d3d in 320x200"), std::string::npos);
  EXPECT_NE(out.find("no shader compiler"), std::string::npos);
  EXPECT_NE(out.find("init d3d ok (320x200)"), std::string::npos);
  EXPECT_EQ(count("CreateDepthStencilSurface 320x200 75 0 0 0"), 1);
  // Nine queries are created and eight of them are issued during creation.
  EXPECT_EQ(count("CreateQuery 8"), 9);
  EXPECT_EQ(count("Query.Issue"), 8);
  // Six sampler states are set on each of the 16 samplers, and the checks below read back the last
  // sampler and a middle one.
  EXPECT_EQ(count("SetSamplerState"), 16 * 6);
  DWORD v = 0;
  d3d->GetSamplerState(15, D3DSAMP_ADDRESSW, &v);
  EXPECT_EQ(v, DWORD(D3DTADDRESS_CLAMP));
  d3d->GetSamplerState(3, D3DSAMP_MIPFILTER, &v);
  EXPECT_EQ(v, DWORD(D3DTEXF_LINEAR));
}

TEST_F(RenderDevice, FullScreenWithoutASizeTakesTheDisplaySize) {
  close_d3d();
  // With full screen and a 0 x 0 request, the size comes from the display, which the recorder
  // reports as 1920 x 1080.
  isFullscreen = true;
  set_d3d_display_settings(app_display_settings());
  ASSERT_TRUE(init_d3d(window, 0, 0));
  EXPECT_EQ(d3d_wd, 1920);
  EXPECT_EQ(d3d_ht, 1080);
  // The globals are put back to windowed so that later tests do not inherit full screen.
  isFullscreen = false;
  set_d3d_display_settings(app_display_settings());
}

TEST_F(RenderDevice, CreationFallsBackToSoftwareVertexProcessingThenFails) {
  close_d3d();
  // One failed CreateDevice makes creation fall back to software vertex processing. Two failures
  // leave init failing and the device closed.
  d3d9_recorder_fail("CreateDevice", D3DERR_NOTAVAILABLE, 1);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(init_d3d(window, 320, 200));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("failed HARDWARE_VERTEXPROCESSING, trying software one"),
            std::string::npos);
  close_d3d();
  d3d9_recorder_fail("CreateDevice", D3DERR_NOTAVAILABLE, 2);
  EXPECT_FALSE(init_d3d(window, 320, 200));
  EXPECT_FALSE(d3d_is_open());
  // A depth surface that cannot be created fails init as a whole and leaves no device open.
  d3d9_recorder_fail("CreateDepthStencilSurface", D3DERR_OUTOFVIDEOMEMORY, 1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(init_d3d(window, 320, 200));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("FAILED to create scene z-buffer surface (code 0x8876017C)"),
            std::string::npos);
  EXPECT_FALSE(d3d_is_open());
}

TEST_F(RenderDevice, ResetReleasesAndRecreatesInOrder) {
  Texture* screen = create_screen_render_texture();
  Texture* managed = create_managed_texture(4, 4);
  VertexBuffer* dyn = create_vb(256, 0);
  VertexBuffer* stat = create_vb(256, VB_STATIC);
  ASSERT_TRUE(screen && managed && dyn && stat);
  IDirect3DTexture9* managed_obj = managed->tex;
  set_render_target(screen, 0, true);  // bound targets and depth do not hold the reset up
  IDirect3DVertexBuffer9* static_obj = stat->vb;
  // The log is cleared so that the positions found below count only from the reset.
  log().clear();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(reset_d3d(400, 300, false, false));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("=== resizing d3d to 400x300 windowed"), std::string::npos);
  EXPECT_NE(out.find("resized d3d to 400x300 windowed"), std::string::npos);
  EXPECT_NE(out.find("3d pixel scale"), std::string::npos);  // the game's reset handler ran
  // The two-argument find searches from the given position, which places each recreation step
  // after the Reset record. The unbinding reaches stream 15 and texture stage 31.
  int unbind_ib = find("SetIndices null"), unbind_vb = find("SetStreamSource 15 null"),
      unbind_tex = find("SetTexture 31 null"), reset = find("Reset 400x300 windowed=1"),
      tex = find("CreateTexture 400x300", reset), vb = find("CreateVertexBuffer 256", reset),
      depth = find("CreateDepthStencilSurface 400x300", reset), query = find("CreateQuery", reset),
      sampler = find("SetSamplerState", reset);
  EXPECT_GE(unbind_ib, 0);
  EXPECT_LT(unbind_ib, unbind_vb);
  EXPECT_LT(unbind_vb, unbind_tex);
  EXPECT_LT(unbind_tex, reset);
  EXPECT_LT(reset, tex);
  EXPECT_LT(tex, vb);
  EXPECT_LT(vb, depth);
  EXPECT_LT(depth, query);
  EXPECT_LT(query, sampler);
  EXPECT_NE(log()[size_t(reset)].find("live=0"), std::string::npos);  // every default-pool object was released
  // Only the dynamic buffer is recreated after the log clear. The static one keeps its object.
  EXPECT_EQ(count("CreateVertexBuffer"), 1);                          // the static buffer survives as it is
  EXPECT_EQ(stat->vb, static_obj);
  EXPECT_EQ(managed->tex, managed_obj);
  EXPECT_EQ(get_texture_width(screen), 400);
  EXPECT_EQ(d3d_wd, 400);
  EXPECT_EQ(d3d_ht, 300);
  EXPECT_TRUE(dyn->vb);
}

TEST_F(RenderDevice, ResetRecomputesTheDebugFontScale) {
  // 1000 lines of 16-texel cells: scale 1000 / (16 * 30) = 2.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(reset_d3d(1600, 1000, false, false));
  std::string out = testing::internal::GetCapturedStdout();
  size_t resized = out.find("resized d3d to 1600x1000 windowed");
  ASSERT_NE(resized, std::string::npos);
  // The font scale message is searched for after the resize line, which places the recomputation
  // after the resize.
  EXPECT_NE(out.find("font scale: 2", resized), std::string::npos) << out;
  EXPECT_EQ(get_debug_font_scale(), 2);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(reset_d3d(320, 200, false, false));
  // At 200 lines the scale is 1.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("font scale: 1"), std::string::npos);
}

TEST_F(RenderDevice, ResetSkipsAnUnchangedModeUnlessForced) {
  EXPECT_TRUE(reset_d3d(320, 200, false, false));
  // In windowed mode, 0 x 0 means the current size, so nothing changes and no Reset is recorded.
  EXPECT_TRUE(reset_d3d(0, 0, false, false));  // windowed 0 x 0: the current size
  EXPECT_EQ(count("Reset"), 0);
  // The last argument forces a Reset even when the mode is unchanged.
  EXPECT_TRUE(reset_d3d(320, 200, false, true));
  EXPECT_EQ(count("Reset"), 1);
}

TEST_F(RenderDevice, FailedResetIsRetriedByTheDeviceCheck) {
  VertexBuffer* dyn = create_vb(256, 0);
  // Reset fails once with device lost.
  d3d9_recorder_fail("Reset", D3DERR_DEVICELOST, 1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(reset_d3d(400, 300, false, true));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Reset failed (code 0x88760868)"), std::string::npos);
  EXPECT_FALSE(dyn->vb);  // released for the reset, not yet back
  // The device itself now answers that it needs a reset, and the check makes it.
  EXPECT_TRUE(check_d3d_device());
  // That makes two Reset records: the failed one and the one check_d3d_device makes, which also
  // brings the dynamic buffer back.
  EXPECT_EQ(count("Reset"), 2);
  EXPECT_TRUE(dyn->vb);
  EXPECT_TRUE(check_d3d_device());  // reset done: the device answers OK again
  EXPECT_EQ(count("Reset"), 2);
  // A lost device is waited for, not reset.
  d3d9_recorder_config().cooperative_level = D3DERR_DEVICELOST;
  EXPECT_FALSE(check_d3d_device());
  EXPECT_EQ(count("Reset"), 2);
  destroy_vb(dyn);
}

TEST_F(RenderDevice, MultisamplingRequestSetsTheDepthSurfaceOnly) {
  close_d3d();
  // The anti-aliasing setting reaches the device only through the display settings, so they are
  // pushed again after each change.
  app_use_aa = true;
  set_d3d_display_settings(app_display_settings());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_d3d(window, 320, 200));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("AA quality 4"), std::string::npos);
  // Only the last fields of the depth surface record change between the two runs, from 0 0 to 1 3.
  EXPECT_EQ(count("CreateDepthStencilSurface 320x200 75 1 3 0"), 1);
  EXPECT_EQ(count("CreateDevice 40 0x0"), 1);
  close_d3d();
  app_use_aa = false;
  set_d3d_display_settings(app_display_settings());
  d3d9_recorder_log().clear();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(init_d3d(window, 320, 200));
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("AA quality"), std::string::npos);
  EXPECT_EQ(count("CreateDepthStencilSurface 320x200 75 0 0 0"), 1);
}

TEST_F(RenderDevice, FrameGateSkipsFramesWhileTheCardIsBehind) {
  // While queries report pending, the frame is skipped before BeginScene. With the limit turned
  // off, the frame renders anyway.
  d3d9_recorder_config().queries_pending = true;
  EXPECT_FALSE(render_d3d_frame(0));
  EXPECT_EQ(count("BeginScene"), 0);
  d3d_limit_buffered_frames = false;
  EXPECT_TRUE(render_d3d_frame(0));
  d3d_limit_buffered_frames = true;
  d3d9_recorder_config().queries_pending = false;
  log().clear();
  EXPECT_TRUE(render_d3d_frame(0));
  // Positions in the log give the order within the frame. The query result is read before
  // BeginScene, and a new query is issued after EndScene.
  int begin = find("BeginScene"), end = find("EndScene"), issue = find("Query.Issue", end);
  EXPECT_LT(find("Query.GetData 1"), begin);
  EXPECT_LT(begin, find("SetRenderState 22 3"));  // counter-clockwise culling
  EXPECT_LT(find("SetRenderState 137 0"), end);   // no lighting
  EXPECT_EQ(count("SetTextureStageState 0 1 4"), 1);
  EXPECT_LT(end, issue);
  // A GetData that fails with device lost also skips the frame.
  d3d9_recorder_fail("Query.GetData", D3DERR_DEVICELOST, 1);
  EXPECT_FALSE(render_d3d_frame(0));
}

TEST_F(RenderDevice, RenderStateFunctionsSetTheirStates) {
  // The cases run in order on one device and list only the states each call is checked for.
  // Partial lists rely on states left by the cases before them.
  struct Case {
    void (*call)();
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
  } cases[] = {
      {set_blend_none, {{D3DRS_ALPHABLENDENABLE, 0}}},
      {set_blend_additive,
       {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 2}, {D3DRS_BLENDOP, 1}}},
      {set_blend_smooth_add, {{D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 4}, {D3DRS_BLENDOP, 1}}},
      {set_blend_alpha, {{D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}, {D3DRS_BLENDOP, 1}}},
      {set_blend_prealpha, {{D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 6}}},
      {set_blend_multiply, {{D3DRS_SRCBLEND, 9}, {D3DRS_DESTBLEND, 1}}},
      {set_blend_min, {{D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 2}, {D3DRS_BLENDOP, 4}}},
      {set_blend_max, {{D3DRS_BLENDOP, 5}}},
      {[] { set_atest(0); }, {{D3DRS_ALPHATESTENABLE, 0}}},
      {[] { set_atest(1); }, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAFUNC, 7}, {D3DRS_ALPHAREF, 1}}},
      {[] { set_cull_mode(1); }, {{D3DRS_CULLMODE, 3}}},
      {[] { set_cull_mode(0); }, {{D3DRS_CULLMODE, 1}}},
      {[] { set_zenable(true); }, {{D3DRS_ZENABLE, 1}}},
      {[] { set_zwrite(false); }, {{D3DRS_ZWRITEENABLE, 0}}},
      {[] { set_color_write_mask(5); }, {{D3DRS_COLORWRITEENABLE, 5}}},
      {[] { set_wireframe(true); }, {{D3DRS_FILLMODE, 2}}},
      {[] { set_wireframe(false); }, {{D3DRS_FILLMODE, 3}}},
      {[] { set_stencil_test(0xF0, 3, 6); },
       {{D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILMASK, 0xF0}, {D3DRS_STENCILREF, 3}, {D3DRS_STENCILFUNC, 6}}},
      {[] { set_stencil_test(0, 3, 6); }, {{D3DRS_STENCILENABLE, 0}}},
      {[] { set_stencil_replace_bits(4); },
       {{D3DRS_STENCILWRITEMASK, 4}, {D3DRS_STENCILFAIL, 1}, {D3DRS_STENCILZFAIL, 1}, {D3DRS_STENCILPASS, 3}}},
      {[] { set_stencil_replace_bits(0); }, {{D3DRS_STENCILPASS, 1}}},
  };
  for (const Case& c : cases) {
    c.call();
    for (auto& s : c.states) {
      // The sentinel value shows up whenever a state is not written back.
      DWORD v = 0xDEAD;
      d3d->GetRenderState(s.first, &v);
      EXPECT_EQ(v, s.second) << "state " << s.first;
    }
  }
}

TEST_F(RenderDevice, DrawsOfNoPrimitivesDoNothingAndFailuresAreFatal) {
  // A primitive count of zero records no draw at all, whatever the other arguments are.
  draw_prim(D3DPT_TRIANGLELIST, 0, 0);
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 0);
  EXPECT_EQ(count("Draw"), 0);
  draw_prim(D3DPT_TRIANGLELIST, 3, 2);
  // The primitive type, start vertex and count are recorded as they were passed in.
  EXPECT_EQ(count("DrawPrimitive 4 3 2"), 1);
  // A failing draw ends the process with code 100. Each failure runs in a death-test child so the
  // fixture's device stays intact.
  EXPECT_EXIT(
      {
        d3d9_recorder_fail("DrawPrimitive", D3DERR_INVALIDCALL, 1);
        draw_prim(D3DPT_TRIANGLELIST, 0, 1);
      },
      testing::ExitedWithCode(100), "draw_prim failed \\(code 0x8876086C\\)");
  EXPECT_EXIT(
      {
        d3d9_recorder_fail("DrawIndexedPrimitive", D3DERR_INVALIDCALL, 1);
        draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
      },
      testing::ExitedWithCode(100), "draw_indexed failed \\(code 0x8876086C\\)");
  // The post-effect pass records its own vertex format and a user-pointer draw of two primitives.
  draw_postfx();
  EXPECT_EQ(count("SetFVF 2"), 1);
  EXPECT_EQ(count("DrawPrimitiveUP 5 2 12"), 1);
}

TEST_F(RenderDevice, DisplayModesAreListedOncePerSize) {
  // Three of the modes share 1280 x 720 at different refresh rates. They fold into one entry, and
  // sizes keep the order in which they first appear.
  d3d9_recorder_config().modes = {{1280, 720, 60, D3DFMT_X8R8G8B8},
                                  {1280, 720, 75, D3DFMT_X8R8G8B8},
                                  {800, 600, 60, D3DFMT_X8R8G8B8},
                                  {1280, 720, 144, D3DFMT_X8R8G8B8}};
  DynArray<D3dMode> modes;
  get_d3d_modes(modes);
  ASSERT_EQ(modes.size(), 2);
  EXPECT_EQ(modes[0].width, 1280);
  EXPECT_EQ(modes[1].height, 600);
}

TEST_F(RenderDevice, TransfersRunOneAtATimeAndReportFailures) {
  // An 8 x 8 render texture gives an upload pitch of 32 bytes, which is eight texels of four bytes
  // each.
  Texture* rt = create_render_texture(8, 8, 1);
  int pitch = 0;
  ASSERT_TRUE(lock_texture_upload(rt, &pitch));
  EXPECT_EQ(pitch, 32);
  // While an upload is open, a second upload and a read-back are both refused.
  EXPECT_EQ(lock_texture_upload(rt, &pitch), nullptr);
  EXPECT_EQ(lock_texture_readback(rt, &pitch), nullptr);
  d3d9_recorder_fail("UpdateSurface", D3DERR_INVALIDCALL, 1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(unlock_texture_upload(rt));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("UpdateSurface failed, code 0x8876086C"), std::string::npos);
  // A failed UpdateSurface still releases its staging surface, so a read-back can lock again right
  // away.
  ASSERT_TRUE(lock_texture_readback(rt, &pitch));  // the failed upload released its surface
  EXPECT_TRUE(unlock_texture_readback(true));
  // With no read-back open, unlocking one returns false.
  EXPECT_FALSE(unlock_texture_readback(true));
  d3d9_recorder_fail("GetRenderTargetData", D3DERR_DEVICELOST, 1);
  // A failed GetRenderTargetData returns null and releases its surface, as the upload lock that
  // follows shows.
  EXPECT_EQ(lock_texture_readback(rt, &pitch), nullptr);
  ASSERT_TRUE(lock_texture_upload(rt, &pitch));  // and so did the failed read-back
  EXPECT_TRUE(unlock_texture_upload(rt));
  EXPECT_EQ(lock_texture_upload(nullptr, &pitch), nullptr);
}

TEST_F(RenderDevice, FrontBufferCopyIsTheClientAreaClippedToTheDisplay) {
  int w = 0, h = 0, pitch = 0;
  // The width and height are the 320 x 200 client area. The pitch is that of the full 1920-wide
  // display copy.
  void* bits = lock_front_buffer_copy(&w, &h, &pitch);
  ASSERT_TRUE(bits);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(pitch, 1920 * 4);
  release_front_buffer_copy();
  d3d9_recorder_fail("GetFrontBufferData", D3DERR_DEVICELOST, 1);
  EXPECT_EQ(lock_front_buffer_copy(&w, &h, &pitch), nullptr);
}

TEST_F(RenderDevice, ScreenshotsNeverReplaceOneAnother) {
  // Files of this second and the next two stand in the shots' way already: each shot takes a free
  // name beside them, and all stay as they were.
  std::string data = make_temp_folder();
  // APPDATA is saved so that it can be restored at the end. Shots and the debug log then go under
  // the temporary folder.
  const char* saved = getenv("APPDATA");
  std::string saved_appdata = saved ? saved : "";
  setenv("APPDATA", data.c_str(), 1);
  close_debug_log();  // the log too goes into the test's own folder
  std::string shots = data + "/ASCENDA/shots/";
  ASSERT_EQ(system(("mkdir -p '" + shots + "'").c_str()), 0);
  std::vector<std::string> theirs;
  // Files named for this second and the next two are made in advance in the format the shots use,
  // together with a plain shot.png.
  time_t now = time(nullptr);
  for (int s = 0; s < 3; s++) {
    time_t t = now + s;
    struct tm lt;
    ASSERT_TRUE(localtime_r(&t, &lt));
    char name[64];
    strftime(name, sizeof(name), "shot%Y_%m_%d_%H_%M_%S", &lt);
    theirs.push_back(shots + name + ".png");
    write_file_text(theirs.back(), "an earlier shot");
  }
  write_file_text(shots + "shot.png", "an earlier shot");
  testing::internal::CaptureStdout();
  take_screenshot();
  take_screenshot();
  std::string out = testing::internal::GetCapturedStdout();
  for (const std::string& f : theirs) EXPECT_EQ(read_file_text(f), "an earlier shot") << f;
  EXPECT_EQ(read_file_text(shots + "shot.png"), "an earlier shot");
  // The first and last capture messages must be two separate messages that name two different
  // files.
  size_t first = out.find("screenshot captured to '"), second = out.rfind("screenshot captured to '");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(first, second) << out;
  auto name_at = [&](size_t at) {
    at += strlen("screenshot captured to '");
    return out.substr(at, out.find('\'', at) - at);
  };
  EXPECT_NE(name_at(first), name_at(second));
  // A PNG file holds the letters PNG at bytes 1 to 3.
  for (size_t at : {first, second}) EXPECT_EQ(read_file_text(name_at(at)).compare(1, 3, "PNG"), 0) << name_at(at);
  // The log is closed again so that it stops writing into the folder that is about to be removed.
  close_debug_log();
  if (saved) setenv("APPDATA", saved_appdata.c_str(), 1);
  else unsetenv("APPDATA");
  EXPECT_EQ(system(("rm -rf '" + data + "'").c_str()), 0);
}

TEST_F(RenderDevice, TransformsAndViewport) {
  // A quarter-turn field of view gives a y scale of 1, and aspect 2 halves that to 0.5 for x. With
  // near 1 and far 101, z scales by 101 / 100 and shifts by -101 / 100, and row 2 sends z to w.
  Matrix44 p = perspective_tm(float(M_PI) / 2, 2.f, 1.f, 101.f);
  EXPECT_FLOAT_EQ(p.at(1, 1), 1.f);
  EXPECT_FLOAT_EQ(p.at(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(p.at(2, 2), 101.f / 100.f);
  EXPECT_FLOAT_EQ(p.at(2, 3), 1.f);
  EXPECT_FLOAT_EQ(p.at(3, 2), -101.f / 100.f);
  Matrix44 view = Matrix44::identity();
  view.r[3] = vec4float(1, 2, 3, 1);
  set_view_tm(view);
  set_proj_tm(float(M_PI) / 2, 2.f, 1.f, 101.f);
  Matrix44 g;
  get_glob_tm(g);
  // The global matrix is the view times the projection.
  EXPECT_TRUE(g == view * p);
  set_viewport(1, 2, 30, 40);
  // The viewport's depth range is recorded as 0 to 1.
  EXPECT_EQ(count("SetViewport 1 2 30 40 0 1"), 1);
  clear_view(0xFF102030);
  clear_view_color(0x11223344);
  clear_view_z();
  // The clear flags are 7 for target, depth and stencil, 1 for the target alone, and 6 for depth
  // and stencil.
  EXPECT_EQ(count("Clear 7 ff102030 1 0"), 1);
  EXPECT_EQ(count("Clear 1 11223344"), 1);
  EXPECT_EQ(count("Clear 6 "), 1);
}

TEST_F(RenderDevice, RenderTargetsBindDepthOnlyForTheFirstTarget) {
  Texture* rt = create_render_texture(16, 16, 3);
  EXPECT_EQ(count("CreateTexture 16x16 1 1 111 0"), 1);  // code 3 is R16F
  // An unknown format code gives D3DFMT_UNKNOWN.
  EXPECT_EQ(render_target_format(9), D3DFMT_UNKNOWN);
  EXPECT_TRUE(check_render_target_format(1));
  EXPECT_FALSE(check_render_target_format(0));
  log().clear();
  // Target 0 binds the depth surface when the third argument is true and unbinds it when it is
  // false. Target 1 never touches depth, and the back-buffer target records a null depth surface.
  set_render_target(rt, 0, true);
  set_render_target(rt, 0, false);
  set_render_target(rt, 1, true);
  set_render_target(nullptr, 1, false);
  set_back_buffer_target();
  EXPECT_EQ(log(), (std::vector<std::string>{"SetRenderTarget 0 surface", "SetDepthStencilSurface surface",
                                             "SetRenderTarget 0 surface", "SetDepthStencilSurface null",
                                             "SetRenderTarget 1 surface", "SetRenderTarget 1 null",
                                             "SetRenderTarget 0 back", "SetDepthStencilSurface null"}));
  D3DVIEWPORT9 vp;
  d3d->GetViewport(&vp);
  // Going back to the back buffer also restores a viewport of its full 320-texel width.
  EXPECT_EQ(vp.Width, 320u);
}
}  // namespace
