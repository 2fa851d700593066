// Output files that replace their target only when whole (TQ_OutputFile.h).
#include "TQ_OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TQ_Message.h"

namespace {

// The directory part of path with its final '/', or "" for a bare name.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string shownDirectory(const std::string& path) {
  std::string dir = directoryOf(path);
  if (dir.empty()) return ".";
  if (dir.size() > 1) dir.pop_back();
  return dir;
}

// Follows the symbolic links of path one by one, so that a dangling link
// still gives the name its file is to have. false with errno set when the
// links do not end or cannot be read.
bool followLinks(std::string& path) {
  for (int hop = 0; hop < 40; hop++) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n < 0) return false;
    if (n == 0 || n >= static_cast<ssize_t>(sizeof to)) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string next(to, static_cast<size_t>(n));
    path = next[0] == '/' ? next : directoryOf(path) + next;
  }
  errno = ELOOP;
  return false;
}

// A name in the target's directory that no other writer uses: the start of
// the target's name (enough to tell whose a stray one was, and short enough
// for the name limit whatever the target's length), the process id and a
// counter, and O_EXCL for anything left over from before.
int openTemporary(const std::string& target, std::string& temp) {
  const std::string dir = directoryOf(target);
  std::string base = target.substr(dir.size());
  size_t keep = std::min<size_t>(base.size(), 32);
  // Never cut a UTF-8 character in two.
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
    keep--;
  base.resize(keep);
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

TQ_OutputFile::TQ_OutputFile(const TQ_String& path) : _path(path), _target(path), _temp("") {
  std::string target = path.c_str();
  // A path written for Windows names one file here, under its whole text:
  // the user who meant folders hears of it.
  const bool drive = target.size() >= 2 && target[1] == ':' &&
                     ((target[0] >= 'A' && target[0] <= 'Z') || (target[0] >= 'a' && target[0] <= 'z'));
  const bool backslash = target.find('\\') != std::string::npos;
  if (backslash)
    TQ_MSG("WARNING: '" << path << "': " << (drive ? "a drive letter and " : "")
                        << "'\\' are no folders here; the file is named by the whole text");
  else if (drive)
    TQ_MSG("WARNING: '" << path << "': a drive letter is no drive here; '" << target.substr(0, 2)
                        << "' is a folder of the working directory");
  if (!followLinks(target)) {
    TQ_MSG("cannot write '" << path << "': " << std::strerror(errno));
    return;
  }
  _target = target.c_str();
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe is written as it is; a directory fails to open.
    _f = std::fopen(target.c_str(), "wb");
    if (!_f) TQ_MSG("cannot open '" << path << "' for writing: " << std::strerror(errno));
    return;
  }
  if (exists && st.st_nlink > 1) {
    // A rename would part the names that share the file.
    if (!openInPlace())
      TQ_MSG("cannot open '" << path << "' for writing: " << std::strerror(errno));
    return;
  }
  std::string temp;
  const int fd = openTemporary(target, temp);
  if (fd < 0) {
    const int refused = errno;
    if (!exists) {
      TQ_MSG("cannot create a file in directory '" << shownDirectory(target)
                                                   << "': " << std::strerror(refused));
    } else if (!openInPlace()) {
      TQ_MSG("cannot create a file in directory '"
             << shownDirectory(target) << "' (" << std::strerror(refused) << ") nor rewrite '"
             << path << "' in place (" << std::strerror(errno) << ")");
    }
    return;
  }
  // A rename would replace a file its mode forbids us to write: such a
  // target is refused as a direct write would refuse it.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    const int refused = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    TQ_MSG("cannot open '" << path << "' for writing: " << std::strerror(refused));
    return;
  }
  // The new file keeps the permissions of the one it replaces.
  if (exists) (void)::fchmod(fd, st.st_mode & 07777);
  _f = ::fdopen(fd, "wb");
  if (!_f) {
    TQ_MSG("cannot write '" << path << "': " << std::strerror(errno));
    ::close(fd);
    ::unlink(temp.c_str());
    return;
  }
  _temp = temp.c_str();
}

TQ_OutputFile::~TQ_OutputFile() { Abandon(); }

// The text is gathered in memory, so that nothing touches the target before
// the whole text is there.
bool TQ_OutputFile::openInPlace() {
  _inPlace = ::open(_target.c_str(), O_WRONLY | O_CLOEXEC);
  if (_inPlace < 0) return false;
  _f = ::open_memstream(&_copy, &_copyLength);
  if (_f) return true;
  const int e = errno;
  ::close(_inPlace);
  _inPlace = -1;
  errno = e;
  return false;
}

int TQ_OutputFile::Commit() {
  if (!_f) return -1;
  if (_inPlace >= 0) return commitInPlace();
  errno = 0;
  // A write that failed earlier may have left nothing to flush: its cause is
  // then unknown here.
  int err = std::fflush(_f) != 0 || std::ferror(_f) ? (errno ? errno : -1) : 0;
  if (std::fclose(_f) != 0 && err == 0) err = errno ? errno : -1;
  _f = nullptr;
  if (err == 0 && _temp.Length() > 0 && std::rename(_temp.c_str(), _target.c_str()) != 0) {
    TQ_MSG("cannot put '" << _temp << "' in place of '" << _target
                          << "': " << std::strerror(errno));
    err = -1;
  } else if (err != 0) {
    TQ_MSG("cannot write '" << _path << "'"
                            << (err > 0 ? std::string(": ") + std::strerror(err) : std::string()));
  }
  if (err != 0 && _temp.Length() > 0) ::unlink(_temp.c_str());
  _temp = "";
  return err == 0 ? 0 : -1;
}

int TQ_OutputFile::commitInPlace() {
  int err = std::fflush(_f) != 0 || std::ferror(_f) ? ENOMEM : 0;
  std::fclose(_f);  // _copy and _copyLength now hold the whole text
  _f = nullptr;
  struct stat st;
  if (err == 0 && ::fstat(_inPlace, &st) != 0) err = errno;
  const off_t length = static_cast<off_t>(_copyLength);
  // Room first: where the disk or the file-size limit cannot hold the text,
  // this fails before the old text is touched.
  if (err == 0 && length > st.st_size) {
    err = ::posix_fallocate(_inPlace, st.st_size, length - st.st_size);
    if (err != 0) (void)::ftruncate(_inPlace, st.st_size);
  }
  for (size_t done = 0; err == 0 && done < _copyLength;) {
    const ssize_t n =
        ::pwrite(_inPlace, _copy + done, _copyLength - done, static_cast<off_t>(done));
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0 || errno != EINTR)
      err = n == 0 ? EIO : errno;
  }
  if (err == 0 && length < st.st_size && ::ftruncate(_inPlace, length) != 0) err = errno;
  if (::close(_inPlace) != 0 && err == 0) err = errno;
  _inPlace = -1;
  std::free(_copy);
  _copy = nullptr;
  _copyLength = 0;
  if (err == 0) return 0;
  TQ_MSG("cannot write '" << _path << "': " << std::strerror(err));
  return -1;
}

void TQ_OutputFile::Abandon() {
  if (_f) std::fclose(_f);
  _f = nullptr;
  if (_inPlace >= 0) ::close(_inPlace);
  _inPlace = -1;
  std::free(_copy);
  _copy = nullptr;
  _copyLength = 0;
  if (_temp.Length() > 0) ::unlink(_temp.c_str());
  _temp = "";
}
