// `tarvolk --serve` as a user runs it: the program in a child process on the loopback.
// Its answers are compared byte for byte with the files the command line writes for the
// same settings, its refusals with the command line's error lines, and its command line
// and config file are run to show they write what the preview showed. Signals end it with
// status 0; it writes no file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.hpp"
#include "support/serve_process.hpp"

namespace tarvolk {
namespace {

using namespace std::chrono_literals;
using test_support::ProgramOptions;
using test_support::runTarvolk;
using test_support::ServeProcess;
using test_support::TempDir;

using Settings = std::vector<std::pair<std::string, std::string>>;

// The settings as a query, a percent sign escaped (%25): the others stand as they are.
std::string queryOf(const Settings& settings) {
  std::string query;
  for (const auto& [name, value] : settings) {
    std::string escaped;
    for (const char c : value) {
      // An unescaped # would start a fragment and cut the query there, so #0a8 is sent as %230a8.
      // A value must not hold an &, which would start a new setting.
      escaped += c == '%' ? std::string("%25") : c == '#' ? std::string("%23") : std::string(1, c);
    }
    query += (query.empty() ? "" : "&") + name + "=" + escaped;
  }
  return query;
}

// Name and value are joined into one word, so a negative value such as --yaw=-40 stays attached to
// its option.
std::vector<std::string> argumentsOf(const Settings& settings) {
  std::vector<std::string> args;
  for (const auto& [name, value] : settings) args.push_back("--" + name + "=" + value);
  return args;
}

// The value of the JSON string field `key` of a flat object, its escapes read: \" \\ \/,
// the short escapes \b \f \n \r \t and \u00XX, all the server writes.
std::string jsonStringField(const std::string& json, const std::string& key) {
  const std::string opening = "\"" + key + "\":\"";
  std::size_t at = json.find(opening);
  if (at == std::string::npos) return "";
  std::string text;
  for (at += opening.size(); at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\') {
      text += json[at];
    } else if (json[at + 1] == 'u') {
      text += static_cast<char>(std::stoi(json.substr(at + 2, 4), nullptr, 16));
      at += 5;
    } else {
      const char escaped = json[++at];
      const std::string_view kShort = "bfnrt";
      const std::size_t shortAt = kShort.find(escaped);
      text += shortAt == std::string_view::npos ? escaped : "\b\f\n\r\t"[shortAt];
    }
  }
  return text;
}

// The files of a tar archive, by name, in their order.
std::vector<std::pair<std::string, std::string>> tarFiles(const std::string& archive,
                                                          std::string& error) {
  std::vector<std::pair<std::string, std::string>> files;
  std::size_t at = 0;
  while (at + 512 <= archive.size()) {
    const std::string header = archive.substr(at, 512);
    // A block of zeros marks the end of the archive. This is the one return that leaves the error
    // as the caller passed it.
    if (header == std::string(512, '\0')) return files;
    const std::string name = header.substr(0, header.find('\0'));
    // The size field holds 11 octal digits: 00000001000 is 512 bytes.
    const std::size_t size = std::stoul(header.substr(124, 11), nullptr, 8);
    if (header.compare(257, 5, "ustar") != 0) {
      error = "entry " + name + " is not ustar";
      return files;
    }
    files.emplace_back(name, archive.substr(at + 512, size));
    // Contents are padded to whole blocks of 512. A file of 700 bytes gives (700 + 511) / 512 = 2
    // blocks, so the next header is 512 + 1024 = 1536 bytes on; an empty file moves on by its
    // header alone.
    at += 512 + (size + 511) / 512 * 512;
  }
  error = "the archive has no end";
  return files;
}

// Each test gets a server of its own, started on port 0 so that the system picks a free one. The
// helpers fetch an answer from it and run the program a second time, as a plain command line, to
// have the bytes to compare with.
class ServeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServeProcess>(std::vector<std::string>{"--serve", "127.0.0.1:0"},
                                            serverDir.path());
    ASSERT_TRUE(server->started()) << "no address line: " << server->firstLine();
  }

  // Every call opens a connection of its own and gives a slow render up to 60 seconds before the
  // read fails. A failed request comes back as an empty result, so callers test it before they
  // look at the status.
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(60, 0);
    return client.Get(path.c_str());
  }

  // The files the command line writes for the settings, by name.
  std::map<std::string, std::string> commandLineFiles(const std::vector<std::string>& args) {
    // A fresh directory for each run, so the listing holds what this run wrote and nothing from an
    // earlier one.
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path();
    options.args = args;
    const auto result = runTarvolk(options);
    // An ASSERT returns without a value and so cannot stand in a function that returns a map.
    // After a failure the caller goes on with whatever files there are.
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    std::map<std::string, std::string> files;
    for (const std::string& name : test_support::listDirectory(dir.path())) {
      files[name] = test_support::readFile(dir.file(name)).value_or("");
    }
    return files;
  }

  // The server's answer to the settings is the file `name` that the command line with args
  // writes.
  void expectServedAsWritten(const Settings& settings, const std::vector<std::string>& args,
                             const std::string& name) {
    const std::string query = queryOf(settings);
    const auto files = commandLineFiles(args);
    // Guards the at() calls below, which would throw if the name were missing. An ASSERT here ends
    // this helper but not the calling test, which goes on to its next settings.
    ASSERT_EQ(files.count(name), 1u) << query;
    const auto res = get("/api/render?" + query);
    ASSERT_TRUE(res) << query;
    ASSERT_EQ(res->status, 200) << query << ": " << res->body;
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of the whole
    // binary contents.
    EXPECT_TRUE(res->body == files.at(name))
        << query << ": " << res->body.size() << " bytes served, " << files.at(name).size()
        << " written";
  }

  // Members are destroyed in reverse order, so the server object goes before the directory its
  // process was started in. Keep the directory declared first.
  TempDir serverDir;
  std::unique_ptr<ServeProcess> server;
};

// Settings of several looks: the built-in one, the walking preset, a steep bent wave seen
// from another side, derived values following a longer body, a denser spine, and the
// picture settings.
const Settings kLooks[] = {
    {},
    {{"preset", "walking"}, {"pictures", "24"}, {"pins", "16"}},
    {{"wave-amplitude", "2"}, {"yaw", "-40"}, {"pitch", "60"}, {"pictures", "12"}, {"pins", "24"}},
    {{"body-length", "14"}, {"preset", "walking"}, {"pictures", "5"}, {"pins", "8"}},
    {{"spine-density", "6"}, {"wave-amplitude", "-0.7"}, {"phase-offset", "10"}, {"pictures", "7"}},
    {{"preset", "walking"}, {"hidden-lines", "remove"}, {"pictures", "6"}, {"pins", "12"}},
};

// Two formats, six looks and two sets of picture settings make 24 comparisons, each with a run of
// the program.
TEST_F(ServeProgramTest, AnimationsAreTheCommandLinesBytes) {
  const Settings kPictureSettings[] = {{},
                                       {{"size", "200"}, {"line-width", "2.5"}, {"delay", "7"}}};
  for (const char* format : {"svg", "gif"}) {
    for (const Settings& look : kLooks) {
      for (const Settings& picture : kPictureSettings) {
        Settings settings = look;
        settings.insert(settings.end(), picture.begin(), picture.end());
        settings.emplace_back("format", format);
        std::vector<std::string> args = argumentsOf(settings);
        if (look.empty()) args.insert(args.end(), {"--pictures=10", "--pins=16"});
        expectServedAsWritten(settings, args, std::string("tarvolk.") + format);
      }
    }
  }
}

// The CPU the server's process has spent so far, in clock ticks (user and system).
long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)),
                             std::istream_iterator<std::string>());
  return f.size() > 12 ? std::stol(f[11]) + std::stol(f[12]) : -1;
}

// A client that leaves a long render takes the render with it: a 1,000-frame video and a
// 1,000-frame archive of large pictures, each abandoned after half a second, leave the
// server idle soon after (drawn to their end they would keep several threads busy for many
// seconds), and a small picture asked for next is answered at once from a free slot.
TEST_F(ServeProgramTest, ARenderWhoseClientLeftStops) {
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  for (const char* format : {"mp4", "png"}) {
    {
      httplib::Client client("127.0.0.1", server->port());
      client.set_read_timeout(0, 500000);
      const auto res = client.Get(
          std::string("/api/render?preset=walking&pictures=1000&pins=16&size=1024&format=") +
          format);
      EXPECT_FALSE(res) << format
                        << ": a render of a thousand large frames answered in half a second";
    }
    // A moment for the server to see the connection closed and the render to end, then
    // the CPU it spends over the next second: far less than one busy thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = cpuTicks(server->pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long spent = cpuTicks(server->pid()) - before;
    ASSERT_GE(before, 0) << "no /proc/PID/stat";
    EXPECT_LT(spent, ticksPerSecond / 2)
        << format << ": " << spent << " ticks after the client left";
  }
  const auto small = get("/api/render?pictures=2&pins=8&format=svg");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
}

// Asked for as a browser asks (compression accepted), a kept SVG comes whole: no
// Content-Encoding, the command line's bytes. (How fast: bench/serve-kept-svg.sh.)
TEST_F(ServeProgramTest, AKeptSvgIsAnsweredWholeAndUncompressed) {
  for (const char* pictures : {"24", "200"}) {
    const Settings settings = {
        {"preset", "walking"}, {"pictures", pictures}, {"pins", "16"}, {"format", "svg"}};
    const auto files = commandLineFiles(argumentsOf(settings));
    ASSERT_EQ(files.count("tarvolk.svg"), 1u) << pictures;
    const std::string path = "/api/render?" + queryOf(settings);
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(60, 0);
    const httplib::Headers browser = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};
    ASSERT_TRUE(client.Get(path, browser)) << "the first render, kept for the next";
    const auto res = client.Get(path, browser);
    ASSERT_TRUE(res) << pictures;
    EXPECT_EQ(res->status, 200) << pictures;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << pictures;
    EXPECT_TRUE(res->body == files.at("tarvolk.svg")) << pictures << ": " << res->body.size();
  }
}

// The encoded formats, whose muxers go back into the file they write (sizes filled in, the
// MP4's index moved to the front): in memory as in a file.
TEST_F(ServeProgramTest, EncodedAnimationsAreTheCommandLinesBytes) {
  const Settings kEncodings[] = {
      {{"format", "webp"}},
      {{"format", "webp"}, {"quality", "60"}, {"background", "none"}},
      {{"format", "mp4"}},
      {{"format", "mp4"}, {"quality", "30"}, {"fps", "12.5"}, {"fill", "#d0d0d0"}},
      {{"format", "mp4"}, {"color", "#0a8"}, {"background", "none"}, {"matte", "#202020"}},
      {{"format", "webm"}},
      // A WebM over a transparent background: VP9 with its alpha.
      {{"format", "webm"}, {"color", "#0a8"}, {"background", "none"}},
  };
  for (const Settings& encoding : kEncodings) {
    for (const Settings& look : {kLooks[1], kLooks[5]}) {
      Settings settings = look;
      settings.emplace_back("size", "120");
      settings.insert(settings.end(), encoding.begin(), encoding.end());
      expectServedAsWritten(settings, argumentsOf(settings), "tarvolk." + encoding.front().second);
    }
  }
}

// The resident memory of a process, in KiB, or -1.
long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number starts after the six characters of the label; stol skips the blanks before it and
    // stops at the unit. If the file cannot be opened, the loop does not run and the result is -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The codecs' threads are new for every video, and each may take a malloc arena of its
// own: the memory they free must go back, or a server that makes videos grows by tens of
// MiB with each one.
TEST_F(ServeProgramTest, MakingVideosOneAfterAnotherDoesNotGrowTheServer) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in its quarantine";
#endif
  // The bound covers the 14 videos made after the first reading, a little under 7 MiB for each. A
  // steady growth of 10 MiB a video would come to 140 MiB and fail.
  constexpr long kGrowthBoundKilobytes = 96 * 1024;
  long first = -1;
  for (int i = 0; i < 16; ++i) {
    // The yaw differs each time, so no query repeats and every video has to be made. Even numbers
    // ask for webm, odd ones for mp4.
    const std::string query =
        "preset=walking&pictures=24&pins=16&size=120&yaw=" + std::to_string(i) +
        (i % 2 == 0 ? "&format=webm" : "&format=mp4");
    const auto res = get("/api/render?" + query);
    ASSERT_TRUE(res) << query;
    ASSERT_EQ(res->status, 200) << query << ": " << res->body;
    // The first reading waits until one video of each format is made, so that what the codecs set
    // up once is not counted as growth.
    if (i == 1) first = residentKilobytes(server->pid());
  }
  const long last = residentKilobytes(server->pid());
  // A reading that failed is -1, which would make the difference below meaningless.
  ASSERT_GT(first, 0);
  EXPECT_LT(last - first, kGrowthBoundKilobytes)
      << "after 2 videos " << first << " KiB, after 16 " << last << " KiB";
}

TEST_F(ServeProgramTest, FrameFilesAndArchivesAreTheCommandLinesBytes) {
  for (const char* format : {"png", "dat"}) {
    // The built-in names, and for the pictures the names of -o's pattern.
    Settings named = kLooks[2];
    // The percent sign in the pattern is why queryOf has to escape it. In the dat round this look
    // keeps the built-in names.
    if (std::string(format) == "png") named.emplace_back("output", "walk-%03d.png");
    for (const Settings& look : {kLooks[1], named, kLooks[5]}) {
      Settings settings = look;
      settings.emplace_back("format", format);
      if (std::string(format) == "png") settings.emplace_back("size", "160");
      const std::string query = queryOf(settings);
      const auto files = commandLineFiles(argumentsOf(settings));
      // Without this check, names.size() - 1 below would wrap around for an empty list.
      ASSERT_FALSE(files.empty()) << query;
      // One frame file at a time: the first, one inside, the last.
      const std::vector<std::string> names = [&] {
        std::vector<std::string> n;
        // The map gives the names in sorted order, and the test takes this for the frame order.
        // That holds while the numbers are padded to one width: walk-%03d keeps it up to 999
        // pictures.
        for (const auto& [name, bytes] : files) n.push_back(name);
        return n;
      }();
      // Frames count from 1 in the query and indexes from 0 here. With 12 files the indexes 0, 6
      // and 11 are asked for as frames 1, 7 and 12.
      for (const std::size_t index : {std::size_t{0}, names.size() / 2, names.size() - 1}) {
        const std::string context = query + " frame " + std::to_string(index + 1);
        const auto res = get("/api/render?" + query + "&frame=" + std::to_string(index + 1));
        ASSERT_TRUE(res) << context;
        ASSERT_EQ(res->status, 200) << context << ": " << res->body;
        EXPECT_TRUE(res->body == files.at(names[index])) << context << " (" << names[index] << ")";
      }
      // Every frame file in one archive, in frame order, under its name.
      const auto res = get("/api/render?" + query);
      ASSERT_TRUE(res) << query;
      ASSERT_EQ(res->status, 200) << query;
      std::string error;
      const auto archived = tarFiles(res->body, error);
      EXPECT_EQ(error, "") << query;
      // Must stop the test on a difference, because the loop below uses one index for both lists.
      ASSERT_EQ(archived.size(), files.size()) << query;
      for (std::size_t i = 0; i < archived.size(); ++i) {
        EXPECT_EQ(archived[i].first, names[i]) << query << " entry " << i;
        EXPECT_TRUE(archived[i].second == files.at(names[i])) << query << " entry " << i;
      }
    }
  }
}

TEST_F(ServeProgramTest, TheShownCommandLineAndConfigFileWriteWhatWasServed) {
  // Each case asks for svg or gif, which give a single file. The checks for exactly one file below
  // depend on it, so a case with png or dat would not fit.
  const Settings kCases[] = {
      {{"preset", "walking"}, {"yaw", "-75"}, {"pins", "20"}, {"format", "svg"}, {"delay", "4"}},
      {{"hidden-lines", "remove"},
       {"pitch", "40"},
       {"format", "gif"},
       {"size", "100"},
       {"pictures", "3"}},
      {{"body-width", "2"}, {"pin-width", "0.4"}, {"format", "gif"}, {"size", "120"}},
      {{"preset", "walking"}, {"color", "#0a8"}, {"fill", "#d0d0d0"}, {"format", "svg"}},
  };
  for (const Settings& settings : kCases) {
    const std::string query = queryOf(settings);
    const auto check = get("/api/check?" + query);
    ASSERT_TRUE(check) << query;
    ASSERT_EQ(check->status, 200) << query << ": " << check->body;
    const auto render = get("/api/render?" + query);
    ASSERT_TRUE(render && render->status == 200) << query;
    const auto field = [&](const std::string& key) { return jsonStringField(check->body, key); };
    const std::string commandLine = field("commandLine");
    std::istringstream words(commandLine);
    std::vector<std::string> args;
    // As a shell reads the words: a word in single quotes without them.
    for (std::string word; words >> word;) {
      // The line is split at blanks before the quotes are taken off, and a word loses them only
      // when they enclose all of it. A value with a blank in it would therefore come apart, so the
      // cases use none.
      if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
        word = word.substr(1, word.size() - 2);
      }
      args.push_back(word);
    }
    ASSERT_FALSE(args.empty()) << query;
    ASSERT_EQ(args.front(), "tarvolk") << commandLine;
    // The program's name is the first word of the shown line, but runTarvolk expects the arguments
    // alone.
    args.erase(args.begin());
    const auto fromCommandLine = commandLineFiles(args);
    ASSERT_EQ(fromCommandLine.size(), 1u) << commandLine;
    EXPECT_TRUE(fromCommandLine.begin()->second == render->body) << commandLine;

    TempDir dir;
    // The config file lies in a directory of its own, apart from the one commandLineFiles runs in,
    // so it is not counted among the files written.
    test_support::writeFile(dir.file("look.conf"), field("config"));
    const auto fromConfig = commandLineFiles({"--config", dir.file("look.conf")});
    ASSERT_EQ(fromConfig.size(), 1u) << field("config");
    EXPECT_TRUE(fromConfig.begin()->second == render->body) << field("config");
  }
}

TEST_F(ServeProgramTest, RefusalsAreTheCommandLinesErrorLines) {
  const Settings kCases[] = {
      {{"spine-density", "3"}},
      {{"wave-amplitude", "11"}},
      {{"row-spacing", "0.2"}},
      {{"preset", "walking"}, {"wave-length", "0.5"}},
      {{"yaw", "nan"}},
      {{"pitch", "1e400"}},
      {{"pins", "15"}},
      {{"pins", "34"}},
      {{"body-length", "-1"}},
      {{"format", "png"}, {"delay", "5"}},
      {{"format", "svg"}, {"line-width", "20"}},
      {{"format", "jpeg"}},
      {{"jobs", "0"}},
  };
  for (const Settings& settings : kCases) {
    const std::string query = queryOf(settings);
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path();
    options.args = argumentsOf(settings);
    options.args.insert(options.args.end(), {"--pictures=3"});
    // A case about pins brings its own value, and a second one must not override it. The look at
    // the first pair is enough as long as such a case names pins first.
    if (settings.front().first != "pins") options.args.push_back("--pins=16");
    const auto cli = runTarvolk(options);
    ASSERT_TRUE(cli.exited) << query;
    ASSERT_NE(cli.exitCode, 0) << query;
    // Only the first line of the error output is compared; what follows it is left open here.
    const std::string line = cli.err.substr(0, cli.err.find('\n'));
    ASSERT_EQ(line.rfind("tarvolk: ", 0), 0u) << line;
    // Pictures are added as on the command line. Pins are not, because the server's own value is
    // the same 16.
    const auto res = get("/api/render?" + query + "&pictures=3");
    ASSERT_TRUE(res) << query;
    // Exit status 2 must answer to a 400, and any other failure to a 422. The loop has already
    // made sure that the program did fail.
    EXPECT_EQ(res->status, cli.exitCode == 2 ? 400 : 422)
        << query << " (exit " << cli.exitCode << ")";
    // The nine characters of the prefix "tarvolk: " are cut off; the rest of the line and a line
    // end must be the whole body.
    EXPECT_EQ(res->body, line.substr(9) + "\n") << query;
  }
}

TEST_F(ServeProgramTest, SignalsEndTheServerCleanlyAndNoFileIsWritten) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string context = std::string("signal ") + strsignal(signal);
    TempDir dir;
    // A port without an address: the line checked below shows that the server then listens on
    // 127.0.0.1. Port 0 leaves the choice to the system, so the number is read back through
    // port().
    ServeProcess run({"--serve", "0"}, dir.path());
    ASSERT_TRUE(run.started()) << context << ": " << run.firstLine();
    EXPECT_EQ(run.firstLine(), "  preview: http://127.0.0.1:" + std::to_string(run.port()) +
                                   "/  (Ctrl-C ends the server)")
        << context;
    httplib::Client client("127.0.0.1", run.port());
    // The server has to make an animation, an archive, a single frame and two encoded files before
    // the signal. The clean end and the empty directory are thus checked after real work, not on
    // an idle server.
    for (const char* path :
         {"/api/render?format=gif&pictures=3", "/api/render?format=png", "/api/render?frame=2",
          "/api/render?format=mp4&pictures=3&size=64", "/api/render?format=webp&pictures=3"}) {
      const auto res = client.Get(path);
      ASSERT_TRUE(res) << context << " " << path;
      EXPECT_EQ(res->status, 200) << context << " " << path;
    }
    ASSERT_TRUE(run.stop(signal)) << context << ": did not exit by itself";
    EXPECT_EQ(run.exitCode(), 0) << context;
    // The address line read at the start is not expected here again: both streams must be empty,
    // so a message on shutdown fails the test.
    EXPECT_EQ(run.out(), "") << context;
    EXPECT_EQ(run.err(), "") << context;
    // Looked at after the process has ended, so a file written during shutdown would be found as
    // well.
    EXPECT_TRUE(test_support::listDirectory(dir.path()).empty()) << context;
  }
}

// Does without the fixture, because no case here is meant to end with a running server: each run
// must exit by itself with an error.
TEST(ServeCommandTest, UsageErrorsAndBusyAddresses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* line;
  };
  // A port that is taken: a socket of this test listens on it.
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind picks a free one. The getsockname call below writes the
  // chosen port back into the same address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket stays open until the loop is done; closed earlier, its port would be free and the
  // last case would start a server.
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  // The port is stored in network byte order and must be turned round before it is printed.
  const std::string busy = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const Case kCases[] = {
      {{"--serve"}, 2, "tarvolk: --serve: needs [ADDRESS:]PORT, e.g. --serve 8080"},
      {{"--serve", "80x"},
       2,
       "tarvolk: --serve 80x: not [ADDRESS:]PORT with a port from 0 to 65535"},
      {{"--serve", "70000"},
       2,
       "tarvolk: --serve 70000: not [ADDRESS:]PORT with a port from 0 to 65535"},
      {{"--serve=127.0.0.1:"},
       2,
       "tarvolk: --serve 127.0.0.1:: not [ADDRESS:]PORT with a port from 0 to 65535"},
      {{"--serve", "[::1"},
       2,
       "tarvolk: --serve [::1: not [ADDRESS:]PORT with a port from 0 to 65535"},
      {{"--serve", "8080", "--yaw", "3"},
       2,
       "tarvolk: --serve takes no other options: the page sets them"},
      {{"--yaw", "3", "--serve", "8080"},
       2,
       "tarvolk: --serve takes no other options: the page sets them"},
      {{"--serve", busy}, 1, ""},
  };
  for (const Case& c : kCases) {
    std::string context;
    for (const std::string& a : c.args) context += a + " ";
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path();
    options.args = c.args;
    const auto result = runTarvolk(options);
    ASSERT_TRUE(result.exited) << context;
    EXPECT_EQ(result.exitCode, c.status) << context << result.err;
    EXPECT_EQ(result.out, "") << context;
    const std::string first = result.err.substr(0, result.err.find('\n'));
    // Status 2 marks a usage error: its first line is fixed, and the output must also mention
    // --help. The taken port is a failure of the system instead, with status 1.
    if (c.status == 2) {
      EXPECT_EQ(first, c.line) << context;
      EXPECT_NE(result.err.find("--help"), std::string::npos) << context;
    } else {
      // The port is known only at run time, so the line is put together here and the case leaves
      // its own empty.
      EXPECT_EQ(first, "tarvolk: --serve " + busy + ": cannot listen there: Address already in use")
          << context;
      // The one line must be the whole error output, which also rules out a hint about --help.
      EXPECT_EQ(result.err, first + "\n") << context;
    }
  }
  ::close(taken);
}

TEST(ServeCommandTest, ASecondServerOnTheSamePortIsRefused) {
  // Two servers sharing a port would split the traffic between them.
  TempDir dir;
  ServeProcess first({"--serve", "127.0.0.1:0"}, dir.path());
  ASSERT_TRUE(first.started()) << first.firstLine();
  const std::string address = "127.0.0.1:" + std::to_string(first.port());
  ServeProcess second({"--serve", address}, dir.path());
  EXPECT_FALSE(second.started()) << "a second server listens on " << address;
  ASSERT_TRUE(second.started() ? second.stop(SIGTERM) : second.waitForEnd());
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.err(),
            "tarvolk: --serve " + address + ": cannot listen there: Address already in use\n");
  ASSERT_TRUE(first.stop(SIGTERM));
  EXPECT_EQ(first.exitCode(), 0);
}

TEST(ServeCommandTest, EveryAddressIsAnnouncedWithTheHostCheckOff) {
  // Listening on every address: the line on standard error says that any host may connect
  // and that no Host name is checked; a request naming another host is answered.
  TempDir dir;
  ServeProcess run({"--serve", "0.0.0.0:0"}, dir.path());
  ASSERT_TRUE(run.started()) << run.firstLine();
  const auto answer = test_support::rawExchange(
      run.port(), "GET /api/parameters HTTP/1.1\r\nHost: example.test\r\nConnection: close\r\n\r\n",
      std::chrono::seconds(3));
  EXPECT_EQ(answer.status(), 200) << answer.bytes.substr(0, 200);
  ASSERT_TRUE(run.stop(SIGTERM));
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(run.err(),
            "tarvolk: --serve 0.0.0.0:0: listening on every address of this machine: "
            "any host that reaches it may connect, and the Host check is off\n");
}

}  // namespace
}  // namespace tarvolk
