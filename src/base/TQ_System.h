// TQ_System: the one door to the operating system for the rest of the program:
// file and directory tests and operations, sorted directory listings, starting
// other programs (also detached in the background), home and working
// directory, the date, the processor count, a millisecond sleep, and the
// program's own pseudo-random generator, whose sequence never changes so that
// seeded computations repeat from run to run.
//
// Nothing here prints or stops the program; every operation answers by its
// result and leaves errno as the failing call set it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "TQ_List.h"
#include "TQ_String.h"

class TQ_System {
 public:
  TQ_System() = delete;

  // Random generator: one process-wide state, no lock; callers serialise.
  static uint64_t rand_next;                    // generator state, starts at 1
  static constexpr int rand_max = 2147483647;   // rand() / (double)rand_max is in [0, 1)
  static TQ_String _tmpBatFileName;             // batch file of the last background run

  // 1 when the path's status can be read (any kind of entry, links followed).
  static int FileExists(const TQ_String& path);
  // 1 when the path (links followed) is a directory.
  static int IsDirectory(const TQ_String& path);
  // The path opened for reading when it is a regular file (links followed);
  // else null, with *notRegular 1 when it names something else (a FIFO, a
  // device, a directory). The open itself never waits on a FIFO's writer.
  static std::FILE* OpenRegularFile(const TQ_String& path, int* notRegular);
  // Writes text as the whole of path, created or emptied when it is (or
  // becomes) a regular file; anything else in its place (a FIFO, whose open
  // would wait for a reader) is refused with ENODEV, and so is a link unless
  // followLinks. 0 on success, else -1 with errno set.
  static int WriteRegularFile(const TQ_String& path, const char* text, size_t length,
                              bool followLinks = false);
  // Seconds since 1970-01-01 UTC of the last modification; 0 when unknown.
  static long ModificationTime(const TQ_String& path);

  // Creates one directory (mode 0777 less the umask). 0 when made or when a
  // directory of that name exists already; -1 otherwise, also when the name
  // is taken by something that is not a directory.
  static int CreateDir(const TQ_String& path);
  // Creates the missing directories of the path. 0 on success (also when the
  // path exists), 1 when a parent could not be made, else CreateDir's result.
  static int CreateDirRecursively(const TQ_String& path);

  static int RemoveFile(const TQ_String& path);  // file or empty directory; 0 / -1
  static int RenameFile(const TQ_String& oldPath, const TQ_String& newPath);  // 0 / -1

  // Copies source to target (created or truncated). 0 after a complete copy,
  // 1 when the source cannot be opened or reading it fails, 2 when the target
  // cannot be opened or writing it fails.
  static int CpyFile(const char* source, const char* target);

  // Entry names (no directory part) of a directory, sorted by byte order,
  // without ".", "" and names beginning with "..". With a non-empty
  // extension only names whose text after their last '.' equals it. A path
  // that cannot be listed gives an empty list.
  static TQ_List<TQ_String> FilesList(const TQ_String& directory, const TQ_String& extension);

  // Removes the path and, for a directory, everything below it. Symbolic
  // links are never followed: a link is removed as a link and its target left
  // alone. 0 when all is gone, else minus the number of failed removals.
  static int RemoveFileRecursively(const TQ_String& path);
  // Removes the directories below the path, and the path itself, that are or
  // become empty; files and links are never touched. 0 when the path is no
  // directory or all went, else minus the number of directories left.
  static int RemoveEmptyDirsRecursively(const TQ_String& path);

  // Starts a program without any shell. argv[0] names the program (searched in
  // PATH when it holds no '/'); the others are passed verbatim. outFile, when
  // not null or empty, receives the program's standard output (appended when
  // append is non-zero, else truncated). With background set the program is
  // detached into its own session with standard input from /dev/null and the
  // call returns at once; nothing is left to reap.
  // Result: -1 when the program could not be started (nothing to run, output
  // file not openable, program not found or not executable); otherwise 0 for
  // a background start, or the program's wait status (as waitpid gives it).
  static int Launch(const TQ_List<TQ_String>& argv, const char* outFile, int append, int background);

  // Runs a program with an argument text, through Launch.
  // The argument text is split into words the way a POSIX shell splits plain
  // words and nothing more: blanks, tabs and newlines separate words; text in
  // single quotes is taken literally; in double quotes a backslash escapes
  // only '"' and '\'; outside quotes a backslash takes the next character
  // literally; quoted and unquoted pieces that touch form one word. An
  // unquoted word ">" or ">>" (or a word beginning with one) redirects
  // standard output to the file named by the rest of the word or the next
  // word, truncating or appending. No other character is special: "$", "`",
  // ";", "|", "&", "<", "*", "~" reach the program unchanged.
  // With quote set the command is the program path as it stands; without it
  // the command text is split like the arguments, ahead of them.
  // Result as Launch; -1 at once for a null or empty command.
  static int Command(const char* command, const char* arguments, int background, int quote);
  // Runs a POSIX sh script file with /bin/sh; result as Command (-1 also when
  // the file cannot be read).
  static int BatchCommand(const char* file, int background);

  // $HOME, or the working directory when HOME is not set.
  static TQ_String HomeDirectory();
  // The working directory; "" when it cannot be determined.
  static TQ_String CurrentWorkingDirectory();
  // Local time as ctime gives it: "Www Mmm dd hh:mm:ss yyyy\n".
  static TQ_String Date();

  // Next number of the generator: 0 <= r <= 2147450879, bit 15 always 0.
  static int rand();
  static void srand(unsigned int seed);

  // Waits ms milliseconds; select's result (0 after a full wait).
  static int MilliSleep(long ms);
  // Number of per-processor lines of /proc/stat; 1 when it cannot be read.
  static int NumCpus();
};
