/*
 * Starts a program through fork and execve, with two pipes carrying its standard output and error
 * back to the parent. The waiting methods share pump(), which moves pipe data into the two text
 * buffers, and they store the exit status once waitpid has reaped the child. That stored status
 * then stops later signals and waits from touching the pid. Output is collected only while a
 * caller is inside one of the waiting methods.
 */
#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace qw::test {

ChildProcess::ChildProcess(const Options& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The split is at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
    std::size_t equals = text.find('=');
    if (equals != std::string_view::npos) environment[std::string(text.substr(0, equals))] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      environment[name] = *value;
    } else {
      environment.erase(name);
    }
  }
  // Pointers into the strings are taken only after this vector is complete, because growing it
  // could move their characters.
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
    if (options.open_files_limit) {
      // The current limits are read first so that the hard limit is passed back unchanged.
      rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = *options.open_files_limit;
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    char* argv[] = {const_cast<char*>(options.program.c_str()), nullptr};
    execve(options.program.c_str(), argv, envp.data());
    // execve returns only on failure. _exit leaves without running the parent's exit handlers or
    // flushing its copied stdio buffers.
    _exit(127);
  }
  // While the parent held a write end open, its reads could never reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

ChildProcess::~ChildProcess() {
  // An unset status means the child has not been reaped, so its pid cannot have passed to another
  // process.
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void ChildProcess::pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
  for (int fd_idx = 0; fd_idx < 2; ++fd_idx) {
    if ((fds[fd_idx].revents & (POLLIN | POLLHUP)) == 0) continue;
    char buffer[4096];
    ssize_t got = read(fds[fd_idx].fd, buffer, sizeof buffer);
    if (got > 0) (fd_idx == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
  }
}

bool ChildProcess::wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The search covers all text kept so far, so a match may span two reads or come from an earlier
  // call.
  while (out_.find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(20));
    if (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // A child killed by signal 9 gives 128 + 9 = 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pump(std::chrono::milliseconds(0));
        return out_.find(needle) != std::string::npos;
      }
    }
  }
  return true;
}

void ChildProcess::send_signal(int signal_number) {
  if (!status_) kill(pid_, signal_number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Reading while waiting keeps a child with much output from blocking on a full pipe.
    pump(std::chrono::milliseconds(20));
  }
  // Drain what is left in the pipes once the writer is gone.
  for (int round = 0; round < 100; ++round) {
    // A round that adds nothing ends the drain. With 4096 bytes per read, 100 rounds take at most
    // 409,600 bytes from a stream.
    std::size_t before = out_.size() + err_.size();
    pump(std::chrono::milliseconds(5));
    if (out_.size() + err_.size() == before) break;
  }
  return status_;
}

std::string built_program(std::string_view relative_path) {
  const char* binary_dir = std::getenv("QW_BINARY_DIR");
  return std::string(binary_dir == nullptr ? "." : binary_dir) + "/" + std::string(relative_path);
}

}  // namespace qw::test
