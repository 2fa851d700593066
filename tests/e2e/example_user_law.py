#!/usr/bin/env python3
"""The example friction law, the built-in "Chezy + Mohr-Coulomb" written as
a rheology script, gives the built-in law's avalanche: the bundled example
is played once with the built-in law and once with the script (found through
KOVIR_USER_ATTRIBUTES), and the exported peak pressure and peak flow depth
grids agree to round-off: their sums to 0.1 %, and all but a few cells of
the deposit to 1e-4 of the peak (a last-bit difference can change the step
a particle stops in). The script also reads and takes its parameters, in a
macro's form and in the menu's one word.

Usage: example_user_law.py <kovir> <attributes directory> <examples directory>
"""
import os
import shutil
import subprocess
import sys
import tempfile

LAW = "chezy_mohr_coulomb"
SIM = 'set("Project/Simulations/valley_run", '


def grid_values(path):
    values = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and not words[0][0].isalpha():
                values.extend(float(w) for w in words)
    return values


def play(kovir, attributes, examples, tmp, friction, extra=""):
    work = os.path.join(tmp, friction.replace(" ", "_"))
    os.makedirs(work)
    for name in os.listdir(examples):
        if name.endswith(".cint"):
            shutil.copy(os.path.join(examples, name), work)
    with open(os.path.join(examples, "example.macro")) as f:
        lines = f.read().splitlines()
    # The law is set right after the simulation is made; nothing else changes.
    at = next(i for i, l in enumerate(lines) if '"CreateSimulation"' in l) + 1
    lines[at:at] = [SIM + '"FrictionType", "%s")' % friction] + extra.splitlines()
    lines = [l for l in lines if "show_results" not in l]
    with open(os.path.join(work, "show_parameters.cint"), "w") as f:
        f.write('void main() { char b[520]; '
                'get("Project/Simulations/valley_run", "FormulaParameters", b); '
                'printf("parameters: %s\\n", b); }\n')
    with open(os.path.join(work, "case.macro"), "w") as f:
        f.write("\n".join(lines) + "\n")
    env = dict(os.environ, HOME=tmp, KOVIR_USER_ATTRIBUTES=os.path.join(tmp, "user"))
    done = subprocess.run([kovir, "-files", attributes, "-offscreen", "case.macro"], cwd=work,
                          env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=300)
    return work, done


def main():
    kovir, attributes, examples = (os.path.abspath(a) for a in sys.argv[1:4])
    tmp = os.path.realpath(tempfile.mkdtemp(prefix="kovir_user_law_"))
    try:
        os.makedirs(os.path.join(tmp, "user", "rheology"))
        shutil.copy(os.path.join(examples, "rheology", LAW + ".cint"),
                    os.path.join(tmp, "user", "rheology"))
        failures = []
        builtin, done = play(kovir, attributes, examples, tmp, "Chezy + Mohr-Coulomb")
        if done.returncode != 0:
            failures.append("built-in law: exit %d\n%s" % (done.returncode, done.stdout[-3000:]))
        # Parameters go through set_par and get_par: other ones first, with a
        # blank as in a macro, then the built-in law's as one word, as the
        # menu reads a value, so the avalanche shows that they took effect.
        # An infinite coefficient is refused.
        check = (SIM + '"FormulaParameters", "delta=16,cf=inf")\n'
                 + SIM + '"FormulaParameters", "delta=20 cf=0.03")\n'
                 + SIM + '"FormulaParameters", "delta=16,cf=0.022")\n'
                 + 'set("", "ExecMacro", "show_parameters.cint")')
        script, done = play(kovir, attributes, examples, tmp, LAW, check)
        if done.returncode != 0:
            failures.append("script law: exit %d\n%s" % (done.returncode, done.stdout[-3000:]))
        if ("parameters: delta=16,cf=0.022" not in done.stdout
                or done.stdout.count("not used") != 1
                or 'parameters "delta=16,cf=inf" not used' not in done.stdout):
            failures.append("FormulaParameters not read back:\n" + done.stdout[-3000:])
        for grid in ("peak_pressure.asc", "peak_depth.asc"):
            if failures:
                break
            a = grid_values(os.path.join(builtin, grid))
            b = grid_values(os.path.join(script, grid))
            top = max(abs(v) for v in a)
            worst = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
            apart = sum(1 for x, y in zip(a, b) if abs(x - y) > 1e-4 * top)
            total = (sum(a), sum(b))
            print("%s: %d values, max %.6g, largest difference %.3g, %d cells apart, sums %.9g %.9g"
                  % (grid, len(a), top, worst, apart, total[0], total[1]))
            # Each step's stress agrees to the last bits (the script adds the
            # same terms in another order); where snow comes to rest a
            # last-bit difference can decide the step a particle stops in,
            # which moves a little snow between a few cells of the deposit.
            if (len(a) != len(b) or top <= 0 or worst > 0.02 * top or apart > 0.02 * len(a)
                    or abs(total[0] - total[1]) > 1e-3 * abs(total[0])):
                failures.append("%s differs: largest difference %.3g of %.6g" % (grid, worst, top))
        if failures:
            print("\n".join(failures))
            return 1
        print("ok")
        return 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
