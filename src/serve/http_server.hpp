// The HTTP layer under the preview's routes: one address, every request read and bounded
// here (ServeLimits) and handed to a handler as a plain record, its answer a plain record
// too. Built on GNU libmicrohttpd, whose header no other unit includes. The library's one
// polling thread reads and writes every connection, so an idle or slow client costs a
// socket, not a thread; a request whose answer takes time (a render) is answered on a
// thread of this layer's own while its connection is suspended, so it holds up no other.
//
// Refused here, before the handler sees the request (one line of text, connection closed):
// two Content-Length headers or a header name that is not a token (400), a header line
// longer than kMaxHeaderLineBytes (400), a target longer than kMaxTargetBytes (414), a
// request whose line and headers hold more than limits.maxRequestBytes (431), a request
// that takes time when every answering thread is taken (503). The library itself refuses
// what it cannot read (a malformed request line, headers beyond its memory) with a short
// answer of its own. Answers are sent as they are: never compressed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/serve_limits.hpp"

namespace tarvolk {

// The longest request target (path and query) and header line the server reads.
inline constexpr std::size_t kMaxTargetBytes = 8192;
inline constexpr std::size_t kMaxHeaderLineBytes = 8192;

// Names and values, in the order they came.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent: "GET", "HEAD", "BREW"
  std::string target;  // as sent: "/api/render?yaw=30"
  std::string path;    // the target's path, percent-decoded: "/api/render"
  HttpFields query;    // the query's items, percent-decoded, '+' a space
  HttpFields headers;  // every header line, one sent twice twice
};

// The value of the first header of that name (compared without case); empty when none.
std::string headerValue(const HttpRequest& request, std::string_view name);
// How many headers of that name the request holds.
int headerCount(const HttpRequest& request, std::string_view name);

struct HttpAnswer {
  int status = 200;
  HttpFields headers;
  std::shared_ptr<const std::string> body;  // null: no body
  bool close = false;                       // end the connection after this answer
};

// Set by the server when the client's connection closed before its answer was sent: the
// work for that answer may stop, nobody takes it.
using ClientGone = std::atomic<bool>;

struct HttpHandler {
  // True for a request whose answer may take long: answered on a thread of the server's
  // own (at most connectionThreads(limits) at once), with its connection watched so that
  // ClientGone is set when the client leaves.
  std::function<bool(const HttpRequest&)> takesTime;
  // The answer: on the polling thread for the others, which must be quick. Called from
  // many threads at once.
  std::function<HttpAnswer(const HttpRequest&, const ClientGone&)> answer;
};

// The query of a target's part after '?': items split at '&', key and value at the first
// '=', both percent-decoded ('+' a space, a malformed escape kept as it stands).
HttpFields queryOf(std::string_view query);
// The path percent-decoded ('+' stays).
std::string decodedPath(std::string_view path);

class HttpServer {
 public:
  HttpServer(const ServeLimits& limits, HttpHandler handler);
  // Stops the server when it still runs.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on host:port (port 0: a free port the system picks; no other socket may listen
  // there beside it) and serves until stop. False, with the system's reason in error
  // ("Address already in use"), when the address cannot be bound. Precondition: not
  // started yet.
  bool start(const std::string& host, int port, std::string& error);

  // The port listened on, after a successful start.
  int port() const;

  // Stops listening, waits for the answers that take time, closes every connection and
  // joins the server's threads. Does nothing when not running.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarvolk
