/*
 * Starts the program as a child process and gathers its status and output, with small file helpers
 * for the tests around it. Standard output comes through a pipe, read while the child runs;
 * standard error goes to a temporary file, read once it has ended, so the two need not be drained
 * at once.
 */
#include "run_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pedtally_test {

RunResult runProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& args) {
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
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Runs after chdir, so a relative program path is looked up from dir.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent holds a write end, read never reports the end of the output.
  close(pipeFd[1]);
  RunResult result;
  char buf[65536];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
  close(pipeFd[0]);
  int wstatus = 0;
  // Waits only after the pipe is drained; a child blocked on a full pipe would never exit.
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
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

void removeTree(const std::string& dir) {
  // Taking the error code keeps file system errors from being thrown out of Scratch's destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling one counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> splitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

}  // namespace pedtally_test
