// Whole-file reads (TQ_FileText.h).
#include "TQ_FileText.h"

#include <sys/stat.h>

#include <cstdio>

int TQ_ReadFileText(const char* path, std::string& text) {
  text.clear();
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return 1;
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return failed ? 2 : 0;
}
