#!/usr/bin/env python3
"""Area drawings as CAD and GIS users write them, made with a real DXF
library (ezdxf) and imported as polygons: a closed outline with an arc
(bulge), a polygon with a hole (two rings on one layer), twenty areas whose
ids the import lists in full, and a drawing of fills (HATCH) only, which is
refused with the hint to export lines.
Usage: dxf_areas_ezdxf_check.py <kovir> <attributes directory>
"""
import os
import shutil
import sys

import ezdxf
import ezdxf.math
import ezdxf.path

from kovir_probes import Run

kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
session = Run()
run, failures, check = session.dir, session.failures, session.check

# A 100 m square whose first edge is a half circle (bulge 1).
doc = ezdxf.new("R2000")
doc.modelspace().add_lwpolyline([(0, 0, 0, 0, 1), (100, 0), (100, 100), (0, 100)],
                                format="xyseb", close=True, dxfattribs={"layer": "rel"})
doc.saveas(os.path.join(run, "bulged.dxf"))

# A polygon with a hole: outer and inner ring on one layer.
doc = ezdxf.new("R2000")
msp = doc.modelspace()
msp.add_lwpolyline([(0, 0), (100, 0), (100, 100), (0, 100)], close=True, dxfattribs={"layer": "rel"})
msp.add_lwpolyline([(40, 40), (60, 40), (60, 60), (40, 60)], close=True, dxfattribs={"layer": "rel"})
doc.saveas(os.path.join(run, "holed.dxf"))

doc = ezdxf.new("R2000")
msp = doc.modelspace()
for i in range(20):
    x = 200 * i
    msp.add_lwpolyline([(x, 0), (x + 100, 0), (x + 50, 80)], close=True,
                       dxfattribs={"layer": f"rel{i + 1:02d}"})
doc.saveas(os.path.join(run, "twenty.dxf"))

doc = ezdxf.new("R2000")
hatch = doc.modelspace().add_hatch(dxfattribs={"layer": "rel"})
hatch.paths.add_polyline_path([(0, 0), (100, 0), (100, 100), (0, 100)], is_closed=True)
doc.saveas(os.path.join(run, "filled.dxf"))

macro = """set("Project/Polygons", "Import", "bulged.dxf")
get("Project/Polygons/bulged_rel", "ProjectedArea", $bulgedArea)
get("", "VariableValues", $probes)
set("Project", "MacroFileName", $probes)
set("Project", "SaveAttributes", "probes.atr")
set("Project/Polygons", "Import", "holed.dxf")
set("Project/Polygons", "Import", "twenty.dxf")
set("Project/Polygons", "Import", "filled.dxf")
"""
result, probes = session.play(kovir, attributes, macro)
out = result.stdout
check("a drawing of fills only fails the macro", result.returncode != 0, True)
if "INFO: bulged.dxf: 1 arc segments (bulges) drawn as chords of at most 5 degrees" not in out:
    failures.append("no note of the arc in bulged.dxf")
# ezdxf's own area of the outline: 13927.7 m^2; chords of 5 degrees leave out
# under 0.1 %.
doc = ezdxf.readfile(os.path.join(run, "bulged.dxf"))
outline = ezdxf.path.make_path(doc.modelspace().query("LWPOLYLINE")[0])
true_area = abs(ezdxf.math.area(list(outline.flattening(0.0001))))
area = float(probes.get("bulgedArea", "nan"))
if not abs(area - true_area) < 0.001 * true_area:
    failures.append(f"bulged.dxf encloses {area} m^2, ezdxf gives {true_area:.1f}")
if ("holed.dxf: 1 rings inside other rings of their layer (polyline 2 lies inside polyline 1 on "
        "layer 'rel')") not in out:
    failures.append("no warning of the hole in holed.dxf")
names = ", ".join(f"twenty_rel{i + 1:02d}" for i in range(20))
if not any(l.startswith("INFO: twenty.dxf: 20 objects created in ") and l.split("\t")[0].endswith(
        "Project/Polygons: " + names) for l in out.splitlines()):
    failures.append("the ids of twenty.dxf are not listed in full")
if "filled.dxf: not read: 1 HATCH (HATCH is a fill: export the outlines as lines" not in out:
    failures.append("no hint to export lines for filled.dxf")
if "the file holds no polyline (HATCH is a fill" not in out:
    failures.append("the refusal of filled.dxf gives no hint")

if failures:
    print("\n".join(failures))
    print(out[-4000:])
    print(f"(run directory kept: {run})")
    sys.exit(1)
shutil.rmtree(session.tmp)
print("DXF areas from ezdxf: ok")
