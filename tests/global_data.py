"""The simulation library keeps nothing of a system in process-wide data.

Every writable global or static datum of the libraries' object files (as nm
lists them: .data, .bss and thread-local sections, not the read-only ones)
must be one of those below, each shared for the reason it gives. A table of a
system made process-wide again shows up here as an unexpected name.

usage: global_data.py LIBRARY.a [LIBRARY.a ...]
"""
import re
import subprocess
import sys

ALLOWED = {
    # Processor feature tests: the same answer for every system.
    "Processor_Has_AVX512()::have": "the processor has AVX-512",
    "Accelerations_Have_AVX2()::have": "the processor has AVX2",
    # A test's fault injection: tests set it around the calls they make.
    "core_allocation_budget": "the allocations a test lets succeed",
    # The C locale every thread reads and writes numbers in: one object,
    # made once, never changed.
    "Use_C_Numbers()::c_numbers": "the C locale, made once",
    # The data-folder settings: where Work Files and images are found.
    "installed_override": "the installation's data folders a library sets",
    "installed_overridden": "whether it set them",
    # The opened ephemeris table: written once, read-only afterwards.
    "open_once": "the table is opened once",
    "open_result": "what opening it gave",
    "open_message": "why it could not be opened",
    "planet_masses": "the masses read from it",
    "evaluation_mutex": "casacore's reader takes one evaluation at a time",
    "Inside_Span(double)::span": "the dates it is used for, computed once",
}

# Data that the compiler or the included library headers define, in every
# object that includes them: nothing of ours.
FOREIGN = [
    r"^DW\.ref\.",                # exception handling's references to personality routines and types
    r"^std::__ioinit$",           # <iostream>'s initialiser
    r"^casacore::",               # casacore's header-defined statics
    r"^std::__detail::",          # libstdc++'s header-defined tables
    r"^__odr_asan\.",             # AddressSanitizer's one-definition markers, one per global
]


def Writable(section):
    if section.startswith((".rodata", ".data.rel.ro")):
        return False
    return section.startswith((".data", ".bss", ".tdata", ".tbss"))


def Names(library):
    out = subprocess.run(["nm", "-C", "-f", "sysv", "--defined-only", library], capture_output=True, text=True,
                         check=True).stdout
    names = set()
    for line in out.splitlines():
        fields = [f.strip() for f in line.split("|")]
        if len(fields) < 7 or fields[3] not in ("OBJECT", "TLS"):
            continue
        if Writable(fields[6]):
            names.add(fields[0])
    return names


def Unexpected(name):
    if name.startswith("guard variable for "):
        name = name[len("guard variable for "):]
    if name in ALLOWED:
        return False
    return not any(re.search(p, name) for p in FOREIGN)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    found = set()
    for library in sys.argv[1:]:
        found |= Names(library)
    unexpected = sorted(n for n in found if Unexpected(n))
    if unexpected:
        print("writable process-wide data that no system may share, or that needs its reason here:")
        for name in unexpected:
            print("  " + name)
        return 1
    print(f"{len(found)} writable globals and statics, each shared for its reason")
    return 0


if __name__ == "__main__":
    sys.exit(main())
