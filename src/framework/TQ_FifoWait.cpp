// Interruptible waits on FIFOs for file commands. SIGINT is blocked except
// inside pselect, so a Ctrl-C always ends a wait (EINTR) instead of being
// restarted away inside a blocking open or read.
#include "TQ_FifoWait.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "TQ_Object.h"

namespace {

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

bool isFifo(const TQ_String& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Waits for fd to become readable (readFd) or for a while (fd < 0), with
// Ctrl-C let through: false when the command was interrupted.
bool pause(int fd, const BlockInterrupt& blocked) {
  if (TQ_Object::Signal()) return false;
  fd_set set;
  FD_ZERO(&set);
  if (fd >= 0) FD_SET(fd, &set);
  timespec wait = {0, 50000000};
  pselect(fd + 1, fd >= 0 ? &set : nullptr, nullptr, nullptr, &wait, blocked.Old());
  return !TQ_Object::Signal();
}

}  // namespace

TQ_FifoWait tq_SpoolFifo(const TQ_String& path, std::FILE*& copy) {
  copy = nullptr;
  if (!isFifo(path)) return TQ_FifoWait::kNotFifo;
  // Opened without waiting: a read then answers 0 while no writer has come
  // and EAGAIN while one is there with nothing to say.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return TQ_FifoWait::kFailed;
  std::FILE* out = std::tmpfile();
  if (!out) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return TQ_FifoWait::kFailed;
  }
  BlockInterrupt blocked;
  bool writerSeen = false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      writerSeen = true;
      if (std::fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
        const int e = errno;
        ::close(fd);
        std::fclose(out);
        errno = e;
        return TQ_FifoWait::kFailed;
      }
      continue;
    }
    if (n == 0 && writerSeen) break;  // the writer has closed
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      const int e = errno;
      ::close(fd);
      std::fclose(out);
      errno = e;
      return TQ_FifoWait::kFailed;
    }
    if (n < 0) writerSeen = true;
    if (!pause(writerSeen ? fd : -1, blocked)) {
      ::close(fd);
      std::fclose(out);
      return TQ_FifoWait::kInterrupted;
    }
  }
  ::close(fd);
  if (std::fflush(out) != 0) {
    std::fclose(out);
    return TQ_FifoWait::kFailed;
  }
  std::rewind(out);
  copy = out;
  return TQ_FifoWait::kReady;
}

TQ_FifoWait tq_AwaitFifoReader(const TQ_String& path, int& hold) {
  hold = -1;
  if (!isFifo(path)) return TQ_FifoWait::kNotFifo;
  BlockInterrupt blocked;
  for (;;) {
    // Without a reader this open fails at once (ENXIO) instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      hold = fd;
      return TQ_FifoWait::kReady;
    }
    if (errno == EINTR) continue;
    if (errno != ENXIO) return TQ_FifoWait::kFailed;
    if (!pause(-1, blocked)) return TQ_FifoWait::kInterrupted;
  }
}

TQ_String tq_FifoCopyPath(std::FILE* copy) {
  return TQ_String(("/proc/self/fd/" + std::to_string(fileno(copy))).c_str());
}
