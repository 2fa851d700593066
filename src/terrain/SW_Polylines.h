// SW_Polylines and SW_Polygons: the workspace's containers of line objects
// ("Polylines": polylines and polyline sets; "Polygons": polygons). They
// create members, import line files (one member per line of the file),
// bind every member to one terrain mesh, and remember that mesh so that
// later imports land on it too. The area containers of the scene use the
// polylines container to read polygon files.
#pragma once

#include <functional>

#include "TQ_Container.h"
#include "TQ_Polyline.h"

class SW_Polyline;

// The file loaders both containers share; polygons differ only in the class
// they make, the colour rule and the ano files they do not read.
class SW_LineContainer : public TQ_Container {
 public:
  TQ_String _baseMeshName;  // "BaseMeshName": mesh of the last "ProjectOnto", relative to this
  // 1: a line drawn closed in a DXF file is given its closing vertex. An
  // import that makes areas of the lines clears it: an outline closes itself.
  int _closeClosedLines = 1;

  SW_LineContainer(const TQ_String& id, TQ_Object* parent) : TQ_Container(id, parent) {}
  // A base mesh renamed (or an object holding it) stays the base mesh.
  void FollowRenaming(const TQ_Object& renamed, const TQ_String& oldId) override;

  // Dispatches by extension: xy, xyz, nxyz, dxf/DXF (and ano for polylines).
  // An unknown extension adds nothing and sets a status; so does an nxyz or
  // DXF file that cannot be read whole or holds no polyline.
  // Reads a line file into new members and says in one line which objects
  // it created; importFile reads without saying.
  void Import(const TQ_String& file);
  void importFile(const TQ_String& file);
  static void TellCreated(const TQ_Object& container, int before, const TQ_String& file);
  void LoadXyFile(const TQ_String& file);
  void LoadNxyzFile(const TQ_String& file);
  void LoadDxfFile(const TQ_String& file);
  // A new empty member of the container's line class, added.
  virtual void Create(const TQ_String& id);
  // Sends "ProjectOnto" to every member with the mesh's path relative to it.
  void ProjectOnto(const TQ_String& path);
  TQ_String MeshNamesList() const;

  // The members and variables of a container (adding a member sets
  // "$latest_comp"), so that what a failed read added can go again.
  struct Members {
    int count;
    TQ_List<TQ_String> names, values;
    explicit Members(const TQ_Object& o);
    // Deletes the members added since, and puts the variables back.
    void Restore(TQ_Object& o) const;
    // Room for one more member of o, so that adding it allocates nothing.
    static void Reserve(TQ_Object& o);
  };

 protected:
  // A new member of the container's line class, not yet added.
  virtual SW_Polyline* NewLine(const TQ_String& id) = 0;
  virtual int IsPolygons() const = 0;

 private:
  // One xy or xyz file into one member; 0 when the read failed.
  void loadSingle(const TQ_String& file, bool bindToMesh);
  void addLine(SW_Polyline* line);
  // One new member per line (its points taken over) with the id idOf(k);
  // none when the memory runs out, with a status naming file.
  void addLines(const TQ_String& file, TQ_List<TQ_Polyline>& lines,
                const std::function<TQ_String(int)>& idOf);
};

class SW_Polylines : public SW_LineContainer {
  TQ_CLASS_WITH_ROWS(SW_Polylines, TQ_Container)

 public:
  SW_Polylines(const TQ_String& id, TQ_Object* parent);
  ~SW_Polylines() override;

  std::span<const TQ_ComponentType> ComponentTypes() const override;
  void CreateSet(const TQ_String& id);
  // A new set named after the file, added only when its import succeeds.
  void ImportSet(const TQ_String& file);
  // One polyline per block of an annotation file, ids <stem>_<block>. A file
  // that cannot be read, a block with a count no block can have, or a file
  // that yields no polyline adds nothing and sets a status naming the file.
  void ReadFromAnoFile(const TQ_String& file);

 protected:
  SW_Polyline* NewLine(const TQ_String& id) override;
  int IsPolygons() const override { return 0; }
};
