// Groups of mesh vertices that lie far nearer to each other than their
// edges are long, as dense survey points do: the fields hold one value over
// a group's summed area.
#pragma once

#include "TQ_List.h"

class SW_Mesh;

// Gathers the close vertices among the first nv of mesh: per vertex its
// group's first vertex (-1: alone) and the next vertex of its group (-1:
// the last). Answers the number of groups; first and next are empty when
// there is none.
int sw_GatherCloseVertices(const SW_Mesh& mesh, int nv, TQ_List<int>& first, TQ_List<int>& next);
