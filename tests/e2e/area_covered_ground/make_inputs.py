#!/usr/bin/python3
"""Makes this case's inputs the way a user would (GDAL, ezdxf) and prints
the figures the case checks, computed here with numpy; run once, the
outputs are kept with the case. A 200 x 200 m terrain at national-grid
coordinates: a 30 degree slope above y0 + 100 (a vertex row, so every cell
is plane), flat below. Release areas as LWPOLYLINEs, one per layer: a
pentagram (R 40) on the flat, a circle traced twice (R 30) on the flat, a
rectangle across the slope break drawn both ways, and one 62 % off the
terrain."""
import math

import ezdxf
import numpy as np
from osgeo import gdal

h = 5.0
x0, y0 = 2600000.0, 1200000.0
tan30 = math.tan(math.radians(30))
nx = ny = 41
ys = y0 + h * np.arange(ny)[::-1]
z = 800 + np.where(ys > y0 + 100, (ys - (y0 + 100)) * tan30, 0.0)
tif = gdal.GetDriverByName("MEM").Create("", nx, ny, 1, gdal.GDT_Float64)
tif.SetGeoTransform((x0 - h / 2, h, 0, y0 + (ny - 1) * h + h / 2, 0, -h))
tif.GetRasterBand(1).WriteArray(np.repeat(z[:, None], nx, axis=1))
gdal.Translate("terrain.asc", tif, format="AAIGrid")

doc = ezdxf.new("R2010")
msp = doc.modelspace()


def add(layer, points):
    doc.layers.add(layer)
    msp.add_lwpolyline(points, close=True, dxfattribs={"layer": layer})


cx, cy = x0 + 60, y0 + 50
star = [(cx + 40 * math.cos(math.radians(90 + 144 * k)), cy + 40 * math.sin(math.radians(90 + 144 * k)))
        for k in range(5)]
add("star", star)
circle = [(x0 + 140 + 30 * math.cos(2 * math.pi * k / 72), y0 + 50 + 30 * math.sin(2 * math.pi * k / 72))
          for k in range(72)]
add("twice", circle + circle)
rect = [(x0 + 40, y0 + 80), (x0 + 160, y0 + 80), (x0 + 160, y0 + 137), (x0 + 40, y0 + 137)]
add("across", rect)
add("reversed", rect[::-1])
off = [(x0 - 124, y0 + 150), (x0 + 76, y0 + 150), (x0 + 76, y0 + 190), (x0 - 124, y0 + 190)]
add("off", off)
doc.saveas("areas.dxf")


def shoelace(p):
    p = np.asarray(p)
    return 0.5 * abs(np.dot(p[:, 0], np.roll(p[:, 1], -1)) - np.dot(p[:, 1], np.roll(p[:, 0], -1)))


# The pentagram's ground with its centre: its outer outline of 10 points.
r_in = 40 * math.cos(math.radians(72)) / math.cos(math.radians(36))
outer = []
for k in range(5):
    a = math.radians(90 + 72 * k)
    outer.append((cx + 40 * math.cos(a), cy + 40 * math.sin(a)))
    outer.append((cx + r_in * math.cos(a + math.radians(36)), cy + r_in * math.sin(a + math.radians(36))))
print("star", shoelace(outer))
print("twice", shoelace(circle))
# Across the break: 20 m of plan depth on the flat, 37 m on the slope.
print("across plan", 120 * 57, "true", 120 * 20 + 120 * 37 / math.cos(math.radians(30)))
# Off the terrain: its vertices (the grid's points) reach from x0 to x0 + 200.
print("off plan on mesh", 76 * 40, "true", 76 * 40 / math.cos(math.radians(30)))
