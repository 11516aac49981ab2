// The system-shell stand-in, loaded by file name from the program directory the way the program
// loads it: which addresses reach the desktop's player for their media type or xdg-open, with
// exactly which argument, and that what it starts is detached and reaped.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace {

using ShellExecuteFn = std::intptr_t (*)(void*, const char*, const char*, const char*, const char*,
                                         int32_t);
using FindWindowFn = void* (*)(void*, void*, const char*, const char*);
using Clock = std::chrono::steady_clock;

constexpr int32_t kShowNormal = 1;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Children of this process that have ended and not been waited for.
int zombie_children() {
  int zombies = 0;
  DIR* proc = opendir("/proc");
  if (!proc)
    return -1;
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(proc)) {
    const std::string stat = read_all(std::string("/proc/") + entry->d_name + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 4 > stat.size())
      continue;
    std::istringstream rest(stat.substr(paren + 2));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self && state == "Z")
      ++zombies;
  }
  closedir(proc);
  return zombies;
}

class OpenAddress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = dlopen((rt::program_directory() + "/libffshell.so").c_str(), RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    shell_execute_ = reinterpret_cast<ShellExecuteFn>(dlsym(library_, "ShellExecuteA"));
    find_window_ = reinterpret_cast<FindWindowFn>(dlsym(library_, "FindWindowExA"));
    ASSERT_NE(shell_execute_, nullptr);
    ASSERT_NE(find_window_, nullptr);
  }

  // A recording xdg-open first on PATH: each start appends its argument count and arguments,
  // NUL-separated, to the log. The desktop's folders are the test's own, empty unless a test
  // fills them, so no test reaches a player of the machine it runs on.
  void SetUp() override {
    char pattern[] = "/tmp/ff-shell-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_ = dir_ + "/opened.log";
    const std::string script = dir_ + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> \"$FF_OPEN_LOG\"\n";
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", (dir_ + ":" + saved_path_).c_str(), 1);
    setenv("FF_OPEN_LOG", log_.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      setenv(name, (dir_ + "/data").c_str(), 1);
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
      setenv(name, (dir_ + "/config").c_str(), 1);
    }
  }

  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("FF_OPEN_LOG");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::intptr_t open(const char* file, const char* verb = "open") {
    return shell_execute_(nullptr, verb, file, nullptr, nullptr, kShowNormal);
  }

  // The log's records, once it holds `count` of them (or after a few seconds).
  std::vector<std::vector<std::string>> wait_for_records(size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<std::vector<std::string>> records;
    while (true) {
      records.clear();
      std::vector<std::string> fields;
      std::string field;
      for (const char c : read_all(log_)) {
        if (c != '\0') {
          field.push_back(c);
          continue;
        }
        fields.push_back(field);
        field.clear();
      }
      size_t i = 0;
      while (i < fields.size()) {
        const size_t argc = std::stoul(fields[i]);
        if (i + 1 + argc > fields.size())
          break;
        records.emplace_back(fields.begin() + static_cast<std::ptrdiff_t>(i + 1),
                             fields.begin() + static_cast<std::ptrdiff_t>(i + 1 + argc));
        i += 1 + argc;
      }
      if (records.size() >= count || Clock::now() > deadline)
        return records;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static inline void* library_ = nullptr;
  static inline ShellExecuteFn shell_execute_ = nullptr;
  static inline FindWindowFn find_window_ = nullptr;
  std::string dir_, log_, saved_path_;
};

TEST_F(OpenAddress, WebAddressesReachXdgOpenAsTheOneArgument) {
  struct Case {
    const char* given;
    const char* verb;
    const char* opened;
  };
  // This file's literals are code page 936 text, as the program hands them over.
  const Case cases[] = {
      {"http://127.0.0.1:8931/stream/1003/2/1.m3u8", "open",
       "http://127.0.0.1:8931/stream/1003/2/1.m3u8"},
      {"https://video.example.com/a/b.m3u8?t=1&x=%20y", "open",
       "https://video.example.com/a/b.m3u8?t=1&x=%20y"},
      {"http://example.com", "open", "http://example.com/"},
      {"HTTP://example.com/a", "OPEN", "http://example.com/a"},
      {"http://example.com/x", nullptr, "http://example.com/x"},  // the default verb
      {"http://[::1]:8080/v", "open", "http://[::1]:8080/v"},
      {"http://example.com/\xC6\xAC.m3u8", "open", "http://example.com/%E7%89%87.m3u8"},
      // Characters that shells and some handlers read specially never reach them raw.
      {"http://example.com/a;b$c'd\"e", "open", "http://example.com/a%3Bb%24c%27d%22e"},
      {"http://example.com/(x)*!`y`", "open", "http://example.com/%28x%29%2A%21%60y%60"},
      {"http://example.com/p?q=$(id)&r='1'#!x;y", "open",
       "http://example.com/p?q=%24%28id%29&r=%271%27#%21x%3By"},
      // "@" and "\" are refused in the authority only.
      {"http://example.com/@user/a\\b?to=x@y", "open", "http://example.com/@user/a\\b?to=x@y"},
      // International host names in their IDNA form, port and path kept.
      {"http://例え.テスト/片", "open", "http://xn--r8jz45g.xn--zckzah/%E7%89%87"},
      {"https://影片.中国:8443/v.m3u8", "open", "https://xn--p3t423b.xn--fiqs8s:8443/v.m3u8"},
      {"http://例え。テスト/", "open", "http://xn--r8jz45g.xn--zckzah/"},
      {"http://bücher.de/", "open", "http://xn--bcher-kva.de/"},
      // In local text 誠 ends in the byte of "\" and 這 in that of "@".
      {"http://誠信.com/", "open", "http://xn--vuq054l.com/"},
      {"http://這裡.com/", "open", "http://xn--sr2au1m.com/"},
  };
  for (const Case& c : cases) EXPECT_GT(open(c.given, c.verb), 32) << c.given;
  const auto records = wait_for_records(std::size(cases));
  ASSERT_EQ(records.size(), std::size(cases));
  // Each start is its own process; they may finish in any order.
  for (const Case& c : cases) {
    const std::vector<std::string> expected = {c.opened};
    EXPECT_NE(std::find(records.begin(), records.end(), expected), records.end()) << c.given;
  }
}

TEST_F(OpenAddress, EverythingElseOpensNothing) {
  struct Case {
    const char* given;
    const char* verb;
    std::intptr_t answer;
  };
  const std::string too_long = "http://example.com/" + std::string(9000, 'a');
  const Case cases[] = {
      {nullptr, "open", 2},
      {"", "open", 2},
      {"http://example.com/", "edit", 31},
      {"http://example.com/", "print", 31},
      {"file:///etc/passwd", "open", 5},
      {"smb://server/share/run.desktop", "open", 5},
      {"javascript:alert(1)", "open", 5},
      {"ftp://example.com/film.mp4", "open", 5},
      {"mailto:someone@example.com", "open", 5},
      {"data:text/html,hello", "open", 5},
      {"/usr/bin/xterm", "open", 5},
      {"stream/1003/2/1.m3u8", "open", 5},
      {"example.com/stream.m3u8", "open", 5},
      {"--help", "open", 5},
      {"http://", "open", 5},
      {"http:///path", "open", 5},
      {"http:/path", "open", 5},
      {"https:path", "open", 5},
      {"http://exa mple.com/", "open", 5},
      {"http://example.com/a b", "open", 5},
      {"http://example.com/a\nfile:///etc/passwd", "open", 5},
      {"http://example.com/a\r", "open", 5},
      {"http://example.com/\tx", "open", 5},
      {"http://example.com/\x7F", "open", 5},
      {"http://example.com/\x1B[31m", "open", 5},
      {"http://example.com/\x81", "open", 5},  // a lead byte without its second byte
      {too_long.c_str(), "open", 5},
      // User information, which a reader may take for the host.
      {"http://user@example.com/", "open", 5},
      {"http://user:pass@example.com/", "open", 5},
      {"http://@example.com/", "open", 5},
      {"http://example.com:80@evil.com/", "open", 5},
      {"http://例え.テスト@evil.com/", "open", 5},
      // Backslashes, which some handlers read as "/".
      {"http://good.com\\@evil.com/", "open", 5},
      {"http://good.com\\evil.com/", "open", 5},
      {"https://good.com:443\\x/", "open", 5},
      // International host names with no IDNA form, or one that is not a plain name: full-width
      // forms map to "\", "@" and "|".
      {"http://例☆.com/", "open", 5},
      {"http://-例.com/", "open", 5},
      {"http://例.com＼＠evil.com/", "open", 5},
      {"http://例.com｜x/", "open", 5},
      {"http://例.com:８０/", "open", 5},
      // Host names spelt with percent-escapes, which curl decodes: a full-width "@" would reach
      // the handler as a raw character that no IDNA check saw (found by fuzzing).
      {"http://%EF%BC%A0evil.com/", "open", 5},
      {"http://good.com%EF%BC%BCevil.com/", "open", 5},
      {"http://%E4%BE%8B.com/", "open", 5},
      {"http://%65xample.com/", "open", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open(c.given, c.verb), c.answer) << (c.given ? c.given : "(null)");
  }
  // A start that should not have happened would show up ahead of (or with) this one.
  ASSERT_GT(open("http://example.com/last"), 32);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto records = wait_for_records(1);
  const std::vector<std::vector<std::string>> only_last = {{"http://example.com/last"}};
  EXPECT_EQ(records, only_last);
}

TEST_F(OpenAddress, NoOpenerOnPathIsNoAssociation) {
  // A folder inside our own: one elsewhere could be made by anyone and hold an xdg-open.
  setenv("PATH", (dir_ + "/absent").c_str(), 1);
  EXPECT_EQ(open("http://example.com/"), 31);
}

TEST_F(OpenAddress, OpenersAreReapedWithoutWaitingForThem) {
  // A slow opener: the call returns at once, and once it ends no zombie is left.
  std::ofstream(dir_ + "/xdg-open")
      << "#!/bin/sh\nsleep 0.3\nprintf '%s\\0' \"$#\" \"$@\" >> \"$FF_OPEN_LOG\"\n";
  const auto start = Clock::now();
  for (int i = 0; i < 5; ++i) ASSERT_GT(open("http://example.com/slow"), 32);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250));
  ASSERT_EQ(wait_for_records(5).size(), 5u);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (zombie_children() != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(zombie_children(), 0);
}

TEST_F(OpenAddress, NoWindowIsEverFound) {
  EXPECT_EQ(find_window_(nullptr, nullptr, nullptr, "Microsoft Internet Explorer"), nullptr);
}

enum class Program { kInstalled, kRemoved };
enum class Opener { kOnPath, kMissing };

// A recording player: its program is <dir>/<name>, its desktop entry ff-<name>.desktop, whose
// Exec line takes what it opens by `field_code` (%U, %u, %f). It notes what it inherited in
// <name>.facts, then appends its name and arguments to the log as one record.
struct Player {
  const char* name;
  const char* field_code;
  Program program = Program::kInstalled;
};
// Players, and the files the desktop's tools write about them: mimeinfo.cache lines (what is
// installed for a type) and mimeapps.list [Default Applications] lines (the user's choices).
struct Desktop {
  std::vector<Player> players;
  const char* installed;
  const char* chosen;
  Opener opener = Opener::kOnPath;
};
struct Row {
  const char* given;
  std::intptr_t answer;
  const char* reached;  // a player's name, "xdg-open", or null for nothing
  const char* opened;   // the one argument it gets
};

// A user who has a player for playlists and videos and chose it for playlists.
const Desktop kUsual = {{{"player", "%U"}},
                        "application/vnd.apple.mpegurl=ff-player.desktop;\n"
                        "video/mp4=ff-player.desktop;\n",
                        "application/vnd.apple.mpegurl=ff-player.desktop\n"};

using Records = std::vector<std::vector<std::string>>;

// GIO reads the desktop's folders once per process, so each desktop is tried in a child process
// of its own (a death test's), which makes the folders, opens the addresses, waits for what they
// reach and tells what went wrong on standard error.
class OpenWithPlayer : public OpenAddress {
 protected:
  void make_desktop(const Desktop& desktop) {
    std::filesystem::create_directories(dir_ + "/data/applications");
    std::filesystem::create_directories(dir_ + "/config");
    for (const Player& p : desktop.players) {
      const std::string program = dir_ + "/" + p.name;
      std::ofstream(dir_ + "/data/applications/ff-" + p.name + ".desktop")
          << "[Desktop Entry]\nType=Application\nName=" << p.name << "\nExec=" << program << " "
          << p.field_code << "\n";
      if (p.program == Program::kRemoved)
        continue;
      // Shell built-ins only: PATH may lead nowhere.
      std::ofstream(program)
          << "#!/bin/sh\nheld=closed\n[ -h /proc/$$/fd/47 ] && held=open\n"
          << "read -r _ _ _ _ _ session _ < /proc/$$/stat\n"
          << "leader=no\n[ \"$session\" = \"$$\" ] && leader=yes\n"
          << "while read -r key value; do [ \"$key\" = SigBlk: ] && blocked=$value; done"
          << " < /proc/$$/status\n"
          << "echo \"descriptor 47 $held, session leader $leader, blocked $blocked\" > " << program
          << ".facts\nprintf '%s\\0' $(($# + 1)) " << p.name << " \"$@\" >> \"$FF_OPEN_LOG\"\n";
      chmod(program.c_str(), 0755);
    }
    std::ofstream(dir_ + "/data/applications/mimeinfo.cache") << "[MIME Cache]\n"
                                                              << desktop.installed;
    std::ofstream(dir_ + "/config/mimeapps.list") << "[Default Applications]\n" << desktop.chosen;
    if (desktop.opener == Opener::kMissing)
      setenv("PATH", (dir_ + "/absent").c_str(), 1);
  }

  // Opens every row's address on the desktop, from a thread holding what a worker may hold: a
  // descriptor without close-on-exec and a blocked signal. What went wrong, or nothing.
  std::string try_desktop(const Desktop& desktop, std::span<const Row> rows) {
    make_desktop(desktop);
    if (dup2(::open("/dev/null", O_RDONLY), 47) != 47)
      return "no descriptor 47";
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    std::ostringstream problems;
    Records expected;
    for (const Row& row : rows) {
      const std::intptr_t answer = open(row.given);
      if (answer != row.answer) {
        problems << row.given << ": answered " << answer << ", not " << row.answer << "\n";
      }
      if (!row.reached)
        continue;
      expected.push_back(std::string_view(row.reached) == "xdg-open"
                             ? std::vector<std::string>{row.opened}
                             : std::vector<std::string>{row.reached, row.opened});
    }
    // Each start appends one record; they may finish in any order.
    Records got = wait_for_records(expected.size());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    if (got != expected) {
      problems << "got " << ::testing::PrintToString(got) << "\nnot "
               << ::testing::PrintToString(expected) << "\n";
    }
    for (const Player& p : desktop.players) {
      const std::string facts = read_all(dir_ + "/" + p.name + ".facts");
      if (!facts.empty() &&
          facts != "descriptor 47 closed, session leader yes, blocked 0000000000000000\n") {
        problems << p.name << ": " << facts;
      }
    }
    // Counted in polls, not by the clock: a machine that stalls for a while must not make a
    // reaper that has yet to run look late.
    for (int poll = 0; poll < 500 && zombie_children() != 0; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (zombie_children() != 0)
      problems << "unreaped children\n";
    return problems.str();
  }

  // Ends the child process, passing when nothing went wrong.
  [[noreturn]] void finish(const std::string& problems) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    std::fputs(problems.c_str(), stderr);
    std::fflush(stderr);
    _exit(problems.empty() ? 0 : 1);
  }
};

TEST_F(OpenWithPlayer, StreamsReachTheDefaultPlayerForTheirTypeAndTheRestXdgOpen) {
  // This file's literals are code page 936 text, as the program hands them over.
  const Row rows[] = {
      // The player for the address's type gets exactly the address: chosen for playlists,
      // installed for videos.
      {"http://127.0.0.1:8931/stream/1003/2/1.m3u8", 42, "player",
       "http://127.0.0.1:8931/stream/1003/2/1.m3u8"},
      {"https://v.example.com/a/B.M3U8?t=1&x=%20y#top", 42, "player",
       "https://v.example.com/a/B.M3U8?t=1&x=%20y#top"},
      {"http://example.com/films/1.Mp4?f=a.mkv", 42, "player",
       "http://example.com/films/1.Mp4?f=a.mkv"},
      // It gets the address as checked and written out, not the text as given.
      {"http://例え.テスト/片.m3u8", 42, "player", "http://xn--r8jz45g.xn--zckzah/%E7%89%87.m3u8"},
      {"http://example.com/a;b$(id).m3u8", 42, "player",
       "http://example.com/a%3Bb%24%28id%29.m3u8"},
      // No player for the type, or no type: xdg-open.
      {"http://example.com/films/1.mkv", 42, "xdg-open", "http://example.com/films/1.mkv"},
      {"http://example.com/1.m3u8.txt", 42, "xdg-open", "http://example.com/1.m3u8.txt"},
      {"http://example.com/1.mp4/play", 42, "xdg-open", "http://example.com/1.mp4/play"},
      {"http://example.com/play#1.m3u8", 42, "xdg-open", "http://example.com/play#1.m3u8"},
      {"http://cdn.example.mp4", 42, "xdg-open", "http://cdn.example.mp4/"},
      // The checks come first: a refused address reaches nothing.
      {"http://user@example.com/1.m3u8", 5, nullptr, nullptr},
      {"file:///srv/films/1.mp4", 5, nullptr, nullptr},
  };
  EXPECT_EXIT(finish(try_desktop(kUsual, rows)), ::testing::ExitedWithCode(0), "");
}

TEST_F(OpenWithPlayer, HandlersThatCannotTakeTheAddressArePassedOver) {
  struct Case {
    const char* what;
    Desktop desktop;
    const char* given;
    std::intptr_t answer;
    const char* reached;
  };
  const char* const m3u8 = "http://example.com/1.m3u8";
  const char* const mp4 = "http://example.com/1.mp4";
  const Player player = {"player", "%U"}, other = {"other", "%u"}, files = {"files", "%f"};
  const Player gone = {"gone", "%U", Program::kRemoved};
  const Case cases[] = {
      {"a player for the playlist's other name",
       {{player}, "", "audio/x-mpegurl=ff-player.desktop\n"},
       m3u8,
       42,
       "player"},
      {"the first name's choice wins",
       {{player, other},
        "",
        "application/vnd.apple.mpegurl=ff-other.desktop\naudio/x-mpegurl=ff-player.desktop\n"},
       m3u8,
       42,
       "other"},
      {"a choice taking files only, then the other name's",
       {{files, player},
        "",
        "application/vnd.apple.mpegurl=ff-files.desktop\naudio/x-mpegurl=ff-player.desktop\n"},
       m3u8,
       42,
       "player"},
      {"a player taking files only, then xdg-open",
       {{files}, "video/mp4=ff-files.desktop;\n", ""},
       mp4,
       42,
       "xdg-open"},
      {"a chosen player since removed",
       {{gone}, "", "video/mp4=ff-gone.desktop\n"},
       mp4,
       42,
       "xdg-open"},
      {"neither a player nor xdg-open", {{}, "", "", Opener::kMissing}, m3u8, 31, nullptr},
  };
  for (const Case& c : cases) {
    const Row row = {c.given, c.answer, c.reached, c.given};
    EXPECT_EXIT(finish(try_desktop(c.desktop, {&row, 1})), ::testing::ExitedWithCode(0), "")
        << c.what;
  }
}

}  // namespace
