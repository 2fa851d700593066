// TQ_String: the one owning text type of the system (ids, attribute values,
// commands, file names, messages), with the text conventions built on it:
// list text, key-value text, number parsing and path names.
//
// Layout {capacity, _s} holds no pointer into itself, so arrays of strings may
// be moved by plain byte copies (qsort with Compare). Capacity grows and shrinks
// by exact fit.
#pragma once

#include <cstdio>
#include <cstring>
#include <ostream>

#include "TQ_List.h"
#include "TQ_Message.h"

class TQ_String {
 public:
  int capacity;  // buffer size in bytes, >= 2
  char* _s;      // NUL-terminated text, owned, from the C allocator

  TQ_String();
  TQ_String(const TQ_String& s);
  TQ_String(const char* s);  // NOLINT: texts convert implicitly, as C strings do
  TQ_String(const char* begin, const char* end);
  explicit TQ_String(char c);
  explicit TQ_String(int i);
  explicit TQ_String(float f);
  explicit TQ_String(double d);
  TQ_String(int i, const char* format);
  TQ_String(double d, const char* format);
  TQ_String(const float* v, int n);
  TQ_String(const double* v, int n);
  TQ_String(const TQ_List<TQ_String>& items, const char* sep);  // list text
  ~TQ_String();

  const char* c_str() const { return _s; }
  int Length() const { return static_cast<int>(std::strlen(_s)); }

  // Capacity becomes max(n, 2); the last byte is set to NUL, so shrinking
  // truncates the text.
  void Resize(int n);
  TQ_String& operator=(const TQ_String& s);
  TQ_String& operator=(const char* s);
  bool operator==(const char* s) const;
  bool operator==(const TQ_String& s) const;
  static int Compare(const void* a, const void* b);

  // Grow to exactly the combined length + 1 when needed. s must not be this
  // object (fatal check): copy it first.
  void Append(const TQ_String& s);
  void Prepend(const TQ_String& s);

  // Each answers how many replacements it made (the first-only forms 0 or 1).
  int Replace(char a, char b);
  int ReplaceAll(char a, char b);
  // First occurrence of a by b; 0 without change when a == b or a is absent.
  // An empty a matches at the start.
  int Replace(const char* a, const char* b);
  // Every occurrence of a by b in one pass from the left (text put in is not
  // searched again); 0 without change when a is empty or absent.
  int ReplaceAll(const char* a, const char* b);
  void ToLower();
  void ToUpper();

  static int IsAlnum(char c);
  static int IsDigit(char c);
  static int IsWhitespace(char c);

  static TQ_String PtrString(const void* p);
  void* Pointer() const;

  // List text: appends the pieces to list (not cleared) and answers its new
  // count. Empty pieces before a separator count; an empty last piece does not.
  int Split(char sep, TQ_List<TQ_String>& list) const;
  int Split(const char* sep, TQ_List<TQ_String>& list) const;

  // Key-value text ("name=ridge1;d0=1.5;"). Only the first occurrence of key
  // is looked at; it counts when it starts an entry and is followed by sep.
  TQ_String KeyValue(const char* key, char sep, char term) const;
  void SetKeyValue(const char* key, const char* value, char sep, char term);

  // Fixed-count number parsers (C locale, any white space separates). On a
  // short read they report "WARNING:wrong input!"; the values converted before
  // the failure are stored, the others keep what they held.
  void f2(float* v) const;
  void f3(float* v) const;
  void f4(float* v) const;
  void f2(double* v) const;
  void f3(double* v) const;
  // Converts the first min(n, pieces) single-blank separated pieces with
  // strtod; an empty piece (two blanks in a row) gives 0, missing ones leave v.
  void GetVec(double* v, int n) const;
  void GetVec(float* v, int n) const;

  // Path names.
  int IsAbsolutePath() const;
  void RemoveExtension();
  void AppendExtension(const TQ_String& ext);
  void AppendName(const TQ_String& name, char sep);
  // dir, "." when empty, '/' when it does not end in one, then name.
  static TQ_String JoinPath(const TQ_String& dir, const TQ_String& name);
  void RemoveDoubles(char c, int start);
  void RemoveDotsep(char c);
  // Absolute path without "//", "./", "/.." and a final '/'; relative paths
  // are taken from the current working directory.
  void CleanupPath();
  TQ_String RelativePath(const char* base) const;

  // Attribute-value numbers: the decimal prefix as strtol and strtod read
  // it; text that is no number gives 0.
  int ToInt() const;
  double ToDouble() const;

  // Identifier and value text.
  int IsNumbers() const;
  int ReplaceNonAlNum(char c);
  int ReplaceWhitespace(char c);
  int ReplaceToNonAlnum(char c, const char* a, const char* b);
};

TQ_String operator+(const TQ_String& a, const TQ_String& b);
TQ_String operator+(const TQ_String& a, const char* b);
TQ_String operator+(const char* a, const TQ_String& b);

inline std::ostream& operator<<(std::ostream& os, const TQ_String& s) { return os << s.c_str(); }

// The parsers are inline so that their warning names this header.
inline void TQ_String::f2(float* v) const {
  if (std::sscanf(_s, " %f %f", &v[0], &v[1]) != 2) TQ_MSG("WARNING:wrong input!");
}
inline void TQ_String::f3(float* v) const {
  if (std::sscanf(_s, " %f %f %f", &v[0], &v[1], &v[2]) != 3) TQ_MSG("WARNING:wrong input!");
}
inline void TQ_String::f4(float* v) const {
  if (std::sscanf(_s, " %f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4)
    TQ_MSG("WARNING:wrong input!");
}
inline void TQ_String::f2(double* v) const {
  if (std::sscanf(_s, " %lf %lf", &v[0], &v[1]) != 2) TQ_MSG("WARNING:wrong input!");
}
inline void TQ_String::f3(double* v) const {
  if (std::sscanf(_s, " %lf %lf %lf", &v[0], &v[1], &v[2]) != 3) TQ_MSG("WARNING:wrong input!");
}
