// Runs a program (no shell) and collects what it wrote: for tests of the
// command-line programs and of the tmux sessions; the programs of the build.
#pragma once
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Ran {
  int status = -1; // exit status; -1 when it could not run or died of a signal
  std::string out, err;
};

// `cwd`: the directory it runs in (empty: this one). `give_up_ms` (when not
// negative): a program that has not ended by then is killed (status -1), so
// that a program that hangs fails its test instead of stopping the run.
inline Ran run_process(const std::vector<std::string>& args, const std::string& cwd = {},
                       int give_up_ms = -1) {
  Ran r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    unsetenv("TMUX");
    setenv("LC_ALL", "C.UTF-8", 1);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return r;
  }
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int open = 2;
  while (open > 0) {
    const int ready = poll(fds, 2, give_up_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        into[i]->append(buf, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The programs of the build.
inline const std::string kTagomatic = std::string(TAGOMATIC_BINARY_DIR) + "/tagomatic";
inline const std::string kSetup = std::string(TAGOMATIC_BINARY_DIR) + "/tagomatic-setup";

// tagomatic-setup with `args` (a working directory, or --database URL, ...)
// under the owner password `password`.
inline Ran run_setup(const std::vector<std::string>& args, const std::string& password) {
  std::vector<std::string> all{"env", "TAGOMATIC_OWNER_PASSWORD=" + password, kSetup};
  all.insert(all.end(), args.begin(), args.end());
  return run_process(all);
}
