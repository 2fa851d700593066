#!/usr/bin/env python3
"""Two processes saving one project, one of them in a pid namespace of its
own (a container) where available.

1. B loads the project; A lengthens the mesh and saves; B changes its
   simulation and saves. The mesh on disc stays A's, whole (its attribute
   file beside its data block), and B's change is there too.
2. While another process saves the project (it holds the project's save
   lock), a save waits for it before it writes anything, and then saves.

Usage: save_together.py <kovir> <attributes directory>
"""
import fcntl
import os
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import MAKE, Kovir, area, container, read_until, report, tell, workspace, \
    write, write_macros, write_script  # noqa: E402

LENGTHEN = ['set("", "LoadProject", "proj")',
            'set("Project/DHMs/m", "Length", "400")',
            'set("Project/DHMs/m", "SetToPlane", "")',
            'set("", "SaveProject", "")']
# Loads, says so, waits until its standard input has a line, then saves a
# change of its own.
LATE = """void main() {
  set("", "LoadProject", "proj");
  message("loaded", "late");
  system("head -n 1 >/dev/null");
  set("Project/Simulations/s", "EndTime", "9");
  set("", "SaveProject", "");
}
"""
SAVE = ['set("", "LoadProject", "proj")',
        'set("Project/Simulations/s", "EndTime", "11")',
        'set("", "SaveProject", "")']
TELL = tell(("Project/DHMs/m", "Length", "length"),
            ("Project/Simulations/s", "EndTime", "end time"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    other = container()
    with workspace("kovir_together_") as (tmp, run):
        write(run, "rel.rel", area(10))
        write_macros(run, (("make.macro", MAKE), ("lengthen.macro", LENGTHEN),
                           ("save.macro", SAVE)))
        for name, text in (("late", LATE), ("tell", TELL)):
            write_script(run, name, text)
        program = Kovir(kovir, attributes, tmp, run)
        start, play = program.start, program.play

        if play("make.macro").returncode != 0:
            print("the project was not made")
            return 1
        failures = []
        mesh = os.path.join(run, "proj/Project/DHMs/m")

        # 1. An older copy of an unchanged mesh never goes over a newer save.
        late = start("late.macro", other)
        read_until(late.stdout, lambda line: line.startswith("loaded\t(late)"))
        lengthened = play("lengthen.macro")
        if lengthened.returncode != 0:
            failures.append("the mesh was not lengthened:\n" + lengthened.stdout[-1500:])
        newer = (read(os.path.join(mesh, "DHM.atr")), read(os.path.join(mesh, "DHM.dat")))
        rest, _ = late.communicate("go\n", timeout=60)
        if late.returncode != 0:
            failures.append("the late save failed:\n" + rest[-1500:])
        if (read(os.path.join(mesh, "DHM.atr")), read(os.path.join(mesh, "DHM.dat"))) != newer:
            failures.append("the late save changed the newer mesh's files:\n" + rest[-3000:])
        told = play("tell.macro").stdout.splitlines()
        for want in ("\t(load status)", "400\t(length)", "9\t(end time)"):
            if want not in told:
                failures.append("after both saves, no '%s':\n%s" % (want, "\n".join(told[-8:])))

        # 2. A save waits for another process's save of the project.
        with open(os.path.join(run, "proj/.save_lock"), "a") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            saving = start("save.macro", other)
            said = read_until(saving.stdout, lambda line: line.startswith(
                "INFO: waiting for another save into proj to end"))
            if not said or "waiting for another save" not in said[-1]:
                failures.append("the save did not wait:\n" + "".join(said)[-1500:])
            temps = [f for d, _, fs in os.walk(os.path.join(run, "proj")) for f in fs
                     if f.endswith(".saving") or f.startswith(".save_commit.")]
            if temps:
                failures.append("the waiting save wrote: %s" % temps)
        rest, _ = saving.communicate(timeout=60)
        if saving.returncode != 0:
            failures.append("the save failed after the wait:\n" + rest[-1500:])
        if "11\t(end time)" not in play("tell.macro").stdout.splitlines():
            failures.append("the save after the wait is not on disc")
        return report(failures)


if __name__ == "__main__":
    sys.exit(main())
