#!/usr/bin/python3
"""Makes this case's inputs the way a user would (GDAL, ezdxf); run once,
the outputs are kept with the case. A 100 x 100 m slope of 30 degrees at
national-grid coordinates, a release-depth raster over it, three dam lines
on one layer and a road on its own, and a release area."""
import math

import ezdxf
import numpy as np
from osgeo import gdal

h = 5.0
x0, y0 = 600000.0, 200000.0
n = 21
ys = y0 + h * np.arange(n)[::-1]
z = 1000 + (ys - y0) * math.tan(math.radians(30))


def write(name, values):
    tif = gdal.GetDriverByName("MEM").Create("", n, n, 1, gdal.GDT_Float64)
    tif.SetGeoTransform((x0 - h / 2, h, 0, y0 + (n - 1) * h + h / 2, 0, -h))
    tif.GetRasterBand(1).WriteArray(values)
    gdal.Translate(name, tif, format="AAIGrid")


write("slope.asc", np.repeat(z[:, None], n, axis=1))
write("depth.asc", np.full((n, n), 1.5))

doc = ezdxf.new("R2010")
msp = doc.modelspace()
doc.layers.add("dams")
doc.layers.add("road")
for k in range(3):
    msp.add_lwpolyline([(x0 + 10 + 20 * k, y0 + 20), (x0 + 25 + 20 * k, y0 + 20)],
                       dxfattribs={"layer": "dams"})
msp.add_lwpolyline([(x0 + 50, y0 + 95), (x0 + 50, y0 + 5)], dxfattribs={"layer": "road"})
doc.saveas("lines.dxf")

doc = ezdxf.new("R2010")
msp = doc.modelspace()
msp.add_lwpolyline([(x0 + 30, y0 + 60), (x0 + 70, y0 + 60), (x0 + 70, y0 + 85), (x0 + 30, y0 + 85)],
                   close=True)
doc.saveas("release.dxf")
