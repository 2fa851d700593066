// TQ_Group: a selection of objects of the tree held as references. Members
// are chosen by path, by type, by the value of an attribute or by a filter
// formula; ids the group does not know itself are sent to every member, and
// values asked of it are collected from the members. The group offers, after
// its own attributes, those of the most derived type its members share.
//
// Members are references only. No member may lead back to the group (the
// group itself, an ancestor, or a group that holds it), so every walk over
// references ends and fanning a command out never comes back to the group.
#pragma once

#include "TQ_Object.h"

class TQ_Group : public TQ_Object {
  TQ_CLASS_STATICS

 public:
  TQ_String _selectedObjectType;  // "SelectedObjectType"
  TQ_String _selectedAttribute;   // "SelectedAttribute"
  TQ_String _selectedValue;       // "SelectedValue"
  TQ_Attribute _groupAttributes;  // own tree plus the members' common type; nodes not owned
  int _singleType;                // "SingleType"
  TQ_String _filter;              // "Filter": body of int pass(char id[]); "" none
  // The type every member must have, whatever SelectedObjectType says
  // now: set by an owner that reads the members as that type (a
  // simulation's areas and lines); "" for a group of the user's.
  TQ_String _memberType;

  TQ_Group(const TQ_String& id, TQ_Object* parent);
  ~TQ_Group() override;
  using TQ_Object::SaveAttributes;

  const TQ_Attribute* Attributes() const override { return &_groupAttributes; }
  TQ_String Get(const TQ_String& id) const override;
  int Set(const TQ_String& id, const TQ_String& value) override;
  int SetDefault(const TQ_String& id, const TQ_String& value) const override;
  void Update() override {}
  int IsOfType(const TQ_String& type) const override;
  void SaveAttributes(const TQ_String& file) const override;
  void UnloadAllContainers(const TQ_String& unused) override;
  long ExecTime(const TQ_String& id) const override;

  // Member operations; each rebuilds the attribute tree afterwards.
  void AppendObject(const TQ_String& path);
  // The member with that id, or the member a path names (from the group,
  // as ContainedObjectsList answers, or from the root); none: a message
  // and a status.
  void RemoveObject(const TQ_String& id);
  void Append(const TQ_Group* other);
  void AppendAllObjectsOfType(const TQ_String& unused);
  void RemoveAllObjectsOfType(const TQ_String& unused);
  void RemoveAllObjects(const TQ_String& unused);
  void AppendAllMatchingObjects(const TQ_String& unused);
  void RemoveAllMatchingObjects(const TQ_String& unused);
  // Appends the objects of a list of paths relative to the group.
  void ContainedObjectsList(const TQ_String& list);
  // Compiles body; a body that does not compile (or is empty) keeps the
  // filter in force.
  void Filter(const TQ_String& body);

  // Queries; list texts end every item with "%TQ_SEP%".
  TQ_String ContainedObjectsList() const;
  TQ_String GetObjectTypesList() const;
  TQ_String GetAllObjectsList() const;
  TQ_String GetObjectsOfTypeList() const;
  TQ_String AttributeOptions() const;
  TQ_String ValueOptions() const;

  void UpdateAttributes();

  // Whether obj may join: not yet a member, and the group cannot be reached
  // from it (it is neither the group nor anything that holds the group).
  int MayJoin(const TQ_Object* obj) const;
  // 1 when obj could join but is not of the fixed member type.
  int wrongType(const TQ_Object* obj) const;
  // 1 (refused, with a message) when the members of a group of a fixed
  // type are held by what reads them.
  int ownerHolds() const;

 private:
  // Appends obj as a reference when it may join; 1 when it joined.
  int join(TQ_Object* obj);
  int memberIndexOf(const TQ_Object* obj) const;
  // Appends the members (the referenced entries) in order.
  void referenceMembers(TQ_List<TQ_Object*>& out) const;
  // The objects of the selected type in the tree, pre-order, owned only.
  void candidates(TQ_List<TQ_Object*>& out) const;
};
