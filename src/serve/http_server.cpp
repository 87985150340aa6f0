/*
 * Answers HTTP requests through libmicrohttpd, whose one polling thread makes the callbacks:
 * onConnection and onTarget create the records, onRequest checks and answers, onCompleted and
 * onConnection free them. A request whose answer takes time is suspended and computed by Workers,
 * then resumed, which brings onRequest back to queue the stored answer. A watcher thread cuts
 * connections past their deadlines and marks requests whose client has left. These threads share
 * the connection and exchange records under State's mutex, and stop lets the workers finish before
 * it ends the library.
 */
#include "serve/http_server.hpp"

#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace tarvolk {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 512;
// Room in a connection's memory beyond the request's bytes: the answer's header lines.
constexpr std::size_t kAnswerHeaderRoom = 16384;
// How often the watch looks at the connections' deadlines and suspended sockets.
constexpr std::chrono::milliseconds kWatchSlice{25};

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape is decoded only when two hex digits follow: "%41" gives 4 * 16 + 1 = 65, an "A", while
// "%4" and "%zz" stay as they stand. There is one pass, so "%2541" becomes "%41". The result may
// hold any byte, a zero byte or a slash included.
std::string percentDecoded(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
               hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// A header name as HTTP allows it: one or more token characters.
bool isToken(std::string_view name) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

HttpAnswer refusal(int status, const std::string& line) {
  HttpAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  answer.body = std::make_shared<const std::string>(line + "\n");
  answer.close = true;
  return answer;
}

// What the server refuses of a request's framing before any handler sees it.
std::optional<HttpAnswer> framingProblem(const HttpRequest& request, std::size_t headerBytes,
                                         const ServeLimits& limits) {
  if (request.target.size() > kMaxTargetBytes) {
    return refusal(414,
                   "the request line is longer than " + std::to_string(kMaxTargetBytes) + " bytes");
  }
  // Bytes from 0x80 up are refused too, whether char is signed (negative, so below 0x20) or
  // unsigned (above 0x7f).
  if (!std::all_of(request.target.begin(), request.target.end(),
                   [](char c) { return c > 0x20 && c < 0x7f; })) {
    return refusal(400, "the request is malformed: its target holds a space or a control byte");
  }
  // Two lengths, even equal ones, leave open where the body ends and the next request begins, so
  // neither is picked.
  if (headerCount(request, "Content-Length") > 1) {
    return refusal(400, "the request is malformed: it gives its Content-Length twice");
  }
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name))
      return refusal(400, "the request is malformed: a header's name is not a token");
    if (name.size() + 2 + value.size() > kMaxHeaderLineBytes) {
      return refusal(400, "the request is malformed: a header line is longer than " +
                              std::to_string(kMaxHeaderLineBytes) + " bytes");
    }
  }
  if (request.method.size() + request.target.size() + headerBytes > limits.maxRequestBytes) {
    return refusal(431, "the request's headers are too large");
  }
  return std::nullopt;
}

// The first address of host:port to listen on, bound and listening; -1 with the reason.
int listeningSocket(const std::string& host, int port, std::string& error, int& boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error = ::gai_strerror(rc);
    return -1;
  }
  // Only the first address found is tried. The socket is non-blocking, so that an accept for a
  // client that has already left cannot stall the polling thread.
  const int sock = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock < 0) {
    error = std::strerror(errno);
    ::freeaddrinfo(found);
    return -1;
  }
  // SO_REUSEADDR only, so that a restart is not refused for the last run's closing
  // connections; no SO_REUSEPORT: a second server on the port is refused, not given half
  // the traffic.
  const int on = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool bound =
      ::bind(sock, found->ai_addr, found->ai_addrlen) == 0 && ::listen(sock, kListenBacklog) == 0;
  ::freeaddrinfo(found);
  if (!bound) {
    error = std::strerror(errno);
    ::close(sock);
    return -1;
  }
  // The socket is asked for its port because port 0 lets the system choose one; the number comes
  // in network byte order.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  boundPort = address.ss_family == AF_INET6
                  ? ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port)
                  : ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  return sock;
}

// Threads for the answers that take time, started as they are needed, at most `cap`.
class Workers {
 public:
  explicit Workers(int cap) : cap_(cap) {}
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // A place for one more job; false when every thread is taken.
  bool reserve() {
    // busy_ counts a job from its reservation to its end, so a place is held before the job
    // exists: with a cap of 2 and two places held, a third call gives false. Each true must be
    // followed by one run, or the place is lost and drain waits for ever.
    std::lock_guard lock(mutex_);
    if (busy_ >= cap_) return false;
    ++busy_;
    return true;
  }
  // Runs the job of a reserved place.
  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ == 0 && static_cast<int>(threads_.size()) < cap_) {
      threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
  }
  // Waits until no job runs or waits.
  void drain() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
      --idle_;
      // A woken thread takes a queued job even when ending_ is set, so the queue is emptied before
      // the threads return and the destructor's joins end.
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is let go while the job runs, so that other threads can reserve, queue and take
      // jobs. A job must not throw: an exception that leaves a thread's function ends the process.
      lock.unlock();
      job();
      lock.lock();
      --busy_;
      done_.notify_all();
    }
  }

  const int cap_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  int busy_ = 0;
  int idle_ = 0;
  bool ending_ = false;
};

}  // namespace

// The first match wins. An absent header and an empty one both give ""; headerCount tells them
// apart.
std::string headerValue(const HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (equalsNoCase(key, name)) return value;
  }
  return "";
}

int headerCount(const HttpRequest& request, std::string_view name) {
  return static_cast<int>(
      std::count_if(request.headers.begin(), request.headers.end(),
                    [&](const auto& h) { return equalsNoCase(h.first, name); }));
}

// Items keep their order, and duplicates stay. "a=1&&b&c=x=y" gives a = "1", b = "" and c = "x=y":
// empty items are dropped and only the first "=" splits. Splitting comes before decoding, so an
// escaped "%26" does not end an item.
HttpFields queryOf(std::string_view query) {
  HttpFields items;
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view item = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    items.emplace_back(
        percentDecoded(item.substr(0, equals), true),
        equals == std::string_view::npos ? "" : percentDecoded(item.substr(equals + 1), true));
  }
  return items;
}

// A plus sign stays as it is here; it means a space only in a query.
std::string decodedPath(std::string_view path) {
  return percentDecoded(path, false);
}

// One connection, from its accept to its close: where it stands, for the watch.
struct Connection {
  // kWaiting lasts from the accept or the last answer's end until a request's headers are read,
  // kWorking until its answer is queued, and kAnswering until the library has completed it. The
  // watch checks a deadline in the first and the last only, so computing an answer has none here.
  enum class Phase { kWaiting, kWorking, kAnswering };
  int fd = -1;
  Phase phase = Phase::kWaiting;
  Clock::time_point since = Clock::now();
  int requests = 0;
  // Set once the watch has shut the socket down, so that it does not do so again in each slice
  // until the library closes it.
  bool cut = false;
  struct Exchange* exchange = nullptr;  // the request under way, owned here
};

// One request on a connection, from its request line to its answer.
struct Exchange {
  MHD_Connection* mhd = nullptr;
  Connection* connection = nullptr;
  std::string target;
  bool started = false;
  bool suspended = false;
  HttpRequest request;
  std::optional<HttpAnswer> answer;  // set by a worker before the connection is resumed
  ClientGone gone{false};
};

struct HttpServer::State {
  State(const ServeLimits& l, HttpHandler h)
      : limits(l), handler(std::move(h)), workers(connectionThreads(l)) {}

  static void* onTarget(void* cls, const char* uri, MHD_Connection* mhd);
  static MHD_Result onRequest(void* cls, MHD_Connection* mhd, const char* url, const char* method,
                              const char* version, const char* upload, size_t* uploadSize,
                              void** slot);
  static void onCompleted(void* cls, MHD_Connection* mhd, void** slot,
                          MHD_RequestTerminationCode code);
  static void onConnection(void* cls, MHD_Connection* mhd, void** socketSlot,
                           MHD_ConnectionNotificationCode code);

  HttpRequest readRequest(MHD_Connection* mhd, const char* method, const std::string& target,
                          std::size_t& headerBytes) const;
  void begin(Exchange& exchange, const char* method);
  void answerLater(Exchange& exchange);
  void queue(Exchange& exchange, const HttpAnswer& answer);
  void watch();
  void watchOnce();

  ServeLimits limits;
  HttpHandler handler;
  Workers workers;
  MHD_Daemon* daemon = nullptr;
  int listenFd = -1;
  int port = 0;
  std::thread watcher;
  // The connections open and the exchanges suspended, for the watch.
  std::mutex mutex;
  std::condition_variable stopping;
  bool stop = false;
  std::set<Connection*> connections;
  std::set<Exchange*> suspended;
};

// The library puts the returned pointer into the slot that onRequest and onCompleted get, and
// calls this once the request line is read, before the headers. The connection keeps the pointer
// too, so that a request that ends before onRequest sees it can still be freed.
void* HttpServer::State::onTarget(void* cls, const char* uri, MHD_Connection* mhd) {
  auto* state = static_cast<State*>(cls);
  const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  auto* connection = info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
  auto* exchange = new Exchange;
  exchange->mhd = mhd;
  exchange->connection = connection;
  exchange->target = uri != nullptr ? uri : "";
  if (connection != nullptr) {
    std::lock_guard lock(state->mutex);
    // onCompleted clears this pointer, so an exchange still here was never completed and nothing
    // else would free it.
    delete connection->exchange;
    connection->exchange = exchange;
  }
  return exchange;
}

HttpRequest HttpServer::State::readRequest(MHD_Connection* mhd, const char* method,
                                           const std::string& target,
                                           std::size_t& headerBytes) const {
  HttpRequest request;
  request.method = method;
  request.target = target;
  const std::size_t mark = target.find('?');
  // The target is split at the first "?" before decoding, so an escaped one stays in the path:
  // "/a%3Fb?x=1+2" gives the path "/a?b" and the query x = "1 2".
  request.path = decodedPath(std::string_view(target).substr(0, mark));
  if (mark != std::string::npos) request.query = queryOf(std::string_view(target).substr(mark + 1));
  struct Reading {
    HttpFields* fields;
    std::size_t* bytes;
  } reading{&request.headers, &headerBytes};
  headerBytes = 0;
  MHD_get_connection_values_n(
      mhd, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
         size_t valueSize) -> MHD_Result {
        auto* r = static_cast<Reading*>(cls);
        r->fields->emplace_back(std::string(key, keySize),
                                value != nullptr ? std::string(value, valueSize) : "");
        *r->bytes += keySize + valueSize + 4;
        return MHD_YES;
      },
      &reading);
  return request;
}

void HttpServer::State::queue(Exchange& exchange, const HttpAnswer& answer) {
  MHD_Response* response = nullptr;
  if (answer.body && !answer.body->empty()) {
    // The response points into the shared string without copying it. This extra shared_ptr on the
    // heap keeps the bytes alive until the library frees the response, which can be after answer
    // itself is gone.
    auto* keep = new std::shared_ptr<const std::string>(answer.body);
    response = MHD_create_response_from_buffer_with_free_callback_cls(
        answer.body->size(), const_cast<char*>(answer.body->data()),
        [](void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }, keep);
  } else {
    response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  }
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  Connection* connection = exchange.connection;
  bool last = answer.close;
  {
    std::lock_guard lock(mutex);
    if (connection != nullptr) {
      // begin has already counted this request, so with a limit of 3 the third answer is the one
      // marked last. Once stop is set every answer is, so that connections end instead of waiting
      // for more requests.
      last = last || connection->requests >= limits.requestsPerConnection;
      connection->phase = Connection::Phase::kAnswering;
      connection->since = Clock::now();
    }
    last = last || stop;
  }
  if (last) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  MHD_queue_response(exchange.mhd, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
}

// Runs on the polling thread: an answer that is not said to take time is computed right here and
// holds up the other connections meanwhile, so takesTime must be true for slow work.
void HttpServer::State::begin(Exchange& exchange, const char* method) {
  exchange.started = true;
  if (exchange.connection != nullptr) {
    std::lock_guard lock(mutex);
    exchange.connection->phase = Connection::Phase::kWorking;
    ++exchange.connection->requests;
  }
  std::size_t headerBytes = 0;
  exchange.request = readRequest(exchange.mhd, method, exchange.target, headerBytes);
  if (const auto problem = framingProblem(exchange.request, headerBytes, limits)) {
    queue(exchange, *problem);
    return;
  }
  if (handler.takesTime(exchange.request)) {
    answerLater(exchange);
    return;
  }
  try {
    queue(exchange, handler.answer(exchange.request, exchange.gone));
  } catch (const std::exception& e) {
    queue(exchange, refusal(500, std::string("the server failed: ") + e.what()));
  }
}

void HttpServer::State::answerLater(Exchange& exchange) {
  // Asked before the connection is suspended, so that with no place free the refusal can be queued
  // at once.
  if (!workers.reserve()) {
    HttpAnswer busy =
        refusal(503, "the server is busy: every thread for renders (" +
                         std::to_string(connectionThreads(limits)) + ") is taken; try again");
    busy.headers.emplace_back("Retry-After", "1");
    queue(exchange, busy);
    return;
  }
  // Suspended before the worker may resume it.
  MHD_suspend_connection(exchange.mhd);
  {
    std::lock_guard lock(mutex);
    exchange.suspended = true;
    suspended.insert(&exchange);
  }
  // The exchange may be captured by reference because the library does not complete the request of
  // a suspended connection before it is resumed.
  workers.run([this, &exchange] {
    HttpAnswer answer;
    try {
      answer = handler.answer(exchange.request, exchange.gone);
    } catch (const std::exception& e) {
      answer = refusal(500, std::string("the server failed: ") + e.what());
    }
    {
      std::lock_guard lock(mutex);
      // Taken out of the set before the resume: once resumed, the polling thread may complete the
      // request and delete the exchange, and the watch must not find it then. For the same reason
      // nothing here touches the exchange after the resume.
      suspended.erase(&exchange);
      exchange.suspended = false;
    }
    exchange.answer = std::move(answer);
    MHD_resume_connection(exchange.mhd);
  });
}

// The library calls this several times for one request: with the headers read, with body data, and
// again after a resume. The stored answer is looked at first, because started is already true when
// a worker's answer comes back.
MHD_Result HttpServer::State::onRequest(void* cls, MHD_Connection*, const char*, const char* method,
                                        const char*, const char*, size_t* uploadSize, void** slot) {
  auto* state = static_cast<State*>(cls);
  auto* exchange = static_cast<Exchange*>(*slot);
  if (exchange == nullptr) return MHD_NO;  // every request has had its target logged
  if (exchange->answer) {
    const HttpAnswer answer = std::move(*exchange->answer);
    // Emptied, so that a further call for this request falls through to the end and does not queue
    // a second answer.
    exchange->answer.reset();
    state->queue(*exchange, answer);
    return MHD_YES;
  }
  if (!exchange->started) {
    state->begin(*exchange, method);
    return MHD_YES;
  }
  // A body after an answer was queued: dropped, the connection ends with the answer.
  *uploadSize = 0;
  return MHD_YES;
}

void HttpServer::State::onCompleted(void* cls, MHD_Connection*, void** slot,
                                    MHD_RequestTerminationCode) {
  auto* state = static_cast<State*>(cls);
  auto* exchange = static_cast<Exchange*>(*slot);
  *slot = nullptr;
  if (exchange == nullptr) return;
  std::lock_guard lock(state->mutex);
  if (Connection* connection = exchange->connection) {
    // The time for the next request starts here, so idling between two requests counts against
    // requestTimeout as well.
    connection->phase = Connection::Phase::kWaiting;
    connection->since = Clock::now();
    if (connection->exchange == exchange) connection->exchange = nullptr;
  }
  delete exchange;
}

void HttpServer::State::onConnection(void* cls, MHD_Connection* mhd, void** socketSlot,
                                     MHD_ConnectionNotificationCode code) {
  auto* state = static_cast<State*>(cls);
  std::lock_guard lock(state->mutex);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* connection = new Connection;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
    connection->fd = info != nullptr ? info->connect_fd : -1;
    state->connections.insert(connection);
    *socketSlot = connection;
    return;
  }
  auto* connection = static_cast<Connection*>(*socketSlot);
  *socketSlot = nullptr;
  if (connection == nullptr) return;
  state->connections.erase(connection);
  if (connection->exchange != nullptr) {
    // Never presented to the handler, so never completed.
    connection->exchange->connection = nullptr;
    delete connection->exchange;
  }
  delete connection;
}

// The bounds the library has no option for: a request must arrive whole within
// requestTimeout of the connection's readiness for it and an answer be taken within
// answerTimeout, however steadily its bytes trickle; and a client that leaves while its
// answer is computed is told to the work by ClientGone.
void HttpServer::State::watchOnce() {
  std::lock_guard lock(mutex);
  const Clock::time_point now = Clock::now();
  for (Connection* c : connections) {
    if (c->cut || c->fd < 0) continue;
    const bool late =
        (c->phase == Connection::Phase::kWaiting && now - c->since > limits.requestTimeout) ||
        (c->phase == Connection::Phase::kAnswering && now - c->since > limits.answerTimeout);
    if (late) {
      // The library sees the connection end at its next look and closes it.
      ::shutdown(c->fd, SHUT_RDWR);
      c->cut = true;
    }
  }
  std::vector<pollfd> fds;
  std::vector<Exchange*> watched;
  for (Exchange* e : suspended) {
    if (e->connection == nullptr || e->connection->fd < 0 || e->gone) continue;
    // POLLRDHUP reports that the peer has closed its sending side, which the library does not act
    // on while the connection is suspended. A client that closes only that side counts as gone
    // too.
    fds.push_back({e->connection->fd, POLLRDHUP, 0});
    watched.push_back(e);
  }
  // A timeout of zero only looks, as the polling thread and the workers need the mutex held here.
  // Holding it also keeps the watched exchanges alive, since a worker must take it to remove one
  // before the resume.
  if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if ((fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) watched[i]->gone = true;
  }
}

void HttpServer::State::watch() {
  std::unique_lock lock(mutex);
  while (!stop) {
    // watchOnce takes the mutex itself, and it is not recursive, so it must be free here.
    lock.unlock();
    watchOnce();
    lock.lock();
    // The predicate is checked before the wait too, so a stop notified while watchOnce ran is not
    // missed.
    stopping.wait_for(lock, kWatchSlice, [&] { return stop; });
  }
}

HttpServer::HttpServer(const ServeLimits& limits, HttpHandler handler)
    : state_(std::make_unique<State>(limits, std::move(handler))) {}

HttpServer::~HttpServer() {
  stop();
}

bool HttpServer::start(const std::string& host, int port, std::string& error) {
  State& s = *state_;
  s.listenFd = listeningSocket(host, port, error, s.port);
  if (s.listenFd < 0) return false;
  // The library has one bound for silence, in whole seconds: the longest of the three.
  const auto silence =
      std::max({s.limits.readTimeout, s.limits.writeTimeout, s.limits.idleTimeout});
  // Rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2. The least is 1, as 0 would
  // mean no timeout to the library.
  const auto seconds =
      static_cast<unsigned>(std::max<long long>(1, (silence.count() + 999) / 1000));
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
  if (host.find(':') != std::string::npos) flags |= MHD_USE_IPv6;
  s.daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &State::onRequest, &s, MHD_OPTION_LISTEN_SOCKET, s.listenFd,
      MHD_OPTION_CONNECTION_TIMEOUT, seconds, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(s.limits.maxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      static_cast<unsigned>(s.limits.maxConnectionsPerAddress), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      s.limits.maxRequestBytes + kAnswerHeaderRoom, MHD_OPTION_STRICT_FOR_CLIENT, 0,
      MHD_OPTION_URI_LOG_CALLBACK, &State::onTarget, &s, MHD_OPTION_NOTIFY_COMPLETED,
      &State::onCompleted, &s, MHD_OPTION_NOTIFY_CONNECTION, &State::onConnection, &s,
      MHD_OPTION_END);
  if (s.daemon == nullptr) {
    error = "the HTTP library did not start";
    ::close(s.listenFd);
    s.listenFd = -1;
    return false;
  }
  // Started only once the daemon runs, so that a failed start leaves no thread to join.
  s.watcher = std::thread([&s] { s.watch(); });
  return true;
}

int HttpServer::port() const {
  return state_->port;
}

void HttpServer::stop() {
  State& s = *state_;
  // Without a running daemon there is nothing to end, so a second call, or the destructor after an
  // explicit stop, does nothing.
  if (s.daemon == nullptr) return;
  // Ends the accepting while open connections go on, and leaves the listening socket to the
  // caller, which is why it is closed at the end here.
  MHD_quiesce_daemon(s.daemon);
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
  }
  s.stopping.notify_all();
  s.watcher.join();
  // A suspended connection must be resumed before the library stops.
  s.workers.drain();
  MHD_stop_daemon(s.daemon);
  s.daemon = nullptr;
  ::close(s.listenFd);
  s.listenFd = -1;
}

}  // namespace tarvolk
