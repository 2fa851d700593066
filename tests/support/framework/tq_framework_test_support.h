// Test support for the binaries that test the framework and the libraries
// built on it: pointing the framework at the class files, and walking a
// class's attribute file to check what it lists against the class itself.
// The fixture directory is each binary's own, so it is always a parameter.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "TQ_Container.h"
#include "TQ_Message.h"
#include "TQ_Object.h"

namespace tq_fw_test {

inline std::string S(const TQ_String& s) { return s.c_str(); }

// Drops the messages written while it lives.
struct QuietMessages {
  QuietMessages() : saved(tq_msg_func) { tq_msg_func = [](const char*, const char*) {}; }
  ~QuietMessages() { tq_msg_func = saved; }
  void (*saved)(const char*, const char*);
};

// Points the framework at files/TQ_Attributes and at userDir (as the user
// attributes directory, searched first), and clears the global status and
// switches that a test may have left.
void UseAttributeDirs(const std::string& userDir);

// The nodes of a class's own tree (base class trees left out), pre-order,
// root first.
void OwnTreeNodes(const TQ_Attribute* root, std::vector<const TQ_Attribute*>& out);

// One attribute node of a class file.
struct AtrNode {
  std::string get;  // value: the get id ("" none)
  std::string set;  // "set" child ("" none)
  bool isVolatile;
  bool documented;  // English doc with its German text, and a German label
};

// The attribute nodes of a class's own tree (not its base classes'), in
// tree order.
std::vector<AtrNode> OwnNodes(const TQ_Object& o);

// The nodes with a get and a set id of every class level from the object's
// class down to, not including, TQ_Object, in save order.
std::vector<AtrNode> SavedNodes(const TQ_Object& o);

// A fresh object of a row's class, without parent.
std::unique_ptr<TQ_Object> Make(const TQ_ComponentType& type);

// A value other than the default for one of a type's set ids ("" none).
using TestValue = std::function<std::string(const std::string& type, const std::string& id)>;

// For each type: its objects are of that type, every node of its own tree is
// documented in both languages, a read-only node answers, a node without a
// get id is volatile, and every set id is handled (run on a throw-away
// object, silenced).
void ExpectSetIdsHandledAndDocumented(std::span<const TQ_ComponentType> types,
                                      const TestValue& value);

// For each type: an object with a test value for every saved id, saved and
// replayed into a fresh object, answers every value on both objects.
void ExpectSavedAttributesReloadIdentically(std::span<const TQ_ComponentType> types,
                                            const TestValue& value);

// A value other than the default for every saved id of the visible-object
// levels (TQ_VisibleObject, TQ_VisObj2d, TQ_VisObj3d) but "Position", whose
// form depends on the level; "" for any other id.
std::string VisualBaseTestValue(const std::string& id);
// "Position" of a 3D object.
inline const char kPosition3dTestValue[] = "1 -2 3.5";

}  // namespace tq_fw_test
