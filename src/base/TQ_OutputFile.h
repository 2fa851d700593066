// TQ_OutputFile: a whole output file (an export, a drawing) written so that a
// failure never harms what the path named before. The text goes to a new
// regular file beside the target, which takes the target's place by a rename
// only once everything is written and closed; a failure removes that
// temporary file and nothing else. The target keeps what it is: a symbolic
// link stays a link (its file is replaced, or created when it dangles); a
// device or a pipe is written directly; a file with several hard links, or
// one whose directory refuses a new file, is rewritten in place from a copy
// held in memory, so that a failure before the last step leaves it as it was.
// A file the user may not write is refused, as a direct write would be.
// Every failure is reported with its cause (the directory when that refuses),
// ahead of the caller's own error.
#pragma once

#include <cstddef>
#include <cstdio>

#include "TQ_String.h"

class TQ_OutputFile {
 public:
  // Opens the temporary file (or the device, or the memory copy); get() is
  // null when that failed, which has been reported.
  explicit TQ_OutputFile(const TQ_String& path);
  // A file neither committed nor abandoned is abandoned.
  ~TQ_OutputFile();
  TQ_OutputFile(const TQ_OutputFile&) = delete;
  TQ_OutputFile& operator=(const TQ_OutputFile&) = delete;

  std::FILE* get() const { return _f; }
  // Closes the file and puts it in place of the target. 0 on success; -1
  // (reported) when writing, closing or the rename failed, or nothing was
  // open: the temporary file is gone and the target is as it was. Rewritten
  // in place, a target the disk or the file-size limit cannot hold is left
  // as it was; only a write that fails within the old length (an I/O error,
  // a disk that must copy what it overwrites) leaves it part new, part old.
  int Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

 private:
  bool openInPlace();
  int commitInPlace();

  TQ_String _path;    // as the caller named it, for messages
  TQ_String _target;  // where the file ends up (a link's file for a link)
  TQ_String _temp;    // the temporary file; empty when writing directly
  std::FILE* _f = nullptr;
  int _inPlace = -1;      // the target, open for rewriting in place
  char* _copy = nullptr;  // what _f holds while rewriting in place
  std::size_t _copyLength = 0;
};
