// Running the program with some of its standard streams on a pseudo-terminal, as in a
// terminal window, and reading what the terminal showed.
#pragma once

#include <string>
#include <vector>

namespace tarvolk::test_support {

struct TerminalStreams {
  bool input = false;   // standard input reads from the terminal: what is typed, then nothing
  bool output = false;  // standard output writes to the terminal, else to a file
  bool error = true;    // standard error writes to the terminal, else to a file
  std::string typed;    // typed on the terminal once the program has started (not echoed)
  // When signal is set, it is sent to the program once the terminal has shown this text.
  std::string signalWhenShown;
  int signal = 0;
};

struct TerminalResult {
  bool exited = false;  // ended by exit; exitCode is then valid
  int exitCode = -1;
  bool signaled = false;  // ended by a signal; signal is then valid
  int signal = 0;
  bool signalSent = false;  // TerminalStreams::signal was sent
  std::string terminal;     // every byte the terminal showed, as written (no line-end mapping)
  std::string out;          // standard output when it was not the terminal
  std::string err;          // standard error when it was not the terminal
};

// Starts the program built by this tree (TARVOLK_EXE) with args in workDir, the chosen
// streams on a new pseudo-terminal (the others on files; standard input then empty), and
// waits for its end, reading the terminal all along. The terminal does not turn "\n" into
// "\r\n". Throws std::system_error when the terminal or the process cannot be made.
TerminalResult runOnTerminal(const std::vector<std::string>& args, const std::string& workDir,
                             TerminalStreams streams = {});

}  // namespace tarvolk::test_support
