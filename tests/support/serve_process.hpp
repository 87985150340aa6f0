// The program as a preview server in a child process: `tarvolk --serve 127.0.0.1:0`,
// started in a directory of its own, its port read from the line it prints; and plain
// exchanges with a server over a socket, for the requests an HTTP client library would not
// send (malformed, oversized, slow).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarvolk::test_support {

class ServeProcess {
 public:
  // Starts TARVOLK_EXE with the arguments in workDir and waits (up to 10 s) for its first
  // line on standard output. started() tells whether it printed an address.
  ServeProcess(const std::vector<std::string>& args, const std::string& workDir);
  // Kills and reaps a child that was not stopped.
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& firstLine() const { return firstLine_; }

  // Sends the signal and waits (up to 20 s) for the end. True when the process exited by
  // itself; the status, and what it printed after the first line, are then set.
  bool stop(int signal);
  // Waits for an end without sending anything (e.g. after a usage error).
  bool waitForEnd();
  int exitCode() const { return exitCode_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

  // The process's peak resident memory (VmHWM) in KiB, while it runs; -1 when unknown.
  long peakResidentKiB() const;

 private:
  void collect();

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int port_ = 0;
  int exitCode_ = -1;
  std::string firstLine_;
  std::string out_;
  std::string err_;
};

// What a server sent over one connection.
struct RawAnswer {
  bool connected = false;
  std::string bytes;  // everything received until the peer closed or the time ran out
  bool closedByPeer = false;
  std::chrono::milliseconds elapsed{0};
  int status() const;        // the status code of the first answer, 0 when there is none
  std::string body() const;  // the first answer's body (after its blank line)
};

// Connects to 127.0.0.1:port, sends the request bytes, closes its sending side when
// halfClose, and reads until the server closes or `wait` has passed.
RawAnswer rawExchange(int port, const std::string& request, std::chrono::milliseconds wait,
                      bool halfClose = false);

// Connects and sends the bytes one at a time, `gap` apart, until all are sent or the server
// closes the connection; then reads what is left as above.
RawAnswer dripExchange(int port, const std::string& request, std::chrono::milliseconds gap,
                       std::chrono::milliseconds wait);

}  // namespace tarvolk::test_support
