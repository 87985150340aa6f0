// A load test of the preview server on the loopback: many clients at once, each sending a
// bounded number of requests of mixed formats and settings over one kept-alive connection,
// every answer compared with the bytes the command line writes for the same settings.
//   serve_load [--clients N] [--requests N] [--max-rss-mib N] [--deadline-s N] [--cache-mib N]
//              [--renders N]
// The server is `tarvolk --serve` in a child process; with --cache-mib it runs inside this
// program instead, with a render cache of that size (0: every request is drawn anew), and
// the memory reported is then this whole process's, and --renders sets its renders at once. Prints
// the count of correct, wrong and lost answers, the latency percentiles of each kind of request and
// the server's peak memory; exits 0 only when every answer came and was right, the run ended within
// its deadline and the memory stayed below the bound (0: no bound). The numbers it prints are for
// bench/, not for judging a test run.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/parameter_description.hpp"
#include "serve/pipeline_renderer.hpp"
#include "serve/preview_server.hpp"
#include "support/run_program.hpp"
#include "support/serve_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tarvolk::test_support::ServeProcess;
using tarvolk::test_support::TempDir;

struct Options {
  int clients = 64;
  int requests = 200;
  long maxRssMiB = 256;
  int deadlineSeconds = 240;
  int cacheMiB = -1;  // -1: the program's own server in a child process
  int renders = 0;    // renders at once of the server inside the driver; 0: as the program's
};

Options readOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--clients")
      o.clients = value;
    else if (name == "--requests")
      o.requests = value;
    else if (name == "--max-rss-mib")
      o.maxRssMiB = value;
    else if (name == "--deadline-s")
      o.deadlineSeconds = value;
    else if (name == "--cache-mib")
      o.cacheMiB = value;
    else if (name == "--renders")
      o.renders = value;
    else {
      std::fprintf(stderr, "serve_load: unknown option %s\n", name.c_str());
      std::exit(2);
    }
  }
  return o;
}

// One kind of request: its query, and the settings' command line.
struct Kind {
  std::string name;
  std::string query;
  std::vector<std::string> args;
  std::string expected;  // the answer's bytes, from the command line
};

std::vector<std::string> argsOfQuery(const std::string& query) {
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(at, end - at);
    if (item.rfind("frame=", 0) != 0) args.push_back("--" + item);
    at = end + 1;
  }
  return args;
}

std::map<std::string, std::string> commandLineFiles(const std::vector<std::string>& args) {
  TempDir dir;
  tarvolk::test_support::ProgramOptions options;
  options.workDir = dir.path();
  options.args = args;
  const auto result = tarvolk::test_support::runTarvolk(options);
  if (!result.exited || result.exitCode != 0) {
    std::fprintf(stderr, "serve_load: the command line failed: %s\n", result.err.c_str());
    std::exit(1);
  }
  std::map<std::string, std::string> files;
  for (const std::string& name : tarvolk::test_support::listDirectory(dir.path())) {
    files[name] = tarvolk::test_support::readFile(dir.file(name)).value_or("");
  }
  return files;
}

// The archive the server answers for every frame file: ustar, in frame order. Written
// here from the format's definition, so the server's own writer is not its own judge.
std::string tarOf(const std::map<std::string, std::string>& files) {
  std::string archive;
  for (const auto& [name, bytes] : files) {
    char header[512] = {};
    std::snprintf(header, 100, "%s", name.c_str());
    std::snprintf(header + 100, 8, "%07o", 0644);
    std::snprintf(header + 108, 8, "%07o", 0);
    std::snprintf(header + 116, 8, "%07o", 0);
    std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(bytes.size()));
    std::snprintf(header + 136, 12, "%011o", 0);
    header[156] = '0';
    std::snprintf(header + 257, 6, "ustar");
    header[263] = '0';
    header[264] = '0';
    unsigned sum = 8 * ' ';
    for (int i = 0; i < 512; ++i) {
      if (i < 148 || i >= 156) sum += static_cast<unsigned char>(header[i]);
    }
    std::snprintf(header + 148, 8, "%06o", sum);
    header[155] = ' ';
    archive.append(header, 512);
    archive += bytes;
    archive.append((512 - bytes.size() % 512) % 512, '\0');
  }
  return archive + std::string(1024, '\0');
}

std::string expectedAnswer(const Kind& kind) {
  const auto files = commandLineFiles(kind.args);
  const std::size_t frameAt = kind.query.find("frame=");
  if (frameAt != std::string::npos) {
    const int frame = std::atoi(kind.query.c_str() + frameAt + 6);
    auto it = files.begin();
    std::advance(it, frame - 1);
    return it->second;
  }
  if (files.size() == 1 && files.begin()->first.rfind("tarvolk.", 0) == 0) {
    return files.begin()->second;
  }
  return tarOf(files);
}

std::vector<Kind> makeKinds() {
  const std::string walking = "preset=walking&pictures=24&pins=16";
  std::vector<Kind> kinds = {
      {"walking-svg-24", walking + "&format=svg", {}, ""},
      {"walking-gif-24", walking + "&format=gif", {}, ""},
      {"default-svg-10", "pictures=10&pins=16&format=svg", {}, ""},
      {"steep-gif-240px",
       "wave-amplitude=2&yaw=-40&pitch=60&pictures=12&pins=24&format=gif&size=240",
       {},
       ""},
      {"walking-png-frame", walking + "&format=png&size=240&frame=5", {}, ""},
      {"walking-dat-frame", walking + "&format=dat&frame=3", {}, ""},
      {"walking-dat-tar", "preset=walking&pictures=10&pins=8&format=dat", {}, ""},
      {"dense-png-tar",
       "spine-density=6&wave-amplitude=-0.7&pictures=6&pins=16&format=png&size=120",
       {},
       ""},
      // The encoded formats, whose renders share two slots of their own.
      {"walking-webp-120px", walking + "&format=webp&size=120", {}, ""},
      {"walking-mp4-120px", walking + "&format=mp4&size=120&fps=25", {}, ""},
      {"hidden-webm-120px",
       "preset=walking&pictures=12&pins=12&hidden-lines=remove&format=webm&size=120",
       {},
       ""},
  };
  // Forty yaws of the walking SVG: renders, not only answers kept from before.
  for (int yaw = 0; yaw < 40; ++yaw) {
    kinds.push_back(
        {"walking-svg-yaw", walking + "&format=svg&yaw=" + std::to_string(yaw * 9), {}, ""});
  }
  for (Kind& k : kinds) {
    k.args = argsOfQuery(k.query);
    k.expected = expectedAnswer(k);
  }
  return kinds;
}

long ownPeakResidentKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(status);
  return kib;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = readOptions(argc, argv);
  const std::vector<Kind> kinds = makeKinds();
  TempDir serverDir;
  std::unique_ptr<ServeProcess> child;
  std::unique_ptr<tarvolk::PipelineRenderer> renderer;
  std::unique_ptr<tarvolk::PreviewServer> inProcess;
  int port = 0;
  if (options.cacheMiB < 0) {
    child = std::make_unique<ServeProcess>(std::vector<std::string>{"--serve", "127.0.0.1:0"},
                                           serverDir.path());
    if (!child->started()) {
      std::fprintf(stderr, "serve_load: the server did not start: %s\n",
                   child->firstLine().c_str());
      return 1;
    }
    port = child->port();
  } else {
    tarvolk::ServeLimits limits;
    limits.cacheBytes = static_cast<std::size_t>(options.cacheMiB) << 20;
    limits.maxRendersAtOnce = options.renders > 0
                                  ? options.renders
                                  : std::min(tarvolk::rendersAtOnce(limits),
                                             tarvolk::PipelineRenderer::kMaxRendersAtOnce);
    renderer = std::make_unique<tarvolk::PipelineRenderer>();
    inProcess =
        std::make_unique<tarvolk::PreviewServer>(limits, tarvolk::previewParameters(), *renderer);
    std::string error;
    if (!inProcess->start("127.0.0.1", 0, error)) {
      std::fprintf(stderr, "serve_load: the server did not start: %s\n", error.c_str());
      return 1;
    }
    port = inProcess->port();
  }
  const auto deadline = Clock::now() + std::chrono::seconds(options.deadlineSeconds);
  std::atomic<long> correct{0}, wrong{0}, lost{0};
  std::mutex latencyMutex;
  std::map<std::string, std::vector<double>> latencies;
  std::string firstProblem;
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < options.clients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      // The header every browser sends: a server that compresses answers pays for it here.
      client.set_default_headers({{"Accept-Encoding", "gzip, deflate, br, zstd"}});
      client.set_read_timeout(30, 0);
      client.set_connection_timeout(10, 0);
      std::map<std::string, std::vector<double>> mine;
      for (int i = 0; i < options.requests; ++i) {
        if (Clock::now() > deadline) {
          lost += options.requests - i;
          break;
        }
        // The eight fixed kinds in turn, every other request one of the forty yaws.
        const std::size_t fixed = 8;
        const std::size_t index = i % 2 == 0
                                      ? static_cast<std::size_t>(c + i / 2) % fixed
                                      : fixed + static_cast<std::size_t>(c * options.requests + i) %
                                                    (kinds.size() - fixed);
        const Kind& kind = kinds[index];
        const auto sent = Clock::now();
        const auto res = client.Get(("/api/render?" + kind.query).c_str());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        if (!res) {
          ++lost;
          std::lock_guard lock(latencyMutex);
          if (firstProblem.empty())
            firstProblem = kind.query + ": " + httplib::to_string(res.error());
          continue;
        }
        if (res->status != 200 || res->body != kind.expected) {
          ++wrong;
          std::lock_guard lock(latencyMutex);
          if (firstProblem.empty()) {
            firstProblem = kind.query + ": status " + std::to_string(res->status) + ", " +
                           std::to_string(res->body.size()) + " bytes: " + res->body.substr(0, 120);
          }
          continue;
        }
        ++correct;
        mine[kind.name].push_back(ms);
        mine["all"].push_back(ms);
      }
      std::lock_guard lock(latencyMutex);
      for (auto& [name, values] : mine) {
        latencies[name].insert(latencies[name].end(), values.begin(), values.end());
      }
    });
  }
  for (std::thread& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  long peakKiB = -1;
  bool stopped = true;
  if (child) {
    peakKiB = child->peakResidentKiB();
    stopped = child->stop(SIGTERM) && child->exitCode() == 0;
  } else {
    peakKiB = ownPeakResidentKiB();
    inProcess->stop();
  }
  const long total = static_cast<long>(options.clients) * options.requests;
  std::printf("serve_load: %d clients x %d requests = %ld requests in %.1f s (%.0f answers/s)\n",
              options.clients, options.requests, total, seconds,
              static_cast<double>(correct.load()) / seconds);
  std::printf("  answers: %ld correct, %ld wrong, %ld lost\n", correct.load(), wrong.load(),
              lost.load());
  if (!firstProblem.empty()) std::printf("  first problem: %s\n", firstProblem.c_str());
  for (const auto& [name, values] : latencies) {
    std::printf("  %-18s n=%-6zu p50 %7.2f ms  p90 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n",
                name.c_str(), values.size(), percentile(values, 0.5), percentile(values, 0.9),
                percentile(values, 0.99), percentile(values, 1.0));
  }
  std::printf("  %s peak memory (VmHWM): %.1f MiB\n", child ? "server" : "server and clients",
              static_cast<double>(peakKiB) / 1024);
  if (child) std::printf("  server ended on SIGTERM with status 0: %s\n", stopped ? "yes" : "no");
  bool ok = correct.load() == total && stopped && peakKiB > 0;
  if (options.maxRssMiB > 0 && peakKiB > options.maxRssMiB * 1024) {
    std::printf("  FAIL: peak memory above %ld MiB\n", options.maxRssMiB);
    ok = false;
  }
  std::printf("%s\n", ok ? "serve_load: passed" : "serve_load: FAILED");
  return ok ? 0 : 1;
}
