// The print statement and the printf/scanf family. A script has no variable
// argument lists, so the format is cut into pieces of one conversion each and
// every piece goes to the C library routine (or the host's I/O hook) with one
// value, passed the way its data type requires. Every conversion is checked
// against its value before the call: a conversion that would make the C
// routine read or write a value of another type, %n, '*' widths, and text
// conversions that do not fit their array are run-time errors. Texts are
// never read past the end of their array.
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orx_sci_builtins.h"
#include "orx_sci_executors.h"
#include "orx_sci_internal.h"
#include "orx_sci_nonlocal.h"

namespace {

FILE* scanfTmpFile = nullptr;

bool isText(const Node* v) {
  return (v->type == NT_ARRAY || v->type == NT_SUBARR) && v->dataType == T_CHAR;
}

// The text at p of the storage that node delivered, cut at the array's end
// when it is not terminated there.
const char* boundedText(Node* node, const char* p, std::string& copy) {
  const int64_t cap = NodeCapacity(node, p);
  if (cap < 0) return p;
  const size_t len = strnlen(p, static_cast<size_t>(cap));
  if (len < static_cast<size_t>(cap)) return p;
  copy.assign(p, len);
  return copy.c_str();
}

// ---- Conversions ----------------------------------------------------------------

enum class Length { None, hh, h, l, ll, L, other };

struct Conversion {
  size_t begin = 0;      // the '%'
  size_t end = 0;        // after the conversion character (or the set's ']')
  size_t widthAt = 0;    // where a width is or would be written
  bool literal = false;  // "%%"
  bool valid = false;
  bool suppressed = false;  // scanning "%*d"
  bool starArg = false;     // printing "%*d" or "%.*d": takes a further argument
  bool tooWide = false;     // printing: a width or precision beyond kMaxField
  long width = -1;
  Length length = Length::None;
  char conv = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Printed field widths and precisions beyond this are refused: a width of
// two billion would take half a minute to print and two gigabytes to format.
constexpr long kMaxField = 10000;

// Skips the digits of a printing width or precision from i on, marking the
// conversion when their value is beyond kMaxField.
size_t skipField(const std::string& fmt, size_t i, Conversion& c) {
  long value = 0;
  while (i < fmt.size() && isDigit(fmt[i])) {
    if (value <= kMaxField) value = value * 10 + (fmt[i] - '0');
    i++;
  }
  if (value > kMaxField) c.tooWide = true;
  return i;
}

// Parses the conversion that starts at fmt[at] == '%'.
Conversion parseConversion(const std::string& fmt, size_t at, bool scanning) {
  Conversion c;
  c.begin = at;
  size_t i = at + 1;
  if (i < fmt.size() && fmt[i] == '%') {
    c.literal = c.valid = true;
    c.end = i + 1;
    return c;
  }
  if (scanning) {
    if (i < fmt.size() && fmt[i] == '*') {
      c.suppressed = true;
      i++;
    }
    c.widthAt = i;
    if (i < fmt.size() && isDigit(fmt[i])) {
      c.width = 0;
      // Digits past the cap are skipped, never multiplied in.
      for (; i < fmt.size() && isDigit(fmt[i]); i++)
        if (c.width <= 100000000) c.width = c.width * 10 + (fmt[i] - '0');
      if (c.width > 100000000) c.width = 100000000;
    }
  } else {
    while (i < fmt.size() && strchr("-+ #0'", fmt[i])) i++;
    if (i < fmt.size() && fmt[i] == '*') {
      c.starArg = true;
      i++;
    }
    i = skipField(fmt, i, c);
    if (i < fmt.size() && fmt[i] == '.') {
      i++;
      if (i < fmt.size() && fmt[i] == '*') {
        c.starArg = true;
        i++;
      }
      i = skipField(fmt, i, c);
    }
  }
  if (i < fmt.size() && fmt[i] == '$') {  // positional arguments
    c.end = i + 1;
    return c;
  }
  if (i < fmt.size()) {
    switch (fmt[i]) {
      case 'h':
        c.length = (i + 1 < fmt.size() && fmt[i + 1] == 'h') ? Length::hh : Length::h;
        i += c.length == Length::hh ? 2 : 1;
        break;
      case 'l':
        c.length = (i + 1 < fmt.size() && fmt[i + 1] == 'l') ? Length::ll : Length::l;
        i += c.length == Length::ll ? 2 : 1;
        break;
      case 'L':
        c.length = Length::L;
        i++;
        break;
      case 'q':
      case 'j':
      case 'z':
      case 't':
        c.length = Length::other;
        i++;
        break;
      default:
        break;
    }
  }
  if (i >= fmt.size()) {
    c.end = i;
    return c;
  }
  c.conv = fmt[i++];
  if (scanning && c.conv == '[') {
    // The set: a ']' right after '[' or "[^" belongs to it.
    if (i < fmt.size() && fmt[i] == '^') i++;
    if (i < fmt.size() && fmt[i] == ']') i++;
    while (i < fmt.size() && fmt[i] != ']') i++;
    if (i >= fmt.size()) {
      c.end = i;
      return c;
    }
    i++;
  }
  c.end = i;
  c.valid = strchr(scanning ? "diouxXeEfFgGaAcsp[n" : "diouxXeEfFgGaAcspn", c.conv) != nullptr;
  return c;
}

// What one printing conversion needs of its value.
enum class Pass { Int, Long, Double, LongDouble, Text, Pointer, Refused };

Pass printingPass(const Conversion& c, const Node* v) {
  if (!c.valid || c.literal || c.starArg || c.tooWide || c.conv == 'n') return Pass::Refused;
  const int t = v->dataType;
  if (strchr("diouxXc", c.conv)) {
    if (t != T_CHAR && t != T_INT) return Pass::Refused;
    if (c.length == Length::L) return Pass::Refused;
    if (c.conv == 'c' && c.length != Length::None) return Pass::Refused;
    return (c.length == Length::l || c.length == Length::ll || c.length == Length::other)
               ? Pass::Long
               : Pass::Int;
  }
  if (strchr("eEfFgGaA", c.conv)) {
    if (t != T_FLOAT && t != T_DOUBLE) return Pass::Refused;
    if (c.length == Length::L) return Pass::LongDouble;
    return (c.length == Length::None || c.length == Length::l) ? Pass::Double : Pass::Refused;
  }
  if (c.conv == 's') return (isText(v) && c.length == Length::None) ? Pass::Text : Pass::Refused;
  if (c.conv == 'p')
    return (t == T_POINTER && c.length == Length::None) ? Pass::Pointer : Pass::Refused;
  return Pass::Refused;
}

// Whether one scanning conversion may store into v; cap is the room of v's
// storage in elements, -1 when unknown. A text conversion without a width
// gets one more than the array's room for characters (rewritten into fmt)
// and *checked is set: it scans into a buffer of that room (see
// storeScannedText), so that a text too long for the array is told, not cut.
bool scanningFits(std::string& fmt, const Conversion& c, const Node* v, int64_t cap,
                  bool* checked) {
  if (!c.valid || c.conv == 'n') return false;
  const int t = v->dataType;
  if (strchr("diouxX", c.conv))
    return (c.length == Length::None && t == T_INT) || (c.length == Length::hh && t == T_CHAR);
  if (strchr("eEfFgGaA", c.conv))
    return (c.length == Length::None && t == T_FLOAT) || (c.length == Length::l && t == T_DOUBLE);
  if (c.conv == 'p') return c.length == Length::None && t == T_POINTER;
  if (t != T_CHAR || c.length != Length::None) return false;
  if (c.conv == 'c') return cap < 0 || (c.width < 0 ? 1 : c.width) <= cap;
  // %s and %[ store the characters and a terminating zero.
  if (cap < 0) return true;
  if (c.width >= 0) return c.width >= 1 && c.width <= cap - 1;
  if (cap < 2) return false;
  fmt.insert(c.widthAt, std::to_string(cap));
  *checked = true;
  return true;
}

// A scan buffer of cap + 1 zero bytes for a checked text conversion.
std::string scanRoom(int64_t cap) { return std::string(static_cast<size_t>(cap) + 1, '\0'); }

// A conversion the value cannot take: reported, and the call goes no further.
void formatError(const char* what, const std::string& piece, const Node* v, const Conversion* c) {
  if (c && c->tooWide)
    orx_sci_msg("\norx_sci_execute: ERROR: %s: field width or precision beyond %ld in '%s'\n",
                what, kMaxField, piece.c_str());
  else if (c && c->conv == 'n' && c->valid)
    orx_sci_msg("\norx_sci_execute: ERROR: %s: %%n is not supported: '%s'\n", what, piece.c_str());
  else if (v)
    orx_sci_msg("\norx_sci_execute: ERROR: %s: format '%s' does not suit a value of type %s\n",
                what, piece.c_str(), DataTypeName(v->dataType));
  else
    orx_sci_msg("\norx_sci_execute: ERROR: %s: format '%s' has a conversion without a value\n",
                what, piece.c_str());
  orx_sci_RaiseRunTimeError(SIGSEGV);
}

const char* operatorName(int opr) {
  switch (opr) {
    case PRINTF:
      return "printf";
    case FPRINTF:
      return "fprintf";
    case SPRINTF:
      return "sprintf";
    case SCANF:
      return "scanf";
    case FSCANF:
      return "fscanf";
    default:
      return "sscanf";
  }
}

bool isScanning(int opr) { return opr == SCANF || opr == FSCANF || opr == SSCANF; }

// ---- One call -------------------------------------------------------------------

struct Call {
  Node* node;
  int opr;
  FILE* stream = nullptr;  // fprintf, fscanf, the scratch stream of sscanf
  char* target = nullptr;  // sprintf
  int64_t limit = -1;      // sprintf: room of the target, -1 unknown
  std::string text;        // sprintf: what the target holds so far
  bool failed = false;     // an error was reported: nothing more is done
};

// Formats into the sink of the call; the values of the C routine, typed.
// fmt is one piece cut and checked by the conversion parser above (at most
// one conversion, matching the value's type), never raw script text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class... A>
void emit(Call& call, const char* fmt, A... a) {
  switch (call.opr) {
    case PRINTF:
      orx_sci_printf(fmt, a...);
      break;
    case FPRINTF: {
      // Into a pipe the text is made first and written in pieces that
      // Ctrl-C can wait between.
      const int n = orx_sci_WriteMayWait(call.stream) ? snprintf(nullptr, 0, fmt, a...) : 0;
      if (n <= 0) {
        orx_sci_fprintf(call.stream, fmt, a...);
        break;
      }
      std::string out(static_cast<size_t>(n) + 1, '\0');
      snprintf(out.data(), out.size(), fmt, a...);
      out.resize(static_cast<size_t>(n));
      orx_sci_WriteWaiting(call.stream, out.data(), out.size(), [](const char* piece, FILE* f) {
        return orx_sci_fprintf(f, "%s", piece);
      });
      break;
    }
    default: {
      int n = snprintf(nullptr, 0, fmt, a...);
      if (n <= 0) return;
      std::string out(static_cast<size_t>(n) + 1, '\0');
      snprintf(out.data(), out.size(), fmt, a...);
      out.resize(static_cast<size_t>(n));
      call.text += out;
      break;
    }
  }
}
#pragma GCC diagnostic pop

template <class... A>
int scan(Call& call, const char* fmt, A... a) {
  // A wait for input wakes on Ctrl-C: the script stops there.
  if (!orx_sci_WaitForInput(call.opr == SCANF ? stdin : call.stream)) {
    call.failed = true;
    return EOF;
  }
  switch (call.opr) {
    case SCANF:
      return orx_sci_scanf(fmt, a...);
    default:
      return orx_sci_fscanf(call.stream, fmt, a...);
  }
}

// An integer conversion scans into a long long (its length written "ll"),
// so that a number beyond its value's type is told instead of stored
// wrapped (the C routines wrap, or do what they like).
bool widensToLongLong(const Conversion& c) {
  return c.valid && !c.literal && !c.suppressed && c.conv != 0 && strchr("diouxX", c.conv);
}

// Rewrites the length of the conversion at c in fmt to "ll"; the change in
// the format's size.
long widenToLongLong(std::string& fmt, const Conversion& c) {
  size_t lengthSize = 0;
  switch (c.length) {
    case Length::None:
      break;
    case Length::hh:
    case Length::ll:
      lengthSize = 2;
      break;
    default:
      lengthSize = 1;
      break;
  }
  const size_t convAt = c.end - 1;
  fmt.replace(convAt - lengthSize, lengthSize, "ll");
  return 2 - static_cast<long>(lengthSize);
}

// Stores a scanned integer into v's storage at target when its type holds
// it; else a run-time error and false, the storage keeping what it held.
bool storeScannedInteger(Call& call, char conv, const Node* v, long long scanned, void* target) {
  const bool isChar = v->dataType == T_CHAR;
  const long long lo = isChar ? CHAR_MIN : INT_MIN;
  const long long hi = isChar ? CHAR_MAX : INT_MAX;
  const bool isSigned = conv == 'd' || conv == 'i';
  const bool fits = isSigned ? scanned >= lo && scanned <= hi
                             : static_cast<unsigned long long>(scanned) <=
                                   static_cast<unsigned long long>(hi);
  if (!fits) {
    orx_sci_msg("\norx_sci_execute: ERROR: %s: the number read by %%%c is beyond the range of "
                "%s (%lld to %lld)\n",
                operatorName(call.opr), conv, DataTypeName(v->dataType), isSigned ? lo : 0LL, hi);
    orx_sci_RaiseRunTimeError(SIGSEGV);
    call.failed = true;
    return false;
  }
  if (isChar)
    *static_cast<char*>(target) = static_cast<char>(scanned);
  else
    *static_cast<int*>(target) = static_cast<int>(scanned);
  return true;
}

// A checked text conversion assigned room: the text goes to the array when
// it fits with its terminating zero, else it is a run-time error and the
// array keeps what it held. False after the error.
bool storeScannedText(Call& call, const std::string& room, void* target, int64_t cap) {
  const size_t n = strlen(room.c_str());
  if (static_cast<int64_t>(n) >= cap) {
    orx_sci_msg("\norx_sci_execute: ERROR: %s exceeding string length\n",
                operatorName(call.opr));
    orx_sci_RaiseRunTimeError(SIGSEGV);
    call.failed = true;
    return false;
  }
  memcpy(target, room.c_str(), n + 1);
  return true;
}

// One piece with at most one value: the printing operators yield 0, the
// scanning ones the routine's result.
int printOrScan(Call& call, const std::string& pieceIn, Node* v) {
  std::string piece = pieceIn;
  const bool scanning = isScanning(call.opr);
  const char* what = operatorName(call.opr);
  if (!v) {
    // The piece alone: only conversions that take no value may be in it.
    for (size_t at = piece.find('%'); at != std::string::npos;) {
      Conversion c = parseConversion(piece, at, scanning);
      if (!(c.literal || (scanning && c.valid && c.suppressed && c.conv != 'n'))) {
        formatError(what, piece, nullptr, &c);
        call.failed = true;
        return 0;
      }
      at = piece.find('%', c.end);
    }
    if (scanning) return scan(call, piece.c_str());
    emit(call, piece.c_str());
    return 0;
  }
  if (v->dataType == T_VOID || v->dataType > T_POINTER) return 0;
  const size_t at = piece.find('%');
  if (at == std::string::npos) return 0;
  Conversion c = parseConversion(piece, at, scanning);
  void* p = v->ex(v);
  currentNode = call.node;
  if (!p) return 0;
  if (scanning) {
    if (c.suppressed && c.valid && c.conv != 'n') return scan(call, piece.c_str(), p);
    const int64_t cap = NodeCapacity(v, p);
    bool checked = false;
    if (!scanningFits(piece, c, v, cap, &checked)) {
      formatError(what, pieceIn, v, &c);
      call.failed = true;
      return 0;
    }
    if (widensToLongLong(c)) {
      widenToLongLong(piece, c);
      long long scanned = 0;
      const int assigned = scan(call, piece.c_str(), &scanned);
      if (assigned >= 1 && !storeScannedInteger(call, c.conv, v, scanned, p)) return 0;
      return assigned;
    }
    if (!checked) return scan(call, piece.c_str(), p);
    std::string room = scanRoom(cap);
    const int assigned = scan(call, piece.c_str(), room.data());
    if (assigned >= 1 && !storeScannedText(call, room, p, cap)) return 0;
    return assigned;
  }
  switch (printingPass(c, v)) {
    case Pass::Int:
      emit(
          call, piece.c_str(),
          v->dataType == T_CHAR ? static_cast<int>(*static_cast<char*>(p)) : *static_cast<int*>(p));
      break;
    case Pass::Long:
      emit(call, piece.c_str(),
           static_cast<long long>(v->dataType == T_CHAR ? *static_cast<char*>(p)
                                                        : *static_cast<int*>(p)));
      break;
    case Pass::Double:
    case Pass::LongDouble: {
      double d = v->dataType == T_FLOAT ? static_cast<double>(*static_cast<float*>(p))
                                        : *static_cast<double*>(p);
      if (printingPass(c, v) == Pass::Double)
        emit(call, piece.c_str(), d);
      else
        emit(call, piece.c_str(), static_cast<long double>(d));
      break;
    }
    case Pass::Text: {
      std::string copy;
      emit(call, piece.c_str(), boundedText(v, static_cast<char*>(p), copy));
      break;
    }
    case Pass::Pointer:
      emit(call, piece.c_str(), *static_cast<void**>(p));
      break;
    case Pass::Refused:
      formatError(what, piece, v, &c);
      call.failed = true;
      break;
  }
  return 0;
}

// sprintf: the target receives the text so far; a text that would not fit
// with its terminating zero is not stored.
void storeTarget(Call& call) {
  if (call.limit >= 0 && static_cast<int64_t>(call.text.size()) >= call.limit) {
    orx_sci_msg("\norx_sci_execute: ERROR: sprintf exceeding string length\n");
    orx_sci_RaiseRunTimeError(SIGSEGV);
    call.failed = true;
    return;
  }
  memcpy(call.target, call.text.c_str(), call.text.size() + 1);
}

// sscanf with at most 8 values: one call of the C library with the whole
// format, each conversion checked against the value it stores into.
int sscanfOnce(Call& call, const char* source, std::string fmt, Node** values, int nValues) {
  void* a[8] = {};
  HoldStorage hold(a, 8);
  for (int k = nValues - 1; k >= 0; k--) a[k] = values[k]->ex(values[k]);
  currentNode = call.node;
  // What sscanf stores into: the values, or for a checked text conversion
  // its scan buffer.
  void* into[8] = {};
  std::string rooms[8];
  int64_t caps[8] = {};
  long long integers[8] = {};
  char convs[8] = {};  // the conversion of a value scanned as an integer
  int next = 0;
  for (size_t at = fmt.find('%'); at != std::string::npos;) {
    Conversion c = parseConversion(fmt, at, true);
    if (!c.literal && !(c.valid && c.suppressed && c.conv != 'n')) {
      Node* v = next < nValues ? values[next] : nullptr;
      const size_t before = fmt.size();
      bool checked = false;
      if (v && a[next]) caps[next] = NodeCapacity(v, a[next]);
      if (!v || !a[next] || !scanningFits(fmt, c, v, caps[next], &checked)) {
        formatError("sscanf", fmt.substr(c.begin, c.end - c.begin), v, &c);
        call.failed = true;
        return 0;
      }
      if (checked) rooms[next] = scanRoom(caps[next]);
      into[next] = checked ? rooms[next].data() : a[next];
      c.end += fmt.size() - before;  // a width was written in
      if (widensToLongLong(c)) {
        convs[next] = c.conv;
        into[next] = &integers[next];
        c.end += widenToLongLong(fmt, c);
      }
      next++;
    }
    at = fmt.find('%', c.end);
  }
  const int assigned =
      sscanf(source, fmt.c_str(), into[0], into[1], into[2], into[3], into[4], into[5], into[6],
             into[7]);
  // Values are assigned in order: the first `assigned` of them were.
  for (int k = 0; k < next && k < assigned; k++) {
    if (!rooms[k].empty() && !storeScannedText(call, rooms[k], a[k], caps[k])) return 0;
    if (convs[k] && !storeScannedInteger(call, convs[k], values[k], integers[k], a[k])) return k;
  }
  return assigned;
}

// Reports a missing stream, text or format; the call goes no further.
void missing(Call& call, const char* message) {
  orx_sci_msg("%s", message);
  orx_sci_RaiseRunTimeError(SIGSEGV);
  call.failed = true;
}

int runFormatted(Call& call) {
  Node* n = call.node;
  int first = 1;  // operand index of the format
  std::string sourceCopy;
  const char* source = nullptr;
  // The target or source text stays in use while the values run.
  void* text = nullptr;
  HoldStorage hold(text);
  switch (call.opr) {
    case PRINTF:
    case SCANF:
      first = 0;
      break;
    case FPRINTF:
    case FSCANF: {
      void* h = n->args[0]->ex(n->args[0]);
      call.stream = h ? *static_cast<FILE**>(h) : nullptr;
      currentNode = n;
      if (call.stream && !orx_sci_StreamOpen(operatorName(call.opr), call.stream)) {
        call.failed = true;
        return 0;
      }
      if (!call.stream) {
        missing(call, "\norx_sci_execute: ERROR: file pointer used with fprintf/fscanf is NULL\n");
        return 0;
      }
      break;
    }
    default: {
      char* t = static_cast<char*>(n->args[0]->ex(n->args[0]));
      currentNode = n;
      if (!t) {
        missing(call,
                "\norx_sci_execute: ERROR: sprintf/sscanf to/from invalid character string\n");
        return 0;
      }
      text = t;
      if (call.opr == SPRINTF) {
        call.target = t;
        call.limit = NodeCapacity(n->args[0], t);
      } else {
        source = boundedText(n->args[0], t, sourceCopy);
      }
      break;
    }
  }
  Node* fmtNode = n->args[first];
  const char* f = static_cast<const char*>(fmtNode->ex(fmtNode));
  if (!f) {
    missing(call, "\norx_sci_execute: ERROR: invalid format string\n");
    return 0;
  }
  currentNode = n;
  std::string fmtCopy;
  const std::string format = boundedText(fmtNode, f, fmtCopy);
  Node** values = n->args + first + 1;
  const int nValues = n->nArgs - first - 1;

  if (call.opr == SSCANF) {
    if (nValues <= 8) return sscanfOnce(call, source, format, values, nValues);
    call.stream = scanfTmpFile = orx_sci_tmpfile();
    if (!scanfTmpFile) return 0;
    orx_sci_fprintf(scanfTmpFile, "%s", source);
    rewind(scanfTmpFile);
  }
  if (call.opr == SPRINTF) {
    if (call.limit == 0) {
      storeTarget(call);
      return 0;
    }
    call.target[0] = '\0';
  }
  if (nValues == 0) {
    int r = printOrScan(call, format, nullptr);
    if (call.opr == SPRINTF && !call.failed) storeTarget(call);
    return r;
  }
  // Cutting: each piece runs from one '%' to just before the next, the first
  // from the start; a '%' appended at the end closes the last one.
  const std::string work = format + "%";
  int result = 0;
  size_t start = 0;
  size_t next = work.find('%', work.find('%') + 1);
  for (int k = 0; k < nValues && next != std::string::npos && !call.failed; k++) {
    result += printOrScan(call, work.substr(start, next - start), values[k]);
    currentNode = n;
    if (call.failed) break;
    if (call.opr == SPRINTF) storeTarget(call);
    start = next;
    next = work.find('%', start + 1);
  }
  return result;
}

void writeScalar(Node* item, const void* p) {
  switch (item->dataType) {
    case T_CHAR:
      orx_sci_printf(" %d", static_cast<int>(*static_cast<const char*>(p)));
      break;
    case T_INT:
      orx_sci_printf(" %d", *static_cast<const int*>(p));
      break;
    case T_FLOAT:
      orx_sci_printf(" %g", static_cast<double>(*static_cast<const float*>(p)));
      break;
    case T_DOUBLE:
      orx_sci_printf(" %g", *static_cast<const double*>(p));
      break;
    case T_POINTER:
      orx_sci_printf(" %p", *static_cast<void* const*>(p));
      break;
    default:
      break;
  }
}

size_t elementSize(int t) {
  return (t >= T_CHAR && t <= T_POINTER) ? static_cast<size_t>(sizeOf[t]) : 0;
}

}  // namespace

// print a, b, ...: each item after one blank, whole arrays element by element
void* exPRINT_(Node* n) {
  currentNode = n;
  for (int i = 0; i < n->nArgs; i++) {
    Node* item = n->args[i];
    if (item->type == NT_ARRAY || item->type == NT_SUBARR) {
      if (item->dataType == T_CHAR) {
        const char* p = static_cast<const char*>(item->ex(item));
        std::string copy;
        if (p) orx_sci_printf(" %s", boundedText(item, p, copy));
      } else {
        for (int j = 0; j < NodeVecSize(item); j++) {
          const char* p = static_cast<const char*>(item->ex(item));
          if (!p) break;
          writeScalar(item, p + static_cast<size_t>(j) * elementSize(item->dataType));
        }
      }
    } else {
      const void* p = item->ex(item);
      if (p) writeScalar(item, p);
    }
    currentNode = n;
  }
  orx_sci_printf("\n");
  if (orx_sci_flush_stdout) orx_sci_flush_stdout();
  // print is an int expression: it yields 0.
  n->value.bits = 0;
  return &n->value;
}

// printf, fprintf, sprintf, scanf, fscanf, sscanf -> int
void* exPRINTF_(Node* n) {
  currentNode = n;
  Call call;
  call.node = n;
  call.opr = n->opr;
  int result = 0;
  auto closeScratch = [] {
    if (scanfTmpFile) orx_sci_fclose(scanfTmpFile);
    scanfTmpFile = nullptr;
  };
  orx_sci_OnAbandon([&] { result = runFormatted(call); }, closeScratch);
  closeScratch();
  n->value.bits = 0;
  n->value.i = result;
  if (n->opr == PRINTF && orx_sci_flush_stdout) orx_sci_flush_stdout();
  return &n->value;
}
