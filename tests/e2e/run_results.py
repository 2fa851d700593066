#!/usr/bin/env python3
"""Results that runs in other processes leave, read and kept as users do.

  - a background run: an export before its status was read as ended is
    refused naming LoadLastTimeStep; the status read that finds it finished
    loads its newest step, and the export then holds the run's values;
  - derived fields (gradient, magnitude) with their colour bars load back;
  - a run in a project never saved: no run file in the working directory,
    and the first save keeps its state, which the next load holds;
  - batch lines (second processes): a line run again after its run
    finished is skipped with status 3, its files untouched, also while
    another start holds the lock as it looks; a line whose run another
    process makes ends with status 4; a new run killed with
    SIGKILL leaves the finished run whole and reading "finished";
  - SIGTERM to a -redo line: the program ends by the signal and the
    finished run stays with its status and log; StartActive after an edit
    runs the changed simulation, and again without one leaves it;
  - a finished run killed in a new run with other settings reads finished
    and its status info (and the load) names the settings its steps were
    not made with; the killed run's log is kept as rerun.log;
  - a -redo line refused at its set-up keeps its log as rerun.log, which the
    finished run's status info names; a new run in its place removes it;
  - a background new run with other settings, killed before its run began
    or mid-run: the finished run stays with the settings it was made with;
  - SIGTERM to a program whose script waits for system("exec sleep 137"):
    the sleep ends too.

Every wait is for an event (a file, a status, a process), with a bound.

Usage: run_results.py <kovir> <attributes directory>
"""
import fcntl
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from save_cases import wait_for  # noqa: E402

KOVIR, ATTRIBUTES = (os.path.abspath(a) for a in sys.argv[1:3])
FAILURES = []

REL = "1 200 0\n4\n10 10\n30 10\n30 30\n10 30\n"

PLANE = """set("Project/DHMs", "CreateMesh", "plane_simulation")
set("Project/DHMs/plane_simulation", "Nx", "10")
set("Project/DHMs/plane_simulation", "Ny", "4")
set("Project/DHMs/plane_simulation", "Length", "100")
set("Project/DHMs/plane_simulation", "Width", "40")
set("Project/DHMs/plane_simulation", "Inclination", "30")
set("Project/DHMs/plane_simulation", "SetToPlane", "")
set("Project/ReleaseAreas", "LoadRelFile", "rel.rel")
"""


def sim(name, end_time):
    return f"""set("Project/Simulations", "CreateSimulation", "{name}")
set("Project/Simulations/{name}/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/rel_0001")
set("Project/Simulations/{name}", "EndTime", "{end_time}")
set("Project/Simulations/{name}", "DeltaOut", "1")
"""


SHOW = """void main() {
  char v[4096];
  get("Project/Simulations/s1", "Status", v); printf("status=%s\\n", v);
  get("Project/Simulations/s1", "CurrentTime", v); printf("time=%s\\n", v);
  get("Project/Simulations/s1", "StatusInfo", v); printf("info=%s\\n", v);
  get("Project/Simulations/s1/PeakFlowDepth", "Max", v); printf("max=%s\\n", v);
}
"""


def check(ok, what, detail=""):
    if not ok:
        FAILURES.append(what + ("\n" + detail if detail else ""))
        print("FAIL:", what)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class Dir:
    def __init__(self, name):
        self.path = os.path.join(TMP, name)
        os.makedirs(self.path)
        self.write("rel.rel", REL)
        self.write("show.cint", SHOW)

    def write(self, name, text):
        with open(os.path.join(self.path, name), "w") as f:
            f.write(text)

    def file(self, *parts):
        return os.path.join(self.path, *parts)

    def kovir(self, macro_text, name="case.macro"):
        self.write(name, macro_text)
        r = subprocess.run([KOVIR, "-files", ATTRIBUTES, "-offscreen", name], cwd=self.path,
                           env=ENV, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=300)
        return r.returncode, r.stdout + r.stderr

    def shown(self, out):
        return dict(l.split("=", 1) for l in out.splitlines() if l.startswith(("status=", "time=", "max=")))


def status_word(simdir):
    return read(os.path.join(simdir, ".simulation_status")).split("\n")[0].strip()


def steps(simdir):
    return sorted(n for n in os.listdir(simdir) if n.endswith(".TimeStep"))


def snapshot(simdir):
    return {n: (os.stat(os.path.join(simdir, n)).st_mtime_ns, read(os.path.join(simdir, n)))
            for n in steps(simdir) + ["start.log"] if os.path.exists(os.path.join(simdir, n))}


def line_words(line, extra=()):
    """The batch line as an argument vector (it is "cd <dir> && [NAME=value ...]
    <program> ..."); the variables it sets are those this environment has."""
    words = shlex.split(line)
    cwd = words[1]
    args = words[3:]
    while args and re.match(r"[A-Za-z_][A-Za-z0-9_]*=", args[0]):
        args = args[1:]
    i = args.index("-offscreen") + 2
    return cwd, args[:i] + list(extra) + args[i:]


def background_finish():
    d = Dir("background")
    before = PLANE + sim("s1", 3) + 'set("", "ProjectDir", "proj")\n' + \
        'set("Project/Simulations/s1/Velocity", "CreateMagnitudeField", "")\n' + \
        'set("Project/Simulations/s1", "RunInBackground", "")\n'
    # Getters and exports, of the run's fields and of a field derived from
    # one, answer alike: no value and no file.
    d.write("early.cint", """void main() {
  char v[4096];
  get("Project/Simulations/s1/PeakFlowDepth", "Max", v); printf("max=%s\\n", v);
  get("Project/Simulations/s1/Velocity/magnitude", "Max", v); printf("magnitude=%s\\n", v);
  set("Project/Simulations/s1/PeakFlowDepth", "ExportFieldRasterAscii", "early.asc");
  set("Project/Simulations/s1/Velocity/magnitude", "ExportFieldRasterAscii", "early_m.asc");
}
""")
    code, out = d.kovir(before + 'set("", "ExecMacro", "early.cint")\n')
    early = dict(l.split("=", 1) for l in out.splitlines() if l.startswith(("max=", "magnitude=")))
    check(code == 1 and "LoadLastTimeStep" in out and
          early == {"max": "", "magnitude": ""} and out.count("no results here") >= 4 and
          not os.path.exists(d.file("early.asc")) and not os.path.exists(d.file("early_m.asc")),
          "getters and exports before the run's end was read are refused naming LoadLastTimeStep",
          out)
    simdir = d.file("proj", "Project", "Simulations", "s1")
    wait_for(lambda: status_word(simdir) == "finished")
    shutil.rmtree(d.file("proj"))
    d.write("poll.cint", """void main() {
  char v[4096];
  get("Project/Simulations/s1", "Status", v);
  printf("first=%s\\n", v);
  while (strcmp(v, "finished") != 0 && strcmp(v, "interrupted") != 0) {
    sleep(0.02); get("Project/Simulations/s1", "Status", v);
  }
}
""")
    code, out = d.kovir(before + 'set("", "ExecMacro", "poll.cint")\n'
                        'set("Project/Simulations/s1/PeakFlowDepth", "ExportFieldRasterAscii", '
                        '"peak.asc")\nset("", "ExecMacro", "show.cint")\n')
    shown = d.shown(out)
    first = [l[6:] for l in out.splitlines() if l.startswith("first=")]
    check(first in (["started"], ["running"]), "a status read right after the start says so",
          str(first))
    rows = read(d.file("peak.asc")).splitlines()[6:]
    peak = max((float(x) for r in rows for x in r.split()), default=0)
    check(code == 0 and shown.get("status") == "finished" and shown.get("time") == "3" and
          peak > 0.5 and abs(peak - float(shown.get("max", "0"))) < 1e-3,
          "a background run read as finished is held and exported by its starter",
          f"{out}\npeak {peak}")


def background_starter_ends():
    """A starter whose output goes to a pipe ends, and its pipe closes, while
    its background run goes on; the run's own words go to its log."""
    d = Dir("starter")
    simdir = d.file("proj", "Project", "Simulations", "s1")
    d.write("case.macro", PLANE + sim("s1", "1e9") +
            'set("Project/Simulations/s1", "DeltaOut", "1e6")\n'
            'set("", "ProjectDir", "proj")\nset("Project/Simulations/s1", "RunInBackground", "")\n')
    p = subprocess.Popen([KOVIR, "-files", ATTRIBUTES, "-offscreen", "case.macro"], cwd=d.path,
                         env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        out, err = p.communicate(timeout=120)
        check(p.returncode == 0 and "started" in out, "the starter ends", out + err)
    except subprocess.TimeoutExpired:
        p.kill()
        check(False, "the starter's output closes while its background run goes on")
    check(wait_for(lambda: status_word(simdir) == "running"), "the background run runs")
    runs = [int(pid) for pid in os.listdir("/proc") if pid.isdigit() and
            os.path.join("proj", "Project", "Simulations", "s1", "start.macro") in
            read(f"/proc/{pid}/cmdline").split("\0") and
            os.path.realpath(f"/proc/{pid}/cwd") == d.path] if os.path.isdir(d.path) else []
    for pid in runs:
        os.kill(pid, signal.SIGTERM)
    check(len(runs) == 1 and wait_for(lambda: status_word(simdir) == "interrupted") and
          "terminated" in read(os.path.join(simdir, "start.log")),
          "the background run ended by SIGTERM says so in its log", str(runs))


def start_after_save_elsewhere():
    """A simulation saved elsewhere by SaveAs and then started runs under its
    project, holding the project's lock from the start; the copy gets no
    run file."""
    d = Dir("elsewhere")
    os.makedirs(d.file("copies"))
    simdir = d.file("proj", "Project", "Simulations", "s1")
    code, out = d.kovir(PLANE + sim("s1", 3) + 'set("", "ProjectDir", "proj")\n'
                        'set("", "SaveProject", "")\n'
                        'set("Project/Simulations/s1", "SaveAs", "copies/s1")\n'
                        'set("Project/Simulations/s1", "RunInBackground", "")\n'
                        'set("", "ExecMacro", "show.cint")\n')
    shown = d.shown(out)
    check(code == 1 and shown.get("status") in ("started", "running"),
          "a status read right after the start says so", out[-3000:])
    check(wait_for(lambda: status_word(simdir) == "finished"), "the run finishes in the project",
          read(os.path.join(simdir, "start.log"))[-2000:])
    left = [n for n in os.listdir(d.file("copies", "s1")) if n.startswith(".simulation")]
    check(not left, "the copy holds no run file", str(left))


def unsaved_run():
    d = Dir("unsaved")
    code, out = d.kovir(PLANE + sim("s1", 3) + 'set("Project/Simulations/s1", "Run", "")\n'
                        'set("", "ExecMacro", "show.cint")\nset("", "SaveProjectAs", "projU")\n')
    ran = d.shown(out)
    left = [n for n in os.listdir(d.path) if n.startswith(".simulation") or n.startswith("at_")]
    check(code == 0 and ran.get("status") == "finished" and not left,
          "a run without a project directory leaves no file in the working directory",
          out + str(left))
    code, out = d.kovir('set("", "LoadProject", "projU")\nset("", "ExecMacro", "show.cint")\n',
                        "load.macro")
    loaded = d.shown(out)
    check(code == 0 and loaded.get("status") == "finished" and loaded.get("time") == "3" and
          loaded.get("max") == ran.get("max") and float(ran.get("max", "0")) > 0.5,
          "the first save keeps the results of a run made before it", f"{ran}\n{loaded}\n{out}")


def batch_lines():
    d = Dir("batch")
    simdir = d.file("proj", "Project", "Simulations", "s1")
    code, out = d.kovir(PLANE + sim("s1", 2) + sim("s2", 2) + 'set("", "ProjectDir", "proj")\n'
                        'set("", "SaveProject", "")\nset("Project/Simulations", "StartActive", "")\n')
    check(code == 0, "StartActive starts", out)
    s2dir = d.file("proj", "Project", "Simulations", "s2")
    check(wait_for(lambda: status_word(simdir) == "finished" and status_word(s2dir) == "finished"),
          "both lines of the batch finish", read(os.path.join(simdir, "start.log")))
    line = read(d.file("proj", "Project", "Simulations", "batch.bat")).splitlines()[0]
    cwd, args = line_words(line)
    kept = snapshot(simdir)
    again = subprocess.run(args, cwd=cwd, env=ENV, capture_output=True, text=True, timeout=120)
    check(again.returncode == 3 and snapshot(simdir) == kept and "-redo" in again.stderr,
          "a batch line run again after its run finished is skipped with status 3",
          f"{again.returncode} {again.stderr}")
    # The batch submitted twice at once: the other line holds the run lock
    # while it looks at the finished run; this one is skipped all the same.
    with open(os.path.join(simdir, ".simulation_lock")) as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        twice = subprocess.run(args, cwd=cwd, env=ENV, capture_output=True, text=True, timeout=120)
    check(twice.returncode == 3 and snapshot(simdir) == kept and "has finished its run" in twice.stderr,
          "a line of a finished run is skipped with status 3 while another start holds its lock",
          f"{twice.returncode} {twice.stderr}")

    # StartActive again leaves finished runs alone.
    code, out = d.kovir('set("", "LoadProject", "proj")\n'
                        'set("Project/Simulations", "StartActive", "")\n', "again.macro")
    check(code == 0 and "has finished its run" in out and snapshot(simdir) == kept,
          "StartActive leaves finished runs as they are", out)

    # A new run, far longer, killed: the finished run stays whole.
    code, out = d.kovir('set("", "LoadProject", "proj")\n'
                        'set("Project/Simulations/s1", "EndTime", "100000")\n'
                        'set("", "SaveProject", "")\n', "longer.macro")
    check(code == 0, "the longer run is saved", out)
    code, out = d.kovir('set("", "LoadProject", "proj")\nset("", "ExecMacro", "show.cint")\n',
                        "show.macro")
    finished_max = d.shown(out).get("max")
    kept = snapshot(simdir)
    cwd, redo = line_words(line, ["-redo"])
    stage = os.path.join(simdir, ".rerun")
    p = subprocess.Popen(redo, cwd=cwd, env=ENV, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    check(wait_for(lambda: os.path.exists(os.path.join(stage, "at_0000002.0000.TimeStep"))),
          "the new run writes its steps beside the stored ones")
    # Loaded elsewhere while it runs: no result export of the start state.
    code, out = d.kovir('set("", "LoadProject", "proj")\n'
                        'set("Project/Simulations/s1/PeakFlowDepth", "ExportFieldRasterAscii", '
                        '"live.asc")\n', "live.macro")
    check(code == 1 and "LoadLastTimeStep" in out and not os.path.exists(d.file("live.asc")),
          "a project loaded while its run is live exports none of its results", out[-2000:])
    other = subprocess.run(args, cwd=cwd, env=ENV, capture_output=True, text=True, timeout=120)
    check(other.returncode == 4, "a line whose run another process makes ends with status 4",
          f"{other.returncode} {other.stderr}")
    p.kill()
    p.wait()
    check(snapshot(simdir) == kept, "a killed new run leaves the finished run's steps and log")
    # Killed while it wrote a step: the next new run clears that too.
    with open(os.path.join(stage, "at_0000099.0000.TimeStep.tmp"), "w") as f:
        f.write("part of a step")
    code, out = d.kovir('set("", "LoadProject", "proj")\nset("", "ExecMacro", "show.cint")\n',
                        "show.macro")
    check(d.shown(out).get("status") == "finished" and d.shown(out).get("time") == "2",
          "a finished run whose new run was killed reads finished", out)
    # Finished under settings it was not made with: its status info and the
    # load say so, its results stay those of its steps, and the killed run's
    # log is kept beside it.
    changed = ("the stored steps were made with other settings (EndTime 2 -> 100000); "
               "the settings now saved have not been run")
    check(changed in out.split("info=", 1)[-1].split("max=")[0] and "INFO: Viewer/Project/Simulations/s1: " +
          changed in out and d.shown(out).get("max") == finished_max,
          "a finished run whose saved settings changed since says so and keeps its results",
          out[-3000:])
    check(read(os.path.join(simdir, "rerun.log")).startswith("kovir: a new run started ") and
          "did not replace this run: see rerun.log" in out.split("info=", 1)[-1].split("max=")[0],
          "the log of a killed new run is kept as rerun.log and named by the status info",
          out[-3000:])

    # SIGTERM to a -redo line: the new run ends short of its end, and the
    # finished run stays as it was, with its status and log.
    kept = snapshot(simdir)
    began = time.time_ns()
    p = subprocess.Popen(redo, cwd=cwd, env=ENV, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)

    def own_step():
        try:
            return os.stat(os.path.join(stage, "at_0000003.0000.TimeStep")).st_mtime_ns >= began - 20_000_000
        except OSError:
            return False
    check(wait_for(own_step), "the new run runs")
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=120)
    check(p.returncode == -signal.SIGTERM, "the program ends by SIGTERM", str(p.returncode))
    check(status_word(simdir) == "finished" and snapshot(simdir) == kept and
          not os.path.exists(stage),
          "SIGTERM to a -redo line leaves the finished run, its status and log",
          status_word(simdir) + str(steps(simdir)))

    # StartActive after an edit is no repeated line: the changed simulation runs.
    code, out = d.kovir('set("", "LoadProject", "proj")\n'
                        'set("Project/Simulations/s1", "EndTime", "3")\n'
                        'set("", "SaveProject", "")\n'
                        'set("Project/Simulations", "StartActive", "")\n', "edited.macro")
    check(code == 0 and "simulation s1 has finished" not in out,
          "StartActive runs a simulation whose settings changed since its run", out[-3000:])
    check(wait_for(lambda: status_word(simdir) == "finished" and
                   steps(simdir)[-1:] == ["at_0000003.0000.TimeStep"] and
                   not os.path.exists(stage)),
          "the changed simulation's new run takes the finished run's place",
          status_word(simdir) + str(steps(simdir)) + read(os.path.join(simdir, "start.log"))[-2000:])
    check(not os.path.exists(os.path.join(simdir, "rerun.log")),
          "a new run that takes the finished run's place removes rerun.log")
    code, out = d.kovir('set("", "LoadProject", "proj")\n'
                        'set("Project/Simulations", "StartActive", "")\n', "again2.macro")
    check(code == 0 and "simulation s1 has finished its run" in out,
          "StartActive again, nothing changed, leaves the run as it is", out[-3000:])


def rerun_refused():
    """A batch line that runs a finished simulation again and is refused at
    its set-up: the reason stays beside the finished run as rerun.log, which
    its status info names, the run's own log untouched; a new run that
    takes the run's place removes it."""
    d = Dir("rerun_refused")
    simdir = d.file("proj", "Project", "Simulations", "s1")
    code, out = d.kovir(PLANE + sim("s1", 2) + 'set("", "ProjectDir", "proj")\n'
                        'set("", "SaveProject", "")\nset("Project/Simulations", "StartActive", "")\n')
    check(code == 0 and wait_for(lambda: status_word(simdir) == "finished"),
          "the batch run finishes", out[-2000:])
    line = read(d.file("proj", "Project", "Simulations", "batch.bat")).splitlines()[0]
    cwd, redo = line_words(line, ["-redo"])
    code, out = d.kovir('set("", "LoadProject", "proj")\n'
                        'set("Project/Simulations/s1/ReleaseAreas", "RemoveObject", '
                        '"Project/ReleaseAreas/rel_0001")\nset("", "SaveProject", "")\n', "bare.macro")
    check(code == 0, "the release area is taken out", out[-2000:])
    kept = snapshot(simdir)
    refused = subprocess.run(redo, cwd=cwd, env=ENV, capture_output=True, text=True, timeout=120)
    rerun_log = read(os.path.join(simdir, "rerun.log"))
    check(refused.returncode == 1 and "No release areas defined" in rerun_log and
          rerun_log.startswith("kovir: a new run started ") and snapshot(simdir) == kept and
          not os.path.exists(os.path.join(simdir, ".rerun")),
          "a refused new run keeps its log as rerun.log beside the finished run and its log",
          f"{refused.returncode} {os.listdir(simdir)}\n{rerun_log[-2000:]}")
    code, out = d.kovir('set("", "LoadProject", "proj")\nset("", "ExecMacro", "show.cint")\n',
                        "show.macro")
    started = rerun_log.split("started ", 1)[-1].split(";")[0]
    check(d.shown(out).get("status") == "finished" and
          f"a new run started {started} did not replace this run: see rerun.log" in out,
          "the finished run's status info names the new run that did not replace it",
          out[-3000:])
    # Refused again: the newer attempt's log replaces the older.
    with open(os.path.join(simdir, "rerun.log"), "w") as f:
        f.write("an older attempt\n")
    subprocess.run(redo, cwd=cwd, env=ENV, capture_output=True, timeout=120)
    check("No release areas defined" in read(os.path.join(simdir, "rerun.log")),
          "a newer refused attempt's log replaces rerun.log")
    code, out = d.kovir('set("", "LoadProject", "proj")\n'
                        'set("Project/Simulations/s1/ReleaseAreas", "AppendObject", '
                        '"Project/ReleaseAreas/rel_0001")\nset("", "SaveProject", "")\n', "back.macro")
    ran = subprocess.run(redo, cwd=cwd, env=ENV, capture_output=True, text=True, timeout=120)
    check(ran.returncode == 0 and status_word(simdir) == "finished" and
          not os.path.exists(os.path.join(simdir, "rerun.log")) and
          "No release areas" not in read(os.path.join(simdir, "start.log")),
          "a new run that takes the finished run's place removes rerun.log",
          f"{ran.returncode} {os.listdir(simdir)}")


def background_rerun_killed():
    """A background start of a finished simulation with other settings saves
    them before its process runs: that process killed before its run began
    or mid-run leaves the finished run with the settings it was made with."""
    d = Dir("background_rerun")
    simdir = d.file("proj", "Project", "Simulations", "s1")
    stage = os.path.join(simdir, ".rerun")
    d.write("settings.cint", """void main() {
  char v[4096];
  get("Project/Simulations/s1", "EndTime", v); printf("end=%s\\n", v);
  get("Project/Simulations/s1", "DeltaT", v); printf("step=%s\\n", v);
}
""")
    code, out = d.kovir(PLANE + sim("s1", 2) + 'set("", "ProjectDir", "proj")\n'
                        'set("Project/Simulations/s1", "Run", "")\nset("", "SaveProject", "")\n')
    check(code == 0 and status_word(simdir) == "finished", "the first run finishes", out[-2000:])
    kept = snapshot(simdir)
    for when, appears in (("before its run began", "start.log"),
                          ("mid-run", "at_0000002.0000.TimeStep")):
        code, out = d.kovir('set("", "LoadProject", "proj")\n'
                            'set("Project/Simulations/s1", "EndTime", "100000")\n'
                            'set("Project/Simulations/s1", "DeltaT", "0.05")\n'
                            'set("Project/Simulations/s1", "RunInBackground", "")\n', "longer.macro")
        runs = [int(pid) for pid in os.listdir("/proc") if pid.isdigit() and
                os.path.join("proj", "Project", "Simulations", "s1", "start.macro") in
                read(f"/proc/{pid}/cmdline").split("\0") and
                os.path.realpath(f"/proc/{pid}/cwd") == d.path]
        check(code == 0 and len(runs) == 1, "the new run starts " + when, out[-2000:] + str(runs))
        wait_for(lambda: os.path.exists(os.path.join(stage, appears)))
        for pid in runs:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: all(not os.path.exists(f"/proc/{pid}") or
                             read(f"/proc/{pid}/stat").split(") ")[-1].startswith("Z")
                             for pid in runs))
        code, out = d.kovir('set("", "LoadProject", "proj")\nset("", "ExecMacro", "show.cint")\n'
                            'set("", "ExecMacro", "settings.cint")\n', "show.macro")
        shown = dict(l.split("=", 1) for l in out.splitlines()
                     if l.split("=")[0] in ("status", "time", "end", "step"))
        check(shown == {"status": "finished", "time": "2", "end": "2", "step": "0.1"} and
              snapshot(simdir) == kept and not os.path.exists(stage),
              "a background new run killed " + when + " leaves the finished run with its settings",
              f"{shown}\n{steps(simdir)}\n{out[-3000:]}")
        check(read(os.path.join(simdir, "rerun.log")).startswith("kovir: a new run started ") and
              "did not replace this run: see rerun.log" in out,
              "a background new run killed " + when + " leaves its log as rerun.log", out[-3000:])


def derived_fields():
    d = Dir("derived")
    s = "Project/Simulations/s1"
    d.write("derived.cint", f"""void main() {{
  char v[4096];
  get("{s}/PeakFlowDepth", "GetComponentList", v); printf("peak=%s\\n", v);
  get("{s}/PeakFlowDepth/gradient", "GetComponentList", v); printf("gradient=%s\\n", v);
  get("{s}/Velocity/magnitude", "Max", v); printf("magnitude=%s\\n", v);
}}
""")
    code, out = d.kovir(PLANE + sim("s1", 2) + 'set("", "ProjectDir", "proj")\n' +
                        "".join(f'set("{s}/{f}", "CreateGradientField", "")\n'
                                for f in ("FlowDepth", "PeakFlowDepth")) +
                        f'set("{s}/Velocity", "CreateMagnitudeField", "")\n'
                        f'set("{s}", "Run", "")\nset("", "SaveProject", "")\n'
                        'set("", "ExecMacro", "derived.cint")\n')
    before = dict(l.split("=", 1) for l in out.splitlines() if "=" in l and l.split("=")[0] in
                  ("peak", "gradient", "magnitude"))
    code2, out2 = d.kovir('set("", "LoadProject", "proj")\nset("", "ExecMacro", "derived.cint")\n',
                          "load.macro")
    after = dict(l.split("=", 1) for l in out2.splitlines() if "=" in l and l.split("=")[0] in
                 ("peak", "gradient", "magnitude"))
    check(code == 0 and code2 == 0 and "gradient" in before.get("peak", "") and
          "Colorbar" in before.get("gradient", "") and float(before.get("magnitude", "0")) > 0 and
          after == before, "derived fields and their colour bars load back",
          f"{before}\n{after}\n{out2[-3000:]}")


def script_command_ends():
    d = Dir("command")
    d.write("wait.cint", 'void main() { printf("waiting\\n"); system("exec sleep 137"); }\n')
    d.write("case.macro", 'set("", "ExecMacro", "wait.cint")\n')
    p = subprocess.Popen([KOVIR, "-files", ATTRIBUTES, "-offscreen", "case.macro"], cwd=d.path,
                         env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)

    def sleeps():
        found = []
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                cmd = read(f"/proc/{pid}/cmdline").split("\0")
                if cmd[:2] == ["sleep", "137"] and os.getsid(int(pid)) == p.pid:
                    found.append(int(pid))
        return found

    check(wait_for(lambda: bool(sleeps())), "the script's command runs")
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=60)
    check(p.returncode == -signal.SIGTERM, "the program ends by SIGTERM", str(p.returncode))
    gone = wait_for(lambda: not sleeps(), 30)
    check(gone, "the script's command ends with the program")
    for pid in sleeps():
        os.kill(pid, signal.SIGKILL)


TMP = os.path.realpath(tempfile.mkdtemp(prefix="kovir_results_"))
HOME = os.path.join(TMP, "home")
os.makedirs(HOME)
ENV = dict(os.environ, HOME=HOME)
try:
    for case in (background_finish, background_starter_ends, start_after_save_elsewhere, unsaved_run, derived_fields, batch_lines, rerun_refused, background_rerun_killed, script_command_ends):
        case()
finally:
    if not FAILURES:
        shutil.rmtree(TMP, ignore_errors=True)
if FAILURES:
    print("\n\n".join(FAILURES))
    print(f"kept {TMP}")
    sys.exit(1)
print("all cases hold")
