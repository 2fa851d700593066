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
import shutil
import subprocess
import sys
import tempfile

MAKE = ['set("", "ProjectDir", "proj")',
        'set("Project/DHMs", "CreateMesh", "m")',
        'set("Project/DHMs/m", "Nx", "10")', 'set("Project/DHMs/m", "Ny", "4")',
        'set("Project/DHMs/m", "Length", "100")', 'set("Project/DHMs/m", "Width", "40")',
        'set("Project/DHMs/m", "SetToPlane", "")',
        'set("Project/ReleaseAreas", "LoadRelFile", "rel.rel")',
        'set("Project/Simulations", "CreateSimulation", "s")',
        'set("Project/Simulations/s/ReleaseAreas", "AppendObject", '
        '"Project/ReleaseAreas/rel_0001")',
        'set("Project/Simulations/s", "Mesh", "../../DHMs/m")',
        'set("", "SaveProject", "")']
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
TELL = """void main() {
  char text[2000];
  set("", "LoadProject", "proj");
  error(text);
  message(text, "load status");
  get("Project/DHMs/m", "Length", text);
  message(text, "length");
  get("Project/Simulations/s", "EndTime", text);
  message(text, "end time");
}
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    container = ["unshare", "-pf", "--mount-proc"]
    if subprocess.run(container + ["true"], capture_output=True).returncode != 0:
        container = []
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="kovir_together_"))
    try:
        run = os.path.join(tmp, "run")
        os.makedirs(run)
        os.makedirs(os.path.join(tmp, "home"))
        with open(os.path.join(run, "rel.rel"), "w") as f:
            f.write("1 200 0\n4\n10 10\n30 10\n30 30\n10 30\n")
        for name, lines in (("make.macro", MAKE), ("lengthen.macro", LENGTHEN),
                            ("save.macro", SAVE)):
            with open(os.path.join(run, name), "w") as f:
                f.write("\n".join(lines) + "\n")
        for name, text in (("late", LATE), ("tell", TELL)):
            with open(os.path.join(run, name + ".cint"), "w") as f:
                f.write(text)
            with open(os.path.join(run, name + ".macro"), "w") as f:
                f.write('set("", "ExecMacro", "%s.cint")\n' % name)
        env = {k: v for k, v in os.environ.items() if k != "KOVIR_USER_ATTRIBUTES"}
        env["HOME"] = os.path.join(tmp, "home")

        def start(macro, prefix=()):
            return subprocess.Popen(list(prefix) + [kovir, "-files", attributes, "-offscreen",
                                                    macro],
                                    cwd=run, env=env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

        def play(macro):
            return subprocess.run([kovir, "-files", attributes, "-offscreen", macro], cwd=run,
                                  env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=60)

        if play("make.macro").returncode != 0:
            print("the project was not made")
            return 1
        failures = []
        mesh = os.path.join(run, "proj/Project/DHMs/m")

        # 1. An older copy of an unchanged mesh never goes over a newer save.
        late = start("late.macro", container)
        said = []
        for line in late.stdout:
            said.append(line)
            if line.startswith("loaded\t(late)"):
                break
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
            saving = start("save.macro", container)
            said = []
            for line in saving.stdout:
                said.append(line)
                if line.startswith("INFO: waiting for another save into proj to end"):
                    break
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
        if failures:
            print("\n".join(failures))
            return 1
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
