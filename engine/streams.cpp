// File and memory streams. Every failure throws the stream's exception with the file position.
#include "engine/streams.h"
#include <stdio.h>
#include <string.h>
#include "engine/sysUtils.h"

// Implements byte streams over files and over memory, each failure throwing an exception that
// keeps a copy of its message and the position where it happened. FileInputStream opens only
// regular files through open_regular_file and remembers why the last open failed. FileOutputStream
// takes its FILE from a FileReplacement, so its bytes reach the named file only when close()
// finishes the replacement. MemoryInputStream keeps a position within count bytes. read() throws
// on a short read, while readSome() returns whatever is there.
StreamIOException::StreamIOException(const char* msg, int pos) : position(pos) {
  snprintf(message, sizeof(message), "%s", msg);
}

// The stream reads bytes as they are whatever the mode asks ("rb" and "r" are one on this system).
bool FileInputStream::open(const char* name, const char* mode) {
  (void)mode;
  // Closing first lets one stream be opened again without leaving the previous FILE open.
  close();
  int error = 0;
  file = open_regular_file(name, &error);
  // Set on every open, so openError() only ever describes the latest attempt.
  open_error = file ? "" : file_error_text(error);
  return file != nullptr;
}

void FileInputStream::close() {
  if (file) fclose(file);
  file = nullptr;
}

int FileInputStream::readSome(void* buffer, int size) {
  if (!file || size < 1) return 0;
  return (int)fread(buffer, 1, size_t(size), file);
}

void FileInputStream::read(void* buffer, int size) {
  if (!file) throw Exception("file not opened", -1);
  if (size < 0) throw Exception("negative size in read()", -1);
  if (size == 0) return;
  // A short read reports the position where it stopped, whereas readSome() would return the short
  // count instead.
  if (fread(buffer, 1, size_t(size), file) != size_t(size)) throw Exception("error reading file", (int)ftell(file));
}

int FileInputStream::tell() {
  if (!file) throw Exception("file not opened", -1);
  return (int)ftell(file);
}

void FileInputStream::seek(int offset, int whence) {
  if (!file) throw Exception("file not opened", -1);
  if (fseek(file, offset, whence) != 0) throw Exception("file seek error", (int)ftell(file));
}
void FileInputStream::seekFromStart(int offset) { seek(offset, SEEK_SET); }
void FileInputStream::seekFromCurrent(int offset) { seek(offset, SEEK_CUR); }
void FileInputStream::seekFromEnd(int offset) { seek(offset, SEEK_END); }

bool FileOutputStream::open(const char* name, const char* mode) {
  (void)mode;
  // The mode is ignored: the replacement always begins a new temporary file for writing.
  return replacement.begin(name);
}

bool FileOutputStream::close() { return replacement.finish(); }

void FileOutputStream::write(const void* buffer, int size) {
  FILE* f = file();
  if (!f) throw Exception("file not opened", -1);
  if (size < 0) throw Exception("negative size in write()", -1);
  if (size == 0) return;
  if (fwrite(buffer, 1, size_t(size), f) != size_t(size)) throw Exception("error writing file", (int)ftell(f));
}

int FileOutputStream::tell() {
  FILE* f = file();
  if (!f) throw Exception("file not opened", -1);
  return (int)ftell(f);
}

void FileOutputStream::seek(int offset, int whence) {
  FILE* f = file();
  if (!f) throw Exception("file not opened", -1);
  if (fseek(f, offset, whence) != 0) throw Exception("file seek error", (int)ftell(f));
}
void FileOutputStream::seekFromStart(int offset) { seek(offset, SEEK_SET); }
void FileOutputStream::seekFromEnd(int offset) { seek(offset, SEEK_END); }

int MemoryInputStream::readSome(void* buffer, int size) {
  if (size < 1) return 0;
  // With count 10, pos 7 and size 5, n is 3 and pos becomes 10, so the next call returns 0.
  int n = count - pos < size ? count - pos : size;
  memcpy(buffer, bytes + pos, size_t(n));
  pos += n;
  return n;
}

void MemoryInputStream::read(void* buffer, int size) {
  if (size < 0) throw Exception("negative size in read()", -1);
  // A failed read moves to the end first: with count 10, pos 7 and size 5 the exception carries
  // position 10.
  if (size > count - pos) {
    pos = count;
    throw Exception("error reading file", pos);
  }
  memcpy(buffer, bytes + pos, size_t(size));
  pos += size;
}

void MemoryInputStream::seekFromStart(int offset) {
  // Offset count is allowed as the end position; with count 10, seekFromEnd(-3) moves to 7.
  if (offset < 0 || offset > count) throw Exception("file seek error", pos);
  pos = offset;
}
void MemoryInputStream::seekFromCurrent(int offset) { seekFromStart(pos + offset); }
void MemoryInputStream::seekFromEnd(int offset) { seekFromStart(count + offset); }
