// SW_Simulations: the workspace's container of simulations ("Simulations").
// It creates simulations on the simulation mesh of the terrain container,
// clones a simulation with every setting (the clone shares the scene
// objects of the source's groups, its results are its own), and cleans up
// the simulations by each one's own cleanup setting.
#pragma once

#include "TQ_Container.h"

class SW_Simulation;

class SW_Simulations : public TQ_Container {
  TQ_CLASS_WITH_ROWS(SW_Simulations, TQ_Container)

 public:
  int PauseTime;  // s, between simulations of a batch start

  SW_Simulations(const TQ_String& id, TQ_Object* parent);
  ~SW_Simulations() override;

  // It makes simulations, type "ShallowWaterSimulation".
  std::span<const TQ_ComponentType> ComponentTypes() const override;

  // A new owned simulation (the id rule may change the id) on the last mesh
  // of the terrain container whose id contains "simulation"; none without.
  SW_Simulation* CreateSimulation(const TQ_String& id);
  // A new simulation "<source id>_cloned" with the source's settings and the
  // same scene objects in its groups. A path that names no simulation is
  // refused with a message and a status.
  SW_Simulation* CloneSimulation(const TQ_String& path);
  // By each simulation's "CleanupBehavior": "delete entirely" deletes it.
  // One that another process runs is refused (message, status) and kept
  // whole; the others are still cleaned up.
  void Cleanup();
  // "DeleteObject"/"DeleteComponent" and "DeleteAll": as the container's,
  // but refused with a message and a status, nothing deleted, while another
  // process runs the simulation (any of them, for "DeleteAll").
  // A name is an id or a path, as RemoveObject takes; one that matches
  // nothing fails with a message and a status.
  void DeleteSimulation(const TQ_String& name);
  void DeleteAllSimulations();
  // 1 with a message naming the lock and _execStatus when a simulation in
  // the owned subtree of o is run by another process: deleting o would
  // remove the folder under that run.
  static int RunElsewhereBelow(const TQ_Object* o, const char* action);
  // The checks of a delete, unload (action "delete", "unload") or rename
  // ("rename") of o that only files tell: 1 with a message and _execStatus
  // when another process runs a simulation in o's directory, or when a
  // simulation saved but not loaded names o or something in it (its mesh,
  // a member of its groups): naming that run or simulation. Loaded
  // simulations are asked by their own objects.
  static int RefusedOnDisc(const TQ_Object& o, const char* action);
  // TQ_Object::_removalRefused: the loaded simulations below o and the files.
  static int RemovalRefused(const TQ_Object& o, const char* action);
  int RefusesDeletion(const TQ_String& action) const override {
    return RunElsewhereBelow(this, action.c_str());
  }

  // ---- stepping and animating the active simulations (SW_Simulations_steps.cpp) ----
  // Each simulation whose Active flag is 1 loads its next or previous
  // stored time step; a failure there leaves its status and the loop goes on.
  void NextTimeStepActive();
  void PrevTimeStepActive();
  // Each active simulation plays its stored time steps.
  void AnimateActive();


  // ---- batch start (SW_Simulations_batch.cpp) ----
  // Writes batch.bat into the container's directory, one sh command line per
  // active simulation (each writes its own start macro), with a pause after
  // one coupled with a powder-snow solver, and runs it with /bin/sh in the
  // background: the simulations run one after another. Nothing is written
  // while an active simulation is not ready; failures leave _execStatus.
  // value "redo" runs finished runs again; any other value leaves them.
  void StartActive(const TQ_String& value);
  // For the simulation directory <P>/Project/Simulations/<N>: start.macro
  // (create, load and run N in a project at P) and start.bat (its sh
  // command line). Looks nothing up, starts nothing; the container only
  // reads the lines back to check them.
  void WriteStartMacroAndBat(const TQ_String& directory) const;
};
