// Release-area (rel) and resistance-area (res) files, and the names and
// depths that DXF drawings keep in ESRI attribute dictionaries.
//
// A rel or res file is a sequence of blocks: a header line of numbers, then
// an outline (a point count and that many x y pairs, spread over any number
// of lines). Blank lines between blocks are skipped.
#pragma once

#include <cstdio>
#include <string>

#include "TQ_String.h"
#include "TQ_TextReader.h"

// Reads an area file block by block. Besides whole lines it hands out the
// white-space separated tokens of an outline across line ends, and keeps
// what follows the last token of a block as the start of the next one.
class SW_AreaFileReader {
 public:
  explicit SW_AreaFileReader(const TQ_String& path) : _in(path), _name(path) {}
  // Reads file (the copy of a FIFO's text), named name in messages.
  SW_AreaFileReader(std::FILE* file, const TQ_String& name) : _in(file), _name(name) {}

  bool IsOpen() const { return _in.IsOpen(); }
  int OpenError() const { return _in.OpenError(); }
  // The next line that is not blank; false at the end of the file.
  bool NextHeaderLine(std::string& line);
  // The next token, reading further lines as needed; false at the end.
  bool NextToken(std::string& token);
  // Why the last block could not be read, "" after a clean end.
  const std::string& Problem() const { return _problem; }
  void Fail(const std::string& problem) { _problem = problem; }
  TQ_String Where() const { return _name + ":" + TQ_String(_in.LineNumber()); }

 private:
  TQ_TextReader _in;
  TQ_String _name;
  std::string _rest;  // unread part of the current line
  std::string _problem;
};

// Reads an outline (count, then count x y pairs with z = 0) into points;
// false, with the reader's problem set, when it is incomplete.
class TQ_Polyline;
bool SW_ReadAreaOutline(SW_AreaFileReader& in, TQ_Polyline& outline);

// The name of the area of a DXF polyline named "<stem>_XDICT_<handle>_<layer>":
// the "name" or "layer" attribute of its ESRI attribute dictionary; depth
// gets its "d0" attribute when there is one. Any link that cannot be
// followed leaves name and depth as they were.
TQ_String LabelFromDxfDict(const TQ_String& path, const TQ_String& name, double& depth);

// Ends the text at its first carriage return or line feed.
void remove_trailing_nr(char* line);
