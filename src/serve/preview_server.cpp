#include "serve/preview_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <thread>

#include "run/output_choice.hpp"
#include "serve/guarded_stream.hpp"
#include "serve/page_files.hpp"
#include "serve/preview_request.hpp"
#include "serve/render_cache.hpp"
#include "serve/render_limiter.hpp"

namespace tarvolk {

namespace {

// The slots of the encoded formats' renders, for the busy answer: "slot for the renders of
// a, b and c".
std::string encodedSlotName() {
  return "slot for the renders of " + formatNamesTaking(isEncoded, " and ");
}

using httplib::Request;
using httplib::Response;

// Closes a connection so that the peer still gets the answer: the kernel would reset a
// connection closed with unread bytes, and the peer could lose the answer's end. What the
// peer still sends is read and dropped, for a moment and up to a bound.
void closeGently(int sock) {
  constexpr int kDrainMilliseconds = 100;
  constexpr std::size_t kDrainBytes = 1 << 20;
  ::shutdown(sock, SHUT_WR);
  char scratch[4096];
  std::size_t drained = 0;
  pollfd p{sock, POLLIN, 0};
  while (drained < kDrainBytes) {
    if (::poll(&p, 1, kDrainMilliseconds) <= 0) break;
    const ssize_t n = ::recv(sock, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(sock);
}

constexpr int kListenBacklog = 512;

// Set while a request is answered with a refusal: its connection ends after the answer.
thread_local bool tCloseAfterAnswer = false;

// The HTTP library's server with the connections read and written through GuardedStream,
// so that the bounds on a request's bytes and time hold in every read.
class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(const ServeLimits& limits) : limits_(limits) {}

  // The library listens with a backlog of 5, too few for a crowd of clients that connect at
  // once: the kernel would drop their connections and they would try again only a second
  // later. Listening again on the bound socket takes the larger backlog.
  void widenBacklog(int backlog) { ::listen(svr_sock_, backlog); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    GuardedStream stream(sock, limits_);
    bool ok = true;
    for (int left = limits_.requestsPerConnection; left > 0; --left) {
      if (!stream.awaitRequest([this] { return is_running(); })) break;
      bool closed = false;
      tCloseAfterAnswer = false;
      ok = process_request(stream, left == 1 || !is_running(), closed, [&](Request& req) {
        stream.get_remote_ip_and_port(req.remote_addr, req.remote_port);
        stream.get_local_ip_and_port(req.local_addr, req.local_port);
      });
      if (!ok || closed || tCloseAfterAnswer) break;
    }
    closeGently(sock);
    return ok;
  }

  ServeLimits limits_;
};

// A path or key as it may stand in a one-line message: printable, at most 80 characters.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 80)) {
    const auto byte = static_cast<unsigned char>(c);
    out += (byte < 0x20 || byte >= 0x7f) ? '?' : c;
  }
  return text.size() > 80 ? out + "..." : out;
}

const char* reasonOf(int status) {
  switch (status) {
    case 400:
      return "the request is malformed";
    case 404:
      return "no such page";
    case 405:
      return "the server answers GET and HEAD only";
    case 413:
      return "the request is too large";
    case 414:
      return "the request line is longer than 8192 bytes";
    case 421:
      return "the request names another server";
    case 431:
      return "the request's headers are too large";
    case 500:
      return "the server failed";
    case 503:
      return "the server is busy";
    default:
      return "the request cannot be answered";
  }
}

void answerText(Response& res, int status, const std::string& line) {
  res.status = status;
  res.body = line + "\n";
  res.set_header("Content-Type", "text/plain; charset=utf-8");
}

// What decides an answer's bytes: the format's frame and every option, in one order.
std::string cacheKey(const CheckedPreview& preview) {
  std::string key = "frame=" + std::to_string(preview.request.frame);
  for (const std::string& argument : commandArguments(preview.request)) key += "\n" + argument;
  return key;
}

// The host of a Host header, without its port: "127.0.0.1", "[::1]", "localhost".
std::string_view hostOf(std::string_view header) {
  if (!header.empty() && header.front() == '[') return header.substr(0, header.find(']') + 1);
  return header.substr(0, header.find(':'));
}

QueryItems queryItems(const Request& req) {
  QueryItems items;
  for (const auto& [key, value] : req.params) items.emplace_back(key, value);
  return items;
}

}  // namespace

bool isLoopbackName(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // An IPv4 literal in 127.0.0.0/8, not a name that merely starts so (127.0.0.1.example).
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

struct PreviewServer::State {
  State(const ServeLimits& l, const ParameterDescription& d, Renderer& r)
      : limits(l),
        description(d),
        renderer(r),
        limiter(rendersAtOnce(l), waitingRenders(l)),
        encodedLimiter(encodedRendersAtOnce(l), waitingRenders(l)),
        cache(l.cacheBytes),
        server(l),
        parametersJson(describeAsJson(d, l)) {}

  // The whole server: connections() its threads and keep-alive, guards() the refusals
  // before any route (Host, method, body) and the one-line error answers, pageRoutes() the
  // page's files, apiRoutes() the description, the check and the render.
  void routes();
  void connections();
  void guards();
  void pageRoutes();
  void apiRoutes();
  std::variant<CheckedPreview, RequestProblem> checked(const Request& req) const;
  void answerProblem(Response& res, const RequestProblem& problem) const;
  void check(const Request& req, Response& res) const;
  void render(const Request& req, Response& res);
  // The 503 of a render turned away when all `slots` slots of its kind and the waiting
  // places are taken.
  Rendered busy(const char* slot, int slots) const;

  ServeLimits limits;
  const ParameterDescription& description;
  Renderer& renderer;
  RenderLimiter limiter;
  RenderLimiter encodedLimiter;  // taken before limiter by the renders of encoded formats
  RenderCache cache;
  GuardedServer server;
  std::string parametersJson;
  std::thread listener;
  std::atomic<bool> listenEnded{false};
  int port = 0;
  // Listening on a loopback address: requests must name the host as one (Host header).
  bool loopbackOnly = false;
};

std::variant<CheckedPreview, RequestProblem> PreviewServer::State::checked(
    const Request& req) const {
  auto request = readPreviewRequest(queryItems(req), description);
  if (auto* problem = std::get_if<RequestProblem>(&request)) return *problem;
  return checkPreview(std::get<PreviewRequest>(request), description, limits);
}

void PreviewServer::State::answerProblem(Response& res, const RequestProblem& problem) const {
  answerText(res, problem.status, problem.message);
  if (!problem.parameter.empty()) res.set_header("X-Tarvolk-Parameter", problem.parameter);
}

void PreviewServer::State::check(const Request& req, Response& res) const {
  const auto result = checked(req);
  res.set_header("Cache-Control", "no-store");
  if (const auto* problem = std::get_if<RequestProblem>(&result)) {
    // The check itself succeeded: its answer is that the settings are refused, and how a
    // render of them would be.
    res.set_content("{\"ok\":false,\"status\":" + std::to_string(problem->status) +
                        ",\"parameter\":" + jsonString(problem->parameter) +
                        ",\"message\":" + jsonString(problem->message) + "}",
                    "application/json");
    return;
  }
  const CheckedPreview& preview = std::get<CheckedPreview>(result);
  res.set_content("{\"ok\":true,\"commandLine\":" + jsonString(commandLineText(preview.request)) +
                      ",\"config\":" + jsonString(configFileText(preview.request)) +
                      ",\"frames\":" + std::to_string(preview.command.parameters.frameCount) +
                      ",\"file\":" + jsonString(answerFile(preview).name) +
                      ",\"values\":" + settledValuesJson(description, preview.command) + "}",
                  "application/json");
}

Rendered PreviewServer::State::busy(const char* slot, int slots) const {
  return {"", RequestProblem{503, "",
                             std::string("the server is busy: every ") + slot + " (" +
                                 std::to_string(slots) + ") and waiting place (" +
                                 std::to_string(waitingRenders(limits)) + ") is taken; try again"}};
}

void PreviewServer::State::render(const Request& req, Response& res) {
  const auto result = checked(req);
  res.set_header("Cache-Control", "no-store");
  if (const auto* problem = std::get_if<RequestProblem>(&result)) {
    answerProblem(res, *problem);
    return;
  }
  const CheckedPreview& preview = std::get<CheckedPreview>(result);
  const RenderCache::Answer answer = cache.get(cacheKey(preview), [&]() -> Rendered {
    const bool encoded = isEncoded(preview.command.output.format);
    const RenderLimiter::Slot encodedSlot =
        encoded ? encodedLimiter.enter() : RenderLimiter::Slot();
    if (encoded && !encodedSlot) {
      return busy(encodedSlotName().c_str(), encodedRendersAtOnce(limits));
    }
    const RenderLimiter::Slot slot = limiter.enter();
    if (!slot) return busy("render slot", rendersAtOnce(limits));
    return renderer.render(preview, limits.maxAnswerBytes);
  });
  if (answer.problem) {
    if (answer.problem->status == 503) res.set_header("Retry-After", "1");
    answerProblem(res, *answer.problem);
    return;
  }
  const AnswerFile file = answerFile(preview);
  res.status = 200;
  res.body = *answer.bytes;
  res.set_header("Content-Type", file.type);
  if (preview.request.download) {
    res.set_header("Content-Disposition", "attachment; filename=\"" + file.name + "\"");
  }
}

void PreviewServer::State::routes() {
  connections();
  guards();
  pageRoutes();
  apiRoutes();
}

void PreviewServer::State::connections() {
  server.set_keep_alive_max_count(static_cast<std::size_t>(limits.requestsPerConnection));
  server.set_payload_max_length(limits.maxRequestBytes);
  server.new_task_queue = [threads = connectionThreads(limits)] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  server.set_default_headers(
      {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
}

void PreviewServer::State::guards() {
  server.set_pre_routing_handler([this](const Request& req, Response& res) {
    if (loopbackOnly && !isLoopbackName(hostOf(req.get_header_value("Host")))) {
      answerText(res, 421,
                 "the server answers requests to this machine's loopback names only, not to '" +
                     shown(req.get_header_value("Host")) + "'");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      answerText(res, 405, "method " + shown(req.method) + " is not allowed: " + reasonOf(405));
      return httplib::Server::HandlerResponse::Handled;
    }
    // The body would be left unread, and its bytes taken for the next request.
    const std::string length = req.get_header_value("Content-Length");
    if ((!length.empty() && length != "0") || req.has_header("Transfer-Encoding")) {
      answerText(res, 400, "a GET request carries no body");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler([](const Request& req, Response& res) {
    // After a refusal the rest of the request (its body, its headers after a malformed
    // line) may still be on the way; a new connection starts clean.
    tCloseAfterAnswer = true;
    res.set_header("Connection", "close");
    if (!res.body.empty()) return;
    if (res.status == 404) {
      answerText(res, 404, std::string(reasonOf(404)) + ": " + shown(req.path));
    } else {
      answerText(res, res.status, reasonOf(res.status));
    }
  });
  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
    std::string what = "unknown error";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    answerText(res, 500, std::string(reasonOf(500)) + ": " + shown(what));
  });
}

void PreviewServer::State::pageRoutes() {
  for (const PageFile& file : pageFiles()) {
    const std::string path(file.path);
    const std::optional<OutputFormat> image = formatOfFileName(path);
    const std::string type = path.ends_with(".js")    ? "text/javascript; charset=utf-8"
                             : path.ends_with(".css") ? "text/css; charset=utf-8"
                             : image                  ? formatMediaType(*image)
                                                      : "text/html; charset=utf-8";
    const auto serve = [file, type](const Request&, Response& res) {
      res.set_content(file.bytes.data(), file.bytes.size(), type.c_str());
      res.set_header("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; "
                     "img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; "
                     "base-uri 'none'; form-action 'none'");
    };
    server.Get(path, serve);
    if (path == "/index.html") server.Get("/", serve);
  }
}

void PreviewServer::State::apiRoutes() {
  server.Get("/api/parameters", [this](const Request&, Response& res) {
    res.set_content(parametersJson, "application/json");
  });
  server.Get("/api/check", [this](const Request& req, Response& res) { check(req, res); });
  server.Get("/api/render", [this](const Request& req, Response& res) { render(req, res); });
}

PreviewServer::PreviewServer(const ServeLimits& limits, const ParameterDescription& description,
                             Renderer& renderer)
    : state_(std::make_unique<State>(limits, description, renderer)) {
  state_->routes();
}

PreviewServer::~PreviewServer() {
  stop();
}

bool PreviewServer::start(const std::string& host, int port, std::string& error) {
  assert(!state_->listener.joinable() && "the server is started twice");
  if (host.find(':') != std::string::npos) {
    state_->server.set_address_family(AF_INET6);
  }
  state_->loopbackOnly = isLoopbackName(host);
  errno = 0;
  const int bound = port == 0 ? state_->server.bind_to_any_port(host)
                              : (state_->server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    error = errno != 0 ? std::strerror(errno) : "the address cannot be bound";
    return false;
  }
  state_->server.widenBacklog(kListenBacklog);
  state_->port = bound;
  state_->listener = std::thread([this] {
    state_->server.listen_after_bind();
    state_->listenEnded = true;
  });
  return true;
}

int PreviewServer::port() const {
  return state_->port;
}

int PreviewServer::rendersWaiting() const {
  return state_->limiter.waiting() + state_->encodedLimiter.waiting();
}

void PreviewServer::stop() {
  if (!state_->listener.joinable()) return;
  // The library stops only a server that has begun to listen.
  while (!state_->server.is_running() && !state_->listenEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state_->server.stop();
  state_->listener.join();
}

}  // namespace tarvolk
