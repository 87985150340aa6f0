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
// The option that asks for the server, a row of the command line (cli/option_rows.hpp):
// the command line reads it into a command of kind serve, which main hands to
// runServeCommand. Its address problems name it.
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

// Runs `tarvolk --serve ADDRESS` on the console, addressText being the option's value as
// given, and returns the exit status: 2 for an address that does not read, 1 when the
// address cannot be bound or standard output cannot be written, 0 after a signal ended the
// server. Blocks SIGINT, SIGTERM and SIGHUP in every thread and waits for them on this one;
// SIGPIPE is ignored.
int runServeCommand(std::string_view addressText, Console& console, const ServeLimits& limits = {});

}  // namespace tarvolk
