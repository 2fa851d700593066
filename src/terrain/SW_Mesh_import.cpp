// Terrain import: the choice of reader by file extension, the ESRI ASCII
// grid reader (with 2 x 2 halvings) and the loader of raster tiles. Grids of
// many millions of values are common, so values are parsed with from_chars
// straight into a vertex list sized once; every count in a header is checked
// against what the file can hold before anything is allocated, and a file
// that fails leaves the mesh as it was.
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <cctype>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_FifoWait.h"
#include "SW_Mesh_files.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_TextReader.h"
#include "TQ_WorkerPool.h"

namespace {

// Beyond this a grid is no terrain this program can hold (cells are
// indexed by int, and four lists of 16-24 bytes per vertex follow).
constexpr int64_t kMaxRasterVertices = 200000000;
constexpr size_t kReadBuffer = 1 << 20;
// Grids of fewer values are parsed on the calling thread alone.
constexpr int kParallelValues = 1 << 16;

int parseThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(8u, std::max(1u, n)));
}

std::string lower(std::string_view w) {
  std::string s(w);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

bool sw_ParseHeight(std::string_view w, double& z) {
  if (TQ_ParseNumber(w, z)) return true;
  std::string_view t = w;
  if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  double v;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc::result_out_of_range || end != t.data() + t.size()) return false;
  const bool negative = t[0] == '-';
  if (sw_NumberUnderflows(t))
    z = negative ? -0.0 : 0.0;
  else
    z = negative ? -HUGE_VAL : HUGE_VAL;
  return true;
}

namespace {

enum HeaderResult { kHeaderOk, kHeaderSyntax, kHeaderTooSmall, kHeaderUnusable };

// Coordinates beyond this are no place on a map in any unit; a cell size
// below this fraction of the coordinates leaves neighbouring nodes without
// distinct coordinates.
constexpr double kMaxCoordinate = 1e15;
constexpr double kMinRelativeCellSize = 1e-12;

// Reads keyword-value pairs up to "nodata_value", or up to the first number
// where a keyword is expected (files without a no-data value). A header
// that lacks a size, the cell size or a coordinate is a syntax error; one
// whose numbers make no grid of finite, distinct node coordinates is
// unusable, and one of a single row or column (no cell) too small.
// Why the last header was no header, with its line and text; "" when the
// header lacks a key or a key is unknown at its place.
std::string headerWhy;

// What a word that is no number most likely is.
std::string noNumber(int line, std::string_view word) {
  std::string why = "line " + std::to_string(line) + ": '" + std::string(word) + "' is no number";
  if (word.find(',') != std::string_view::npos)
    why += " (a decimal comma? numbers are written with a decimal point)";
  return why;
}

HeaderResult readGridHeader(SW_FileWords& words, SW_GridHeader& h) {
  h = SW_GridHeader();
  headerWhy.clear();
  bool seen[5] = {false, false, false, false, false};  // ncols nrows x y cellsize
  std::string_view w;
  while (words.Next(w)) {
    double number;
    if (sw_ParseHeight(w, number)) {
      words.Unread(w);
      break;
    }
    const std::string key = lower(w);
    const int keyLine = words.LineNumber();
    const std::string keyText(w);
    std::string_view v;
    if (!words.Next(v)) return kHeaderSyntax;
    if (key == "ncols" || key == "nrows") {
      long long n;
      if (!TQ_ParseNumber(v, n)) {
        headerWhy = noNumber(words.LineNumber(), v) + " (" + key + " is a whole number)";
        return kHeaderSyntax;
      }
      (key == "ncols" ? h.ncols : h.nrows) = n;
      seen[key == "ncols" ? 0 : 1] = true;
      continue;
    }
    double d;
    // Too small for the doubles is 0, as in the values; too large stays
    // no number.
    if (!TQ_ParseNumber(v, d) && !(sw_ParseHeight(v, d) && d == 0)) {
      headerWhy = noNumber(words.LineNumber(), v) + " (the value of " + key + ")";
      return kHeaderSyntax;
    }
    if (key == "xllcorner" || key == "xllcenter") {
      h.xll = d;
      seen[2] = true;
      h.corner |= key == "xllcorner";
    } else if (key == "yllcorner" || key == "yllcenter") {
      h.yll = d;
      seen[3] = true;
      h.corner |= key == "yllcorner";
    } else if (key == "cellsize") {
      h.cellsize = d;
      seen[4] = true;
    } else if (key == "nodata_value") {
      h.nodata = d;
      h.hasNodata = true;
      break;
    } else {
      headerWhy = keyText.find(',') != std::string::npos
                      ? noNumber(keyLine, keyText)
                      : "line " + std::to_string(keyLine) + ": '" + keyText +
                            "' is no header keyword (ncols, nrows, xllcorner, yllcorner, "
                            "cellsize, NODATA_value)";
      return kHeaderSyntax;
    }
  }
  for (bool s : seen)
    if (!s) return kHeaderSyntax;
  if (h.ncols > kMaxRasterVertices || h.nrows > kMaxRasterVertices) {
    const bool cols = h.ncols > kMaxRasterVertices;
    headerWhy = std::string("the header value ") + (cols ? "ncols " : "nrows ") +
                std::to_string(cols ? h.ncols : h.nrows) + " is more than the " +
                std::to_string(kMaxRasterVertices) + " a grid may have";
    return kHeaderSyntax;
  }
  if (h.ncols < 2 || h.nrows < 2) return kHeaderTooSmall;
  const double ds = h.cellsize;
  const double x1 = h.xll + static_cast<double>(h.ncols - 1) * ds;
  const double y1 = h.yll + static_cast<double>(h.nrows - 1) * ds;
  const double reach =
      std::max({1.0, std::fabs(h.xll), std::fabs(h.yll), std::fabs(x1), std::fabs(y1)});
  // std::max passes a nan over, so finiteness is asked of each number.
  const bool finite = std::isfinite(h.xll) && std::isfinite(h.yll) && std::isfinite(ds);
  const bool usable =
      finite && ds > 0 && reach <= kMaxCoordinate && ds >= kMinRelativeCellSize * reach;
  return usable ? kHeaderOk : kHeaderUnusable;
}

// The failure of a header that is not kHeaderOk.
void headerFailed(HeaderResult r, const SW_GridHeader& h) {
  if (r == kHeaderSyntax) {
    sw_ReadFailed("unkown input syntax!");
    if (!headerWhy.empty()) TQ_MSG("ERROR: " << headerWhy);
    return;
  }
  if (r == kHeaderTooSmall) {
    sw_ReadFailed(TQ_String("the grid has fewer than 2 x 2 values (ncols ") +
                  TQ_String(std::to_string(h.ncols).c_str()) + ", nrows " +
                  TQ_String(std::to_string(h.nrows).c_str()) + ")");
    return;
  }
  std::ostringstream s;
  s.precision(15);
  s << "unusable grid header: cell size " << h.cellsize << " and lower-left point " << h.xll << " "
    << h.yll << " give no grid of finite, distinct points (the cell size must be positive and at "
    << "least " << kMinRelativeCellSize << " of the coordinates, which stay within "
    << kMaxCoordinate << ")";
  sw_ReadFailed(TQ_String(s.str().c_str()));
}

// The failure of a grid read that ran out of memory; vertices 0 when the
// size was not known yet.
void outOfMemory(int64_t vertices) {
  if (vertices > 0)
    sw_ReadFailed(TQ_String("not enough memory for a grid of ") +
                  TQ_String(std::to_string(vertices).c_str()) + " points");
  else
    sw_ReadFailed("not enough memory to read the grid");
}

// Runs an allocation sized by the input; running out of memory is a
// failure of the read, not of the program.
template <class Allocate>
bool allocated(Allocate allocate, int64_t vertices) {
  try {
    allocate();
    return true;
  } catch (const std::bad_alloc&) {
    outOfMemory(vertices);
    return false;
  }
}

// A large list is first touched page by page; on 2 MB pages the kernel
// takes one fault where it would take 512. Only a list not yet touched
// profits, so this comes right after the allocation.
template <class T>
void adviseLargePages(TQ_List<T>& list) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const uintptr_t p = reinterpret_cast<uintptr_t>(list.data);
  const uintptr_t begin = (p + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (p + sizeof(T) * static_cast<size_t>(list.capacity)) & ~(kLarge - 1);
  if (end >= begin + 4 * kLarge)
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

template <class T>
void release(TQ_List<T>& list) {
  TQ_List<T> none;
  sw_SwapLists(list, none);
}

// Heights that are no number (nan, inf) count as no-data; files without a
// no-data value (or with one that is no number) get the tile marker.
double noDataOf(const SW_GridHeader& h) {
  return h.hasNodata && std::isfinite(h.nodata) ? h.nodata : kSW_TilesNoData;
}

// The values of a large grid are parsed on worker threads: lines are read
// in batches on the calling thread, each worker parses whole lines of the
// batch (the same words and numbers as one thread would find), and the
// caller takes the values in file order.
class ParallelValues {
 public:
  ParallelValues(SW_FileWords& words, int threads)
      : words_(words), pool_(threads), firstLine_(words.LineNumber()) {
    lines_.emplace_back(words.TakeRestOfLine());
  }
  ParallelValues(const ParallelValues&) = delete;
  TQ_WorkerPool& Pool() { return pool_; }
  ParallelValues& operator=(const ParallelValues&) = delete;
  // The next value in file order: 1 a number, 0 the end of the file, -1 a
  // word that is no number.
  int Next(double& z) {
    while (at_ == parsed_[line_].values.size()) {
      if (parsed_[line_].stopped) return -1;
      if (++line_ >= count_ && !readBatch()) return 0;
      at_ = 0;
    }
    z = parsed_[line_].values[at_++];
    return 1;
  }
  // The file line of the value Next gave last.
  int LineNumber() const { return firstLine_ + static_cast<int>(line_); }

 private:
  struct Line {
    std::vector<double> values;
    bool stopped = false;  // a word that is no number ended the line
  };
  static constexpr size_t kBatchBytes = size_t{4} << 20;

  static bool separator(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

  static void parse(std::string_view text, Line& out) {
    out.values.clear();
    out.stopped = false;
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
      while (i < n && separator(text[i])) i++;
      if (i == n) return;
      const size_t begin = i;
      while (i < n && !separator(text[i])) i++;
      double z;
      if (!sw_ParseHeight(text.substr(begin, i - begin), z)) {
        out.stopped = true;
        return;
      }
      out.values.push_back(z);
    }
  }

  // The next lines, up to a few megabytes, parsed; false at the end of the
  // file. The first batch is what the header left of its last line.
  bool readBatch() {
    if (first_) {
      first_ = false;
      count_ = 1;
    } else {
      firstLine_ = words_.LineNumber() + 1;
      size_t n = 0, bytes = 0;
      while (bytes < kBatchBytes) {
        if (n == lines_.size()) lines_.emplace_back();
        if (!words_.NextLine(lines_[n])) break;
        bytes += lines_[n].size() + 1;
        n++;
      }
      count_ = n;
    }
    if (count_ == 0) return false;
    if (parsed_.size() < count_) parsed_.resize(count_);
    const int chunks = pool_.Chunks();
    pool_.Run([&](int c) {
      int begin, end;
      TQ_WorkerPool::ChunkRange(static_cast<int>(count_), chunks, c, begin, end);
      for (int k = begin; k < end; k++) parse(lines_[k], parsed_[k]);
    });
    line_ = 0;
    return true;
  }

  SW_FileWords& words_;
  TQ_WorkerPool pool_;
  std::vector<std::string> lines_;  // the batch: the first count_ of them
  std::vector<Line> parsed_{1};
  size_t count_ = 0, line_ = 0, at_ = 0;
  int firstLine_;  // the file line of the batch's first
  bool first_ = true;
};

void warnNonFinite(int64_t n, const char* where) {
  if (n > 0)
    TQ_MSG("WARNING: " << n << " heights that are no number (nan or inf) in " << where
                       << " taken as NODATA");
}

// Size of an open file in bytes, -1 when unknown.
int64_t fileSize(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// Null when the file cannot be read, with err the system's reason (EISDIR
// for a directory), or -1 when the wait on a FIFO has said why already.
std::FILE* openForReading(const TQ_String& file, int& err) {
  std::FILE* f = nullptr;
  err = -1;
  if (!sw_OpenInput(file, f)) return nullptr;
  err = 0;
  if (!f) f = std::fopen(file.c_str(), "rb");
  struct stat st;
  if (!f)
    err = errno;
  else if (fstat(fileno(f), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device would be read without end.
    std::fclose(f);
    f = nullptr;
    err = S_ISDIR(st.st_mode) ? EISDIR : TQ_kNotRegularFile;
  }
  if (f) std::setvbuf(f, nullptr, _IOFBF, kReadBuffer);
  return f;
}

std::FILE* openForReading(const TQ_String& file) {
  int err;
  return openForReading(file, err);
}

void fail(const TQ_String& text) { sw_ReadFailed(text); }

// Closes a file when its reader leaves, by a throw too.
class ClosedFile {
 public:
  explicit ClosedFile(std::FILE* f) : f_(f) {}
  ~ClosedFile() { std::fclose(f_); }
  ClosedFile(const ClosedFile&) = delete;
  ClosedFile& operator=(const ClosedFile&) = delete;

 private:
  std::FILE* f_;
};

bool isGridExtension(const TQ_String& ext) {
  static const char* const kExt[] = {"e00", "asc", "txt"};
  for (const char* e : kExt)
    if (ext == e) return true;
  return false;
}

}  // namespace

void sw_ReadFailed(const TQ_String& text) {
  TQ_Object::_execStatus = text;
  TQ_MSG(text);
}

bool sw_OpenInput(const TQ_String& file, std::FILE*& copy) {
  switch (tq_SpoolFifo(file, copy)) {
    case TQ_FifoWait::kNotFifo:
    case TQ_FifoWait::kReady:
      return true;
    case TQ_FifoWait::kInterrupted:
      TQ_MSG("interrupted while waiting for a writer on the FIFO '" << file << "'");
      TQ_Object::_execStatus = "interrupted";
      return false;
    case TQ_FifoWait::kFailed:
      break;
  }
  sw_ReadFailed("cannot read the FIFO '" + file + "': " + std::strerror(errno));
  return false;
}

bool sw_AwaitOutput(const TQ_String& file, int& hold) {
  switch (tq_AwaitFifoReader(file, hold)) {
    case TQ_FifoWait::kNotFifo:
    case TQ_FifoWait::kReady:
      return true;
    case TQ_FifoWait::kInterrupted:
      TQ_MSG("interrupted while waiting for a reader on the FIFO '" << file << "'");
      TQ_Object::_execStatus = "interrupted";
      return false;
    case TQ_FifoWait::kFailed:
      break;
  }
  sw_ReadFailed("cannot write the FIFO '" + file + "': " + std::strerror(errno));
  return false;
}

// The text after the last "." when it stands after the last "/"; else "".
TQ_String sw_FileExtension(const TQ_String& file) {
  const char* s = file.c_str();
  const char* dot = std::strrchr(s, '.');
  const char* slash = std::strrchr(s, '/');
  if (!dot || (slash && dot < slash)) return "";
  // Files named on other systems come as ".ASC" or ".Asc" alike.
  std::string ext = dot + 1;
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return TQ_String(ext.c_str());
}

bool sw_IsGridExtension(const TQ_String& ext) { return isGridExtension(ext); }

void SW_Mesh::Import(const TQ_String& file, int reduction) {
  // A directory opens for reading on some systems and then reads as nothing,
  // which each reader would report as a garbled file.
  if (TQ_System::IsDirectory(file)) {
    fail(TQ_CannotOpenText("cannot import ", file, EISDIR));
    return;
  }
  const TQ_String ext = sw_FileExtension(file);
  if (isGridExtension(ext)) {
    LoadE00(file, reduction);
  } else if (!importPointsOrLines(file, ext)) {
    fail(TQ_String("cannot import '") + file + "': no terrain reader for the extension '" + ext + "'");
    return;
  }
  // A reader that failed left the mesh as it was: no companion joins it.
  if (_execStatus.Length() > 0) return;
  if (!_cartesian && _lcv.count > 0) {
    // An irregular mesh gets the grid of equal mean cell area over its
    // bounding box, in double so that map coordinates keep their metres.
    TQ_Vec lo = _x.data[0], hi = _x.data[0];
    for (int i = 1; i < _x.count; i++) {
      lo.x = std::min(lo.x, _x.data[i].x);
      lo.y = std::min(lo.y, _x.data[i].y);
      hi.x = std::max(hi.x, _x.data[i].x);
      hi.y = std::max(hi.y, _x.data[i].y);
    }
    // The sum of the cell area vectors is the mesh's own from now on, so that
    // its projected area is known before any normals are computed.
    _normal = Normal();
    Xll = TQ_Vec2(lo.x, lo.y);
    Xor = TQ_Vec2(hi.x, hi.y);
    Dx = std::sqrt(std::fabs(_normal.z) / (_lcv.count + 0.001));
    if (Dx > 0) {
      _nx = static_cast<int>(std::min((hi.x - lo.x) / Dx + 1, double(INT_MAX / 2)));
      _ny = static_cast<int>(std::min((hi.y - lo.y) / Dx + 1, double(INT_MAX / 2)));
    }
  }
  TQ_String base = file;
  base.RemoveExtension();
  importAnnotations(base + ".ano");
  if (TQ_System::FileExists(base + ".jpg"))
    _textureFileName = base + ".jpg";
  else if (TQ_System::FileExists(base + ".ppm"))
    _textureFileName = base + ".ppm";
}

void SW_Mesh::LoadE00(const TQ_String& file, int reduction) {
  int err;
  std::FILE* f = openForReading(file, err);
  if (!f) {
    if (err >= 0) fail(TQ_CannotOpenText("cannot open file ", file, err));
    return;
  }
  TQ_MSG("reading file '" << file << "'...");
  LoadE00(f, fileSize(f), reduction);
  std::fclose(f);
}

int SW_Mesh::LoadE00(std::FILE* file, int64_t size, int reduction) {
  int64_t values = 0;  // of the grid, once its header is read
  const auto readGrid = [&]() -> int {
    SW_FileWords words(file);
    SW_GridHeader h;
    const HeaderResult header = readGridHeader(words, h);
    if (header != kHeaderOk) {
      headerFailed(header, h);
      return 1;
    }
    // Every value takes a digit and a separator but the last; a stream of
    // unknown size is held to what it yields.
    if (h.ncols > kMaxRasterVertices / h.nrows || (size >= 0 && h.ncols * h.nrows > (size + 1) / 2)) {
      fail(TQ_String("grid of ") + TQ_String(std::to_string(h.ncols).c_str()) + " x " +
           TQ_String(std::to_string(h.nrows).c_str()) + " values does not fit the file");
      return 1;
    }
    if (h.corner) {
      h.xll += h.cellsize / 2;
      h.yll += h.cellsize / 2;
    }
    int ncols = static_cast<int>(h.ncols), nrows = static_cast<int>(h.nrows);
    const int total = ncols * nrows;
    values = total;
    // Values arrive row by row but vertices lie column by column: a block of
    // rows is gathered and then written out column by column, so that each
    // write continues the last instead of jumping a whole column ahead.
    const int blockRows = std::max(1, std::min(nrows, (1 << 18) / ncols));
    TQ_List<TQ_Vec> x;
    std::vector<double> block;
    if (!allocated([&] {
          x.Redimension(total);
          block.resize(static_cast<size_t>(blockRows) * ncols);
        }, total))
      return 1;
    x.count = total;
    TQ_MSG("reading " << total << " z-values...");
    int read = 0, nodataCount = 0, nonFinite = 0;
    std::string badValue;  // the word the values stopped at
    std::string_view w;
    double xll = h.xll, yll = h.yll, ds = h.cellsize;
    const double noData = noDataOf(h);
    int top = nrows - 1;  // row of the block's first line
    int filled = 0;       // values in the block
    std::unique_ptr<ParallelValues> parallel;
    const int threads = total < kParallelValues ? 1 : parseThreads();
    // Workers that cannot start leave their lines to this thread; memory
    // that runs out fails the read (the words it took are gone by then).
    if (threads > 1) parallel = std::make_unique<ParallelValues>(words, threads);
    // Columns of the block go to disjoint vertices: bands of them are
    // written by the parsing threads when there are such.
    auto flush = [&] {
      const int rows = (filled + ncols - 1) / ncols;
      auto columns = [&](int first, int last) {
        for (int col = first; col < last; col++) {
          TQ_Vec* v = x.data + top + static_cast<int64_t>(col) * nrows;
          for (int r = 0; r < rows && r * ncols + col < filled; r++)
            v[-r] = TQ_Vec(xll + col * ds, yll + (top - r) * ds, block[r * ncols + col]);
        }
      };
      if (parallel) {
        TQ_WorkerPool& pool = parallel->Pool();
        pool.Run([&](int i) {
          int begin, end;
          TQ_WorkerPool::ChunkRange(ncols, pool.Chunks(), i, begin, end);
          columns(begin, end);
        });
      } else {
        columns(0, ncols);
      }
      top -= rows;
      filled = 0;
    };
    // A row ends where its line ends (a long row may wrap over lines): a
    // line that holds the end of one row and the start of the next says
    // that the rows are not as long as ncols, and the grid comes sheared.
    int lastLine = -1, mixedLines = 0, firstMixed = 0;
    for (; read < total; read++) {
      double z;
      if (parallel) {
        if (parallel->Next(z) <= 0) break;
      } else if (!words.Next(w)) {
        break;
      } else if (!sw_ParseHeight(w, z)) {
        badValue = noNumber(words.LineNumber(), w);
        break;
      }
      const int line = parallel ? parallel->LineNumber() : words.LineNumber();
      if (read % ncols == 0 && read > 0 && line == lastLine && mixedLines++ == 0) firstMixed = line;
      lastLine = line;
      if (!std::isfinite(z)) {
        nonFinite++;
        z = noData;
      } else {
        nodataCount += h.hasNodata && z == h.nodata;
      }
      block[filled++] = z;
      if (filled == blockRows * ncols) flush();
    }
    if (filled > 0) flush();
    if (read < total) {
      fail(TQ_String("wrong number of z-values (") + TQ_String(read) + " instead of expected " +
           TQ_String(total) + ") in file!");
      if (!badValue.empty()) TQ_MSG("ERROR: the values stop at " << badValue);
      return 1;
    }
    TQ_MSG("correct number of z-values read");
    // Values past the last row: rows longer than ncols, or more rows.
    double extra;
    const bool more = parallel ? parallel->Next(extra) != 0 : words.Next(w);
    if (more) {
      const int line = parallel ? parallel->LineNumber() : words.LineNumber();
      TQ_MSG("WARNING: the grid goes on after its " << nrows << " rows of " << ncols
                                                    << " values (ncols, nrows): line " << line
                                                    << " holds more; they are left out");
    }
    if (mixedLines > 0)
      TQ_MSG("WARNING: line " << firstMixed << (mixedLines > 1 ? " and " + TQ_String(mixedLines - 1) + " more lines" : TQ_String())
                              << " hold the end of one grid row and the start of the next: "
                                 "the rows are not "
                              << ncols << " values (ncols) long, and the grid may be sheared");
    TQ_MSG(nodataCount << " NODATA values read");
    warnNonFinite(nonFinite, "the grid");
    if (nonFinite > 0 || (h.hasNodata && !std::isfinite(h.nodata))) {
      h.hasNodata = true;
      h.nodata = noData;
    }
    if (h.hasNodata && nodataCount + nonFinite == total) {
      fail("no height in the grid: every value is NODATA");
      return 1;
    }
    for (int pass = 0; pass < reduction; pass++) {
      const int nc = ncols / 2, nr = nrows / 2;
      if (nc < 2 || nr < 2) {
        TQ_MSG("resolution not reduced further: " << ncols << " x " << nrows << " values left");
        break;
      }
      TQ_MSG("reducing resolution...");
      // New vertex (k, l) lands at l + k nr, never behind an old one still to be read.
      for (int k = 0; k < nc; k++) {
        for (int l = 0; l < nr; l++) {
          const TQ_Vec& a = x.data[2 * l + 2 * k * nrows];
          const TQ_Vec& b = x.data[2 * l + (2 * k + 1) * nrows];
          const TQ_Vec& c = x.data[2 * l + 1 + 2 * k * nrows];
          const TQ_Vec& d = x.data[2 * l + 1 + (2 * k + 1) * nrows];
          TQ_Vec m((a.x + b.x + c.x + d.x) / 4, (a.y + b.y + c.y + d.y) / 4,
                   (a.z + b.z + c.z + d.z) / 4);
          if (h.hasNodata && (a.z == h.nodata || b.z == h.nodata || c.z == h.nodata || d.z == h.nodata))
            m.z = h.nodata;
          x.data[l + k * nr] = m;
        }
      }
      xll += ds / 2;
      yll += ds / 2;
      ds *= 2;
      ncols = nc;
      nrows = nr;
      x.count = ncols * nrows;
    }
    // A reduced value is NODATA when any of its four is: the reduction can
    // leave no height where the full grid had some.
    if (h.hasNodata && reduction > 0) {
      bool anyHeight = false;
      for (int i = 0; i < x.count && !anyHeight; i++) anyHeight = x.data[i].z != h.nodata;
      if (!anyHeight) {
        fail("no height in the grid after reducing its resolution: every reduced value is NODATA "
             "(a value is NODATA when one of the values it is made of is)");
        return 1;
      }
    }
    block = std::vector<double>();
    return finishRasterGrid(x, ncols - 1, nrows - 1, ds, TQ_Vec2(xll, yll),
                            TQ_Vec2(xll + (ncols - 1) * ds, yll + (nrows - 1) * ds), h.nodata,
                            h.hasNodata);
  };
  try {
    return readGrid();
  } catch (const std::bad_alloc&) {
    // Everything the read held is freed by now; the mesh is as it was.
    outOfMemory(values);
    return 1;
  }
}

int SW_Mesh::finishRasterGrid(TQ_List<TQ_Vec>& x, int nx, int ny, double ds, const TQ_Vec2& ll,
                              const TQ_Vec2& ur, double nodata, bool hasNodata) {
  // Removing the no-data areas keeps a cell only where its four corners
  // have heights: a grid that would keep none is no terrain, and the mesh
  // stays as it was.
  if (hasNodata && NumNoDataValueInterpolationIterations == 0) {
    bool anyCell = false;
    const int64_t column = static_cast<int64_t>(ny) + 1;
    for (int ix = 0; ix < nx && !anyCell; ix++)
      for (int iy = 0; iy < ny && !anyCell; iy++) {
        const int64_t v = iy + ix * column;
        anyCell = x.data[v].z != nodata && x.data[v + 1].z != nodata &&
                  x.data[v + column].z != nodata && x.data[v + column + 1].z != nodata;
      }
    if (!anyCell) {
      fail("no cell left after removing the NODATA areas (no four neighbouring values all hold "
           "heights); the mesh is unchanged");
      return 1;
    }
  }
  // The lists of the grid's size are made before the mesh changes, so that
  // a grid too large for the memory leaves the mesh as it was.
  const int cells = nx * ny;
  TQ_List<IA4> lcv, lcc;
  TQ_List<TQ_Vec> normals;
  if (!allocated([&] {
        lcv.Redimension(cells);
        lcc.Redimension(cells);
        normals.Redimension(x.count);
      }, x.count))
    return 1;
  adviseLargePages(lcv);
  adviseLargePages(lcc);
  Clear();
  sw_SwapLists(_x, x);
  sw_SwapLists(_lcv, lcv);
  sw_SwapLists(_lcc, lcc);
  sw_SwapLists(_vertexNormals, normals);
  release(x);
  release(lcv);
  release(lcc);
  release(normals);
  _nx = nx;
  _ny = ny;
  Dx = ds;
  Xll = ll;
  Xor = ur;
  _honeyComb = 0;
  fillGridCells();
  _cartesian = 1;
  cellsChanged();
  try {
    if (hasNodata) {
      if (NumNoDataValueInterpolationIterations != 0)
        InterpolateNoDataValuesMultigrid(nodata);
      else
        RemoveNoDataAreas(nodata);
    }
    ComputeConnectivity();
    ComputeVertexNormals();
  } catch (const std::bad_alloc&) {
    // Past the point of return: an empty mesh rather than half a grid.
    Clear();
    fail(TQ_String("not enough memory to complete a grid of ") + TQ_String(_x.capacity) +
         " points");
    return 1;
  }
  TQ_MSG(_lcv.count << " cells generated");
  return 0;
}

int SW_Mesh::GetGridParameters(const TQ_String& file, TQ_Vec2& ll, TQ_Vec2& ur, double& ds) {
  bool corner;
  return GetGridParameters(file, ll, ur, ds, corner);
}

int SW_Mesh::GetGridParameters(const TQ_String& file, TQ_Vec2& ll, TQ_Vec2& ur, double& ds,
                               bool& corner) {
  std::FILE* f = openForReading(file);
  if (!f) return 0;
  SW_GridHeader h;
  HeaderResult r;
  try {
    const ClosedFile closer(f);
    SW_FileWords words(f);
    r = readGridHeader(words, h);
  } catch (const std::bad_alloc&) {
    return 0;  // a header too long for the memory is no header
  }
  if (r != kHeaderOk) return 0;
  ll = TQ_Vec2(h.xll, h.yll);
  ur = TQ_Vec2(h.xll + (h.ncols - 1) * h.cellsize, h.yll + (h.nrows - 1) * h.cellsize);
  ds = h.cellsize;
  corner = h.corner;
  return 1;
}

namespace {

// A tile of the list whose header is usable, with its nodes' lower-left
// point (the half-cell shift applied).
struct Tile {
  TQ_String name;
  SW_GridHeader h;
};

// Opens a tile and reads its header; false (the file closed) when the file
// cannot be opened or the header is not usable.
bool openTile(const TQ_String& name, std::FILE*& f, std::unique_ptr<SW_FileWords>& words,
              SW_GridHeader& h) {
  f = openForReading(name);
  if (!f) return false;
  HeaderResult r;
  try {
    words = std::make_unique<SW_FileWords>(f);
    r = readGridHeader(*words, h);
  } catch (...) {
    words.reset();
    std::fclose(f);
    throw;
  }
  if (r != kHeaderOk) {
    words.reset();
    std::fclose(f);
    return false;
  }
  if (h.corner) {
    h.xll += h.cellsize / 2;
    h.yll += h.cellsize / 2;
  }
  return true;
}

}  // namespace

void SW_Mesh::LoadTiles(const TQ_String& list) {
  int64_t values = 0;  // of the grid, once the tiles' extent is known
  const auto readTiles = [&]() {
    TQ_List<TQ_String> names;
    list.Split("%TQ_SEP%", names);
    std::vector<Tile> tiles;
    std::vector<std::pair<dev_t, ino_t>> files;  // of the tiles, to read each file once
    double ds = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int64_t covered = 0;  // values of all tiles (overlaps counted twice)
    for (int i = 0; i < names.count; i++) {
      if (names.data[i].Length() == 0) continue;
      std::FILE* f = openForReading(names.data[i]);
      if (!f) continue;
      TQ_MSG("reading header of tile '" << names.data[i]);
      // One file under several names ("a.asc", "./a.asc") is one tile.
      struct stat st;
      if (fstat(fileno(f), &st) == 0) {
        const std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
        if (std::find(files.begin(), files.end(), id) != files.end()) {
          std::fclose(f);
          TQ_MSG("tile '" << names.data[i] << "' names the file of an earlier tile: read once");
          continue;
        }
        files.push_back(id);
      }
      const int64_t size = fileSize(f);
      SW_GridHeader h;
      HeaderResult header;
      {
        const ClosedFile closer(f);
        SW_FileWords words(f);
        header = readGridHeader(words, h);
      }
      if (header != kHeaderOk) continue;
      if (h.corner) {
        h.xll += h.cellsize / 2;
        h.yll += h.cellsize / 2;
      }
      // A tile is read like a single grid: one that cannot hold its values
      // fails the load.
      if (h.ncols > kMaxRasterVertices / h.nrows ||
          (size >= 0 && h.ncols * h.nrows > (size + 1) / 2)) {
        fail(TQ_String("tile '") + names.data[i] + "': grid of " +
             TQ_String(std::to_string(h.ncols).c_str()) + " x " +
             TQ_String(std::to_string(h.nrows).c_str()) + " values does not fit the file");
        return;
      }
      covered += h.ncols * h.nrows;
      const double x1 = h.xll + (h.ncols - 1) * h.cellsize, y1 = h.yll + (h.nrows - 1) * h.cellsize;
      if (tiles.empty()) {
        ds = h.cellsize;
        xmin = h.xll, ymin = h.yll, xmax = x1, ymax = y1;
      } else {
        xmin = std::min(xmin, h.xll), ymin = std::min(ymin, h.yll);
        xmax = std::max(xmax, x1), ymax = std::max(ymax, y1);
      }
      tiles.push_back({names.data[i], h});
    }
    if (tiles.empty()) {
      fail("no readable tile in the list");
      return;
    }
    const double nxd = (xmax - xmin) / ds + 0.5, nyd = (ymax - ymin) / ds + 0.5;
    if (!(nxd < kMaxRasterVertices && nyd < kMaxRasterVertices &&
          (static_cast<int64_t>(nxd) + 1) * (static_cast<int64_t>(nyd) + 1) <= kMaxRasterVertices &&
          nxd >= 1 && nyd >= 1)) {
      fail(TQ_String("the tiles span no grid of 2 to ") + TQ_String(static_cast<int>(kMaxRasterVertices)) +
           " vertices");
      return;
    }
    const int nx = static_cast<int>(nxd), ny = static_cast<int>(nyd);
    const int64_t n = (static_cast<int64_t>(nx) + 1) * (ny + 1);
    values = n;
    // Tiles far apart would make a grid of invented heights between them.
    if (2 * covered < n) {
      fail(TQ_String("the tiles cover less than half of the grid they span (") +
           TQ_String(std::to_string(covered).c_str()) + " values for " +
           TQ_String(std::to_string(n).c_str()) + " points)");
      return;
    }
    TQ_MSG("total number of columns: " << nx + 1 << ", rows: " << ny + 1 << ", cell size:" << ds);
    TQ_List<TQ_Vec> x;
    std::vector<bool> reached;  // points a tile's node lands on
    if (!allocated([&] {
          x.Redimension(static_cast<int>(n));
          reached.assign(static_cast<size_t>(n), false);
        }, n))
      return;
    int64_t reachedCount = 0;
    x.count = static_cast<int>(n);
    for (int ix = 0; ix <= nx; ix++)
      for (int iy = 0; iy <= ny; iy++)
        x.data[iy + ix * (ny + 1)] = TQ_Vec(xmin + ix * ds, ymin + iy * ds, kSW_TilesNoData);
    double zmin = 1e30, zmax = -1e30;
    int64_t nonFinite = 0;
    for (const Tile& tile : tiles) {
      std::FILE* f;
      std::unique_ptr<SW_FileWords> words;
      SW_GridHeader h;
      // The file changed since its header was read: it fails like a short one.
      if (!openTile(tile.name, f, words, h) || h.ncols != tile.h.ncols || h.nrows != tile.h.nrows) {
        if (words) {
          words.reset();
          std::fclose(f);
        }
        fail(TQ_String("cannot read tile '") + tile.name + "' again");
        return;
      }
      const ClosedFile closer(f);
      TQ_MSG("reading data of tile '" << tile.name);
      const int64_t total = h.ncols * h.nrows;
      std::string_view w;
      int64_t c = 0, r = h.nrows - 1, k = 0;
      for (; k < total && words->Next(w); k++) {
        double v;
        if (!sw_ParseHeight(w, v)) break;
        const double fx = (h.xll + c * h.cellsize - xmin) / ds + 0.5;
        const double fy = (h.yll + r * h.cellsize - ymin) / ds + 0.5;
        int at = -1;
        if (fx >= 0 && fy >= 0 && fx < nx + 1 && fy < ny + 1) {
          at = static_cast<int>(fy) + static_cast<int>(fx) * (ny + 1);
          if (!reached[at]) {
            reached[at] = true;
            reachedCount++;
          }
        }
        if (!std::isfinite(v)) {
          nonFinite++;
        } else if (!(h.hasNodata && v == h.nodata) && at >= 0) {
          zmin = std::min(zmin, v);
          zmax = std::max(zmax, v);
          x.data[at].z = v;
        }
        if (++c == h.ncols) {
          c = 0;
          r--;
        }
      }
      if (k < total) {
        fail(TQ_String("wrong number of z-values (") + TQ_String(std::to_string(k).c_str()) +
             " instead of expected " + TQ_String(std::to_string(total).c_str()) + ") in tile '" +
             tile.name + "'");
        return;
      }
    }
    warnNonFinite(nonFinite, "the tiles");
    TQ_MSG("min. height " << zmin << ", max. height " << zmax);
    if (zmin > zmax) {
      fail("no height in any tile");
      return;
    }
    // Overlapping tiles pass the count above; the points reached decide.
    if (2 * reachedCount < n) {
      fail(TQ_String("the tiles cover less than half of the grid they span (") +
           TQ_String(std::to_string(reachedCount).c_str()) + " of " +
           TQ_String(std::to_string(n).c_str()) + " points)");
      return;
    }
    (void)finishRasterGrid(x, nx, ny, ds, TQ_Vec2(xmin, ymin), TQ_Vec2(xmax, ymax), kSW_TilesNoData,
                           true);
  };
  try {
    readTiles();
  } catch (const std::bad_alloc&) {
    // Everything the read held is freed by now; the mesh is as it was.
    outOfMemory(values);
  }
}
