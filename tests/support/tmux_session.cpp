/*
 * Drives a terminal program in a detached tmux session through shell commands, reading back what
 * they print. Tmux builds each command line for the session's own socket and Capture runs it.
 * Start must succeed before panes, formats or keys mean anything; the wait methods then poll until
 * the screen or a value fits or time runs out.
 */
#include "support/tmux_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "host/host_services.h"

namespace zirk::testkit {

// If the pipe cannot be opened, status is left untouched, so callers should preset it to a failure
// value as Start does. A command ended by a signal gives -1.
std::string Capture(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int result = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return out;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Quoted(const std::string& text) {
    return host::ShellQuoted(text);
}

bool TmuxSession::Available() {
    return !Capture("command -v tmux").empty();
}

// Each session has a server of its own: a new server on the socket of one just killed may find
// it still going away.
TmuxSession::TmuxSession(const std::string& name) {
    static int sessions = 0;
    // The process id keeps parallel test programs apart, and the counter keeps sessions within one
    // process apart.
    socket_ = "zirk-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
}

TmuxSession::~TmuxSession() {
    // Errors are discarded because the server may not exist, for instance when Start was never
    // called or the program has already ended.
    Capture(Tmux("kill-server") + " 2>/dev/null");
}

std::string TmuxSession::Tmux(const std::string& arguments) const {
    return "tmux -L " + Quoted(socket_) + " " + arguments;
}

bool TmuxSession::Start(const std::string& command, int columns, int rows) {
    int status = -1;
    // Quoting passes the command to tmux as a single argument.
    Capture(Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                 " -s zirk " + Quoted(command)),
            &status);
    return status == 0;
}

std::string TmuxSession::Pane(bool escapes) const {
    return Capture(Tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t zirk"));
}

std::string TmuxSession::Format(const std::string& format) const {
    std::string value = Capture(Tmux("display-message -p -t zirk " + Quoted(format)));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

std::string TmuxSession::TerminalModes() const {
    // The modes are read from outside through the pane's terminal device, so nothing has to be
    // typed into the running program.
    std::string modes = Capture("stty -g -F " + Quoted(Format("#{pane_tty}")));
    while (!modes.empty() && modes.back() == '\n') modes.pop_back();
    return modes;
}

void TmuxSession::SendKeys(const std::string& keys, bool literal) const {
    // Without literal, the keys reach the shell unquoted, so "Down Enter" becomes two key names;
    // with it, the same text is typed character by character.
    Capture(Tmux(std::string("send-keys -t zirk ") + (literal ? "-l " + Quoted(keys) : keys)));
}

void TmuxSession::Resize(int columns, int rows) const {
    Capture(Tmux("resize-window -t zirk -x " + std::to_string(columns) + " -y " +
                 std::to_string(rows)));
}

std::string TmuxSession::WaitFor(const std::function<bool(const std::string&)>& ready,
                                 std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string pane = Pane();
    // A timeout also returns the last screen, so the caller must check the result itself.
    while (!ready(pane) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pane = Pane();
    }
    return pane;
}

bool TmuxSession::WaitForFormat(const std::string& format, const std::string& value,
                                std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The value is compared before the deadline is checked, so even a limit of zero gets one look.
    while (Format(format) != value) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace zirk::testkit
