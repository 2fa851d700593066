// Binary data files: the raw little-endian transfer of bytes, ints, floats and
// doubles, the stream record TQ_Stream (a file plus the status of its latest
// operation) and the encodings every saved data block is built from.
//
// A file is the plain sequence of its elements: no header, no alignment. A text
// is its int length and its bytes (no NUL); a list is its int count and its
// elements. A block's writer or reader tests `status` once, after its last
// element.
#pragma once

#include <climits>
#include <cstdio>
#include <utility>

#include "TQ_List.h"
#include "TQ_String.h"
#include "TQ_Vec.h"
#include "TQ_Vec2.h"

// Opens path with a C library mode that must contain 'b'; any other mode is
// reported and opens nothing. Null on failure (only the mode is reported).
void* TQ_open(const char* path, const char* mode);
int TQ_close(void* file);
int TQ_flush(void* file);
// Moves the underlying descriptor by offset bytes from its current position,
// beneath the stream buffer; the new position or -1.
long TQ_seek(unsigned long offset, void* file);

// Each answers the number of elements moved (bytes for _c).
unsigned long TQ_write_c(const char* data, unsigned long n, void* file);
unsigned long TQ_write_i(const int* data, unsigned long n, void* file);
unsigned long TQ_write_u(const unsigned* data, unsigned long n, void* file);
unsigned long TQ_write_f(const float* data, unsigned long n, void* file);
unsigned long TQ_write_d(const double* data, unsigned long n, void* file);
unsigned long TQ_read_c(char* data, unsigned long n, void* file);
unsigned long TQ_read_i(int* data, unsigned long n, void* file);
unsigned long TQ_read_u(unsigned* data, unsigned long n, void* file);
unsigned long TQ_read_f(float* data, unsigned long n, void* file);
unsigned long TQ_read_d(double* data, unsigned long n, void* file);

class TQ_Stream {
 public:
  int status;  // 0: the latest operation moved everything; 1: it did not. After Close: its result
  void* file;  // the C library stream; null when opening failed or after Close

  TQ_Stream(const char* path, const char* mode) : status(0), file(TQ_open(path, mode)) {
    status = file ? 0 : 1;
  }
  TQ_Stream(const TQ_String& path, const char* mode) : TQ_Stream(path.c_str(), mode) {}
  TQ_Stream(const TQ_Stream&) = delete;
  TQ_Stream& operator=(const TQ_Stream&) = delete;
  ~TQ_Stream() { Close(); }

  void Close() {
    if (file) {
      status = TQ_close(file);
      file = nullptr;
    }
  }
};

// A digest of a sequence of bytes (64 bits, not cryptographic) that does
// not depend on how the sequence is cut into pieces: what a data file held
// as it was read or written, compared later with what an object holds.
class TQ_Digest {
 public:
  void Add(const void* data, unsigned long n);
  unsigned long long Value() const;
  // Of the bytes of an open file from its start, which it is left at, so
  // that what reads it next reads the bytes digested; false on a read error.
  static bool OfOpenFile(std::FILE* file, unsigned long long& value);
  // Of the bytes of the file at path; false when it is no regular file (a
  // pipe would wait for a writer) or cannot be read.
  static bool OfRegularFile(const TQ_String& path, unsigned long long& value);

 private:
  unsigned long long h_ = 0x9E3779B97F4A7C15ULL;
  unsigned long long bytes_ = 0;
  unsigned long long tail_ = 0;  // the bytes of a word not yet whole, the first lowest
  int tailBytes_ = 0;
};

// Digests the bytes moved through a stream's file by the element
// operations while it lives (in this thread), as the file holds them: the
// data block passes once, and is not read again to be digested. Whole() is
// false once bytes moved beneath the stream buffer (TQ_seek). OlderForm()
// is true once a reader took a form of its block that is no longer written
// (TQ_StreamReadOlderForm): the bytes are then not those a save writes.
class TQ_StreamDigest {
 public:
  explicit TQ_StreamDigest(const TQ_Stream& s);
  ~TQ_StreamDigest();
  TQ_StreamDigest(const TQ_StreamDigest&) = delete;
  TQ_StreamDigest& operator=(const TQ_StreamDigest&) = delete;
  unsigned long long Value() const { return digest_.Value(); }
  bool Whole() const { return whole_; }
  bool OlderForm() const { return olderForm_; }

 private:
  friend void tq_streamMoved(void* file, const void* data, unsigned long bytes);
  friend void tq_streamSeeked(void* file);
  friend void TQ_StreamReadOlderForm(const TQ_Stream& s);
  void* file_;
  TQ_Digest digest_;
  bool whole_ = true;
  bool olderForm_ = false;
};

// Called by a reader that met an older form of its block (an older version
// tag), so that the digests of its stream tell so.
void TQ_StreamReadOlderForm(const TQ_Stream& s);

// Single values. The element operations need an open stream. A failed read
// leaves the target unchanged.
namespace tq_stream_detail {
template <class T>
inline TQ_Stream& writeOne(TQ_Stream& s, T v, unsigned long (*write)(const T*, unsigned long, void*)) {
  s.status = write(&v, 1, s.file) != 1;
  return s;
}
template <class T>
inline TQ_Stream& readOne(TQ_Stream& s, T& v, unsigned long (*read)(T*, unsigned long, void*)) {
  T t;
  s.status = read(&t, 1, s.file) != 1;
  if (!s.status) v = t;
  return s;
}
}  // namespace tq_stream_detail

inline TQ_Stream& operator<<(TQ_Stream& s, char v) { return tq_stream_detail::writeOne(s, v, TQ_write_c); }
inline TQ_Stream& operator<<(TQ_Stream& s, int v) { return tq_stream_detail::writeOne(s, v, TQ_write_i); }
inline TQ_Stream& operator<<(TQ_Stream& s, unsigned v) { return tq_stream_detail::writeOne(s, v, TQ_write_u); }
inline TQ_Stream& operator<<(TQ_Stream& s, float v) { return tq_stream_detail::writeOne(s, v, TQ_write_f); }
inline TQ_Stream& operator<<(TQ_Stream& s, double v) { return tq_stream_detail::writeOne(s, v, TQ_write_d); }
inline TQ_Stream& operator>>(TQ_Stream& s, char& v) { return tq_stream_detail::readOne(s, v, TQ_read_c); }
inline TQ_Stream& operator>>(TQ_Stream& s, int& v) { return tq_stream_detail::readOne(s, v, TQ_read_i); }
inline TQ_Stream& operator>>(TQ_Stream& s, unsigned& v) { return tq_stream_detail::readOne(s, v, TQ_read_u); }
inline TQ_Stream& operator>>(TQ_Stream& s, float& v) { return tq_stream_detail::readOne(s, v, TQ_read_f); }
inline TQ_Stream& operator>>(TQ_Stream& s, double& v) { return tq_stream_detail::readOne(s, v, TQ_read_d); }

// Texts. A length that cannot be read empties the text; a negative length or
// one longer than the rest of the file, or a short read of the bytes, fails
// (status 1) and leaves the text unchanged.
TQ_Stream& operator<<(TQ_Stream& s, const TQ_String& text);
TQ_Stream& operator>>(TQ_Stream& s, TQ_String& text);

// Points: the doubles x, y (and z) in that order. Status 1 when any part failed; a
// failed read leaves the point unchanged.
inline TQ_Stream& operator<<(TQ_Stream& s, const TQ_Vec& v) {
  const double xyz[3] = {v.x, v.y, v.z};
  int failed = 0;
  for (double c : xyz) failed |= (s << c).status;
  s.status = failed;
  return s;
}
inline TQ_Stream& operator>>(TQ_Stream& s, TQ_Vec& v) {
  double xyz[3] = {0, 0, 0};
  int failed = 0;
  for (double& c : xyz) failed |= (s >> c).status;
  s.status = failed;
  if (!failed) v = TQ_Vec(xyz[0], xyz[1], xyz[2]);
  return s;
}
inline TQ_Stream& operator<<(TQ_Stream& s, const TQ_Vec2& v) {
  int failed = (s << v.x).status;
  failed |= (s << v.y).status;
  s.status = failed;
  return s;
}
inline TQ_Stream& operator>>(TQ_Stream& s, TQ_Vec2& v) {
  double x = 0, y = 0;
  int failed = (s >> x).status;
  failed |= (s >> y).status;
  s.status = failed;
  if (!failed) v = TQ_Vec2(x, y);
  return s;
}

namespace tq_stream_detail {

// Bytes between the position and the end of a regular file; -1 when unknown
// (pipes, devices), in which case lists and texts are read in growing chunks.
long long remainingBytes(void* file);

// The fewest file bytes one element of a list can take, to reject a count
// that the rest of the file cannot hold before allocating for it.
constexpr long long minEncodedSize(const char*) { return 1; }
constexpr long long minEncodedSize(const int*) { return 4; }
constexpr long long minEncodedSize(const unsigned*) { return 4; }
constexpr long long minEncodedSize(const float*) { return 4; }
constexpr long long minEncodedSize(const double*) { return 8; }
constexpr long long minEncodedSize(const TQ_String*) { return 4; }
constexpr long long minEncodedSize(const TQ_Vec*) { return 24; }
constexpr long long minEncodedSize(const TQ_Vec2*) { return 16; }

constexpr int kChunkElements = 4096;

}  // namespace tq_stream_detail

// Lists: the count, then each element with its own transfer. Writing reports
// status 1 when any part failed.
template <class T>
TQ_Stream& operator<<(TQ_Stream& s, const TQ_List<T>& list) {
  int n = list.count;
  s << n;
  int failed = s.status;
  for (int i = 0; i < n; i++) {
    s << list.data[i];
    failed |= s.status;
  }
  s.status = failed;
  return s;
}

// A count that cannot be read empties the list (capacity 1). A negative count,
// one the rest of the file cannot hold, or a short read of the elements fails
// (status 1) and leaves the list unchanged. On success the list has capacity
// and count n.
template <class T>
TQ_Stream& operator>>(TQ_Stream& s, TQ_List<T>& list) {
  int n = list.count;
  s >> n;
  if (s.status) {
    list.Redimension(0);
    list.count = 0;
    return s;
  }
  long long rest = tq_stream_detail::remainingBytes(s.file);
  long long need =
      static_cast<long long>(n) * tq_stream_detail::minEncodedSize(static_cast<const T*>(nullptr));
  if (n < 0 || (rest >= 0 && need > rest)) {
    s.status = 1;
    return s;
  }
  // With the file size unknown, memory grows only as elements actually arrive.
  int first =
      (rest >= 0 || n < tq_stream_detail::kChunkElements) ? n : tq_stream_detail::kChunkElements;
  TQ_List<T> fresh(first);
  while (fresh.count < n) {
    if (fresh.count == fresh.capacity) {
      fresh.Redimension(fresh.capacity > n / 2 ? n : 2 * fresh.capacity);
    }
    s >> fresh.data[fresh.count];
    if (s.status) return s;
    fresh.count++;
  }
  std::swap(list.capacity, fresh.capacity);
  std::swap(list.count, fresh.count);
  std::swap(list.data, fresh.data);
  s.status = 0;
  return s;
}
