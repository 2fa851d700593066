// Whole-file reads (TQ_FileText.h).
#include "TQ_FileText.h"

#include <sys/stat.h>

#include <cstdio>

#include "TQ_System.h"

int TQ_ReadFileText(const char* path, std::string& text) {
  text.clear();
  // Only a regular file is read: a FIFO would keep the open waiting for a
  // writer, a device such as /dev/zero would fill the memory.
  int notRegular = 0;
  std::FILE* f = TQ_System::OpenRegularFile(path, &notRegular);
  if (!f) return 1;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return failed ? 2 : 0;
}
