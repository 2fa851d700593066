// Ctrl-C while a command runs asks that command to stop rather than ending
// the program. The first press is remembered and answered once by
// TQ_Object::Signal(), which long work asks now and then (the macro player
// between lines, the interpreter at loop passes and calls). A second press
// before anything asked, or a press while no command runs (and no menu of
// the terminal controller waits, which takes the press as a cancelled
// entry), ends the program as it always did.
#pragma once

namespace tq_interrupt {

// Installs the SIGINT handler and makes it the source of TQ_Object::Signal().
void install();

// 1 once per remembered press (taken back by answering), else 0; always 1
// once SIGTERM or SIGHUP asked the program to end.
int takeRequest();

// SIGTERM or SIGHUP when one asked the program to end, else 0.
int terminatingSignal();

// Marks a command as running for its lifetime. The outermost one starts
// with no press remembered: a press that nothing asked about is not held
// against the next command.
class CommandScope {
 public:
  CommandScope();
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;
};

}  // namespace tq_interrupt
