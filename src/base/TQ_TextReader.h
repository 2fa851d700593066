// TQ_TextReader: the one way text files are read. It hands out whole lines
// of any length, whichever line end the file uses (LF, CRLF or CR, mixed
// too), and counts them so that a message can name the file and line. The
// token and number functions beside it split a line into fields and read
// numbers strictly: the whole field must be the number, in the C notation,
// whatever the locale.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "TQ_String.h"

class TQ_TextReader {
 public:
  // Opens path for reading; IsOpen tells whether that worked, OpenError why
  // not (a directory is refused with EISDIR: it holds no lines).
  explicit TQ_TextReader(const TQ_String& path);
  // Opens path only if it is a regular file: the program's own files (a
  // run's status, its log), where a pipe or a device put in a file's place
  // must read as no file rather than hold the reader waiting for a writer.
  enum RegularOnly { kRegularOnly };
  TQ_TextReader(const TQ_String& path, RegularOnly);
  // Reads an open file that the caller keeps and closes. Reading stops right
  // after a line's end, so the caller may go on from there (binary data
  // after a text header).
  explicit TQ_TextReader(std::FILE* file);
  ~TQ_TextReader();
  TQ_TextReader(const TQ_TextReader&) = delete;
  TQ_TextReader& operator=(const TQ_TextReader&) = delete;

  bool IsOpen() const { return _file != nullptr; }
  int OpenError() const { return _openError; }
  // The next line, without its end, into line; false at the end of the file
  // or on a read error, with nothing read. A last line without an end is a
  // line; a UTF-8 byte-order mark before the first line is skipped.
  bool ReadLine(std::string& line);
  // The number of the line last read: 1 for the first, 0 before any.
  int LineNumber() const { return _lineNumber; }
  // Whether reading stopped on an error rather than at the end (a
  // directory, an I/O error).
  bool Failed() const;
  // "<path>:<line>" of the line last read, for messages.
  TQ_String Where() const;

 private:
  std::FILE* _file;
  bool _owned;
  TQ_String _path;
  int _lineNumber;
  int _openError = 0;
};

// The error code of a device or socket named as a file to read: an open
// would succeed and a read never end (/dev/zero) or wait. No errno has
// this value.
constexpr int TQ_kNotRegularFile = 1 << 20;
// The error number an open of path for reading meets: 0 when it can be
// read, EISDIR for a directory (which an open alone would let through),
// TQ_kNotRegularFile for a device or socket. A FIFO is not opened, only its
// permission asked.
int TQ_ReadError(const TQ_String& path);
// The message of a reader that cannot open a user's file: what (such as
// "cannot open dxf file "), the path as given in quotes and the system's
// reason for err (TQ_ReadError's when err is 0; "not a regular file" for
// TQ_kNotRegularFile, or a FIFO a reader will not take). A path with '\' or a drive
// letter gets a hint that these are no folders here.
TQ_String TQ_CannotOpenText(const TQ_String& what, const TQ_String& path, int err = 0);

// The next field of text: a run of characters that are not separators
// (blanks and tabs unless given); text moves on past it. False when only
// separators are left.
bool TQ_NextToken(std::string_view& text, std::string_view& token,
                  std::string_view separators = " \t");

// Strict numbers: true when the whole token is one number in C notation (an
// optional sign, digits, for doubles also a point, an exponent, "inf" or
// "nan"); value is then set, else left as it was. Integers out of range are
// refused.
bool TQ_ParseNumber(std::string_view token, double& value);
bool TQ_ParseNumber(std::string_view token, long long& value);
bool TQ_ParseNumber(std::string_view token, int& value);
