// The shape of a class's own Get and Set ids: an ordered table of rows, one
// per id, each with the action that answers or runs it. A class's Get/Set
// then reads as the chain it is: class script, own table, base class.
//
//   static const TQ_SetId<TQ_Foo> kSetIds[] = {
//       {"Color", [](TQ_Foo& o, const TQ_String& v) { o.SetColor(v); }},
//   };
//   int TQ_Foo::Set(const TQ_String& id, const TQ_String& value) {
//     if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
//     if (SetOwnId(*this, kSetIds, id, value)) return 1;
//     return TQ_Bar::Set(id, value);
//   }
#pragma once

#include <cstddef>
#include <cstring>

#include "TQ_String.h"

template <class T>
struct TQ_GetId {
  const char* id;
  TQ_String (*answer)(const T& self);
};

template <class T>
struct TQ_SetId {
  const char* id;
  void (*run)(T& self, const TQ_String& value);
};

// The first row whose id equals id (exact, byte for byte), or null.
template <class Row, std::size_t N>
const Row* TQ_FindId(const Row (&table)[N], const TQ_String& id) {
  for (const Row& row : table)
    if (std::strcmp(row.id, id.c_str()) == 0) return &row;
  return nullptr;
}
