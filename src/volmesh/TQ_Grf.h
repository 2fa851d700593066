// Debug drawing files ("grf"): one primitive per text line, a kind letter,
// the caller's label and the numbers, for inspecting meshes visually. The
// meshing code only writes them; the caller owns and checks the file.
#pragma once

#include <cstdio>
#include <fstream>

#include "TQ_Vec.h"

// Number that marks a point drawn without its number.
constexpr int TQ_GRF_NO_NUMBER = -999999;

// "p label x y z"; unless number is TQ_GRF_NO_NUMBER also "n label number x y z".
void GrfPoint(FILE* file, const TQ_Vec& p, const char* label, int number);
// "l label x1 y1 z1 x2 y2 z2".
void GrfLine(FILE* file, const TQ_Vec& a, const TQ_Vec& b, const char* label);

// The same lines through a stream, in its current number format (the default
// format of a fresh stream equals "%g"); every line is flushed.
void GrfPoint(std::ofstream& out, const TQ_Vec& p, const char* label, int number);
void GrfLine(std::ofstream& out, const TQ_Vec& a, const TQ_Vec& b, const char* label);
