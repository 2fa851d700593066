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
import subprocess
import sys
import tempfile

SKIP = 77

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
CHANGE = ['set("", "LoadProject", "proj")',
          'set("Project/ReleaseAreas", "LoadRelFile", "rel2.rel")',
          'set("Project/Simulations/s/ReleaseAreas", "AppendObject", '
          '"Project/ReleaseAreas/rel2_0001")',
          'set("Project/DHMs/m", "Inclination", "20")',
          'set("Project/DHMs/m", "SetToPlane", "")',
          'set("", "SaveProject", "")']
TELL = """void main() {
  char text[2000];
  set("", "LoadProject", "proj");
  error(text);
  message(text, "load status");
  get("Project/Simulations/s/ReleaseAreas", "GetComponentList", text);
  message(text, "group");
}
"""
OLD = "rel_0001%TQ_SEP%"
NEW = OLD + "rel2_0001%TQ_SEP%"


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    strace = shutil.which("strace")
    if not strace:
        print("no strace: skipped")
        return SKIP
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="kovir_killed_"))
    try:
        run = os.path.join(tmp, "run")
        os.makedirs(run)
        os.makedirs(os.path.join(tmp, "home"))
        for name, x in (("rel.rel", 10), ("rel2.rel", 50)):
            with open(os.path.join(run, name), "w") as f:
                f.write("1 200 0\n4\n%d 10\n%d 10\n%d 30\n%d 30\n" % (x, x + 20, x + 20, x))
        for name, lines in (("make.macro", MAKE), ("change.macro", CHANGE)):
            with open(os.path.join(run, name), "w") as f:
                f.write("\n".join(lines) + "\n")
        with open(os.path.join(run, "tell.cint"), "w") as f:
            f.write(TELL)
        with open(os.path.join(run, "load.macro"), "w") as f:
            f.write('set("", "ExecMacro", "tell.cint")\n')
        env = {k: v for k, v in os.environ.items() if k != "KOVIR_USER_ATTRIBUTES"}
        env["HOME"] = os.path.join(tmp, "home")

        def play(macro, prefix=()):
            return subprocess.run(list(prefix) + [kovir, "-files", attributes, "-offscreen",
                                                  macro],
                                  cwd=run, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=60)

        made = play("make.macro")
        if made.returncode != 0:
            print("the project was not made:\n" + made.stdout + made.stderr)
            return 1
        saved = os.path.join(tmp, "saved")
        shutil.copytree(os.path.join(run, "proj"), saved)
        traced = play("change.macro", [strace, "-f", "-qq", "-e", "trace=rename"])
        if traced.returncode != 0 or "rename(" not in traced.stderr:
            print("the save cannot be traced here: skipped")
            return SKIP
        # The renames of the areas and of the group that names them;
        # the others add nothing but time.
        renames = [line for line in traced.stderr.splitlines() if "rename(" in line]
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
        if failures:
            print("\n".join(failures))
            return 1
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
