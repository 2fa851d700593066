#!/usr/bin/env python3
"""A save killed while it puts its files in place: killed before each of its
renames in turn, the project still loads whole, and the simulation's group
holds the areas of the old save or of the new one. The kill comes from
strace's fault injection, at the rename itself; without strace (or where
the process may not be traced) the test is skipped.

Usage: save_killed.py <kovir> <attributes directory>
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import CHANGE, MAKE, SKIP, Kovir, area, made_and_traced, report, tell, \
    workspace, write, write_macros, write_script  # noqa: E402

TELL = tell(("Project/Simulations/s/ReleaseAreas", "GetComponentList", "group"))
OLD = "rel_0001%TQ_SEP%"
NEW = OLD + "rel2_0001%TQ_SEP%"


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    strace = shutil.which("strace")
    if not strace:
        print("no strace: skipped")
        return SKIP
    with workspace("kovir_killed_") as (tmp, run):
        for name, x in (("rel.rel", 10), ("rel2.rel", 50)):
            write(run, name, area(x))
        write_macros(run, (("make.macro", MAKE), ("change.macro", CHANGE)))
        write_script(run, "tell", TELL, "load.macro")
        play = Kovir(kovir, attributes, tmp, run).play

        status, saved, renames = made_and_traced(play, strace, tmp, run)
        if status is not None:
            return status
        # The renames of the areas and of the group that names them;
        # the others add nothing but time.
        kills = [i + 1 for i, line in enumerate(renames)
                 if "ReleaseAreas" in line]
        failures = []
        for when in kills:
            shutil.rmtree(os.path.join(run, "proj"))
            shutil.copytree(saved, os.path.join(run, "proj"))
            killed = play("change.macro", [strace, "-f", "-qq", "-e", "trace=rename", "-e",
                                           "inject=rename:signal=SIGKILL:when=%d" % when])
            if killed.returncode == 0:
                failures.append("kill at rename %d: the save was not killed" % when)
            loaded = play("load.macro")
            if loaded.returncode != 0 or "\n\t(load status)" not in loaded.stdout:
                failures.append("kill at rename %d: the project does not load:\n%s" %
                                (when, loaded.stdout[-1500:]))
            elif not any(OLD + "\t(group)" == line or NEW + "\t(group)" == line
                         for line in loaded.stdout.splitlines()):
                failures.append("kill at rename %d: the group is neither the old one nor "
                                "the new one:\n%s" % (when, loaded.stdout[-800:]))
        return report(failures)


if __name__ == "__main__":
    sys.exit(main())
