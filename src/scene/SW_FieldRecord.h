// The sparse record of a scalar field, for files that hold many fields zero
// but where the snow went (the simulation's time steps): runs of non-zero
// values, each with its first index; every value outside the runs is 0.
// "SW_ScalarField:sparse:v0": int32 count, int32 number of runs, each run an
// int32 first index, an int32 length and its float32 values, in increasing
// order and apart.
#pragma once

#include "SW_ScalarField.h"
#include "TQ_Stream.h"

namespace sw_field_record {

constexpr const char* kSparseTag = "SW_ScalarField:sparse:v0";

// Writes f's values as a sparse record; 0, or 1 with _execStatus set.
// With only, a value is written only where only's value (same index) is not
// 0: a value that means nothing there (the enthalpy of a cover that holds no
// snow) is read back as 0.
int SaveSparse(const SW_ScalarField& f, TQ_Stream& s, const TQ_List<float>* only = nullptr);
// Reads a sparse or a whole ("SW_ScalarField:v0") record into f: 0. A
// sparse count above maxCount (the most the caller's mesh can take) is
// refused before anything is allocated: 2, the stream after the count, f
// as it was (the record is not the caller's mesh's). Any other failure: 1,
// f as it was and _execStatus saying why.
int Load(SW_ScalarField& f, TQ_Stream& s, int maxCount);

}  // namespace sw_field_record
