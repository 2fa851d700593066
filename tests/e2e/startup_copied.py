#!/usr/bin/env python3
"""A copy of the program outside its trees, started without -files from a
directory that has no ../files/TQ_Attributes: it says that it found no
attributes directory and how to name one, and ends with status 2 (no
abort, nothing else run). The same copy with -files runs.

Usage: startup_copied.py <kovir> <attributes directory>
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="kovir_copied_"))
    try:
        os.makedirs(os.path.join(tmp, "bin"))
        os.makedirs(os.path.join(tmp, "home"))
        work = os.path.join(tmp, "work", "here")
        os.makedirs(work)
        copy = os.path.join(tmp, "bin", "kovir")
        shutil.copy2(kovir, copy)
        with open(os.path.join(work, "case.macro"), "w") as f:
            f.write('set("Project", "SaveAttributes", "saved.atr")\n')
        env = {k: v for k, v in os.environ.items() if k != "KOVIR_USER_ATTRIBUTES"}
        env["HOME"] = os.path.join(tmp, "home")
        run = lambda args: subprocess.run([copy] + args, cwd=work, env=env,
                                          stdin=subprocess.DEVNULL, capture_output=True,
                                          text=True, timeout=60)
        failures = []
        done = run(["-offscreen", "case.macro"])
        if done.returncode != 2:
            failures.append("exit status %d, not 2" % done.returncode)
        want = ("ERROR: no attributes directory: ../files/TQ_Attributes is missing here and "
                "beside the program; name one with -files <directory>")
        if want not in done.stdout:
            failures.append("message missing")
        if "FATAL" in done.stdout or os.path.exists(os.path.join(work, "saved.atr")):
            failures.append("the program went on")
        done = run(["-files", attributes, "-offscreen", "case.macro"])
        if done.returncode != 0 or not os.path.exists(os.path.join(work, "saved.atr")):
            failures.append("with -files: exit status %d" % done.returncode)
        if failures:
            print("\n".join(failures))
            print(done.stdout)
            return 1
        print("ok")
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
