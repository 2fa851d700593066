// Names of the executors, for the listings and for selection by composed
// name ("ex" + operation stem + data type).
#include <cstring>
#include <string>
#include <unordered_map>

#include "orx_sci_executors.h"
#include "orx_sci_internal.h"

namespace {

struct ExecutorEntry {
  const char* name;
  ExFunc ex;
};

#define ORX_SCI_ENTRY(name) {#name, name},
const ExecutorEntry executorTable[] = {ORX_SCI_EXECUTORS(ORX_SCI_ENTRY)};
#undef ORX_SCI_ENTRY

const std::unordered_map<std::string, ExFunc>& byName() {
  static const std::unordered_map<std::string, ExFunc> map = [] {
    std::unordered_map<std::string, ExFunc> m;
    for (const ExecutorEntry& e : executorTable) m.emplace(e.name, e.ex);
    return m;
  }();
  return map;
}

}  // namespace

const char* ExecutorName(ExFunc ex) {
  for (const ExecutorEntry& e : executorTable)
    if (e.ex == ex) return e.name;
  return "?";
}

ExFunc ExecutorByName(const char* name) {
  auto it = byName().find(name);
  ORX_SCI_CHECK(it != byName().end(), "executor");
  return it->second;
}
