// The preview server: the page, the description of the settings, and the renders, over
// HTTP on one address. Routes (GET, and HEAD for the same; every other method 405):
//   /                 the page (also /index.html), /page.js, /page.css, the icon
//   /api/parameters   the settings as JSON (describeAsJson)
//   /api/check?...    a preview's settings checked, as JSON: {"ok": true, "commandLine":
//                     "tarvolk ...", "config": "...", "frames": 10, "file": "<name>",
//                     "values": {"body-length": "10", ...}} (settledValuesJson)
//                     or {"ok": false, "status": 422, "parameter": "yaw", "message": "..."},
//                     the status and line a render of them is refused with
//   /api/render?...   the preview drawn: format=F, an animation format (the animation), or
//                     a format of a file per frame with frame=K (one frame file) or without
//                     it (every frame file as one tar archive); download=1 answers as a
//                     file to save.
// Any other path is 404. On a loopback address a request must name the server by a loopback
// name in its Host header (127.0.0.1, localhost, [::1], with the port), else 421: a web page
// from elsewhere that had its name resolve to the loopback cannot read the answers. A render
// asked for by another origin (an Origin header other than "http://" and the Host, or
// Sec-Fetch-Site: cross-site) is 403: another site's page cannot make the server draw. Every
// refusal is a 4xx (5xx when the server is busy or the drawing failed) with one line of
// text, and the server goes on. Answers are never compressed. It reads no file and writes
// none. The HTTP itself, and the bounds on connections, are HttpServer's (http_server.hpp).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "serve/parameter_description.hpp"
#include "serve/renderer.hpp"
#include "serve/serve_limits.hpp"

namespace tarvolk {

// True for the names of this machine's loopback: localhost, [::1] (or ::1) and the IPv4
// literals 127.a.b.c (four decimal numbers to 255), a name in any case and with one trailing
// dot (LOCALHOST, localhost.), not for a name that merely starts so (127.0.0.1.example,
// 127.1.evil.example). A page from
// elsewhere that had its name resolve to the loopback (DNS rebinding) still sends its name.
bool isLoopbackName(std::string_view host);

class PreviewServer {
 public:
  // The description and renderer must outlive the server.
  PreviewServer(const ServeLimits& limits, const ParameterDescription& description,
                Renderer& renderer);
  // Stops the server when it still runs.
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Listens on host:port (port 0: a free port the system picks) and serves on threads of
  // its own until stop. False, with the system's reason in error, when the address cannot
  // be bound. Precondition: not started yet.
  bool start(const std::string& host, int port, std::string& error);

  // The port listened on, after a successful start.
  int port() const;

  // For checks: the renders waiting now for a slot, of either kind.
  int rendersWaiting() const;

  // Stops listening, lets the renders under way finish, closes every connection and joins
  // the server's threads. Does nothing when not running.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarvolk
