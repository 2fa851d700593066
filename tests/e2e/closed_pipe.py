#!/usr/bin/env python3
"""The program's output a pipe whose reader has gone, as in "kovir ... |
head -1" once head has its line: the output is dropped and the job still
runs. A run in the foreground ends with its steps stored and status 0; a
batch start starts its batch, which runs to its end. A shell command a
script runs gets SIGPIPE's default action back, as from a shell.

Usage: closed_pipe.py <kovir> <attributes directory>
"""
import glob
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import Kovir, report, sloped_project, wait_for, workspace, write  # noqa: E402,E501



# SIGPIPE is signal 13: bit 12 of the mask of ignored signals.
SIGNALS = """void main() {
  system("grep SigIgn /proc/self/status > ignored.txt");
}
"""


def closed_pipe_run(program, macro):
    """Plays macro with its output a pipe nobody reads any more."""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        return subprocess.run(program.command(macro), cwd=program.run, env=program.env,
                              stdin=subprocess.DEVNULL, stdout=writer, stderr=writer,
                              timeout=120).returncode
    finally:
        os.close(writer)


def status_of(run, project):
    path = os.path.join(run, project, "Project", "Simulations", "s", ".simulation_status")
    return open(path).read().strip() if os.path.exists(path) else ""


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    failures = []
    with workspace("kovir_closed_pipe_") as (tmp, run):
        write(run, "rel.rel", "1 200 0\n4\n10 10\n30 10\n30 30\n10 30\n")
        write(run, "signals.cint", SIGNALS)
        # A project each, made before: the run and the batch's run start from none.
        for project in ("fg", "bg"):
            write(run, "make_%s.macro" % project, sloped_project(project, 2, 1))
        write(run, "run.macro", 'set("", "LoadProject", "fg")\n'
                                'set("", "ExecMacro", "signals.cint")\n'
                                'set("Project/Simulations/s", "Run", "")\n')
        write(run, "start.macro", 'set("", "LoadProject", "bg")\n'
                                  'set("Project/Simulations", "StartActive", "")\n')
        program = Kovir(kovir, attributes, tmp, run)
        for project in ("fg", "bg"):
            made = program.play("make_%s.macro" % project)
            if made.returncode != 0 or status_of(run, project):
                return report(["project %s was not made as it should be" % project],
                              made.stdout + made.stderr)

        code = closed_pipe_run(program, "run.macro")
        if code != 0:
            failures.append("the run with its output closed ended with status %d" % code)
        if status_of(run, "fg") != "finished":
            failures.append("the run with its output closed did not finish: %r"
                            % status_of(run, "fg"))
        ignored = os.path.join(run, "ignored.txt")
        text = open(ignored).read() if os.path.exists(ignored) else ""
        if not text.startswith("SigIgn:"):
            failures.append("the script's shell command did not run: %r" % text)
        elif int(text.split()[1], 16) & (1 << 12):
            failures.append("the script's shell command ignores SIGPIPE: " + text)

        code = closed_pipe_run(program, "start.macro")
        if code != 0:
            failures.append("the batch start with its output closed ended with status %d" % code)
        sims = os.path.join(run, "bg", "Project", "Simulations")
        if not wait_for(lambda: os.path.exists(os.path.join(sims, "batch.log"))
                        and glob.glob(os.path.join(sims, "batch.bat.*.bat")) == []):
            failures.append("no batch ran, or it did not end")
        if status_of(run, "bg") != "finished":
            failures.append("the batch's run did not finish: %r" % status_of(run, "bg"))
        log = os.path.join(sims, "batch.log")
        return report(failures, "---- batch.log:\n" + (open(log).read() if os.path.exists(log)
                                                       else "(none)"))


if __name__ == "__main__":
    sys.exit(main())
