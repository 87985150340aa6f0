// The HTTP layer with handlers of the test's own, over the loopback: how a target is read
// into path and query, that an answer which takes time holds up no other connection, and
// that the work for a client that left is told so.
#include "serve/http_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarvolk {
namespace {

using namespace std::chrono_literals;

// The table pins the order of work: a query is cut at '&', each item at its first '=', and only
// then are the escapes decoded. So "k%3Dx=v%3d" gives the key "k=x" and the value "v=", and the
// empty pieces of "a=1&&b=2&" yield no item.
TEST(HttpQueryTest, ItemsAreSplitAndDecodedAsAFormSendsThem) {
  struct Case {
    const char* query;
    HttpFields items;
  };
  // An escape without two hex digits stays as written, and a key without '=' gets an empty value.
  const Case kCases[] = {
      {"", {}},
      {"yaw=30&format=svg", {{"yaw", "30"}, {"format", "svg"}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"yaw", {{"yaw", ""}}},
      {"yaw=", {{"yaw", ""}}},
      {"eq=a=b", {{"eq", "a=b"}}},
      {"color=%23zz0", {{"color", "#zz0"}}},
      {"yaw=3%200&t=a+b", {{"yaw", "3 0"}, {"t", "a b"}}},
      {"plus=%2B1", {{"plus", "+1"}}},
      {"%0Ayaw=1", {{"\nyaw", "1"}}},
      {"nul=3%000",
       {{"nul", std::string("3\0"
                            "0",
                            3)}}},
      {"bad=%zz&end=%4", {{"bad", "%zz"}, {"end", "%4"}}},
      // Every '=' after the key's first is part of the value.
      {"output=x=y.svg&format=svg", {{"output", "x=y.svg"}, {"format", "svg"}}},
      {"a==", {{"a", "="}}},
      {"=v", {{"", "v"}}},
      {"k%3Dx=v%3d", {{"k=x", "v="}}},
      {"a=50%&b=%4", {{"a", "50%"}, {"b", "%4"}}},
  };
  for (const Case& c : kCases) EXPECT_EQ(queryOf(c.query), c.items) << c.query;
  // In a path '+' stays a plus, and decoded dots are kept, not resolved. The explicit length 11
  // carries the comparison past the NUL.
  EXPECT_EQ(decodedPath("/a+b/%2e%2E/x%00y"), std::string("/a+b/../x\0y", 11));
}

// Answers /slow only when told to or when the client is gone, every other path at once.
class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServeLimits limits;
    limits.connectionThreads = 4;
    // The second handler captures this and runs on the server's threads, so it shares the
    // fixture's fields with the test under mutex_.
    server_ = std::make_unique<HttpServer>(
        limits, HttpHandler{[](const HttpRequest& r) { return r.path == "/slow"; },
                            [this](const HttpRequest& r, const ClientGone& gone) {
                              return answer(r, gone);
                            }});
    std::string error;
    // Port 0 lets the system pick a free one, so the number can be read only after the start.
    ASSERT_TRUE(server_->start("127.0.0.1", 0, error)) << error;
    port_ = server_->port();
  }

  HttpAnswer answer(const HttpRequest& request, const ClientGone& gone) {
    HttpAnswer a;
    a.headers = {{"Content-Type", "text/plain"}};
    if (request.path != "/slow") {
      a.body = std::make_shared<const std::string>("quick");
      return a;
    }
    std::unique_lock lock(mutex_);
    ++inside_;
    changed_.notify_all();
    // The flag is set from the server's own thread, which notifies nobody: looked at often.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // wait_for gives up the mutex while it waits, which lets release() and waitFor() in.
    while (!released_ && !gone && std::chrono::steady_clock::now() < deadline) {
      changed_.wait_for(lock, 5ms);
    }
    // True only when the deadline ended the wait. A client taken for gone still yields "slow", so
    // the body alone does not show that case; sawGone_ does.
    const bool untilGone = !released_ && !gone;
    // Set before ended_ is counted and under the same lock, so a test that has seen ended_ == 1
    // reads the final value.
    sawGone_ = gone;
    --inside_;
    ++ended_;
    changed_.notify_all();
    a.body = std::make_shared<const std::string>(untilGone ? "timed out" : "slow");
    return a;
  }

  // The condition runs with mutex_ held: it may read the counters directly but must not lock
  // again. False means it still did not hold after 5 s.
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, condition);
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void TearDown() override {
    // Lets a handler still waiting in answer() finish at once instead of running to its deadline.
    release();
    server_->stop();
  }

  // Declared first and so destroyed last, after the mutex and condition its handler uses; no
  // handler may still run once TearDown returns.
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Requests for /slow now waiting in answer(); ended_ counts those that are through.
  int inside_ = 0;
  int ended_ = 0;
  bool released_ = false;
  bool sawGone_ = false;
};

// Returns a connected socket that the caller must close, or -1.
int connectTo(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

TEST_F(HttpServerTest, AnAnswerThatTakesTimeHoldsUpNoOther) {
  std::thread slow([&] {
    httplib::Client client("127.0.0.1", port_);
    // Longer than the 5 s deadline in answer(), so a stuck wait shows as "timed out" rather than
    // as a client error.
    client.set_read_timeout(10, 0);
    const auto res = client.Get("/slow");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "slow");
  });
  // The quick requests count only while /slow is being worked on.
  ASSERT_TRUE(waitFor([&] { return inside_ == 1; }));
  for (int i = 0; i < 5; ++i) {
    httplib::Client client("127.0.0.1", port_);
    const auto start = std::chrono::steady_clock::now();
    const auto res = client.Get("/quick");
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->body, "quick") << i;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << i;
  }
  release();
  slow.join();
}

TEST_F(HttpServerTest, AClientThatLeavesMidAnswerIsToldToTheWork) {
  const int sock = connectTo(port_);
  ASSERT_GE(sock, 0);
  const std::string request = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(sock, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(waitFor([&] { return inside_ == 1; }));
  const auto left = std::chrono::steady_clock::now();
  ::close(sock);
  // Nobody calls release() here, so only the gone flag or the deadline can end the work; the 1 s
  // limit below tells the two apart.
  ASSERT_TRUE(waitFor([&] { return ended_ == 1; }));
  EXPECT_TRUE(sawGone_) << "the work ran on after its client had gone";
  EXPECT_LT(std::chrono::steady_clock::now() - left, 1s);
  // The server goes on.
  httplib::Client client("127.0.0.1", port_);
  const auto res = client.Get("/quick");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "quick");
}

TEST_F(HttpServerTest, AClientThatWaitsIsNotToldItLeft) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  std::thread later([&] {
    waitFor([&] { return inside_ == 1; });
    // Leaves time for dozens of the 5 ms looks at the flag while the client is still connected.
    std::this_thread::sleep_for(300ms);
    release();
  });
  const auto res = client.Get("/slow");
  later.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "slow");
  EXPECT_FALSE(sawGone_);
}

}  // namespace
}  // namespace tarvolk
