#!/usr/bin/env python3
"""Many paths on a large terrain fit in memory. Under an address-space limit
(ulimit -v) far below what every simulation's result fields would take
(about 62 bytes a terrain cell each), a process sets up a few hundred
simulations on a 2.5 km terrain of 5 m cells and saves the project; a
second process loads that project and runs one of them, and a third plays
the start macro the program writes for a batch line of another. All end
with status 0 and no abort; a result getter of a simulation only set up
answers what the set-up gives (its released snow), and the runs' results
are there. A batch line sets up its own path only (once at load, once for
its run), so a job array of many lines costs each line the same whatever
the number of paths.

Usage: many_paths_memory.py <kovir> <attributes directory>
"""
import os
import resource
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import Kovir, report, workspace, write  # noqa: E402

PATHS = 200
CELLS = 500          # per side: 2.5 km at 5 m
CELL = 5.0
# The terrain and its mesh take some 100 MB; the fields of 300 simulations
# would take 200 x 15.6 MB.
LIMIT = 768 * 1024 * 1024


def terrain(run):
    """A 30 degree slope as an ESRI grid of (CELLS + 1)^2 points."""
    n = CELLS + 1
    row = " ".join("%.2f" % (2000 - 0.577 * i * CELL) for i in range(n)) + "\n"
    with open(os.path.join(run, "slope.asc"), "w") as f:
        f.write("ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize %g\n"
                "NODATA_value -9999\n" % (n, n, CELL))
        f.write(row * n)


def set_up_macro():
    lines = ['set("", "ProjectDir", "proj")',
             'set("Project/DHMs", "Import", "slope.asc")',
             'set("Project/ReleaseAreas", "LoadRelFile", "rel.rel")']
    for k in range(PATHS):
        s = "Project/Simulations/s%d" % k
        lines += ['set("Project/Simulations", "CreateSimulation", "s%d")' % k,
                  'set("%s/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/rel_0001")' % s]
    # The batch line's path runs briefly.
    lines.append('set("Project/Simulations/s9", "EndTime", "0.5")')
    lines.append('set("", "SaveProject", "")')
    lines.append('set("Project/Simulations", "WriteStartMacroAndBat", "proj/Project/Simulations/s9")')
    return "\n".join(lines) + "\n"


def tell_script(steps):
    """A script that prints the flow depth and peak flow depth maxima of
    simulation s7 after steps (macro lines)."""
    out = ["void main() {", "  char text[200];"] + ["  " + s + ";" for s in steps]
    for attr, field in (("release", "FlowDepth"), ("peak", "PeakFlowDepth")):
        out += ['  get("Project/Simulations/s7/%s", "Max", text);' % field,
                '  message(text, "%s max");' % attr]
    return "\n".join(out + ["}"]) + "\n"


def play(program, name):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
    return subprocess.run(program.command(name), cwd=program.run, env=program.env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=600, preexec_fn=limit)


def answer(text, label):
    """The text a script's message(text, label) printed, or None."""
    for line in text.splitlines():
        if line.endswith("\t(%s)" % label):
            return line[:-len("\t(%s)" % label)]
    return None


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    failures = []
    outputs = []
    with workspace("kovir_many_paths_") as (tmp, run):
        terrain(run)
        write(run, "rel.rel", "1 1 0\n4\n100 2300\n200 2300\n200 2400\n100 2400\n")
        program = Kovir(kovir, attributes, tmp, run)

        write(run, "setup.macro", set_up_macro() +
              'set("", "ExecMacro", "tell_setup.cint")\n')
        write(run, "tell_setup.cint", tell_script([]))
        setup = play(program, "setup.macro")
        said = setup.stdout + setup.stderr
        outputs.append("---- set-up of %d paths:\n%s" % (PATHS, said[-3000:]))
        if setup.returncode != 0:
            failures.append("set-up: exit status %d, not 0" % setup.returncode)
        if "bad_alloc" in said or "not enough memory" in said:
            failures.append("set-up: memory ran out")
        last = os.path.join(run, "proj", "Project", "Simulations", "s%d" % (PATHS - 1))
        if not os.path.isdir(last):
            failures.append("set-up: the project was not saved whole")
        # A set-up makes no particle before a run: its fields answer 0 when
        # read, as they did when they were held from the set-up on.
        for label in ("release max", "peak max"):
            if answer(said, label) != "0":
                failures.append("set-up: %s answers %r, not 0" % (label, answer(said, label)))

        # A batch line: the whole project loaded, one path run.
        write(run, "line.macro", 'set("", "ExecMacro", "line.cint")\n')
        write(run, "line.cint", tell_script([
            'set("", "LoadProject", "proj")',
            'set("Project/Simulations/s7", "EndTime", "0.5")',
            'set("Project/Simulations/s7", "Run", "")']))
        line = play(program, "line.macro")
        said = line.stdout + line.stderr
        outputs.append("---- batch line:\n" + said[-3000:])
        if line.returncode != 0:
            failures.append("batch line: exit status %d, not 0" % line.returncode)
        if "bad_alloc" in said or "not enough memory" in said:
            failures.append("batch line: memory ran out")
        peak = answer(said, "peak max")
        try:
            ran = float(peak) > 0
        except (TypeError, ValueError):
            ran = False
        if not ran:
            failures.append("batch line: the run's peak flow depth answers %r" % peak)
        status = os.path.join(run, "proj", "Project", "Simulations", "s7", ".simulation_status")
        if not os.path.exists(status) or open(status).read().strip() != "finished":
            failures.append("batch line: s7 did not finish")

        # A batch line as the program writes it: its own path, not the others.
        line = play(program, os.path.join("proj", "Project", "Simulations", "s9", "start.macro"))
        said = line.stdout + line.stderr
        outputs.append("---- start macro of s9:\n" + said[-3000:])
        if line.returncode != 0:
            failures.append("start macro: exit status %d, not 0" % line.returncode)
        setups = said.count("computing release depths in cells...")
        if setups > 2:
            failures.append("start macro: %d set-ups for one path of %d" % (setups, PATHS))
        status = os.path.join(run, "proj", "Project", "Simulations", "s9", ".simulation_status")
        if not os.path.exists(status) or open(status).read().strip() != "finished":
            failures.append("start macro: s9 did not finish")
        return report(failures, *outputs)


if __name__ == "__main__":
    sys.exit(main())
