#include "serve/preview_server.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "core/value_text.hpp"
#include "serve/http_server.hpp"
#include "serve/json_text.hpp"
#include "serve/page_files.hpp"
#include "serve/preview_request.hpp"
#include "serve/render_service.hpp"

namespace tarvolk {

namespace {

// A path or key as it may stand in a one-line message: printable, at most 80 characters.
std::string shown(std::string_view text) { return printablePrefix(text, 80); }

HttpAnswer answerBytes(int status, std::shared_ptr<const std::string> bytes,
                       const std::string& type) {
  HttpAnswer answer;
  answer.status = status;
  answer.body = std::move(bytes);
  answer.headers = {{"Content-Type", type}};
  return answer;
}

// A refusal: one line of text, and the connection ends after it (what the peer still
// sends of the refused request must not be read as the next one).
HttpAnswer answerText(int status, const std::string& line) {
  HttpAnswer answer = answerBytes(status, std::make_shared<const std::string>(line + "\n"),
                                  "text/plain; charset=utf-8");
  answer.close = true;
  return answer;
}

HttpAnswer answerProblem(const RequestProblem& problem) {
  HttpAnswer answer = answerText(problem.status, problem.message);
  if (!problem.parameter.empty())
    answer.headers.emplace_back("X-Tarvolk-Parameter", problem.parameter);
  return answer;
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

}  // namespace

namespace {

// 0 to 255 in one to three decimal digits.
bool isOctet(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  int value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// An IPv4 literal in 127.0.0.0/8: four octets, the first 127.
bool isLoopbackIPv4(std::string_view name) {
  int parts = 0;
  for (std::size_t at = 0;; ++parts) {
    const std::size_t dot = name.find('.', at);
    const std::string_view part = name.substr(at, dot == std::string_view::npos ? dot : dot - at);
    if (!isOctet(part) || (parts == 0 && part != "127")) return false;
    if (dot == std::string_view::npos) return parts == 3;
    at = dot + 1;
  }
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool isLoopbackName(std::string_view host) {
  // A name as DNS reads it: without case, and the root's dot at its end changes nothing.
  if (host.size() > 1 && host.back() == '.' && host.front() != '[') host.remove_suffix(1);
  if (equalsNoCase(host, "localhost") || host == "[::1]" || host == "::1") return true;
  return isLoopbackIPv4(host);
}

struct PreviewServer::State {
  State(const ServeLimits& l, const ParameterDescription& d, Renderer& r)
      : limits(l),
        description(d),
        service(l, d, r),
        parametersJson(std::make_shared<const std::string>(describeAsJson(d, l))),
        http(l, HttpHandler{[](const HttpRequest& req) { return req.path == "/api/render"; },
                            [this](const HttpRequest& req, const ClientGone& gone) {
                              return withCommonHeaders(answer(req, gone));
                            }}) {
    pageRoutes();
  }

  // The whole server: refusal() the checks before any route (Host, method, body, the
  // origin of a render), route() the answer of each path.
  HttpAnswer answer(const HttpRequest& req, const ClientGone& gone);
  std::optional<HttpAnswer> refusal(const HttpRequest& req) const;
  HttpAnswer route(const HttpRequest& req, const ClientGone& gone);
  HttpAnswer check(const HttpRequest& req) const;
  HttpAnswer render(const HttpRequest& req, const ClientGone& gone);
  void pageRoutes();
  static HttpAnswer withCommonHeaders(HttpAnswer answer);

  ServeLimits limits;
  const ParameterDescription& description;
  RenderService service;
  std::shared_ptr<const std::string> parametersJson;
  // The page's files by path, each answer made once.
  std::map<std::string, HttpAnswer, std::less<>> pages;
  // Listening on a loopback address: requests must name the host as one (Host header).
  bool loopbackOnly = false;
  HttpServer http;  // last: its threads stop before the rest goes
};

HttpAnswer PreviewServer::State::withCommonHeaders(HttpAnswer answer) {
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Referrer-Policy", "no-referrer");
  return answer;
}

std::optional<HttpAnswer> PreviewServer::State::refusal(const HttpRequest& req) const {
  const std::string host = headerValue(req, "Host");
  if (loopbackOnly && !isLoopbackName(hostOf(host))) {
    return answerText(
        421, "the server answers requests to this machine's loopback names only, not to '" +
                 shown(host) + "'");
  }
  if (req.method != "GET" && req.method != "HEAD") {
    HttpAnswer answer =
        answerText(405, "method " + shown(req.method) +
                            " is not allowed: the server answers GET and HEAD only");
    answer.headers.emplace_back("Allow", "GET, HEAD");
    return answer;
  }
  // The body would be left unread, and its bytes taken for the next request.
  const std::string length = headerValue(req, "Content-Length");
  if ((!length.empty() && length != "0") || headerCount(req, "Transfer-Encoding") > 0) {
    return answerText(400, "a GET request carries no body");
  }
  // A page of another site may not make the server draw (a render costs seconds of its
  // time) nor take a download; the page and the description stay readable by any page.
  if (req.path == "/api/render") {
    const bool crossSite = equalsNoCase(headerValue(req, "Sec-Fetch-Site"), "cross-site");
    const std::string origin = headerValue(req, "Origin");
    if (crossSite || (headerCount(req, "Origin") > 0 && !equalsNoCase(origin, "http://" + host))) {
      return answerText(403, "the server draws for its own page only, not for a request from '" +
                                 shown(crossSite && origin.empty() ? "another site" : origin) +
                                 "'");
    }
  }
  return std::nullopt;
}

HttpAnswer PreviewServer::State::answer(const HttpRequest& req, const ClientGone& gone) {
  if (auto refused = refusal(req)) return std::move(*refused);
  return route(req, gone);
}

HttpAnswer PreviewServer::State::route(const HttpRequest& req, const ClientGone& gone) {
  if (const auto page = pages.find(req.path); page != pages.end()) return page->second;
  if (req.path == "/api/parameters") return answerBytes(200, parametersJson, "application/json");
  if (req.path == "/api/check") return check(req);
  if (req.path == "/api/render") return render(req, gone);
  return answerText(404, "no such page: " + shown(req.path));
}

HttpAnswer PreviewServer::State::check(const HttpRequest& req) const {
  // A refusal is the check's answer too: that the settings are refused, and how a render of
  // them would be.
  HttpAnswer answer = answerBytes(
      200, std::make_shared<const std::string>(checkJson(description, service.check(req.query))),
      "application/json");
  answer.headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

HttpAnswer PreviewServer::State::render(const HttpRequest& req, const ClientGone& gone) {
  const RenderAnswer rendered = service.render(req.query, gone);
  if (rendered.problem) {
    HttpAnswer answer = answerProblem(*rendered.problem);
    if (rendered.problem->status == 503) answer.headers.emplace_back("Retry-After", "1");
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
  }
  HttpAnswer answer = answerBytes(200, rendered.bytes, rendered.file.type);
  answer.headers.emplace_back("Cache-Control", "no-store");
  if (rendered.download) {
    answer.headers.emplace_back("Content-Disposition",
                                "attachment; filename=\"" + rendered.file.name + "\"");
  }
  return answer;
}

void PreviewServer::State::pageRoutes() {
  for (const PageFile& file : pageFiles()) {
    const std::string path(file.path);
    const std::optional<OutputFormat> image = formatOfFileName(path);
    const std::string type = path.ends_with(".js")    ? "text/javascript; charset=utf-8"
                             : path.ends_with(".css") ? "text/css; charset=utf-8"
                             : image                  ? formatMediaType(*image)
                                                      : "text/html; charset=utf-8";
    HttpAnswer answer = answerBytes(
        200, std::make_shared<const std::string>(file.bytes.data(), file.bytes.size()), type);
    answer.headers.emplace_back("Content-Security-Policy",
                                "default-src 'none'; script-src 'self'; style-src 'self'; "
                                "img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; "
                                "base-uri 'none'; form-action 'none'");
    pages[path] = answer;
    if (path == "/index.html") pages["/"] = answer;
  }
}

PreviewServer::PreviewServer(const ServeLimits& limits, const ParameterDescription& description,
                             Renderer& renderer)
    : state_(std::make_unique<State>(limits, description, renderer)) {}

PreviewServer::~PreviewServer() {
  stop();
}

bool PreviewServer::start(const std::string& host, int port, std::string& error) {
  state_->loopbackOnly = isLoopbackName(host);
  return state_->http.start(host, port, error);
}

int PreviewServer::port() const {
  return state_->http.port();
}

int PreviewServer::rendersWaiting() const {
  return state_->service.rendersWaiting();
}

void PreviewServer::stop() {
  state_->http.stop();
}

}  // namespace tarvolk
