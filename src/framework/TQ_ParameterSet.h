// A named group of attribute settings of a class, read from the class's
// parameter-set file and applied to an object by name: keys are ids that the
// object's Set understands, values the texts to set, in file order.
#pragma once

#include "TQ_List.h"
#include "TQ_String.h"

class TQ_ParameterSet {
 public:
  TQ_String name;
  TQ_List<TQ_String> keys;  // parallel to values
  TQ_List<TQ_String> values;

  TQ_ParameterSet() = default;
  explicit TQ_ParameterSet(const TQ_String& setName) : name(setName) {}

  void Append(const TQ_String& key, const TQ_String& value) {
    keys.Append(key);
    values.Append(value);
  }
};
