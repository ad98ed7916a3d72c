/*
 * Carries out DOS console, file, directory and program requests with POSIX calls. Running a
 * program picks the executable, builds its environment and argument list, then forks, and keeps
 * calling the pump until the child ends. A DOS prompt is first parsed into neutral pieces and then
 * written in the dialect of the shell concerned, so the parser knows nothing of shells. Relative
 * DOS names are resolved against the process's own current directory, so a directory change
 * affects later lookups and children alike.
 */
#include "host/host_services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/cp437.h"
#include "host/dos_names.h"

namespace host {
namespace {

// One piece of a prompt, before it is written in a shell's dialect.
struct PromptPiece {
    enum Kind { TEXT, PATH, DATE, TIME, CONTROL } kind;
    std::string text;  // TEXT: the characters; CONTROL: a terminal control sequence
};

// Neighbouring characters are merged into one TEXT piece, and a TEXT piece is never left empty;
// the $H case in ParsePrompt relies on that.
void AddText(std::vector<PromptPiece>& pieces, const std::string& text) {
    if (pieces.empty() || pieces.back().kind != PromptPiece::TEXT) {
        pieces.push_back({PromptPiece::TEXT, ""});
    }
    pieces.back().text += text;
}

// $E and, when it follows, the rest of an ANSI control sequence ("[1;33m"), which prints nothing.
size_t AddEscape(std::vector<PromptPiece>& pieces, const std::string& prompt, size_t at) {
    // `at` is the index just after the E. For "$E[1;33m" the whole sequence is taken and the index
    // after the m is returned. For an unfinished "$E[1;" only the ESC becomes a control piece, and
    // "[1;" is left to be parsed as ordinary text.
    std::string control = "\x1B";
    if (at < prompt.size() && prompt[at] == '[') {
        size_t end = at + 1;
        while (end < prompt.size() && (std::isdigit(static_cast<unsigned char>(prompt[end])) ||
                                       prompt[end] == ';' || prompt[end] == '?')) {
            ++end;
        }
        if (end < prompt.size() && std::isalpha(static_cast<unsigned char>(prompt[end]))) {
            control += prompt.substr(at, end + 1 - at);
            at = end + 1;
        }
    }
    pieces.push_back({PromptPiece::CONTROL, control});
    return at;
}

// "$P$G" becomes a PATH piece and the text ">". Codes are matched in either case.
std::vector<PromptPiece> ParsePrompt(const std::string& prompt) {
    std::vector<PromptPiece> pieces;
    size_t at = 0;
    while (at < prompt.size()) {
        const char c = prompt[at++];
        if (c != '$') {
            AddText(pieces, std::string(1, c));
            continue;
        }
        // A lone "$" at the very end has no code after it and adds nothing.
        if (at >= prompt.size()) break;
        const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[at++])));
        switch (code) {
            case 'P': pieces.push_back({PromptPiece::PATH, ""}); break;
            case 'D': pieces.push_back({PromptPiece::DATE, ""}); break;
            case 'T': pieces.push_back({PromptPiece::TIME, ""}); break;
            case 'G': AddText(pieces, ">"); break;
            case 'L': AddText(pieces, "<"); break;
            case 'Q': AddText(pieces, "="); break;
            case 'B': AddText(pieces, "|"); break;
            case 'A': AddText(pieces, "&"); break;
            case 'C': AddText(pieces, "("); break;
            case 'F': AddText(pieces, ")"); break;
            case '$': AddText(pieces, "$"); break;
            case '_': AddText(pieces, "\n"); break;
            case 'N': AddText(pieces, "C"); break;  // the emulated PC's one drive
            case 'E': at = AddEscape(pieces, prompt, at); break;
            case 'H':  // erases the character before it
                // Only text can be erased: "AB$H" leaves "A", while a path, date, time or control
                // piece just before $H stays. A piece that runs empty is removed, so pop_back
                // always has a character to take.
                if (!pieces.empty() && pieces.back().kind == PromptPiece::TEXT) {
                    pieces.back().text.pop_back();
                    if (pieces.back().text.empty()) pieces.pop_back();
                }
                break;
            default: break;  // DOS shows nothing for a code it does not know
        }
    }
    return pieces;
}

// Text as a POSIX shell reads PS1: parameter and command expansion inside double quotes.
std::string PosixText(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A backslash before these three keeps them literal when the shell expands PS1.
        if (c == '\\' || c == '$' || c == '`') out += '\\';
        out += c;
    }
    return out;
}

std::string PosixPiece(const PromptPiece& piece) {
    switch (piece.kind) {
        case PromptPiece::TEXT: return PosixText(piece.text);
        case PromptPiece::PATH: return "${PWD}";
        case PromptPiece::DATE: return "$(date '+%a %m/%d/%Y')";
        case PromptPiece::TIME: return "$(date +%H:%M:%S)";
        // Passed on bare, as plain POSIX PS1 has no marks for characters that take no width.
        case PromptPiece::CONTROL: return piece.text;
    }
    return "";
}

// bash decodes its backslash escapes before it expands, so the POSIX form is escaped once more:
// "\\" for a backslash and the octal "\044" for "$" ("\$" would be "#" for root).
std::string BashPiece(const PromptPiece& piece) {
    // The \[ and \] marks tell bash that the sequence takes no columns; without them it would
    // misjudge the line length when editing or wrapping.
    if (piece.kind == PromptPiece::CONTROL) return "\\[" + piece.text + "\\]";
    std::string out;
    // A literal "$" is "\$" in POSIX form and \\\044 here; bash decodes that to "\$", and the
    // expansion then yields "$". A path goes out as \044{PWD}, so it is still expanded at each
    // prompt.
    for (char c : PosixPiece(piece)) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '$') {
            out += "\\044";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ZshPiece(const PromptPiece& piece) {
    switch (piece.kind) {
        case PromptPiece::TEXT: {
            std::string out;
            for (char c : piece.text) {
                out += c;
                // Zsh reads "%" as the start of a prompt code, so "100%" must be written "100%%".
                if (c == '%') out += '%';
            }
            return out;
        }
        case PromptPiece::PATH: return "%/";
        case PromptPiece::DATE: return "%D{%a %m/%d/%Y}";
        case PromptPiece::TIME: return "%D{%H:%M:%S}";
        case PromptPiece::CONTROL: return "%{" + piece.text + "%}";
    }
    return "";
}

// The colon counts as a separator too, so both "C:\DOS\COMMAND.COM" and "C:COMMAND.COM" give
// "COMMAND.COM".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The "=" must follow at once: "PS1" matches "PS1=x" but not "PS10=x".
bool StartsWithName(const std::string& entry, const char* name) {
    const size_t length = std::strlen(name);
    return entry.size() > length && entry.compare(0, length, name) == 0 && entry[length] == '=';
}

// bash sets PS1 from the user's .bashrc, over the one it inherits: an rc file in memory reads
// .bashrc first and then sets the prompt. -1 when it cannot be made.
int BashRcFile(const std::string& ps1) {
    // No close-on-exec flag: the descriptor has to survive exec, because bash opens the file by
    // its number.
    const int fd = memfd_create("zirk-bashrc", 0);
    if (fd < 0) return -1;
    // The single quotes keep "$" sequences unexpanded while the rc file is read, so PWD and the
    // date are worked out at each prompt and not just once.
    const std::string text =
        "if [ -f ~/.bashrc ]; then . ~/.bashrc; fi\nPS1=" + ShellQuoted(ps1) + "\n";
    // A short write counts as failure, since half a script could leave a quote open. The offset
    // goes back to the start for a reader that shares it.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The child gets the signals' default actions back: ignored ones would stay ignored over exec.
void ResetSignalsForChild() {
    for (int number : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGTERM, SIGHUP,
                       SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGCHLD}) {
        ::signal(number, SIG_DFL);
    }
    // A blocked-signal mask is also inherited over exec, so it is emptied as well.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so the string is closed, an
            // escaped quote added and the string reopened: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

bool IsCommandInterpreter(const std::string& path) {
    const std::string name = BaseName(path);
    static constexpr char COMMAND[] = "command.com";
    // Equal lengths are settled first, which keeps the index into COMMAND in range below.
    if (name.size() != sizeof(COMMAND) - 1) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != COMMAND[i]) return false;
    }
    return true;
}

std::string UserShell() {
    const char* shell = std::getenv("SHELL");
    return (shell != nullptr && shell[0] != '\0') ? shell : "/bin/sh";
}

// The match is exact on the last path component: "/usr/bin/bash" is BASH, while "dash" falls to
// POSIX.
ShellDialect DialectOf(const std::string& shellPath) {
    const std::string name = BaseName(shellPath);
    if (name == "bash") return ShellDialect::BASH;
    if (name == "zsh") return ShellDialect::ZSH;
    return ShellDialect::POSIX;
}

std::string PromptToPs1(const std::string& prompt, ShellDialect dialect) {
    std::string ps1;
    for (const PromptPiece& piece : ParsePrompt(prompt)) {
        switch (dialect) {
            case ShellDialect::POSIX: ps1 += PosixPiece(piece); break;
            case ShellDialect::BASH: ps1 += BashPiece(piece); break;
            case ShellDialect::ZSH: ps1 += ZshPiece(piece); break;
        }
    }
    return ps1;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& programEnvironment,
                                          ShellDialect dialect) {
    const std::string* prompt = nullptr;
    for (const std::string& entry : programEnvironment) {
        if (StartsWithName(entry, "PROMPT")) prompt = &entry;
    }
    std::vector<std::string> environment;
    for (const std::string& entry : programEnvironment) {
        // An inherited PS1 is left out only when PROMPT supplies a new one, so the child does not
        // get two competing entries.
        if (prompt == nullptr || !StartsWithName(entry, "PS1")) environment.push_back(entry);
    }
    if (prompt != nullptr) {
        // sizeof counts the terminating zero, so it is 7, the length of "PROMPT=", and what
        // remains is the value alone.
        environment.push_back("PS1=" + PromptToPs1(prompt->substr(sizeof("PROMPT")), dialect));
    }
    return environment;
}

// The result points into the vector's own string, so the vector must outlive it unchanged. Null
// means there is no PROMPT entry.
static const char* PromptOf(const std::vector<std::string>& environment) {
    for (const std::string& entry : environment) {
        if (StartsWithName(entry, "PROMPT")) return entry.c_str() + sizeof("PROMPT");
    }
    return nullptr;
}

void PosixHost::ConsoleWrite(const char* bytes, size_t length) {
    // The hook runs before any output, so the console is ready when the text arrives.
    if (beforeConsoleOutput) beforeConsoleOutput();
    const std::string text = Cp437ConsoleToUtf8(bytes, length);
    std::fwrite(text.data(), 1, text.size(), console);
    std::fflush(console);
}

std::string PosixHost::ResolvePath(const std::string& dosName) {
    return ResolveDosName(dosName, ".", drives);
}

std::FILE* PosixHost::OpenFile(const std::string& hostPath) {
    return OpenHostFile(hostPath);
}

std::vector<platform::HostDirectoryEntry> PosixHost::ListDirectory(
    const std::string& hostDirectory) {
    return ListHostDirectory(hostDirectory, hiddenFiles);
}

std::vector<platform::HostDirectoryEntry> PosixHost::ListMatching(
    const std::string& hostDirectory, const std::function<bool(const std::string&)>& wanted) {
    return ListHostDirectory(hostDirectory, hiddenFiles, wanted);
}

void PosixHost::FileOpened(const std::string& hostPath, bool text, bool opened) {
    if (fileOpened) fileOpened(hostPath, text, opened);
}

bool PosixHost::ChangeDirectory(const std::string& hostPath) {
    return chdir(hostPath.c_str()) == 0;
}

std::string PosixHost::CurrentDirectory() {
    std::array<char, PATH_MAX> buffer{};
    // If the directory cannot be read, for instance because it was removed, "." still works as a
    // relative path.
    return getcwd(buffer.data(), buffer.size()) != nullptr ? buffer.data() : ".";
}

// Returns the child's exit code, or -1 when the pipe, fork or exec fails or a signal ends the
// child.
int PosixHost::RunProgram(const std::string& path, const std::function<void()>& pump) {
    const bool shell = IsCommandInterpreter(path);
    const std::string program = shell ? UserShell() : ResolvePath(path);
    const ShellDialect dialect = DialectOf(program);
    const std::vector<std::string> programEnvironment =
        environment ? environment() : platform::EnvironmentSnapshot();
    const std::vector<std::string> childEnvironment = ChildEnvironment(programEnvironment, dialect);
    const char* prompt = PromptOf(programEnvironment);

    std::vector<std::string> arguments = {program};
    int rcFile = -1;
    // Other shells take the prompt from PS1 in the environment. If the rc file cannot be made,
    // bash starts without it and has the same PS1 to fall back on.
    if (shell && prompt != nullptr && dialect == ShellDialect::BASH) {
        rcFile = BashRcFile(PromptToPs1(prompt, dialect));
        if (rcFile >= 0) {
            arguments.push_back("--rcfile");
            arguments.push_back("/dev/fd/" + std::to_string(rcFile));
        }
    }
    // argv and envp hold pointers into `arguments` and `environmentCopy`, so neither may change
    // from here until exec.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentCopy = childEnvironment;
    std::vector<char*> envp;
    for (std::string& entry : environmentCopy) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The child reports a failed exec through a pipe that a successful one closes.
    int status = -1;
    std::array<int, 2> execPipe{};
    if (pipe2(execPipe.data(), O_CLOEXEC) != 0) {
        if (rcFile >= 0) close(rcFile);
        return -1;
    }
    // Flushed now so that earlier output appears ahead of the child's.
    std::fflush(stdout);
    std::fflush(stderr);
    // Comes after the last early return, so each beforeChild is matched by the afterChild at the
    // end, even when fork fails.
    if (beforeChild) beforeChild();
    const pid_t pid = fork();
    if (pid == 0) {
        ResetSignalsForChild();
        // A name without a slash is looked up on PATH, as a shell would.
        if (std::strchr(argv[0], '/') == nullptr) {
            execvpe(argv[0], argv.data(), envp.data());
        } else {
            execve(argv[0], argv.data(), envp.data());
        }
        // Saved at once, as the write may change errno.
        const int error = errno;
        (void)!write(execPipe[1], &error, sizeof error);
        // _exit skips the parent's exit handlers and the stdio buffers copied by fork.
        _exit(127);
    }
    // The parent's write end must go before the read, or the read would never see end of file
    // after a successful exec.
    close(execPipe[1]);
    if (pid > 0) {
        int execError = 0;
        ssize_t got;
        do {
            got = read(execPipe[0], &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
        int waitStatus = 0;
        for (;;) {
            // WNOHANG keeps the wait from blocking, so the pump runs between checks, about every 2
            // ms at the default interval.
            const pid_t done = waitpid(pid, &waitStatus, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) break;
            if (pump) pump();
            usleep(static_cast<useconds_t>(pumpIntervalMs) * 1000);
        }
        // Bytes from the pipe mean exec failed, so the child's 127 is ignored and the status stays
        // -1; a program that itself exits with 127 does return 127.
        if (got <= 0 && WIFEXITED(waitStatus)) status = WEXITSTATUS(waitStatus);
    }
    close(execPipe[0]);
    if (rcFile >= 0) close(rcFile);
    if (afterChild) afterChild();
    return status;
}

}  // namespace host
