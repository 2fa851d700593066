// Built-ins of the system group (process, time, sleeping) and of mathematics:
// thin routines over the C library that read their arguments by address.
#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "orx_sci_builtins.h"
#include "orx_sci_internal.h"

// ---- System --------------------------------------------------------------------

int orx_sci_getpid() { return static_cast<int>(getpid()); }

void orx_sci_exit(int* status) {
  if (orx_sci_exit_request && orx_sci_exit_request(*status)) {
    orx_sci_msg("\norx_sci_execute:ERROR: exit(%d): the program ends once the running work is "
                "safe\n",
                *status);
    orx_sci_RaiseRunTimeError(SIGTERM);
    return;
  }
  exit(*status);
}

namespace {

// Keeps SIGINT blocked for the caller's lifetime, so that a press arriving
// between asking the host and starting to wait is not lost: the wait lets it
// through, and wakes.
class BlockInterrupt {
 public:
  BlockInterrupt() {
    sigset_t intr;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    pthread_sigmask(SIG_BLOCK, &intr, &_old);
  }
  ~BlockInterrupt() { pthread_sigmask(SIG_SETMASK, &_old, nullptr); }
  BlockInterrupt(const BlockInterrupt&) = delete;
  BlockInterrupt& operator=(const BlockInterrupt&) = delete;
  const sigset_t* Old() const { return &_old; }

 private:
  sigset_t _old;
};

double seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

// Whether the program runs in the foreground of its controlling terminal:
// there a Ctrl-C reaches every process of its group.
static bool foregroundOfTerminal() {
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool foreground = tcgetpgrp(fd) == getpgrp();
  close(fd);
  return foreground;
}

// The processes below pid (its children, theirs, ...), from /proc: the
// commands a shell started, which a signal to the shell alone misses.
static std::vector<pid_t> descendantsOf(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parentOf;  // (process, parent)
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* e = readdir(dir)) {
      char* end = nullptr;
      const long id = std::strtol(e->d_name, &end, 10);
      if (id <= 0 || *end != '\0') continue;
      const std::string path = std::string("/proc/") + e->d_name + "/stat";
      FILE* f = std::fopen(path.c_str(), "r");
      if (!f) continue;
      char line[512];
      const bool read = std::fgets(line, sizeof line, f) != nullptr;
      std::fclose(f);
      // "pid (name) state ppid ...": the name may hold blanks and brackets.
      const char* close = read ? std::strrchr(line, ')') : nullptr;
      char state = 0;
      int parent = 0;
      if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2)
        parentOf.emplace_back(static_cast<pid_t>(id), static_cast<pid_t>(parent));
    }
    closedir(dir);
  }
  std::vector<pid_t> found{pid};
  for (size_t k = 0; k < found.size(); k++)
    for (const auto& [child, parent] : parentOf)
      if (parent == found[k] && child != pid) found.push_back(child);
  found.erase(found.begin());
  return found;
}

// Sends sig to the command: to its group when it has one, else to the
// shell and, with below, every process under it (taken before the shell
// may go, while they are still its own).
static void signalCommand(pid_t pid, bool ownGroup, int sig, bool below) {
  if (ownGroup) {
    kill(-pid, sig);
    return;
  }
  const std::vector<pid_t> others = below ? descendantsOf(pid) : std::vector<pid_t>();
  kill(pid, sig);
  for (const pid_t p : others) kill(p, sig);
}

namespace {

// The command system() waits for, for a signal handler to reach: 0 when none.
volatile sig_atomic_t runningCommand = 0;
volatile sig_atomic_t runningInOwnGroup = 0;

struct RunningCommand {
  RunningCommand(pid_t pid, bool ownGroup) {
    runningInOwnGroup = ownGroup ? 1 : 0;
    runningCommand = pid;
  }
  ~RunningCommand() { runningCommand = 0; }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
};

}  // namespace

void orx_sci_SignalRunningCommand(int sig) {
  const pid_t pid = runningCommand;
  if (pid <= 0) return;
  kill(runningInOwnGroup ? -pid : pid, sig);
}

// The shell runs the command as system() would run it, but the wait wakes on
// Ctrl-C like sleep does: the host is asked at once, the command is asked to
// stop (and ended when it does not), and the script stops. In the foreground
// of a terminal the command stays in the program's process group, as under
// system(): the terminal's Ctrl-C reaches it, and it may read the terminal
// (a group of its own would be stopped there). Elsewhere it gets a group of
// its own, so that the stop reaches the commands the shell started too.
int orx_sci_system(char* command) {
  std::string copy;
  const char* text = orx_sci_BuiltinText(0, command, copy);
  fflush(nullptr);
  const bool ownGroup = !foregroundOfTerminal();
  BlockInterrupt blocked;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (ownGroup) setpgid(pid, pid);  // also here: the stop may come before the child ran
  if (pid == 0) {
    if (ownGroup) setpgid(0, 0);
    pthread_sigmask(SIG_SETMASK, blocked.Old(), nullptr);
    signal(SIGINT, SIG_DFL);
    // The host may ignore these for itself; the command behaves as from a shell.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    execl("/bin/sh", "sh", "-c", text, static_cast<char*>(nullptr));
    _exit(127);
  }
  RunningCommand running(pid, ownGroup);
  int status = 0;
  bool interrupted = false;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (!interrupted && orx_sci_interrupt && orx_sci_interrupt()) {
      interrupted = true;
      // In the program's group the shell is asked first: after a Ctrl-C
      // of the terminal, which reached its commands too, it is gone at
      // once. One still there waits for commands that had no request (the
      // program alone was signalled): they are asked in turn.
      signalCommand(pid, ownGroup, SIGINT, false);
      // A command that ignores the request is ended.
      for (int k = 0; k < 20 && waitpid(pid, &status, WNOHANG) == 0; k++) {
        if (k == 2 && !ownGroup) signalCommand(pid, ownGroup, SIGINT, true);
        timespec pause = {0, 50000000};
        nanosleep(&pause, nullptr);
      }
      if (waitpid(pid, &status, WNOHANG) == 0) {
        signalCommand(pid, ownGroup, SIGKILL, true);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      break;
    }
    // Woken by Ctrl-C, or looks again at the child after a while.
    timespec wait = {0, 50000000};
    pselect(0, nullptr, nullptr, nullptr, &wait, blocked.Old());
  }
  // Also when the command took the Ctrl-C meant for the script (the
  // terminal sends it to both): the script stops as a loop of it would.
  if (interrupted || (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT && orx_sci_interrupt))
    orx_sci_ReportInterrupt();
  return status;
}

bool orx_sci_WaitForInput(FILE* stream) {
  if (!stream) return true;
  // Text already read into the stream's buffer needs no wait.
  if (stream->_IO_read_ptr < stream->_IO_read_end) return true;
  const int fd = fileno(stream);
  if (fd < 0) return true;
  BlockInterrupt blocked;
  for (;;) {
    if (orx_sci_interrupt && orx_sci_interrupt()) {
      orx_sci_ReportInterrupt();
      return false;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    const int n = pselect(fd + 1, &readable, nullptr, nullptr, nullptr, blocked.Old());
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read tells what is wrong
  }
}

namespace {

// Whether a write to fd can wait on its reader: a pipe, a socket or a
// terminal (whose output may be held). Files, and devices such as
// /dev/null, never wait.
bool writeMayWait(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(fd));
}

// Waits until fd takes a write, waking on Ctrl-C: false when the host asked
// the script to stop (not yet reported).
bool waitWritable(int fd) {
  BlockInterrupt blocked;
  for (;;) {
    if (orx_sci_interrupt && orx_sci_interrupt()) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    const int n = pselect(fd + 1, nullptr, &writable, nullptr, nullptr, blocked.Old());
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the write tells what is wrong
  }
}

bool holdsUnwritten(FILE* stream) { return stream->_IO_write_ptr > stream->_IO_write_base; }

// A write into a pipe whose reader has gone fails (EPIPE) instead of ending
// the program: SIGPIPE is held back while it lives, and one it caused is
// taken away before it is let through again.
class QuietPipe {
 public:
  QuietPipe() {
    sigemptyset(&_pipe);
    sigaddset(&_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &_pipe, &_old);
  }
  ~QuietPipe() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&_old, SIGPIPE)) {
      const timespec none = {0, 0};
      sigtimedwait(&_pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &_old, nullptr);
  }
  QuietPipe(const QuietPipe&) = delete;
  QuietPipe& operator=(const QuietPipe&) = delete;

 private:
  sigset_t _pipe;
  sigset_t _old;
};

// Open flags of an fopen mode; -1 for a mode fopen refuses.
int openFlags(const char* mode) {
  int flags;
  switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: return -1;
  }
  const bool both = strchr(mode, '+') != nullptr;
  flags |= both ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  if (strchr(mode, 'x')) flags |= O_EXCL;
  if (strchr(mode, 'e')) flags |= O_CLOEXEC;
  return flags;
}

}  // namespace

FILE* orx_sci_OpenWaiting(const char* path, const char* mode) {
  // A host's own hook decides what an open does.
  if (orx_sci_fopen != fopen) return orx_sci_fopen(path, mode);
  struct stat st;
  const int flags = openFlags(mode);
  if (flags < 0 || stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return orx_sci_fopen(path, mode);
  // A reader opens at once (its reads wait for the writer); a writer waits
  // for a reader here, looking again now and then, and wakes on Ctrl-C.
  int fd;
  for (;;) {
    fd = open(path, flags | O_NONBLOCK, 0666);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno != ENXIO) return nullptr;
    BlockInterrupt blocked;
    if (orx_sci_interrupt && orx_sci_interrupt()) {
      orx_sci_ReportInterrupt();
      return nullptr;
    }
    timespec wait = {0, 50000000};
    pselect(0, nullptr, nullptr, nullptr, &wait, blocked.Old());
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

bool orx_sci_WriteMayWait(FILE* stream) { return stream && writeMayWait(fileno(stream)); }

int orx_sci_WriteWaiting(FILE* stream, const char* text, size_t n,
                         int (*put)(const char* piece, FILE* stream)) {
  const int fd = stream ? fileno(stream) : -1;
  if (!writeMayWait(fd)) return put(text, stream);
  // In pieces that a pipe with room for one more write takes whole, each
  // written out before the next, so that no write waits on the reader
  // where Ctrl-C cannot reach it.
  constexpr size_t kPiece = 512;
  QuietPipe quiet;
  int result = 0;
  bool stopped = false;
  if (holdsUnwritten(stream)) {
    stopped = !waitWritable(fd);
    if (!stopped && fflush(stream) != 0) result = EOF;
  }
  for (size_t at = 0; at < n && !stopped && result != EOF; at += kPiece) {
    const std::string piece(text + at, std::min(kPiece, n - at));
    stopped = !waitWritable(fd);
    if (stopped) break;
    if (put(piece.c_str(), stream) == EOF) result = EOF;
    if (result != EOF && holdsUnwritten(stream)) {
      stopped = !waitWritable(fd);
      if (!stopped && fflush(stream) != 0) result = EOF;
    }
  }
  if (stopped) {
    orx_sci_ReportInterrupt();
    return EOF;
  }
  return result;
}

int orx_sci_CloseWaiting(FILE* stream) {
  const int fd = fileno(stream);
  bool stopped = false;
  if (writeMayWait(fd) && holdsUnwritten(stream)) {
    QuietPipe quiet;
    stopped = !waitWritable(fd);
    // What the reader did not take before Ctrl-C is dropped, so that the
    // close does not wait for it.
    if (stopped) __fpurge(stream);
  }
  const int result = orx_sci_fclose(stream);
  if (stopped) orx_sci_ReportInterrupt();
  return result;
}

void orx_sci_sleep(double* x) {
  double s = *x;
  if (!(s > 0)) s = 0;
  if (s > 1e9) s = 1e9;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double end = seconds(now) + s;
  BlockInterrupt blocked;
  // Ctrl-C wakes the wait, and the host is asked at once, as a loop pass
  // would ask it; any other signal only shortens one round of the wait.
  for (;;) {
    if (orx_sci_interrupt && orx_sci_interrupt()) {
      orx_sci_ReportInterrupt();
      return;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double left = end - seconds(now);
    if (left <= 0) return;
    timespec wait;
    wait.tv_sec = static_cast<time_t>(left);
    wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
    pselect(0, nullptr, nullptr, nullptr, &wait, blocked.Old());
  }
}

double orx_sci_clock() { return static_cast<double>(clock()) / 1000000; }

double orx_sci_time() { return static_cast<double>(time(nullptr)); }

int orx_sci_strftime(char* s, int* slen, char* format) {
  const int size = *slen > 0 ? *slen : 0;
  if (!orx_sci_BuiltinRoom("strftime", 0, size)) return 0;
  std::string copy;
  const char* f = orx_sci_BuiltinText(2, format, copy);
  const time_t now = time(nullptr);
  struct tm parts;
  if (strncmp(f, "GM:", 3) == 0) {
    f += 3;
    gmtime_r(&now, &parts);
  } else {
    localtime_r(&now, &parts);
  }
  if (size == 0) return 0;
  return static_cast<int>(strftime(s, static_cast<size_t>(size), f, &parts));
}

int orx_sci_remove_x(char* pathname) {
  std::string copy;
  return orx_sci_remove(orx_sci_BuiltinText(0, pathname, copy));
}

// ---- Mathematics ---------------------------------------------------------------

double orx_sci_sqrt(double* x) { return sqrt(*x); }
double orx_sci_exp(double* x) { return exp(*x); }
double orx_sci_log(double* x) { return log(*x); }
double orx_sci_log10(double* x) { return log10(*x); }
double orx_sci_sin(double* x) { return sin(*x); }
double orx_sci_cos(double* x) { return cos(*x); }
double orx_sci_tan(double* x) { return tan(*x); }
double orx_sci_asin(double* x) { return asin(*x); }
double orx_sci_acos(double* x) { return acos(*x); }
double orx_sci_atan(double* x) { return atan(*x); }
double orx_sci_sinh(double* x) { return sinh(*x); }
double orx_sci_cosh(double* x) { return cosh(*x); }
double orx_sci_tanh(double* x) { return tanh(*x); }
double orx_sci_fabs(double* x) { return fabs(*x); }
double orx_sci_ceil(double* x) { return ceil(*x); }
double orx_sci_floor(double* x) { return floor(*x); }
// Halves go up: round(-2.5) is -2.
double orx_sci_round(double* x) { return floor(*x + 0.5); }
double orx_sci_fmod(double* x, double* y) { return fmod(*x, *y); }
double orx_sci_pow(double* x, double* y) { return pow(*x, *y); }
double orx_sci_atan2(double* y, double* x) { return atan2(*y, *x); }

// ---- Extensions ----------------------------------------------------------------

// The smallest int stays itself, as in two's complement, without overflow.
int orx_sci_abs(int* j) { return *j < 0 ? static_cast<int>(0u - static_cast<unsigned>(*j)) : *j; }

int orx_sci_sign(double* x) {
  if (*x > 0) return 1;
  if (*x == 0) return 0;
  return -1;
}

double orx_sci_min(double* x, double* y) { return *x < *y ? *x : *y; }
double orx_sci_max(double* x, double* y) { return *x > *y ? *x : *y; }

// Truncation through a 32-bit int; outside its range the result is INT_MIN.
double orx_sci_fix(double* x) {
  if (!(*x > -2147483649.0 && *x < 2147483648.0)) return INT_MIN;
  return static_cast<double>(static_cast<int>(*x));
}

int orx_sci_rand() { return rand(); }
void orx_sci_srand(int* seed) { srand(static_cast<unsigned>(*seed)); }
double orx_sci_drand() { return static_cast<double>(rand()) / 2147483647.0; }
