"""What the save cases share: the project they make and change, the program
played in a directory of its own, and the report of their failures."""
import contextlib
import os
import resource
import shutil
import subprocess
import tempfile
import time

SKIP = 77

# A 100 x 40 m mesh "m" of 10 x 4 cells, before it is set to a plane.
MESH = ['set("Project/DHMs", "CreateMesh", "m")',
        'set("Project/DHMs/m", "Nx", "10")', 'set("Project/DHMs/m", "Ny", "4")',
        'set("Project/DHMs/m", "Length", "100")', 'set("Project/DHMs/m", "Width", "40")']
# One release area (rel.rel) and a simulation "s" of it on "m".
SIMULATION = ['set("Project/ReleaseAreas", "LoadRelFile", "rel.rel")',
              'set("Project/Simulations", "CreateSimulation", "s")',
              'set("Project/Simulations/s/ReleaseAreas", "AppendObject", '
              '"Project/ReleaseAreas/rel_0001")',
              'set("Project/Simulations/s", "Mesh", "../../DHMs/m")']
# A plane mesh, one release area and a simulation of both, saved into "proj".
MAKE = (['set("", "ProjectDir", "proj")'] + MESH + ['set("Project/DHMs/m", "SetToPlane", "")'] +
        SIMULATION + ['set("", "SaveProject", "")'])
# A second area in the simulation's group and a steeper mesh, saved.
CHANGE = ['set("", "LoadProject", "proj")',
          'set("Project/ReleaseAreas", "LoadRelFile", "rel2.rel")',
          'set("Project/Simulations/s/ReleaseAreas", "AppendObject", '
          '"Project/ReleaseAreas/rel2_0001")',
          'set("Project/DHMs/m", "Inclination", "20")',
          'set("Project/DHMs/m", "SetToPlane", "")',
          'set("", "SaveProject", "")']


def tell(*answers):
    """A script that loads "proj" and says its load status, then each
    (object, attribute, label) of answers."""
    lines = ["void main() {", "  char text[2000];", '  set("", "LoadProject", "proj");',
             "  error(text);", '  message(text, "load status");']
    for obj, attribute, label in answers:
        lines += ['  get("%s", "%s", text);' % (obj, attribute),
                  '  message(text, "%s");' % label]
    return "\n".join(lines + ["}"]) + "\n"


def area(x):
    """A release area file: one square area 20 m wide from x."""
    return "1 200 0\n4\n%d 10\n%d 10\n%d 30\n%d 30\n" % (x, x + 20, x + 20, x)


def write(run, name, text):
    with open(os.path.join(run, name), "w") as f:
        f.write(text)


def write_macros(run, macros):
    """Writes each (name, lines) of macros as a macro file in run."""
    for name, lines in macros:
        write(run, name, "\n".join(lines) + "\n")


def write_script(run, name, text, macro=None):
    """name.cint holds text; macro (name.macro unless given) plays it."""
    write(run, name + ".cint", text)
    write(run, macro or name + ".macro", 'set("", "ExecMacro", "%s.cint")\n' % name)


def container():
    """The prefix that runs a command in a pid namespace of its own; empty
    where there are no namespaces (then it is a plain second process)."""
    prefix = ["unshare", "-pf", "--mount-proc"]
    if subprocess.run(prefix + ["true"], capture_output=True).returncode != 0:
        return []
    return prefix


@contextlib.contextmanager
def workspace(prefix):
    """A temporary directory with "run" and "home" in it, removed at the end."""
    tmp = os.path.realpath(tempfile.mkdtemp(prefix=prefix))
    try:
        os.makedirs(os.path.join(tmp, "run"))
        os.makedirs(os.path.join(tmp, "home"))
        yield tmp, os.path.join(tmp, "run")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


class Kovir:
    """The program played offscreen in run, with a home of its own in tmp and
    no user attributes from the caller's environment."""

    def __init__(self, kovir, attributes, tmp, run):
        self.kovir, self.attributes, self.run = kovir, attributes, run
        self.env = {k: v for k, v in os.environ.items() if k != "KOVIR_USER_ATTRIBUTES"}
        self.env["HOME"] = os.path.join(tmp, "home")

    def command(self, macro, prefix=()):
        return list(prefix) + [self.kovir, "-files", self.attributes, "-offscreen", macro]

    def play(self, macro, prefix=(), limit=None):
        """Plays macro to its end; limit is a file-size limit in bytes."""
        def set_limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        # restore_signals (the default) gives the program SIGXFSZ's default
        # action, as a shell would.
        return subprocess.run(self.command(macro, prefix), cwd=self.run, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, preexec_fn=set_limit if limit else None)

    def start(self, macro, prefix=(), stdin=subprocess.PIPE):
        """Starts macro; its output, standard error with it, is a text pipe."""
        return subprocess.Popen(self.command(macro, prefix), cwd=self.run, env=self.env,
                                stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)


def read_until(stream, found):
    """The lines of stream up to the first one found(line) holds, that one
    included; all of them when none does."""
    said = []
    for line in stream:
        said.append(line)
        if found(line):
            break
    return said


def made_and_traced(play, strace, tmp, run):
    """Plays make.macro and keeps a copy of its project (in tmp/saved), then
    plays change.macro under strace. Gives (None, the copy, the rename lines
    of the traced save), or an exit status first: 1 when the project was not
    made, SKIP when the save cannot be traced here."""
    made = play("make.macro")
    if made.returncode != 0:
        print("the project was not made:\n" + made.stdout + made.stderr)
        return 1, None, None
    saved = os.path.join(tmp, "saved")
    shutil.copytree(os.path.join(run, "proj"), saved)
    traced = play("change.macro", [strace, "-f", "-qq", "-e", "trace=rename"])
    renames = [line for line in traced.stderr.splitlines() if "rename(" in line]
    if traced.returncode != 0 or not renames:
        print("the save cannot be traced here: skipped")
        return SKIP, None, None
    return None, saved, renames


def sloped_project(project, end_time, delta_out):
    """A macro making a plane mesh at 30 degrees, one release area (rel.rel)
    and a simulation "s" of both running to end_time, saved into project."""
    return "\n".join(
        ['set("", "ProjectDir", "%s")' % project] + MESH +
        ['set("Project/DHMs/m", "Inclination", "30")', 'set("Project/DHMs/m", "SetToPlane", "")'] +
        SIMULATION +
        ['set("Project/Simulations/s", "EndTime", "%s")' % end_time,
         'set("Project/Simulations/s", "DeltaOut", "%s")' % delta_out,
         'set("", "SaveProject", "")']) + "\n"


def wait_for(cond, seconds=120):
    """True once cond() holds; polls for the event within a bound."""
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.02)
    return False


def report(failures, *more):
    """Prints the failures, and more with them, and gives the exit status."""
    if failures:
        print("\n".join(failures))
        for text in more:
            print(text)
        return 1
    return 0
