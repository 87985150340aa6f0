// The preview server's routes and bounds, over HTTP on the loopback, with a renderer
// double in place of the drawing: what each route answers, how every kind of bad request
// is refused (and that the server goes on), and that slow, idle and crowding clients are
// bounded.
#include "serve/preview_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "output/formats.hpp"
#include "support/serve_process.hpp"

namespace tarvolk {
namespace {

using namespace std::chrono_literals;
using test_support::RawAnswer;
using test_support::rawExchange;

// The frame whose render the double answers with many bytes, for a client that takes none.
constexpr long kLargeAnswerFrame = 7;
constexpr std::size_t kLargeAnswerBytes = std::size_t{32} << 20;

// Answers every render with the command line it was asked for, and can hold renders until
// released, to fill the server's render slots.
class RendererDouble final : public Renderer {
 public:
  Rendered render(const CheckedPreview& preview, std::size_t, const std::atomic<bool>&) override {
    std::unique_lock lock(mutex_);
    ++calls_;
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    --inside_;
    if (problem) return {"", problem};
    if (preview.request.frame == kLargeAnswerFrame)
      return {std::string(kLargeAnswerBytes, 'x'), std::nullopt};
    return {"drawn: " + commandLineText(preview.request) + " frame " +
                std::to_string(preview.request.frame),
            std::nullopt};
  }

  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // Waits until n renders are inside render; false after 5 s.
  bool waitInside(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return inside_ >= n; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }

  std::optional<RequestProblem> problem;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int inside_ = 0;
  int calls_ = 0;
};

// Lets the held renders go and joins the client threads when it goes, on every way out of
// a test, an ASSERT's early return included: a thread left joinable ends the whole binary.
class ClientsGuard {
 public:
  ClientsGuard(RendererDouble& renderer, std::vector<std::thread>& clients)
      : renderer_(renderer), clients_(clients) {}
  ClientsGuard(const ClientsGuard&) = delete;
  ClientsGuard& operator=(const ClientsGuard&) = delete;
  ~ClientsGuard() { joinAll(); }
  void joinAll() {
    renderer_.release();
    for (std::thread& t : clients_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  RendererDouble& renderer_;
  std::vector<std::thread>& clients_;
};

// True as soon as condition holds, polled every few milliseconds; false after 5 s.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

ServeLimits quickLimits() {
  ServeLimits limits;
  limits.readTimeout = 400ms;
  limits.writeTimeout = 400ms;
  limits.requestTimeout = 700ms;
  limits.idleTimeout = 400ms;
  limits.maxRendersAtOnce = 2;
  limits.maxWaitingRenders = 1;
  limits.connectionThreads = 16;
  return limits;
}

class PreviewServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(quickLimits()); }

  void start(const ServeLimits& limits) {
    server_.reset();
    server_ = std::make_unique<PreviewServer>(limits, previewParameters(), renderer);
    std::string error;
    ASSERT_TRUE(server_->start("127.0.0.1", 0, error)) << error;
    port = server_->port();
  }

  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    return client.Get(path.c_str());
  }

  // The server still answers a plain request.
  void expectStillServing(const std::string& context) {
    const auto res = get("/api/parameters");
    ASSERT_TRUE(res) << context << ": no answer after it";
    EXPECT_EQ(res->status, 200) << context;
  }

  RendererDouble renderer;
  std::unique_ptr<PreviewServer> server_;
  int port = 0;
};

std::string sourceFile(const std::string& path) {
  std::ifstream in(std::string(TARVOLK_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One line of text and its end: what every refusal's body is.
bool isOneLine(const std::string& body) {
  return body.size() > 1 && body.back() == '\n' && body.find('\n') == body.size() - 1;
}

TEST_F(PreviewServerTest, PageFilesAreServedAsTheyStandInTheSources) {
  struct Case {
    const char* path;
    const char* source;
    const char* type;
  };
  const Case kCases[] = {
      {"/", "src/serve/page/index.html", "text/html"},
      {"/index.html", "src/serve/page/index.html", "text/html"},
      {"/page.js", "src/serve/page/page.js", "text/javascript"},
      {"/page.css", "src/serve/page/page.css", "text/css"},
  };
  for (const Case& c : kCases) {
    const auto res = get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, 200) << c.path;
    EXPECT_EQ(res->body, sourceFile(c.source)) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type").rfind(c.type, 0), 0u)
        << c.path << ": " << res->get_header_value("Content-Type");
    // The page may load its own script and style only, and pictures it made itself.
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos)
        << c.path;
  }
}

TEST_F(PreviewServerTest, ParametersAreDescribedWithEveryOption) {
  const auto res = get("/api/parameters");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  for (const ParameterInfo& p : previewParameters().parameters) {
    EXPECT_NE(res->body.find("{\"name\":\"" + p.name + "\""), std::string::npos) << p.name;
  }
  EXPECT_NE(res->body.find("\"limits\":{\"frames\":1000,\"size\":2048}"), std::string::npos);
}

TEST_F(PreviewServerTest, CheckAnswersTheCommandLineAndTheConfigFile) {
  const auto res = get("/api/check?yaw=-30&preset=walking&format=svg&body-length=14");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  const std::string values = ",\"values\":{";
  const std::size_t valuesAt = res->body.find(values);
  ASSERT_NE(valuesAt, std::string::npos) << res->body;
  EXPECT_EQ(res->body.substr(0, valuesAt),
            "{\"ok\":true,\"commandLine\":\"tarvolk --preset walking --body-length 14 "
            "--yaw=-30 --pictures 10 --pins 16 --format svg\",\"config\":\"# tarvolk --config "
            "FILE\\npreset = walking\\nbody-length = 14\\nyaw = "
            "-30\\npictures = 10\\npins = 16\\nformat = "
            "svg\\n\",\"frames\":10,\"file\":\"tarvolk.svg\"");
  // What every number stands at: given, from the preset, derived from the body, built in.
  const struct {
    const char* name;
    const char* value;
  } kSettled[] = {{"body-length", "14"},   {"yaw", "-30"},           {"pitch", "25"},
                  {"wave-length", "16.8"}, {"picture-size", "17.5"}, {"view-offset-z", "8.75"},
                  {"row-spacing", "3"},    {"pictures", "10"},       {"size", "480"}};
  for (const auto& v : kSettled) {
    EXPECT_NE(res->body.find(std::string("\"") + v.name + "\":\"" + v.value + "\"", valuesAt),
              std::string::npos)
        << v.name << " " << v.value << ": " << res->body.substr(valuesAt);
  }
  EXPECT_EQ(renderer.calls(), 0) << "a check draws nothing";
}

TEST_F(PreviewServerTest, RenderAnswersWhatTheRendererDrewWithItsType) {
  struct Case {
    const char* query;
    const char* type;
    const char* body;
  };
  const Case kCases[] = {
      {"format=svg&yaw=30", "image/svg+xml",
       "drawn: tarvolk --yaw 30 --pictures 10 --pins 16 --format svg frame 0"},
      {"format=gif&pictures=3", "image/gif",
       "drawn: tarvolk --pictures 3 --pins 16 --format gif frame 0"},
      {"format=png&frame=2", "image/png",
       "drawn: tarvolk --pictures 10 --pins 16 --format png frame 2"},
      {"format=png", "application/x-tar",
       "drawn: tarvolk --pictures 10 --pins 16 --format png frame 0"},
      {"frame=10", "text/plain", "drawn: tarvolk --pictures 10 --pins 16 frame 10"},
      {"format=webp", "image/webp", "drawn: tarvolk --pictures 10 --pins 16 --format webp frame 0"},
      {"format=mp4", "video/mp4", "drawn: tarvolk --pictures 10 --pins 16 --format mp4 frame 0"},
      {"format=webm", "video/webm", "drawn: tarvolk --pictures 10 --pins 16 --format webm frame 0"},
  };
  for (const Case& c : kCases) {
    const auto res = get(std::string("/api/render?") + c.query);
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->status, 200) << c.query << ": " << res->body;
    EXPECT_EQ(res->body, c.body) << c.query;
    EXPECT_EQ(res->get_header_value("Content-Type").rfind(c.type, 0), 0u)
        << c.query << ": " << res->get_header_value("Content-Type");
    EXPECT_FALSE(res->has_header("Content-Disposition")) << c.query;
  }
}

TEST_F(PreviewServerTest, DownloadsNameTheFileTheCommandLineWrites) {
  struct Case {
    const char* query;
    const char* name;
  };
  const Case kCases[] = {
      {"format=svg", "tarvolk.svg"},
      {"format=gif&output=out/walk.gif", "walk.gif"},
      {"format=png&frame=3", "TEST03.PNG"},
      {"format=png&frame=3&pictures=150&output=out/walk-%25d.png", "walk-003.png"},
      {"format=dat&frame=12&pictures=12", "TEST12.DAT"},
      {"format=dat", "tarvolk-dat.tar"},
      {"format=webp", "tarvolk.webp"},
      {"format=mp4&output=films/walk.mp4", "walk.mp4"},
      {"format=webm", "tarvolk.webm"},
  };
  for (const Case& c : kCases) {
    const auto res = get(std::string("/api/render?download=1&") + c.query);
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->status, 200) << c.query << ": " << res->body;
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              std::string("attachment; filename=\"") + c.name + "\"")
        << c.query;
  }
}

// Every format's answer carries its row's media type, and a download its row's default
// name: an animation's file, frame 3's file in the default names (TEST03 and the extension
// in capitals), or every frame in one archive named for the format.
TEST_F(PreviewServerTest, EveryFormatIsAnsweredWithItsRowsTypeAndName) {
  for (const FormatRow& row : formatRows()) {
    const std::string format = std::string("format=") + row.name;
    std::string capitals = row.extension;
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Answer {
      std::string query;
      std::string type;
      std::string name;
    };
    std::vector<Answer> answers;
    if (row.kind == FormatKind::animation) {
      answers.push_back({format, row.mediaType, std::string("tarvolk") + row.extension});
    } else {
      answers.push_back({format + "&frame=3", row.mediaType, "TEST03" + capitals});
      answers.push_back({format, "application/x-tar", std::string("tarvolk-") + row.name + ".tar"});
    }
    for (const Answer& a : answers) {
      const auto res = get("/api/render?download=1&" + a.query);
      ASSERT_TRUE(res) << a.query;
      EXPECT_EQ(res->status, 200) << a.query << ": " << res->body;
      EXPECT_EQ(res->get_header_value("Content-Type"), a.type) << a.query;
      EXPECT_EQ(res->get_header_value("Content-Disposition"),
                "attachment; filename=\"" + a.name + "\"")
          << a.query;
    }
  }
}

TEST_F(PreviewServerTest, BadQueriesAreRefusedWithOneLineNamingTheOption) {
  struct Case {
    const char* query;
    int status;
    const char* parameter;  // the X-Tarvolk-Parameter header, "" for none
    const char* message;    // the start of the body
  };
  const Case kCases[] = {
      {"format=svg&bogus=1", 400, "", "unknown parameter 'bogus'"},
      {"format=svg&download=maybe", 400, "download", "the value of 'download' must be yes or no"},
      {"format=gif&output=-", 422, "output", "--output -: standard output is the command line's"},
      // Every picture in one tar archive: a name a tar entry cannot hold is refused before
      // anything is drawn.
      {"format=png&output=walk-"
       "0123456789012345678901234567890123456789012345678901234567890123456789"
       "01234567890123456789-%25d.png",
       422, "output",
       "--output: the frame file name walk-01234567890123456789012345678901234... is longer than "
       "the 99 characters of a tar archive's entry"},
      {"format=svg&config=settings.conf", 400, "", "unknown parameter 'config'"},
      {"format=svg&help=1", 400, "", "unknown parameter 'help'"},
      // A control byte in a key is shown escaped (the whole line is checked below).
      {"format=svg&%0Ayaw=1", 400, "", "unknown parameter '"},
      {"yaw=1&yaw=2", 400, "yaw", "parameter 'yaw' is given twice"},
      {"yaw=", 400, "yaw", "the value of 'yaw' must be 1 to 256 letters"},
      {"color=%23zz0", 400, "color", "--color #zz0: not a colour"},
      {"yaw", 400, "yaw", "the value of 'yaw' must be"},
      {"yaw=3%200", 400, "yaw", "the value of 'yaw' must be"},
      {"output=a%0Ab.svg&format=svg", 400, "output", "the value of 'output' must be"},
      // A NUL byte would end the name where the file calls read it: two frames of
      // walk-<NUL>%03d.png would both be written as "walk-".
      {"output=walk-%00%2503d.png&format=png", 400, "output", "the value of 'output' must be"},
      {"yaw=3%000", 400, "yaw", "the value of 'yaw' must be"},
      // Rendered in memory, these would be answers without a file name.
      {"format=svg&output=films/", 422, "output", "--output films/: names a folder, not a file"},
      {"format=gif&output=films/..", 422, "output", "--output films/..: names a folder"},
      {"format=webm&output=.", 422, "output", "--output .: names a folder"},
      {"yaw=nan", 422, "yaw", "--yaw nan: not a finite number"},
      {"yaw=inf", 422, "yaw", "--yaw inf: not a finite number"},
      // A number beyond a double or an int reads, as one that cannot be drawn.
      {"yaw=1e999", 422, "yaw", "--yaw 1e999: not a finite number"},
      {"pictures=99999999999", 422, "pictures", "--pictures 99999999999: the number of pictures"},
      {"yaw=30x", 400, "yaw", "--yaw 30x: not a number"},
      {"spine-density=3", 422, "spine-density", "--spine-density 3: gives 45 spine points"},
      {"pins=15", 422, "pins", "--pins 15: the pin number must be even"},
      {"format=bmp", 400, "format", "--format bmp: not one of dat, gif, png, svg"},
      {"format=png&output=x.png", 400, "output",
       "--output x.png: --format png writes a file per frame"},
      {"format=dat&output=x.dat", 400, "output",
       "--output x.dat: only with --format gif, png, svg, webp, mp4, webm or glb"},
      {"size=100", 400, "size", "--size 100: only with --format gif, png, svg, webp, mp4, webm or glb"},
      // An animation is answered whole (its sink takes its frames from the first on).
      {"format=gif&frame=3", 422, "frame",
       "frame 3: --format gif is one animation of every frame; a frame alone is a dat or png"},
      {"format=svg&frame=1", 422, "frame", "frame 1: --format svg is one animation"},
      {"format=webm&frame=2", 422, "frame", "frame 2: --format webm is one animation"},
      {"preset=running", 400, "preset", "--preset running: no such preset"},
      {"format=svg&size=4000", 422, "size",
       "--size 4000: the server draws pictures of at most 2048"},
      {"format=svg&size=5000", 422, "size", "--size 5000: the pictures' size must lie between"},
      {"format=svg&pictures=1001", 422, "pictures",
       "--pictures 1001: the server draws at most 1000"},
      {"format=svg&pictures=0", 422, "pictures", "--pictures 0: a run without frames"},
      {"format=png&frame=0", 400, "frame", "frame 0: not a frame number"},
      {"format=png&frame=2x", 400, "frame", "frame 2x: not a frame number"},
      {"format=png&frame=11", 422, "frame", "frame 11: the run has frames 1 to 10"},
  };
  for (const Case& c : kCases) {
    for (const char* route : {"/api/render?", "/api/check?"}) {
      const std::string path = std::string(route) + c.query;
      const auto res = get(path);
      ASSERT_TRUE(res) << path;
      if (std::string(route) == "/api/check?") {
        // The check answers how a render would be refused.
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(
            res->body.rfind("{\"ok\":false,\"status\":" + std::to_string(c.status) +
                                ",\"parameter\":\"" + c.parameter + "\",\"message\":\"" + c.message,
                            0),
            0u)
            << path << ": " << res->body;
        continue;
      }
      EXPECT_EQ(res->status, c.status) << path << ": " << res->body;
      EXPECT_TRUE(isOneLine(res->body)) << path << ": " << res->body;
      EXPECT_EQ(res->body.rfind(c.message, 0), 0u) << path << ": " << res->body;
      EXPECT_EQ(res->get_header_value("X-Tarvolk-Parameter"), c.parameter) << path;
    }
  }
  const auto escaped = get("/api/render?format=svg&%0Ayaw=1");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->body, "unknown parameter '\\nyaw'\n");
  EXPECT_EQ(renderer.calls(), 0) << "a refused request draws nothing";
  expectStillServing("after the refusals");
}

TEST_F(PreviewServerTest, MethodsOtherThanGetAndHeadAre405) {
  const char* kMethods[] = {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"};
  const char* kPaths[] = {"/", "/api/render?format=svg", "/nowhere"};
  for (const char* method : kMethods) {
    for (const char* path : kPaths) {
      const std::string context = std::string(method) + " " + path;
      const RawAnswer answer = rawExchange(
          port,
          std::string(method) + " " + path +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
          3s);
      EXPECT_EQ(answer.status(), 405) << context << ": " << answer.bytes.substr(0, 200);
      EXPECT_NE(answer.bytes.find("Allow: GET, HEAD\r\n"), std::string::npos) << context;
      EXPECT_TRUE(isOneLine(answer.body())) << context << ": " << answer.body();
    }
  }
  // A method HTTP does not define is one more method the server does not answer.
  const RawAnswer brew = rawExchange(port, "BREW / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 3s);
  EXPECT_EQ(brew.status(), 405) << brew.bytes;
  EXPECT_NE(brew.bytes.find("Allow: GET, HEAD\r\n"), std::string::npos) << brew.bytes;
  EXPECT_TRUE(brew.closedByPeer);
  EXPECT_EQ(renderer.calls(), 0);
  const RawAnswer head = rawExchange(
      port, "HEAD /api/render?format=svg HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
      3s);
  EXPECT_EQ(head.status(), 200) << head.bytes;
  EXPECT_EQ(head.body(), "") << "HEAD answers without a body";
  expectStillServing("after the other methods");
}

TEST_F(PreviewServerTest, PathsOutsideTheRoutesAre404) {
  const char* kPaths[] = {
      "/nowhere",
      "/../../../../etc/passwd",
      "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "/page.js/../../../etc/passwd",
      "//etc/passwd",
      "/api/render/../../etc/passwd",
      "/api/../../etc/shadow",
      "/..%2f..%2f..%2fetc%2fpasswd",
      "/index.html%00.js",
      "/src/serve/page/page.js",
      "/api",
      "/api/",
      "/api/render/extra",
      "/page.js.map",
  };
  for (const char* path : kPaths) {
    const RawAnswer answer = rawExchange(
        port,
        std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        3s);
    EXPECT_GE(answer.status(), 400) << path;
    EXPECT_LT(answer.status(), 500) << path;
    EXPECT_EQ(answer.status(), 404) << path << ": " << answer.bytes.substr(0, 200);
    EXPECT_EQ(answer.body().find("root:"), std::string::npos) << path;
    EXPECT_TRUE(isOneLine(answer.body())) << path << ": " << answer.body();
  }
  expectStillServing("after the paths");
}

TEST_F(PreviewServerTest, OnTheLoopbackOnlyLoopbackNamesAreAnswered) {
  struct Case {
    std::string host;  // the Host header's line, empty for none
    int status;
  };
  const std::string p = std::to_string(port);
  const Case kCases[] = {
      {"Host: 127.0.0.1:" + p, 200},
      {"Host: 127.0.0.1", 200},
      {"Host: localhost:" + p, 200},
      {"Host: [::1]:" + p, 200},
      {"Host: 127.1.2.3:" + p, 200},
      // A name is the same name in any case and with the root's dot at its end.
      {"Host: LOCALHOST", 200},
      {"Host: LocalHost:" + p, 200},
      {"Host: localhost.:" + p, 200},
      {"Host: 127.0.0.1.:" + p, 200},
      {"Host: 127.255.255.255", 200},
      // Four decimal octets, no more and no fewer, none past 255.
      {"Host: 127.1.evil.example:" + p, 421},
      {"Host: 127.1:" + p, 421},
      {"Host: 127.0.0.1.2", 421},
      {"Host: 127.0.0.256", 421},
      {"Host: 127.0.0.:" + p, 421},
      {"Host: 127..0.1", 421},
      {"Host: 1270.0.0.1", 421},
      {"Host: localhost..", 421},
      // A page of another site whose name was made to resolve to the loopback.
      {"Host: evil.example:" + p, 421},
      {"Host: 127.0.0.1.evil.example:" + p, 421},
      {"Host: localhost.evil.example", 421},
      {"Host: 0.0.0.0:" + p, 421},
      {"", 421},
  };
  for (const Case& c : kCases) {
    const RawAnswer answer = rawExchange(
        port, "GET /api/parameters HTTP/1.1\r\n" + (c.host.empty() ? "" : c.host + "\r\n") + "\r\n",
        3s);
    EXPECT_EQ(answer.status(), c.status) << c.host << ": " << answer.bytes.substr(0, 200);
    if (c.status != 200) {
      EXPECT_TRUE(isOneLine(answer.body())) << c.host << ": " << answer.body();
    }
  }
}

TEST_F(PreviewServerTest, OversizedRequestsAreRefusedAndTheServerGoesOn) {
  struct Case {
    const char* what;
    std::string request;
    int status;  // 0: the connection may be closed without an answer
  };
  const std::string longQuery = "/api/render?yaw=" + std::string(9000, '1');
  const Case kCases[] = {
      {"a request line past 8192 bytes",
       "GET " + longQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414},
      {"a very long request line",
       "GET /api/render?yaw=" + std::string(200000, '1') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       0},
      {"a header line past 8192 bytes",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", 400},
      {"headers past the request's bound",
       [] {
         std::string r = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
         for (int i = 0; i < 2000; ++i) r += "X-Header-" + std::to_string(i) + ": value\r\n";
         return r + "\r\n";
       }(),
       0},
      {"a body on a GET", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n",
       400},
      {"a chunked body on a GET",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
       "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       400},
      {"a POST with a large body",
       "POST /api/render HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n" +
           std::string(100000, 'x'),
       405},
      // A line the HTTP library cannot read as a request: it closes the connection unanswered.
      {"a malformed request line", "GARBAGE\r\n\r\n", 0},
      {"a request line without a version", "GET /\r\n\r\n", 400},
  };
  for (const Case& c : kCases) {
    const RawAnswer answer = rawExchange(port, c.request, 5s);
    EXPECT_TRUE(answer.connected) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(answer.status(), c.status) << c.what << ": " << answer.bytes.substr(0, 200);
    } else {
      EXPECT_NE(answer.status(), 200) << c.what << ": " << answer.bytes.substr(0, 200);
    }
    if (answer.status() != 0) {
      EXPECT_GE(answer.status(), 400) << c.what;
      EXPECT_LT(answer.status(), 500) << c.what;
    }
    EXPECT_TRUE(answer.closedByPeer) << c.what << ": the server keeps the connection";
    EXPECT_LT(answer.elapsed, 4s) << c.what;
    expectStillServing(c.what);
  }
  EXPECT_EQ(renderer.calls(), 0);
}

TEST_F(PreviewServerTest, ASlowClientIsCutOffWhileOthersAreServed) {
  // One byte every 150 ms: the request would take seconds, the bound is 0.7 s.
  std::atomic<bool> done{false};
  RawAnswer slow;
  std::thread dripper([&] {
    slow = test_support::dripExchange(
        port, "GET /api/parameters HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: aaaaaaaa\r\n\r\n",
        150ms, 5s);
    done = true;
  });
  std::this_thread::sleep_for(200ms);
  expectStillServing("while a client drips its request");
  dripper.join();
  EXPECT_TRUE(slow.closedByPeer);
  EXPECT_NE(slow.status(), 200) << slow.bytes;
  EXPECT_LT(slow.elapsed, 2500ms);
  EXPECT_GE(slow.elapsed, 600ms) << "cut off before its time";
}

TEST_F(PreviewServerTest, AnIdleConnectionIsClosed) {
  const RawAnswer silent = rawExchange(port, "", 5s);
  EXPECT_TRUE(silent.connected);
  EXPECT_TRUE(silent.closedByPeer);
  EXPECT_EQ(silent.bytes, "");
  EXPECT_LT(silent.elapsed, 2s);
  // A connection that stays open after an answer is closed as well.
  const RawAnswer kept = rawExchange(port, "GET /page.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 5s);
  EXPECT_EQ(kept.status(), 200);
  EXPECT_TRUE(kept.closedByPeer);
  EXPECT_LT(kept.elapsed, 2s);
}

TEST_F(PreviewServerTest, AClientThatTakesNoBytesIsCutOff) {
  // The answer fills the socket's buffers, then the server waits for room: 0.4 s at most.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const timeval bound{5, 0};  // a server that never gives up would keep the test waiting
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request =
      "GET /api/render?format=png&frame=7 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::this_thread::sleep_for(1500ms);
  expectStillServing("while a client takes no bytes");
  std::size_t received = 0;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
    received += static_cast<std::size_t>(n);
  ::close(sock);
  EXPECT_GT(received, 0u);
  EXPECT_LT(received, kLargeAnswerBytes) << "the whole answer waited for the client";
}

TEST_F(PreviewServerTest, RendersBeyondTheSlotsAndWaitingPlacesAre503) {
  // Two slots and one waiting place: the fourth render is turned away at once.
  renderer.hold();
  std::vector<int> statuses(3, 0);
  std::vector<std::thread> clients;
  ClientsGuard guard(renderer, clients);
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([&, i] {
      const auto res = get("/api/render?format=svg&yaw=" + std::to_string(i));
      statuses[static_cast<std::size_t>(i)] = res ? res->status : -1;
    });
    if (i < 2) {
      ASSERT_TRUE(renderer.waitInside(i + 1)) << "render " << i << " did not start";
    }
  }
  ASSERT_TRUE(eventually([&] { return server_->rendersWaiting() == 1; }))
      << "the third render did not take the waiting place";
  EXPECT_EQ(renderer.inside(), 2);
  const auto start = std::chrono::steady_clock::now();
  const auto turnedAway = get("/api/render?format=svg&yaw=9");
  ASSERT_TRUE(turnedAway);
  EXPECT_EQ(turnedAway->status, 503) << turnedAway->body;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a 503 must not wait";
  EXPECT_EQ(turnedAway->get_header_value("Retry-After"), "1");
  EXPECT_EQ(
      turnedAway->body,
      "the server is busy: every render slot (2) and waiting place (1) is taken; try again\n");
  // Checks and the page do not take a render slot.
  expectStillServing("with every render slot taken");
  EXPECT_EQ(get("/api/check?yaw=1")->status, 200);
  guard.joinAll();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(statuses[static_cast<std::size_t>(i)], 200) << "render " << i;
  EXPECT_EQ(get("/api/render?format=svg")->status, 200) << "slots are given back";
  EXPECT_EQ(renderer.calls(), 4);
}

TEST_F(PreviewServerTest, EncodedRendersHaveSlotsOfTheirOwnWithinTheRenderSlots) {
  // Two render slots, one of them for the encoded formats, one waiting place of each kind.
  ServeLimits limits = quickLimits();
  limits.maxEncodedRendersAtOnce = 1;
  start(limits);
  renderer.hold();
  std::vector<int> statuses(3, 0);
  std::vector<std::thread> clients;
  ClientsGuard guard(renderer, clients);
  const char* kQueries[] = {"format=mp4", "format=webm", "format=svg"};
  const auto ask = [&](int i) {
    clients.emplace_back([&, i] {
      const auto res = get(std::string("/api/render?") + kQueries[i]);
      statuses[static_cast<std::size_t>(i)] = res ? res->status : -1;
    });
  };
  ask(0);
  ASSERT_TRUE(renderer.waitInside(1)) << "the mp4 did not start";
  // The webm waits for the mp4's slot, not taking the free render slot.
  ask(1);
  ASSERT_TRUE(eventually([&] { return server_->rendersWaiting() == 1; }))
      << "the webm did not wait";
  EXPECT_EQ(renderer.inside(), 1) << "a second encoded render ran";
  // The svg takes the free slot beside the mp4.
  ask(2);
  ASSERT_TRUE(renderer.waitInside(2)) << "the svg did not start beside the mp4";
  EXPECT_EQ(renderer.inside(), 2);
  EXPECT_EQ(server_->rendersWaiting(), 1) << "the webm still waits";
  const auto turnedAway = get("/api/render?format=webp");
  ASSERT_TRUE(turnedAway);
  EXPECT_EQ(turnedAway->status, 503) << turnedAway->body;
  EXPECT_EQ(turnedAway->body,
            "the server is busy: every slot for the renders of webp, mp4 and webm (1) and "
            "waiting place (1) is taken; try again\n");
  guard.joinAll();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(statuses[static_cast<std::size_t>(i)], 200) << kQueries[i];
  EXPECT_EQ(renderer.calls(), 3);
}

TEST_F(PreviewServerTest, TheSameSettingsAreDrawnOnce) {
  // Asked for at once and again later, in any order of the query: one render.
  renderer.hold();
  std::vector<std::thread> clients;
  std::vector<std::string> bodies(6);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    clients.emplace_back([&, i] {
      const auto res =
          get(i % 2 == 0 ? "/api/render?format=gif&yaw=5" : "/api/render?yaw=5&format=gif");
      bodies[i] = res ? res->body : "no answer";
    });
  }
  ASSERT_TRUE(renderer.waitInside(1));
  std::this_thread::sleep_for(200ms);
  renderer.release();
  for (std::thread& t : clients) t.join();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(bodies[i], "drawn: tarvolk --yaw 5 --pictures 10 --pins 16 --format gif frame 0")
        << "client " << i;
  }
  EXPECT_EQ(get("/api/render?format=gif&yaw=5&download=1")->status, 200);
  EXPECT_EQ(renderer.calls(), 1);
  // Another frame, another format or another value is another render.
  get("/api/render?format=svg&yaw=5");
  get("/api/render?format=gif&yaw=5.0");
  EXPECT_EQ(renderer.calls(), 3);
}

TEST_F(PreviewServerTest, ARenderersRefusalIsPassedOn) {
  renderer.problem = RequestProblem{413, "", "the answer would be larger than 64 MiB"};
  const auto res = get("/api/render?format=gif");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, "the answer would be larger than 64 MiB\n");
}

TEST_F(PreviewServerTest, OneConnectionCarriesManyRequests) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  for (int i = 0; i < 20; ++i) {
    const auto res = client.Get(("/api/render?format=svg&yaw=" + std::to_string(i)).c_str());
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->status, 200) << "request " << i;
    EXPECT_EQ(res->body, "drawn: tarvolk --yaw " + std::to_string(i) +
                             " --pictures 10 --pins 16 --format svg frame 0")
        << "request " << i;
  }
}

TEST_F(PreviewServerTest, StopEndsOpenConnectionsSoon) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  ASSERT_TRUE(client.Get("/page.css"));
  const auto start = std::chrono::steady_clock::now();
  server_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  const RawAnswer after = rawExchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1s);
  EXPECT_FALSE(after.connected && after.status() != 0) << "a stopped server answered";
}

// The header every browser sends with every request.
constexpr const char* kBrowserEncodings = "gzip, deflate, br, zstd";

TEST_F(PreviewServerTest, AnswersAreSentUncompressed) {
  // On the loopback compression costs far more time than the bytes it saves.
  const char* kPaths[] = {"/api/render?format=svg&yaw=3", "/api/parameters", "/page.js", "/"};
  for (const char* path : kPaths) {
    httplib::Client client("127.0.0.1", port);
    const auto res = client.Get(path, {{"Accept-Encoding", kBrowserEncodings}});
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_FALSE(res->has_header("Content-Encoding"))
        << path << ": " << res->get_header_value("Content-Encoding");
  }
  httplib::Client client("127.0.0.1", port);
  const auto svg =
      client.Get("/api/render?format=svg&yaw=3", {{"Accept-Encoding", kBrowserEncodings}});
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->body, "drawn: tarvolk --yaw 3 --pictures 10 --pins 16 --format svg frame 0");
}

TEST_F(PreviewServerTest, RequestsAreReadStrictly) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    bool body;  // the answer carries the route's body
  };
  const std::string host = "Host: 127.0.0.1\r\nConnection: close\r\n";
  const std::string p = std::to_string(port);
  const Case kCases[] = {
      {"two Content-Lengths",
       "GET /api/parameters HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n",
       400, false},
      {"two differing Content-Lengths",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\nContent-Length: 0\r\n\r\nhello", 400,
       false},
      {"Transfer-Encoding on a GET",
       "GET /api/parameters HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n", 400, false},
      {"a header name with a space",
       "GET /api/parameters HTTP/1.1\r\n" + host + "Bad Name: x\r\n\r\n", 400, false},
      {"a space before the colon", "GET /api/parameters HTTP/1.1\r\n" + host + "X-Name : x\r\n\r\n",
       400, false},
      {"a control byte in a header name",
       "GET /api/parameters HTTP/1.1\r\n" + host + "X\x01Name: x\r\n\r\n", 400, false},
      {"a header line without a colon",
       "GET /api/parameters HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", 400, false},
      {"Content-Length: 0 on a GET",
       "GET /api/parameters HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 200, true},
      // Any target but the routes' paths is 404, the absolute form as well.
      {"an absolute-form target", "GET http://127.0.0.1:" + p + "/ HTTP/1.1\r\n" + host + "\r\n",
       404, false},
  };
  for (const Case& c : kCases) {
    const RawAnswer answer = rawExchange(port, c.request, 3s);
    EXPECT_EQ(answer.status(), c.status) << c.what << ": " << answer.bytes.substr(0, 200);
    if (c.body) {
      EXPECT_EQ(answer.body(), get("/api/parameters")->body) << c.what;
    } else {
      EXPECT_TRUE(answer.closedByPeer) << c.what;
    }
    expectStillServing(c.what);
  }
  EXPECT_EQ(renderer.calls(), 0);
}

TEST_F(PreviewServerTest, HeadAnswersAsGetWithoutTheBody) {
  for (const char* path : {"/api/render?format=svg&yaw=4", "/api/parameters", "/page.css"}) {
    const auto got = get(path);
    ASSERT_TRUE(got) << path;
    const RawAnswer head = rawExchange(
        port,
        std::string("HEAD ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        3s);
    EXPECT_EQ(head.status(), 200) << path;
    EXPECT_EQ(head.body(), "") << path;
    EXPECT_NE(head.bytes.find("Content-Length: " + std::to_string(got->body.size()) + "\r\n"),
              std::string::npos)
        << path << ": " << head.bytes;
    EXPECT_NE(head.bytes.find("Content-Type: " + got->get_header_value("Content-Type") + "\r\n"),
              std::string::npos)
        << path;
  }
}

TEST_F(PreviewServerTest, RangeIsIgnoredOnRenders) {
  // A render is answered whole: 200 and every byte, whatever part a client asks for.
  httplib::Client client("127.0.0.1", port);
  const auto res = client.Get("/api/render?format=svg&yaw=6", {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->has_header("Content-Range")) << res->get_header_value("Content-Range");
  EXPECT_EQ(res->body, "drawn: tarvolk --yaw 6 --pictures 10 --pins 16 --format svg frame 0");
}

TEST_F(PreviewServerTest, RendersRefuseRequestsFromOtherOrigins) {
  struct Case {
    const char* path;
    std::string headers;
    int status;
  };
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  const Case kCases[] = {
      {"/api/render?format=svg", "Origin: http://evil.example\r\n", 403},
      {"/api/render?format=gif&download=1", "Origin: http://evil.example\r\n", 403},
      {"/api/render?format=svg", "Origin: null\r\n", 403},
      {"/api/render?format=svg", "Origin: http://127.0.0.1:1\r\n", 403},
      {"/api/render?format=svg", "Sec-Fetch-Site: cross-site\r\n", 403},
      {"/api/render?format=svg", "Origin: " + own + "\r\nSec-Fetch-Site: cross-site\r\n", 403},
      {"/api/render?format=svg", "Origin: " + own + "\r\n", 200},
      {"/api/render?format=svg", "Sec-Fetch-Site: same-origin\r\n", 200},
      {"/api/render?format=svg", "Sec-Fetch-Site: none\r\n", 200},
      // The page and the description stay readable.
      {"/", "Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n", 200},
      {"/api/parameters", "Origin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n", 200},
  };
  for (const Case& c : kCases) {
    const std::string context = std::string(c.path) + " with " + c.headers;
    const RawAnswer answer = rawExchange(
        port,
        std::string("GET ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\n" + c.headers + "Connection: close\r\n\r\n",
        3s);
    EXPECT_EQ(answer.status(), c.status) << context << answer.bytes.substr(0, 200);
    if (c.status == 403) {
      EXPECT_TRUE(isOneLine(answer.body())) << context << answer.body();
    }
  }
  EXPECT_EQ(renderer.calls(), 1)
      << "the renders allowed, all of one setting, draw once; the refused none";
}

TEST_F(PreviewServerTest, TricklingConnectionsDoNotDelayOthers) {
  // The bounds as the program has them: a trickling request may take 10 s.
  ServeLimits limits;
  limits.maxRendersAtOnce = 2;
  start(limits);
  constexpr int kTricklers = 200;
  const std::string request = "GET /api/parameters HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::vector<int> socks;
  for (int i = 0; i < kTricklers; ++i) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    socks.push_back(sock);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t at = 0; !done && at < request.size(); ++at) {
      for (const int sock : socks) ::send(sock, request.data() + at, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto res = get("/api/parameters");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->status, 200) << "request " << i;
    EXPECT_LT(took, 1s) << "request " << i << " waited for the trickling connections";
  }
  done = true;
  trickle.join();
  for (const int sock : socks) ::close(sock);
}

}  // namespace
}  // namespace tarvolk
