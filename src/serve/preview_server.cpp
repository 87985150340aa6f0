#include "serve/preview_server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <thread>

#include "serve/guarded_stream.hpp"
#include "serve/json_text.hpp"
#include "serve/page_files.hpp"
#include "serve/preview_request.hpp"
#include "serve/render_service.hpp"

namespace tarvolk {

namespace {

using httplib::Request;
using httplib::Response;

constexpr int kListenBacklog = 512;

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

void answerProblem(Response& res, const RequestProblem& problem) {
  answerText(res, problem.status, problem.message);
  if (!problem.parameter.empty()) res.set_header("X-Tarvolk-Parameter", problem.parameter);
}

// The check's answer: how a render of the query would go, as JSON (preview_server.hpp).
std::string checkJson(const ParameterDescription& d,
                      const std::variant<CheckedPreview, RequestProblem>& result) {
  if (const auto* problem = std::get_if<RequestProblem>(&result)) {
    return jsonText({{"ok", false},
                     {"status", problem->status},
                     {"parameter", problem->parameter},
                     {"message", problem->message}});
  }
  const CheckedPreview& preview = std::get<CheckedPreview>(result);
  Json values = Json::object();
  for (const auto& [name, text] : settledValues(d, preview.command)) values[name] = text;
  return jsonText({{"ok", true},
                   {"commandLine", commandLineText(preview.request)},
                   {"config", configFileText(preview.request)},
                   {"frames", preview.command.parameters.frameCount},
                   {"file", answerFile(preview).name},
                   {"values", std::move(values)}});
}

// The host of a Host header, without its port: "127.0.0.1", "[::1]", "localhost".
std::string_view hostOf(std::string_view header) {
  if (!header.empty() && header.front() == '[') return header.substr(0, header.find(']') + 1);
  return header.substr(0, header.find(':'));
}

// The query as the request sent it (the library's own reading drops a value's text before
// a second '=').
QueryItems queryItems(const Request& req) {
  const std::size_t mark = req.target.find('?');
  return readQueryText(mark == std::string::npos ? std::string_view()
                                                 : std::string_view(req.target).substr(mark + 1));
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
        service(l, d, r),
        server(guardedServer(l)),
        parametersJson(describeAsJson(d, l)) {}

  // The whole server: connections() its threads and keep-alive, guards() the refusals
  // before any route (Host, method, body) and the one-line error answers, pageRoutes() the
  // page's files, apiRoutes() the description, the check and the render.
  void routes();
  void connections();
  void guards();
  void pageRoutes();
  void apiRoutes();
  void check(const Request& req, Response& res) const;
  void render(const Request& req, Response& res);

  ServeLimits limits;
  const ParameterDescription& description;
  RenderService service;
  std::unique_ptr<httplib::Server> server;
  std::string parametersJson;
  std::thread listener;
  std::atomic<bool> listenEnded{false};
  int port = 0;
  // The socket the server listens on, as the library hands it to set_socket_options.
  int listenSocket = -1;
  // Listening on a loopback address: requests must name the host as one (Host header).
  bool loopbackOnly = false;
};

void PreviewServer::State::check(const Request& req, Response& res) const {
  res.set_header("Cache-Control", "no-store");
  // A refusal is the check's answer too: that the settings are refused, and how a render of
  // them would be.
  res.set_content(checkJson(description, service.check(queryItems(req))), "application/json");
}

void PreviewServer::State::render(const Request& req, Response& res) {
  // This HTTP library does not tell a handler that its client has gone: the render runs on.
  const std::atomic<bool> clientGone{false};
  const RenderAnswer answer = service.render(queryItems(req), clientGone);
  res.set_header("Cache-Control", "no-store");
  if (answer.problem) {
    if (answer.problem->status == 503) res.set_header("Retry-After", "1");
    answerProblem(res, *answer.problem);
    return;
  }
  res.status = 200;
  // Sent from the shared bytes, not copied into the response.
  res.set_content_provider(
      answer.bytes->size(), answer.file.type,
      [bytes = answer.bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
      });
  if (answer.download) {
    res.set_header("Content-Disposition", "attachment; filename=\"" + answer.file.name + "\"");
  }
}

void PreviewServer::State::routes() {
  connections();
  guards();
  pageRoutes();
  apiRoutes();
}

void PreviewServer::State::connections() {
  server->set_keep_alive_max_count(static_cast<std::size_t>(limits.requestsPerConnection));
  server->set_payload_max_length(limits.maxRequestBytes);
  server->new_task_queue = [threads = connectionThreads(limits)] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  // The library listens with a backlog of 5, too few for a crowd of clients that connect at
  // once: the kernel would drop their connections and they would try again only a second
  // later. start() listens again on the bound socket with the larger backlog.
  server->set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listenSocket = sock;
  });
  server->set_default_headers(
      {{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
}

void PreviewServer::State::guards() {
  server->set_pre_routing_handler([this](const Request& req, Response& res) {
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
  server->set_error_handler([](const Request& req, Response& res) {
    // After a refusal the rest of the request (its body, its headers after a malformed
    // line) may still be on the way; a new connection starts clean.
    closeConnectionAfterAnswer();
    res.set_header("Connection", "close");
    if (!res.body.empty()) return;
    if (res.status == 404) {
      answerText(res, 404, std::string(reasonOf(404)) + ": " + shown(req.path));
    } else {
      answerText(res, res.status, reasonOf(res.status));
    }
  });
  server->set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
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
    const std::string type = path.ends_with(".js")    ? "text/javascript; charset=utf-8"
                             : path.ends_with(".css") ? "text/css; charset=utf-8"
                             : path.ends_with(".svg") ? "image/svg+xml"
                                                      : "text/html; charset=utf-8";
    const auto serve = [file, type](const Request&, Response& res) {
      res.set_content(file.bytes.data(), file.bytes.size(), type.c_str());
      res.set_header("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; "
                     "img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; "
                     "base-uri 'none'; form-action 'none'");
    };
    server->Get(path, serve);
    if (path == "/index.html") server->Get("/", serve);
  }
}

void PreviewServer::State::apiRoutes() {
  server->Get("/api/parameters", [this](const Request&, Response& res) {
    res.set_content(parametersJson, "application/json");
  });
  server->Get("/api/check", [this](const Request& req, Response& res) { check(req, res); });
  server->Get("/api/render", [this](const Request& req, Response& res) { render(req, res); });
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
    state_->server->set_address_family(AF_INET6);
  }
  state_->loopbackOnly = isLoopbackName(host);
  errno = 0;
  const int bound = port == 0 ? state_->server->bind_to_any_port(host)
                              : (state_->server->bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    error = errno != 0 ? std::strerror(errno) : "the address cannot be bound";
    return false;
  }
  ::listen(state_->listenSocket, kListenBacklog);
  state_->port = bound;
  state_->listener = std::thread([this] {
    state_->server->listen_after_bind();
    state_->listenEnded = true;
  });
  return true;
}

int PreviewServer::port() const {
  return state_->port;
}

int PreviewServer::rendersWaiting() const {
  return state_->service.rendersWaiting();
}

void PreviewServer::stop() {
  if (!state_->listener.joinable()) return;
  // The library stops only a server that has begun to listen.
  while (!state_->server->is_running() && !state_->listenEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state_->server->stop();
  state_->listener.join();
}

}  // namespace tarvolk
