// The SIGINT handler behind TQ_Object::Signal(): it only sets flags, and ends
// the program the usual way (default action, re-raised) when a press cannot
// be given to a running command.
#include "TQ_Interrupt.h"

#include <unistd.h>

#include <csignal>

#include "TQ_Object.h"

namespace tq_interrupt {

namespace {

volatile sig_atomic_t commandsRunning = 0;
volatile sig_atomic_t requested = 0;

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
  TQ_Object::_signalFunction = takeRequest;
}

int takeRequest() {
  if (!requested) return 0;
  requested = 0;
  return 1;
}

CommandScope::CommandScope() {
  if (commandsRunning == 0) requested = 0;
  commandsRunning = commandsRunning + 1;
}

CommandScope::~CommandScope() { commandsRunning = commandsRunning - 1; }

}  // namespace tq_interrupt
