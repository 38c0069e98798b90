#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw::test {

// A program started for a test with its own environment and working directory, its standard
// output and error captured. Killed on destruction if still running.
class ChildProcess {
 public:
  struct Options {
    std::string program;
    std::string working_directory;
    // Variables to set (or, with a null value, to remove) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    // The soft limit on open files, when given.
    std::optional<unsigned long> open_files_limit;
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until standard output holds `needle` or the time is up; true when found.
  bool wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout);
  void send_signal(int signal_number);
  // Waits for the exit and gives the exit status (128 + signal for a killed process), or nothing
  // when the time ran out.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  const std::string& stdout_text() const { return out_; }
  const std::string& stderr_text() const { return err_; }

 private:
  void pump(std::chrono::milliseconds timeout);

  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

// The path of a binary built by this build tree (QW_BINARY_DIR is set by the test registration).
std::string built_program(std::string_view relative_path);

}  // namespace qw::test
