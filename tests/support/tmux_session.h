// A detached tmux server of a test's own, with one pane whose screen, modes and keys a test
// drives as a user at a terminal would.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zirk::testkit {

// Runs a shell command and returns its standard output; `status` gets the exit status.
std::string Capture(const std::string& command, int* status = nullptr);
std::vector<std::string> Lines(const std::string& text);
bool Contains(const std::string& text, const std::string& part);
// `text` in single quotes for a shell.
std::string Quoted(const std::string& text);

class TmuxSession {
  public:
    // Whether tmux can be run here at all.
    static bool Available();
    // A server on a socket named after `name`, this process and the sessions before it.
    explicit TmuxSession(const std::string& name);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Starts the pane running `command` (through sh) at `columns` x `rows`; false if tmux did not.
    bool Start(const std::string& command, int columns, int rows);
    // What the pane shows; with `escapes`, with its colours and renditions as escape sequences.
    std::string Pane(bool escapes = false) const;
    // A tmux format for the pane, e.g. "#{alternate_on}".
    std::string Format(const std::string& format) const;
    // The modes of the pane's terminal as `stty -g` prints them.
    std::string TerminalModes() const;
    // Keys as tmux names them ("Escape", "C-z", "M-x") or literal text with `literal`.
    void SendKeys(const std::string& keys, bool literal = false) const;
    void Resize(int columns, int rows) const;
    // Polls the pane until `ready` holds or the time is up; returns the last capture.
    std::string WaitFor(const std::function<bool(const std::string&)>& ready,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Polls `Format(format)` until it reads `value`; returns whether it did.
    bool WaitForFormat(const std::string& format, const std::string& value,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  private:
    std::string Tmux(const std::string& arguments) const;
    std::string socket_;
};

}  // namespace zirk::testkit
