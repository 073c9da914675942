// The main of the test programs: Google Test's flags work as ever ("--help" lists them), but any
// other argument, which Google Test would pass over before running every test, is refused with the
// usage and exit 2, as every program of the build refuses a wrong argument. The tests run in a
// folder of the program's own (tests/tools/testFolders.h).
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include "tests/tools/testFolders.h"

namespace {

std::string own_folder;
pid_t own_folder_maker = 0;

std::string temporary_base() {
  const char* t = getenv("TMPDIR");
  return t && t[0] ? t : "/tmp";
}

[[noreturn]] void cannot_make(const std::string& what) {
  fprintf(stderr, "cannot make %s: %s\n", what.c_str(), strerror(errno));
  exit(1);
}

// The program's own folder: its data folder in data/, and the temporary folder of its tests; the
// variables point there before any test runs, so a test that reads them finds these.
void make_own_folder() {
  std::string path = temporary_base() + "/ascenda_tests_XXXXXX";
  if (!mkdtemp(path.data())) cannot_make(path);
  // A test that becomes another user (to see a file it cannot read) must still reach its files.
  chmod(path.c_str(), 0755);
  own_folder = path;
  own_folder_maker = getpid();
  std::string data = own_folder + "/data";
  if (mkdir(data.c_str(), 0755) != 0) cannot_make(data);
  setenv("APPDATA", data.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("TMPDIR", own_folder.c_str(), 1);
}

// Only by the process that made it: a test's child that ends through exit() leaves it alone.
void remove_own_folder() {
  if (own_folder.empty() || getpid() != own_folder_maker) return;
  std::error_code ec;
  std::filesystem::remove_all(own_folder, ec);
  if (ec) fprintf(stderr, "could not remove %s: %s\n", own_folder.c_str(), ec.message().c_str());
  own_folder.clear();
}

std::string make_named(const char* prefix, bool folder) {
  std::string path = temporary_base() + "/" + prefix + "XXXXXX";
  if (folder) {
    if (!mkdtemp(path.data())) cannot_make(path);
  } else {
    int fd = mkstemp(path.data());
    if (fd < 0) cannot_make(path);
    close(fd);
  }
  return path;
}

}  // namespace

std::string make_scratch_folder(const char* prefix) { return make_named(prefix, true); }
std::string make_scratch_file(const char* prefix) { return make_named(prefix, false); }

int main(int argc, char** argv) {
  // "-h" asks for the usage, as with every other program (Google Test knows only "--help").
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "-h")) argv[i] = (char*)"--help";
  testing::InitGoogleTest(&argc, argv);  // takes out the flags it knows and runs
  // What it leaves: its help requests (it lists its flags then, and so does a flag of its own it
  // does not know) and what is not its own.
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-?") || !strcmp(a, "/?") || !strncmp(a, "--gtest_", 8)) continue;
    const char* slash = strrchr(argv[0], '/');
    const char* name = slash ? slash + 1 : argv[0];
    fprintf(stderr,
            "%s: '%s' is not an argument it takes\n"
            "usage: %s [Google Test flags]\n"
            "Runs the tests; --help lists the flags (--gtest_filter=PATTERN runs some of them).\n",
            name, a, name);
    return 2;
  }
  make_own_folder();
  int result = RUN_ALL_TESTS();
  remove_own_folder();
  return result;
}
