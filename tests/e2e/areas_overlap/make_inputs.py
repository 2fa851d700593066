#!/usr/bin/python3
"""Makes this case's inputs; run once, the outputs are kept with the case.
A plane rising 0.5 m per metre eastwards, 81 x 81 cells of 5 m (vertices
from 0 to 405 m), and release and entrainment areas as polygon files: area
A from x 100 to 200 and areas B from x b to 300, all from y 100 to 300, and
a ring inside a ring."""
n, h = 82, 5.0
with open("plane.asc", "w") as f:
    f.write(f"ncols {n}\nnrows {n}\nxllcorner {-h / 2}\nyllcorner {-h / 2}\ncellsize {h}\n"
            "NODATA_value -9999\n")
    for row in range(n):
        f.write(" ".join(f"{0.5 * h * col:g}" for col in range(n)) + "\n")


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def write(name, areas):
    with open(name, "w") as f:
        for area, depth, density, points in areas:
            f.write(f"name={area};d0={depth};rho={density};\n{len(points)}\n")
            for x, y in points:
                f.write(f"{x:g} {y:g} 0\n")


write("release.nxyz", [
    ("A", 1, 200, rect(100, 100, 200, 300)),
    ("B1975", 1, 200, rect(197.5, 100, 300, 300)),
    ("B1825", 1, 200, rect(182.5, 100, 300, 300)),
    ("B196", 1, 200, rect(196, 100, 300, 300)),
    ("outer", 1, 200, rect(100, 100, 300, 300)),
    ("inner", 1, 200, rect(150, 150, 250, 250)),
    ("inner96", 1, 200, rect(152, 152, 248, 248)),
])
write("entrainment.nxyz", [
    ("EA", 0.5, 100, rect(100, 100, 200, 300)),
    ("EB", 0.5, 100, rect(182.5, 100, 300, 300)),
])
