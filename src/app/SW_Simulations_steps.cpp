// Stepping or animating all active simulations at once through their
// stored time steps.
#include "SW_Simulation.h"
#include "SW_Simulations.h"

namespace {

template <class Step>
void forEachActive(TQ_Container& sims, Step step) {
  for (int i = 0; i < sims._components.count; i++) {
    TQ_Object* o = sims._components[i];
    if (o->_active == 1 && o->IsOfType("ShallowWaterSimulation"))
      step(*static_cast<SW_Simulation*>(o));
  }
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
