#!/usr/bin/env python3
"""An export past the process's file-size limit: the write fails as on a full
disk (a message, exit status 1) instead of the signal killing the program,
the old file stays whole and no temporary file is left behind. A project
save past the limit leaves the previous save whole: every file as it was,
none of the new ones in place, and the project loads as it was saved.

Usage: file_size_limit.py <kovir> <attributes directory>
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import Kovir, report, workspace, write, write_macros  # noqa: E402

LIMIT = 8192  # bytes; the export below is about 40 KB


PROJECT_LIMIT = 16384  # bytes; the mesh's data file is about 180 KB


def project_save(kovir, attributes, tmp):
    """The failures of a save past the limit; [] when there are none."""
    run = os.path.join(tmp, "project")
    os.makedirs(run)
    mesh = "Project/DHMs/m"
    macros = {
        "make.macro": ['set("", "ProjectDir", "proj")',
                       'set("Project/DHMs", "CreateMesh", "m")',
                       'set("%s", "Nx", "60")' % mesh, 'set("%s", "Ny", "60")' % mesh,
                       'set("%s", "Inclination", "30")' % mesh,
                       'set("%s", "SetToPlane", "")' % mesh,
                       'set("Project/Labels", "Create", "lab")',
                       'set("", "SaveProject", "")'],
        "change.macro": ['set("", "LoadProject", "proj")',
                         'set("%s", "Inclination", "20")' % mesh,
                         'set("%s", "SetToPlane", "")' % mesh,
                         'set("Project/Labels", "Create", "lab2")',
                         'set("", "SaveProject", "")'],
        "load.macro": ['set("", "LoadProject", "proj")',
                       'set("%s", "MacroFileName", "mesh.txt")' % mesh,
                       'set("%s", "SaveAttributes", "")' % mesh],
    }
    write_macros(run, macros.items())
    play = Kovir(kovir, attributes, tmp, run).play

    def files():
        found = {}
        for top, _, names in os.walk(os.path.join(run, "proj")):
            for name in names:
                with open(os.path.join(top, name), "rb") as f:
                    found[os.path.relpath(os.path.join(top, name), run)] = f.read()
        return found

    failures = []
    made = play("make.macro")
    if made.returncode != 0:
        return ["the project was not made:\n" + made.stdout + made.stderr]
    before = files()
    changed = play("change.macro", limit=PROJECT_LIMIT)
    if changed.returncode != 1:
        failures.append("save past the limit: exit status %d, not 1" % changed.returncode)
    if "cannot save data of Viewer/Project/DHMs/m" not in changed.stdout:
        failures.append("save past the limit: no message naming the mesh")
    if "File too large" not in changed.stdout:
        failures.append("save past the limit: the system's reason is not named")
    after = files()
    for path in sorted(set(before) | set(after)):
        if path.endswith(".saving") or (path in after and path not in before):
            failures.append("save past the limit left %s" % path)
        elif path not in after:
            failures.append("save past the limit removed %s" % path)
        elif before[path] != after[path]:
            failures.append("save past the limit changed %s" % path)
    loaded = play("load.macro")
    if loaded.returncode != 0:
        failures.append("the previous save does not load: exit %d" % loaded.returncode)
    else:
        with open(os.path.join(run, "mesh.txt")) as f:
            if '"Inclination", "30")' not in f.read():
                failures.append("the loaded mesh is not the one saved before")
    if failures:
        failures.append("---- output of the save:\n" + changed.stdout + changed.stderr)
    return failures


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    with workspace("kovir_fsize_") as (tmp, run):
        n = 70
        with open(os.path.join(run, "hill.asc"), "w") as f:
            f.write("ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 5\n"
                    "NODATA_value -9999\n" % (n, n))
            for j in range(n):
                f.write(" ".join("%.2f" % (1000 + 0.5 * i + 0.25 * j) for i in range(n)) + "\n")
        write(run, "old.asc", "old\n")
        write(run, "case.macro", 'set("Project/DHMs", "Import", "hill.asc")\n'
                                 'set("Project/DHMs/hill_simulation", "Export", "old.asc")\n')
        done = Kovir(kovir, attributes, tmp, run).play("case.macro", limit=LIMIT)
        failures = []
        if done.returncode != 1:
            failures.append("exit status %d, not 1" % done.returncode)
        if "cannot write file 'old.asc'" not in done.stdout:
            failures.append("no message naming the file")
        if "File too large" not in done.stdout:
            failures.append("no reason of the system")
        with open(os.path.join(run, "old.asc")) as f:
            if f.read() != "old\n":
                failures.append("old.asc was changed")
        left = sorted(name for name in os.listdir(run) if name.endswith(".tmp"))
        if left:
            failures.append("temporary files left: %s" % left)
        failures += project_save(kovir, attributes, tmp)
        return report(failures, "---- output:\n" + done.stdout + done.stderr)


if __name__ == "__main__":
    sys.exit(main())
