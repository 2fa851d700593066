// The text reader and the strict token and number parsers.
#include "TQ_TextReader.h"

#include <charconv>
#include <system_error>

TQ_TextReader::TQ_TextReader(const TQ_String& path)
    : _file(std::fopen(path.c_str(), "rb")), _owned(true), _path(path), _lineNumber(0) {}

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
