// The texture table, the DDS reader (formats, mip chains, refusals), the texture manager with its
// sharing and hot reload, and the DXT decoder the GL back end uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>
#include <functional>
#include "engine/d3d_misc.h"
#include "engine/mojodds/mojodds.h"
#include "platform/d3d9/d3d9_mem.h"
#include "render_test_util.h"

namespace {
using RenderTexture = RecorderDevice;

// Fills n bytes with seed + 7 * i, wrapping at 256, so buffers made with different seeds differ
// byte for byte; seed 1 gives 1, 8, 15 and so on.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(seed + i * 7);
  return v;
}

// Fills every slot of the table, checks that a further creation is refused, and checks that
// freeing a slot makes it available again.
TEST_F(RenderTexture, TableRefusesTheThousandAndFirstTexture) {
  std::vector<Texture*> all;
  // Slots are handed out in table order, so the last of these creations lands in the last slot.
  for (int i = 0; i < MAX_TEXTURES; i++) all.push_back(create_managed_texture(1, 1));
  EXPECT_EQ(all.back(), &texture_table[MAX_TEXTURES - 1]);
  // The refusal is only reported as printed text, so stdout is captured to check for it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(create_managed_texture(1, 1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("reached MAX_TEXTURES"), std::string::npos);
  // After slot 5 is destroyed it is the lowest free slot, so the next creation takes it. That next
  // creation is a dynamic one, which shows that all kinds of texture share the one table.
  destroy_texture(all[5]);
  EXPECT_EQ(create_dynamic_texture(2, 2), all[5]);  // the first free slot
}

TEST_F(RenderTexture, CreationFailureLeavesTheSlotFree) {
  // The recorder fails the next CreateTexture call once with the given code. The third argument of
  // d3d9_recorder_fail is how many calls in a row fail.
  d3d9_recorder_fail("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(create_managed_texture(4, 4), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("error creating texture (code 0x8876017C)"), std::string::npos);
  // A failed device creation does not keep hold of its table slot.
  EXPECT_EQ(count_textures_in_use(), 0);
  // A null handle is accepted by each of these calls, which answer with null or zero.
  EXPECT_EQ(adopt_texture(nullptr), nullptr);
  EXPECT_EQ(get_texture_width(nullptr), 0);
  EXPECT_EQ(lock_texture(nullptr, nullptr, false), nullptr);
}

// The fixture opens a 320 x 200 back buffer. A reset to 640 x 400 recreates the texture at the new
// size under the same handle.
TEST_F(RenderTexture, ScreenSizedTextureFollowsTheBackBuffer) {
  Texture* t = create_screen_render_texture();
  EXPECT_EQ(count("CreateTexture 320x200 1 1 21 0"), 1);
  EXPECT_EQ(get_texture_width(t), 320);
  ASSERT_TRUE(reset_d3d(640, 400, false, false));
  EXPECT_EQ(get_texture_width(t), 640);
  EXPECT_EQ(get_texture_height(t), 400);
  EXPECT_EQ(count("CreateTexture 640x400 1 1 21 0"), 1);
}

TEST_F(RenderTexture, LockDiscardsOnlyDynamicTexturesAndAddressModesFollowTheRules) {
  Texture* d = create_dynamic_texture(4, 4);
  int pitch = 0;
  // A 4 x 4 dynamic texture gives a pitch of 16 bytes, which is four texels of four bytes each.
  EXPECT_TRUE(lock_texture(d, &pitch, true));
  EXPECT_EQ(pitch, 16);
  unlock_texture(d);
  // Locking a texture that is already locked fails, and the device error code is printed.
  EXPECT_TRUE(lock_texture(d, &pitch, true));
  testing::internal::CaptureStdout();
  EXPECT_EQ(lock_texture(d, &pitch, true), nullptr);  // already locked
  EXPECT_NE(testing::internal::GetCapturedStdout().find("error locking texture (code 0x8876086C)"), std::string::npos);
  unlock_texture(d);
  // Code 0 gives 1, 1 gives 3, 2 gives 4, and out-of-range codes such as 5 and 7 fall back to 3. A
  // -1 for v or w repeats whatever u got.
  struct Case {
    int u, v, w;
    DWORD eu, ev, ew;
  } cases[] = {{0, -1, -1, 1, 1, 1}, {2, 5, -1, 4, 3, 3}, {1, 0, 2, 3, 1, 4}, {7, -1, 0, 3, 3, 1}};
  for (const Case& c : cases) {
    set_texture_address(2, c.u, c.v, c.w);
    DWORD u, v, w;
    d3d->GetSamplerState(2, D3DSAMP_ADDRESSU, &u);
    d3d->GetSamplerState(2, D3DSAMP_ADDRESSV, &v);
    d3d->GetSamplerState(2, D3DSAMP_ADDRESSW, &w);
    EXPECT_EQ(u, c.eu);
    EXPECT_EQ(v, c.ev);
    EXPECT_EQ(w, c.ew);
  }
  // With filtering off, the mip filter of that stage becomes point.
  set_texture_filter(1, false);
  DWORD f;
  d3d->GetSamplerState(1, D3DSAMP_MIPFILTER, &f);
  EXPECT_EQ(f, DWORD(D3DTEXF_POINT));
}

// Checks that level sizes and offsets are derived from the header for both compressed and
// uncompressed chains.
TEST(RenderDds, MipChainsHaveTheirSizesDownToOneTexel) {
  DdsInfo info;
  size_t total = 0;
  // Adds up DXT1 levels from 256 down to 1, using 8 bytes per 4 x 4 block and rounding up to whole
  // blocks. This gives nine levels in all.
  for (uint32_t s = 256;; s /= 2) {
    total += size_t((s + 3) / 4) * ((s + 3) / 4) * 8;
    if (s == 1) break;
  }
  std::vector<uint8_t> f = make_dds(0, "DXT1", 256, 256, 9, std::vector<uint8_t>(total));
  ASSERT_EQ(dds_parse(f.data(), f.size(), &info), nullptr);
  ASSERT_EQ(info.levels, 9);
  // The 256 level has 64 x 64 blocks, giving 32768 bytes. The 4, 2 and 1 levels each still fill
  // one whole 8-byte block.
  const uint32_t sizes[9] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
  for (int i = 0; i < 9; i++) EXPECT_EQ(info.level[i].size, sizes[i]) << i;
  EXPECT_EQ(info.level[8].width, 1u);
  // Uncompressed and not square: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
  f = make_dds('A', nullptr, 8, 2, 4, std::vector<uint8_t>((16 + 4 + 2 + 1) * 4));
  // Uncompressed texels take 4 bytes each. Height stops halving at 1 while width keeps halving,
  // and level 3 starts after the 128 bytes of magic and header plus the 88 bytes of levels 0 to 2.
  ASSERT_EQ(dds_parse(f.data(), f.size(), &info), nullptr);
  EXPECT_EQ(info.level[1].height, 1u);
  EXPECT_EQ(info.level[3].size, 4u);
  EXPECT_EQ(info.level[3].offset, 128u + (16 + 4 + 2) * 4);
}

TEST(RenderDds, UnacceptableFilesAreRefused) {
  // Builds a valid uncompressed 4 x 4 file with a single level, which every case below then breaks
  // in one field.
  auto base = [] { return make_dds('A', nullptr, 4, 4, 1, std::vector<uint8_t>(64)); };
  // Writes a 32-bit value at a byte offset of the file in native byte order.
  auto set = [](std::vector<uint8_t>& f, int off, uint32_t v) { memcpy(&f[size_t(off)], &v, 4); };
  // Each case changes one header field, found by its byte offset, or else the length of the file.
  // The name of each case is printed when the file is wrongly accepted.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  } cases[] = {
      {"magic", [&](std::vector<uint8_t>& f) { f[3] = 'X'; }},
      {"header size", [&](std::vector<uint8_t>& f) { set(f, 4, 123); }},
      {"pitch and linear size", [&](std::vector<uint8_t>& f) { set(f, 8, 0x1007 | 0x8 | 0x80000); }},
      {"no pixel format flag", [&](std::vector<uint8_t>& f) { set(f, 8, 0x7); }},
      {"cube map", [&](std::vector<uint8_t>& f) { set(f, 112, 0x200); }},
      {"no texture cap", [&](std::vector<uint8_t>& f) { set(f, 108, 0); }},
      {"pixel format size", [&](std::vector<uint8_t>& f) { set(f, 76, 24); }},
      {"masks", [&](std::vector<uint8_t>& f) { set(f, 92, 0xFF); }},
      {"alpha mask", [&](std::vector<uint8_t>& f) { set(f, 104, 0); }},
      {"bit count", [&](std::vector<uint8_t>& f) { set(f, 88, 24); }},
      {"fourcc",
       [&](std::vector<uint8_t>& f) {
         set(f, 80, 4);
         // Turns on the fourcc pixel-format flag and names a compression that is not among the
         // accepted ones.
         memcpy(&f[84], "DXT2", 4);
       }},
      {"truncated data", [&](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }},
      {"truncated header", [&](std::vector<uint8_t>& f) { f.resize(100); }},
      {"zero width", [&](std::vector<uint8_t>& f) { set(f, 16, 0); }},
      {"huge size",
       [&](std::vector<uint8_t>& f) {
         set(f, 16, 0x7FFFFFFF);
         set(f, 12, 0x7FFFFFFF);
       }},
      {"too many mips",
       [&](std::vector<uint8_t>& f) {
         set(f, 108, 0x401008);
         set(f, 28, 4);
       }},
      {"wrong pitch",
       [&](std::vector<uint8_t>& f) {
         set(f, 8, 0x1007 | 0x8);
         set(f, 20, 12);
       }},
  };
  DdsInfo info;
  std::vector<uint8_t> ok = base();
  // dds_parse returns null when it accepts a file. This check makes sure the unbroken base parses,
  // so each refusal below comes from its one change alone.
  ASSERT_EQ(dds_parse(ok.data(), ok.size(), &info), nullptr);
  for (const Case& c : cases) {
    // Each case starts again from a fresh base, so its change does not pile up on the changes made
    // before it.
    std::vector<uint8_t> f = base();
    c.spoil(f);
    // A refusal comes back as a non-null result.
    EXPECT_NE(dds_parse(f.data(), f.size(), &info), nullptr) << c.what;
  }
}

TEST_F(RenderTexture, EveryDdsFormatLoadsWithItsLevels) {
  // level_bytes lists the packed bytes of each mip. For DXT3 8 x 4 that is two 16-byte blocks for
  // level 0, then one block for each smaller level.
  struct Case {
    char kind;
    const char* fourcc;
    D3DFORMAT format;
    uint32_t w, h, mips;
    std::vector<uint32_t> level_bytes;
  } cases[] = {
      {0, "DXT1", D3DFMT_DXT1, 8, 8, 4, {32, 8, 8, 8}},  {0, "DXT3", D3DFMT_DXT3, 8, 4, 4, {32, 16, 16, 16}},
      {0, "DXT5", D3DFMT_DXT5, 4, 4, 1, {16}},           {'A', nullptr, D3DFMT_A8R8G8B8, 4, 2, 3, {32, 8, 4}},
      {'X', nullptr, D3DFMT_X8R8G8B8, 2, 2, 2, {16, 4}}, {'L', nullptr, D3DFMT_L8, 4, 4, 3, {16, 4, 1}},
  };
  for (const Case& c : cases) {
    size_t total = 0;
    for (uint32_t b : c.level_bytes) total += b;
    // The seed differs from case to case, so data left over from an earlier case cannot match by
    // chance.
    std::vector<uint8_t> data = pattern(total, uint8_t(c.w + c.mips));
    // Every case overwrites the same file name. load_dds_texture reads the file each time and does
    // not share by path, so each case gets its own texture.
    render_write_file(folder + "t.dds", make_dds(c.kind, c.fourcc, c.w, c.h, c.mips, data));
    Texture* t = load_dds_texture("t.dds");
    ASSERT_TRUE(t) << int(c.format);
    EXPECT_EQ(t->format, c.format);
    EXPECT_EQ(t->tex->GetLevelCount(), c.mips);
    size_t off = 0;
    for (uint32_t i = 0; i < c.mips; i++) {
      D3DLOCKED_RECT lr;
      ASSERT_EQ(t->tex->LockRect(i, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
      D3DSURFACE_DESC desc;
      t->tex->GetLevelDesc(i, &desc);
      // For compressed formats the row count is counted in block rows. The count times the row
      // bytes must equal that level's share of the packed file.
      uint32_t rows = d3d9_row_count(c.format, desc.Height), row = d3d9_row_bytes(c.format, desc.Width);
      EXPECT_EQ(rows * row, c.level_bytes[i]);
      // The comparison goes row by row because the locked pitch may be wider than a packed row.
      for (uint32_t r = 0; r < rows; r++)
        EXPECT_EQ(memcmp((uint8_t*)lr.pBits + r * lr.Pitch, &data[off + r * row], row), 0) << "level " << i;
      off += c.level_bytes[i];
      t->tex->UnlockRect(i);
    }
    // Destroying each texture frees its slot before the next case runs.
    destroy_texture(t);
  }
}

TEST_F(RenderTexture, ManagerSharesByFullPathAndCountsReferences) {
  render_write_file(folder + "a.dds", make_dds('A', nullptr, 2, 2, 1, pattern(16, 1)));
  // The second argument marks the texture as required. A required texture that cannot be loaded
  // ends the process with code 100, as the EXPECT_EXIT below shows.
  Texture* a = get_texture("a.dds", true);
  ASSERT_TRUE(a);
  EXPECT_EQ(get_texture((folder + "a.dds").c_str(), false), a);  // absolute and relative: one path
  EXPECT_EQ(get_texture_ref_count(a), 2);
  // The first free only drops the count to one. The slot is released only when the count reaches
  // zero.
  free_texture(a);
  EXPECT_TRUE(a->in_use);
  free_texture(a);
  EXPECT_FALSE(a->in_use);
  EXPECT_EQ(get_texture_ref_count(a), 0);
  // Freeing a null texture is ignored.
  free_texture(nullptr);
  Texture* other = create_managed_texture(1, 1);
  free_texture(other);  // not the manager's: left alone
  EXPECT_TRUE(other->in_use);
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_texture("missing.dds", false), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error loading file"), std::string::npos);
  EXPECT_EXIT(get_texture("missing.dds", true), testing::ExitedWithCode(100),
              "Can't load texture from '.*missing.dds'");
  // A folder in a texture's place is refused by name before anything is read or allocated.
  ASSERT_EQ(mkdir((folder + "folder.dds").c_str(), 0755), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_texture("folder.dds", false), nullptr);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("Error loading file '" + folder + "folder.dds': not a regular file"),
      std::string::npos);
  // Two hundred bytes of one repeated value do not start with the DDS magic, so the file is
  // refused as not a DDS.
  render_write_file(folder + "bad.dds", std::vector<uint8_t>(200, 7));
  testing::internal::CaptureStdout();
  EXPECT_EQ(get_texture("bad.dds", false), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("is not a DDS"), std::string::npos);
  // free_all_textures drops every texture the manager holds, whatever its count, and leaves only
  // the texture that was created outside the manager.
  get_texture("a.dds", false);
  free_all_textures();
  EXPECT_EQ(count_textures_in_use(), 1);  // only the one the manager never held
}

// A texture the game cannot do without ends it with the reason, as the log has it.
TEST_F(RenderTexture, ARequiredTextureThatCannotBeLoadedIsFatalWithItsReason) {
  render_write_file(folder + "noise.dds", std::vector<uint8_t>(200, 7));
  ASSERT_EQ(mkdir((folder + "folder.dds").c_str(), 0755), 0);
  // Each pattern is a regular expression on the death message. It names the file and gives the
  // reason, as the log does: a bad magic, a folder, or the system's missing-file text.
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"noise.dds", "Can't load texture from '.*noise.dds': not a DDS \\("},
      {"folder.dds", "Can't load texture from '.*folder.dds': not a regular file"},
      {"missing.dds", "Can't load texture from '.*missing.dds': No such file"},
  };
  // EXPECT_EXIT runs each call in a child process, so one exit does not stop the remaining cases.
  for (const Case& c : cases) EXPECT_EXIT(get_texture(c.name, true), testing::ExitedWithCode(100), c.message);
}

TEST_F(RenderTexture, ChangedFileIsReloadedIntoTheSameHandle) {
  std::string path = folder + "r.dds";
  render_write_file(path, make_dds('A', nullptr, 2, 2, 1, pattern(16, 1)));
  // A fixed modification time makes the later change a known difference of five seconds.
  struct utimbuf t0 = {1000000, 1000000};
  utime(path.c_str(), &t0);
  Texture* t = get_texture("r.dds", false);
  ASSERT_TRUE(t);
  IDirect3DTexture9* before = t->tex;
  // reload_textures compares the stored file times. With no change it leaves the device texture
  // untouched.
  reload_textures(false);
  EXPECT_EQ(t->tex, before);  // unchanged time: nothing
  render_write_file(path, make_dds('A', nullptr, 4, 4, 1, pattern(64, 9)));
  struct utimbuf t1 = {1000005, 1000005};
  utime(path.c_str(), &t1);
  // The reload loads into a new slot and then moves the result into the old handle, so the number
  // of slots in use must not grow.
  int in_use = count_textures_in_use();
  testing::internal::CaptureStdout();
  reload_textures(false);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("reloading " + path), std::string::npos);
  EXPECT_NE(t->tex, before);
  EXPECT_EQ(t->width, 4);
  EXPECT_EQ(count_textures_in_use(), in_use);  // the loader's slot was moved into the old one
  D3DLOCKED_RECT lr;
  t->tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
  // Byte 1 of the new data is read back through the old handle, which shows that the handle now
  // points at the new content.
  EXPECT_EQ(((uint8_t*)lr.pBits)[1], pattern(64, 9)[1]);
  t->tex->UnlockRect(0);
  // A broken save keeps the image shown.
  render_write_file(path, std::vector<uint8_t>(10, 0));
  struct utimbuf t2 = {1000010, 1000010};
  utime(path.c_str(), &t2);
  IDirect3DTexture9* shown = t->tex;
  // A file that fails to parse leaves the texture that is already shown in place.
  reload_textures(false);
  EXPECT_EQ(t->tex, shown);
}

TEST_F(RenderTexture, HalfWrittenFileIsLoadedOnceTheFinishedFileLandsAndEditsWithinASecondAreSeen) {
  std::string path = folder + "h.dds";
  // utimensat sets nanoseconds, so every time below falls within one second and differs only in
  // its fraction.
  auto set_time = [&](long nsec) {
    struct timespec t[2] = {{1000000, nsec}, {1000000, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  };
  render_write_file(path, make_dds('A', nullptr, 2, 2, 1, pattern(16, 1)));
  set_time(0);
  Texture* t = get_texture("h.dds", false);
  ASSERT_TRUE(t);
  IDirect3DTexture9* shown = t->tex;

  // The check meets a save half-way: the image shown stays, and that state is tried only once.
  std::vector<uint8_t> full = make_dds('A', nullptr, 4, 4, 1, pattern(64, 9));
  // Writes only the first half of a valid file, like a save caught half done.
  render_write_file(path, std::vector<uint8_t>(full.begin(), full.begin() + full.size() / 2));
  set_time(500);
  testing::internal::CaptureStdout();
  // Two checks in a row meet the same half file. Equal first and last positions mean the reloading
  // message appears at most once, so the unchanged broken state is not tried again.
  reload_textures(false);
  reload_textures(false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("reloading"), out.rfind("reloading")) << out;
  EXPECT_EQ(t->tex, shown);
  EXPECT_EQ(t->width, 2);

  // The rest of the save lands within the same clock tick: same time, new size.
  render_write_file(path, full);
  // The time is the same as before but the size differs, so the reload is driven by the change in
  // size.
  set_time(500);
  testing::internal::CaptureStdout();
  reload_textures(false);
  // The captured output is thrown away here and only the new width is checked.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(t->width, 4);

  // A further edit within the same second.
  render_write_file(path, make_dds('A', nullptr, 2, 2, 1, pattern(16, 3)));
  // This time differs from the last one only by one nanosecond, so a check that looked at whole
  // seconds alone would miss it.
  set_time(501);
  testing::internal::CaptureStdout();
  reload_textures(false);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(t->width, 2);
  free_texture(t);
}

TEST(RenderDxt, BlocksDecodeToArgbTexels) {
  // c0 = pure red (0xF800), c1 = pure blue (0x001F); texel i uses index i & 3.
  uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
  // The index byte 0xE4 holds the indices 0, 1, 2 and 3 in its two-bit fields, starting from the
  // low bits.
  uint8_t out[4 * 4 * 4];
  d3d9_decode_dxt(D3DFMT_DXT1, dxt1, 8, 4, 4, out, 16);
  D3dColor c[4];
  memcpy(c, out, 16);
  EXPECT_EQ(c[0], 0xFFFF0000u);
  EXPECT_EQ(c[1], 0xFF0000FFu);
  // Index 2 is (2 * c0 + c1) / 3, giving red 170 (0xAA) and blue 85 (0x55). Index 3 swaps the
  // weights.
  EXPECT_EQ(c[2], 0xFFAA0055u);
  EXPECT_EQ(c[3], 0xFF5500AAu);
  // c0 <= c1: three colours and transparent black.
  uint8_t dxt1b[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
  // Here c0 is blue and c1 is red, and both are 0x1F in five bits. Index 2 is their average, 127
  // in each channel. Only the first row carries indices.
  d3d9_decode_dxt(D3DFMT_DXT1, dxt1b, 8, 4, 4, out, 16);
  memcpy(c, out, 16);
  EXPECT_EQ(c[2], 0xFF7F007Fu);
  EXPECT_EQ(c[3], 0x00000000u);
  // DXT5 alpha: a0 = 255, a1 = 0, texel 0 index 0, texel 1 index 1, texel 2 index 2 (6/7 of 255).
  uint8_t dxt5[16] = {255, 0, 0x08 | (2 << 6), 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  // Alpha indices are three bits each, packed from byte 2 upward. 0x88 gives texel 0 index 0,
  // texel 1 index 1 and texel 2 index 2, and 6 * 255 / 7 = 218.57 truncates to 218. Byte 3 of each
  // output texel is its alpha.
  d3d9_decode_dxt(D3DFMT_DXT5, dxt5, 16, 4, 4, out, 16);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[7], 0);
  EXPECT_EQ(out[11], 218);
  // DXT3: explicit 4-bit alpha.
  uint8_t dxt3[16] = {0x0F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  // Four alpha bits per texel, low nibble first: 0x0F gives texels 0 and 1 the values 15 and 0,
  // and 0xF0 gives texel 3 the value 15. Each nibble is widened to 0 or 255.
  d3d9_decode_dxt(D3DFMT_DXT3, dxt3, 16, 4, 4, out, 16);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[7], 0);
  EXPECT_EQ(out[15], 255);
  // A 2 x 2 level decodes only its texels.
  uint8_t small[2 * 2 * 4];
  // The output pitch is 8 bytes, two texels wide. Texel 1 takes index 1, blue, from the first row
  // of the block.
  d3d9_decode_dxt(D3DFMT_DXT1, dxt1, 8, 2, 2, small, 8);
  memcpy(c, small, 8);
  EXPECT_EQ(c[1], 0xFF0000FFu);
}
}  // namespace
