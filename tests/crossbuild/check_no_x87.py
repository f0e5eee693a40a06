#!/usr/bin/env python3
"""The 32-bit plug-in computes pixels with SSE2 only, as the tested 64-bit builds do.

  check_no_x87.py --objdump OBJDUMP --nm NM --core LIBTARVELO_CORE.a --dll VIS_TARVELO.dll

The i686 C ABI passes doubles through the x87 stack and converts 64-bit integers there, and
those moves and conversions round as SSE2 does. x87 arithmetic does not: it rounds to 64-bit
mantissas first, and its transcendental instructions and the C runtime's math functions
built on them give other last bits than the core's own functions. So: no x87 arithmetic in
any function of the core, no call from the core to a C math function, and no x87
transcendental instruction anywhere in the DLL.
"""
import argparse
import re
import subprocess
import sys

ARITHMETIC = re.compile(
    r"^f(i?add|i?sub|i?subr|i?mul|i?div|i?divr|sqrt|sin|cos|sincos|ptan|patan|yl2x|yl2xp1|2xm1|"
    r"scale|prem1?|rndint|xtract)p?[slqt]?l?$")
TRANSCENDENTAL = re.compile(r"^f(sin|cos|sincos|ptan|patan|yl2x|yl2xp1|2xm1)$")
MATH_FUNCTIONS = {
    base + suffix
    for base in ("sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh",
                 "exp", "exp2", "expm1", "log", "log2", "log10", "log1p", "pow", "sqrt", "cbrt",
                 "hypot", "floor", "ceil", "round", "lround", "llround", "trunc", "rint", "lrint",
                 "nearbyint", "fmod", "remainder", "sincos")
    for suffix in ("", "f", "l")
}


def disassembly(objdump, path):
    out = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", path], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    function = "?"
    for line in out.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            function = m.group(1)
            continue
        m = re.match(r"^\s*[0-9a-f]+:\s+(\S+)", line)
        if m:
            yield function, m.group(1)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--objdump", required=True)
    p.add_argument("--nm", required=True)
    p.add_argument("--core", required=True)
    p.add_argument("--dll", required=True)
    args = p.parse_args()
    faults = []
    functions = set()
    instructions = 0
    for function, mnemonic in disassembly(args.objdump, args.core):
        functions.add(function)
        instructions += 1
        if ARITHMETIC.match(mnemonic):
            faults.append(f"x87 arithmetic '{mnemonic}' in the core's {function}")
    if instructions < 10000 or not any("tarvelo::math::Sin" in f for f in functions):
        faults.append(f"{args.core} does not look like the core with its math functions "
                      f"({instructions} instructions)")
    undefined = subprocess.run([args.nm, "-u", args.core], check=True, stdout=subprocess.PIPE,
                               text=True).stdout.split()
    for symbol in sorted(set(undefined)):
        name = symbol.lstrip("_")
        if name in MATH_FUNCTIONS:
            faults.append(f"the core calls the C runtime's {name}")
    dll_instructions = 0
    for function, mnemonic in disassembly(args.objdump, args.dll):
        dll_instructions += 1
        if TRANSCENDENTAL.match(mnemonic):
            faults.append(f"x87 '{mnemonic}' in the DLL at {function}")
    if dll_instructions < 10000:
        faults.append(f"{args.dll} has only {dll_instructions} instructions")
    for fault in faults[:40]:
        print(fault)
    if faults:
        print(f"{len(faults)} faults")
        return 1
    print(f"no x87 arithmetic in {len(functions)} functions of the core, no C math calls, "
          f"no x87 transcendental in the DLL's {dll_instructions} instructions")
    return 0


if __name__ == "__main__":
    sys.exit(main())
