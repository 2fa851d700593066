// Polyline point files: the header text, xy and xyz point lists and nxyz
// blocks, and the loader of whole nxyz files. Lines are read whole, whatever
// their length; counts read from files are checked before they are trusted.
#include "TQ_Polyline.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>
#include <string>

#include "TQ_OutputFile.h"
#include "TQ_TextReader.h"

namespace {

// A map coordinate in full (the shortest text that reads back the same
// double): nine digits keep only centimetres at y 5,000,000.
void writeFull(std::ostream& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.write(buf, r.ptr - buf);
}

bool isHeaderLine(const std::string& line) { return line.find('=') != std::string::npos; }

bool isBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

// Appends a header line without its trailing control characters (line ends,
// carriage returns, tabs), then closes the entry with ';' unless it already
// is. Bytes of 128 and above are text (UTF-8) and stay.
void appendHeaderLine(TQ_String& header, const std::string& line) {
  size_t n = line.size();
  while (n > 0 && static_cast<unsigned char>(line[n - 1]) < 32) n--;
  std::string entry = line.substr(0, n);
  header.Append(TQ_String(entry.c_str()));
  int len = header.Length();
  if (len == 0 || header.c_str()[len - 1] != ';') header.Append(TQ_String(";"));
}

// The header as file lines: every ';' becomes a line end. A last entry
// without ';' still gets its line end, so the first point never lands on the
// header's line.
std::string headerLines(const TQ_String& header) {
  std::string text = header.c_str();
  if (text.empty()) return text;
  for (char& c : text)
    if (c == ';') c = '\n';
  if (text.back() != '\n') text += '\n';
  return text;
}

// " %d" on a count line: leading white space, an optional sign, digits.
// Values beyond the long long range saturate, which every caller rejects.
bool parseCount(const std::string& line, long long& value) {
  const char* s = line.c_str();
  char* end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  if (end == s) return false;
  value = v;
  return true;
}

int writePoints(const TQ_Polyline& pl, const TQ_String& path, bool withZ) {
  TQ_OutputFile out(path);
  FILE* f = out.get();
  if (!f) return 1;
  std::string head = headerLines(pl.header);
  std::fputs(head.c_str(), f);
  for (int i = 0; i < pl.points.count; i++) {
    const TQ_Vec& p = pl.points.data[i];
    if (withZ)
      std::fprintf(f, "%lf %lf %lf\n", p.x, p.y, p.z);
    else
      std::fprintf(f, "%lf %lf\n", p.x, p.y);
  }
  return out.Commit() == 0 ? 0 : 1;
}

}  // namespace

int tq_DecimalCommaToPoint(std::string& w) {
  const size_t comma = w.find(',');
  if (comma == std::string::npos) return 0;
  if (w.find(',', comma + 1) != std::string::npos || comma == 0 || comma + 1 >= w.size() ||
      !std::isdigit(static_cast<unsigned char>(w[comma - 1])) ||
      !std::isdigit(static_cast<unsigned char>(w[comma + 1])))
    return -1;
  w[comma] = '.';
  return 1;
}

namespace {

// Whether a point line writes its numbers with decimal commas ("601250,5
// 191000,3 5200,7"): exactly n blank-separated numbers, one at least with a
// comma between digits. Read with the comma as a separator it would give
// other coordinates. Commas that separate numbers ("100,200", "100, 200")
// are no decimal commas.
bool decimalCommas(const std::string& line, int n) {
  std::string t;
  for (size_t i = 0; i < line.size(); i++) {
    t.push_back(line[i]);
    if (line[i] == ',')
      while (i + 1 < line.size() && (line[i + 1] == ' ' || line[i + 1] == '\t')) i++;
  }
  std::istringstream words(t);
  std::string w;
  int count = 0, withComma = 0;
  while (words >> w) {
    if (++count > n) return false;
    const int comma = tq_DecimalCommaToPoint(w);
    if (comma < 0) return false;
    withComma += comma;
    char* end = nullptr;
    std::strtod(w.c_str(), &end);
    if (end == w.c_str() || *end != '\0') return false;
  }
  return count == n && withComma > 0;
}

// Whether a line holds at least n numbers separated by semicolons, as a
// spreadsheet of a decimal-comma locale writes them.
bool semicolonNumbers(const std::string& line, int n) {
  if (line.find(';') == std::string::npos) return false;
  std::istringstream fields(line);
  std::string f;
  int count = 0;
  while (std::getline(fields, f, ';')) {
    char* end = nullptr;
    std::strtod(f.c_str(), &end);
    if (end == f.c_str()) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r') end++;
    if (*end != '\0') return false;
    count++;
  }
  return count >= n;
}

int readPoints(TQ_Polyline& pl, const TQ_String& path, bool withZ, TQ_Polyline::ReadStop* stop) {
  if (stop) *stop = TQ_Polyline::ReadStop();
  TQ_TextReader reader(path);
  if (!reader.IsOpen()) return 1;
  const int oldCount = pl.points.count;
  const TQ_String oldHeader = pl.header;
  int semicolonLine = 0;  // the first line of numbers separated by ';'
  std::string line;
  while (reader.ReadLine(line)) {
    if (isHeaderLine(line)) {
      appendHeaderLine(pl.header, line);
      continue;
    }
    if (decimalCommas(line, withZ ? 3 : 2)) {
      pl.points.count = oldCount;
      pl.header = oldHeader;
      if (stop) {
        stop->cause = ("line " + std::to_string(reader.LineNumber()) +
                       " writes its numbers with decimal commas ('" + line.substr(0, 60) +
                       "'): write them with decimal points")
                          .c_str();
        stop->at = reader.LineNumber();
      }
      return 1;
    }
    TQ_Vec p;
    p.x = p.y = p.z = 0.0;
    const char* s = line.c_str();
    bool ok;
    if (withZ) {
      ok = std::sscanf(s, " %lf %lf %lf", &p.x, &p.y, &p.z) == 3 ||
           std::sscanf(s, " %lf,%lf,%lf", &p.x, &p.y, &p.z) == 3;
    } else {
      ok = std::sscanf(s, " %lf %lf", &p.x, &p.y) == 2 ||
           std::sscanf(s, " %lf,%lf", &p.x, &p.y) == 2;
    }
    if (ok)
      pl.points.Append(p);
    else if (semicolonLine == 0 && semicolonNumbers(line, withZ ? 3 : 2))
      semicolonLine = reader.LineNumber();
  }
  // A directory or an I/O error reads like an empty file; neither is one.
  if (reader.Failed()) return 1;
  // A file of nothing but semicolon-separated numbers is no empty file.
  if (pl.points.count == oldCount && semicolonLine > 0) {
    pl.header = oldHeader;
    if (stop) {
      stop->cause = ("line " + std::to_string(semicolonLine) +
                     " separates its numbers with ';': separate them with blanks or commas")
                        .c_str();
      stop->at = semicolonLine;
    }
    return 1;
  }
  return 0;
}

}  // namespace

TQ_String TQ_Polyline::HeaderValue(const TQ_String& text, const char* key) {
  size_t keyLen = key ? std::strlen(key) : 0;
  if (keyLen == 0) return TQ_String();
  const char* entry = text.c_str();
  while (*entry) {
    const char* term = std::strchr(entry, ';');
    const char* end = term ? term : entry + std::strlen(entry);
    // Blanks around the key are no part of it ("name=F; d0=1.5" by hand).
    const char* k = entry;
    while (k < end && (*k == ' ' || *k == '\t')) k++;
    if (static_cast<size_t>(end - k) > keyLen && std::strncmp(k, key, keyLen) == 0) {
      const char* eq = k + keyLen;
      while (eq < end && (*eq == ' ' || *eq == '\t')) eq++;
      if (eq < end && *eq == '=') return TQ_String(eq + 1, end);
    }
    if (!term) break;
    entry = term + 1;
  }
  return TQ_String();
}

TQ_String TQ_Polyline::HeaderValue(const char* key) const { return HeaderValue(header, key); }

int TQ_Polyline::WriteXy(const TQ_String& path) const { return writePoints(*this, path, false); }

int TQ_Polyline::WriteXyz(const TQ_String& path) const { return writePoints(*this, path, true); }

int TQ_Polyline::ReadXy(const TQ_String& path, ReadStop* stop) {
  return readPoints(*this, path, false, stop);
}

int TQ_Polyline::ReadXyz(const TQ_String& path, ReadStop* stop) {
  return readPoints(*this, path, true, stop);
}

int TQ_Polyline::WriteToNxyz(std::ostream& out, int precision) const {
  out << headerLines(header);
  out << points.count << '\n';
  std::streamsize oldPrecision = out.precision(precision);
  std::ios_base::fmtflags oldFlags = out.flags();
  out.unsetf(std::ios_base::floatfield);  // general notation
  for (int i = 0; i < points.count; i++) {
    const TQ_Vec& p = points.data[i];
    writeFull(out, p.x);
    out << ' ';
    writeFull(out, p.y);
    out << ' ' << p.z << '\n';
  }
  out.flags(oldFlags);
  out.precision(oldPrecision);
  out.flush();
  return out.fail() ? 1 : 0;
}

namespace {

// One coordinate word as the C library reads numbers: "nan", "inf" and a
// value beyond a double (read as inf) stay points for the caller to judge,
// where the stream's own reading would end the file's blocks there.
bool readCoordinate(std::istream& in, double& v) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  v = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

// How many blank-separated words at the line's start read as numbers.
int numberWords(const std::string& line) {
  std::istringstream words(line);
  int n = 0;
  double v;
  while (readCoordinate(words, v)) n++;
  return n;
}

}  // namespace

int TQ_Polyline::ReadFromNxyz(std::istream& in, ReadStop* stop) {
  if (stop) *stop = ReadStop();
  if (!in.good()) return 0;
  const int oldCount = points.count;
  const TQ_String oldHeader = header;
  long long blockStart = -1;  // stream position of the block's first line that is not blank
  auto fail = [&](const std::string& cause) {
    points.count = oldCount;
    header = oldHeader;
    if (stop && !cause.empty()) {
      stop->cause = cause.c_str();
      stop->at = blockStart;
    }
    return 0;
  };

  std::string line;
  long long count = 0;
  for (;;) {
    const long long at = stop ? static_cast<long long>(in.tellg()) : -1;
    if (!std::getline(in, line)) return fail(blockStart < 0 ? "" : "block without a point count");
    if (blockStart < 0 && !isBlank(line)) blockStart = at;
    if (isHeaderLine(line)) {
      appendHeaderLine(header, line);
      continue;
    }
    if (parseCount(line, count)) break;
  }
  if (count < 1) {
    // The contour export ends its file with "-1": an end, unless data follows.
    if (stop)
      while (std::getline(in, line))
        if (!isBlank(line))
          return fail("point count " + std::to_string(count) +
                      " below 1 before the end of the file");
    return fail("");
  }
  // The count only announces; points are appended as they are read, so a
  // wild count costs nothing before the data runs out.
  if (count > INT_MAX) return fail("point count " + std::to_string(count) + " beyond any block");
  for (long long i = 0; i < count; i++) {
    TQ_Vec p;
    if (!readCoordinate(in, p.x) || !readCoordinate(in, p.y) || !readCoordinate(in, p.z))
      return fail("block of " + std::to_string(count) + " points cut short after " +
                  std::to_string(points.count - oldCount));
    points.Append(p);
  }
  // A point line after the block, where the next block's header or count
  // belongs, means the count is short: the points are not split silently.
  if (stop) {
    in.clear(in.rdstate() & ~std::ios::eofbit);
    const std::streampos after = in.tellg();
    std::getline(in, line);  // the rest of the last point's line
    long long at = static_cast<long long>(in.tellg());
    while (std::getline(in, line) && isBlank(line)) at = static_cast<long long>(in.tellg());
    if (in && !isHeaderLine(line) && numberWords(line) >= 2) {
      stop->at = at;
      const std::string cause = "more points than the count " + std::to_string(count) +
                                " of the block before";
      points.count = oldCount;
      header = oldHeader;
      stop->cause = cause.c_str();
      return 0;
    }
    in.clear();
    in.seekg(after);
  }
  return 1;
}

int TQ_Polyline::ReadWholeText(const TQ_String& path, std::string& text) {
  TQ_TextReader reader(path);
  if (!reader.IsOpen()) return 1;
  try {
    std::string line;
    while (reader.ReadLine(line)) {
      text += line;
      text += '\n';
    }
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return reader.Failed() ? 1 : 0;
}

int TQ_Polyline::LoadNxyzFile(const TQ_String& path, TQ_List<TQ_Polyline>& list) {
  std::string text;
  if (const int failed = ReadWholeText(path, text)) return failed;
  std::istringstream in(std::move(text));
  const int old = list.count;
  try {
    TQ_Polyline scratch;
    while (scratch.ReadFromNxyz(in)) {
      list.Append(scratch);
      scratch.points.count = 0;
      scratch.header = "";
    }
  } catch (const std::bad_alloc&) {
    list.count = old;
    return 2;
  }
  return 0;
}
