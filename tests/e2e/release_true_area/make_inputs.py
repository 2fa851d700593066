#!/usr/bin/python3
"""Makes this case's inputs the way a user would (GDAL, ezdxf); run once,
the outputs are kept with the case. A 300 x 400 m slope of 38 degrees above
a flat runout at map coordinates, a release-depth raster of 1 m over the
cell centres of the first release area, and the two release areas as
LWPOLYLINEs of a DXF drawing with its HEADER section."""
import math

import ezdxf
import numpy as np
from osgeo import gdal

h = 5.0
x0, y0 = 600000.0, 150000.0
slope = math.tan(math.radians(38))


def write(name, values, left, top):
    rows, cols = values.shape
    tif = gdal.GetDriverByName("MEM").Create("", cols, rows, 1, gdal.GDT_Float64)
    tif.SetGeoTransform((left, h, 0, top, 0, -h))
    tif.GetRasterBand(1).WriteArray(values)
    gdal.Translate(name, tif, format="AAIGrid")


# Terrain: vertices every 5 m from (x0, y0); falling southwards to y0 + 150.
nx, ny = 61, 81
ys = y0 + h * np.arange(ny)[::-1]
z = 1000 + np.where(ys > y0 + 150, (ys - (y0 + 150)) * slope, 0.0)
write("valley.asc", np.repeat(z[:, None], nx, axis=1), x0 - h / 2, y0 + (ny - 1) * h + h / 2)

# Release depth: vertices at the terrain's cell centres, 1 m inside area 1.
cx = x0 + h / 2 + h * np.arange(nx - 1)
cy = y0 + h / 2 + h * np.arange(ny - 1)[::-1]
inside = ((cx[None, :] > x0 + 75) & (cx[None, :] < x0 + 225) &
          (cy[:, None] > y0 + 250) & (cy[:, None] < y0 + 350))
write("depth.asc", np.where(inside, 1.0, 0.0), x0, y0 + (ny - 1) * h)

doc = ezdxf.new("R2010")
msp = doc.modelspace()
# Area 1: 150 x 100 m plan; area 2: 60 x 50 m plan, both on the slope.
msp.add_lwpolyline([(x0 + 75, y0 + 250), (x0 + 225, y0 + 250), (x0 + 225, y0 + 350),
                    (x0 + 75, y0 + 350)], close=True)
msp.add_lwpolyline([(x0 + 100, y0 + 180), (x0 + 160, y0 + 180), (x0 + 160, y0 + 230),
                    (x0 + 100, y0 + 230)], close=True)
doc.saveas("release.dxf")
