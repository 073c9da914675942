// The SDL back end of the platform layer on its own: a machine without a display is refused with
// what to set while the offscreen driver chosen by name starts; the check of the displays that are
// set (a server that closes at once, a check still running at its limit); the display modes; and the audio
// device through the sound layer on SDL's drivers: none (dummy), a file (disk), and ALSA on a
// machine without a sound card, whose own error lines must stay off the terminal.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <math.h>
#include <netdb.h>
#include <sndfile.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/sound.h"
#include "platform/platform.h"
#include "tests/tools/testFolders.h"

namespace {

// Sets or unsets an environment variable for the life of the object.
struct ScopedEnv {
  std::string name, old;
  bool had;
  ScopedEnv(const char* n, const char* value) : name(n) {
    const char* o = getenv(n);
    had = o != nullptr;
    if (o) old = o;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~ScopedEnv() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

std::string temp_dir() { return make_scratch_folder("ascenda_sdl_") + "/"; }

std::string write_tone(const std::string& dir, float level) {
  std::string path = dir + "tone.wav";
  SF_INFO info = {};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_TRUE(f);
  std::vector<float> s(44100, level);
  sf_writef_float(f, s.data(), sf_count_t(s.size()));
  sf_close(f);
  return path;
}

}  // namespace

// ---- the display

TEST(PlatformSdl, NoDisplayIsRefusedNamingWhatToSetAndOffscreenByNameStarts) {
  ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), driver("SDL_VIDEODRIVER", nullptr);
  EXPECT_FALSE(plat_init());
  std::string why = plat_init_error();
  EXPECT_NE(why.find("no display"), std::string::npos) << why;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen"})
    EXPECT_NE(why.find(name), std::string::npos) << name << " in: " << why;

  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(plat_init()) << plat_init_error();
  EXPECT_STREQ(plat_init_error(), "");
  EXPECT_STREQ(plat_backend_name(), "offscreen");
  PlatDisplayMode modes[64];
  int n = plat_get_display_modes(modes, 64);
  EXPECT_GE(n, 1);  // the offscreen driver's one mode (it reports it as 0 x 0)
  EXPECT_EQ(plat_get_display_modes(modes, 0), 0);
  plat_shutdown();
}

// ---- the display check

// The first name lookup of this host does not return until the test lets it: the lookup that
// hangs, which the check cannot bound. Later ones (SDL's own, should the check let it try that
// display) find nothing at once, so a slip fails the test instead of hanging it. Every other name
// is looked up as ever.
const char* const HANGING_HOST = "ascenda-lookup-hangs";
std::mutex hanging_lock;
std::condition_variable hanging_released;
bool hanging_free = false, hanging_taken = false;

extern "C" int getaddrinfo(const char* __restrict node, const char* __restrict service,
                           const struct addrinfo* __restrict hints, struct addrinfo** __restrict found) {
  if (node && !strcmp(node, HANGING_HOST)) {
    std::unique_lock<std::mutex> hold(hanging_lock);
    if (!hanging_taken) {
      hanging_taken = true;
      hanging_released.wait(hold, [] { return hanging_free; });
    }
    return EAI_NONAME;
  }
  using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Lookup real = (Lookup)dlsym(RTLD_NEXT, "getaddrinfo");
  return real(node, service, hints, found);
}

namespace {

// A display server that takes every connection and closes it without a word, as an ssh X forward
// does when it cannot reach its display: on an X display number's abstract socket (the first one
// free from 7000) or on a path.
struct ClosingServer {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int number = -1;
  std::thread thread;
  bool bind_to(const std::string& name, bool abstract) {
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path + (abstract ? 1 : 0), name.data(), name.size());
    return bind(fd, (sockaddr*)&a, socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + name.size())) == 0;
  }
  bool listen_as_x() {
    for (int n = 7000; n < 8000 && number < 0; n++)
      if (bind_to("/tmp/.X11-unix/X" + std::to_string(n), true)) number = n;
    return number >= 0 && start();
  }
  bool listen_at(const std::string& path) { return bind_to(path, false) && start(); }
  bool start() {
    if (listen(fd, 8) != 0) return false;
    thread = std::thread([this] {
      for (int c; (c = accept(fd, nullptr, nullptr)) >= 0;) close(c);
    });
    return true;
  }
  ~ClosingServer() {
    shutdown(fd, SHUT_RDWR);  // ends the accept
    if (thread.joinable()) thread.join();
    close(fd);
  }
};

double processor_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

// A server that accepts and then closes at once has answered: it is said as closed, not as one
// that stalled until the check's time limit, and no part of the check goes on reading the closed
// connection (which would burn the processor until the limit).
TEST(DisplayCheck, AServerThatClosesAtOnceIsSaidClosedNotStalled) {
  std::string folder = make_scratch_folder("ascenda_display_");
  ScopedEnv runtime("XDG_RUNTIME_DIR", folder.c_str()), authority("XAUTHORITY", (folder + "/none").c_str());
  ClosingServer x, wayland;
  ASSERT_TRUE(x.listen_as_x());
  ASSERT_TRUE(wayland.listen_at(folder + "/closing"));
  std::string x_display = ":" + std::to_string(x.number);
  struct Case {
    const char* what;
    const char* x_display;
    const char* wayland_display;
    int which;
  } cases[] = {{"X", x_display.c_str(), nullptr, 0}, {"Wayland", nullptr, "closing", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlatDisplayProbe out[2];
    double before = processor_seconds();
    plat_probe_displays(c.x_display, c.wayland_display, out);
    double used = processor_seconds() - before;
    std::string why = out[c.which].why;
    EXPECT_EQ(out[c.which].state, PLAT_DISPLAY_FAILS) << why;
    EXPECT_NE(why.find("closed the connection without an answer"), std::string::npos) << why;
    EXPECT_EQ(why.find("did not answer"), std::string::npos) << why;
    EXPECT_LT(used, 1.0) << "seconds of processor time the check took";
  }
  std::filesystem::remove_all(folder);
}

// A check still running at the time limit (here a name lookup that never returns) counts as a
// display that stalls, with its reason, and SDL is given the other display alone.
TEST(DisplayCheck, ACheckStillRunningAtTheLimitStallsAndSdlIsGivenTheOtherDisplay) {
  std::string folder = make_scratch_folder("ascenda_display_");
  std::string x_display = std::string(HANGING_HOST) + ":0";
  ScopedEnv display("DISPLAY", x_display.c_str()), wayland("WAYLAND_DISPLAY", "ascenda-no-compositor"),
      runtime("XDG_RUNTIME_DIR", folder.c_str()), authority("XAUTHORITY", (folder + "/none").c_str()),
      driver("SDL_VIDEODRIVER", nullptr);
  bool up = plat_init();
  std::string why = plat_init_error();
  const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  std::string steered = hint ? hint : "";
  {
    std::lock_guard<std::mutex> hold(hanging_lock);
    hanging_free = true;
    hanging_released.notify_all();
  }
  if (up) plat_shutdown();
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  EXPECT_EQ(steered, "wayland");
  EXPECT_NE(why.find("DISPLAY='" + x_display + "': the X server did not answer within 5 s"), std::string::npos) << why;
  std::filesystem::remove_all(folder);
}

// ---- the audio device

TEST(SoundDeviceSdl, DummyDriverMeansNoSound) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(init_sound(false));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no audio device (audio driver 'dummy'), sound is off"), std::string::npos) << out;
  EXPECT_FALSE(is_sound_open());
}

TEST(SoundDeviceSdl, DiskDriverOpensADeviceThatPlaysWhatIsStarted) {
  std::string dir = temp_dir();
  std::string raw = dir + "out.raw";
  ScopedEnv driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", raw.c_str());
  testing::internal::CaptureStdout();
  bool ok = init_sound(false);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("BASS init OK, 2d mode"), std::string::npos) << out;
  SoundSample s = load_sound_sample(write_tone(dir, 0.25f).c_str(), 1, 0, 0, 0, 0);
  SoundChannel ch = get_sound_sample_channel(s, false);
  ASSERT_TRUE(play_sound(ch, true));
  // The disk driver writes in real time: wait (bounded) until the sound shows up in the file.
  bool heard = false;
  for (int i = 0; i < 500 && !heard; i++) {
    usleep(20000);
    FILE* f = fopen(raw.c_str(), "rb");
    if (!f) continue;
    float buf[1024];
    size_t n;
    while (!heard && (n = fread(buf, sizeof(float), 1024, f)) > 0)
      for (size_t k = 0; k < n; k++) heard |= fabsf(buf[k] - 0.25f) < 1e-4f;
    fclose(f);
  }
  testing::internal::CaptureStdout();
  close_sound();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("closing BASS"), std::string::npos);
  EXPECT_TRUE(heard);
  std::string cmd = "rm -rf '" + dir + "'";
  if (system(cmd.c_str()) != 0) {}
}

// Where ALSA finds no sound card it prints a dozen lines of its own; only the layer's one line may
// reach the terminal. (With a card the device opens and nothing is printed either.)
TEST(SoundDeviceSdl, AlsaWithoutASoundCardPrintsOnlyOurLine) {
  ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  bool ok = init_sound(false);
  std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  close_sound();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  if (!ok) {
    EXPECT_NE(out.find("sound is off"), std::string::npos) << out;
  }
}
