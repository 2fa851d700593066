// TQ_System: starting other programs. No text ever reaches a shell: a program
// runs from an argument vector through fork and exec, output redirection is
// done here, background runs are detached by a double fork into their own
// session with none of the caller's output (standard output and error go to
// the output file, or to /dev/null), and a program that cannot be started is
// reported to the caller through a close-on-exec pipe.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "TQ_System.h"

namespace {

// Opens a descriptor at 3 or above, so that placing it on 0 or 1 in the child
// can never overwrite another one we still need.
int openHigh(const char* path, int flags, mode_t mode) {
  int fd = open(path, flags | O_CLOEXEC, mode);
  if (fd < 0 || fd > 2) return fd;
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return high;
}

void closeIfOpen(int fd) {
  if (fd >= 0) close(fd);
}

// In the child after fork: only async-signal-safe calls from here on.
[[noreturn]] void failChild(int reportFd, int err) {
  ssize_t n;
  do {
    n = write(reportFd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  _exit(127);
}

struct Token {
  bool redirect = false;  // ">" or ">>"
  bool append = false;    // ">>"
  std::string text;       // the word, quotes removed
};

// Splits text into words and redirection operators (see Command in the
// header). False on an unterminated quote.
bool splitWords(const char* s, std::vector<Token>& out) {
  std::string cur;
  bool inWord = false;
  size_t i = 0;
  auto endWord = [&] {
    if (inWord) out.push_back(Token{false, false, cur});
    cur.clear();
    inWord = false;
  };
  while (s[i] != '\0') {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      endWord();
      i++;
      continue;
    }
    if (!inWord && c == '>') {
      bool append = s[i + 1] == '>';
      out.push_back(Token{true, append, std::string()});
      i += append ? 2 : 1;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      i++;
      while (s[i] != '\0' && s[i] != '\'') cur += s[i++];
      if (s[i] == '\0') return false;
      i++;
    } else if (c == '"') {
      i++;
      while (s[i] != '\0' && s[i] != '"') {
        if (s[i] == '\\' && (s[i + 1] == '"' || s[i + 1] == '\\')) i++;
        cur += s[i++];
      }
      if (s[i] == '\0') return false;
      i++;
    } else if (c == '\\' && s[i + 1] != '\0') {
      cur += s[i + 1];
      i += 2;
    } else {
      cur += c;
      i++;
    }
  }
  endWord();
  return true;
}

}  // namespace

int TQ_System::Launch(const TQ_List<TQ_String>& argv, const char* outFile, int append,
                      int background) {
  if (argv.count == 0 || argv[0].Length() == 0) {
    errno = EINVAL;
    return -1;
  }
  // Everything the child needs is prepared here: after fork it may only make
  // async-signal-safe calls.
  std::vector<char*> args;
  for (int i = 0; i < argv.count; i++) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);

  int outFd = -1;
  int inFd = -1;
  if (outFile && outFile[0] != '\0') {
    outFd = openHigh(outFile, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
    if (outFd < 0) return -1;
  }
  if (background) {
    inFd = openHigh("/dev/null", O_RDONLY, 0);
    // A detached program keeps none of the caller's output: a pipe the caller
    // is read through would otherwise stay open until the program ends.
    if (inFd >= 0 && outFd < 0) outFd = openHigh("/dev/null", O_WRONLY, 0);
    if (inFd < 0 || outFd < 0) {
      closeIfOpen(outFd);
      closeIfOpen(inFd);
      return -1;
    }
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    closeIfOpen(outFd);
    closeIfOpen(inFd);
    return -1;
  }
  // Pending output would otherwise appear after the child's.
  fflush(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    if (background) {
      // A new session keeps terminal signals away; the middle process exits
      // at once so the program is adopted by init and never becomes a zombie.
      setsid();
      pid_t grandchild = fork();
      if (grandchild < 0) failChild(report[1], errno);
      if (grandchild > 0) _exit(0);
    }
    if (inFd >= 0 && dup2(inFd, 0) < 0) failChild(report[1], errno);
    if (outFd >= 0 && dup2(outFd, 1) < 0) failChild(report[1], errno);
    if (background && dup2(outFd, 2) < 0) failChild(report[1], errno);
    // An ignored signal stays ignored across exec: the program is started
    // as a shell would start it, not with the caller's own choices.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    execvp(args[0], args.data());
    failChild(report[1], errno);
  }
  int forkErr = errno;
  close(report[1]);
  closeIfOpen(outFd);
  closeIfOpen(inFd);
  if (pid < 0) {
    close(report[0]);
    errno = forkErr;
    return -1;
  }

  // The pipe closes without a word when exec succeeded.
  int childErr = 0;
  ssize_t n;
  do {
    n = read(report[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  close(report[0]);

  int status = 0;
  pid_t w;
  do {
    w = waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    errno = childErr;
    return -1;
  }
  if (w < 0) return -1;
  return background ? 0 : status;
}

int TQ_System::Command(const char* command, const char* arguments, int background, int quote) {
  if (!command || command[0] == '\0') return -1;
  if (!arguments) arguments = "";
  std::vector<Token> tokens;
  if (quote) {
    tokens.push_back(Token{false, false, command});
    if (!splitWords(arguments, tokens)) return -1;
  } else {
    std::string line = std::string(command) + " " + arguments;
    if (!splitWords(line.c_str(), tokens)) return -1;
  }

  TQ_List<TQ_String> argv;
  std::string outFile;
  int append = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    if (!tokens[i].redirect) {
      argv.Append(TQ_String(tokens[i].text.c_str()));
      continue;
    }
    // A redirection needs a file name after it, as in the shell.
    if (i + 1 >= tokens.size() || tokens[i + 1].redirect) return -1;
    append = tokens[i].append ? 1 : 0;
    outFile = tokens[++i].text;
    if (outFile.empty()) return -1;
  }
  if (argv.count == 0) return -1;
  return Launch(argv, outFile.c_str(), append, background);
}

int TQ_System::BatchCommand(const char* file, int background) {
  if (!file || file[0] == '\0') return -1;
  // sh would start and only then find no file, too late to tell a caller
  // that does not wait for it.
  if (access(file, R_OK) != 0) return -1;
  // "--" keeps a file name beginning with '-' from being read as an option.
  TQ_List<TQ_String> argv;
  argv.Append(TQ_String("/bin/sh"));
  argv.Append(TQ_String("--"));
  argv.Append(TQ_String(file));
  return Launch(argv, nullptr, 0, background);
}
