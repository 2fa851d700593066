#!/usr/bin/env python3
"""Saves and loads of processes that do not share process ids: one runs in a
pid namespace of its own (a container), where available.

1. A save killed inside the container while it puts its files in place is
   finished by the next load on the host; the host's later edits stay
   when the container loads again, and no temporary file is left.
2. A save held by a live process of the container (its lock taken, its
   record written) is left alone by a host load, which waits for it; once
   that process is gone, the load finishes it.

Usage: save_elsewhere.py <kovir> <attributes directory>
"""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import CHANGE, MAKE, SKIP, Kovir, area, container, made_and_traced, \
    read_until, report, tell, workspace, write, write_macros, write_script  # noqa: E402

HOST_EDIT = ['set("", "LoadProject", "proj")',
             'set("Project/Simulations/s", "EndTime", "77")',
             'set("", "SaveProject", "")']
TELL = tell(("Project/Simulations/s/ReleaseAreas", "GetComponentList", "group"),
            ("Project/Simulations/s", "EndTime", "end time"))
NEW = "rel_0001%TQ_SEP%rel2_0001%TQ_SEP%\t(group)"

# The other process's live save: its lock taken, its record and a temporary
# file written, then it waits until its standard input closes.
HOLDER = r"""
import fcntl, os, sys
proj, token = sys.argv[1], sys.argv[2]
lock = open(os.path.join(proj, ".save_commit.%s.lock" % token), "w")
fcntl.flock(lock, fcntl.LOCK_EX)
dat = "Project/DHMs/m/DHM.dat"
temp = "%s.%s.saving" % (dat, token)
with open(os.path.join(proj, dat), "rb") as f:
    data = f.read()
with open(os.path.join(proj, temp), "wb") as f:
    f.write(data)
with open(os.path.join(proj, ".save_commit." + token), "wb") as f:
    f.write(temp.encode() + b"\0" + dat.encode() + b"\0end\0")
print("held", flush=True)
sys.stdin.read()
"""


def saving_files(root):
    found = []
    for d, _, files in os.walk(root):
        found += [os.path.join(d, f) for f in files if ".saving" in f or ".save_commit" in f]
    return sorted(found)


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    strace = shutil.which("strace")
    if not strace:
        print("no strace: skipped")
        return SKIP
    # Without namespaces the other process is a plain second process.
    other = container()
    with workspace("kovir_elsewhere_") as (tmp, run):
        for name, x in (("rel.rel", 10), ("rel2.rel", 50)):
            write(run, name, area(x))
        write_macros(run, (("make.macro", MAKE), ("change.macro", CHANGE),
                           ("edit.macro", HOST_EDIT)))
        write_script(run, "tell", TELL, "load.macro")
        program = Kovir(kovir, attributes, tmp, run)
        play = program.play

        status, saved, renames = made_and_traced(play, strace, tmp, run)
        if status is not None:
            return status
        shutil.rmtree(os.path.join(run, "proj"))
        shutil.copytree(saved, os.path.join(run, "proj"))
        failures = []

        # 1. Killed in the container with one file in place.
        record = next(i for i, line in enumerate(renames) if ".save_commit." in line)
        when = record + 2 + 1  # the record's rename, one file, then the kill
        killed = play("change.macro", other + [strace, "-f", "-qq", "-e", "trace=rename",
                                                   "-e",
                                                   "inject=rename:signal=SIGKILL:when=%d" % when])
        if killed.returncode == 0:
            failures.append("the save in the container was not killed")
        loaded = play("load.macro")
        if "finishing the save that proj/.save_commit." not in loaded.stdout or \
                NEW not in loaded.stdout.splitlines():
            failures.append("the host did not finish the container's save:\n" +
                            loaded.stdout[-1500:])
        edited = play("edit.macro")
        if edited.returncode != 0:
            failures.append("the host's edit failed:\n" + edited.stdout[-1500:])
        again = play("load.macro", other)
        if "77\t(end time)" not in again.stdout.splitlines() or "finishing" in again.stdout:
            failures.append("the container's load did not keep the host's newer save:\n" +
                            again.stdout[-1500:])
        if saving_files(os.path.join(run, "proj")):
            failures.append("files left: %s" % saving_files(os.path.join(run, "proj")))

        # 2. A live save of the container's process.
        token = "0123456789abcdef"
        holder = subprocess.Popen(other + [sys.executable, "-c", HOLDER, "proj", token],
                                  cwd=run, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        if holder.stdout.readline().strip() != "held":
            failures.append("the holder did not start")
        held = saving_files(os.path.join(run, "proj"))
        temp = os.path.join(run, "proj/Project/DHMs/m/DHM.dat.%s.saving" % token)
        inode = os.stat(temp).st_ino
        # The host's load waits while the record is live, touching nothing;
        # it says so, and that line is the event the holder's end waits for.
        during = program.start("load.macro", stdin=subprocess.DEVNULL)
        said = read_until(during.stdout,
                          lambda line: "waiting for the save that proj/.save_commit.%s" % token
                          in line)
        if not said or "waiting for the save" not in said[-1]:
            failures.append("the host's load did not wait for the live save:\n" +
                            "".join(said)[-1500:])
        if saving_files(os.path.join(run, "proj")) != held:
            failures.append("a load touched a live save: %s" %
                            saving_files(os.path.join(run, "proj")))
        holder.stdin.close()
        holder.wait(timeout=60)
        rest = during.stdout.read()
        during.wait(timeout=60)
        if "finishing the save" not in rest or \
                os.stat(os.path.join(run, "proj/Project/DHMs/m/DHM.dat")).st_ino != inode or \
                saving_files(os.path.join(run, "proj")):
            failures.append("the ended save was not finished:\n" + rest[-1500:] +
                            str(saving_files(os.path.join(run, "proj"))))
        return report(failures)


if __name__ == "__main__":
    sys.exit(main())
