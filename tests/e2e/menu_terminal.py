#!/usr/bin/env python3
"""A teacher's session with the numbered menu only, on a terminal of its own
(a pseudo-terminal), as a user types it:

  - a release area drawn point by point ("1040 2140 0" is one value),
    a value that is no point refused with nothing changed;
  - EndTime typed, then kept by Enter (and said so);
  - Ctrl-C at a value prompt cancels the entry, the menu comes back;
  - Run on its number, an export, SaveProject on its number;
  - "q" with unsaved changes asks once; "n" stays; after the save it quits;
  - a session without changes quits on "q" at once, and so does one that
    only loaded the saved project (its EndTime back); Ctrl-D at the root
    with changes asks the same question.

Every step waits for the prompt it answers, never for time.

Usage: menu_terminal.py <kovir> <attributes directory>
"""
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile

OBJECT_MENU = "?: help\n"
BRANCH = "q: quit\n"
VALUE = re.compile(r"enter value: \[[^\]\n]*\]\n$")
QUESTION = "(y/n) [n]\n"


def write_grid(path):
    # A plane inclined 30 degrees towards -x with a flat runout: 5 m cells.
    cols, rows, cell = 60, 30, 5.0
    lines = ["ncols %d" % cols, "nrows %d" % rows, "xllcorner 1000", "yllcorner 2000",
             "cellsize %g" % cell]
    for r in range(rows):
        row = []
        for c in range(cols):
            x = c * cell
            row.append("%.3f" % (max(0.0, x - 100.0) * 0.577))
        lines.append(" ".join(row))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class Terminal:
    def __init__(self, kovir, attributes, tmp, start_macro=None):
        self.run = os.path.join(tmp, "run")
        env = dict(os.environ, HOME=os.path.join(tmp, "home"))
        args = [kovir] + (["-macro", start_macro] if start_macro else [])
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(self.run)
            os.execve(kovir, args, env)
        self.out = ""
        self.seen = 0  # what earlier steps have looked at

    def read_until(self, done):
        """Reads until done(new text) holds; False when the program ended first."""
        while not done(self.out[self.seen:]):
            ready, _, _ = select.select([self.fd], [], [], 60)
            if not ready:
                return False
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return False
            if not data:
                return False
            self.out += data.decode(errors="replace").replace("\r\n", "\n")
        return True

    def expect(self, end):
        """Waits for a prompt; end is a text the output ends with, or a regex."""
        if isinstance(end, str):
            ok = self.read_until(lambda t: t.endswith(end))
        else:
            ok = self.read_until(lambda t: end.search(t) is not None)
        check(ok, "no prompt %r" % (end if isinstance(end, str) else end.pattern), self.out)
        text = self.out[self.seen:]
        self.seen = len(self.out)
        return text

    def send(self, text, end):
        os.write(self.fd, text.encode())
        return self.expect(end)

    def wait_end(self):
        self.read_until(lambda t: False)  # to the end of the output
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


def check(condition, what, out):
    if not condition:
        sys.stderr.write("FAILED: %s\n--- terminal ---\n%s\n" % (what, out[-6000:]))
        sys.exit(1)


def menu_lines(text):
    """The numbered lines of the last menu in text: number -> label line."""
    lines = {}
    for line in text.split("\n"):
        m = re.match(r"^(\d+): ?(.*)$", line)
        if m:
            if m.group(1) == "1":
                lines = {}
            lines[int(m.group(1))] = m.group(2)
    return lines


def open_component(t, menu, name):
    """At an object menu, opens the component called name."""
    for n, label in menu_lines(menu).items():
        if label == name:
            return t.send("%d\n" % n, OBJECT_MENU)
    check(False, "no component %s" % name, t.out)


PROMPT = re.compile(r"(enter value: \[[^\]\n]*\]\n|\(y/n\) \[n\]\n|choose a number: \[[^\]\n]*\]\n|q: quit\n)$")


def find_leaf(t, menu, setter, depth=1):
    """In the attribute editor at a branch menu, walks its branches until a
    line for setter shows, and chooses it; returns the prompt text and the
    number of branches open, or None (at the same branch) when it is not
    below."""
    for n, label in menu_lines(menu).items():
        name = label.split(":")[0].split(" ")[0]
        if name.split(".", 1)[-1] == setter and not label.endswith("(opr)") and \
                not label.endswith("(obj)"):
            os.write(t.fd, ("%d\n" % n).encode())
            return t.expect(PROMPT), depth
    for n, label in menu_lines(menu).items():
        if label.endswith("(opr)") or label.endswith("(obj)"):
            sub = t.send("%d\n" % n, BRANCH)
            found = find_leaf(t, sub, setter, depth + 1)
            if found is not None:
                return found
            t.send("q\n", BRANCH)
    return None


class Editor:
    """From an object menu: 'e' and the way to a setter's prompt; leave()
    goes back to the object menu."""

    def __init__(self, t, setter):
        self.t = t
        top = t.send("e\n", BRANCH)
        found = find_leaf(t, top, setter)
        check(found is not None, "no attribute %s" % setter, t.out)
        self.prompt, self.depth = found

    def answer(self, text, end=BRANCH):
        return self.t.send(text, end)

    def leave(self):
        for _ in range(self.depth - 1):
            self.t.send("q\n", BRANCH)
        return self.t.send("q\n", OBJECT_MENU)


def edit(t, setter, value):
    """Sets setter from the object menu through its prompt; back at the
    object menu, returns the prompt and what the program printed after the
    value."""
    e = Editor(t, setter)
    after = e.answer(value)
    e.leave()
    return e.prompt, after


def teacher_session(kovir, attributes):
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="kovir_menu_"))
    try:
        for d in ("run", "home", "files"):
            os.makedirs(os.path.join(tmp, d))
        os.symlink(attributes, os.path.join(tmp, "files", "TQ_Attributes"))
        run = os.path.join(tmp, "run")
        write_grid(os.path.join(run, "slope.asc"))
        with open(os.path.join(run, "setup.macro"), "w") as f:
            f.write('set("", "ProjectDir", "proj")\n'
                    'set("Project/DHMs", "Import", "slope.asc")\n'
                    'set("Project/Simulations", "CreateSimulation", "lesson")\n'
                    'set("Project/ReleaseAreas", "Create", "slab")\n')
        t = Terminal(kovir, attributes, tmp, "setup.macro")
        root = t.expect(OBJECT_MENU)
        check("1:Project" in root, "no root menu", t.out)
        project = open_component(t, root, "Project")
        areas = open_component(t, project, "ReleaseAreas")
        slab = open_component(t, areas, "slab")

        # The outline, point by point, as a macro would give it.
        # "x y" is a point at z 0, taken without a warning.
        for point in ("1150 2030 0", "1200 2030", "1200 2120 0", "1150 2120 0"):
            prompt, after = edit(t, "AppendPoint", point + "\n")
            check(VALUE.search(prompt), "AppendPoint asks no value", t.out)
            check("ERROR" not in after and "WARNING" not in after,
                  "point %s refused or warned about" % point, t.out)
        # What is no point changes nothing, and says why.
        for bad in ("1040", "1040,2140,0", "abc"):
            _, after = edit(t, "AppendPoint", bad + "\n")
            check("'%s' is" % bad in after, "%s not refused by name" % bad, t.out)
        e = Editor(t, "ListPoints")
        check(re.search(r"^4:\s+1150\s+2120\s+0", e.prompt, re.M) and
              not re.search(r"^5:\s+\d", e.prompt, re.M), "the area has not its four vertices",
              t.out)
        e.leave()

        t.send("q\n", OBJECT_MENU)
        project = t.send("q\n", OBJECT_MENU)
        sims = open_component(t, project, "Simulations")
        lesson = open_component(t, sims, "lesson")
        open_component(t, lesson, "ReleaseAreas")
        e = Editor(t, "AppendObject")
        choices = dict((int(m.group(1)), m.group(2))
                       for m in re.finditer(r"^(\d+)\.\.\.(.*)$", e.prompt, re.M))
        slab = [n for n, c in choices.items() if c.endswith("ReleaseAreas/slab")]
        check(slab, "the area is not offered", t.out)
        check(all("ReleaseAreas" in c or "Polygons" in c or "Polylines" in c
                  for c in choices.values()), "AppendObject offers what the group refuses", t.out)
        after = e.answer("%d\n" % slab[0])
        check("error" not in after and "ERROR" not in after, "the area did not join", t.out)
        e.leave()
        t.send("q\n", OBJECT_MENU)

        # EndTime typed, then Enter keeps it and says so.
        _, after = edit(t, "EndTime", "8\n")
        check("EndTime: 8" in after, "EndTime not set", t.out)
        prompt, after = edit(t, "EndTime", "\n")
        check(prompt.endswith("enter value: [8]\n"), "EndTime not shown", t.out)
        check("EndTime kept: 8" in after and "EndTime: 8" in after, "Enter did not keep", t.out)

        # Ctrl-C at a prompt: the entry is cancelled, the program goes on.
        _, after = edit(t, "EndTime", "\x03")
        check("entry cancelled: EndTime unchanged" in after and "EndTime: 8" in after,
              "Ctrl-C did not cancel the entry", t.out)

        # Run on its number: no value asked.
        e = Editor(t, "Run")
        check("enter value" not in e.prompt, "Run asked for a value", t.out)
        check("ERROR" not in e.prompt and "error" not in e.prompt, "the run failed", t.out)
        e.leave()

        # A second Run would replace the stored steps: it asks, and "n" keeps them.
        e = Editor(t, "Run")
        check(e.prompt.endswith(QUESTION) and "replaces its stored time steps" in e.prompt,
              "a second Run did not ask", t.out)
        after = e.answer("n\n")
        check("Run not run" in after, "the answer n ran it", t.out)
        e.leave()

        open_component(t, lesson, "PeakFlowDepth")
        edit(t, "ExportFieldRasterAscii", "depth.asc\n")
        check(os.path.exists(os.path.join(run, "depth.asc")), "no export", t.out)
        for _ in range(4):
            root = t.send("q\n", OBJECT_MENU)

        # Unsaved: "q" asks once, "n" stays.
        asked = t.send("q\n", QUESTION)
        check("not saved" in asked, "no question about unsaved changes", t.out)
        root = t.send("n\n", OBJECT_MENU)
        check("not quit" in root, "the answer n did not keep the session", t.out)

        open_component(t, root, "Project")
        e = Editor(t, "SaveProject")
        check("error" not in e.prompt, "SaveProject failed", t.out)
        e.leave()
        os.write(t.fd, b"q\n")
        t.expect(OBJECT_MENU)
        os.write(t.fd, b"q\n")
        status = t.wait_end()
        check(status == 0, "status %d after quitting a saved project" % status, t.out)
        check(t.out.count("not saved") == 1, "asked again after the save", t.out)
        check(os.path.isdir(os.path.join(run, "proj", "Project", "Simulations", "lesson")),
              "the project was not saved", t.out)

        # No change: q quits at once.
        t = Terminal(kovir, attributes, tmp)
        t.expect(OBJECT_MENU)
        os.write(t.fd, b"q\n")
        status = t.wait_end()
        check(status == 0 and "not saved" not in t.out, "quit without changes asked", t.out)

        # Loaded in a new process: the settings are back, and a project just
        # loaded quits at once.
        with open(os.path.join(run, "load.macro"), "w") as f:
            f.write('set("Project", "LoadProject", "proj/Project")\n')
        t = Terminal(kovir, attributes, tmp, "load.macro")
        root = t.expect(OBJECT_MENU)
        check("ERROR" not in root, "the saved project did not load", t.out)
        project = open_component(t, root, "Project")
        sims = open_component(t, project, "Simulations")
        open_component(t, sims, "lesson")
        e = Editor(t, "EndTime")
        check(e.prompt.endswith("enter value: [8]\n"), "EndTime did not come back", t.out)
        e.answer("\n")
        e.leave()
        for _ in range(3):
            t.send("q\n", OBJECT_MENU)
        os.write(t.fd, b"q\n")
        asked = t.read_until(lambda text: text.endswith(QUESTION))  # False: the program ended
        if asked:
            os.write(t.fd, b"y\n")
        status = t.wait_end()
        check(not asked and status == 0, "a project just loaded asked to save", t.out)

        # Ctrl-D at the root with a change: the same question; y quits.
        with open(os.path.join(run, "change.macro"), "w") as f:
            f.write('set("Project/Simulations", "CreateSimulation", "second")\n')
        t = Terminal(kovir, attributes, tmp, "change.macro")
        t.expect(OBJECT_MENU)
        t.send("\x04", QUESTION)
        os.write(t.fd, b"y\n")
        status = t.wait_end()
        check(status == 0, "status %d after y" % status, t.out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    teacher_session(os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2]))
    print("menu_terminal: passed")
