// An object path taken apart into the ids it names, for comparing paths
// name by name (whether one object lies under another).
#pragma once

#include <string>
#include <vector>

#include "TQ_String.h"

// The ids of a path in order; "/" separates them and empty names (a
// leading, doubled or trailing "/") are dropped.
std::vector<std::string> TQ_PathNames(const TQ_String& path);
