// The interpreter's process-wide state: hooks, check modes, the message sinks
// (stream and buffer) and the internal-failure check every module uses.
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "orx_sci_internal.h"

// Holds the interpreter's global settings and replaceable library functions, and directs its
// messages. Messages go through the pointers orx_sci_msg and orx_sci_flush_msg, which start with
// the stream versions writing to orxsciout. orx_sci_SetMessageBuffer points both at the buffer
// versions or back at the stream ones, while orx_sci_ResetPrintf installs a caller's own. These
// are plain globals without locking, so a change affects the whole process.
FILE* orxsciout = nullptr;
orx_sci_msg_fn orx_sci_msg = orx_sci_msg_default;
orx_sci_flush_fn orx_sci_flush_msg = orx_sci_flush_msg_default;
char* orx_sci_msg_buffer = nullptr;
uint64_t orx_sci_msg_buffer_len = 0;
int (*orx_sci_raise)(int) = raise;
int (*orx_sci_interrupt)() = nullptr;
int (*orx_sci_exit_request)(int) = nullptr;
int orx_sci_pollCountdown = ORX_SCI_POLL_INTERVAL;
// 0 turns division checks off, 1 covers the integer types and 2 all types; executor selection
// reads it as nodes are built.
int orx_sci_on_div_by_zero = 1;
int orx_sci_on_out_of_bounds = 1;
int64_t orx_sci_max_array_bytes = INT32_MAX;
int orxsci_allow_symbol_redefinition = 0;
unsigned char returnValue[8] = {0};

// Calling through these pointers lets a host substitute its own input and output functions.
FILE* (*orx_sci_fopen)(const char*, const char*) = fopen;
int (*orx_sci_fclose)(FILE*) = fclose;
int (*orx_sci_feof)(FILE*) = feof;
int (*orx_sci_ferror)(FILE*) = ferror;
int (*orx_sci_fgetc)(FILE*) = fgetc;
int (*orx_sci_fputc)(int, FILE*) = fputc;
char* (*orx_sci_fgets)(char*, int, FILE*) = fgets;
int (*orx_sci_fputs)(const char*, FILE*) = fputs;
int (*orx_sci_fscanf)(FILE*, const char*, ...) = fscanf;
int (*orx_sci_scanf)(const char*, ...) = scanf;
int (*orx_sci_fprintf)(FILE*, const char*, ...) = fprintf;
int (*orx_sci_printf)(const char*, ...) = printf;
FILE* (*orx_sci_tmpfile)() = tmpfile;
int (*orx_sci_remove)(const char*) = remove;
void (*orx_sci_flush_stdout)() = nullptr;

Namespace* gActiveNamespace = nullptr;
Namespace* rootNamespace = nullptr;

const char* const dataTypeName[6] = {"void", "char", "int", "float", "double", "*"};
// Bytes per data type code, in the same order as dataTypeName; pointers count as 8.
const int sizeOf[6] = {0, 1, 4, 4, 8, 8};

const char* DataTypeName(int t) { return (t >= 0 && t <= 5) ? dataTypeName[t] : "?"; }

int orx_sci_msg_default(const char* format, ...) {
  if (!orxsciout) return -1;
  va_list ap;
  va_start(ap, format);
  int r = vfprintf(orxsciout, format, ap);
  va_end(ap);
  return r;
}

int orx_sci_flush_msg_default() { return orxsciout ? fflush(orxsciout) : -1; }

// Appends at the current position, so successive messages form one string. With 10 bytes, "hello"
// moves the position by 5 and leaves 5; "world!" then stores "worl" and sets the length to 0. The
// return value is the full formatted length, here 6, even when the text was cut.
int orx_sci_print_msg_buffer(const char* format, ...) {
  if (!orx_sci_msg_buffer) return -1;
  // A full buffer keeps its text, and later messages are dropped with result 0.
  if (orx_sci_msg_buffer_len == 0) return 0;
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(orx_sci_msg_buffer, orx_sci_msg_buffer_len, format, ap);
  va_end(ap);
  if (n < 0) return n;
  if (n == 0) {
    // A message that formats to nothing ends the buffer's use.
    orx_sci_msg_buffer = nullptr;
    return 0;
  }
  if (static_cast<uint64_t>(n) >= orx_sci_msg_buffer_len) {
    // Cut to fit: the position stays on the terminating zero.
    orx_sci_msg_buffer += orx_sci_msg_buffer_len - 1;
    orx_sci_msg_buffer_len = 0;
  } else {
    orx_sci_msg_buffer += n;
    orx_sci_msg_buffer_len -= static_cast<uint64_t>(n);
  }
  return n;
}

int orx_sci_flush_msg_buffer() { return 0; }

void orx_sci_ResetOutputStream(FILE* stream) { orxsciout = stream; }

void orx_sci_ResetPrintf(orx_sci_msg_fn msg, orx_sci_flush_fn flush) {
  if (msg) orx_sci_msg = msg;
  if (flush) orx_sci_flush_msg = flush;
}

// The buffer stays the caller's and must remain valid while messages are sent to it. A null buffer
// restores the stream functions, also replacing any set by orx_sci_ResetPrintf.
void orx_sci_SetMessageBuffer(char* buffer, uint64_t length) {
  if (buffer) {
    orx_sci_msg_buffer = buffer;
    orx_sci_msg_buffer_len = length;
    if (length > 0) buffer[0] = '\0';
    orx_sci_msg = orx_sci_print_msg_buffer;
    orx_sci_flush_msg = orx_sci_flush_msg_buffer;
  } else {
    orx_sci_msg_buffer = nullptr;
    orx_sci_msg_buffer_len = 0;
    orx_sci_msg = orx_sci_msg_default;
    orx_sci_flush_msg = orx_sci_flush_msg_default;
  }
}

void orx_sci_allow_symbol_redefinition(int allow) { orxsci_allow_symbol_redefinition = allow; }

// Does not return. It prints through orx_sci_printf, so the text does not go to the message
// buffer. A file path ending in /orx_sci_symtab.cpp is shown as src/orx_sci_symtab.
void orx_sci_InternalFailure(int line, const char* file, const char* cond) {
  // Location as "src/<file stem>", like every other message of the program.
  const char* base = strrchr(file, '/');
  base = base ? base + 1 : file;
  char stem[256];
  snprintf(stem, sizeof stem, "%s", base);
  if (char* dot = strrchr(stem, '.')) *dot = '\0';
  char where[300];
  snprintf(where, sizeof where, "src/%s", stem);
  orx_sci_printf("at %d in %s\n", line, where);
  orx_sci_printf("%s failed!", cond);
  fflush(stdout);
  exit(1);
}
