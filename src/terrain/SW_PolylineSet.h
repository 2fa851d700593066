// SW_PolylineSet: many named, selectable polylines in one visible object,
// for large line collections (the break and annotation lines of a terrain,
// whole nxyz or DXF drawings). Members are plain records without objects of
// their own; selected ones are drawn, exported, deleted or extracted as
// SW_Polyline objects.
#pragma once

#include "TQ_Polyline.h"
#include "TQ_VisObj3d.h"

class SW_PolylineSet : public TQ_VisObj3d {
  TQ_CLASS_WITH_ROWS(SW_PolylineSet, TQ_VisObj3d)

 public:
  int _displayLabels;        // "DisplayLabels": name the first point of each selected member
  TQ_String _labelFont;      // "LabelFont"
  TQ_String _baseMeshName;   // "BaseMeshName": mesh last projected onto, relative to the set
  // The members, their names (unique on "Add") and selection flags, in step.
  TQ_List<TQ_Polyline> _polylines;
  TQ_List<TQ_String> _names;
  TQ_List<char> _selected;
  TQ_Vec _bboxMin, _bboxMax;

  SW_PolylineSet(const TQ_String& id, TQ_Object* parent);
  ~SW_PolylineSet() override;

  void Update() override;
  // A base mesh renamed (or an object holding it) stays the base mesh.
  void FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) override;
  // The "SW_PolylineSet:v0" block; member headers are not stored.
  int SaveData(TQ_Stream& stream) const override;
  int LoadData(TQ_Stream& stream) override;
  int BoundingBox(float* min, float* max) const override;

  int NumMembers() const { return _polylines.count; }
  // Appends a selected member (all three lists in step).
  void AppendMember(const TQ_Polyline& line, const TQ_String& name);
  int HasName(const TQ_String& name) const;

  void Select(const TQ_String& value);    // "all" or a member name
  void DeSelect(const TQ_String& value);  // "all" or a member name
  TQ_String SelMemberList() const;
  TQ_String DeSelMemberList() const;
  TQ_String MeshNamesList() const;
  TQ_String PolylinesList() const;
  void DeleteSelected();
  void ExtractSelected();
  void ProjectOnto(const TQ_String& path);
  void UpdateBoundingBox();

  // Appends the members of an nxyz, DXF or annotation file; other
  // extensions read nothing. An nxyz or DXF file that cannot be read whole
  // appends nothing and sets a status.
  void Import(const TQ_String& file);
  // Writes the selected members to an nxyz or DXF file.
  void Export(const TQ_String& file);
  // Appends a copy of the polyline the path names.
  void Add(const TQ_String& path);

 private:
  void setFlags(const TQ_String& value, char flag);
  TQ_String memberList(char flag) const;
  void importAno(const TQ_String& file);
  // Appends every line (its points taken over) with its name, selected; all
  // or none, when the memory runs out (a status naming file).
  void appendMembers(const TQ_String& file, TQ_List<TQ_Polyline>& lines,
                     const TQ_List<TQ_String>& names);
};
