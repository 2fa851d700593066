// The SIGINT handler behind TQ_Object::Signal(): it only sets flags, and ends
// the program the usual way (default action, re-raised) when a press cannot
// be given to a running command. SIGTERM and SIGHUP (a scheduler's or a
// closed terminal's end) stop the running command the same way, and then end
// the program by that signal; a command a script started goes first.
#include "TQ_Interrupt.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "TQ_Object.h"
#include "orx_sci.h"

namespace tq_interrupt {

namespace {

volatile sig_atomic_t commandsRunning = 0;
volatile sig_atomic_t requested = 0;

volatile sig_atomic_t terminating = 0;

void endBy(int sig) {
  orx_sci_SignalRunningCommand(sig);
  signal(sig, SIG_DFL);
  raise(sig);
}

void onTerminate(int sig) {
  orx_sci_SignalRunningCommand(sig);
  if (commandsRunning == 0 || terminating) {
    endBy(sig);
    return;
  }
  terminating = sig;
  requested = 1;
  static const char text[] = "\nterminated: the running command stops, then kovir ends\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
}

void onInterrupt(int) {
  if (commandsRunning == 0 || requested) {
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  requested = 1;
  static const char text[] = "\ninterrupt: the running command stops (Ctrl-C again ends kovir)\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
}

}  // namespace

void install() {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a command reading a file goes on reading
  sigaction(SIGINT, &action, nullptr);
  struct sigaction end = {};
  end.sa_handler = onTerminate;
  sigemptyset(&end.sa_mask);
  end.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &end, nullptr);
  sigaction(SIGHUP, &end, nullptr);
  TQ_Object::_signalFunction = takeRequest;
}

int terminatingSignal() { return terminating; }

int takeRequest() {
  // Every command asked stops until the program ends.
  if (terminating) return 1;
  if (!requested) return 0;
  requested = 0;
  return 1;
}

CommandScope::CommandScope() {
  if (commandsRunning == 0) requested = 0;
  commandsRunning = commandsRunning + 1;
}

CommandScope::~CommandScope() {
  commandsRunning = commandsRunning - 1;
  if (commandsRunning == 0 && terminating) {
    std::fflush(nullptr);
    endBy(terminating);
  }
}

}  // namespace tq_interrupt
