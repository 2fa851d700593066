// TQ_System: files, directories, environment, time, processor count and the
// program's own random generator. Starting programs lives in
// TQ_System_launch.cpp.
#include "TQ_System.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

uint64_t TQ_System::rand_next = 1;
TQ_String TQ_System::_tmpBatFileName;

int TQ_System::FileExists(const TQ_String& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? 1 : 0;
}

std::FILE* TQ_System::OpenRegularFile(const TQ_String& path, int* notRegular) {
  *notRegular = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *notRegular = 1;
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "r");
  if (!f) close(fd);
  return f;
}

int TQ_System::WriteRegularFile(const TQ_String& path, const char* text, size_t length,
                                bool followLinks) {
  // A link in the place is refused, not written through into another
  // folder's file, unless the caller's file may be one.
  const int fd = open(path.c_str(),
                      O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW),
                      0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  bool ok = ftruncate(fd, 0) == 0;
  for (size_t done = 0; ok && done < length;) {
    const ssize_t n = write(fd, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  const int e = errno;
  if (close(fd) != 0 && ok) return -1;
  errno = e;
  return ok ? 0 : -1;
}

int TQ_System::IsDirectory(const TQ_String& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

long TQ_System::ModificationTime(const TQ_String& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<long>(st.st_mtime);
}

int TQ_System::CreateDir(const TQ_String& path) {
  if (mkdir(path.c_str(), 0777) == 0) return 0;
  if (errno != EEXIST) return -1;
  // A file in the way is a failure: callers go on to write into the directory.
  int saved = errno;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  errno = saved;
  return -1;
}

int TQ_System::CreateDirRecursively(const TQ_String& path) {
  if (path.Length() == 0 || FileExists(path)) return 0;
  const char* s = path.c_str();
  const char* slash = strrchr(s, '/');
  TQ_String parent = slash ? TQ_String(s, slash) : TQ_String("");
  if (CreateDirRecursively(parent) != 0) return 1;
  return CreateDir(path);
}

int TQ_System::RemoveFile(const TQ_String& path) { return remove(path.c_str()) == 0 ? 0 : -1; }

int TQ_System::RenameFile(const TQ_String& oldPath, const TQ_String& newPath) {
  return rename(oldPath.c_str(), newPath.c_str()) == 0 ? 0 : -1;
}

int TQ_System::CpyFile(const char* source, const char* target) {
  FILE* in = fopen(source, "rb");
  if (!in) return 1;
  FILE* out = fopen(target, "wb");
  if (!out) {
    fclose(in);
    return 2;
  }
  char buf[1024];
  bool writeFailed = false;
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, in);
    if (n == 0 || ferror(in)) break;
    if (!writeFailed && fwrite(buf, 1, n, out) != n) writeFailed = true;
  }
  int readError = ferror(in) ? 1 : 0;
  fclose(in);
  // A full disc shows up at the latest when the last buffer is flushed.
  if (fclose(out) != 0) writeFailed = true;
  if (readError) return 1;
  return writeFailed ? 2 : 0;
}

namespace {

// The text after the name's last '.', "" when it has none.
const char* extensionOf(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot ? dot + 1 : "";
}

// Entry names of an open directory stream, sorted by byte order, without "."
// and "..". With skipDotDot, every name beginning with ".." is left out too.
std::vector<std::string> readNames(DIR* dir, const char* extension, bool skipDotDot) {
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    const char* n = e->d_name;
    if (n[0] == '\0' || strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    if (skipDotDot && strncmp(n, "..", 2) == 0) continue;
    if (extension[0] != '\0' && strcmp(extensionOf(n), extension) != 0) continue;
    names.emplace_back(n);
  }
  // std::string orders by unsigned bytes, the same order as strcmp.
  std::sort(names.begin(), names.end());
  return names;
}

// Removes the entry name of the directory dirFd without following symbolic
// links, working through descriptors so that a directory swapped for a link
// half-way cannot redirect the removal. With dirsOnly, files and links stay and
// only directories that end up empty are removed. Returns 0 or minus the
// number of failed removals.
int removeTree(int dirFd, const char* name, bool dirsOnly) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return dirsOnly ? 0 : -1;
  if (!S_ISDIR(st.st_mode)) {
    if (dirsOnly) return 0;
    return unlinkat(dirFd, name, 0) == 0 ? 0 : -1;
  }
  int sum = 0;
  int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* dir = fdopendir(fd)) {
      // Read all names first: removing entries while reading may skip some.
      std::vector<std::string> names = readNames(dir, "", false);
      for (const std::string& n : names) sum += removeTree(dirfd(dir), n.c_str(), dirsOnly);
      closedir(dir);
    } else {
      close(fd);
    }
  }
  return sum + (unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? 0 : -1);
}

}  // namespace

TQ_List<TQ_String> TQ_System::FilesList(const TQ_String& directory, const TQ_String& extension) {
  TQ_List<TQ_String> list;
  DIR* dir = opendir(directory.c_str());
  if (!dir) return list;
  std::vector<std::string> names = readNames(dir, extension.c_str(), true);
  closedir(dir);
  for (const std::string& n : names) list.Append(TQ_String(n.c_str()));
  return list;
}

namespace {

// The path without trailing slashes ("/" stays): "link/" would make the
// operating system follow a link that the caller named.
std::string withoutTrailingSlashes(const TQ_String& path) {
  std::string p = path.c_str();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

int TQ_System::RemoveFileRecursively(const TQ_String& path) {
  return removeTree(AT_FDCWD, withoutTrailingSlashes(path).c_str(), false);
}

int TQ_System::RemoveEmptyDirsRecursively(const TQ_String& path) {
  return removeTree(AT_FDCWD, withoutTrailingSlashes(path).c_str(), true);
}

TQ_String TQ_System::HomeDirectory() {
  const char* home = getenv("HOME");
  return home ? TQ_String(home) : CurrentWorkingDirectory();
}

TQ_String TQ_System::CurrentWorkingDirectory() {
  // Grow the buffer rather than give up on a deep working directory.
  std::vector<char> buf(512);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return TQ_String(buf.data());
    if (errno != ERANGE || buf.size() >= (1u << 20)) return TQ_String("");
    buf.resize(buf.size() * 2);
  }
}

TQ_String TQ_System::Date() {
  time_t now = time(nullptr);
  char buf[64];
  if (!ctime_r(&now, buf)) return TQ_String("");
  return TQ_String(buf);
}

int TQ_System::rand() {
  // Two linear congruential steps; 15 bits of each, taken from bits 16..30
  // where such a generator is at its best.
  uint64_t a = rand_next * 1103515245u + 12345u;
  uint64_t b = a * 1103515245u + 12345u;
  rand_next = b;
  return static_cast<int>((a & 0x7fff0000u) | ((b >> 16) & 0x7fffu));
}

void TQ_System::srand(unsigned int seed) { rand_next = seed; }

int TQ_System::MilliSleep(long ms) {
  static struct timeval interval;
  interval.tv_sec = ms / 1000;
  interval.tv_usec = (ms % 1000) * 1000;
  return select(0, nullptr, nullptr, nullptr, &interval);
}

int TQ_System::NumCpus() {
  FILE* f = fopen("/proc/stat", "r");
  if (!f) return 1;
  int count = 0;
  char* line = nullptr;
  size_t cap = 0;
  // Whole lines, however long: a piece of a long line must not pass for one.
  while (getline(&line, &cap, f) > 0) {
    if (strncmp(line, "cpu", 3) == 0 && line[3] != ' ') count++;
  }
  free(line);
  fclose(f);
  return count;
}
