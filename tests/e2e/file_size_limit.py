#!/usr/bin/env python3
"""An export past the process's file-size limit: the write fails as on a full
disk (a message, exit status 1) instead of the signal killing the program,
the old file stays whole and no temporary file is left behind.

Usage: file_size_limit.py <kovir> <attributes directory>
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile

LIMIT = 8192  # bytes; the export below is about 40 KB


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="kovir_fsize_"))
    try:
        run = os.path.join(tmp, "run")
        os.makedirs(run)
        os.makedirs(os.path.join(tmp, "home"))
        n = 70
        with open(os.path.join(run, "hill.asc"), "w") as f:
            f.write("ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 5\n"
                    "NODATA_value -9999\n" % (n, n))
            for j in range(n):
                f.write(" ".join("%.2f" % (1000 + 0.5 * i + 0.25 * j) for i in range(n)) + "\n")
        with open(os.path.join(run, "old.asc"), "w") as f:
            f.write("old\n")
        with open(os.path.join(run, "case.macro"), "w") as f:
            f.write('set("Project/DHMs", "Import", "hill.asc")\n'
                    'set("Project/DHMs/hill_simulation", "Export", "old.asc")\n')
        env = {k: v for k, v in os.environ.items() if k != "KOVIR_USER_ATTRIBUTES"}
        env["HOME"] = os.path.join(tmp, "home")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))

        # restore_signals (the default) gives the program SIGXFSZ's default
        # action, as a shell would.
        done = subprocess.run([kovir, "-files", attributes, "-offscreen", "case.macro"],
                              cwd=run, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=60, preexec_fn=limit)
        failures = []
        if done.returncode != 1:
            failures.append("exit status %d, not 1" % done.returncode)
        if "cannot write file 'old.asc'" not in done.stdout:
            failures.append("no message naming the file")
        with open(os.path.join(run, "old.asc")) as f:
            if f.read() != "old\n":
                failures.append("old.asc was changed")
        left = sorted(name for name in os.listdir(run) if name.endswith(".tmp"))
        if left:
            failures.append("temporary files left: %s" % left)
        if failures:
            print("\n".join(failures))
            print("---- output:\n" + done.stdout + done.stderr)
            return 1
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
