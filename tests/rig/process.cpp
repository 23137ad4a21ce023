/*
 * Runs programs by fork and execv with pipes as their standard streams, and drains output and
 * error on a thread each, so that a full pipe cannot block the program. run() writes the input,
 * joins the readers and then reaps the program; a child runs on until stop() signals it, reaps it
 * and joins its readers. A child's readers share lock_ with out() and err().
 */
#include "tests/rig/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/rig/rig.h"

namespace rig {
namespace {

struct pipe_pair {
  int read = -1;
  int write = -1;
};

pipe_pair make_pipe() {
  int ends[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile, where a stray write
  // end would hold off the end of file. The copies that dup2 makes lack the flag and survive.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1]};
}

// Starts the program with the three pipes as its standard streams.
pid_t spawn(const std::vector<std::string>& arguments, pipe_pair in, pipe_pair out, pipe_pair err) {
  // Built before the fork, as allocating in the forked copy of a threaded process can deadlock.
  // The pointers borrow from `arguments`.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& each : arguments) argv.push_back(const_cast<char*>(each.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in.read, 0);
    dup2(out.write, 1);
    dup2(err.write, 2);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  close(in.read);
  // While the parent held a write end, the readers would never see the end of file.
  close(out.write);
  close(err.write);
  return pid;
}

void read_all(int fd, std::mutex& lock, std::string& into) {
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Held for the append only, so out() and err() never wait on a blocking read.
    const std::scoped_lock hold(lock);
    into.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
}

int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3; an end by SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

finished run(const std::vector<std::string>& arguments, const std::string& input) {
  const pipe_pair in = make_pipe(), out = make_pipe(), err = make_pipe();
  const pid_t pid = spawn(arguments, in, out, err);
  std::mutex lock;
  finished result{};
  std::thread out_reader(read_all, out.read, std::ref(lock), std::ref(result.out));
  std::thread err_reader(read_all, err.read, std::ref(lock), std::ref(result.err));
  // Makes a write to a program that has closed its input fail instead of ending the test. It holds
  // for the whole process from here on.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in.write, input.data(), input.size()) < 0) {
    // The program did not read its input; what it printed tells why.
  }
  // Must come before the joins: a program that reads its input to the end would otherwise never
  // finish.
  close(in.write);
  out_reader.join();
  err_reader.join();
  result.status = wait_status(pid);
  return result;
}

child::child(const std::vector<std::string>& arguments) {
  const pipe_pair in = make_pipe(), out = make_pipe(), err = make_pipe();
  pid_ = spawn(arguments, in, out, err);
  close(in.write);
  out_reader_ = std::thread(read_all, out.read, std::ref(lock_), std::ref(out_));
  err_reader_ = std::thread(read_all, err.read, std::ref(lock_), std::ref(err_));
}

child::~child() {
  if (status_ < 0) stop(SIGKILL);
}

bool child::wait_for_line(const std::string& line, std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        const std::string printed = out();
        // For "ready", neither "already" nor a "ready" still without its line end matches.
        return printed.starts_with(line + "\n") ||
               printed.find("\n" + line + "\n") != std::string::npos;
      },
      limit);
}

int child::stop(int signal) {
  // Once reaped, the pid may belong to another process, so a later call must not signal it.
  if (status_ >= 0) return status_;
  kill(pid_, signal);
  status_ = wait_status(pid_);
  out_reader_.join();
  err_reader_.join();
  return status_;
}

std::string child::out() const {
  const std::scoped_lock hold(lock_);
  return out_;
}

std::string child::err() const {
  const std::scoped_lock hold(lock_);
  return err_;
}

}  // namespace rig
