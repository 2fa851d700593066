// SW_InitialConditions and SW_ResistanceAreas: the workspace's containers of
// release or entrainment areas ("ReleaseAreas", "EntrainmentAreas") and of
// resistance areas ("ResistanceAreas"). They create areas, read area files,
// import polygon files as areas, and clone areas.
#pragma once

#include "TQ_Container.h"

class SW_InitialConditions : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_InitialConditions, TQ_Container)

 public:
  SW_InitialConditions(const TQ_String& id, TQ_Object* parent);
  ~SW_InitialConditions() override;

  std::span<const TQ_ComponentType> ComponentTypes() const override;
  // As the container's; an area saved as another class is not made, with a
  // warning naming it.
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;
  TQ_List<TQ_String> _foreignAreas;  // ids of areas saved as another class, warned about
  // One area per block of a rel file, ids <base>_0001, <base>_0002, ...
  void LoadRelFile(const TQ_String& path);
  // A rel file, or any polyline file the polylines container imports.
  void Import(const TQ_String& path);
  void importFile(const TQ_String& path);
  void Create(const TQ_String& id);
  // Adds a copy of the area with that id as <id>_cloned; nothing without one.
  void Clone(const TQ_String& id);
};

class SW_ResistanceAreas : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_ResistanceAreas, TQ_Container)

 public:
  SW_ResistanceAreas(const TQ_String& id, TQ_Object* parent);
  ~SW_ResistanceAreas() override;

  std::span<const TQ_ComponentType> ComponentTypes() const override;
  TQ_Object* CreateComponent(const TQ_String& id, const TQ_String& type) override;
  TQ_List<TQ_String> _foreignAreas;  // ids of areas saved as another class, warned about
  void LoadResFile(const TQ_String& path);
  void Import(const TQ_String& path);
  void importFile(const TQ_String& path);
  void Create(const TQ_String& id);
  void Clone(const TQ_String& id);
};
