// Forked runs, output capture and the per-test directory.
#include "tq_test_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace tq_test {

namespace {
// Reads until end of file, so on a pipe it returns only once every write end is closed. A read
// interrupted by a signal is retried; any other error ends the loop, and what came before it is
// returned.
std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) { out.append(buf, static_cast<size_t>(n)); continue; }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return out;
}
}  // namespace

ChildResult RunInChild(const std::function<void()>& body) {
  ChildResult r;
  // Text still buffered here would be copied into the child by fork, and the child's own flush
  // would then put it into the captured output.
  std::fflush(stdout);
  std::cout.flush();
  int fds[2];
  if (pipe(fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    body();
    std::fflush(stdout);
    std::cout.flush();
    // _exit runs no atexit handlers or static destructors of the copied process, and flushes no
    // streams, hence the two flushes before it.
    _exit(0);
  }
  // While the parent holds its write end, readAll would never see end of file. Reading comes
  // before waitpid because a child that fills the pipe blocks until someone drains it.
  close(fds[1]);
  r.out = readAll(fds[0]);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) { r.exited = true; r.exitCode = WEXITSTATUS(status); }
  if (WIFSIGNALED(status)) { r.signaled = true; r.signal = WTERMSIG(status); }
  return r;
}

std::string CaptureStdout(const std::function<void()>& body) {
  std::fflush(stdout);
  std::cout.flush();
  char path[] = "/tmp/tq_capture_XXXXXX";
  int tmp = mkstemp(path);
  if (tmp < 0) { body(); return {}; }
  // The open descriptor keeps the file alive, so nothing is left behind even if body ends the
  // process.
  unlink(path);
  int saved = dup(1);
  dup2(tmp, 1);
  body();
  std::fflush(stdout);
  std::cout.flush();
  dup2(saved, 1);
  close(saved);
  // Descriptor 1 was a duplicate of tmp and shares its offset, which now stands behind the last
  // byte written.
  lseek(tmp, 0, SEEK_SET);
  std::string out = readAll(tmp);
  close(tmp);
  return out;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string MaskLines(const std::string& text) {
  static const std::regex loc(R"((src/[A-Za-z0-9_.]+):[0-9]+)");
  return std::regex_replace(text, loc, "$1:N");
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "cannot run: " + command;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

void LimitAddressSpaceAbove(long mb) {
  // Setting the threshold also stops glibc from raising it as mapped blocks are freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  long vmKb = 0;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmSize: %ld", &vmKb) == 1) break;
  if (status) std::fclose(status);
  rlimit limit{};
  // VmSize is in kB: 204800 kB in use and mb = 100 give 209715200 + 104857600 = 314572800 bytes.
  // The hard limit drops too, so an unprivileged process cannot raise it again.
  limit.rlim_cur = limit.rlim_max = (static_cast<rlim_t>(vmKb) << 10) + (static_cast<rlim_t>(mb) << 20);
  if (vmKb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

}  // namespace tq_test
