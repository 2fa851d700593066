// TQ_OutputFile: a whole output file (an export, a drawing) written so that a
// failure never harms what the path named before. The text goes to a new
// regular file beside the target, which takes the target's place by a rename
// only once everything is written and closed; a failure removes that
// temporary file and nothing else. A path that names a device or a pipe is
// written directly (there is nothing to replace), and a failure there
// removes nothing either.
#pragma once

#include <cstdio>

#include "TQ_String.h"

class TQ_OutputFile {
 public:
  // Opens the temporary file (or the device); get() is null when that failed.
  explicit TQ_OutputFile(const TQ_String& path);
  // A file neither committed nor abandoned is abandoned.
  ~TQ_OutputFile();
  TQ_OutputFile(const TQ_OutputFile&) = delete;
  TQ_OutputFile& operator=(const TQ_OutputFile&) = delete;

  std::FILE* get() const { return _f; }
  // Closes the file and puts it in place of the target. 0 on success; -1
  // when writing, closing or the rename failed (or nothing was open): the
  // temporary file is gone and the target is as it was.
  int Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

 private:
  TQ_String _target;  // where the file ends up (a link's file for a link)
  TQ_String _temp;    // the temporary file; empty when writing directly
  std::FILE* _f = nullptr;
};
