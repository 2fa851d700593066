// The members of a reference group that are of one class, in member order.
// A group normally holds one type only; anything else is skipped rather
// than read as the wrong class.
#pragma once

#include <vector>

#include "SW_Polygon.h"
#include "TQ_Group.h"
#include "TQ_List.h"
#include "TQ_String.h"
#include "TQ_Vec.h"

template <class T>
void SW_GroupMembers(const TQ_Group* group, TQ_List<T*>& out) {
  out.count = 0;
  if (!group) return;
  for (int i = 0; i < group->_components.count; i++)
    if (auto* member = dynamic_cast<T*>(group->_components.data[i])) out.Append(member);
}

// The last of the polygons whose outline holds p in plan (later members
// win), or -1.
template <class T>
int SW_LastContaining(const TQ_List<T*>& areas, const TQ_Vec& p) {
  int k = areas.count - 1;
  while (k >= 0 && !areas.data[k]->Contains(p)) k--;
  return k;
}

// The areas' point tests for many points (a mesh's cell centres), in order.
template <class T>
std::vector<SW_ContainsIndex> SW_ContainsIndexes(const TQ_List<T*>& areas) {
  std::vector<SW_ContainsIndex> out;
  out.reserve(areas.count);
  for (int i = 0; i < areas.count; i++) out.emplace_back(*areas.data[i]);
  return out;
}

// SW_LastContaining through those tests.
inline int SW_LastContaining(const std::vector<SW_ContainsIndex>& areas, const TQ_Vec& p) {
  int k = static_cast<int>(areas.size()) - 1;
  while (k >= 0 && !areas[k].Contains(p)) k--;
  return k;
}

// A number as its "%.15g" text gives it back: the value other objects see.
inline double SW_AsText15(double value) { return TQ_String(value).ToDouble(); }
