// The text type itself: buffer management, constructors from numbers, copies,
// edits, character classes and the pointer texts that carry object references.
#include "TQ_String.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Stores a NUL-terminated text in one heap buffer owned by the object, with capacity counting the
// terminator. Constructors start from a null buffer and capacity 0 and let Resize allocate;
// assignments and edits size the buffer through Resize too, then copy the bytes in. Since Resize
// may move the buffer, operands that point into it are copied or read out before the change. The
// text ends at its first NUL, as lengths and comparisons come from the C string functions.
int textLength(const char* s) { return static_cast<int>(std::strlen(s)); }

// Length of a character-string operand that must not be null.
int checkedLength(const char* s) {
  TQ_ASSERT(s);
  return textLength(s);
}

// The whole capacity counts, not just the text. Addresses are compared as integers because
// ordering pointers into unrelated arrays is unspecified.
bool inBuffer(const TQ_String& str, const char* p) {
  auto begin = reinterpret_cast<std::uintptr_t>(str._s);
  auto q = reinterpret_cast<std::uintptr_t>(p);
  return q >= begin && q < begin + static_cast<std::uintptr_t>(str.capacity);
}

// Blank-separated numbers, each printed with fmt, sized to fit exactly.
template <class F>
void printNumbers(TQ_String& out, const F* v, int n, const char* fmt) {
  // The first pass only measures: snprintf with a null buffer answers the length it would write.
  // For 1, 2.5 and 3 that is 1 + 4 + 2 = 7 with the blanks, so 8 bytes are reserved.
  int total = 0;
  for (int i = 0; i < n; i++)
    total += (i > 0 ? 1 : 0) + std::snprintf(nullptr, 0, fmt, static_cast<double>(v[i]));
  out.Resize(total + 1);
  char* p = out._s;
  for (int i = 0; i < n; i++) {
    if (i > 0) *p++ = ' ';
    p += std::snprintf(p, static_cast<size_t>(out._s + out.capacity - p), fmt,
                       static_cast<double>(v[i]));
  }
  *p = '\0';
}

}  // namespace

TQ_String::TQ_String() : capacity(0), _s(nullptr) {
  // Fresh memory from realloc is not cleared, so the first byte must be set to make the text
  // empty.
  Resize(8);
  _s[0] = '\0';
}

TQ_String::TQ_String(const TQ_String& s) : capacity(0), _s(nullptr) {
  int n = s.Length();
  Resize(n + 1);
  std::memcpy(_s, s._s, static_cast<size_t>(n) + 1);
}

TQ_String::TQ_String(const char* s) : capacity(0), _s(nullptr) {
  int n = checkedLength(s);
  Resize(n + 1);
  std::memcpy(_s, s, static_cast<size_t>(n) + 1);
}

TQ_String::TQ_String(const char* begin, const char* end) : capacity(0), _s(nullptr) {
  // A reversed range would make a negative length and a wild copy.
  TQ_ASSERT(begin <= end);
  int n = static_cast<int>(end - begin);
  Resize(n + 1);
  // strncpy stops at a NUL inside the range and fills the rest with zeros, so the text may be
  // shorter than n.
  std::strncpy(_s, begin, static_cast<size_t>(n));
  _s[n] = '\0';
}

TQ_String::TQ_String(char c) : capacity(0), _s(nullptr) {
  // Resize puts the NUL into the last of the two bytes, which terminates the single character.
  Resize(2);
  _s[0] = c;
}

TQ_String::TQ_String(int i) : capacity(0), _s(nullptr) {
  Resize(18);
  std::snprintf(_s, static_cast<size_t>(capacity), "%d", i);
}

TQ_String::TQ_String(float f) : capacity(0), _s(nullptr) {
  Resize(18);
  std::snprintf(_s, static_cast<size_t>(capacity), "%g", static_cast<double>(f));
}

TQ_String::TQ_String(double d) : capacity(0), _s(nullptr) {
  // The longest "%.15g" result, such as a negative number with a three-digit exponent, takes 22
  // characters and the NUL.
  Resize(37);
  std::snprintf(_s, static_cast<size_t>(capacity), "%.15g", d);
}

// The capacity rule leaves room for any int under "%d" and any double under
// "%.15g"; a longer result is cut at the capacity rather than overrunning it.
TQ_String::TQ_String(int i, const char* format) : capacity(0), _s(nullptr) {
  Resize(checkedLength(format) + 16);
  std::snprintf(_s, static_cast<size_t>(capacity), format, i);
}

TQ_String::TQ_String(double d, const char* format) : capacity(0), _s(nullptr) {
  Resize(checkedLength(format) + 32);
  std::snprintf(_s, static_cast<size_t>(capacity), format, d);
}

TQ_String::TQ_String(const float* v, int n) : capacity(0), _s(nullptr) {
  printNumbers(*this, v, n, "%g");
}

TQ_String::TQ_String(const double* v, int n) : capacity(0), _s(nullptr) {
  printNumbers(*this, v, n, "%.15g");
}

TQ_String::~TQ_String() { std::free(_s); }

// Keeps the old bytes up to the smaller of the two sizes and ends the buffer with a NUL, so
// shrinking cuts the text. At least 2 bytes are kept. Pointers into the buffer must be taken anew
// after a call.
void TQ_String::Resize(int n) {
  if (n < 2) n = 2;
  if (n != capacity || !_s) {
    _s = static_cast<char*>(std::realloc(_s, static_cast<size_t>(n)));
    TQ_ASSERT(_s);
    capacity = n;
  }
  _s[capacity - 1] = '\0';
}

TQ_String& TQ_String::operator=(const TQ_String& s) {
  if (&s == this) return *this;
  int n = s.Length();
  Resize(n + 1);
  std::memcpy(_s, s._s, static_cast<size_t>(n) + 1);
  return *this;
}

TQ_String& TQ_String::operator=(const char* s) {
  int n = checkedLength(s);
  if (inBuffer(*this, s)) {
    // Resizing first would free or cut the source.
    TQ_String copy(s);
    return *this = copy;
  }
  Resize(n + 1);
  std::memcpy(_s, s, static_cast<size_t>(n) + 1);
  return *this;
}

bool TQ_String::operator==(const char* s) const { return std::strcmp(_s, s) == 0; }

bool TQ_String::operator==(const TQ_String& s) const { return std::strcmp(_s, s._s) == 0; }

// Has the signature qsort expects: a and b point to TQ_String objects, not to characters. The
// order is by byte value.
int TQ_String::Compare(const void* a, const void* b) {
  return std::strcmp(static_cast<const TQ_String*>(a)->_s, static_cast<const TQ_String*>(b)->_s);
}

void TQ_String::Append(const TQ_String& s) {
  // Appending a text to itself would make source and target of the copy overlap and overwrite the
  // NUL.
  TQ_ASSERT(&s != this);
  int own = Length();
  int add = s.Length();
  int need = own + add + 1;
  if (capacity < need) Resize(need);
  std::memcpy(_s + own, s._s, static_cast<size_t>(add) + 1);
}

void TQ_String::Prepend(const TQ_String& s) {
  TQ_ASSERT(&s != this);
  int own = Length();
  int add = s.Length();
  if (capacity <= own + add) Resize(own + add + 1);
  // The old text moves up together with its NUL, overlapping itself, hence memmove; the prefix is
  // then copied without one.
  std::memmove(_s + add, _s, static_cast<size_t>(own) + 1);
  std::memcpy(_s, s._s, static_cast<size_t>(add));
}

TQ_String operator+(const TQ_String& a, const TQ_String& b) {
  TQ_String r(a);
  r.Append(b);
  return r;
}

TQ_String operator+(const TQ_String& a, const char* b) {
  TQ_String r(a);
  r.Append(TQ_String(b));
  return r;
}

TQ_String operator+(const char* a, const TQ_String& b) {
  TQ_String r(a);
  r.Append(b);
  return r;
}

int TQ_String::Replace(char a, char b) {
  // The terminating NUL is no occurrence: replacing it would unterminate the text.
  if (a == '\0') return 0;
  char* p = std::strchr(_s, a);
  if (!p) return 0;
  *p = b;
  return 1;
}

int TQ_String::ReplaceAll(char a, char b) {
  int replaced = 0;
  // The length is taken once, before any change, so when b is NUL the earlier occurrences are
  // still found and counted.
  for (int i = Length() - 1; i >= 0; i--) {
    if (_s[i] == a) {
      _s[i] = b;
      replaced++;
    }
  }
  return replaced;
}

int TQ_String::Replace(const char* a, const char* b) {
  if (inBuffer(*this, a) || inBuffer(*this, b)) {
    // The edit moves and may reallocate the buffer the arguments live in.
    TQ_String ca(a), cb(b);
    return Replace(ca._s, cb._s);
  }
  if (std::strcmp(a, b) == 0) return 0;
  // An empty a matches at the start, so b is then inserted in front of the text.
  char* p = std::strstr(_s, a);
  if (!p) return 0;
  int at = static_cast<int>(p - _s);
  int la = textLength(a), lb = textLength(b), own = Length();
  int newLength = own + lb - la;
  if (capacity < newLength + 1) Resize(newLength + 1);
  // Resize may have moved the buffer, so the position is rebuilt from its offset.
  p = _s + at;
  // Moves the rest of the text with its NUL. Replacing "bc" by "xyz" in "abcabc" has at = 1 and
  // moves 6 - 1 - 2 + 1 = 4 bytes, giving "axyzabc".
  std::memmove(p + lb, p + la, static_cast<size_t>(own - at - la) + 1);
  std::memcpy(p, b, static_cast<size_t>(lb));
  return 1;
}

int TQ_String::ReplaceAll(const char* a, const char* b) {
  const size_t la = std::strlen(a);
  if (la == 0 || !std::strstr(_s, a)) return 0;
  std::string out;  // a and b may point into this string: read them before the assignment
  int count = 0;
  const char* p = _s;
  while (const char* q = std::strstr(p, a)) {
    out.append(p, q);
    out.append(b);
    // The search goes on behind the match in the old text, so inserted text is not searched again:
    // "aaa" with "aa" replaced by "b" becomes "ba", count 1.
    p = q + la;
    count++;
  }
  out.append(p);
  *this = out.c_str();
  return count;
}

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// stay as they are.
void TQ_String::ToLower() {
  for (char* p = _s; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

void TQ_String::ToUpper() {
  for (char* p = _s; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// The underscore counts too, which differs from the C library's isalnum.
int TQ_String::IsAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_';
}

int TQ_String::IsDigit(char c) { return c >= '0' && c <= '9'; }

// Line ends are not whitespace here.
int TQ_String::IsWhitespace(char c) { return c == ' ' || c == '\t'; }

// The text is the prefix %tq_ptr% followed by the address as "%p" prints it. It carries no
// ownership and means something only within the running process.
TQ_String TQ_String::PtrString(const void* p) {
  TQ_String r;
  r.Resize(32);
  std::snprintf(r._s, static_cast<size_t>(r.capacity), "%%tq_ptr%%%p", p);
  return r;
}

// Null stands both for a text without the prefix and for a stored null pointer. The address is
// returned as read, with no check that an object still lives there.
void* TQ_String::Pointer() const {
  void* p = nullptr;
  if (std::sscanf(_s, "%%tq_ptr%%%p", &p) == 1) return p;
  return nullptr;
}
