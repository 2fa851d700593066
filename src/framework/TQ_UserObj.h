// TQ_UserObj: an object whose attributes, script and defaults are chosen at
// run time, either by naming a user class of the attributes directories
// (<name>.atr, <name>.cint, <name>.def) or by giving the attribute text
// itself, optionally followed by script text from a line "//orx_sci" on. Its
// values live in "$" variables and in the functions of its own script.
#pragma once

#include "TQ_Object.h"

class TQ_UserObj : public TQ_Object {
  TQ_CLASS_STATICS

 public:
  TQ_List<TQ_String> _initCommands;  // the user class's default lines, entry 0 the marker
  void* _objectNamespace;            // the object's own script; null without one
  TQ_String _attributesName;         // "AttributesName": a user class name or inline text
  TQ_Attribute* _objectAttributes;   // the class tree, or a loaded tree with it appended

  TQ_UserObj(const TQ_String& id, TQ_Object* parent);
  ~TQ_UserObj() override;

  const TQ_Attribute* Attributes() const override { return _objectAttributes; }
  TQ_String Get(const TQ_String& id) const override;
  int Set(const TQ_String& id, const TQ_String& value) override;
  int SetDefault(const TQ_String& id, const TQ_String& value) const override;
  void Update() override;

  // Loads the description named or given by name.
  void AttributesName(const TQ_String& name);
  // Returns to the class tree. A loaded tree is retired, not freed: other
  // objects (a group offering its members' type) may still point into it.
  void DeleteLoadedAttributes();
};
