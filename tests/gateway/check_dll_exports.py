"""Checks the export tables. With --so LIB: the Linux shared object.
Otherwise: cross-builds the Windows DLL and checks its export table: the fourteen
VCI_ names, undecorated, at their ordinals, and nothing else."""
import re
import shutil
import subprocess
import sys

EXPECTED = [
    "VCI_ClearBuffer", "VCI_CloseDevice", "VCI_GetReceiveNum", "VCI_GetReference",
    "VCI_InitCAN", "VCI_OpenDevice", "VCI_ReadBoardInfo", "VCI_ReadCANStatus",
    "VCI_ReadErrInfo", "VCI_Receive", "VCI_ResetCAN", "VCI_SetReference",
    "VCI_StartCAN", "VCI_Transmit",
]
SKIP = 77


def check_shared_object(path):
    """On Linux the version script leaves the fourteen names and nothing else."""
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout
    names = sorted(line.split()[-1] for line in out.splitlines() if line.split()[1:2] != ["A"])
    if names != EXPECTED:
        print("shared object exports differ:\n  expected %s\n  got      %s" % (EXPECTED, names))
        return 1
    print("exports:", ", ".join(names))
    return 0


def main():
    if sys.argv[1] == "--so":
        return check_shared_object(sys.argv[2])
    script, build = sys.argv[1], sys.argv[2]
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if not shutil.which("x86_64-w64-mingw32-g++-posix") or not objdump:
        print("mingw-w64 cross compiler or objdump missing: skipped")
        return SKIP
    proc = subprocess.run(["bash", script, build], capture_output=True, text=True)
    if proc.returncode != 0:
        print(proc.stdout, proc.stderr)
        return SKIP if proc.returncode == SKIP else 1
    dll = proc.stdout.strip().splitlines()[-1]
    dump = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout

    # The name pointer table, in either of objdump's forms:
    #   "[   0] VCI_ClearBuffer"                (index from the ordinal base)
    #   "[   0] +base[   1] 0000 VCI_ClearBuffer"
    base_m = re.search(r"Ordinal Base (\d+)", dump)
    base = int(base_m.group(1)) if base_m else 1
    section = dump.split("[Ordinal/Name Pointer] Table", 1)[-1].split("\n\n", 1)[0]
    table = []
    for m in re.finditer(r"^\s*\[\s*(\d+)\](?:\s*\+base\[\s*(\d+)\]\s+[0-9a-fA-F]+)?\s+(\S+)\s*$",
                         section, re.M):
        ordinal = int(m.group(2)) if m.group(2) else int(m.group(1)) + base
        table.append((ordinal, m.group(3)))
    got = {name: int(ordinal) for ordinal, name in table}
    expected = {name: i + 1 for i, name in enumerate(EXPECTED)}
    ok = True
    if got != expected:
        print("export table differs:\n  expected %s\n  got      %s" % (expected, got))
        ok = False
    if not re.search(r"^DLL Name: PYLONET_TCP\.dll", dump, re.M) and "PYLONET_TCP.dll" not in dump:
        print("the DLL does not name itself PYLONET_TCP.dll")
        ok = False
    # A -static runtime: the DLL must not need the mingw runtime DLLs.
    imports = set(re.findall(r"^\s*DLL Name: (\S+)", dump, re.M))
    for runtime in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"):
        if runtime in imports:
            print("depends on %s" % runtime)
            ok = False
    print("exports:", ", ".join("%s@%d" % (n, o) for n, o in sorted(got.items(), key=lambda x: x[1])))
    print("imports:", ", ".join(sorted(imports)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
