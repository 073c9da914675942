/*
 * Helpers shared by the unit tests: scratch folders, whole-file text reading and writing, a
 * data-folder fixture, and running code in a forked child with stderr captured. DataFolderTest
 * points APPDATA at a fresh folder and closes the log and resets the config on both SetUp and
 * TearDown. expect_fatal_while_unreadable builds on run_unprivileged to check that a load exits
 * with code 100 and prints the given message.
 */
#include "testSupport.h"
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include "engine/config.h"
#include "engine/log.h"
#include "engine/sound.h"
#include "platform/platform.h"
#include "tests/tools/testFolders.h"

std::string make_temp_folder() { return make_scratch_folder("ascenda_test_"); }

void DataFolderTest::SetUp() {
  root = make_temp_folder();
  setenv("APPDATA", root.c_str(), 1);
  close_debug_log();
  reset_app_config();
}

void DataFolderTest::TearDown() {
  close_debug_log();
  reset_app_config();
  std::string cmd = "rm -rf '" + root + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
}

std::string read_file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool open_sound_without_speaker(bool use_3d) {
  plat_null_set_audio_device(true);
  bool ok = init_sound(use_3d);
  // Only this opening gets the device: the scene's own start-up in other tests stays silent.
  plat_null_set_audio_device(false);
  return ok;
}

// Returns the child's exit status, or 99 when the error file cannot be opened or the child ends by
// a signal; as root, the child first becomes user and group 65534 so file permissions apply to it.
int run_unprivileged(const std::function<int()>& body, std::string* err) {
  std::string err_file = make_scratch_file("ascenda_err_");
  int fd = open(err_file.c_str(), O_WRONLY);
  if (fd < 0) return 99;
  // Flushing before fork keeps buffered stderr text from being written twice, once by each
  // process.
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 2);
    // setgid must come first, because after setuid gives up root the group can no longer be
    // changed.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(CANNOT_DROP_ROOT);
    _exit(body());
  }
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (err) *err = read_file_text(err_file);
  remove(err_file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

void expect_fatal_while_unreadable(const std::string& path, const std::function<void()>& load,
                                   const std::string& message) {
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  std::string err;
  int rc = run_unprivileged(
      [&] {
        load();
        return 0;
      },
      &err);
  // Permissions are restored before any early return, so later steps can read or remove the path.
  chmod(path.c_str(), 0755);
  if (rc == CANNOT_DROP_ROOT) GTEST_SKIP() << "as root this test needs to become user 65534, which it cannot here";
  EXPECT_EQ(rc, 100);
  EXPECT_NE(err.find(message), std::string::npos) << err;
}
