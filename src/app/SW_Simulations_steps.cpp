// Stepping or animating all active simulations at once through their
// stored time steps.
#include "SW_Simulation.h"
#include "SW_Simulations.h"

namespace {

// A step may run scripts (an animation's frames), which cannot delete,
// unload or reload the simulations still to come: while one steps, the
// others are held. It holds itself where it runs scripts, since its own
// loads must not be refused.
template <class Step>
void forEachActive(TQ_Container& sims, Step step) {
  TQ_List<TQ_Object*> active;
  for (int i = 0; i < sims._components.count; i++) {
    TQ_Object* o = sims._components[i];
    if (o->_active == 1 && o->IsOfType("ShallowWaterSimulation")) active.Append(o);
  }
  // A simulation that could not step fails the command, also when a later
  // one steps well and leaves an empty status.
  TQ_String failure;
  for (int i = 0; i < active.count; i++) {
    TQ_List<TQ_Object*> others;
    for (int k = 0; k < active.count; k++)
      if (active[k] != active[i]) others.Append(active[k]);
    TQ_Object::Hold holdOthers(others);
    step(*static_cast<SW_Simulation*>(active[i]));
    if (failure.Length() == 0) failure = TQ_Object::_execStatus;
  }
  if (failure.Length() > 0) TQ_Object::_execStatus = failure;
}

}  // namespace

void SW_Simulations::NextTimeStepActive() {
  forEachActive(*this, [](SW_Simulation& s) { s.LoadNextTimeStep(""); });
}

void SW_Simulations::PrevTimeStepActive() {
  forEachActive(*this, [](SW_Simulation& s) { s.LoadPrevTimeStep(""); });
}

void SW_Simulations::AnimateActive() {
  forEachActive(*this, [](SW_Simulation& s) { s.AnimateTimeSteps(""); });
}
