#!/usr/bin/env python3
"""A result field of a run on a grid terrain, exported with the automatic
extent at the terrain's cell size, overlays the terrain cell for cell: the
same size, origin and cell size as GDAL reads them from the terrain file
(map coordinates, corner registration, no NODATA line), and a value where
the snow went. Also at twice the cell size: the same origin, every second
point.

Usage: export_lattice.py <kovir> <attributes directory>
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import SKIP, Kovir, report, workspace, write  # noqa: E402

X0, Y0, CELL, NX, NY = 2600000.0, 1200000.0, 5.0, 61, 40


def gdal(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=60)


def geometry(path):
    info = json.loads(gdal("gdalinfo", "-json", path).stdout)
    return info["size"], [round(v, 6) for v in info["geoTransform"]]


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    try:
        gdal("gdalinfo", "--version")
    except OSError:
        print("gdalinfo not found")
        return SKIP
    failures = []
    with workspace("kovir_lattice_") as (tmp, run):
        with open(os.path.join(run, "slope.asc"), "w") as f:
            f.write("ncols %d\nnrows %d\nxllcorner %.1f\nyllcorner %.1f\ncellsize %g\n"
                    % (NX, NY, X0, Y0, CELL))
            for j in range(NY):
                f.write(" ".join("%.2f" % (1500 - 0.6 * i * CELL) for i in range(NX)) + "\n")
        x, y = X0 + 30, Y0 + 80
        write(run, "rel.rel", "1 200 0\n4\n%.1f %.1f\n%.1f %.1f\n%.1f %.1f\n%.1f %.1f\n"
              % (x, y, x + 40, y, x + 40, y + 40, x, y + 40))
        s = "Project/Simulations/s"
        write(run, "case.macro", "\n".join([
            'set("", "ProjectDir", "proj")',
            'set("Project/DHMs", "Import", "slope.asc")',
            'set("Project/ReleaseAreas", "LoadRelFile", "rel.rel")',
            'set("Project/Simulations", "CreateSimulation", "s")',
            'set("%s/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/rel_0001")' % s,
            'set("%s", "Mesh", "../../DHMs/slope_simulation")' % s,
            'set("%s", "EndTime", "4")' % s,
            'set("", "SaveProject", "")',
            'set("%s", "Run", "")' % s,
            'set("%s/PeakFlowDepth", "ExportRasterSize", "5")' % s,
            'set("%s/PeakFlowDepth", "ExportFieldRasterAscii", "peak.asc")' % s,
            'set("%s/PeakFlowDepth", "ExportRasterSize", "10")' % s,
            'set("%s/PeakFlowDepth", "ExportFieldRasterAscii", "peak10.asc")' % s]) + "\n")
        done = Kovir(kovir, attributes, tmp, run).play("case.macro")
        if done.returncode != 0:
            return report(["the run or the export failed"], done.stdout + done.stderr)
        terrain, peak = geometry(os.path.join(run, "slope.asc")), geometry(os.path.join(run, "peak.asc"))
        if peak != terrain:
            failures.append("the export's lattice %s is not the terrain's %s" % (peak, terrain))
        coarse = geometry(os.path.join(run, "peak10.asc"))
        want = ([(NX + 1) // 2, (NY + 1) // 2],
                [X0 + CELL / 2 - 5, 10.0, 0.0, Y0 + CELL / 2 + 10 * ((NY + 1) // 2) - 5, 0.0, -10.0])
        want = (want[0], [round(v, 6) for v in want[1]])
        if coarse != want:
            failures.append("at twice the cell size: %s, not %s" % (coarse, want))
        # Where the release lay there is snow; the far corner cell exists.
        here = gdal("gdallocationinfo", "-valonly", "-geoloc", os.path.join(run, "peak.asc"),
                    str(x + 20), str(y + 20)).stdout.strip()
        if not here or float(here) <= 0:
            failures.append("no peak depth under the release: %r" % here)
        corner = gdal("gdallocationinfo", "-valonly", "-geoloc", os.path.join(run, "peak.asc"),
                      str(X0 + NX * CELL - 1), str(Y0 + NY * CELL - 1)).stdout.strip()
        if corner != "0":
            failures.append("the north-east cell reads %r, not 0" % corner)
        return report(failures, done.stdout)


if __name__ == "__main__":
    sys.exit(main())
