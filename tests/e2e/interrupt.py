#!/usr/bin/env python3
"""Ctrl-C in a menu session, sent by this test as SIGINT to the program.

  - while a script loops without end, or sleeps: the script stops with a
    run-time error, the command fails, the menu comes back and the session
    ends normally;
  - twice around a script waiting for input: the first press stops the
    script, the second finds the menu and cancels the entry;
  - at the menu, while no command runs: the entry is cancelled and the
    menu comes back;
  - on a terminal, every wait a script can make wakes on one SIGINT:
    sleep, scanf, system(), a FIFO opened without its other end, a write
    into a full FIFO (fputs, fprintf, fputc);
  - in the foreground of a terminal, a command a script starts with
    system() reads the terminal like the program (it is not stopped as a
    background job), and a SIGINT sent to the program alone stops the
    command, what its shell started, and the script.

Usage: interrupt.py <kovir> <attributes directory>
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

# Menu path to Project's "ExecMacro": open Project, edit, its base object page (after the
# workspace's own page), the
# macros page, the ExecMacro entry; then the file name.
EXEC_MACRO = b"1\ne\n2\n4\n3\n"
QUIT = b"q\n" * 8


def wait_for(path, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.02)
    return False


class Session:
    def __init__(self, kovir, attributes):
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="kovir_interrupt_"))
        self.run = os.path.join(self.tmp, "run")
        home = os.path.join(self.tmp, "home")
        os.makedirs(self.run)
        os.makedirs(home)
        os.makedirs(os.path.join(self.tmp, "files"))
        os.symlink(attributes, os.path.join(self.tmp, "files", "TQ_Attributes"))
        self.kovir = kovir
        self.env = dict(os.environ, HOME=home)

    def script(self, name, text):
        with open(os.path.join(self.run, name), "w") as f:
            f.write(text)

    def start(self):
        self.proc = subprocess.Popen([self.kovir], cwd=self.run, env=self.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)

    def run_script(self, name, text):
        """Starts a session that runs the script from the menu; True once the
        script has said it is running."""
        self.script(name, text)
        self.start()
        self.send(EXEC_MACRO + name.encode() + b"\n")
        ready = wait_for(os.path.join(self.run, "running"))
        time.sleep(0.2)
        return ready

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def interrupt(self):
        self.proc.send_signal(signal.SIGINT)

    def finish(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        out = self.proc.stdout.read().decode(errors="replace")
        status = self.proc.wait(timeout=60)
        self.files = os.listdir(self.run)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return status, out


# The script says it is running by creating a file, then never ends.
ENDLESS = ('int k;\nvoid main() {\n  FILE* f;\n  f = fopen("running", "w");\n  fclose(f);\n'
           '  while (1) { k++; }\n}\n')
# The script sleeps long after saying it is running; had it gone on, it
# would leave the file "after".
SLEEPING = ('void main() {\n  FILE* f;\n  f = fopen("running", "w");\n  fclose(f);\n'
            '  sleep(30);\n  f = fopen("after", "w");\n  fclose(f);\n}\n')
# The script waits for input: nothing asks for the interrupt meanwhile.
WAITING = ('int x;\nvoid main() {\n  FILE* f;\n  f = fopen("running", "w");\n  fclose(f);\n'
           '  scanf("%d", x);\n}\n')


def check(condition, what, out):
    if not condition:
        print("FAILED: " + what + "\n--- output ---\n" + out)
        sys.exit(1)


def endless_script_returns_to_the_menu(kovir, attributes):
    s = Session(kovir, attributes)
    ready = s.run_script("endless.cint", ENDLESS)
    s.interrupt()
    # The menu is still there: it takes more input after the interrupt.
    s.send(b"2\n7\n" + QUIT)
    status, out = s.finish()
    check(ready, "the script did not start", out)
    check(status == 0, "exit status %d instead of 0" % status, out)
    check("orx_sci_execute:ERROR: interrupted!" in out, "no interrupt message", out)
    check('set("Project", "ExecMacro", "endless.cint"):interrupted' in out,
          "the command did not fail with 'interrupted'", out)
    after = out[out.index("interrupted!"):]
    check("2: att.MacroRepetitions: 7" in after, "the menu did not come back", out)


def sleeping_script_wakes_and_stops(kovir, attributes):
    s = Session(kovir, attributes)
    ready = s.run_script("sleeping.cint", SLEEPING)
    s.interrupt()
    s.send(b"2\n7\n" + QUIT)
    status, out = s.finish()
    check(ready, "the script did not start", out)
    check(status == 0, "exit status %d instead of 0" % status, out)
    check("orx_sci_execute:ERROR: interrupted!" in out, "no interrupt message", out)
    check('set("Project", "ExecMacro", "sleeping.cint"):interrupted' in out,
          "the command did not fail with 'interrupted'", out)
    check("after" not in s.files, "the script went on after the interrupt", out)
    after = out[out.index("interrupted!"):]
    check("2: att.MacroRepetitions: 7" in after, "the menu did not come back", out)


def second_press_at_the_menu_cancels_the_entry(kovir, attributes):
    # The first press wakes the script's wait and stops it; the second finds
    # the menu, where a press cancels the entry rather than ending the program.
    s = Session(kovir, attributes)
    ready = s.run_script("waiting.cint", WAITING)
    s.interrupt()
    time.sleep(0.3)
    s.interrupt()
    s.send(QUIT)
    status, out = s.finish()
    check(ready, "the script did not start", out)
    check(status == 0, "status %d instead of 0" % status, out)


def press_at_the_menu_cancels_the_entry(kovir, attributes):
    s = Session(kovir, attributes)
    s.start()
    s.send(b"1\n")
    time.sleep(0.5)
    s.interrupt()
    s.send(b"q\nq\n")
    status, out = s.finish()
    check("entry cancelled" in out, "the press did not cancel the entry", out)
    check(status == 0, "status %d instead of 0 after q" % status, out)


class TerminalSession(Session):
    """The program on a terminal of its own (a pseudo-terminal), in its foreground."""

    def play_on_terminal(self, body):
        """Plays a script that says it is running (the file "running") and then
        does body; True once it runs."""
        self.script("play.cint", 'void main() {\n  FILE* f;\n  f = fopen("running", "w");\n'
                    '  fclose(f);\n' + body + '}\n')
        self.script("case.macro", 'set("", "ExecMacro", "play.cint")\n')
        self.start_on_terminal("case.macro")
        return wait_for(os.path.join(self.run, "running"))

    def start_on_terminal(self, macro):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(self.run)
            os.execve(self.kovir, [self.kovir, "-offscreen", macro], self.env)
        self.out = b""

    def read_until(self, text, seconds=30):
        """True once the terminal showed text (or False when the program ended
        or the time ran out without it)."""
        end = time.time() + seconds
        while text.encode() not in self.out and time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    return False
                if not data:
                    return False
                self.out += data
        return text.encode() in self.out

    def finish_on_terminal(self):
        self.read_until("\0", seconds=10)  # to the end of the output
        end = time.time() + 10
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                break
            time.sleep(0.02)
        else:
            os.kill(self.pid, signal.SIGKILL)
            pid, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return os.waitstatus_to_exitcode(status), self.out.decode(errors="replace")


def a_command_reads_the_terminal(kovir, attributes):
    s = TerminalSession(kovir, attributes)
    ready = s.play_on_terminal('  printf("status %d\\n", system("read x; echo got:$x"));\n')
    os.write(s.fd, b"hello\n")
    answered = s.read_until("got:hello")
    if not answered:
        os.kill(s.pid, signal.SIGKILL)
    status, out = s.finish_on_terminal()
    check(ready, "the script did not start", out)
    check(answered, "the command did not read the terminal", out)
    check("status 0" in out and status == 0, "status %d, or the command failed" % status, out)


def a_command_stops_with_the_program(kovir, attributes):
    s = TerminalSession(kovir, attributes)
    ready = s.play_on_terminal('  system("sleep 30; echo late");\n  printf("went on\\n");\n')
    os.kill(s.pid, signal.SIGINT)
    stopped = s.read_until("orx_sci_execute:ERROR: interrupted!")
    status, out = s.finish_on_terminal()
    check(ready, "the script did not start", out)
    check(stopped, "the script did not stop", out)
    check(status == 1, "exit status %d instead of 1" % status, out)
    check("went on" not in out and "late" not in out, "the script or command went on", out)


# Scripts that wait where only Ctrl-C can end the wait, each after saying
# it is running: (case, declarations, the wait, what the test does before
# it interrupts: None, or "full" to hold the FIFO's read end without reading
# and wait until the pipe is full).
TEXT = ('  for (i = 0; i < 999; i++) text[i] = 120;\n  text[999] = 0;\n')
WAITS = [
    ("sleep", "", "  sleep(30);\n", None),
    ("scanf from the terminal", "int x;\n", '  scanf("%d", x);\n', None),
    ("system", "", '  system("sleep 30");\n', None),
    ("a FIFO opened for reading, no writer", "FILE* g;\nchar line[100];\n",
     '  g = fopen("fifo", "r");\n  fgets(line, 100, g);\n', None),
    ("a FIFO opened for writing, no reader", "FILE* g;\n", '  g = fopen("fifo", "w");\n', None),
    ("fputs into a full FIFO", "FILE* g;\nchar text[1000];\nint i;\n",
     TEXT + '  g = fopen("fifo", "w");\n  while (1) fputs(text, g);\n', "full"),
    ("fprintf into a full FIFO", "FILE* g;\nchar text[1000];\nint i;\n",
     TEXT + '  g = fopen("fifo", "w");\n  while (1) fprintf(g, "%s", text);\n', "full"),
    ("fputc into a full FIFO", "FILE* g;\n",
     '  g = fopen("fifo", "w");\n  while (1) fputc(120, g);\n', "full"),
]


def pipe_holds(fd):
    buf = bytearray(4)
    fcntl.ioctl(fd, termios.FIONREAD, buf)
    return int.from_bytes(buf, sys.byteorder)


def every_wait_wakes(kovir, attributes):
    """On a terminal, one SIGINT ends each wait of a script: the script stops
    there, reported, and the program ends with the failed macro."""
    for case, declarations, wait, before in WAITS:
        s = TerminalSession(kovir, attributes)
        os.mkfifo(os.path.join(s.run, "fifo"))
        reader = None
        if before == "full":
            reader = os.open(os.path.join(s.run, "fifo"), os.O_RDONLY | os.O_NONBLOCK)
        s.script("play.cint", declarations + 'void main() {\n  FILE* f;\n'
                 '  f = fopen("running", "w");\n  fclose(f);\n' + wait +
                 '  printf("went on\\n");\n}\n')
        s.script("case.macro", 'set("", "ExecMacro", "play.cint")\n')
        s.start_on_terminal("case.macro")
        ready = wait_for(os.path.join(s.run, "running"))
        if reader is not None:
            # The pipe holds 64 KiB, kept in pages: a write waits once the
            # pages left cannot take it, which happens with up to two pages
            # free (60,452 bytes held is where writes of 999 bytes wait).
            end = time.time() + 30
            while pipe_holds(reader) < 65536 - 8192 and time.time() < end:
                time.sleep(0.02)
        os.kill(s.pid, signal.SIGINT)
        stopped = s.read_until("orx_sci_execute:ERROR: interrupted!")
        if not stopped:
            os.kill(s.pid, signal.SIGKILL)
        status, out = s.finish_on_terminal()
        if reader is not None:
            os.close(reader)
        check(ready, case + ": the script did not start", out)
        check(stopped, case + ": the wait did not wake", out)
        check(status == 1, case + ": exit status %d instead of 1" % status, out)
        check("went on" not in out, case + ": the script went on", out)


def processes_running(marker):
    """Ids of the processes whose command line holds marker (its words as
    one argument, or as arguments of their own)."""
    forms = (marker.encode(), marker.replace(" ", "\0").encode())
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                line = f.read()
                if any(form in line for form in forms):
                    found.append(int(name))
        except OSError:
            pass
    return found


def a_command_ends_with_its_children(kovir, attributes):
    """As a job of a shell on a terminal (the session stays after the program),
    a SIGINT to the program alone ends what the command's shell started too."""
    s = TerminalSession(kovir, attributes)
    marker = "sleep 29.%d" % os.getpid()
    s.script("waits.cint", 'void main() {\n  FILE* f;\n  f = fopen("running", "w");\n'
             '  fclose(f);\n  system("%s; echo late");\n}\n' % marker)
    s.script("case.macro", 'set("", "ExecMacro", "waits.cint")\n')
    s.pid, s.fd = pty.fork()
    if s.pid == 0:
        # The shell: it runs the program as its foreground job and waits.
        os.chdir(s.run)
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            os.tcsetpgrp(0, os.getpgrp())
            os.execve(kovir, [kovir, "-offscreen", "case.macro"], s.env)
        # Whole or not at all: the test reads it as soon as it is there.
        with open("job.tmp", "w") as f:
            f.write(str(job))
        os.rename("job.tmp", "job")
        _, status = os.waitpid(job, 0)
        os.write(1, b"job ended %d\n" % os.waitstatus_to_exitcode(status))
        time.sleep(2)  # the session outlives the program a while
        os._exit(0)
    s.out = b""
    # The script may start before the shell has written the job's number.
    ready = wait_for(os.path.join(s.run, "running")) and wait_for(os.path.join(s.run, "job"))
    if ready:
        with open(os.path.join(s.run, "job")) as f:
            os.kill(int(f.read()), signal.SIGINT)
    ended = s.read_until("job ended")
    left = processes_running(marker)
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    status, out = s.finish_on_terminal()
    check(ready, "the script did not start", out)
    check(ended, "the program did not end", out)
    check("job ended 1" in out, "the program did not stop on the interrupt", out)
    check(not left, "the command's %d process(es) went on after the program" % len(left), out)


def main():
    kovir, attributes = (os.path.abspath(a) for a in sys.argv[1:3])
    endless_script_returns_to_the_menu(kovir, attributes)
    sleeping_script_wakes_and_stops(kovir, attributes)
    second_press_at_the_menu_cancels_the_entry(kovir, attributes)
    press_at_the_menu_cancels_the_entry(kovir, attributes)
    a_command_reads_the_terminal(kovir, attributes)
    a_command_stops_with_the_program(kovir, attributes)
    a_command_ends_with_its_children(kovir, attributes)
    every_wait_wakes(kovir, attributes)
    print("interrupt: all cases passed")


if __name__ == "__main__":
    main()
