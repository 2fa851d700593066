// Built-ins on texts and files. Texts are char arrays ending with a zero;
// every copy checks the room of its target array first and reports a text
// that does not fit as a run-time error, and no text is read past its array.
// Streams go through the interpreter's file hooks.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "orx_sci_builtins.h"
#include "orx_sci_internal.h"

namespace {

// A null stream would crash the C library's own routines; a host's hook may
// know what to do with one. Any other value must be a stream open now.
template <class Hook, class Default>
bool streamUsable(const char* func, FILE* stream, Hook hook, Default library) {
  if (stream) return orx_sci_StreamOpen(func, stream);
  if (hook != library) return true;
  orx_sci_msg("\norx_sci_execute:ERROR: %s: file pointer is NULL\n", func);
  orx_sci_RaiseRunTimeError(SIGSEGV);
  return false;
}

// Streams that scripts opened and have not closed.
std::unordered_set<const FILE*>& openStreams() {
  static std::unordered_set<const FILE*> set;
  return set;
}

// Length of the text in the target argument i, or -1 when it has no
// terminating zero inside its array (reported).
int64_t targetLength(const char* func, int i, const char* s) {
  const int64_t cap = s ? orx_sci_ArgCapacity(i) : 0;
  if (cap < 0) return static_cast<int64_t>(strlen(s));
  const size_t len = cap > 0 ? strnlen(s, static_cast<size_t>(cap)) : 0;
  if (len < static_cast<size_t>(cap)) return static_cast<int64_t>(len);
  orx_sci_msg("\norx_sci_execute:ERROR: %s: text without end in argument %d!\n", func, i + 1);
  orx_sci_RaiseRunTimeError(SIGSEGV);
  return -1;
}

}  // namespace

bool orx_sci_StreamOpen(const char* func, const FILE* stream) {
  if (openStreams().count(stream) != 0) return true;
  orx_sci_msg("\norx_sci_execute:ERROR: %s: not an open file (closed, or not a file)\n", func);
  orx_sci_RaiseRunTimeError(SIGSEGV);
  return false;
}

// ---- Texts ---------------------------------------------------------------------

int orx_sci_atoi(char* s) {
  std::string copy;
  return atoi(orx_sci_BuiltinText(0, s, copy));
}

double orx_sci_atof(char* s) {
  std::string copy;
  return atof(orx_sci_BuiltinText(0, s, copy));
}

void orx_sci_strcpy(char* dest, char* src) {
  std::string copy;
  const char* s = orx_sci_BuiltinText(1, src, copy);
  const size_t len = strlen(s);
  if (!orx_sci_BuiltinRoom("strcpy", 0, static_cast<int64_t>(len) + 1)) return;
  memmove(dest, s, len + 1);
}

void orx_sci_strncpy(char* dest, char* src, int* n) {
  if (!orx_sci_BuiltinCount("strncpy", *n) || !orx_sci_BuiltinRoom("strncpy", 0, *n)) return;
  std::string copy;
  const char* s = orx_sci_BuiltinText(1, src, copy);
  const size_t count = static_cast<size_t>(*n);
  const size_t len = strnlen(s, count);
  memmove(dest, s, len);
  memset(dest + len, 0, count - len);
}

void orx_sci_strcat(char* dest, char* src) {
  const int64_t at = targetLength("strcat", 0, dest);
  if (at < 0) return;
  std::string copy;
  const char* s = orx_sci_BuiltinText(1, src, copy);
  const size_t len = strlen(s);
  if (!orx_sci_BuiltinRoom("strcat", 0, at + static_cast<int64_t>(len) + 1)) return;
  memmove(dest + at, s, len + 1);
}

void orx_sci_strncat(char* dest, char* src, int* n) {
  const int64_t at = targetLength("strncat", 0, dest);
  if (at < 0) return;
  std::string copy;
  const char* s = orx_sci_BuiltinText(1, src, copy);
  // A negative count is a huge one for the C library: all of the text.
  const size_t len = strnlen(s, static_cast<size_t>(static_cast<unsigned>(*n)));
  if (!orx_sci_BuiltinRoom("strncat", 0, at + static_cast<int64_t>(len) + 1)) return;
  memmove(dest + at, s, len);
  dest[at + static_cast<int64_t>(len)] = '\0';
}

int orx_sci_strcmp(char* s1, char* s2) {
  std::string c1, c2;
  return strcmp(orx_sci_BuiltinText(0, s1, c1), orx_sci_BuiltinText(1, s2, c2));
}

int orx_sci_strncmp(char* s1, char* s2, int* n) {
  std::string c1, c2;
  return strncmp(orx_sci_BuiltinText(0, s1, c1), orx_sci_BuiltinText(1, s2, c2),
                 static_cast<size_t>(static_cast<unsigned>(*n)));
}

int orx_sci_strlen(char* s) {
  std::string copy;
  return static_cast<int>(strlen(orx_sci_BuiltinText(0, s, copy)));
}

int orx_sci_istrchr(char* s, int* c) {
  std::string copy;
  const char* t = orx_sci_BuiltinText(0, s, copy);
  const char* at = strchr(t, *c);
  return at ? static_cast<int>(at - t) : -1;
}

int orx_sci_istrrchr(char* s, int* c) {
  std::string copy;
  const char* t = orx_sci_BuiltinText(0, s, copy);
  const char* at = strrchr(t, *c);
  return at ? static_cast<int>(at - t) : -1;
}

int orx_sci_istrstr(char* haystack, char* needle) {
  std::string c1, c2;
  const char* h = orx_sci_BuiltinText(0, haystack, c1);
  const char* at = strstr(h, orx_sci_BuiltinText(1, needle, c2));
  return at ? static_cast<int>(at - h) : -1;
}

// ---- Files ---------------------------------------------------------------------

FILE* orx_sci_fopen_x(char* path, char* mode) {
  std::string c1, c2;
  FILE* f = orx_sci_OpenWaiting(orx_sci_BuiltinText(0, path, c1), orx_sci_BuiltinText(1, mode, c2));
  if (f) openStreams().insert(f);
  return f;
}

int orx_sci_fclose_x(FILE** stream) {
  if (!streamUsable("fclose", *stream, orx_sci_fclose, fclose)) return EOF;
  openStreams().erase(*stream);
  return orx_sci_CloseWaiting(*stream);
}

int orx_sci_ferror_x(FILE** stream) {
  if (!streamUsable("ferror", *stream, orx_sci_ferror, ferror)) return 0;
  return orx_sci_ferror(*stream);
}

int orx_sci_feof_x(FILE** stream) {
  if (!streamUsable("feof", *stream, orx_sci_feof, feof)) return 0;
  return orx_sci_feof(*stream);
}

int orx_sci_fgetc_x(FILE** stream) {
  if (!streamUsable("fgetc", *stream, orx_sci_fgetc, fgetc)) return EOF;
  if (!orx_sci_WaitForInput(*stream)) return EOF;
  return orx_sci_fgetc(*stream);
}

int orx_sci_fgets_x(char* s, int* size, FILE** stream) {
  if (!orx_sci_BuiltinRoom("fgets", 0, *size)) return 0;
  if (!streamUsable("fgets", *stream, orx_sci_fgets, fgets)) return 0;
  if (!orx_sci_WaitForInput(*stream)) return 0;
  return orx_sci_fgets(s, *size, *stream) ? 1 : 0;
}

int orx_sci_fputc_x(int* c, FILE** stream) {
  if (!streamUsable("fputc", *stream, orx_sci_fputc, fputc)) return EOF;
  if (!orx_sci_WriteMayWait(*stream)) return orx_sci_fputc(*c, *stream);
  const char one[1] = {static_cast<char>(*c)};
  return orx_sci_WriteWaiting(*stream, one, 1, [](const char* piece, FILE* f) {
    return orx_sci_fputc(static_cast<unsigned char>(piece[0]), f);
  });
}

int orx_sci_fputs_x(char* s, FILE** stream) {
  if (!streamUsable("fputs", *stream, orx_sci_fputs, fputs)) return EOF;
  std::string copy;
  const char* text = orx_sci_BuiltinText(0, s, copy);
  return orx_sci_WriteWaiting(*stream, text, strlen(text), orx_sci_fputs);
}
