// Settings file grammar, typed getters, saving and the command-line switches; ConfigNode.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <vector>
#include "engine/app.h"
#include "engine/artConfig.h"
#include "engine/config.h"
#include "engine/log.h"
#include "engine/sysUtils.h"
#include "testSupport.h"

namespace {
struct Entry {
  std::string key, value;
};
void collect(void* ctx, const char* k, int kl, const char* v, int vl) {
  ((std::vector<Entry>*)ctx)->push_back(Entry{std::string(k, size_t(kl)), std::string(v, size_t(vl))});
}
// The names in a folder but the logs, sorted.
std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strncmp(e->d_name, "log", 3)) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
std::vector<Entry> parse(const std::string& text) {
  std::vector<Entry> out;
  parse_config_lines(text.data(), int(text.size()), collect, &out);
  return out;
}
}  // namespace

TEST(ConfigGrammar, LinesCommentsAndBlanks) {
  struct Case {
    const char* text;
    std::vector<Entry> expect;
  } cases[] = {
      {"// comment\n\n  fullscreen = 0  \r\nvsync=1 // c\n", {{"fullscreen", "0"}, {"vsync", "1 // c"}}},
      {"key=\n", {{"key", ""}}},
      {"a b=1\n", {{"b", "1"}}},
      {"word\nx=2", {{"x", "2"}}},
      {"_CONFIG_VERSION_=7\nk=v", {{"k", "v"}}},
      {"=empty\n", {{"", "empty"}}},
      {"k=a=b  c\r\r\n\nz\t=\tq", {{"k", "a=b  c"}, {"z", "q"}}},
      {"// only a comment", {}},
      {"dup=1\ndup=2\n", {{"dup", "1"}, {"dup", "2"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<Entry> got = parse(c.text);
    ASSERT_EQ(got.size(), c.expect.size()) << c.text;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].key, c.expect[i].key) << c.text;
      EXPECT_EQ(got[i].value, c.expect[i].value) << c.text;
    }
  }
}

TEST(ConfigGrammar, IntegersWithBasePrefixes) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0x10", true, 16},
      {"010", true, 8},
      {"12abc", true, 12},
      {"abc", false, 0},
      {"  -5", true, -5},
      {"+7", true, 7},
      {"0", true, 0},
      {"0xZ", true, 0},
      {"", false, 0},
      {"-", false, 0},
      {"99999999999999999999", true, 2147483647},
      {"-99999999999", true, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    int v = -12345;
    EXPECT_EQ(parse_config_int(c.text, &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
    else EXPECT_EQ(v, -12345) << c.text;
  }
}

class Settings : public DataFolderTest {
 protected:
  // The settings file holds text and nothing is read yet; the log starts empty.
  void settings_and_a_new_log(const std::string& text) {
    reset_app_config();
    write_file_text(dataPath("settings.cfg"), text);
    close_debug_log();
    remove(dataPath("log.txt").c_str());
  }
};

TEST_F(Settings, ReadsTheFileOnFirstUse) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  write_file_text(dataPath("settings.cfg"),
                  "// Game settings\r\n_CONFIG_VERSION_=1\r\n\r\nfullscreen = 0 \r\nvsync=1 // c\r\nlong=" +
                      std::string(70, '1') + "\r\ndup=1\r\ndup=2\r\nempty=\r\n");
  bool b = true;
  EXPECT_TRUE(get_config_bool("fullscreen", &b));
  EXPECT_FALSE(b);
  char buf[32];
  EXPECT_TRUE(get_config_str("vsync", buf, sizeof(buf)));
  EXPECT_STREQ(buf, "1 // c");
  int v = 0;
  EXPECT_FALSE(get_config_int("vsync", &v));  // a comment after a value is part of it: no number
  EXPECT_FALSE(get_config_int("long", &v));   // 64 characters or more are invisible to the number getters
  EXPECT_TRUE(get_config_int("dup", &v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(get_config_int("empty", &v));
  EXPECT_FALSE(get_config_str("vsync", buf, 6));  // value and terminator must fit
  EXPECT_FALSE(get_config_int("missing", &v));
  // Nothing changed: a flush writes nothing.
  std::string before = read_file_text(dataPath("settings.cfg"));
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), before);
}

TEST_F(Settings, SavesAChangeOnItsLineAndNewKeysAtTheEnd) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  write_file_text(dataPath("settings.cfg"), "_CONFIG_VERSION_=7\ndup=1\ndup=2\nkeep=x\n");
  EXPECT_TRUE(set_config_int("dup", 5));
  EXPECT_TRUE(set_config_bool("newkey", true));
  EXPECT_TRUE(set_config_str("raw", "abcdef", 3));
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), "_CONFIG_VERSION_=7\ndup=5\ndup=2\nkeep=x\nnewkey=1\nraw=abc\n");
  EXPECT_FALSE(file_exists(dataPath("settings.cfg.tmp")));
  // Setting the same value again still marks the table for writing.
  write_file_text(dataPath("settings.cfg"), "changed behind our back");
  set_config_int("dup", 5);
  EXPECT_TRUE(flush_app_config());
  EXPECT_NE(read_file_text(dataPath("settings.cfg")), "changed behind our back");
}

TEST_F(Settings, AMissingFileIsCreatedByTheFirstFlush) {
  int v;
  EXPECT_FALSE(get_config_int("screen_wd", &v));
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), "// Game settings\n_CONFIG_VERSION_=1\n\n");
}

TEST_F(Settings, AFlushBeforeAnythingWasReadLeavesTheUsersFileAlone) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  write_file_text(dataPath("settings.cfg"), "screen_wd=800\n");
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), "screen_wd=800\n");
}

TEST_F(Settings, AnUnwritableFolderFailsTheSaveAndKeepsTheOldFile) {
  if (geteuid() == 0) {
    // root writes anywhere; use a data folder path that is a file instead.
    write_file_text(root + "/ASCENDA", "not a folder");
    set_config_int("a", 1);
    EXPECT_FALSE(flush_app_config());
    EXPECT_EQ(read_file_text(root + "/ASCENDA"), "not a folder");
    EXPECT_FALSE(flush_app_config());  // still due: tried again at every flush
    return;
  }
  mkdir((root + "/ASCENDA").c_str(), 0755);
  write_file_text(dataPath("settings.cfg"), "a=0\n");
  chmod((root + "/ASCENDA").c_str(), 0555);
  set_config_int("a", 1);
  EXPECT_FALSE(flush_app_config());
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), "a=0\n");
  chmod((root + "/ASCENDA").c_str(), 0755);
}

// The save must never touch the old file until the new one is complete. A file of one name is
// replaced by a new one; a file with a second name (a hard link) is written over in place, so that
// the other name keeps seeing the settings. Both checks hold as root: a file-size limit binds root
// too, and the inode shows whether the old file was rewritten in place or replaced.
TEST_F(Settings, ASaveReplacesTheFileAndAFailedWriteLeavesTheOldOneWhole) {
  const std::string file = dataPath("settings.cfg"), other_name = root + "/other-name";
  const std::string old_text = "screen_wd=800\nmusic_volume=3\n";
  for (bool hard_linked : {false, true}) {
    SCOPED_TRACE(hard_linked ? "a file with two names" : "a file of one name");
    ASSERT_EQ(system(("rm -rf '" + root + "/ASCENDA' '" + other_name + "'").c_str()), 0);
    mkdir((root + "/ASCENDA").c_str(), 0755);
    write_file_text(file, old_text);
    if (hard_linked) {
      ASSERT_EQ(link(file.c_str(), other_name.c_str()), 0);
    }
    reset_app_config();
    struct stat before, after;
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    // A write that fails part-way (the file may not grow past 16 bytes): the save says so and the
    // file keeps every byte it had, its first 16 too, which the change reaches.
    EXPECT_EXIT(
        {
          signal(SIGXFSZ, SIG_IGN);
          struct rlimit limit;
          limit.rlim_cur = limit.rlim_max = 16;
          setrlimit(RLIMIT_FSIZE, &limit);
          set_config_int("screen_wd", 640);
          set_config_str("long", std::string(100, 'x').c_str(), -1);
          _exit(flush_app_config() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file_text(file), old_text);
    std::vector<std::string> names = folder_names(root + "/ASCENDA");
    EXPECT_EQ(names, std::vector<std::string>{"settings.cfg"});

    set_config_int("screen_wd", 1024);
    ASSERT_TRUE(flush_app_config());
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(read_file_text(file), "screen_wd=1024\nmusic_volume=3\n");
    if (hard_linked) {
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(read_file_text(other_name), "screen_wd=1024\nmusic_volume=3\n");
    } else EXPECT_NE(after.st_ino, before.st_ino);
  }
}

// The new file that a save puts in the old one's place keeps the old one's permissions: settings a
// user made private stay private. Under the usual umask a file the save created with its own mode
// would come out 0644, so each mode here shows whether it was carried over.
TEST_F(Settings, ASaveKeepsTheFilesPermissions) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  std::string file = dataPath("settings.cfg");
  mode_t old_umask = umask(022);
  for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
    SCOPED_TRACE(mode);
    reset_app_config();
    write_file_text(file, "screen_wd=800\n");
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    set_config_int("screen_wd", 1024);
    ASSERT_TRUE(flush_app_config());
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_NE(read_file_text(file).find("screen_wd=1024"), std::string::npos);
  }
  umask(old_umask);
}

// A settings file that is a link is saved through it: the link stays, its target gets the new
// settings, and the temporary file lives beside the target, in the target's folder.
TEST_F(Settings, ALinkedSettingsFileIsSavedThroughTheLink) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it points to (in order)
    std::string target;                                      // the file that holds the settings
  };
  const std::string dots = root + "/dotfiles";
  const Case cases[] = {
      {"a relative link", {{"settings.cfg", "../dotfiles/ascenda.cfg"}}, dots + "/ascenda.cfg"},
      {"a chain of two absolute links",
       {{"settings.cfg", dots + "/hop.cfg"}, {dots + "/hop.cfg", dots + "/ascenda.cfg"}},
       dots + "/ascenda.cfg"},
      {"a link whose target is not there yet", {{"settings.cfg", dots + "/new.cfg"}}, dots + "/new.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(system(("rm -rf '" + root + "/ASCENDA' '" + dots + "'").c_str()), 0);
    mkdir((root + "/ASCENDA").c_str(), 0755);
    mkdir(dots.c_str(), 0755);
    if (c.target != dots + "/new.cfg") write_file_text(c.target, "fullscreen=0\n");
    for (const auto& l : c.links) {
      std::string at = l.first[0] == '/' ? l.first : dataPath(l.first);
      ASSERT_EQ(symlink(l.second.c_str(), at.c_str()), 0);
    }
    reset_app_config();
    set_config_int("vsync", 0);
    ASSERT_TRUE(flush_app_config());
    struct stat st;
    ASSERT_EQ(lstat(dataPath("settings.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    std::string expected =
        c.target != dots + "/new.cfg" ? "fullscreen=0\n" : "// Game settings\n_CONFIG_VERSION_=1\n\n";
    EXPECT_EQ(read_file_text(c.target), expected + "vsync=0\n");
    EXPECT_FALSE(file_exists(dataPath("settings.cfg.tmp")));
    EXPECT_FALSE(file_exists(c.target + ".tmp"));
  }
  // Links that lead round in a circle: the file cannot be read, so it is never replaced.
  ASSERT_EQ(system(("rm -rf '" + root + "/ASCENDA' '" + dots + "'").c_str()), 0);
  mkdir((root + "/ASCENDA").c_str(), 0755);
  ASSERT_EQ(symlink("loop.cfg", dataPath("settings.cfg").c_str()), 0);
  ASSERT_EQ(symlink("settings.cfg", dataPath("loop.cfg").c_str()), 0);
  reset_app_config();
  set_config_int("vsync", 0);
  flush_app_config();
  for (const char* name : {"settings.cfg", "loop.cfg"}) {
    struct stat st;
    EXPECT_EQ(lstat(dataPath(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
  }
}

TEST_F(Settings, StartUpDefaultsSettingsAndSwitches) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  write_file_text(dataPath("settings.cfg"), "screen_wd=800\nscreen_ht=600\nfullscreen=0\nvsync=0\ndevkeys=1\n");
  struct Case {
    std::vector<const char*> args;
    int wd, ht;
    bool fullscreen, vsync, aa;
  } cases[] = {
      {{}, 800, 600, false, false, false},
      {{"-720", "-360"}, 640, 360, false, false, false},
      {{"-360", "-720"}, 1280, 720, false, false, false},
      {{"-win", "-fullscr"}, 800, 600, true, false, false},
      {{"-fullscr", "-win", "-vs", "-aa"}, 800, 600, false, true, true},
      {{"-aa", "-noaa", "-vs", "-novs", "-WIN", "junk"}, 800, 600, false, false, false},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{(char*)"game"};
    for (const char* a : c.args) argv.push_back((char*)a);
    use_dev_keys = false;
    read_app_settings(int(argv.size()), argv.data());
    EXPECT_EQ(app_screen_wd, c.wd);
    EXPECT_EQ(app_screen_ht, c.ht);
    EXPECT_EQ(app_want_fullscreen, c.fullscreen);
    EXPECT_EQ(app_use_vsync, c.vsync);
    EXPECT_EQ(app_use_aa, c.aa);
    EXPECT_TRUE(use_dev_keys);
  }
  EXPECT_STREQ(vs_profile_name, "vs_2_0");
  EXPECT_STREQ(ps_profile_name, "ps_2_0");
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")),
            "screen_wd=800\nscreen_ht=600\nfullscreen=0\nvsync=0\ndevkeys=1\n");
}

// Arguments the game does not know are still ignored, and named together in one line of the log.
TEST_F(Settings, UnknownArgumentsAreNamedInOneLogLine) {
  char* argv[] = {(char*)"game", (char*)"-win", (char*)"junk", (char*)"-fast", (char*)"-720"};
  close_debug_log();
  read_app_settings(5, argv);
  close_debug_log();
  EXPECT_FALSE(app_want_fullscreen);
  EXPECT_EQ(app_screen_wd, 1280);
  std::string log = read_file_text(dataPath("log.txt"));
  EXPECT_NE(log.find("ignoring unknown command-line arguments: 'junk' '-fast'\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("-win"), std::string::npos) << log;
}

// The log is read on terminals: an argument's control bytes (an escape sequence that would colour
// or clear the screen, a line end that would forge a log line) are written escaped, and a line
// too long for the log says that it was cut and how much of it is missing.
TEST_F(Settings, UnknownArgumentsAreLoggedEscapedAndCutVisibly) {
  const std::string long_arg(400, 'x');
  std::string multi_byte;
  for (int i = 0; i < 200; i++) multi_byte += "\xC3\xA9";  // é
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"control bytes",
       {"\x1b[2J\x1b[31mred", "a\\b", "two\nlines", "\x7f"},
       "ignoring unknown command-line arguments: '\\x1B[2J\\x1B[31mred' 'a\\\\b' 'two\\x0Alines' '\\x7F'\n"},
      {"too many for one line",
       {long_arg, long_arg, long_arg, long_arg, "last"},
       "ignoring unknown command-line arguments: '" + long_arg + "' '" + long_arg + "' '" + std::string(212, 'x') +
           "... (the line is cut: 3 of the 5 not shown in full)\n"},
      // The third argument has room for 212 bytes: "x" and 105 two-byte characters take 211, and
      // the next character is left out whole rather than cut in two.
      {"cut before a character of several bytes",
       {long_arg, long_arg, "x" + multi_byte, "last"},
       "ignoring unknown command-line arguments: '" + long_arg + "' '" + long_arg + "' 'x" + multi_byte.substr(0, 210) +
           "... (the line is cut: 2 of the 4 not shown in full)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char*> argv = {(char*)"game"};
    for (const std::string& a : c.args) argv.push_back((char*)a.c_str());
    close_debug_log();
    remove(dataPath("log.txt").c_str());
    read_app_settings(int(argv.size()), argv.data());
    close_debug_log();
    std::string log = read_file_text(dataPath("log.txt"));
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    for (char ch : log) EXPECT_FALSE((unsigned char)ch < 0x20 && ch != '\n') << int(ch);
  }
}

// What the game's command line check makes of each argument: help, a switch, a switch written
// wrongly (its usage and exit 2 before anything starts) or something unknown (ignored).
TEST(CommandLine, EachArgumentIsASwitchHelpAMiswrittenSwitchOrUnknown) {
  struct {
    const char* arg;
    AppArgKind kind;
  } cases[] = {
      {"--help", APP_ARG_HELP},
      {"-h", APP_ARG_HELP},
      {"-win", APP_ARG_SWITCH},
      {"-fullscr", APP_ARG_SWITCH},
      {"-360", APP_ARG_SWITCH},
      {"-720", APP_ARG_SWITCH},
      {"-vs", APP_ARG_SWITCH},
      {"-novs", APP_ARG_SWITCH},
      {"-aa", APP_ARG_SWITCH},
      {"-noaa", APP_ARG_SWITCH},
      {"-WIN", APP_ARG_MISWRITTEN_SWITCH},
      {"--win", APP_ARG_MISWRITTEN_SWITCH},
      {"-win=1", APP_ARG_MISWRITTEN_SWITCH},
      {"--NoVs", APP_ARG_MISWRITTEN_SWITCH},
      {"-720=", APP_ARG_MISWRITTEN_SWITCH},
      {"---win", APP_ARG_UNKNOWN},
      {"-window", APP_ARG_UNKNOWN},
      {"win", APP_ARG_UNKNOWN},
      {"-", APP_ARG_UNKNOWN},
      {"", APP_ARG_UNKNOWN},
      {"--helpme", APP_ARG_UNKNOWN},
      {"level.txt", APP_ARG_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_app_arg(c.arg), c.kind) << "'" << c.arg << "'";
  // The usage names every argument the game takes, each as a word of its own.
  std::string usage = app_usage_text;
  for (const auto& c : cases) {
    if (c.kind != APP_ARG_SWITCH && c.kind != APP_ARG_HELP) continue;
    bool named = false;
    for (size_t at = usage.find(c.arg); at != std::string::npos && !named; at = usage.find(c.arg, at + 1)) {
      size_t end = at + strlen(c.arg);
      named = (at == 0 || strchr(" ,\n", usage[at - 1])) && (end == usage.size() || strchr(" ,\n", usage[end]));
    }
    EXPECT_TRUE(named) << "the usage does not name '" << c.arg << "':\n" << usage;
  }

  struct {
    std::vector<const char*> args;
    int code;
    const char* named;  // how a mistake names the argument on standard error
  } lines[] = {
      {{}, -1, nullptr},
      {{"-win", "junk", "-fast"}, -1, nullptr},
      {{"-win", "--help"}, 0, nullptr},
      {{"-WIN", "--help"}, 0, nullptr},
      {{"-win", "-Win"}, 2, "'-Win' is not a switch"},
      {{"-win=\x1b[2J\x1b]0;owned\x07"}, 2, "'-win=\\x1B[2J\\x1B]0;owned\\x07' is not a switch"},
  };
  for (const auto& l : lines) {
    std::vector<char*> argv{(char*)"game"};
    for (const char* a : l.args) argv.push_back((char*)a);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = check_app_command_line(int(argv.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, l.code) << l.args.size() << " arguments";
    // The usage goes to standard output for help, to standard error for a mistake, else nowhere.
    EXPECT_EQ(out.find("-fullscr") != std::string::npos, l.code == 0) << out;
    EXPECT_EQ(err.find("-fullscr") != std::string::npos, l.code == 2) << err;
    if (l.named) {
      EXPECT_NE(err.find(l.named), std::string::npos) << err;
    }
    for (char ch : err) EXPECT_FALSE((unsigned char)ch < 0x20 && ch != '\n') << int(ch);
  }
}

TEST_F(Settings, NoSettingsFileKeepsTheDefaults) {
  char* argv[] = {(char*)"game"};
  app_screen_wd = 5;
  read_app_settings(1, argv);
  EXPECT_EQ(app_screen_wd, 0);
  EXPECT_TRUE(app_want_fullscreen);
  EXPECT_TRUE(app_use_vsync);
  EXPECT_FALSE(app_use_aa);
}

// Each of the game's settings under the key that players' files hold, with the one default that
// the start-up and the options screen both get, read back within its range and written as its type.
TEST_F(Settings, EachGameSettingKeepsItsKeyDefaultRangeAndStoredForm) {
  struct Case {
    AppSetting id;
    const char* key;
    int def;
    const char* stored;  // in the file
    int read;            // what get_app_setting gives for it
    int set;             // written back through set_app_setting
    const char* written;
  } cases[] = {
      {SETTING_SCREEN_WD, "screen_wd", 0, "-40", -40, 1280, "1280"},
      {SETTING_SCREEN_HT, "screen_ht", 0, "720", 720, 720, "720"},
      {SETTING_FULLSCREEN, "fullscreen", 1, "0", 0, 0, "0"},
      {SETTING_VSYNC, "vsync", 1, "7", 1, 5, "1"},
      {SETTING_DEVKEYS, "devkeys", 0, "1", 1, 0, "0"},
      {SETTING_PROCESS_PRIORITY, "process_priority", 0, "9", 0, 1, "1"},
      {SETTING_MUSIC_VOLUME, "music_volume", 10000, "-5", 10000, 2500, "2500"},
  };
  ASSERT_EQ(int(sizeof(cases) / sizeof(cases[0])), int(NUM_APP_SETTINGS));
  for (const Case& c : cases) {
    EXPECT_STREQ(app_setting_def(c.id).key, c.key);
    EXPECT_EQ(get_app_setting(c.id), c.def) << c.key << " without a file";
  }
  reset_app_config();
  mkdir((root + "/ASCENDA").c_str(), 0755);
  std::string file;
  for (const Case& c : cases) file += std::string(c.key) + "=" + c.stored + "\n";
  write_file_text(dataPath("settings.cfg"), file);
  close_debug_log();
  for (const Case& c : cases) EXPECT_EQ(get_app_setting(c.id), c.read) << c.key << "=" << c.stored;
  close_debug_log();
  std::string log = read_file_text(dataPath("log.txt"));
  EXPECT_NE(log.find("settings.cfg: music_volume -5 is outside 0 to 10000, using 10000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("settings.cfg: process_priority 9 is outside 0 to 2, using 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("settings.cfg: vsync '7' is not 1 or 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("screen_wd"), std::string::npos) << log;  // the display bounds it, not the table
  std::string expected;
  for (const Case& c : cases) {
    EXPECT_TRUE(set_app_setting(c.id, c.set));
    expected += std::string(c.key) + "=" + c.written + "\n";
  }
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), expected);
}

// What a hand-edited line of the settings gives: its value when the game can read it, else the
// default and a log line that names the line, never another value without a word.
TEST_F(Settings, HandEditedLinesAreReadAsMeantOrNamedInTheLog) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  struct Case {
    std::string file;
    AppSetting id;
    int read;
    const char* logged;  // a part of the log's line; nullptr: the log says nothing of the settings
  } cases[] = {
      {"fullscreen=0\n", SETTING_FULLSCREEN, 0, nullptr},
      {"fullscreen=false\n", SETTING_FULLSCREEN, 0, nullptr},
      {"fullscreen=no\n", SETTING_FULLSCREEN, 0, nullptr},
      {"fullscreen=off\n", SETTING_FULLSCREEN, 0, nullptr},
      {"fullscreen=FALSE\n", SETTING_FULLSCREEN, 0, nullptr},
      {"devkeys=Yes\n", SETTING_DEVKEYS, 1, nullptr},
      {"devkeys=on\n", SETTING_DEVKEYS, 1, nullptr},
      {"devkeys=true\n", SETTING_DEVKEYS, 1, nullptr},
      {"\xEF\xBB\xBF"
       "fullscreen=0\n",
       SETTING_FULLSCREEN, 0, nullptr},
      {"screen_wd=0640\n", SETTING_SCREEN_WD, 640, nullptr},
      {"music_volume=0100\n", SETTING_MUSIC_VOLUME, 100, nullptr},
      {"screen_wd=-40\n", SETTING_SCREEN_WD, -40, nullptr},
      {"fullscreen=\"0\"\n", SETTING_FULLSCREEN, 1, "settings.cfg: fullscreen '\"0\"' is not 1 or 0"},
      {"vsync=2\n", SETTING_VSYNC, 1, "settings.cfg: vsync '2' is not 1 or 0 (true/false, yes/no, on/off), using 1"},
      {"screen_wd=abc\n", SETTING_SCREEN_WD, 0, "settings.cfg: screen_wd 'abc' is not a whole number, using 0"},
      {"screen_wd=12abc\n", SETTING_SCREEN_WD, 0, "screen_wd '12abc' is not a whole number"},
      {"screen_wd=0x2D0\n", SETTING_SCREEN_WD, 0, "screen_wd '0x2D0' is not a whole number"},
      {"screen_wd=99999999999\n", SETTING_SCREEN_WD, 0, "screen_wd '99999999999' is not a whole number"},
      {"screen_wd=18446744073709553296\n", SETTING_SCREEN_WD, 0,
       "screen_wd '18446744073709553296' is not a whole number"},
      {std::string("fullscreen=0\0junk\n", 18), SETTING_FULLSCREEN, 1, "fullscreen '0\\x00junk' is not 1 or 0"},
      {std::string("fullscreen=0\0\n", 14), SETTING_FULLSCREEN, 1, "fullscreen '0\\x00' is not 1 or 0"},
      {"fullscreen=0\nfullscreen=1\n", SETTING_FULLSCREEN, 0,
       "settings.cfg line 2 gives 'fullscreen' again, not read (line 1 gives it)"},
      {"a=1\r\n\r\nb=2\r\nwindowed\r\n", SETTING_FULLSCREEN, 1, "settings.cfg line 4 is not key=value"},
      {"a=1\r\rwindowed\r", SETTING_FULLSCREEN, 1, "settings.cfg line 3 is not key=value"},
      {"screen_wd=\n", SETTING_SCREEN_WD, 0, "screen_wd '' is not a whole number"},
      {"fullscreen=0 // windowed\n", SETTING_FULLSCREEN, 1, "fullscreen '0 // windowed' is not 1 or 0"},
      {"music_volume=20000\n", SETTING_MUSIC_VOLUME, 10000, "music_volume 20000 is outside 0 to 10000, using 10000"},
      {"FullScreen=0\n", SETTING_FULLSCREEN, 1,
       "settings.cfg: 'FullScreen' is no setting of the game, not read (kept as it is; keys are exact: fullscreen?)"},
      {"fulscreen=0\n", SETTING_FULLSCREEN, 1, "settings.cfg: 'fulscreen' is no setting of the game, not read"},
      {"# fullscreen=0\n", SETTING_FULLSCREEN, 1,
       "settings.cfg line 1 is not key=value, not read (kept as it is): '# fullscreen=0'"},
      {"// fullscreen=0\nwindowed\n", SETTING_FULLSCREEN, 1, "settings.cfg line 2 is not key=value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    settings_and_a_new_log(c.file);
    EXPECT_EQ(get_app_setting(c.id), c.read);
    EXPECT_EQ(get_app_setting(c.id), c.read);  // and named once
    report_unknown_settings();
    close_debug_log();
    std::string log = read_file_text(dataPath("log.txt"));
    if (!c.logged) {
      EXPECT_EQ(log.find("settings.cfg"), std::string::npos) << log;
      continue;
    }
    size_t at = log.find(c.logged);
    EXPECT_NE(at, std::string::npos) << log;
    if (at != std::string::npos) {
      EXPECT_EQ(log.find(c.logged, at + 1), std::string::npos) << log;
    }
  }
  // The controls' keys that the game asked for are known; one in another case is not.
  reset_app_config();
  write_file_text(dataPath("settings.cfg"), "B_jump=#32\nb_jump=#33\nB_jump=#34\n");
  char buf[16];
  EXPECT_TRUE(get_config_str("B_jump", buf, sizeof(buf)));
  close_debug_log();
  remove(dataPath("log.txt").c_str());
  report_unknown_settings();
  close_debug_log();
  std::string log = read_file_text(dataPath("log.txt"));
  EXPECT_NE(log.find("'b_jump' is no setting of the game, not read (kept as it is; keys are exact: B_jump?)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("'B_jump' is no setting"), std::string::npos) << log;
  // The key's later line is not read: the log names it, and the line that is.
  EXPECT_NE(log.find("settings.cfg line 3 gives 'B_jump' again, not read (line 1 gives it)\n"), std::string::npos)
      << log;
}

// A save keeps each line the game does not own as it stood and in its place: comments, notes that
// are no setting, keys it does not know, blank lines, the line ends and a byte order mark. A value
// set is written on its own line; a new key goes at the end.
TEST_F(Settings, ASaveKeepsTheUsersLinesInTheirPlaces) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // with fullscreen set to 0 and music_volume to 500
  } cases[] = {
      {"comments, notes and unknown keys",
       "# my settings\n# fullscreen=1\nfullscreen=1\n\n// vsync=0 on the laptop\nnote without equals\n"
       "colour = blue  \n",
       "# my settings\n# fullscreen=1\nfullscreen=0\n\n// vsync=0 on the laptop\nnote without equals\n"
       "colour = blue  \nmusic_volume=500\n"},
      {"CR LF lines, a byte order mark and no end on the last line",
       "\xEF\xBB\xBF"
       "fullscreen = 1 \r\n# keep\r\nvsync=1",
       "\xEF\xBB\xBF"
       "fullscreen=0\r\n# keep\r\nvsync=1\r\nmusic_volume=500\r\n"},
      {"CR lines", "# top\rfullscreen=1\r\rvsync=1\r", "# top\rfullscreen=0\r\rvsync=1\rmusic_volume=500\r"},
      {"the value on the last line, without an end", "# top\nfullscreen=1", "# top\nfullscreen=0\nmusic_volume=500\n"},
      {"the game's own file", "// Game settings\n_CONFIG_VERSION_=1\n\nfullscreen=1\n",
       "// Game settings\n_CONFIG_VERSION_=1\n\nfullscreen=0\nmusic_volume=500\n"},
      {"an empty file", "", "// Game settings\n_CONFIG_VERSION_=1\n\nfullscreen=0\nmusic_volume=500\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_app_config();
    write_file_text(dataPath("settings.cfg"), c.before);
    EXPECT_EQ(get_app_setting(SETTING_FULLSCREEN), 1);
    set_app_setting(SETTING_FULLSCREEN, 0);
    set_app_setting(SETTING_MUSIC_VOLUME, 500);
    ASSERT_TRUE(flush_app_config());
    EXPECT_EQ(read_file_text(dataPath("settings.cfg")), c.after);
    // Read again, the file gives what was set, and a second save changes nothing.
    reset_app_config();
    EXPECT_EQ(get_app_setting(SETTING_FULLSCREEN), 0);
    EXPECT_EQ(get_app_setting(SETTING_MUSIC_VOLUME), 500);
    set_app_setting(SETTING_MUSIC_VOLUME, 500);
    ASSERT_TRUE(flush_app_config());
    EXPECT_EQ(read_file_text(dataPath("settings.cfg")), c.after);
  }
}

TEST_F(Settings, ConfigNodeLoadsFilesAndAnswersLookups) {
  std::string f = root + "/tile.cfg";
  write_file_text(f, "origin_x = 3\r\nname=wall\r\nflag=\r\nhex=0x1F\nname=second\n");
  TempString<512> why;
  ConfigNode* n = load_art_config(f.c_str(), nullptr, &why);
  ASSERT_NE(n, nullptr) << why.c_str();
  EXPECT_EQ(n->getInt("origin_x", -1), 3);
  EXPECT_EQ(n->getInt("hex", -1), 31);
  EXPECT_EQ(n->getInt("name", -1), -1);
  EXPECT_STREQ(n->getStr("name", "?"), "wall");
  EXPECT_STREQ(n->getStr("flag", "?"), "");
  EXPECT_TRUE(n->hasValue("flag"));
  EXPECT_EQ(n->findEntry("Name"), -1);
  EXPECT_STREQ(n->getStr("none", "dflt"), "dflt");
  n->~ConfigNode();
  dlfree(n);

  write_file_text(f, "");
  ConfigNode* empty = load_art_config(f.c_str(), nullptr, &why);
  ASSERT_NE(empty, nullptr) << why.c_str();
  EXPECT_EQ(empty->entries.size(), 0);
  empty->~ConfigNode();
  dlfree(empty);
  EXPECT_EQ(load_art_config((root + "/missing.cfg").c_str(), nullptr, &why), nullptr);
}

TEST_F(Settings, OverLongLinesAndHugeValuesStayIntact) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  std::string huge(100000, 'v');
  write_file_text(dataPath("settings.cfg"), "big=" + huge + "\nn=123456789012\nafter=1\n");
  char small[16];
  EXPECT_FALSE(get_config_str("big", small, sizeof(small)));
  int n = 0;
  EXPECT_FALSE(get_config_int("n", &n));  // beyond an int: no number the game can use
  EXPECT_TRUE(get_config_int("after", &n));
  EXPECT_EQ(n, 1);
  set_config_int("after", 2);
  EXPECT_TRUE(flush_app_config());
  std::string saved = read_file_text(dataPath("settings.cfg"));
  EXPECT_NE(saved.find("big=" + huge + "\n"), std::string::npos);
  EXPECT_NE(saved.find("after=2\n"), std::string::npos);
}

// ---- a settings file that exists but cannot be read is never replaced

TEST_F(Settings, AFileThatCannotBeReadIsNeverReplaced) {
  mkdir((root + "/ASCENDA").c_str(), 0777);
  chmod(root.c_str(), 0777);
  chmod((root + "/ASCENDA").c_str(), 0777);
  std::string file = dataPath("settings.cfg");
  write_file_text(file, "screen_wd=800\nmusic_volume=3\n");
  chmod(file.c_str(), 0);  // readable by nobody but root, its owner included
  int rc = run_unprivileged([&] {
    int v = 0;
    if (get_config_int("screen_wd", &v)) return 1;  // unreadable: the defaults stay
    if (!flush_app_config()) return 2;              // nothing to do, and not an error
    set_config_int("screen_wd", 1024);              // a change is kept for this run only
    if (!get_config_int("screen_wd", &v) || v != 1024) return 3;
    flush_app_config();
    return 0;
  });
  chmod(file.c_str(), 0600);
  if (rc == CANNOT_DROP_ROOT) GTEST_SKIP() << "as root this test needs to become user 65534, which it cannot here";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file_text(file), "screen_wd=800\nmusic_volume=3\n");
  EXPECT_FALSE(file_exists(file + ".tmp"));
}

TEST_F(Settings, HugeFilesAndFifosAreLeftAloneAndNeverBlock) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  std::string file = dataPath("settings.cfg");
  // A sparse file of 3 GB: too large to be settings, and kept as it is.
  write_file_text(file, "");
  ASSERT_EQ(truncate(file.c_str(), 3ll << 30), 0);
  int v;
  EXPECT_FALSE(get_config_int("screen_wd", &v));
  set_config_int("screen_wd", 1);
  flush_app_config();
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3ll << 30);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // A FIFO in its place: opening it for reading would wait for a writer for ever.
  reset_app_config();
  remove(file.c_str());
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  EXPECT_EXIT(
      {
        alarm(5);
        int x;
        bool got = get_config_int("screen_wd", &x);
        set_config_int("a", 1);
        flush_app_config();
        struct stat s2;
        _exit(!got && stat(file.c_str(), &s2) == 0 && S_ISFIFO(s2.st_mode) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The art's settings files are opened the same way.
  std::string node_fifo = root + "/node.cfg";
  ASSERT_EQ(mkfifo(node_fifo.c_str(), 0644), 0);
  EXPECT_EXIT(
      {
        alarm(5);
        TempString<512> why;
        _exit(load_art_config(node_fifo.c_str(), nullptr, &why) == nullptr ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The temporary file of a save is always created new, under a name of that save's own: whatever
// stands at a fixed name beside the settings (here settings.cfg.tmp, where a save cut short by an
// older game left its file, or another program put a link or a FIFO) is neither written through,
// waited on, removed nor renamed into place. Each save runs in a child bounded by an alarm, so a
// save that waits fails the test rather than hanging it.
TEST_F(Settings, ASaveCreatesItsTemporaryFileNewAndNeverThroughALinkOrAFifo) {
  struct Case {
    const char* what;
    const char* kind;  // what stands at settings.cfg.tmp
  } cases[] = {
      {"a link to another file", "link"},
      {"a link to a file not there yet", "dangling"},
      {"a FIFO", "fifo"},
      {"the leftover of a save cut short", "file"},
  };
  const std::string victim = root + "/victim.txt", old_text = "screen_wd=800\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(system(("rm -rf '" + root + "/ASCENDA' '" + victim + "'").c_str()), 0);
    mkdir((root + "/ASCENDA").c_str(), 0755);
    std::string file = dataPath("settings.cfg"), temp = file + ".tmp";
    write_file_text(file, old_text);
    if (strcmp(c.kind, "dangling") != 0) write_file_text(victim, "the user's own text\n");
    if (!strcmp(c.kind, "fifo")) ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0);
    else if (!strcmp(c.kind, "file")) write_file_text(temp, "half a save");
    else ASSERT_EQ(symlink("../victim.txt", temp.c_str()), 0);
    reset_app_config();
    EXPECT_EXIT(
        {
          alarm(5);
          set_config_int("vsync", 0);
          _exit(flush_app_config() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file_text(file), old_text + "vsync=0\n");
    if (!strcmp(c.kind, "dangling")) EXPECT_FALSE(file_exists(victim));
    else EXPECT_EQ(read_file_text(victim), "the user's own text\n");
    ASSERT_EQ(lstat(temp.c_str(), &st), 0);
    EXPECT_TRUE(!strcmp(c.kind, "fifo")   ? S_ISFIFO(st.st_mode)
                : !strcmp(c.kind, "file") ? S_ISREG(st.st_mode) && read_file_text(temp) == "half a save"
                                          : S_ISLNK(st.st_mode));
    EXPECT_EQ(folder_names(root + "/ASCENDA"), (std::vector<std::string>{"settings.cfg", "settings.cfg.tmp"}));
  }
}

TEST_F(Settings, AFailedSaveIsRetriedAtTheNextFlush) {
  // The data folder's place is taken by a file, so nothing can be written there.
  write_file_text(root + "/ASCENDA", "not a folder");
  set_config_int("a", 1);
  EXPECT_FALSE(flush_app_config());
  EXPECT_FALSE(flush_app_config());  // still due
  remove((root + "/ASCENDA").c_str());
  EXPECT_TRUE(flush_app_config());  // written without another change
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), "// Game settings\n_CONFIG_VERSION_=1\n\na=1\n");
  EXPECT_TRUE(flush_app_config());
}

// ---- two games on one data folder

namespace {
// A child process that runs body and exits with its result; the parent waits for it with
// wait_child.
pid_t start_child(const std::function<int()>& body) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}
int wait_child(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace

// Two games that both read the settings at their start: A turns vsync off and saves, then B turns
// the developer keys on and saves. B's save is written onto the file as A left it, so both lines
// end in the file; and the settings B did not change keep A's values.
TEST_F(Settings, TwoGamesOnOneDataFolderKeepEachOthersChanges) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  write_file_text(dataPath("settings.cfg"), "// mine\nvsync=1\nmusic_volume=3\n");
  int loaded[2], go[2];
  ASSERT_EQ(pipe(loaded), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t b = start_child([&] {
    int v = 0;
    if (!get_config_int("vsync", &v) || v != 1) return 1;  // B has read the file
    char c = 0;
    if (write(loaded[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 2;
    set_config_bool("devkeys", true);
    return flush_app_config() ? 0 : 3;
  });
  char c = 0;
  ASSERT_EQ(read(loaded[0], &c, 1), 1);
  int v = 0;
  EXPECT_TRUE(get_config_int("vsync", &v));
  set_config_bool("vsync", false);
  EXPECT_TRUE(flush_app_config());
  ASSERT_EQ(write(go[1], &c, 1), 1);
  EXPECT_EQ(wait_child(b), 0);
  for (int fd : {loaded[0], loaded[1], go[0], go[1]}) close(fd);
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), "// mine\nvsync=0\nmusic_volume=3\ndevkeys=1\n");
  // A's next save keeps B's line, and A sees B's value from then on.
  set_config_int("music_volume", 4);
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(read_file_text(dataPath("settings.cfg")), "// mine\nvsync=0\nmusic_volume=4\ndevkeys=1\n");
  bool devkeys = false;
  EXPECT_TRUE(get_config_bool("devkeys", &devkeys));
  EXPECT_TRUE(devkeys);
}

// Two games saving at the same time, over and over, each its own key and one key they share, while
// a third process reads the file: every save succeeds, the reader never finds the file empty or cut
// short, and the file ends with each game's last value and no temporary file beside it.
TEST_F(Settings, SavesOfTwoGamesAtOnceNeverLoseOrCutTheFile) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  const std::string file = dataPath("settings.cfg");
  write_file_text(file, "// shared\nshared=0\n");
  const int SAVES = 150;
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  pid_t reader = start_child([&] {
    close(stop[1]);
    int bad = 0;
    for (;;) {
      std::string text = read_file_text(file);
      // Every complete file begins with the user's line and ends with a line end.
      if (text.compare(0, 10, "// shared\n") != 0 || text.back() != '\n') bad++;
      struct pollfd p = {stop[0], POLLIN, 0};
      if (poll(&p, 1, 0) > 0) break;
    }
    return bad > 100 ? 100 : bad;
  });
  close(stop[0]);
  std::vector<pid_t> writers;
  for (const char* key : {"game_a", "game_b"})
    writers.push_back(start_child([&, key] {
      int failed = 0;
      for (int i = 1; i <= SAVES; i++) {
        set_config_int(key, i);
        set_config_int("shared", i);
        failed += !flush_app_config();
      }
      return failed > 100 ? 100 : failed;
    }));
  for (pid_t w : writers) EXPECT_EQ(wait_child(w), 0) << "saves that failed";
  close(stop[1]);
  EXPECT_EQ(wait_child(reader), 0) << "reads of an empty or cut file";
  std::string text = read_file_text(file);
  EXPECT_NE(text.find("\ngame_a=" + std::to_string(SAVES) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ngame_b=" + std::to_string(SAVES) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nshared=" + std::to_string(SAVES) + "\n"), std::string::npos) << text;
  EXPECT_EQ(folder_names(root + "/ASCENDA"), std::vector<std::string>{"settings.cfg"});
}

// Many games that each save one setting of their own, all released at once: every setting whose
// save was reported done is in the file.
TEST_F(Settings, SingleSavesStartedTogetherAreAllKept) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  const int GAMES = 40;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> games;
  for (int i = 0; i < GAMES; i++)
    games.push_back(start_child([&, i] {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) return 2;  // the pipe's end is the start for all
      set_config_int(("game" + std::to_string(i)).c_str(), i);
      return flush_app_config() ? 0 : 1;
    }));
  close(go[0]);
  close(go[1]);
  for (pid_t g : games) EXPECT_EQ(wait_child(g), 0);
  std::string text = read_file_text(dataPath("settings.cfg"));
  for (int i = 0; i < GAMES; i++) {
    std::string line = "\ngame" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_EQ(folder_names(root + "/ASCENDA"), std::vector<std::string>{"settings.cfg"});
}

// A settings file the user made read-only is not written, though the folder would let the save
// replace it: the save fails, the log says why once, and the changes hold for the run.
TEST_F(Settings, AReadOnlyFileIsNotWritten) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  const std::string file = dataPath("settings.cfg");
  write_file_text(file, "vsync=1\n");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  set_config_bool("vsync", false);
  EXPECT_FALSE(flush_app_config());
  EXPECT_FALSE(flush_app_config());  // tried again, not said again
  bool vsync = true;
  EXPECT_TRUE(get_config_bool("vsync", &vsync));
  EXPECT_FALSE(vsync);
  close_debug_log();
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(read_file_text(file), "vsync=1\n");
  std::string log = read_file_text(dataPath("log.txt"));
  const std::string said = "can't save the settings to '" + file + "': the file is read-only";
  size_t at = log.find(said);
  EXPECT_NE(at, std::string::npos) << log;
  if (at != std::string::npos) {
    EXPECT_EQ(log.find(said, at + 1), std::string::npos) << log;
  }
  // Made writable again, the next flush saves.
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  EXPECT_TRUE(flush_app_config());
  EXPECT_EQ(read_file_text(file), "vsync=0\n");
}

// A file in UTF-16 (with or without its byte order mark) is named as such, read as no settings and
// never replaced.
TEST_F(Settings, AUtf16FileIsNamedAndLeftAsItIs) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  const std::string file = dataPath("settings.cfg");
  auto utf16 = [](const std::string& bom, const std::string& text) {
    std::string out = bom;
    for (char ch : text) out += std::string(1, ch) + '\0';
    return out;
  };
  for (const std::string& text : {utf16("\xFF\xFE", "vsync=0\r\n"), utf16("", "vsync=0\r\n")}) {
    reset_app_config();
    write_file_text(file, text);
    close_debug_log();
    remove(dataPath("log.txt").c_str());
    EXPECT_EQ(get_app_setting(SETTING_VSYNC), 1);
    set_config_int("screen_wd", 800);
    flush_app_config();
    close_debug_log();
    EXPECT_EQ(read_file_text(file), text);
    std::string log = read_file_text(dataPath("log.txt"));
    EXPECT_NE(log.find("can't read '" + file + "' (it is UTF-16 text; the game reads UTF-8)"), std::string::npos)
        << log;
  }
}

// Values of the game's own settings that it cannot use are named once start-up has read its
// settings, also those of a setting that only the options screen reads.
TEST_F(Settings, StartUpNamesEveryValueTheGameCannotUse) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  struct Case {
    const char* file;
    const char* logged;
  } cases[] = {
      {"process_priority=9\n", "settings.cfg: process_priority 9 is outside 0 to 2, using 0\n"},
      {"process_priority=-1\n", "settings.cfg: process_priority -1 is outside 0 to 2, using 0\n"},
      {"process_priority=abc\n", "settings.cfg: process_priority 'abc' is not a whole number, using 0\n"},
      {"music_volume=loud\n", "settings.cfg: music_volume 'loud' is not a whole number, using 10000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    settings_and_a_new_log(c.file);
    char* argv[] = {(char*)"game"};
    read_app_settings(1, argv);
    report_unknown_settings();
    close_debug_log();
    std::string log = read_file_text(dataPath("log.txt"));
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

// Reading the settings costs a small multiple of the file's size, whatever its lines: a file of
// many short lines once took over thirty times its size. Measured as the peak memory of a child
// that reads the file, looks its settings up and names what it cannot read (at most three times
// the file), then saves a change (which holds the file as read, as it stands and as written: at most
// six times, room left for a sanitizer's bookkeeping).
TEST_F(Settings, ReadingAFileOfManyShortLinesCostsASmallMultipleOfItsSize) {
  mkdir((root + "/ASCENDA").c_str(), 0755);
  std::string text;
  for (int i = 0; text.size() < (16u << 20); i++) text += "k" + std::to_string(i) + "=1\n";
  write_file_text(dataPath("settings.cfg"), text);
  const long size_kb = long(text.size() >> 10);
  text.clear();
  text.shrink_to_fit();
  auto peak_kb = [] {
    std::string status = read_file_text("/proc/self/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
  };
  pid_t child = start_child([&] {
    long before = peak_kb();
    close_debug_log();
    char* argv[] = {(char*)"game"};
    read_app_settings(1, argv);
    report_unknown_settings();
    long read_grown = peak_kb() - before;
    set_config_int("screen_wd", 800);
    if (!flush_app_config()) return 2;
    long saved_grown = peak_kb() - before;
    fprintf(stderr, "file %ld KB, peak memory grew by %ld KB to read it, %ld KB with a save\n", size_kb, read_grown,
            saved_grown);
    if (before < 0 || read_grown > 3 * size_kb) return 1;
    return saved_grown <= 6 * size_kb ? 0 : 3;
  });
  EXPECT_EQ(wait_child(child), 0);
}
