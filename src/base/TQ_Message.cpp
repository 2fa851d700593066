// The message hook, its default sink and the fatal-check end.
#include "TQ_Message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reports, fatal ones included, go through this pointer; its constant initial value makes it
// usable even while other statics are being constructed.
void (*tq_msg_func)(const char*, const char*) = tq_default_msg_func;

void tq_default_msg_func(const char* message, const char* location) {
  std::fprintf(stdout, "%s\t(%s)\n", message, location);
  std::fflush(stdout);
}

std::string tq_location(const char* file, int line) {
  const char* name = std::strrchr(file, '/');
  name = name ? name + 1 : file;
  std::string stem(name);
  const std::string cpp = ".cpp";
  // Other endings stay: "a/b.cpp" at 7 gives "src/b:7", "a/b.h" gives "src/b.h:7".
  if (stem.size() > cpp.size() && stem.compare(stem.size() - cpp.size(), cpp.size(), cpp) == 0)
    stem.resize(stem.size() - cpp.size());
  return "src/" + stem + ":" + std::to_string(line);
}

void tq_fatal(const char* message, const char* file, int line) {
  tq_msg_func(message, tq_location(file, line).c_str());
  // abort need not flush stdio, and a replaced hook may not have.
  std::fflush(stdout);
  std::abort();
}
