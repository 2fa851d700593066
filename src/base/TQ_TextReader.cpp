// The text reader, the strict token and number parsers, and the message of a
// file that cannot be opened for reading.
#include "TQ_TextReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

#include "TQ_System.h"

TQ_TextReader::TQ_TextReader(const TQ_String& path)
    : _file(nullptr), _owned(true), _path(path), _lineNumber(0) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) &&
      !S_ISFIFO(st.st_mode)) {
    _openError = TQ_kNotRegularFile;
    return;
  }
  _file = std::fopen(path.c_str(), "rb");
  if (!_file)
    _openError = errno != 0 ? errno : EIO;
  else if (fstat(fileno(_file), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(_file);
    _file = nullptr;
    _openError = EISDIR;
  }
}

TQ_TextReader::TQ_TextReader(const TQ_String& path, RegularOnly)
    : _file(nullptr), _owned(true), _path(path), _lineNumber(0) {
  int notRegular = 0;
  _file = TQ_System::OpenRegularFile(path, &notRegular);
  if (!_file) _openError = notRegular ? TQ_kNotRegularFile : (errno != 0 ? errno : EIO);
}

TQ_TextReader::TQ_TextReader(std::FILE* file)
    : _file(file), _owned(false), _path(""), _lineNumber(0) {}

TQ_TextReader::~TQ_TextReader() {
  if (_owned && _file) std::fclose(_file);
}

bool TQ_TextReader::ReadLine(std::string& line) {
  line.clear();
  if (!_file) return false;
  int c = getc_unlocked(_file);
  if (c == EOF) return false;
  for (; c != EOF; c = getc_unlocked(_file)) {
    if (c == '\n') break;
    if (c == '\r') {
      // CR alone or CR LF: one line end either way.
      const int next = getc_unlocked(_file);
      if (next != '\n' && next != EOF) ungetc(next, _file);
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  // Editors on some systems start a UTF-8 file with a byte-order mark; it is
  // no part of the first line's text.
  if (_lineNumber == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  _lineNumber++;
  return true;
}

bool TQ_TextReader::Failed() const { return !_file || std::ferror(_file) != 0; }

TQ_String TQ_TextReader::Where() const { return _path + ":" + TQ_String(_lineNumber); }

int TQ_ReadError(const TQ_String& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno != 0 ? errno : EIO;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // Opening a FIFO would release a writer waiting for its reader, and the
  // close then break its pipe: only the permission is asked.
  if (S_ISFIFO(st.st_mode)) return access(path.c_str(), R_OK) == 0 ? 0 : errno;
  if (!S_ISREG(st.st_mode)) return TQ_kNotRegularFile;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : EIO;
  close(fd);
  return 0;
}

TQ_String TQ_CannotOpenText(const TQ_String& what, const TQ_String& path, int err) {
  if (err == 0) err = TQ_ReadError(path);
  struct stat st;
  const char* why = err == TQ_kNotRegularFile ? "not a regular file"
                    : err != 0                ? std::strerror(err)
                    : stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? "not a regular file"
                                                                             : "it cannot be read";
  TQ_String text = what + "'" + path + "': " + why;
  // Paths written on other systems: here a backslash is part of a file name.
  const std::string p = path.c_str();
  const bool drive = p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]));
  if (p.find('\\') != std::string::npos)
    text = text + " (" + (drive ? "a drive letter and " : "") + "'\\' are no folders here)";
  else if (drive)
    text = text + " (a drive letter is no drive here; '" + p.substr(0, 2).c_str() +
           "' is a folder of the working directory)";
  return text;
}

bool TQ_NextToken(std::string_view& text, std::string_view& token, std::string_view separators) {
  const size_t begin = text.find_first_not_of(separators);
  if (begin == std::string_view::npos) {
    text = text.substr(text.size());
    return false;
  }
  size_t end = text.find_first_of(separators, begin);
  if (end == std::string_view::npos) end = text.size();
  token = text.substr(begin, end - begin);
  text = text.substr(end);
  return true;
}

namespace {

// from_chars reads no leading '+'; C notation allows one (but not "+-1").
std::string_view withoutPlus(std::string_view token) {
  if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+')
    return token.substr(1);
  return token;
}

template <class N>
bool parseWhole(std::string_view token, N& value) {
  token = withoutPlus(token);
  N v{};
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, v);
  if (ec != std::errc() || ptr != end || token.empty()) return false;
  value = v;
  return true;
}

}  // namespace

bool TQ_ParseNumber(std::string_view token, double& value) { return parseWhole(token, value); }
bool TQ_ParseNumber(std::string_view token, long long& value) { return parseWhole(token, value); }
bool TQ_ParseNumber(std::string_view token, int& value) { return parseWhole(token, value); }
