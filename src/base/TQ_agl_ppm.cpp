// Reader and writer of binary PPM ("P6") images, the format textures and
// merged geo-referenced tiles are stored in. Sizes in a file are untrusted:
// the reader checks them, and that the file holds every pixel row, before it
// allocates anything.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TQ_Message.h"
#include "TQ_OutputFile.h"
#include "TQ_TextReader.h"
#include "TQ_agl.h"

namespace {

// Buffers stay indexable with int arithmetic in every caller.
constexpr std::int64_t kMaxImageBytes = INT_MAX;

// Closes the file on every way out of a function.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

// Reads the next header line, skipping comment lines (first character '#').
bool readHeaderLine(TQ_TextReader& reader, std::string& line) {
  while (reader.ReadLine(line))
    if (line.empty() || line[0] != '#') return true;
  return false;
}

// Reads a decimal integer the way "%d" does (leading white space, optional
// sign, digits), saturating far outside the int range instead of overflowing.
bool parseInt(const char*& p, std::int64_t& value) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  std::int64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    if (v < (std::int64_t{1} << 40)) v = 10 * v + (*p - '0');
  value = negative ? -v : v;
  return true;
}

int clampToInt(std::int64_t v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Bytes left in the file from the current position, or -1 when unknown.
std::int64_t bytesLeft(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long pos = std::ftell(f);
  if (pos < 0) return -1;
  return static_cast<std::int64_t>(st.st_size) - pos;
}

}  // namespace

int aglReadPpmFile(const char* path, int* width, int* height, int* bits, unsigned char** data) {
  *data = nullptr;
  FileCloser file{path ? std::fopen(path, "rb") : nullptr};
  if (!file.f) return 1;

  // The header is text; the pixels follow the line end of its last line.
  TQ_TextReader header(file.f);
  std::string line;
  if (!readHeaderLine(header, line) || line.compare(0, 2, "P6") != 0) return 2;

  if (!readHeaderLine(header, line)) return 3;
  const char* p = line.c_str();
  std::int64_t w = 0, h = 0;
  if (!parseInt(p, w) || !parseInt(p, h)) return 3;
  *width = clampToInt(w);
  *height = clampToInt(h);
  if (w <= 0 || h <= 0) return 3;

  if (!readHeaderLine(header, line)) return 4;
  p = line.c_str();
  std::int64_t maxValue = 0;
  if (!parseInt(p, maxValue)) return 4;
  *bits = maxValue < 256 ? 8 : 16;
  const std::int64_t bytesPerPixel = *bits == 8 ? 3 : 6;

  // w and h are below 2^41, so the row size cannot overflow; the total is
  // compared by division so it cannot either.
  const std::int64_t rowBytes = w * bytesPerPixel;
  if (rowBytes > kMaxImageBytes / h) return 4;
  const std::int64_t totalBytes = rowBytes * h;
  const std::int64_t left = bytesLeft(file.f);
  if (left >= 0 && left < totalBytes) return 5;

  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(totalBytes)));
  if (!buffer) return 4;
  // The file holds the picture top row first; the buffer bottom row first.
  for (std::int64_t row = h - 1; row >= 0; --row) {
    const std::size_t n = static_cast<std::size_t>(rowBytes);
    if (std::fread(buffer + row * rowBytes, 1, n, file.f) != n) {
      std::free(buffer);
      return 5;
    }
  }
  *data = buffer;
  return 0;
}

int aglWritePpmFile(const char* path, int width, int height, int bits, const unsigned char* data) {
  if (bits > 16) return 3;
  const std::int64_t bytesPerPixel = bits > 8 ? 6 : 3;
  if (width <= 0 || height <= 0 || !data) return 3;
  const std::int64_t rowBytes = width * bytesPerPixel;
  if (rowBytes > kMaxImageBytes / height) return 3;

  if (!path) return 1;
  // Written beside the target and put in its place when whole: a write that
  // fails (a full disc, the file-size limit) leaves the image that was there.
  TQ_OutputFile out(path);
  std::FILE* f = out.get();
  if (!f) return 1;
  bool ok = std::fprintf(f, "P6\n%d %d\n%d\n", width, height, bits > 8 ? 65535 : 255) > 0;
  for (std::int64_t row = height - 1; ok && row >= 0; --row) {
    const std::size_t n = static_cast<std::size_t>(rowBytes);
    ok = std::fwrite(data + row * rowBytes, 1, n, f) == n;
  }
  if (!ok) {
    const int cause = errno;
    out.Abandon();
    TQ_MSG("cannot write '" << path << "': " << std::strerror(cause));
    return 2;
  }
  return out.Commit() == 0 ? 0 : 2;
}
