#!/usr/bin/env python3
"""DXF in and out against a real DXF library (ezdxf).

Drawings made by ezdxf (closed and open LWPOLYLINEs, 3D POLYLINEs, 2D
POLYLINEs with and without elevation, on named and unnamed layers) are
imported by the real program into the line containers and a polyline set;
the program writes the coordinates it read and exports lines and the set as
DXF, which ezdxf then reads back.
Usage: dxf_ezdxf_check.py <kovir> <attributes directory>
"""
import os
import shutil
import sys

import ezdxf

from kovir_probes import Run

kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
session = Run()
run, failures, check, tmp = session.dir, session.failures, session.check, session.tmp


doc = ezdxf.new()
msp = doc.modelspace()
msp.add_lwpolyline([(0, 0), (10, 0), (10, 5)], close=True, dxfattribs={"layer": "Crest"})
msp.add_lwpolyline([(1, 1), (2, 3.5)], dxfattribs={"layer": "0"})
msp.add_polyline3d([(0, 0, 1), (5, 5, 2.5), (9, 1, 3)], dxfattribs={"layer": "Road"})
msp.add_polyline2d([(0, 0), (4, 0), (4, 4)], close=True,
                   dxfattribs={"layer": "Contour", "elevation": (0, 0, 1200)})
msp.add_polyline2d([(7, 7), (8, 9)], dxfattribs={"layer": "Flat"})
doc.saveas(os.path.join(run, "lines.dxf"))

macro = """set("Project/Polylines", "Import", "lines.dxf")
set("Project/Polygons", "Import", "lines.dxf")
set("Project/Polylines", "ImportSet", "lines.dxf")
set("Project/Polylines/lines_Road", "Export", "road.dxf")
set("Project/Polygons/lines_Crest", "Export", "crest.dxf")
set("Project/Polylines/lines", "DeSelect", "Flat")
set("Project/Polylines/lines", "Export", "set.dxf")
get("Project/Polylines", "GetComponentList", $lines)
get("Project/Polygons", "GetComponentList", $polygons)
get("Project/Polylines/lines", "SelMemberList", $members)
get("Project/Polylines/lines_Road", "NumVertices", $roadCount)
set("Project/Polylines/lines_Road", "SelectedVertex", "2")
get("Project/Polylines/lines_Road", "CoordsOfSelectedVertex", $road2)
set("Project/Polylines/lines_Contour", "SelectedVertex", "3")
get("Project/Polylines/lines_Contour", "CoordsOfSelectedVertex", $contour3)
get("Project/Polygons/lines_Crest", "ProjectedArea", $crestArea)
get("", "VariableValues", $probes)
set("Project", "MacroFileName", $probes)
set("Project", "SaveAttributes", "probes.atr")
"""
result, probes = session.play(kovir, attributes, macro, keep_lists=("lines",))
check("exit status", result.returncode, 0)
check("line ids", probes.get("lines"),
      "lines_Crest%TQ_SEP%lines_0%TQ_SEP%lines_Road%TQ_SEP%lines_Contour%TQ_SEP%"
      "lines_Flat%TQ_SEP%lines%TQ_SEP%")
check("members", probes.get("members"), "all%TQ_SEP%Crest%TQ_SEP%0%TQ_SEP%Road%TQ_SEP%Contour")
check("3D vertex count", probes.get("roadCount"), "3")
check("3D vertex", probes.get("road2"), "5 5 2.5")
# A 2D POLYLINE's vertices lie at the entity's elevation.
check("2D vertex with elevation", probes.get("contour3"), "4 4 1200")
check("closed LWPOLYLINE area", probes.get("crestArea"), "25")

road = ezdxf.readfile(os.path.join(run, "road.dxf"))
entities = list(road.modelspace())
check("road entities", len(entities), 1)
if entities:
    e = entities[0]
    check("road layer", e.dxf.layer, "lines_Road")
    check("road points", [tuple(v.dxf.location) for v in e.vertices],
          [(0, 0, 1), (5, 5, 2.5), (9, 1, 3)])
    check("road closed", e.is_closed, False)
crest = list(ezdxf.readfile(os.path.join(run, "crest.dxf")).modelspace())
check("polygon written closed", bool(crest) and crest[0].is_closed, True)
members = list(ezdxf.readfile(os.path.join(run, "set.dxf")).modelspace())
check("set layers", [m.dxf.layer for m in members], ["Crest", "0", "Road", "Contour"])

shutil.rmtree(tmp)
for f in failures:
    print("FAIL:", f)
if result.returncode != 0 or failures:
    print(result.stdout[-3000:])
sys.exit(1 if failures else 0)
