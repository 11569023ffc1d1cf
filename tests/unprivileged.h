// Permission checks mean nothing to root, and the tests may run as root:
// run a piece of a test in a child process as an unprivileged user.
#pragma once
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Runs `fn` in a child that, when the tests run as root, first hands `dir`
// (recursively) to the user nobody and becomes that user. Returns what `fn`
// returned, or a text saying why it could not run.
inline std::string as_unprivileged(const std::string& dir, const std::function<std::string()>& fn) {
  constexpr uid_t kNobody = 65534;
  int fds[2];
  if (pipe(fds) != 0) return "(pipe failed)";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0) {
      namespace fs = std::filesystem;
      for (const auto& e : fs::recursive_directory_iterator(dir))
        (void)!chown(e.path().c_str(), kNobody, kNobody);
      (void)!chown(dir.c_str(), kNobody, kNobody);
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        (void)!write(fds[1], "(cannot drop root)", 18);
        _exit(3);
      }
    }
    std::string out = fn();
    (void)!write(fds[1], out.data(), out.size());
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}
