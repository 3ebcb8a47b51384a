/*
 * Starts the program under test as a child process and gathers its exit status, ending signal,
 * standard output and standard error; the rest are file, shell and text helpers. The child's
 * output comes back through a pipe that the parent drains, while its errors go to a temporary file
 * read after the child has ended. Directory, redirections and limits are set in the child between
 * fork and execv, so the test process keeps its own.
 */
#include "support/run_harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pedtally_test {

namespace {
// A directory that can't be opened gives an empty range and so false. An empty prefix matches
// whatever entry comes first.
bool anyFileStartingWith(const std::string& dir, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}
}  // namespace

// Throws only when the pipe, the temporary file or the fork fails; a failed chdir or execv shows
// up as status 127.
RunResult runProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& args, const RunConditions& conditions) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) throw std::runtime_error("pipe failed");
  char errPath[] = "/tmp/pedtally-stderr-XXXXXX";
  const int errFd = mkstemp(errPath);
  if (errFd < 0) throw std::runtime_error("mkstemp failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipeFd[1], STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    close(pipeFd[0]);
    close(pipeFd[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // A relative program path is resolved after this chdir, so against dir. _exit skips the exit
    // handlers and stdio buffers copied from the parent.
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (conditions.fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      // The limit survives execv and also covers the standard error file, a regular file, but not
      // the pipe.
      const rlimit limit{static_cast<rlim_t>(conditions.fileSizeLimit),
                         static_cast<rlim_t>(conditions.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (conditions.addressSpaceLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(conditions.addressSpaceLimit),
                         static_cast<rlim_t>(conditions.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held its own write end, read would never report end of file.
  close(pipeFd[1]);
  RunResult result;
  char buf[65536];
  ssize_t n;
  int wstatus = 0;
  bool exited = false;
  // Polls for up to 60 seconds. The child is not yet reaped when kill is called, so the pid is
  // still its own. If time runs out, no signal is sent and the run goes on as usual.
  if (conditions.signal != 0) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exited && std::chrono::steady_clock::now() < giveUp) {
      if (anyFileStartingWith(dir, conditions.signalOnFile)) {
        kill(pid, conditions.signal);
        break;
      }
      exited = waitpid(pid, &wstatus, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
  close(pipeFd[0]);
  // Waiting comes after draining, as a child blocked on a full pipe would never exit. One already
  // reaped by the polling loop has its result in wstatus.
  if (!exited) waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  close(errFd);
  result.errors = readFile(errPath);
  unlink(errPath);
  return result;
}

std::string makeTempDir(const std::string& tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("pedtally-" + tag + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// File system errors end up in ec and are dropped, so Scratch's destructor doesn't throw on them.
void removeTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that can't be opened reads as an empty string; fileExists tells the two apart.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat doesn't follow links, so a dangling symbolic link counts as existing.
bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool captureCommand(const std::string& command, std::string& out) {
  out.clear();
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return false;
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  return ::pclose(p) == 0;
}

// Closes the quotes around each single quote and escapes it: it's becomes 'it'\''s'.
std::string shellWord(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string withoutClosingLine(const std::string& output) {
  if (output.size() < 2 || output.back() != '\n') return output;
  // The search starts before the final newline: in "a\nb\n" it finds index 1, so the last line
  // starts at 2.
  const std::size_t start = output.rfind('\n', output.size() - 2) + 1;  // 0 when it is the only line
  const std::string last = output.substr(start);
  const bool closing = last.find(" compared") != std::string::npos && last.find(" flagged") != std::string::npos;
  return closing ? output.substr(0, start) : output;
}

std::vector<std::string> splitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Empty fields are kept: "a\t\tb" gives three fields, and an empty line gives one empty field.
std::vector<std::vector<std::string>> tsvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
      fields.push_back(line.substr(at, tab - at));
    }
    fields.push_back(line.substr(at));
    rows.push_back(fields);
  }
  return rows;
}

}  // namespace pedtally_test
