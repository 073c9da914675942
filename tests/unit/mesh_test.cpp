// Mesh files and the mesh list; shader records, cache names and cache files without the compiler
// library, on the recording back end.
#include <sys/stat.h>
#include "engine/d3d_shaders.h"
#include "engine/d3d_vbuf.h"
#include "engine/mesh.h"
#include "engine/streams.h"
#include "render_test_util.h"

namespace {
using RenderMesh = RecorderDevice;
using RenderShader = RecorderDevice;

// Builds a mesh file in the layout the loader reads. It holds a little-endian u32 magic, two
// length-prefixed NUL-terminated strings, and a count byte followed by that many name strings.
// Then come one 16-byte item and two 6-byte items, three u32 counts, count_a*count_b vertex bytes
// and tris*3 16-bit indices. Each vertex byte equals its own index, so vertex byte 95 reads back
// as 95.
std::vector<uint8_t> mesh_bytes(uint32_t a, uint32_t b, uint32_t tris, int strings = 2) {
  std::vector<uint8_t> f;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) f.push_back(uint8_t(v >> (8 * i)));
  };
  // Each string is its length byte, its characters and a NUL, so "first" takes 7 bytes.
  auto str = [&](const char* s) {
    f.push_back(uint8_t(strlen(s)));
    f.insert(f.end(), s, s + strlen(s) + 1);
  };
  u32(MESH_FILE_MAGIC);
  str("first");
  str("second");
  f.push_back(uint8_t(strings));
  for (int i = 0; i < strings; i++) str(i ? "bone" : "root");
  f.push_back(1);
  f.insert(f.end(), 16, 0xAB);
  f.push_back(2);
  f.insert(f.end(), 12, 0xCD);
  u32(a);
  u32(b);
  u32(tris);
  // a*b is a uint32_t product, so huge counts wrap: 0xFFFFFFFF*0xFFFFFFFF gives 1, and only one
  // vertex byte is written.
  for (uint32_t i = 0; i < a * b; i++) f.push_back(uint8_t(i));
  // Each index is written low byte first with a zero high byte, so the values run 0..tris*3-1
  // while they stay under 256.
  for (uint32_t i = 0; i < tris * 3; i++) {
    f.push_back(uint8_t(i));
    f.push_back(0);
  }
  return f;
}

TEST_F(RenderMesh, FileLoadsIntoStaticBuffersAndIsSharedByPath) {
  render_write_file(folder + "m.mesh", mesh_bytes(4, 24, 2));
  // The name is relative to the program folder in app_path. Asking again with the full path must
  // return the same Mesh and raise its refcount to 2.
  Mesh* m = get_mesh("m.mesh", true);
  ASSERT_TRUE(m);
  EXPECT_EQ(get_mesh((folder + "m.mesh").c_str(), true), m);
  EXPECT_EQ(m->refcount, 2);
  // 4*24 = 96 vertex bytes, which are read back below through the vertex buffer lock.
  EXPECT_EQ(m->count_a * m->count_b, 96u);
  EXPECT_EQ(m->tri_count, 2u);
  EXPECT_STREQ(m->first_string.data, "first");
  EXPECT_STREQ(m->second_string.data, "second");
  ASSERT_EQ(m->strings.size(), 2);
  EXPECT_STREQ(m->strings[1].text(), "bone");
  EXPECT_EQ(m->items16.size(), 1);
  EXPECT_EQ(m->items6.size(), 2);
  EXPECT_EQ(m->vb->flags, VB_STATIC);
  // Two triangles of three 16-bit indices make 2*3*2 = 12 bytes.
  EXPECT_EQ(m->ib->size, 12);
  // Offset and size 0 lock the whole buffer, so byte 95 is the last vertex byte.
  uint8_t* v = (uint8_t*)lock_vb(m->vb, 0, 0);
  EXPECT_EQ(v[95], 95);
  unlock_vb(m->vb);
  // Each release drops one reference. The mesh leaves mesh_list only on the second release, and
  // after it no buffer may stay in use.
  release_mesh(m);
  EXPECT_EQ(mesh_list.size(), 1);
  release_mesh(m);
  EXPECT_EQ(mesh_list.size(), 0);
  EXPECT_EQ(count_buffers_in_use(), 0);
}

TEST_F(RenderMesh, EmptyMeshLoads) {
  // All counts are zero and there are no name strings. This is loaded with fatal errors off.
  render_write_file(folder + "e.mesh", mesh_bytes(0, 0, 0, 0));
  Mesh* m = get_mesh("e.mesh", false);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->strings.size(), 0);
  EXPECT_EQ(m->tri_count, 0u);
  // free_all_meshes takes the mesh off the list without a release_mesh call.
  free_all_meshes();
  EXPECT_EQ(mesh_list.size(), 0);
}

TEST_F(RenderMesh, BadFilesAreRefusedWithTheirMessage) {
  // good holds 4*8 = 32 vertex bytes and one triangle of 6 index bytes. Cutting it at 9 bytes
  // stops inside "first", which starts at byte 5 after the magic and its length byte. Cutting 7
  // bytes off the end removes all 6 index bytes and the last vertex byte.
  std::vector<uint8_t> good = mesh_bytes(4, 8, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"magic",
       [&] {
         // Flipping the low bit of the first magic byte keeps the file length but fails the
         // version check.
         auto b = good;
         b[0] ^= 1;
         return b;
       }(),
       "Invalid mesh file version"},
      {"short magic", std::vector<uint8_t>(good.begin(), good.begin() + 2), "Error reading mesh file"},
      {"truncated vertex data", std::vector<uint8_t>(good.begin(), good.end() - 7), "Mesh data exceeds the file"},
      {"truncated strings", std::vector<uint8_t>(good.begin(), good.begin() + 9), "Unexpected end of mesh file"},
      {"huge counts",
       [&] {
         // mesh_bytes wraps the vertex count product to 1, so the file is small while the counts
         // in it claim far more data than it holds.
         auto b = mesh_bytes(0xFFFFFFFF, 0xFFFFFFFF, 1);
         return b;
       }(),
       "Mesh data exceeds the file"},
  };
  // Each case is loaded with fatal errors off. The load returns null and prints both the general
  // heading and the case's own reason to stdout, and no buffer may stay allocated afterwards.
  for (const Case& c : cases) {
    render_write_file(folder + "bad.mesh", c.bytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_mesh_file((folder + "bad.mesh").c_str(), false), nullptr) << c.what;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    EXPECT_NE(out.find("Error reading mesh file '"), std::string::npos);
  }
  EXPECT_EQ(count_buffers_in_use(), 0);
  // A folder named like a mesh file, whose open must fail as not a regular file.
  ASSERT_EQ(mkdir((folder + "folder.mesh").c_str(), 0755), 0);
  // With the second argument true, a failed load ends the process with exit code 100 after
  // printing the file name, a newline and the reason.
  EXPECT_EXIT(load_mesh_file((folder + "folder.mesh").c_str(), true), testing::ExitedWithCode(100),
              "Error reading mesh file '.*folder.mesh':\nCan't open file: not a regular file");
  EXPECT_EXIT(load_mesh_file((folder + "none.mesh").c_str(), true), testing::ExitedWithCode(100),
              "Error reading mesh file '.*none.mesh':\nCan't open file: No such file or directory \\(offset 0\\)");
  // The recorder makes index buffer creation fail with out of video memory, so the load fails
  // partway through building its buffers.
  d3d9_recorder_fail("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
  render_write_file(folder + "ok.mesh", good);
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_mesh_file((folder + "ok.mesh").c_str(), false), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't create index buffer"), std::string::npos);
  EXPECT_EQ(count_buffers_in_use(), 0);  // the vertex buffer made before the failure was released
}

// render_test_folder points app_path at a fresh folder, and cache names live in its cache/
// subfolder.
TEST(RenderShaderNames, CacheSuffixTurnsEveryStringIntoAnAtPart) {
  render_test_folder();
  std::string base = std::string(app_path) + "cache/";
  // A null list and an empty one both give the plain name with ".cache".
  EXPECT_EQ(std::string(make_shader_cache_name("level.sh", nullptr)), base + "level.sh.cache");
  EXPECT_EQ(std::string(make_shader_cache_name("level.sh", "")), base + "level.sh.cache");
  // Each string of the NUL-separated list adds an "@" part. The adjacent literals keep "FOO" and
  // "1" separate strings.
  EXPECT_EQ(std::string(make_shader_cache_name("level.sh",
                                               "FOO\0"
                                               "1\0")),
            base + "level.sh@FOO@1.cache");
  EXPECT_EQ(std::string(make_shader_cache_name("a.sh",
                                               "A\0"
                                               "x y\0")),
            base + "a.sh@A@x_y.cache");
  // The empty string after "A" gives an empty part instead of ending the list. '-' and '.' become
  // '_' as the space did above.
  EXPECT_EQ(std::string(make_shader_cache_name("a.sh", "A\0\0B\0-2.5\0")), base + "a.sh@A@@B@_2_5.cache");
}

TEST(RenderShaderNames, CacheFilesAreCheckedBeforeUse) {
  ShaderCacheView v;
  // The file is a 16-byte header (magic, dependency block size, vertex and pixel blob sizes), then
  // NUL-terminated paths closed by an empty one, then both blobs.
  std::vector<uint8_t> good = cache_bytes({"a.sh", "inc.h"});
  ASSERT_TRUE(parse_shader_cache(good.data(), good.size(), v));
  ASSERT_EQ(v.deps.size(), 2);
  EXPECT_STREQ(v.deps[1], "inc.h");
  std::vector<uint8_t> bad_magic = cache_bytes({"a.sh"}, 0x20100716);
  EXPECT_FALSE(parse_shader_cache(bad_magic.data(), bad_magic.size(), v));
  // A file one byte shorter than its header's sizes add up to is refused, and so is one shorter
  // than the 16-byte header itself.
  EXPECT_FALSE(parse_shader_cache(good.data(), good.size() - 1, v));
  EXPECT_FALSE(parse_shader_cache(good.data(), 10, v));
  std::vector<uint8_t> unterminated = good;
  unterminated[16 + 4] = 'x';  // "a.sh" runs into "inc.h" and on past the block
  uint32_t d = 5;              // a block that ends inside the first path
  memcpy(&unterminated[4], &d, 4);
  // A dependency block with no NUL inside its stated size must be refused.
  EXPECT_FALSE(parse_shader_cache(unterminated.data(), unterminated.size(), v));
}

TEST_F(RenderShader, WithoutTheCompilerShadersComeFromTheCacheOnly) {
  EXPECT_FALSE(shader_compiler_available());
  plat_make_folder((folder + "cache").c_str());
  // Duplicated dependencies are kept as listed, which is why the shader has four.
  render_write_file(folder + "cache/a.sh.cache", cache_bytes({"a.sh", "inc.h", "a.sh", "inc.h"}));
  render_write_file(folder + "cache/a.sh@FOO@1.cache", cache_bytes({"a.sh"}));
  testing::internal::CaptureStdout();
  // A null list and "" map to the same cache name, so the second create returns the same Shader
  // with refcount 2. The FOO=1 list reads the other cache file and gives a new Shader.
  Shader* s = create_shader("a.sh", nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("loaded shader 'a.sh' from cache"), std::string::npos);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->deps.size(), 4);
  EXPECT_EQ(s->deps[0].file_time, 0u);  // no compiler: no times
  EXPECT_FALSE(shader_is_stale(s));
  EXPECT_EQ(create_shader("a.sh", ""), s);
  EXPECT_EQ(s->refcount, 2);
  Shader* f = create_shader("a.sh",
                            "FOO\0"
                            "1\0");
  EXPECT_NE(f, s);
  // Clearing the log leaves only the calls made from here on.
  log().clear();
  // Setting a shader binds both of its stages, and null unbinds both.
  set_shader(s);
  set_shader(nullptr);
  float regs[4] = {1, 2, 3, 4};
  set_vs_consts(4, regs, 0);
  EXPECT_EQ(log(), (std::vector<std::string>{"SetVertexShader vs", "SetPixelShader ps", "SetVertexShader null",
                                             "SetPixelShader null", "SetVertexShaderConstantF 4 0"}));
  reload_shaders(true);  // nothing without a compiler
  // The first destroy only drops the refcount to 1, so the device shaders stay. The second frees
  // them and the dependency list. A third fails the refcount assertion and exits with code 100.
  destroy_shader(s);
  EXPECT_TRUE(s->vs);
  destroy_shader(s);
  EXPECT_FALSE(s->vs);
  EXPECT_EQ(s->deps.size(), 0);
  EXPECT_EXIT(destroy_shader(s), testing::ExitedWithCode(100), "failed ASSERT\\(s->refcount>0\\)");
  // Once f is destroyed as well, no shader entry is in use.
  destroy_shader(f);
  EXPECT_EQ(count_shaders_in_use(), 0);
}

TEST_F(RenderShader, EmptyCodeBlocksAreRefusedBeforeTheDevice) {
  plat_make_folder((folder + "cache").c_str());
  // Magic, no dependencies, and code blocks of 0 bytes: nothing for the device to read.
  uint32_t h[4] = {SHADER_CACHE_MAGIC, 1, 0, 0};
  // The header is followed by a single zero byte, so the 1-byte dependency block holds only the
  // closing empty path.
  std::vector<uint8_t> bytes((uint8_t*)h, (uint8_t*)h + 16);
  bytes.push_back(0);
  render_write_file(folder + "cache/empty.sh.cache", bytes);
  // Being static, the Shader starts zeroed, and only its name is set before loading.
  static Shader s;
  s.name = "empty.sh";
  log().clear();
  // The zero-sized blobs must be refused while parsing, so no create call reaches the recorder
  // log.
  EXPECT_FALSE(load_shader_cache(&s));
  EXPECT_EQ(find("CreateVertexShader"), -1);
  EXPECT_EQ(find("CreatePixelShader"), -1);
  // This frees the dependency list the load may have filled, because this Shader is never
  // destroyed.
  s.deps.free();
}

TEST_F(RenderShader, LongDependencyPathsNeverEndTheGame) {
  plat_make_folder((folder + "cache").c_str());
  // 259 characters: the longest a cache records, far longer once joined to the program folder.
  std::string dep = "include/" + std::string(251, 'i');
  render_write_file(folder + "cache/long.sh.cache", cache_bytes({"long.sh", dep}));
  // Loading must keep the 259-character path whole in deps[1].
  Shader* s = create_shader("long.sh", nullptr);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->deps.size(), 2);
  EXPECT_EQ(std::string(s->deps[1].path), dep);
  destroy_shader(s);
  // One more character is more than a cache may list: the file is refused (here, without a
  // compiler to rebuild it, that is the usual missing-cache error).
  render_write_file(folder + "cache/longer.sh.cache", cache_bytes({"longer.sh", dep + "i"}));
  ShaderCacheView v;
  std::vector<uint8_t> bytes = cache_bytes({"longer.sh", dep + "i"});
  // At 260 characters parse_shader_cache itself fails, so create_shader finds no usable cache and,
  // without a compiler, exits with code 100.
  EXPECT_FALSE(parse_shader_cache(bytes.data(), bytes.size(), v));
  EXPECT_EXIT(create_shader("longer.sh", nullptr), testing::ExitedWithCode(100),
              "can't create shader from cache for 'longer.sh'");
}

TEST_F(RenderShader, MissingOrBrokenCacheIsFatalWithoutTheCompiler) {
  // The fatal message names the shader and the full cache path that make_shader_cache_name builds.
  EXPECT_EXIT(create_shader("none.sh", nullptr), testing::ExitedWithCode(100),
              "can't create shader from cache for 'none.sh': there is no shader compiler, and its cache file '" +
                  std::string(make_shader_cache_name("none.sh", nullptr).c_str()) + "' is missing or not usable");
  plat_make_folder((folder + "cache").c_str());
  std::vector<uint8_t> c = cache_bytes({"b.sh"});
  c[c.size() - 1] = 'x';  // the pixel blob lost its terminator
  render_write_file(folder + "cache/b.sh.cache", c);
  EXPECT_EXIT(create_shader("b.sh", nullptr), testing::ExitedWithCode(100),
              "can't create shader from cache for 'b.sh'");
  render_write_file(folder + "cache/c.sh.cache", cache_bytes({"c.sh"}));
  // This file parses, but the device refuses the pixel shader, which is just as fatal.
  d3d9_recorder_fail("CreatePixelShader", D3DERR_INVALIDCALL, 1);
  EXPECT_EXIT(create_shader("c.sh", nullptr), testing::ExitedWithCode(100),
              "can't create shader from cache for 'c.sh'");
}

TEST_F(RenderShader, TableOf256IsFatalWhenFull) {
  plat_make_folder((folder + "cache").c_str());
  // Writes MAX_SHADERS + 1 cache files, each listing the single dependency "x".
  for (int i = 0; i <= MAX_SHADERS; i++) {
    char name[32];
    snprintf(name, sizeof(name), "cache/s%d.sh.cache", i);
    render_write_file(folder + name, cache_bytes({"x"}));
  }
  // Every name has its own cache file, so no create shares an entry, and the last one finds the
  // table full. It runs inside EXPECT_EXIT, so the full table ends with the child process.
  auto fill = [] {
    for (int i = 0; i <= MAX_SHADERS; i++) {
      char name[32];
      snprintf(name, sizeof(name), "s%d.sh", i);
      create_shader(name, nullptr);
    }
  };
  EXPECT_EXIT(fill(), testing::ExitedWithCode(100), "reached maximum shader count!");
}
}  // namespace
