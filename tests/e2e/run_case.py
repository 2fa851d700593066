#!/usr/bin/env python3
"""Plays one end-to-end case with the real program and compares its output.

A case is a directory holding case.macro and whatever inputs it needs. The
program runs in a fresh directory <tmp>/run with its own HOME (<tmp>/home);
<tmp>/files/TQ_Attributes is the attributes directory, so the program's
default "../files/TQ_Attributes" finds it. Files of the case directory are
copied into the run directory, except these, which drive the case:

  args            one run per line: the program's arguments (split at blanks,
                  "<none>" for none); without it one run with
                  "-offscreen case.macro"
  stdin, stdin.N  standard input of the first / the N-th run (else empty)
  env             KEY=VALUE lines added to the environment (@RUN@ is the run
                  directory)
  cwd             a directory below the run directory (made if missing) that
                  the runs start in, for a start away from the usual layout
  expected.stdout the transcript: per run "== kovir <args>", its standard
                  output, "== exit <status>"
  expected/       files the runs must leave in the run directory; waited for
                  up to 20 s, since a background process may write them

Before comparing, what legitimately varies is masked in both the output and
the files: message line numbers, pointers, build date and times, process
times of progress lines, and the
absolute paths of the program, the attributes directory and the temporary
directory. With TQ_E2E_UPDATE=1 the expected texts are written instead.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

DRIVERS = {"args", "env", "cwd", "expected.stdout", "expected"}


def mask(text, paths):
    for path, name in paths:
        text = text.replace(path, name)
    text = re.sub(r"\((src/[A-Za-z0-9_]+):\d+\)", r"(\1:N)", text)
    text = re.sub(r"0x[0-9a-fA-F]+", "0xPTR", text)
    text = re.sub(r"Compiled [A-Z][a-z]{2} [ \d]\d \d{4}", "Compiled <DATE>", text)
    text = re.sub(r"\b\d\d:\d\d:\d\d\b", "<TIME>", text)
    # Process times of progress lines ("... in 0.0123s").
    text = re.sub(r"\bin [0-9.e+-]+s\b", "in <SECONDS>s", text)
    # CPU time at the end of a simulation run.
    text = re.sub(r"CPU time [0-9.e+-]+ sec\b", "CPU time <SECONDS> sec", text)
    return text


def copy_inputs(case, run):
    for name in os.listdir(case):
        if name in DRIVERS or name == "stdin" or name.startswith("stdin."):
            continue
        src = os.path.join(case, name)
        if os.path.isdir(src):
            shutil.copytree(src, os.path.join(run, name))
        else:
            shutil.copy(src, os.path.join(run, name))


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def diff(expected, actual, label):
    return "".join(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                        "expected " + label, "actual " + label))


def main():
    kovir, case, attributes = (os.path.abspath(a) for a in sys.argv[1:4])
    update = os.environ.get("TQ_E2E_UPDATE") == "1"
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="kovir_e2e_"))
    run, home = os.path.join(tmp, "run"), os.path.join(tmp, "home")
    os.makedirs(run)
    os.makedirs(home)
    os.makedirs(os.path.join(tmp, "files"))
    os.symlink(attributes, os.path.join(tmp, "files", "TQ_Attributes"))
    copy_inputs(case, run)
    paths = [(kovir, "<KOVIR>"), (attributes, "<ATTRS>"), (tmp, "<TMP>")]

    env = {k: v for k, v in os.environ.items() if k != "KOVIR_USER_ATTRIBUTES"}
    env["HOME"] = home
    if os.path.exists(os.path.join(case, "env")):
        for line in read(os.path.join(case, "env")).splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                env[key] = value.replace("@RUN@", run)

    cwd = run
    if os.path.exists(os.path.join(case, "cwd")):
        cwd = os.path.join(run, read(os.path.join(case, "cwd")).strip())
        os.makedirs(cwd, exist_ok=True)

    runs = ["-offscreen case.macro"]
    if os.path.exists(os.path.join(case, "args")):
        runs = [l.strip() for l in read(os.path.join(case, "args")).splitlines()
                if l.strip() and not l.startswith("#")]
        runs = ["" if r == "<none>" else r for r in runs]

    transcript = ""
    for n, args in enumerate(runs, 1):
        stdin_file = os.path.join(case, "stdin" if n == 1 else "stdin.%d" % n)
        stdin = open(stdin_file, "rb") if os.path.exists(stdin_file) else subprocess.DEVNULL
        try:
            done = subprocess.run([kovir] + args.split(), cwd=cwd, env=env, stdin=stdin,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=540)
        finally:
            if stdin is not subprocess.DEVNULL:
                stdin.close()
        transcript += ("== kovir %s" % args).rstrip() + "\n"
        transcript += done.stdout.decode("utf-8", "replace")
        transcript += "== exit %d\n" % done.returncode
    transcript = mask(transcript, paths)

    failures = []
    expected_stdout = os.path.join(case, "expected.stdout")
    if update:
        with open(expected_stdout, "w", encoding="utf-8") as f:
            f.write(transcript)
    elif not os.path.exists(expected_stdout):
        failures.append("missing expected.stdout; the output was:\n" + transcript)
    elif read(expected_stdout) != transcript:
        failures.append(diff(read(expected_stdout), transcript, "stdout"))

    expected_dir = os.path.join(case, "expected")
    if os.path.isdir(expected_dir):
        for root, _, names in os.walk(expected_dir):
            for name in sorted(names):
                rel = os.path.relpath(os.path.join(root, name), expected_dir)
                want = read(os.path.join(root, name))
                got = None
                deadline = time.time() + 20
                while True:
                    target = os.path.join(run, rel)
                    got = mask(read(target), paths) if os.path.isfile(target) else None
                    if update or got == want or time.time() > deadline:
                        break
                    time.sleep(0.1)
                if update and got is not None:
                    with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                        f.write(got)
                elif got is None:
                    failures.append("file %s was not written" % rel)
                elif got != want:
                    failures.append(diff(want, got, rel))

    if failures:
        print("\n".join(failures))
        print("(run directory kept: %s)" % run)
        return 1
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
