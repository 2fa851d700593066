// The binary records of the result fields in the simulation's time-step
// files: "SW_ScalarField:v0" (int32 count, float32 values) and
// "SW_VectorField:v0" (int32 count, three float64 per vector), each after
// its tag as an int32 length and the tag's bytes.
//
// The reader trusts nothing: a count the rest of the file cannot hold is
// refused before anything is allocated, and the values are read into a
// fresh list that replaces the field's only when the whole record was read,
// so a bad record leaves the field as it was.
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

int SW_VectorField::SaveDataTo(TQ_Stream& s) const {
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
