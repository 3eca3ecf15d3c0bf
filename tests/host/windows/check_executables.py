#!/usr/bin/env python3
"""Checks Windows executables as Windows will load them.

Each must carry the application manifest as RT_MANIFEST resource 1 (without
it Windows runs the program DPI-unaware, with common controls 5 and as if on
Windows 8), and import only DLLs that every Windows installation has: the
build links the C++ runtime statically, so a libstdc++ or libwinpthread
import means a program that does not start on a clean machine.

Usage: check_executables.py EXE... ; exits 1 naming every fault.
"""

import re
import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24
MANIFEST_ID = 1

# What the build imports, all part of Windows itself (advapi32 for security
# and tokens; ucrtbase and the api-ms-win-* sets should the build move to UCRT).
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "dwmapi.dll", "kernel32.dll", "msvcrt.dll",
    "ole32.dll", "shell32.dll", "ucrtbase.dll", "user32.dll",
}
SYSTEM_DLL_PATTERNS = [re.compile(r"api-ms-win-[a-z0-9-]+\.dll")]

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic != 0x20B:
            raise ValueError("not a PE32+ image")
        directory_count = struct.unpack_from("<I", data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(directory_count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, address, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((address, max(virtual_size, raw_size), raw_offset))

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"address {rva:#x} outside every section")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii", "replace")

    def imports(self):
        rva, _ = self.directory(1)
        names = []
        if rva == 0:
            return names
        entry = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, entry)
            if lookup == 0 and name == 0 and thunks == 0:
                return names
            names.append(self.c_string(name))
            entry += 20

    def resource(self, type_id, name_id):
        """The bytes of the first language of resource (type_id, name_id), or None."""
        rva, _ = self.directory(2)
        if rva == 0:
            return None
        root = self.offset(rva)

        def find(directory, wanted):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if wanted is None or (not ident & 0x80000000 and ident == wanted):
                    return target
            return None

        level = root
        for wanted in (type_id, name_id, None):
            target = find(level, wanted)
            if target is None:
                return None
            if wanted is not None and not target & 0x80000000:
                return None  # a leaf where a directory belongs
            level = root + (target & 0x7FFFFFFF)
        data_rva, size = struct.unpack_from("<II", self.data, level)
        start = self.offset(data_rva)
        return self.data[start:start + size]


def manifest_faults(text):
    try:
        root = ET.fromstring(text)
    except ET.ParseError as error:
        return [f"manifest is not XML: {error}"]
    faults = []
    settings = root.find(f"{ASM_V3}application/{ASM_V3}windowsSettings")
    awareness = settings.find(f"{WS_2016}dpiAwareness") if settings is not None else None
    if awareness is None or (awareness.text or "").strip() != "PerMonitorV2":
        faults.append("manifest lacks dpiAwareness PerMonitorV2")
    aware = settings.find(f"{WS_2005}dpiAware") if settings is not None else None
    if aware is None or (aware.text or "").strip().lower() != "true/pm":
        faults.append("manifest lacks the dpiAware true/pm fallback")
    os_ids = {e.get("Id", "").lower() for e in root.iter(f"{COMPAT}supportedOS")}
    if WINDOWS_10 not in os_ids:
        faults.append("manifest does not declare Windows 10 as supported")
    controls = [e for e in root.iter(f"{ASM_V1}assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls" and e.get("version", "").startswith("6.")]
    if not controls:
        faults.append("manifest does not depend on common controls 6")
    return faults


def faults_of(path):
    with open(path, "rb") as file:
        image = Image(file.read())
    faults = []
    manifest = image.resource(RT_MANIFEST, MANIFEST_ID)
    if manifest is None:
        faults.append("no RT_MANIFEST resource 1")
    else:
        faults += manifest_faults(manifest)
    for dll in image.imports():
        lower = dll.lower()
        if lower not in SYSTEM_DLLS and not any(p.fullmatch(lower) for p in SYSTEM_DLL_PATTERNS):
            faults.append(f"imports {dll}, which is not part of Windows")
    return faults


def main(paths):
    if not paths:
        print("check_executables.py: no executables given", file=sys.stderr)
        return 2
    failed = False
    for path in paths:
        try:
            faults = faults_of(path)
        except (OSError, ValueError, struct.error) as error:
            faults = [f"unreadable: {error}"]
        for fault in faults:
            print(f"{path}: {fault}", file=sys.stderr)
        failed = failed or bool(faults)
        if not faults:
            print(f"{path}: manifest and imports as required")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
