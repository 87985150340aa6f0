#include "serve/serve_command.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/exit_status.hpp"
#include "run/console.hpp"
#include "serve/parameter_description.hpp"
#include "serve/pipeline_renderer.hpp"
#include "serve/preview_server.hpp"

namespace tarvolk {

namespace {

std::string addressProblem(std::string_view text) {
  return std::string(kServeOption) + " " + std::string(text) +
         ": not [ADDRESS:]PORT with a port from 0 to 65535";
}

// The signals that end the server, blocked in the calling thread (and so in every thread
// it starts afterwards) so that sigwait takes them.
sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

std::variant<ServeAddress, std::string> readServeAddress(std::string_view text) {
  ServeAddress address{kDefaultServeHost, 0};
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("]:");
    // Position 1 means empty brackets, as in "[]:80". For "[::1]:8080" the "]:" is at 4, so the
    // host is the 3 characters from 1 and the port starts at 6.
    if (close == std::string_view::npos || close == 1) return addressProblem(text);
    address.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    // The split is at the last colon, so "::1:8080" leaves the host "::1"; a colon still in the
    // host means an IPv6 address without brackets, which is refused as ambiguous.
    if (address.host.empty() || address.host.find(':') != std::string::npos) {
      return addressProblem(text);
    }
  }
  int value = -1;
  const auto result = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is no digit, so "80x" reads 80 and only the end
  // pointer shows the rest. A number too large for an int sets ec, and "-1" parses but fails the
  // range.
  if (port.empty() || result.ec != std::errc() || result.ptr != port.data() + port.size() ||
      value < 0 || value > 65535) {
    return addressProblem(text);
  }
  address.port = value;
  return address;
}

std::string serveUrl(const std::string& host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

namespace {

// True for the addresses that stand for every address of the machine.
bool isEveryAddress(const std::string& host) {
  return host == "0.0.0.0" || host == "::" || host == "0:0:0:0:0:0:0:0";
}

// Prints the address to open (and, on stderr, that the server can be reached from other
// machines when it can, and that it then checks no Host name); false after reporting a
// standard output that cannot be written.
bool announce(Console& console, std::string_view addressText, const ServeAddress& address,
              int port) {
  const std::string given(addressText);
  if (isEveryAddress(address.host)) {
    std::fprintf(console.err,
                 "tarvolk: --serve %s: listening on every address of this machine: any host "
                 "that reaches it may connect, and the Host check is off\n",
                 given.c_str());
  } else if (!isLoopbackName(address.host)) {
    std::fprintf(console.err,
                 "tarvolk: --serve %s: listening beyond this machine: whoever reaches "
                 "%s can use the server, and the Host check is off\n",
                 given.c_str(), address.host.c_str());
  }
  std::fprintf(console.out, "  preview: %s  (Ctrl-C ends the server)\n",
               serveUrl(address.host, port).c_str());
  if (std::fflush(console.out) == 0 && !std::ferror(console.out)) return true;
  const int cause = errno != 0 ? errno : EIO;
  reportError(console, "cannot write standard output: %s", std::strerror(cause));
  return false;
}

}  // namespace

int runServeCommand(std::string_view addressText, Console& console, const ServeLimits& limits) {
  const auto read = readServeAddress(addressText);
  if (const auto* problem = std::get_if<std::string>(&read)) {
    reportUsageError(console, *problem);
    return kExitUsage;
  }
  const ServeAddress& address = std::get<ServeAddress>(read);

  // Every thread the server starts inherits the block, so only sigwait takes the signals.
  const sigset_t signals = endingSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  PipelineRenderer renderer;
  ServeLimits bounded = limits;
  bounded.maxRendersAtOnce = std::min(rendersAtOnce(limits), PipelineRenderer::kMaxRendersAtOnce);
  PreviewServer server(bounded, previewParameters(), renderer);
  std::string error;
  if (!server.start(address.host, address.port, error)) {
    reportError(console, "--serve %s: cannot listen there: %s", std::string(addressText).c_str(),
                error.c_str());
    return kExitFailure;
  }
  if (!announce(console, addressText, address, server.port())) {
    server.stop();
    return kExitFailure;
  }
  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  server.stop();
  return kExitSuccess;
}

}  // namespace tarvolk
