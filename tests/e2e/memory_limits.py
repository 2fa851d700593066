#!/usr/bin/env python3
"""Memory that runs out is an error, not an abort. Under an address-space
limit (ulimit -v), a release that asks for more particles than the memory
can hold (25 million, under the particle cap) is refused before any step
with a message naming the count and the memory, exit status 1, no signal,
no "running" or "finished" status and no stored step; the same release at
a count that fits runs.

Usage: memory_limits.py <kovir> <attributes directory>
"""
import os
import re
import resource
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import Kovir, report, workspace, write  # noqa: E402

LIMIT = 1536 * 1024 * 1024  # bytes of address space; 25 million particles need about 4 GB


def terrain(run, n=101, cell=1.0):
    """A 30 degree slope of n x n points, cell metres apart, as an ESRI grid."""
    with open(os.path.join(run, "slope.asc"), "w") as f:
        f.write("ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize %g\n"
                "NODATA_value -9999\n" % (n, n, cell))
        for j in range(n):
            f.write(" ".join("%.3f" % (1000 - 0.577 * i * cell) for i in range(n)) + "\n")


def macro(per_cell, project):
    s = "Project/Simulations/s"
    return "\n".join([
        'set("", "ProjectDir", "%s")' % project,
        'set("Project/DHMs", "Import", "slope.asc")',
        'set("Project/ReleaseAreas", "LoadRelFile", "rel.rel")',
        'set("Project/Simulations", "CreateSimulation", "s")',
        'set("%s/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/rel_0001")' % s,
        'set("%s", "MassPerParticleDeterminationMethod", "particles per cell")' % s,
        'set("%s", "NumParticlesPerCell", "%d")' % (s, per_cell),
        'set("%s", "Mesh", "../../DHMs/slope")' % s,
        'set("%s", "EndTime", "0.2")' % s,
        'set("", "SaveProject", "")',
        'set("%s", "Run", "")' % s]) + "\n"


def play_limited(program, name):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
    return subprocess.run(program.command(name), cwd=program.run, env=program.env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=300, preexec_fn=limit)


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    failures = []
    outputs = []
    with workspace("kovir_memory_") as (tmp, run):
        terrain(run)
        write(run, "rel.rel", "1 200 0\n4\n2 2\n98 2\n98 98\n2 98\n")
        program = Kovir(kovir, attributes, tmp, run)
        simdir = os.path.join(run, "many", "Project", "Simulations", "s")

        write(run, "many.macro", macro(2500, "many"))
        many = play_limited(program, "many.macro")
        said = many.stdout + many.stderr
        outputs.append("---- 2500 per cell:\n" + said)
        if many.returncode != 1:
            failures.append("too many particles: exit status %d, not 1" % many.returncode)
        if "terminate called" in said or "bad_alloc" in said:
            failures.append("too many particles: the program aborted")
        if not re.search(r"not enough memory (for|to run) \d{8} particles \(about \d+ MB", said):
            failures.append("too many particles: no message naming the count and the memory")
        status_file = os.path.join(simdir, ".simulation_status")
        status = open(status_file).read().strip() if os.path.exists(status_file) else ""
        if status in ("running", "finished"):
            failures.append("too many particles: status %r" % status)
        steps = [n for n in os.listdir(simdir) if n.endswith(".TimeStep")] \
            if os.path.isdir(simdir) else []
        if steps:
            failures.append("too many particles: steps stored: %s" % steps)

        write(run, "few.macro", macro(4, "few"))
        few = play_limited(program, "few.macro")
        outputs.append("---- 4 per cell:\n" + few.stdout + few.stderr)
        status_file = os.path.join(run, "few", "Project", "Simulations", "s", ".simulation_status")
        if few.returncode != 0 or open(status_file).read().strip() != "finished":
            failures.append("a release that fits did not run: exit %d" % few.returncode)
        return report(failures, *outputs)


if __name__ == "__main__":
    sys.exit(main())
