// TGA (uncompressed 32-bit only), PNG over libpng and stb_image_write, and screenshots.
#include "engine/imageFiles.h"
#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <stb_image_write.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include "engine/d3d_render.h"
#include "engine/log.h"
#include "engine/sharedHeap.h"
#include "engine/sysUtils.h"
#include "platform/platform.h"

// ---- TGA

void write_tga(OutputStream& s, const void* pixels, int width, int height, int pitch) {
  unsigned char h[18] = {};
  h[2] = 2;
  h[12] = (unsigned char)(width & 255);
  h[13] = (unsigned char)(width >> 8);
  h[14] = (unsigned char)(height & 255);
  h[15] = (unsigned char)(height >> 8);
  h[16] = 32;
  h[17] = 8;
  s.write(h, 18);
  for (int y = height - 1; y >= 0; y--) s.write((const char*)pixels + size_t(y) * size_t(pitch), width * 4);
}

bool save_tga(const char* name, const void* pixels, int width, int height, int pitch) {
  FileOutputStream s(make_full_path(name), "wb");
  if (!s.isOpen()) return false;
  try {
    write_tga(s, pixels, width, height, pitch);
  } catch (OutputStream::Exception&) {
    return false;
  }
  return s.close();
}

void read_tga(InputStream& s, DynArray<uint32_t>& pixels, int& width, int& height) {
  unsigned char h[18];
  s.read(h, 18);
  if (h[2] != 2 || h[16] != 32) throw InputStream::Exception("unsupported TGA format", s.tell());
  width = h[12] | (h[13] << 8);
  height = h[14] | (h[15] << 8);
  if (width == 0 || height == 0) throw InputStream::Exception("zero-sized TGA image", s.tell());
  // A truncated file fails here, before the (possibly huge) pixel array is made.
  int start = s.tell();
  s.seekFromEnd(0);
  int end = s.tell();
  s.seekFromStart(start);
  int64_t bytes = int64_t(width) * height * 4;
  if (end - start < bytes) throw InputStream::Exception("error reading file", start);
  pixels.resize(width * height);
  s.read(pixels.data, int(bytes));
}

bool load_tga(const char* name, DynArray<uint32_t>& pixels, int& width, int& height) {
  TempString<256> why;
  return load_tga(name, pixels, width, height, why);
}

bool load_tga(const char* name, DynArray<uint32_t>& pixels, int& width, int& height, TempString<256>& why) {
  FileInputStream s(name, "rb");
  if (!s.isOpen()) {
    snprintf(why.str, sizeof(why.str), "%s", s.openError());
    return false;
  }
  width = height = 0;
  try {
    read_tga(s, pixels, width, height);
  } catch (InputStream::Exception& e) {
    snprintf(why.str, sizeof(why.str), "%.255s", e.message);
    // A file cut short is named as such, with what it lacks: "error reading file" alone does not
    // tell the player that the file is half there.
    long long have = (long long)get_file_size(name);
    long long need = width > 0 && height > 0 ? 18 + 4ll * width * height : 18;
    if (have < need)
      why.format("the file is cut short: it holds %lld bytes, %s %lld", have,
                 need == 18 ? "a TGA header alone takes" : "its image takes", need);
    return false;
  }
  return true;
}

// ---- PNG

namespace {
struct PngMemory {
  const unsigned char* data;
  size_t size;
  size_t pos;
};
struct PngErrorJump {
  jmp_buf jump;
  char message[200];  // libpng's words for what is wrong
};

void png_read_memory(png_structp png, png_bytep out, png_size_t count) {
  PngMemory* m = (PngMemory*)png_get_io_ptr(png);
  if (m->size - m->pos < count) png_error(png, "unexpected end of PNG data");
  memcpy(out, m->data + m->pos, count);
  m->pos += count;
}

void png_report_error(png_structp png, png_const_charp msg) {
  debug("PNG error: %s", msg);
  PngErrorJump* j = (PngErrorJump*)png_get_error_ptr(png);
  snprintf(j->message, sizeof(j->message), "%s", msg);
  longjmp(j->jump, 1);
}
void png_report_warning(png_structp, png_const_charp) {}
}  // namespace

// Every chunk's stated length must fit in the bytes that follow it: libpng allocates what a chunk
// claims before it reads it, so a corrupt length would otherwise ask for gigabytes.
static bool png_chunks_fit(const unsigned char* p, size_t size) {
  size_t at = 8;
  while (at + 12 <= size) {
    size_t length = (size_t(p[at]) << 24) | (size_t(p[at + 1]) << 16) | (size_t(p[at + 2]) << 8) | p[at + 3];
    if (length > size - at - 12) return false;
    if (memcmp(p + at + 4, "IEND", 4) == 0) return true;
    at += 12 + length;
  }
  return true;
}

// Decoding keeps no C++ object alive across libpng's longjmp: the pixel array is filled only after
// png_read_png has returned.
static bool decode_png(const void* data, int size, int& width, int& height, DynArray<uint32_t>& pixels,
                       TempString<256>& why) {
  if (!data || size < 8) {
    why = "not a PNG image (too short)";
    return false;
  }
  if (png_sig_cmp((png_const_bytep)data, 0, 8) != 0) {
    why = "not a PNG image (no PNG signature)";
    return false;
  }
  if (!png_chunks_fit((const unsigned char*)data, size_t(size))) {
    why = "a chunk claims more bytes than the file holds";
    return false;
  }
  PngErrorJump err;
  snprintf(err.message, sizeof(err.message), "libpng failed");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_report_error, png_report_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngMemory mem{(const unsigned char*)data, size_t(size), 0};
  if (setjmp(err.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    why.format("not a PNG image it can read (%s)", err.message);
    return false;
  }
  png_set_read_fn(png, &mem, png_read_memory);
  // Images larger than the biggest texture the game can use are bad input, not a reason to exhaust memory.
  png_set_user_limits(png, 16384, 16384);
  png_set_chunk_malloc_max(png, 256u << 20);
  png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR | PNG_TRANSFORM_GRAY_TO_RGB,
               nullptr);
  int w = (int)png_get_image_width(png, info);
  int h = (int)png_get_image_height(png, info);
  int bits = png_get_bit_depth(png, info);
  int channels = png_get_channels(png, info);
  int type = png_get_color_type(png, info);
  bool rgba = type == PNG_COLOR_TYPE_RGB_ALPHA && bits == 8 && channels == 4;
  bool rgb = type == PNG_COLOR_TYPE_RGB && bits == 8 && channels == 3;
  if (!rgba && !rgb) {
    debug("PNG bits: %d  channels: %d  color type: %d", bits, channels, type);
    png_error(png, "unsupported PNG image type");
  }
  png_bytepp rows = png_get_rows(png, info);
  width = w;
  height = h;
  pixels.resize(w * h);
  for (int y = 0; y < h; y++) {
    const unsigned char* src = rows[h - 1 - y];
    uint32_t* dst = pixels.data + size_t(y) * size_t(w);
    if (rgba) {
      memcpy(dst, src, size_t(w) * 4);
    } else {
      for (int x = 0; x < w; x++, src += 3)
        dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool load_png_from_memory(const void* data, int size, int& width, int& height, DynArray<uint32_t>& pixels) {
  TempString<256> why;
  return decode_png(data, size, width, height, pixels, why);
}

bool load_png(const char* name, int& width, int& height, DynArray<uint32_t>& pixels) {
  TempString<256> why;
  return load_png(name, width, height, pixels, why);
}

bool load_png(const char* name, int& width, int& height, DynArray<uint32_t>& pixels, TempString<256>& why) {
  size_t size = 0;
  const char* read_error = "";
  // An image larger than the biggest texture the game can use is refused while it is decoded; a
  // file of a gigabyte is not read at all.
  uint8_t* bytes = read_data_file(name, &size, &read_error, (1 << 30) - 1);
  if (!bytes) {
    why = read_error;
    return false;
  }
  bool ok = decode_png(bytes, int(size), width, height, pixels, why);
  dlfree(bytes);
  return ok;
}

static void append_png_bytes(void* ctx, void* data, int size) {
  ((DynArray<unsigned char>*)ctx)->append(size, (const unsigned char*)data);
}

bool save_png(const char* name, int width, int height, int components, const void* pixels, int pitch) {
  DynArray<unsigned char> bytes;
  if (!stbi_write_png_to_func(append_png_bytes, &bytes, width, height, components, pixels, pitch)) return false;
  TempString<2 * MAX_PATH_BYTES> why;
  if (write_whole_file(make_full_path(name), bytes.data, size_t(bytes.size()), &why)) return true;
  debug("can't save a PNG file: %s", why.c_str());
  return false;
}

// A screenshot never replaces another: its file is created new (never opened over an existing
// one), and when a shot of the same second is there already, the name gets "_2", "_3" ... before
// ".png". Returns the open file and its full name in *full; null with the reason in *why.
static FILE* create_shot_file(const char* stem, PathString* full, TempString<2 * MAX_PATH_BYTES>* why) {
  for (int n = 1; n <= 1000; n++) {
    TempString<80> name;
    if (n == 1) name.format("%s.png", stem);
    else name.format("%s_%d.png", stem, n);
    *full = get_appdata_folder_path(name);
    int error = 0;
    FILE* f = plat_create_new_file(*full, nullptr, &error);
    if (f) return f;
    if (error != EEXIST) {
      why->format("'%s': %s", full->c_str(), file_error_text(error));
      return nullptr;
    }
  }
  why->format("'%s': a thousand shots of this second are there already", full->c_str());
  return nullptr;
}

void take_screenshot() {
  int64_t start = get_ref_time();
  debug("screenshot...");
  int w, h, pitch;
  unsigned char* bits = (unsigned char*)lock_front_buffer_copy(&w, &h, &pitch);
  if (!bits) return;
  TempString<64> stem;
  time_t now = time(nullptr);
  struct tm lt;
  if (localtime_r(&now, &lt))
    stem.format("shots/shot%4u_%02u_%02u_%02u_%02u_%02u", unsigned(lt.tm_year + 1900), unsigned(lt.tm_mon + 1),
                unsigned(lt.tm_mday), unsigned(lt.tm_hour), unsigned(lt.tm_min), unsigned(lt.tm_sec));
  else stem.assign("shots/shot");
  plat_make_folder(get_appdata_folder_path(""));
  plat_make_folder(get_appdata_folder_path("shots"));
  // The copy is A8R8G8B8 (bytes B, G, R, A); the PNG wants R, G, B, A with full alpha.
  for (int y = 0; y < h; y++) {
    unsigned char* p = bits + size_t(y) * size_t(pitch);
    for (int x = 0; x < w; x++, p += 4) {
      unsigned char b = p[0];
      p[0] = p[2];
      p[2] = b;
      p[3] = 255;
    }
  }
  DynArray<unsigned char> png;
  bool ok = stbi_write_png_to_func(append_png_bytes, &png, w, h, 4, bits, pitch) != 0;
  release_front_buffer_copy();
  PathString full = get_appdata_folder_path(stem);
  TempString<2 * MAX_PATH_BYTES> why;
  why.assign("the image could not be encoded");
  if (ok) {
    FILE* f = create_shot_file(stem, &full, &why);
    ok = f != nullptr;
    if (f) {
      bool written = fwrite(png.data, 1, size_t(png.size()), f) == size_t(png.size());
      if (!written) why.format("'%s': %s", full.c_str(), strerror(errno));
      if (fclose(f) != 0 && written) {
        written = false;
        why.format("'%s': %s", full.c_str(), strerror(errno));
      }
      // A shot cut short is no shot: its half is not left among the others.
      if (!written) remove(full);
      ok = written;
    }
  }
  if (!ok) debug("failed to save screenshot to '%s': %s", full.c_str(), why.c_str());
  else debug("screenshot captured to '%s' in %d ms", full.c_str(), get_time_msec(get_ref_time() - start));
}
