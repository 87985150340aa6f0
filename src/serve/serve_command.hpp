// `tarvolk --serve [ADDRESS:]PORT`: the preview server as the program runs it. It listens
// on 127.0.0.1 unless an address is given, prints the address to open on standard output,
// and serves until SIGINT, SIGTERM or SIGHUP, which end it cleanly (exit status 0).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "run/console.hpp"
#include "serve/serve_limits.hpp"

namespace tarvolk {

inline constexpr const char* kDefaultServeHost = "127.0.0.1";
// The one option that main reads before the others: it hands such a command line to
// runServeCommand. Its option row (cli/option_rows.hpp) gives it its place in --help, the
// completion scripts and the manual page's check; a parse of the rows refuses it.
inline constexpr const char* kServeOption = "--serve";

struct ServeAddress {
  std::string host;  // an IPv4 or IPv6 address or a host name, without brackets
  int port = 0;      // 0: a free port the system picks
};

// Reads "PORT", "ADDRESS:PORT" or "[IPV6]:PORT" (port 0 to 65535); the usage error's text
// otherwise, e.g. "--serve 80x: not [ADDRESS:]PORT with a port from 0 to 65535".
std::variant<ServeAddress, std::string> readServeAddress(std::string_view text);

// The address to open in a browser: "http://127.0.0.1:8080/", "http://[::1]:8080/".
std::string serveUrl(const std::string& host, int port);

// True when the arguments ask for the server: one of them is --serve or --serve=...
bool asksForServer(int argc, const char* const* argv);

// Runs `tarvolk --serve ADDRESS`, the only option it takes, on the console and returns the
// exit status: 2 for a usage error, 1 when the address cannot be bound or standard output
// cannot be written, 0 after a signal ended the server. Blocks SIGINT, SIGTERM and SIGHUP
// in every thread and waits for them on this one; SIGPIPE is ignored.
int runServeCommand(int argc, const char* const* argv, Console& console,
                    const ServeLimits& limits = {});

}  // namespace tarvolk
