#!/usr/bin/env python3
"""DXF lines where CAD puts them (checked against ezdxf's own reading).

Contour rings as 2D POLYLINEs carry their height as the entity's
elevation; a mirrored LWPOLYLINE or POLYLINE (extrusion 0,0,-1) and a 2D
POLYLINE in a tilted plane lie where ezdxf's vertices_in_wcs() puts them;
an LWPOLYLINE in a tilted plane is refused by name; a drawing in
millimetres is scaled to metres, one that says inches (as GIS writers put
in every drawing) is read as it stands; a closed ring keeps its last side
through the polyline set and as a break line; a cp1252 and a UTF-8 drawing of the
same layer name give the same id. Each drawing is written as R12, R2000,
R2010 and R2018 where the entity exists there.
Usage: dxf_world_ezdxf_check.py <kovir> <attributes directory>
"""
import os
import shutil
import sys

import ezdxf
from ezdxf.math import OCS, Vec3

from kovir_probes import Run

kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
session = Run()
run, failures, check = session.dir, session.failures, session.check


def wcs(entity):
    """The entity's points in world coordinates, as ezdxf reads them."""
    if entity.dxftype() == "LWPOLYLINE":
        return [tuple(v) for v in entity.vertices_in_wcs()]
    ocs = OCS(entity.dxf.extrusion)
    z = entity.dxf.elevation.z
    return [tuple(ocs.to_wcs(Vec3(v.dxf.location.x, v.dxf.location.y, z))) for v in entity.vertices]


def close_to(got, want, tol=1e-6):
    return len(got) == len(want) and all(
        all(abs(a - b) <= tol for a, b in zip(p, q)) for p, q in zip(got, want))


def coords_macro(line, count):
    out = [f'get("Project/Polylines/{line}", "NumVertices", ${line}_n)']
    for k in range(1, count + 1):
        out.append(f'set("Project/Polylines/{line}", "SelectedVertex", "{k}")')
        out.append(f'get("Project/Polylines/{line}", "CoordsOfSelectedVertex", ${line}_{k})')
    return "\n".join(out)


probe_tail = """get("", "VariableValues", $probes)
set("Project", "MacroFileName", $probes)
set("Project", "SaveAttributes", "probes.atr")
"""

# Contours, mirrored and tilted lines, in every version ezdxf writes.
for version in ("R12", "R2000", "R2010", "R2018"):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    lines = {}
    ring = [(40, 40), (60, 40), (60, 60), (40, 60)]
    for z in (500, 520):
        lines[f"c{z}"] = msp.add_polyline2d(
            [(x + z / 10, y) for x, y in ring], close=True,
            dxfattribs={"layer": f"c{z}", "elevation": (0, 0, z)})
    lines["mirror2d"] = msp.add_polyline2d(
        [(60, -20), (60, 200), (70, 420)],
        dxfattribs={"layer": "mirror2d", "extrusion": (0, 0, -1), "elevation": (0, 0, 7)})
    lines["tilted"] = msp.add_polyline2d(
        [(1, 2), (30, 5), (12, 40)],
        dxfattribs={"layer": "tilted", "extrusion": (0.6, 0, 0.8), "elevation": (0, 0, 3)})
    if version != "R12":
        lines["mirror"] = msp.add_lwpolyline(
            [(60, -20), (60, 200), (60, 420)],
            dxfattribs={"layer": "mirror", "extrusion": (0, 0, -1), "elevation": 5})
    name = f"w{version}"
    doc.saveas(os.path.join(run, name + ".dxf"))
    want = {layer: wcs(e) for layer, e in lines.items()}
    macro = f'set("Project/Polylines", "Import", "{name}.dxf")\n'
    for layer, points in want.items():
        macro += coords_macro(f"{name}_{layer}", len(points) + 1) + "\n"
    result, probes = session.play(kovir, attributes, macro + probe_tail)
    check(f"{version} exit status", result.returncode, 0)
    for layer, points in want.items():
        line = f"{name}_{layer}"
        closed = layer.startswith("c")
        n = len(points) + (1 if closed else 0)
        check(f"{version} {layer} vertex count", probes.get(f"{line}_n"), str(n))
        got = []
        for k in range(1, n + 1):
            text = probes.get(f"{line}_{k}", "")
            got.append(tuple(float(v) for v in text.split()) if text else ())
        expect = points + ([points[0]] if closed else [])
        if not close_to(got, expect):
            failures.append(f"{version} {layer}: got {got}, want {expect}")

# Arcs (bulges) are drawn in the entity's plane: mirrored ones come out
# mirrored, tilted ones lie in their tilted plane. Every vertex read lies
# on one of ezdxf's own pieces of the entity (virtual_entities: exact ARCs
# and LINEs), and the arcs lie within a 5-degree chord's sag of the line read.
def seg_dist(p, a, b):
    ab = b - a
    t = 0.0 if ab.magnitude == 0 else max(0.0, min(1.0, (p - a).dot(ab) / ab.dot(ab)))
    return (p - (a + ab * t)).magnitude


def off_pieces(p, pieces):
    """The distance of p from the nearest piece (ARC or LINE) of ezdxf's."""
    best = float("inf")
    for e in pieces:
        if e.dxftype() == "LINE":
            best = min(best, seg_dist(p, Vec3(e.dxf.start), Vec3(e.dxf.end)))
        else:
            q = OCS(e.dxf.extrusion).from_wcs(p)
            c = Vec3(e.dxf.center)
            best = min(best, Vec3(abs(Vec3(q.x - c.x, q.y - c.y).magnitude - e.dxf.radius), q.z - c.z, 0).magnitude)
    return best


for version in ("R12", "R2000", "R2018"):
    doc = ezdxf.new(version)
    msp = doc.modelspace()
    arcs = {
        "tiltarc": msp.add_polyline2d(
            [(1, 2, 0, 0, 0.5), (30, 5, 0, 0, 0), (12, 40, 0, 0, -1)], format="xyseb",
            close=True,
            dxfattribs={"layer": "tiltarc", "extrusion": (0.6, 0, 0.8), "elevation": (0, 0, 3)}),
        "axisarc": msp.add_polyline2d(
            [(0, 0, 0, 0, 1), (20, 0, 0, 0, 0)], format="xyseb",
            dxfattribs={"layer": "axisarc", "extrusion": (0, 1, 0), "elevation": (0, 0, 5)}),
        # An open line's last bulge draws nothing, here or in the lines after.
        "tiltopen": msp.add_polyline2d(
            [(0, 0, 0, 0, 0.3), (10, 0, 0, 0, 0), (10, 10, 0, 0, 0.5)], format="xyseb",
            dxfattribs={"layer": "tiltopen", "extrusion": (0, -0.6, 0.8)}),
        "plainarc": msp.add_polyline2d(
            [(0, 0, 0, 0, 1), (20, 0, 0, 0, 0)], format="xyseb",
            dxfattribs={"layer": "plainarc", "elevation": (0, 0, 9)}),
        "mirrorarc2d": msp.add_polyline2d(
            [(60, -20, 0, 0, 0.4), (60, 200, 0, 0, 0), (70, 420, 0, 0, 0)], format="xyseb",
            dxfattribs={"layer": "mirrorarc2d", "extrusion": (0, 0, -1), "elevation": (0, 0, 7)}),
    }
    if version != "R12":
        arcs["mirrorarc"] = msp.add_lwpolyline(
            [(60, -20, 0, 0, -0.7), (60, 200, 0, 0, 0), (10, 300, 0, 0, 0)], format="xyseb",
            dxfattribs={"layer": "mirrorarc", "extrusion": (0, 0, -1), "elevation": 5})
    name = f"a{version}"
    doc.saveas(os.path.join(run, name + ".dxf"))
    macro = f'set("Project/Polylines", "Import", "{name}.dxf")\n'
    for layer in arcs:
        macro += f'get("Project/Polylines/{name}_{layer}", "NumVertices", ${layer}_n)\n'
    result, probes = session.play(kovir, attributes, macro + probe_tail)
    check(f"{version} arcs exit status", result.returncode, 0)
    macro = f'set("Project/Polylines", "Import", "{name}.dxf")\n'
    counts = {layer: int(probes.get(f"{layer}_n", "0") or 0) for layer in arcs}
    for layer in arcs:
        macro += coords_macro(f"{name}_{layer}", counts[layer]) + "\n"
    result, probes = session.play(kovir, attributes, macro + probe_tail)
    for layer, entity in arcs.items():
        line = f"{name}_{layer}"
        got = []
        for k in range(1, counts[layer] + 1):
            text = probes.get(f"{line}_{k}", "")
            got.append(tuple(float(v) for v in text.split()) if text else (float("nan"),) * 3)
        pieces = list(entity.virtual_entities())
        drawn = wcs(entity)
        if counts[layer] <= len(drawn) + 2:
            failures.append(f"{version} {layer}: arcs not drawn ({counts[layer]} vertices)")
            continue
        if not close_to([got[0]], [drawn[0]]):
            failures.append(f"{version} {layer}: starts at {got[0]}, want {drawn[0]}")
        worst = max(off_pieces(Vec3(q), pieces) for q in got)
        if worst > 1e-6:
            failures.append(f"{version} {layer}: a vertex read {worst} off ezdxf's pieces: {got}")
        read = [Vec3(q) for q in got]
        for arc in (e for e in pieces if e.dxftype() == "ARC"):
            for a in arc.vertices(arc.angles(64)):
                d = min(seg_dist(a, read[i], read[i + 1]) for i in range(len(read) - 1))
                if d > 0.002 * arc.dxf.radius:
                    failures.append(f"{version} {layer}: ezdxf's arc at {a} is {d} off the line read")
                    break

# An LWPOLYLINE in a tilted plane has no single height: refused by name.
doc = ezdxf.new("R2000")
doc.modelspace().add_lwpolyline([(0, 0), (10, 0)], dxfattribs={"extrusion": (0.6, 0, 0.8)})
doc.saveas(os.path.join(run, "tilt.dxf"))
result, _ = session.play(kovir, attributes, 'set("Project/Polylines", "Import", "tilt.dxf")\n')
if result.returncode == 0 or "is neither +z nor -z" not in result.stdout:
    failures.append("tilted LWPOLYLINE not refused by name: " + result.stdout[-800:])

# Millimetres: a 40 m square drawn in mm is a 40 m square; a drawing in
# parsecs is refused naming its unit.
doc = ezdxf.new("R2010", units=4)
doc.modelspace().add_lwpolyline([(0, 0), (40000, 0), (40000, 40000), (0, 40000)], close=True,
                                dxfattribs={"layer": "sq", "elevation": 500000})
doc.saveas(os.path.join(run, "mm.dxf"))
doc = ezdxf.new("R2010", units=20)
doc.modelspace().add_lwpolyline([(0, 0), (1, 0), (1, 1)], close=True)
doc.saveas(os.path.join(run, "pc.dxf"))
result, probes = session.play(kovir, attributes, """set("Project/Polygons", "Import", "mm.dxf")
get("Project/Polygons/mm_sq", "ProjectedArea", $area)
set("Project/Polygons/mm_sq", "SelectedVertex", "3")
get("Project/Polygons/mm_sq", "CoordsOfSelectedVertex", $corner)
""" + probe_tail)
check("mm area", probes.get("area"), "1600")
check("mm corner", probes.get("corner"), "40 40 500")
if "drawn in millimetres ($INSUNITS 4)" not in result.stdout:
    failures.append("no word of the millimetres: " + result.stdout[-800:])
result, _ = session.play(kovir, attributes, 'set("Project/Polylines", "Import", "pc.dxf")\n')
if result.returncode == 0 or "$INSUNITS 20, parsecs" not in result.stdout:
    failures.append("parsecs not refused by name: " + result.stdout[-800:])

# Inches is what GDAL's DXF writer (ogr2ogr, QGIS) puts in every drawing,
# whatever its numbers are: an area at map coordinates stays there, and the
# unit is named.
doc = ezdxf.new("R2000", units=1)
doc.modelspace().add_lwpolyline([(2600100, 1200500), (2600200, 1200500), (2600200, 1200550),
                                 (2600100, 1200550)], close=True, dxfattribs={"layer": "gis"})
doc.saveas(os.path.join(run, "inch.dxf"))
result, probes = session.play(kovir, attributes, """set("Project/Polygons", "Import", "inch.dxf")
get("Project/Polygons/inch_gis", "ProjectedArea", $area)
set("Project/Polygons/inch_gis", "SelectedVertex", "1")
get("Project/Polygons/inch_gis", "CoordsOfSelectedVertex", $corner)
""" + probe_tail)
check("inches area", probes.get("area"), "5000")
check("inches corner", probes.get("corner"), "2600100 1200500 0")
if "says inches ($INSUNITS 1)" not in result.stdout:
    failures.append("no word of the inches: " + result.stdout[-800:])

# A closed square at 600 m: its last side comes back through the polyline
# set, and as a break line on a terrain at 520 m.
doc = ezdxf.new("R2000")
msp = doc.modelspace()
for p in [(0, 0), (100, 0), (100, 100), (0, 100)]:
    msp.add_point((p[0], p[1], 520))
doc.saveas(os.path.join(run, "ground.dxf"))
doc = ezdxf.new("R2000")
doc.modelspace().add_lwpolyline([(25, 25), (75, 25), (75, 75), (25, 75)], close=True,
                                dxfattribs={"layer": "sq", "elevation": 600})
doc.saveas(os.path.join(run, "ring.dxf"))
result, probes = session.play(kovir, attributes, """set("Project/Polylines", "ImportSet", "ring.dxf")
set("Project/Polylines/ring", "ExtractSelected", "")
get("Project/Polylines/sq", "NumVertices", $extracted)
set("Project/Polylines/sq", "SelectedVertex", "5")
get("Project/Polylines/sq", "CoordsOfSelectedVertex", $last)
set("Project/DHMs", "Import", "ground.dxf")
set("Project/DHMs/ground", "InsertBreakLines", "ring.dxf")
set("Project/DHMs/ground", "XActive", "25 50")
get("Project/DHMs/ground", "HActive", $west)
set("Project/DHMs/ground", "XActive", "75 50")
get("Project/DHMs/ground", "HActive", $east)
""" + probe_tail)
check("ring exit status", result.returncode, 0)
check("extracted ring vertices", probes.get("extracted"), "5")
check("extracted ring end", probes.get("last"), "25 25 600")
check("break line on the closing side", probes.get("west"), "600")
check("break line on a drawn side", probes.get("east"), "600")

# One layer name, two encodings: the same line id.
for version in ("R2000", "R2018"):
    doc = ezdxf.new(version)
    doc.modelspace().add_lwpolyline([(0, 0), (10, 0)], dxfattribs={"layer": "Anriss Fläche 1"})
    doc.saveas(os.path.join(run, f"l{version}.dxf"))
result, probes = session.play(kovir, attributes, """set("Project/Polylines", "Import", "lR2000.dxf")
set("Project/Polylines", "Import", "lR2018.dxf")
get("Project/Polylines", "GetComponentList", $ids)
set("Project/Polylines", "ImportSet", "lR2000.dxf")
set("Project/Polylines/lR2000", "Export", "back.dxf")
""" + probe_tail, keep_lists=("ids",))
ids = [i for i in probes.get("ids", "").split("%TQ_SEP%") if i]
suffixes = {i.split("_", 1)[1] for i in ids if "_" in i}
if len(ids) != 2 or len(suffixes) != 1:
    failures.append(f"layer ids differ between encodings: {ids}")
# The R12 file the set writes says its code page: ezdxf reads the name back.
if os.path.exists(os.path.join(run, "back.dxf")):
    back = ezdxf.readfile(os.path.join(run, "back.dxf"))
    check("layer written to R12", [e.dxf.layer for e in back.modelspace()], ["Anriss Fläche 1"])
else:
    failures.append("the set was not written: " + result.stdout[-800:])

if failures:
    print("\n".join(failures))
    print(f"(run directory kept: {run})")
    sys.exit(1)
shutil.rmtree(session.tmp)
print("DXF lines in world coordinates and metres: ok")
