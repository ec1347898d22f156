#include "cli.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// HEX_TOOL_EMULATOR, set by the build for another CPU: the emulator's command line, its words
// apart by '|'. HEXJOIN_PATH and HEXSCRIBE_PATH: the build's tools.
#if !defined(HEX_TOOL_EMULATOR)
#define HEX_TOOL_EMULATOR ""
#endif

namespace {

// The build's program szBuilt, or the program of the same name in HEX_TOOLS_DIR.
std::string ToolPath(const char* szBuilt) {
    const char* szDir = std::getenv("HEX_TOOLS_DIR");
    if (!szDir || !*szDir) return szBuilt;
    return (std::filesystem::path(szDir) / std::filesystem::path(szBuilt).filename()).string();
}

std::vector<std::string> EmulatorWords() {
    const char* szSet = std::getenv("HEX_TOOL_EMULATOR");
    std::stringstream emulator(szSet ? szSet : HEX_TOOL_EMULATOR);
    std::vector<std::string> words;
    for (std::string szWord; std::getline(emulator, szWord, '|');)
        if (!szWord.empty()) words.push_back(szWord);
    return words;
}

}  // namespace

std::string HexjoinPath() { return ToolPath(HEXJOIN_PATH); }
std::string HexscribePath() { return ToolPath(HEXSCRIBE_PATH); }

bool ToolsRunUnderAnEmulator() { return !EmulatorWords().empty(); }

std::vector<std::string> ToolCommand(const std::string& szProgram,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> command = EmulatorWords();
    command.push_back(szProgram);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

namespace {

// Runs words[0] with the rest of words as its arguments, as the options say.
RunResult RunCommand(const std::vector<std::string>& words, const RunOptions& options);

}  // namespace

RunResult RunTool(const std::string& szProgram, const std::vector<std::string>& args,
                  const RunOptions& options) {
    return RunCommand(ToolCommand(szProgram, args), options);
}

RunResult RunHostProgram(const std::string& szProgram, const std::vector<std::string>& args,
                         const RunOptions& options) {
    std::vector<std::string> words = {szProgram};
    words.insert(words.end(), args.begin(), args.end());
    return RunCommand(words, options);
}

#if defined(_WIN32)

namespace {

// Quotes one argument so that the C runtime of the child splits it back out unchanged.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    std::size_t nSlashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++nSlashes;
            continue;
        }
        quoted.append(c == '"' ? nSlashes * 2 + 1 : nSlashes, '\\');
        nSlashes = 0;
        quoted.push_back(c);
    }
    quoted.append(nSlashes * 2, '\\');
    return quoted + "\"";
}

// Unix paths of the build seen from Windows under wine: its Z: drive is the Unix root.
std::string WindowsPath(const std::string& szPath) {
    return !szPath.empty() && szPath[0] == '/' ? "Z:" + szPath : szPath;
}

// A UTF-8 string as the wide calls take it, so that names of any script reach the child as
// the test gave them.
std::wstring Wide(const std::string& sz) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, sz.c_str(), -1, nullptr, 0);
    std::wstring wsz(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, sz.c_str(), -1, &wsz[0], n);
    wsz.resize(wsz.size() - 1);
    return wsz;
}

HANDLE OpenInherited(const std::string& szPath, bool isForWriting) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(szPath.c_str(), isForWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       isForWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

RunResult RunCommand(const std::vector<std::string>& words, const RunOptions& options) {
    // Standard output and error go to files of their own, read once the child has ended.
    TempDir capture;
    std::string szOut = !options.szStdoutFile.empty() ? options.szStdoutFile : capture / "stdout";
    std::string szErr = capture / "stderr";
    HANDLE hIn = OpenInherited(options.szStdinFile.empty() ? "NUL" : options.szStdinFile, false);
    HANDLE hOut = OpenInherited(szOut, true);
    HANDLE hErr = options.isErrToOut ? hOut : OpenInherited(szErr, true);
    std::string szProgramPath = WindowsPath(words[0]);
    std::string szCommand = Quote(szProgramPath);
    for (std::size_t i = 1; i < words.size(); ++i) szCommand += " " + Quote(words[i]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = hIn;
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi{};
    std::wstring wszCommand = Wide(szCommand);
    const std::wstring wszCwd = Wide(options.szCwd);
    if (!CreateProcessW(Wide(szProgramPath).c_str(), &wszCommand[0], nullptr, nullptr, TRUE, 0,
                        nullptr, options.szCwd.empty() ? nullptr : wszCwd.c_str(), &si, &pi))
        throw std::runtime_error("CreateProcess failed for " + szProgramPath + ", error " +
                                 std::to_string(GetLastError()));
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwStatus = 0;
    GetExitCodeProcess(pi.hProcess, &dwStatus);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(hIn);
    CloseHandle(hOut);
    if (hErr != hOut) CloseHandle(hErr);
    RunResult result;
    result.nStatus = static_cast<int>(dwStatus);
    if (options.szStdoutFile.empty()) result.out = ReadFile(szOut);
    if (!options.isErrToOut) result.err = ReadFile(szErr);
    return result;
}

}  // namespace

#else

namespace {

// The words of the command line and the argument vector that points into them, made before
// a fork: the child only makes system calls until it starts the program.
struct Command {
    std::vector<std::string> words;
    std::vector<char*> argv;
    std::vector<std::string> added;  // the options' additions to the environment
    std::vector<char*> envp;
};

void MakeCommand(Command& c, const std::vector<std::string>& words, const RunOptions& options) {
    c.words = words;
    for (std::string& s : c.words) c.argv.push_back(&s[0]);
    c.argv.push_back(nullptr);
    c.added = options.env;
    for (char** ppsz = environ; *ppsz; ++ppsz) c.envp.push_back(*ppsz);
    for (std::string& s : c.added) c.envp.push_back(&s[0]);
    c.envp.push_back(nullptr);
}

// In the forked child: the working folder, standard input from its file or /dev/null, standard
// output and error on fdOut and fdErr (-1 for /dev/null), no other descriptor, the signals,
// the limits and the user of the options, no core file; then the program.
[[noreturn]] void StartChild(const RunOptions& options, int fdOut, int fdErr,
                             const Command& command) {
    if (!options.szCwd.empty() && chdir(options.szCwd.c_str()) != 0) _exit(126);
    int fdIn =
        open(options.szStdinFile.empty() ? "/dev/null" : options.szStdinFile.c_str(), O_RDONLY);
    int fdNull = open("/dev/null", O_RDWR);
    if (fdIn < 0 || fdNull < 0) _exit(126);
    if (dup2(fdIn, 0) < 0 || dup2(fdOut >= 0 ? fdOut : fdNull, 1) < 0 ||
        dup2(fdErr >= 0 ? fdErr : fdNull, 2) < 0)
        _exit(126);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    for (int nSignal = 1; nSignal < NSIG; ++nSignal)
        signal(nSignal, nSignal == options.nIgnoredSignal ? SIG_IGN : SIG_DFL);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int nSignal : options.pendingSignals) sigaddset(&blocked, nSignal);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (int nSignal : options.pendingSignals) kill(getpid(), nSignal);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.lFileSizeLimit >= 0) {
        if (!options.hasLimitSignal) signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(options.lFileSizeLimit),
                     static_cast<rlim_t>(options.lFileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.lOpenFileLimit >= 0) {
        rlimit limit{static_cast<rlim_t>(options.lOpenFileLimit),
                     static_cast<rlim_t>(options.lOpenFileLimit)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    if (options.lAddressSpaceLimit >= 0) {
        rlimit limit{static_cast<rlim_t>(options.lAddressSpaceLimit),
                     static_cast<rlim_t>(options.lAddressSpaceLimit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (options.nUid >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.nUid)) != 0 ||
         setuid(static_cast<uid_t>(options.nUid)) != 0))
        _exit(126);
    execve(command.argv[0], command.argv.data(), command.envp.data());
    _exit(127);
}

RunResult RunCommand(const std::vector<std::string>& words, const RunOptions& options) {
    int afdOut[2], afdErr[2];
    if (pipe(afdOut) != 0 || pipe(afdErr) != 0) throw std::runtime_error("pipe failed");
    // Closed before the child starts, so that its first write to standard output fails.
    if (options.hasNoReader) close(afdOut[0]);
    Command command;
    MakeCommand(command, words, options);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int fdOut = afdOut[1];
        if (!options.szStdoutFile.empty()) {
            fdOut = open(options.szStdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fdOut < 0) _exit(126);
        }
        StartChild(options, fdOut, options.isErrToOut ? afdOut[1] : afdErr[1], command);
    }
    close(afdOut[1]);
    close(afdErr[1]);
    RunResult result;
    pollfd afd[2] = {{options.hasNoReader ? -1 : afdOut[0], POLLIN, 0}, {afdErr[0], POLLIN, 0}};
    std::string* apText[2] = {&result.out, &result.err};
    int nOpen = options.hasNoReader ? 1 : 2;
    while (nOpen > 0) {
        if (poll(afd, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (afd[i].fd < 0 || afd[i].revents == 0) continue;
            char ab[65536];
            ssize_t n = read(afd[i].fd, ab, sizeof ab);
            if (n > 0) {
                apText[i]->append(ab, static_cast<std::size_t>(n));
            } else {
                close(afd[i].fd);
                afd[i].fd = -1;
                --nOpen;
            }
        }
    }
    int nWait = 0;
    rusage usage{};
    wait4(pid, &nWait, 0, &usage);
    result.lMaxRssKb = usage.ru_maxrss;
    result.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : 128 + WTERMSIG(nWait);
    return result;
}

}  // namespace

namespace {

int StartCommand(const std::vector<std::string>& words, const RunOptions& options) {
    Command command;
    MakeCommand(command, words, options);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) StartChild(options, -1, -1, command);
    return pid;
}

}  // namespace

int StartTool(const std::string& szProgram, const std::vector<std::string>& args,
              const RunOptions& options) {
    return StartCommand(ToolCommand(szProgram, args), options);
}

int StartHostProgram(const std::string& szProgram, const std::vector<std::string>& args,
                     const RunOptions& options) {
    std::vector<std::string> words = {szProgram};
    words.insert(words.end(), args.begin(), args.end());
    return StartCommand(words, options);
}

#endif

RunResult RunIn(const TempDir& dir, const std::string& szProgram,
                const std::vector<std::string>& args, RunOptions options) {
    options.szCwd = dir.Path();
    return RunTool(szProgram, args, options);
}
