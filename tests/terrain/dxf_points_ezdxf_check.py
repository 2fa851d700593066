#!/usr/bin/env python3
"""Terrain from a DXF drawing made by a real DXF library (ezdxf).

ezdxf writes POINT entities (the survey points) with an LWPOLYLINE and a 3D
POLYLINE (the break lines) and a LINE that is no point; the real program
imports the drawing as a terrain mesh and inserts a second drawing's polyline
as a break line. The answers (vertex and cell counts, heights) come back
through the program's probes.
Usage: dxf_points_ezdxf_check.py <kovir> <attributes directory>
"""
import os
import shutil
import sys

import ezdxf

from kovir_probes import Run

kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
session = Run()
run, failures, check = session.dir, session.failures, session.check


doc = ezdxf.new()
msp = doc.modelspace()
corners = [(0, 0, 100), (200, 0, 110), (200, 200, 130), (0, 200, 120)]
for p in corners + [(100, 100, 150), (50, 150, 125)]:
    msp.add_point(p, dxfattribs={"layer": "survey"})
msp.add_line((10, 10, 999), (20, 20, 999))
msp.add_lwpolyline([(20, 30), (180, 170)], dxfattribs={"layer": "ridge", "elevation": 140})
msp.add_polyline3d([(30, 180, 120), (100, 100, 150), (170, 20, 115)], dxfattribs={"layer": "road"})
doc.saveas(os.path.join(run, "site.dxf"))

more = ezdxf.new()
# Inside the mesh: the triangulation leaves notches along the hull, and a
# line past the mesh is refused.
more.modelspace().add_polyline3d([(15, 100, 0), (185, 100, 0)])
more.saveas(os.path.join(run, "cut.dxf"))

macro = """set("Project/DHMs", "Import", "site.dxf")
get("Project/DHMs/site", "NumVertices", $vertices)
get("Project/DHMs/site", "NumCells", $cells)
get("Project/DHMs/site", "RegularGrid", $grid)
set("Project/DHMs/site", "XActive", "100 100")
get("Project/DHMs/site", "HActive", $hCentre)
set("Project/DHMs/site", "InsertBreakLines", "cut.dxf")
get("Project/DHMs/site", "NumVertices", $cutVertices)
get("", "VariableValues", $probes)
set("Project", "MacroFileName", $probes)
set("Project", "SaveAttributes", "probes.atr")
"""
result, probes = session.play(kovir, attributes, macro)
check("exit status", result.returncode, 0)
# Six points, the LWPOLYLINE's two and the 3D POLYLINE's three (its middle
# one repeats a point), plus the midpoints of the recovery.
vertices = int(probes.get("vertices", "0"))
if vertices < 11:
    failures.append(f"vertices: got {vertices}, want at least 11")
check("no grid", probes.get("grid"), "0")
check("height at a survey point", probes.get("hCentre"), "150")
if int(probes.get("cells", "0")) < 8:
    failures.append(f"cells: got {probes.get('cells')!r}, want at least 8")
if int(probes.get("cutVertices", "0")) < vertices + 2:
    failures.append(f"vertices after the cut: got {probes.get('cutVertices')!r}")
if "999" in result.stdout:
    failures.append("a LINE entity was read as points")

if failures:
    print("\n".join(failures))
    print(result.stdout[-3000:])
    print(f"(run directory kept: {run})")
    sys.exit(1)
shutil.rmtree(session.tmp)
print("DXF points and break lines from ezdxf: ok")
