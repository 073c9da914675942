// Textures: the table of 1000 slots, creation and locks, sampler binding, the reset hooks of the
// default pool, the texture manager with reference counts and hot reload, and the DDS loader.
#include "engine/d3d_misc.h"
#include <stdio.h>
#include <string.h>
#include "engine/cont/dynArray.h"
#include "engine/d3d_render.h"
#include "engine/log.h"
#include "engine/mojodds/mojodds.h"
#include "engine/sharedHeap.h"
#include "engine/sysUtils.h"

// Keeps every texture in a fixed array, and the address of a slot is the texture's handle.
// Creation takes the first slot whose in_use is clear, and destroy_texture zeroes the slot so it
// can be used again. Default-pool slots lose only their device object in release_default_textures.
// recreate_default_textures then rebuilds that object from the stored size, format and usage, so
// the handle stays valid across a device reset. On top of this, a managed list shares DDS files by
// full path with a reference count, and reload_textures swaps a freshly loaded object into the
// same slot when the file changes.
Texture texture_table[MAX_TEXTURES];

namespace {
// One entry per distinct full path held by the manager; texture points into texture_table, and
// refs counts get_texture calls not yet matched by free_texture.
struct ManagedTexture {
  Texture* texture;
  int refs;
  PathString path;
  // The file time seen at the last load or reload attempt, which reload_textures compares against.
  uint64_t file_time;
  // A reload that failed (a file still being written, a broken save) is tried again as soon as the
  // file's time or size moves on, even within the same clock tick.
  bool reload_failed;
  // File size at the last failed reload, compared only while reload_failed is set.
  uint64_t failed_size;
};
DynArray<ManagedTexture> managed;

// Builds the device object from the slot's stored description. A 0 x 0 slot takes the current
// back-buffer size, so screen-sized textures follow a resize when recreate_default_textures calls
// this again. With no device open it gives D3DERR_INVALIDCALL.
HRESULT make_object(Texture* t, IDirect3DTexture9** out) {
  int w = t->width, h = t->height;
  if (w == 0 && h == 0) {
    w = d3d_wd;
    h = d3d_ht;
  }
  if (!d3d) return D3DERR_INVALIDCALL;
  return d3d->CreateTexture(UINT(w), UINT(h), UINT(t->levels), t->usage, t->format, t->pool, out, nullptr);
}

// Linear search by slot address; null for textures made outside the manager.
ManagedTexture* find_managed(Texture* t) {
  for (ManagedTexture& m : managed)
    if (m.texture == t) return &m;
  return nullptr;
}

}  // namespace

// Takes the first free slot. When creation fails, in_use stays clear, so the slot remains free
// even though its description fields hold the values just written.
Texture* create_texture(int width, int height, int levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  for (Texture& t : texture_table) {
    if (t.in_use) continue;
    t.tex = nullptr;
    t.width = width;
    t.height = height;
    t.levels = levels;
    t.usage = usage;
    t.format = format;
    t.pool = pool;
    HRESULT h = make_object(&t, &t.tex);
    if (h != D3D_OK) {
      t.tex = nullptr;
      debug("error creating texture (code 0x%08X)", unsigned(h));
      return nullptr;
    }
    t.in_use = 1;
    return &t;
  }
  debug("reached MAX_TEXTURES");
  return nullptr;
}

Texture* create_dynamic_texture(int width, int height) {
  return create_texture(width, height, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
}
Texture* create_managed_texture(int width, int height) {
  return create_texture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
}

// Wraps an existing device object in a slot without adding a reference; destroy_texture will
// Release it. The slot records no size or format and is marked managed, so the reset hooks leave
// it alone.
Texture* adopt_texture(IDirect3DTexture9* tex) {
  if (!tex) return nullptr;
  for (Texture& t : texture_table) {
    if (t.in_use) continue;
    t = Texture{tex, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 1};
    return &t;
  }
  debug("reached MAX_TEXTURES");
  return nullptr;
}

// Releases the object and zeroes the whole slot, which clears in_use and returns the slot to the
// free pool.
void destroy_texture(Texture* t) {
  if (!t) return;
  if (t->tex) t->tex->Release();
  memset(t, 0, sizeof(*t));
}

// Locks level 0 of the whole texture. DISCARD is added only when asked for and the texture is
// dynamic; otherwise the old contents stay readable. The pitch is the row length in bytes and may
// exceed width times texel size.
void* lock_texture(Texture* t, int* pitch, bool discard) {
  if (!t || !t->tex) return nullptr;
  DWORD flags = D3DLOCK_NOSYSLOCK;
  if (discard && (t->usage & D3DUSAGE_DYNAMIC)) flags |= D3DLOCK_DISCARD;
  D3DLOCKED_RECT lr;
  HRESULT h = t->tex->LockRect(0, &lr, nullptr, flags);
  if (h != D3D_OK) {
    debug("error locking texture (code 0x%08X)", unsigned(h));
    return nullptr;
  }
  if (pitch) *pitch = lr.Pitch;
  return lr.pBits;
}

void unlock_texture(Texture* t) {
  if (t && t->tex) t->tex->UnlockRect(0);
}

// A null texture leaves the stage's current binding unchanged.
void set_texture(int stage, Texture* t) {
  if (t) d3d->SetTexture(DWORD(stage), t->tex);
}

void set_texture_filter(int stage, bool linear) {
  DWORD f = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MAGFILTER, f);
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MINFILTER, f);
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_MIPFILTER, f);
}

// A negative v copies u, and a negative w copies the possibly copied v, so (s, 0, -1, -1) wraps
// all three axes. Mode 0 is wrap, 2 is border, and any other value clamps.
void set_texture_address(int stage, int u, int v, int w) {
  if (v < 0) v = u;
  if (w < 0) w = v;
  auto mode = [](int m) -> DWORD {
    return m == 0 ? D3DTADDRESS_WRAP : m == 2 ? D3DTADDRESS_BORDER : D3DTADDRESS_CLAMP;
  };
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSU, mode(u));
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSV, mode(v));
  d3d->SetSamplerState(DWORD(stage), D3DSAMP_ADDRESSW, mode(w));
}

// Slots sized 0 x 0 report the current back-buffer size, which is what make_object created for
// them.
int get_texture_width(Texture* t) {
  if (!t) return 0;
  return t->width == 0 && t->height == 0 ? d3d_wd : t->width;
}
int get_texture_height(Texture* t) {
  if (!t) return 0;
  return t->width == 0 && t->height == 0 ? d3d_ht : t->height;
}
IDirect3DTexture9* get_texture_object(Texture* t) { return t ? t->tex : nullptr; }

int count_textures_in_use() {
  int n = 0;
  for (const Texture& t : texture_table) n += t.in_use ? 1 : 0;
  return n;
}

// Unbinds all 32 stages first so no stage still refers to an object being released. Only
// default-pool objects are dropped; the slots stay in use with their description so
// recreate_default_textures can rebuild them.
void release_default_textures() {
  if (d3d)
    for (DWORD i = 0; i < 32; i++) d3d->SetTexture(i, nullptr);
  for (Texture& t : texture_table) {
    if (!t.in_use || t.pool != D3DPOOL_DEFAULT || !t.tex) continue;
    t.tex->Release();
    t.tex = nullptr;
  }
}

// Rebuilds each in-use default-pool slot from its stored description. A slot that fails keeps a
// null object but stays in use, so lock_texture on it then returns null.
void recreate_default_textures() {
  for (Texture& t : texture_table) {
    if (!t.in_use || t.pool != D3DPOOL_DEFAULT) continue;
    HRESULT h = make_object(&t, &t.tex);
    if (h != D3D_OK) {
      t.tex = nullptr;
      debug("error recreating texture (code 0x%08X)", unsigned(h));
    }
  }
}

// Also catches slots that hold an object without the in_use flag.
void release_all_textures() {
  for (Texture& t : texture_table)
    if (t.in_use || t.tex) destroy_texture(&t);
}

// ---- texture manager

Texture* get_texture(const char* name, bool required) {
  // The lookup is by full path, so two names that resolve to the same file share one entry. Every
  // call that returns a texture adds a reference and must be paired with free_texture.
  PathString path = make_full_path(name);
  for (ManagedTexture& m : managed) {
    if (strcmp(m.path, path) == 0) {
      m.refs++;
      return m.texture;
    }
  }
  TempString<512> why;
  Texture* t = load_dds_texture(path, &why);
  if (!t) {
    if (required) fatal("Can't load texture from '%s': %s", (const char*)path, why.c_str());
    return nullptr;
  }
  ManagedTexture& m = managed.push_back();
  m.texture = t;
  m.refs = 1;
  m.path = path;
  // Recorded at load so that the first reload_textures pass sees no change.
  m.file_time = get_file_time(path);
  m.reload_failed = false;
  m.failed_size = 0;
  return t;
}

// Ignores textures the manager does not hold. When the last reference goes, the slot is destroyed
// and its entry removed.
void free_texture(Texture* t) {
  if (!t) return;
  ManagedTexture* m = find_managed(t);
  if (!m) return;
  if (--m->refs > 0) return;
  destroy_texture(t);
  managed.remove_fast(int(m - managed.begin()));
}

// Destroys every held texture whatever its count.
void free_all_textures() {
  for (ManagedTexture& m : managed) destroy_texture(m.texture);
  managed.clear();
}

int get_texture_ref_count(Texture* t) {
  ManagedTexture* m = find_managed(t);
  return m ? m->refs : 0;
}

// After a failed reload the size is watched as well as the time. For example, a save fails at time
// T with 100 bytes, and a rewrite within the same tick gives 120 bytes; the sizes differ, so the
// file is loaded again.
void reload_textures(bool) {
  for (ManagedTexture& m : managed) {
    if (m.refs <= 0 || !m.path[0]) continue;
    // Time and size are read before the file, so a save landing meanwhile is seen next time.
    uint64_t ft = get_file_time(m.path);
    uint64_t size = m.reload_failed ? get_file_size(m.path) : 0;
    if (ft == m.file_time && (!m.reload_failed || size == m.failed_size)) continue;
    // After a success only the time decides; the size is read here just to record it in case this
    // attempt fails.
    if (!m.reload_failed) size = get_file_size(m.path);
    m.file_time = ft;
    debug("reloading %s", (const char*)m.path);
    Texture* fresh = load_dds_texture(m.path);
    // A file that cannot be read (half saved, broken) keeps the image already shown.
    m.reload_failed = !fresh;
    m.failed_size = size;
    if (!fresh) continue;
    // The fresh object goes into the existing slot so every holder's Texture* shows the new image.
    // Zeroing the fresh slot afterwards frees it without releasing the object that now lives here.
    if (m.texture->tex) m.texture->tex->Release();
    *m.texture = *fresh;
    memset(fresh, 0, sizeof(*fresh));
  }
}

// Loads a ".dds" file into a managed texture with its mip chain. Files that cannot be read or are
// not acceptable DDS files are logged and give null; get_texture makes required ones fatal.
Texture* load_dds_texture(const char* name, TempString<512>* failure) {
  // The reason goes to *failure when one is given, otherwise to a local that is dropped.
  PathString path = make_full_path(name);
  TempString<512> unused;
  TempString<512>& said = failure ? *failure : unused;
  size_t size = 0;
  const char* why = "";
  // The largest texture the device takes (16384 texels square, 4 bytes each) with its mip chain.
  uint8_t* data = read_data_file(path, &size, &why, int64_t(1) << 31);
  if (!data) {
    said.assign(why);
    debug("Error loading file '%s': %s", (const char*)path, why);
    return nullptr;
  }
  DdsInfo info;
  if (const char* why = dds_parse(data, size, &info)) {
    said.format("not a DDS (%s)", why);
    debug("Texture '%s' is not a DDS (%s)", (const char*)path, why);
    dlfree(data);
    return nullptr;
  }
  // Made in the managed pool, so the reset hooks never release it.
  Texture* t = create_texture(int(info.width), int(info.height), info.levels, 0, info.format, D3DPOOL_MANAGED);
  if (!t) {
    said.format("the device could not make a %ux%u texture of it", unsigned(info.width), unsigned(info.height));
    debug("Error creating texture from '%s'", (const char*)path);
    dlfree(data);
    return nullptr;
  }
  // Copies row by row because the locked pitch can be wider than the file's lv.pitch. For a file
  // pitch of 400 and a locked pitch of 512, row 3 goes from offset + 1200 to pBits + 1536.
  for (int i = 0; i < info.levels; i++) {
    const DdsLevel& lv = info.level[i];
    D3DLOCKED_RECT lr;
    HRESULT h = t->tex->LockRect(UINT(i), &lr, nullptr, 0);
    if (h != D3D_OK) {
      said.format("the device could not fill its texture (code 0x%08X)", unsigned(h));
      debug("error loading texture '%s' (code 0x%08X)", (const char*)path, unsigned(h));
      destroy_texture(t);
      dlfree(data);
      return nullptr;
    }
    for (uint32_t r = 0; r < lv.rows; r++)
      memcpy((uint8_t*)lr.pBits + size_t(r) * lr.Pitch, data + lv.offset + size_t(r) * lv.pitch, lv.pitch);
    t->tex->UnlockRect(UINT(i));
  }
  debug("loaded DDS texture '%s'", (const char*)path);
  dlfree(data);
  return t;
}
