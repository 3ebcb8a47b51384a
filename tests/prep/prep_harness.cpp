/*
 * Starts a program as a child process with both output streams sent to files, waits for it to end,
 * then returns its exit status and the two texts. The capture files have fixed names inside the
 * working directory, so two runs at once in one directory would overwrite each other's output.
 */
#include "prep_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace prep_test {

Outcome run(const std::string& program, const std::string& dir,
            const std::vector<std::string>& args) {
  const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added: the capture files open before the directory changes, so a
  // relative dir is not applied twice to their paths.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Outcome o;
  // A child killed by a signal gives -1, which no exit code (0 to 255) can equal.
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  o.out = pedtally_test::readFile(outPath);
  o.err = pedtally_test::readFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return o;
}

Outcome prep(const std::string& dir, const std::vector<std::string>& args) {
  return run(PREP_BIN, dir, args);
}

std::string plink() {
  const std::string path = PLINK_BIN;
  return !path.empty() && access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string dataPath(const std::string& relative) {
  return std::string(PREP_TEST_DATA) + "/" + relative;
}

}  // namespace prep_test
