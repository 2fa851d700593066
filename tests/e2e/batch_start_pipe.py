#!/usr/bin/env python3
"""A batch start read through a pipe, as in "kovir -offscreen start.macro |
cat": the starter's output ends when the starter does, while the batch it
started still runs; the batch shell writes to the project's batch.log, not
to the starter's output. The batch is then interrupted and waited for (its
own batch file removes itself at its end), so nothing is left running.

Usage: batch_start_pipe.py <kovir> <attributes directory>
"""
import glob
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import Kovir, report, sloped_project, wait_for, workspace, write  # noqa: E402,E501

MAKE = sloped_project("proj", 100000, 1000) + \
    'set("Project/Simulations", "StartActive", "")\n'


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    failures = []
    with workspace("kovir_pipe_") as (tmp, run):
        write(run, "rel.rel", "1 200 0\n4\n10 10\n30 10\n30 30\n10 30\n")
        write(run, "start.macro", MAKE)
        program = Kovir(kovir, attributes, tmp, run)
        sims = os.path.join(run, "proj", "Project", "Simulations")
        starter = program.start("start.macro", stdin=subprocess.DEVNULL)
        # The whole output, to its end: the end comes when the starter's
        # last holder of the pipe is gone.
        said = starter.stdout.read()
        code = starter.wait(timeout=120)
        batches = glob.glob(os.path.join(sims, "batch.bat.*.bat"))
        if code != 0:
            failures.append("the batch start ended with status %d" % code)
        if not batches:
            failures.append("no batch was running when the starter's output ended")
        status = os.path.join(sims, "s", ".simulation_status")
        # Interrupt the run the batch makes and wait for the batch to end.
        wait_for(lambda: os.path.exists(status) and open(status).read().strip() == "running")
        write(run, "stop.macro", 'set("", "LoadProject", "proj")\n'
                                 'set("Project/Simulations/s", "Interrupt", "")\n')
        stopped = program.play("stop.macro")
        if stopped.returncode != 0:
            failures.append("the interrupt failed:\n" + stopped.stdout + stopped.stderr)
        if not wait_for(lambda: not glob.glob(os.path.join(sims, "batch.bat.*.bat"))):
            failures.append("the batch did not end after the interrupt")
        if not os.path.exists(os.path.join(sims, "batch.log")):
            failures.append("the batch shell has no log of its own")
        return report(failures, "---- starter's output:\n" + said)


if __name__ == "__main__":
    sys.exit(main())
