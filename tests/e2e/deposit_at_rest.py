#!/usr/bin/env python3
"""A shallow avalanche that has come to rest stays where it stopped: 0.3 m of
snow down a 30 degree slope onto a parabola and a flat runout, at the
default particle size and step, on a terrain in map coordinates. The 1 kPa
reach after 300 s is that after 200 s, and the deposit's centre moves no
more than a few metres in between (deep deposits once took the passive
coefficient from their resting noise and surged 15-20 m further, with
peaks up to 2.5 kPa, depending on where the map put the terrain).
Only at the default particle size: kovirAT holds nothing steeper than 17
degrees at rest and about 9 in motion, so a film of snow drains down the
30 degree slope for as long as a run goes on, and finer particles (which
resolve the film) show it setting the back of the deposit on the parabola
going again; that motion converges with the particle size and the step, so
it is the law's answer, not a deposit that fails to rest.

Usage: deposit_at_rest.py <kovir> <attributes directory>
"""
import math
import os
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import Kovir, report, workspace, write  # noqa: E402

CELL, NX, NY = 5.0, 241, 41


def height(x):
    s = math.tan(math.radians(30))
    if x < 400:
        return s * (400 - x) + 100 * s
    if x < 600:
        return 0.5 * s * (600 - x) ** 2 / 200
    return 0.0


def grid(path):
    with open(path) as f:
        lines = f.read().split("\n")
    head = {l.split()[0].lower(): float(l.split()[1]) for l in lines[:6]}
    return head, [[float(v) for v in l.split()] for l in lines[6:] if l.strip()]


def measure(run, name, x0):
    head, peak = grid(os.path.join(run, name + "_ppr.asc"))
    _, depth = grid(os.path.join(run, name + "_fd.asc"))
    cs = head["cellsize"]
    left = (head["xllcenter"] if "xllcenter" in head else head["xllcorner"] + cs / 2) - x0
    reach = max((left + j * cs for r in peak for j, v in enumerate(r) if v >= 1.0), default=0)
    total = sum(v for r in depth for v in r if v > 0)
    centre = sum((left + j * cs) * v for r in depth for j, v in enumerate(r) if v > 0) / total
    return reach, centre


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    failures, out = [], ""
    # A map origin where the deposit was set moving again.
    for x0, y0 in ((500000.0, 250000.0),):
        with workspace("kovir_deposit_") as (tmp, run):
            with open(os.path.join(run, "slope.asc"), "w") as f:
                f.write("ncols %d\nnrows %d\nxllcorner %.1f\nyllcorner %.1f\ncellsize %g\n"
                        % (NX, NY, x0 - CELL / 2, y0 - CELL / 2, CELL))
                row = " ".join("%.6f" % height(i * CELL) for i in range(NX))
                f.write("\n".join(row for _ in range(NY)) + "\n")
            x, y = x0 + 60, y0 + 60
            write(run, "rel.rel", "0.3 200 0\n4\n%.1f %.1f\n%.1f %.1f\n%.1f %.1f\n%.1f %.1f\n"
                  % (x, y, x + 100, y, x + 100, y + 80, x, y + 80))
            s = "Project/Simulations/s"
            lines = [
                'set("", "ProjectDir", "proj")',
                'set("Project/DHMs", "SimulationDefaultCellSize", "5")',
                'set("Project/DHMs", "Import", "slope.asc")',
                'set("Project/ReleaseAreas", "LoadRelFile", "rel.rel")',
                'set("Project/Simulations", "CreateSimulation", "s")',
                'set("%s/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/rel_0001")' % s,
                'set("%s", "Mesh", "../../DHMs/slope_simulation")' % s,
                'set("%s", "FrictionType", "kovirAT")' % s,
                'set("%s", "DeltaOut", "100")' % s,
                'set("%s", "EndTime", "200")' % s,
                'set("%s", "Run", "")' % s]
            for name in ("t200", "t300"):
                if name == "t300":
                    lines += ['set("%s", "EndTime", "300")' % s, 'set("%s", "Continue", "")' % s]
                for field, tag in (("DynamicPeakPressure", "ppr"), ("FlowDepth", "fd")):
                    lines += ['set("%s/%s", "ExportRasterSize", "5")' % (s, field),
                              'set("%s/%s", "ExportFieldRasterAscii", "%s_%s.asc")'
                              % (s, field, name, tag)]
            write(run, "case.macro", "\n".join(lines) + "\n")
            done = Kovir(kovir, attributes, tmp, run).play("case.macro")
            out += done.stdout + done.stderr
            if done.returncode != 0:
                failures.append("the run at %g %g failed" % (x0, y0))
                continue
            (reach0, centre0), (reach1, centre1) = measure(run, "t200", x0), measure(run, "t300", x0)
            print("at %g %g: 1 kPa reach %g -> %g m, centre %.1f -> %.1f m"
                  % (x0, y0, reach0, reach1, centre0, centre1))
            if reach1 != reach0:
                failures.append("at %g %g the 1 kPa reach went from %g to %g m after 200 s"
                                % (x0, y0, reach0, reach1))
            if abs(centre1 - centre0) > 8:
                failures.append("at %g %g the deposit's centre moved %.1f m after 200 s"
                                % (x0, y0, centre1 - centre0))
    return report(failures, out[-4000:])


if __name__ == "__main__":
    sys.exit(main())
