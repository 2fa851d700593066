// Snow thermodynamics by specific enthalpy: below 0 cold ice, from 0 to the
// latent heat melting ice at the melting point, above it warming water.
#include "SW_Particles.h"

const double SW_Particles::cp_ice = 2050;
const double SW_Particles::cp_wtr = 4187;
const double SW_Particles::h_fusion = 333500;
const double SW_Particles::T_melt = 0;
const double SW_Particles::grav = 9.81;
const double SW_Particles::cond_ice = 2.22;

double SW_Particles::TemperatureFromEnthalpy(const double* h) {
  if (*h < 0) return T_melt + *h / cp_ice;
  if (*h > h_fusion) return T_melt + (*h - h_fusion) / cp_wtr;
  return T_melt;
}

double SW_Particles::WaterMassFractionFromEnthalpy(const double* h) {
  const double w = *h / h_fusion;
  if (w < 0) return 0;
  if (w > 1) return 1;
  return w;
}

// Inverse of the two above only on the states they produce; T and w are
// taken as given, so a warm state with w < 1 is not refused.
double SW_Particles::EnthalpyFromTemperatureAndWaterMassFraction(const double* T, const double* w) {
  const double c = *T < 0 ? cp_ice : cp_wtr;
  return h_fusion * *w + *T * c;
}
