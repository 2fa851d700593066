// The text forms that data travels in: list text (items each followed by a
// separator), key-value text ("key=value;"), blank-separated number vectors,
// '/'-separated path names and identifier clean-up.
#include <cstdlib>

#include "TQ_String.h"
#include "TQ_System.h"

namespace {

// Removes n characters at index at (n may reach up to the terminating NUL).
void cut(char* s, int at, int n) { std::memmove(s + at, s + at + n, std::strlen(s + at + n) + 1); }

// Adds piece to a '/'-joined relative path, with a '/' unless it already ends in one.
void addPathPiece(TQ_String& path, const TQ_String& piece) {
  int n = path.Length();
  // The first piece goes in without a '/' before it, so the joined text stays relative.
  if (n == 0) {
    path = piece;
    return;
  }
  if (path._s[n - 1] != '/') path.Append(TQ_String("/"));
  path.Append(piece);
}

}  // namespace

// Measures first and copies second, so the buffer is sized once. The separator follows the last
// item too: "a" and "b" with "," give "a,b,", 4 bytes plus the NUL. Split reads that back as two
// items, because it drops an empty last piece. An empty list gives "".
TQ_String::TQ_String(const TQ_List<TQ_String>& items, const char* sep) : capacity(0), _s(nullptr) {
  int ls = static_cast<int>(std::strlen(sep));
  int total = 0;
  for (int i = 0; i < items.count; i++) total += items.data[i].Length() + ls;
  Resize(total + 1);
  char* p = _s;
  for (int i = 0; i < items.count; i++) {
    int n = items.data[i].Length();
    std::memcpy(p, items.data[i]._s, static_cast<size_t>(n));
    p += n;
    std::memcpy(p, sep, static_cast<size_t>(ls));
    p += ls;
  }
  *p = '\0';
}

int TQ_String::Split(char sep, TQ_List<TQ_String>& list) const {
  const char* start = _s;
  const char* p = _s;
  for (; *p; p++) {
    if (*p == sep) {
      list.Append(TQ_String(start, p));
      start = p + 1;
    }
  }
  // Here p stands on the NUL, so p == start means the text was empty or ended in sep. "a,,b," thus
  // adds "a", "" and "b", with no fourth piece.
  if (p > start) list.Append(TQ_String(start, p));
  return list.count;
}

int TQ_String::Split(const char* sep, TQ_List<TQ_String>& list) const {
  // An empty separator would match forever at the same place.
  TQ_ASSERT(sep[0] != '\0');
  size_t ls = std::strlen(sep);
  const char* start = _s;
  const char* q;
  while ((q = std::strstr(start, sep)) != nullptr) {
    list.Append(TQ_String(start, q));
    start = q + ls;
  }
  if (*start) list.Append(TQ_String(start, start + std::strlen(start)));
  return list.count;
}

// The value of the first entry whose key is key (the whole key: "d0" is not
// the end of "ad0"), just past its sep; otherwise null. Blanks around the
// key are no part of it: a hand-written "name=F; d0=1.5" has its d0.
static const char* keyEntry(const char* text, const char* key, char sep, char term) {
  // strstr finds an empty key at every position, so it is turned away before the search.
  if (!key[0]) return nullptr;
  const size_t n = std::strlen(key);
  // A hit that fails the tests below moves the search on by one character. For "d0" in
  // "ad0=1;d0=2;" the hit inside "ad0" has 'a' before it and is passed over; the next one follows
  // ';' and yields the text from "2;" on.
  for (const char* p = std::strstr(text, key); p; p = std::strstr(p + 1, key)) {
    const char* before = p;
    while (before > text && (before[-1] == ' ' || before[-1] == '\t')) before--;
    if (before != text && before[-1] != term) continue;
    const char* after = p + n;
    while (*after == ' ' || *after == '\t') after++;
    if (*after == sep) return after + 1;
  }
  return nullptr;
}

// A missing key and an entry with an empty value both give "", so the caller cannot tell them
// apart. Blanks after sep belong to the value, and a last entry without term runs to the end of
// the text.
TQ_String TQ_String::KeyValue(const char* key, char sep, char term) const {
  const char* value = keyEntry(_s, key, sep, term);
  if (!value) return TQ_String("");
  const char* end = std::strchr(value, term);
  if (!end) end = value + std::strlen(value);
  return TQ_String(value, end);
}

void TQ_String::SetKeyValue(const char* key, const char* value, char sep, char term) {
  if (!key[0]) return;
  const char terms[2] = {term, '\0'};
  if (const char* oldValue = keyEntry(_s, key, sep, term)) {
    const char* end = std::strchr(oldValue, term);
    // The new text is built apart because oldValue and end point into this object's buffer.
    // Setting a to 7 in "a=1;b=2;" joins "a=", "7" and ";b=2;", so the entry keeps its place.
    TQ_String text(_s, oldValue);
    text.Append(TQ_String(value));
    text.Append(end ? TQ_String(end) : TQ_String(terms));
    *this = text;
    return;
  }
  TQ_String pair(key);
  const char seps[2] = {sep, '\0'};
  pair.Append(TQ_String(seps));
  pair.Append(TQ_String(value));
  pair.Append(TQ_String(terms));
  int n = Length();
  // An unfinished last entry is closed first; otherwise "a=1" and "b=2;" would run together and
  // keyEntry would not see b as the start of an entry.
  if (n > 0 && _s[n - 1] != term) Append(TQ_String(terms));
  Append(pair);
}

void TQ_String::GetVec(double* v, int n) const {
  if (n <= 0) return;
  TQ_List<TQ_String> pieces;
  // Only the blank separates here: a leading blank makes an empty first piece and so v[0] = 0,
  // while "1\t2" is one piece, from which strtod reads 1.
  Split(" ", pieces);
  for (int i = 0; i < n && i < pieces.count; i++) v[i] = std::strtod(pieces.data[i]._s, nullptr);
}

void TQ_String::GetVec(float* v, int n) const {
  if (n <= 0) return;
  TQ_List<TQ_String> pieces;
  Split(" ", pieces);
  for (int i = 0; i < n && i < pieces.count; i++)
    v[i] = static_cast<float>(std::strtod(pieces.data[i]._s, nullptr));
}

int TQ_String::IsAbsolutePath() const { return _s[0] == '/'; }

void TQ_String::RemoveExtension() {
  char* dot = std::strrchr(_s, '.');
  if (dot) *dot = '\0';
}

void TQ_String::AppendExtension(const TQ_String& ext) {
  Append(TQ_String("."));
  Append(ext);
}

void TQ_String::AppendName(const TQ_String& name, char sep) {
  // The "." keeps _s[n - 1] inside the text and stops an empty directory from turning the name
  // into an absolute path.
  if (!_s[0]) *this = ".";
  int n = Length();
  if (_s[n - 1] != sep) Append(TQ_String(sep));
  Append(name);
}

TQ_String TQ_String::JoinPath(const TQ_String& dir, const TQ_String& name) {
  TQ_String path = dir;
  path.AppendName(name, '/');
  return path;
}

// The character at start is kept whatever stands before it: "//x//y" from start 1 gives "//x/y".
void TQ_String::RemoveDoubles(char c, int start) {
  if (start < 0) start = 0;
  if (start >= Length()) return;
  char* out = _s + start;
  for (const char* in = _s + start; *in; in++) {
    // in[-1] still holds its original byte: the output never runs ahead of the input.
    if (*in == c && in > _s + start && in[-1] == c) continue;
    *out++ = *in;
  }
  *out = '\0';
}

void TQ_String::RemoveDotsep(char c) {
  int i = 0;
  while (_s[i]) {
    // The test on the character before keeps "../" and "a./b" whole. After a cut i stays put, so
    // "././a" loses both of its "./".
    if (_s[i] == '.' && _s[i + 1] == c && (i == 0 || _s[i - 1] == c))
      cut(_s, i, 2);
    else
      i++;
  }
}

void TQ_String::CleanupPath() {
  ReplaceAll('\\', '/');
  // Doubled slashes must go before the "./" pieces: ".//b" would otherwise lose its "./" first and
  // be left as "/b", an absolute path.
  RemoveDoubles('/', 0);
  RemoveDotsep('/');
  if (*this == ".") *this = "";
  if (!IsAbsolutePath()) {
    // The working directory has to be in front before the "/.." loop runs, so that a leading ".."
    // can take one of its components: "../x" in "/p/q" becomes "/p/x".
    TQ_String full = TQ_System::CurrentWorkingDirectory();
    full.Append(TQ_String("/"));
    full.Append(*this);
    *this = full;
  }
  // Each "/.." takes the component before it away, with the '/' that joined them.
  int i = 0;
  while (i + 2 < Length()) {
    if (_s[i] == '/' && _s[i + 1] == '.' && _s[i + 2] == '.') {
      int j = i - 1;
      while (j >= 0 && _s[j] != '/') j--;
      // In "/a/b/../c" i is 4 and j is 2, so four characters from index 3 go. That leaves "/a//c",
      // and the next line takes out the second '/'.
      cut(_s, j + 1, i + 2 - j);
      if (_s[j + 1] == '/') cut(_s, j + 1, 1);
      i = j > 0 ? j : j + 1;
    } else {
      i++;
    }
  }
  int n = Length();
  if (n > 0 && _s[n - 1] == '/') _s[n - 1] = '\0';
}

// Compares cleaned copies by text alone, without looking at links on the disc. Own path "/a/b/c"
// against base "/a/d" shares the empty piece before the first '/' and "a", so k is 2; one ".." for
// "d" and then the own rest give "../b/c". Equal paths give "".
TQ_String TQ_String::RelativePath(const char* base) const {
  TQ_String own(*this), from(base);
  own.CleanupPath();
  from.CleanupPath();
  TQ_List<TQ_String> ownPieces, basePieces;
  own.Split('/', ownPieces);
  from.Split('/', basePieces);
  int k = 0;
  while (k < ownPieces.count && k < basePieces.count && ownPieces[k] == basePieces[k]) k++;
  TQ_String result("");
  for (int i = k; i < basePieces.count; i++) addPathPiece(result, TQ_String(".."));
  for (int i = k; i < ownPieces.count; i++) addPathPiece(result, ownPieces[i]);
  return result;
}

int TQ_String::ToInt() const { return static_cast<int>(std::strtol(_s, nullptr, 10)); }

double TQ_String::ToDouble() const { return std::strtod(_s, nullptr); }

// Checks the characters, not their form: "1 2 3", "+-" and the empty text all answer 1.
int TQ_String::IsNumbers() const {
  for (const char* p = _s; *p; p++)
    if (!std::strchr("+-.0123456789DEde \t", *p)) return 0;
  return 1;
}

int TQ_String::ReplaceNonAlNum(char c) {
  int replaced = 0;
  for (char* p = _s; *p; p++) {
    if (!IsAlnum(*p)) {
      *p = c;
      replaced++;
    }
  }
  return replaced;
}

// Works one for one in place, so the length stays the same and two blanks in a row become two c.
int TQ_String::ReplaceWhitespace(char c) {
  int replaced = 0;
  for (char* p = _s; *p; p++) {
    if (IsWhitespace(*p)) {
      *p = c;
      replaced++;
    }
  }
  return replaced;
}

// Handles the first c only, together with the alphanumeric run after it: '$' with "<" and ">"
// turns "x=$AB/y" into "x=<AB>/y". A NUL c is refused because strchr would find the terminator and
// p + 1 would lie past the text.
int TQ_String::ReplaceToNonAlnum(char c, const char* a, const char* b) {
  if (c == '\0') return 0;
  const char* p = std::strchr(_s, c);
  if (!p) return 0;
  const char* end = p + 1;
  while (*end && IsAlnum(*end)) end++;
  TQ_String identifier(p + 1, end);
  TQ_String old(p, end);
  TQ_String replacement = TQ_String(a) + identifier + b;
  // old begins with c and p is the first c, so the first match Replace finds is the one at p.
  return Replace(old._s, replacement._s);
}
