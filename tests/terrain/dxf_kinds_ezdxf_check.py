#!/usr/bin/env python3
"""DXF drawings of the kinds ordinary writers make, from a real DXF library
(ezdxf), through every reader of the program: a polyface-mesh TIN (R2000
and R12), group codes written without their leading blanks, and entities
the readers do not take (LINE, HATCH, ARC, a block placed by an INSERT, a
2D POINT without its height).
Usage: dxf_kinds_ezdxf_check.py <kovir> <attributes directory>
"""
import os
import shutil
import sys

import ezdxf

from kovir_probes import Run

kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
session = Run()
run, failures, check = session.dir, session.failures, session.check


def tin(version, name):
    # A 100 x 100 m TIN of five vertices and four faces, as CAD programs
    # write a terrain: one POLYLINE with flag 64.
    doc = ezdxf.new(version)
    mesh = doc.modelspace().add_polyface(dxfattribs={"layer": "TIN"})
    c, a, b, d, e = (50, 50, 110), (0, 0, 100), (100, 0, 101), (100, 100, 102), (0, 100, 103)
    mesh.append_faces([[a, b, c], [b, d, c], [d, e, c], [e, a, c]])
    mesh.optimize()
    doc.modelspace().add_polyline3d([(40, 50, 105), (60, 50, 105)], dxfattribs={"layer": "road"})
    doc.saveas(os.path.join(run, name))


tin("R2000", "tin2000.dxf")
tin("R12", "tin12.dxf")


def unpadded(text):
    # Group codes without their leading blanks: every other line stripped.
    lines = text.split("\n")
    return "\n".join(l.strip() if i % 2 == 0 else l for i, l in enumerate(lines))


doc = ezdxf.new("R2000")
doc.modelspace().add_polyline3d([(10, 20, 5), (30, 40, 6)], dxfattribs={"layer": "ridge"})
doc.saveas(os.path.join(run, "padded.dxf"))
with open(os.path.join(run, "padded.dxf")) as f:
    text = f.read()
with open(os.path.join(run, "unpadded.dxf"), "w") as f:
    f.write(unpadded(text))

doc = ezdxf.new("R2000")
msp = doc.modelspace()
msp.add_lwpolyline([(0, 0), (10, 0), (10, 10)], dxfattribs={"layer": "kept"})
msp.add_line((0, 0), (5, 5))
msp.add_arc((0, 0), 3, 0, 90)
hatch = msp.add_hatch()
hatch.paths.add_polyline_path([(0, 0), (4, 0), (4, 4)], is_closed=True)
block = doc.blocks.new("house")
block.add_lwpolyline([(0, 0), (1, 0), (1, 1)])
msp.add_blockref("house", (500, 500))
doc.saveas(os.path.join(run, "mixed.dxf"))

# Survey points, the last one 2D (no group 30): it lies at height 0.
doc = ezdxf.new("R2000")
msp = doc.modelspace()
for p in [(0, 0, 10), (100, 0, 10), (100, 100, 10), (0, 100, 10)]:
    msp.add_point(p)
msp.add_point((50, 50, 77))
doc.saveas(os.path.join(run, "points.dxf"))
with open(os.path.join(run, "points.dxf")) as f:
    lines = f.read().split("\n")
# The height of the last POINT goes: codes and values are pairs.
last = max(i for i in range(0, len(lines) - 1, 2) if lines[i].strip() == "30" and lines[i + 1].strip() == "77.0")
del lines[last:last + 2]
with open(os.path.join(run, "points2d.dxf"), "w") as f:
    f.write("\n".join(lines))

macro = """set("Project/DHMs", "Import", "tin2000.dxf")
get("Project/DHMs/tin2000", "NumVertices", $v2000)
get("Project/DHMs/tin2000", "ProjectedArea", $a2000)
set("Project/DHMs", "Import", "tin12.dxf")
get("Project/DHMs/tin12", "NumVertices", $v12)
get("Project/DHMs/tin12", "ProjectedArea", $a12)
set("Project/Polylines", "ImportSet", "tin2000.dxf")
get("Project/Polylines/tin2000", "SelMemberList", $tinMembers)
set("Project/Polylines", "Import", "unpadded.dxf")
set("Project/Polylines/unpadded_ridge", "Export", "ridge.xyz")
set("Project/Polylines", "Import", "mixed.dxf")
get("Project/Polylines", "GetComponentList", $lines)
set("Project/DHMs", "Import", "points2d.dxf")
get("Project/DHMs/points2d", "NumVertices", $v2d)
set("Project/DHMs/points2d", "XActive", "50 50")
get("Project/DHMs/points2d", "HActive", $h2d)
get("", "VariableValues", $probes)
set("Project", "MacroFileName", $probes)
set("Project", "SaveAttributes", "probes.atr")
"""
result, probes = session.play(kovir, attributes, macro, keep_lists=("lines",))
check("exit status", result.returncode, 0)
# The TIN's five vertices and the road's two; no face record at 0,0,0.
for v in ("2000", "12"):
    check(f"R{v} TIN vertices", probes.get("v" + v), "7")
    check(f"R{v} TIN area", probes.get("a" + v), "10000")
check("set of a TIN drawing", probes.get("tinMembers"), "all%TQ_SEP%road")
if "polyface mesh" not in result.stdout:
    failures.append("no warning that the polyface mesh is no line")
with open(os.path.join(run, "ridge.xyz")) as f:
    ridge = [tuple(float(t) for t in l.split()) for l in f if l.strip()]
check("unpadded POLYLINE", ridge, [(10, 20, 5), (30, 40, 6)])
check("lines of a mixed drawing", probes.get("lines"),
      "tin2000%TQ_SEP%unpadded_ridge%TQ_SEP%mixed_kept%TQ_SEP%")
warning = [l for l in result.stdout.splitlines() if "mixed.dxf: not read:" in l]
check("one warning for the mixed drawing", len(warning), 1)
for word in ("1 LINE", "1 ARC", "1 HATCH", "1 INSERT", "LWPOLYLINE of a block definition"):
    if warning and word not in warning[0]:
        failures.append(f"the warning does not name {word}: {warning[0]}")
check("2D point read", probes.get("v2d"), "5")
check("2D point at height 0", probes.get("h2d"), "0")

if failures:
    print("\n".join(failures))
    print(result.stdout[-4000:])
    print(f"(run directory kept: {run})")
    sys.exit(1)
shutil.rmtree(session.tmp)
print("DXF kinds from ezdxf: ok")
