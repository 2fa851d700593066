// The binary records of the result fields in the simulation's time-step
// files: "SW_ScalarField:v0" (int32 count, float32 values) and
// "SW_VectorField:v0" (int32 count, three float64 per vector), each after
// its tag as an int32 length and the tag's bytes; and the sparse scalar
// record of SW_FieldRecord.h.
//
// The reader trusts nothing: a count the rest of the file cannot hold is
// refused before anything is allocated, and the values are read into a
// fresh list that replaces the field's only when the whole record was read,
// so a bad record leaves the field as it was.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "SW_FieldRecord.h"
#include "SW_FieldSupport.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"

namespace {

// Reads a record's body of n items into out, each by readItem; 0 on success.
template <class T, class ReadItem>
int readBody(TQ_Stream& s, int n, int bytesPerItem, TQ_List<T>& out, ReadItem readItem) {
  const long long room = sw_field::RoomFor(s, bytesPerItem);
  if (room >= 0 && n > room) return 1;
  // Without a known file size the list grows as the values arrive.
  if (room >= 0) out.Redimension(n);
  for (int i = 0; i < n; i++) {
    T v;
    if (readItem(s, v)) return 1;
    out.Append(v);
  }
  return 0;
}

}  // namespace

int SW_ScalarField::SaveDataTo(TQ_Stream& s) const {
  HoldValues();
  sw_field::WriteHead(s, kRecordTag, values.count);
  for (int i = 0; i < values.count && !s.status; i++) s << values[i];
  return s.status ? sw_field::IoError(*this, __LINE__) : 0;
}

int SW_ScalarField::LoadDataFrom(TQ_Stream& s) {
  if (!sw_field::ReadTag(s, kRecordTag)) return sw_field::IoError(*this, __LINE__);
  int n = 0;
  if ((s >> n).status || n < 0) return sw_field::IoError(*this, __LINE__);
  TQ_List<float> fresh;
  if (readBody(s, n, 4, fresh, [](TQ_Stream& st, float& v) { return (st >> v).status; }))
    return sw_field::IoError(*this, __LINE__);
  values = fresh;
  return 0;
}

namespace {

// Zero with its sign: -0 is kept as a value, so a file gives back the bits.
bool isZero(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0;
}

// Reads a tag of at most 64 characters; 1 on success.
int readAnyTag(TQ_Stream& s, std::string& tag) {
  int length = 0;
  if ((s >> length).status || length < 0 || length > 64) return 0;
  tag.assign(static_cast<size_t>(length), '\0');
  for (int i = 0; i < length; i++)
    if ((s >> tag[static_cast<size_t>(i)]).status) return 0;
  return 1;
}

}  // namespace

int sw_field_record::SaveSparse(const SW_ScalarField& f, TQ_Stream& s, const TQ_List<float>* only) {
  f.HoldValues();
  const TQ_List<float>& values = f.values;
  // Runs closer than this many zeros are joined: a run's head costs two values.
  constexpr int kJoinGap = 2;
  const int n = values.count;
  if (only && only->count != n) only = nullptr;
  auto zeroAt = [&](int i) {
    return isZero(values.data[i]) || (only && only->data[i] == 0);
  };
  std::vector<std::pair<int, int>> runs;  // first, end
  for (int i = 0; i < n;) {
    if (zeroAt(i)) {
      i++;
      continue;
    }
    int end = i + 1;
    while (end < n && !zeroAt(end)) end++;
    if (!runs.empty() && i - runs.back().second <= kJoinGap)
      runs.back().second = end;
    else
      runs.emplace_back(i, end);
    i = end;
  }
  sw_field::WriteHead(s, kSparseTag, n);
  s << static_cast<int>(runs.size());
  for (const auto& r : runs) {
    if (s.status) break;
    s << r.first << (r.second - r.first);
    // A joined gap is written as the zeros it stands for.
    for (int i = r.first; i < r.second && !s.status; i++) s << (zeroAt(i) ? 0.0f : values.data[i]);
  }
  return s.status ? sw_field::IoError(f, __LINE__) : 0;
}

int sw_field_record::Load(SW_ScalarField& f, TQ_Stream& s, int maxCount) {
  std::string tag;
  if (!readAnyTag(s, tag)) return sw_field::IoError(f, __LINE__);
  int n = 0;
  if ((s >> n).status || n < 0) return sw_field::IoError(f, __LINE__);
  TQ_List<float> fresh;
  if (tag == SW_ScalarField::kRecordTag) {
    // The file's size bounds a dense record; a misfit is the caller's to name.
    if (readBody(s, n, 4, fresh, [](TQ_Stream& st, float& v) { return (st >> v).status; }))
      return sw_field::IoError(f, __LINE__);
    f.values = fresh;
    return 0;
  }
  if (tag != kSparseTag) return sw_field::IoError(f, __LINE__);
  if (n > maxCount) return 2;
  int runs = 0;
  if ((s >> runs).status || runs < 0 || runs > n) return sw_field::IoError(f, __LINE__);
  // Each run holds its head and at least one value.
  const long long room = sw_field::RoomFor(s, 12);
  if (room >= 0 && runs > room) return sw_field::IoError(f, __LINE__);
  try {
    fresh.Redimension(n);
  } catch (const std::bad_alloc&) {
    TQ_Object::_execStatus = f.IdAbs() + ": not enough memory for " + TQ_String(n) + " values";
    return 1;
  }
  fresh.count = n;
  for (int i = 0; i < n; i++) fresh.data[i] = 0;
  long long next = 0;
  for (int r = 0; r < runs; r++) {
    int first = 0, length = 0;
    if ((s >> first).status || (s >> length).status) return sw_field::IoError(f, __LINE__);
    if (first < next || length < 1 || static_cast<long long>(first) + length > n)
      return sw_field::IoError(f, __LINE__);
    for (int i = first; i < first + length; i++)
      if ((s >> fresh.data[i]).status) return sw_field::IoError(f, __LINE__);
    next = static_cast<long long>(first) + length;
  }
  // Swapped, not copied: a large field is held once.
  std::swap(f.values.data, fresh.data);
  std::swap(f.values.count, fresh.count);
  std::swap(f.values.capacity, fresh.capacity);
  return 0;
}

int SW_VectorField::SaveDataTo(TQ_Stream& s) const {
  HoldValues();
  sw_field::WriteHead(s, kRecordTag, values.count);
  for (int i = 0; i < values.count && !s.status; i++) s << values[i].x << values[i].y << values[i].z;
  return s.status ? sw_field::IoError(*this, __LINE__) : 0;
}

int SW_VectorField::LoadDataFrom(TQ_Stream& s) {
  if (!sw_field::ReadTag(s, kRecordTag)) return sw_field::IoError(*this, __LINE__);
  int n = 0;
  if ((s >> n).status || n < 0) return sw_field::IoError(*this, __LINE__);
  TQ_List<TQ_Vec> fresh;
  if (readBody(s, n, 24, fresh, [](TQ_Stream& st, TQ_Vec& v) {
        double x, y, z;
        if ((st >> x).status || (st >> y).status || (st >> z).status) return 1;
        v = TQ_Vec(x, y, z);
        return 0;
      }))
    return sw_field::IoError(*this, __LINE__);
  values = fresh;
  return 0;
}
