// Output files that replace their target only when whole (TQ_OutputFile.h).
#include "TQ_OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// A name in the target's directory that no other writer uses: the process id
// and a counter, and O_EXCL for anything left over from before.
int openTemporary(const std::string& target, std::string& temp) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    temp = dir + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) +
           ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

TQ_OutputFile::TQ_OutputFile(const TQ_String& path) : _target(path), _temp("") {
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe is written as it is; a directory fails to open.
    _f = std::fopen(path.c_str(), "wb");
    return;
  }
  std::string target = path.c_str();
  struct stat link;
  if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // The link stays a link: its file is the one replaced.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) target = resolved;
  }
  std::string temp;
  const int fd = openTemporary(target, temp);
  if (fd < 0) return;
  // The new file keeps the permissions of the one it replaces.
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);
  _f = ::fdopen(fd, "wb");
  if (!_f) {
    ::close(fd);
    ::unlink(temp.c_str());
    return;
  }
  _target = target.c_str();
  _temp = temp.c_str();
}

TQ_OutputFile::~TQ_OutputFile() { Abandon(); }

int TQ_OutputFile::Commit() {
  if (!_f) return -1;
  bool ok = std::fflush(_f) == 0 && std::ferror(_f) == 0;
  ok &= std::fclose(_f) == 0;
  _f = nullptr;
  if (_temp.Length() == 0) return ok ? 0 : -1;
  ok = ok && std::rename(_temp.c_str(), _target.c_str()) == 0;
  if (!ok) ::unlink(_temp.c_str());
  _temp = "";
  return ok ? 0 : -1;
}

void TQ_OutputFile::Abandon() {
  if (_f) std::fclose(_f);
  _f = nullptr;
  if (_temp.Length() > 0) ::unlink(_temp.c_str());
  _temp = "";
}
