// Programs that tests run, such as the halvoran binary: with its output captured, waited for by
// condition, and ended by signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rig {

// What a program that ran to its end printed, and how it ended.
struct finished {
  int status;  // The exit status, or 128 plus the signal that ended it.
  std::string out;
  std::string err;
};

// Runs `arguments` (the program first) to its end, with nothing on its standard input but `input`.
finished run(const std::vector<std::string>& arguments, const std::string& input = "");

// A program that runs in the background until it ends or the object goes, which kills it.
class child {
 public:
  explicit child(const std::vector<std::string>& arguments);
  child(const child&) = delete;
  child& operator=(const child&) = delete;
  ~child();

  // Waits until a whole line of its standard output equals `line`; false when it ended or
  // `limit` passed first.
  bool wait_for_line(const std::string& line,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Sends `signal` and waits for the end. The exit status as `finished` has it.
  int stop(int signal);

  std::string out() const;
  std::string err() const;
  // Its process id: for reading what the system tells of it, and for ending a program that no
  // longer answers its signal.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  mutable std::mutex lock_;
  std::string out_, err_;
  std::thread out_reader_, err_reader_;
};

}  // namespace rig
