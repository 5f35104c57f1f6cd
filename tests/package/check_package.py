#!/usr/bin/env python3
"""Checks what a user unpacks on Windows: every program in the staged program
folder is a PE32+ x86-64 program whose imports are Windows system DLLs only (no
runtime or library DLL must travel beside it), no winelib module is staged, the
player and the Updater import no ANSI ("...A") function that takes text other
than the few listed below, both programs carry their application manifest, and
the zip holds the same files under names Windows reads as UTF-8."""
import argparse
import functools
import os
import re
import struct
import subprocess
import sys
import zipfile
import xml.etree.ElementTree as ET

MINGW_LIB = "/usr/x86_64-w64-mingw32/lib"

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "gdiplus.dll", "advapi32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "shlwapi.dll", "ws2_32.dll",
    "wininet.dll", "winhttp.dll", "dsound.dll", "winmm.dll", "msvcrt.dll", "imagehlp.dll",
    "dbghelp.dll", "bcrypt.dll", "crypt32.dll", "cryptdll.dll", "version.dll", "psapi.dll",
    "uxtheme.dll", "msimg32.dll", "ntdll.dll", "userenv.dll", "secur32.dll", "rpcrt4.dll",
}


# ANSI functions the player and the Updater may import, each with why. Any
# other "...A" import whose DLL has a "...W" twin reads or gives text in the
# system's code page, which garbles Chinese on a Windows set to another language.
# DEVELOPERS.md lists the same.
# They all come with the libraries linked in, never from our own code: the
# objects of player/, updater/ and wingui/ are checked to call none (--objects).
ANSI_ALLOWED = {
    "GetStartupInfoA": "the C runtime's start-up; reads no text it uses",
    "GetModuleHandleA": "winpthreads, libmingwex and mpg123 name system DLLs in ASCII",
    "LoadLibraryA": "libmingwex loads system DLLs by ASCII names",
    "CreateEventA": "winpthreads and out123 make unnamed events",
    "CreateSemaphoreA": "winpthreads makes unnamed semaphores",
    "OutputDebugStringA": "winpthreads' debug output, which nobody reads",
    "FormatMessageA": "libstdc++'s std::system_error texts, which the programs never show",
}
OWN_CODE = ("player", "updater", "wingui")


def allowed(dll):
    dll = dll.lower()
    return dll in SYSTEM_DLLS or dll.startswith("api-ms-win-crt-") or dll.startswith("api-ms-win-core-")


def pe_facts(objdump, path):
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    magic = re.search(r"^Magic\s+(\w+)", out, re.M)
    subsystem = re.search(r"^Subsystem\s+\w+\s+\((.*)\)", out, re.M)
    dlls = re.findall(r"^\s*DLL Name: (\S+)", out, re.M)
    return (magic.group(1) if magic else None, subsystem.group(1) if subsystem else None, dlls)


RT_MANIFEST = 24
MANIFEST_ID = 1
COMMON_CONTROLS = "Microsoft.Windows.Common-Controls"
# Windows 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
WINDOWS_SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
# Where Windows reads the DPI settings: anywhere else they are ignored.
SETTINGS_PATH = ASM_V3 + "application/" + ASM_V3 + "windowsSettings/"


def pe_resource(path, type_id, name_id):
    """The bytes of a resource given by numeric type and name (first language),
    read from the PE's resource directory; None when it is not there."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if not rsrc_size:
        return None
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", data, table + i * 40 + 8)
            if address <= rva < address + max(size, 1):
                return raw + rva - address
        raise ValueError("RVA %#x lies in no section" % rva)

    base = offset(rsrc_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + numbered):
            yield struct.unpack_from("<II", data, base + directory + 16 + i * 8)

    def child(directory, wanted):
        for name, target in entries(directory):
            if not name & 0x80000000 and (wanted is None or name == wanted):
                return target
        return None

    level = 0
    for wanted in (type_id, name_id, None):
        target = child(level, wanted)
        if target is None:
            return None
        level = target & 0x7FFFFFFF
        if not target & 0x80000000:
            break
    rva, size = struct.unpack_from("<II", data, base + level)
    return data[offset(rva):offset(rva) + size]


def check_manifests(dist):
    """Both programs carry an application manifest as RT_MANIFEST 1: common
    controls 6, the supported Windows versions, asInvoker, long paths and
    per-monitor DPI awareness (v2, then v1; "true/pm" for Windows before 10)."""
    failures = []
    for name in ("Sunvale播放器Tarvo版.exe", "Updater.exe"):
        path = os.path.join(dist, name)
        try:
            manifest = pe_resource(path, RT_MANIFEST, MANIFEST_ID)
        except (OSError, struct.error, ValueError) as e:
            failures.append("%s: resources unreadable (%s)" % (name, e))
            continue
        if manifest is None:
            failures.append("%s: no RT_MANIFEST %d" % (name, MANIFEST_ID))
            continue
        try:
            root = ET.fromstring(manifest)
        except ET.ParseError as e:
            failures.append("%s: manifest is no XML (%s)" % (name, e))
            continue
        controls = [a for a in root.iter(ASM_V1 + "assemblyIdentity") if a.get("name") == COMMON_CONTROLS]
        if not any(a.get("version") == "6.0.0.0" and a.get("publicKeyToken") == "6595b64144ccf1df"
                   for a in controls):
            failures.append("%s: no dependency on common controls 6" % name)
        declared = {e.get("Id", "").lower() for e in root.iter(COMPATIBILITY + "supportedOS")}
        for missing in sorted(SUPPORTED_OS - declared):
            failures.append("%s: supportedOS %s missing" % (name, missing))
        levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
        if levels != ["asInvoker"]:
            failures.append("%s: requestedExecutionLevel %s, not asInvoker" % (name, levels))
        long_paths = [(e.text or "").strip().lower() for e in root.iter(WINDOWS_SETTINGS_2016 + "longPathAware")]
        if long_paths != ["true"]:
            failures.append("%s: longPathAware %s, not true" % (name, long_paths))
        awareness = [[v.strip().lower() for v in (e.text or "").split(",")]
                     for e in root.findall(SETTINGS_PATH + WINDOWS_SETTINGS_2016 + "dpiAwareness")]
        if awareness != [["permonitorv2", "permonitor"]]:
            failures.append("%s: dpiAwareness %s, not PerMonitorV2, PerMonitor" % (name, awareness))
        aware = [(e.text or "").strip().lower() for e in root.findall(SETTINGS_PATH + WINDOWS_SETTINGS_2005 + "dpiAware")]
        if aware != ["true/pm"]:
            failures.append("%s: dpiAware %s, not true/pm" % (name, aware))
    return failures
# The DLLs whose "...A" functions our code could call, for the objects' check.
TWIN_DLLS = ("kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "comdlg32.dll",
             "comctl32.dll", "shlwapi.dll", "wininet.dll", "winmm.dll", "ole32.dll", "version.dll")


@functools.lru_cache(maxsize=None)
def exported_names(nm, dll):
    """The functions the MinGW-w64 import library of `dll` names, or None when
    there is none (then every "...A" import counts as taking text)."""
    lib = os.path.join(MINGW_LIB, "lib%s.a" % dll.lower().rsplit(".", 1)[0])
    if not os.path.isfile(lib):
        return None
    out = subprocess.run([nm, "-g", lib], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r" T (\w+)$", out, re.M))


def own_ansi_calls(nm, build):
    """The "...A" functions with a "...W" twin that our own objects call."""
    found = []
    for folder in OWN_CODE:
        for dirpath, _, files in os.walk(os.path.join(build, folder)):
            for name in files:
                if not name.endswith((".obj", ".o")):
                    continue
                path = os.path.join(dirpath, name)
                out = subprocess.run([nm, "-u", path], capture_output=True, text=True, check=True).stdout
                for function in re.findall(r"__imp_(\w+A)$", out, re.M):
                    if any(function[:-1] + "W" in (exported_names(nm, dll) or ()) for dll in TWIN_DLLS):
                        found.append("%s calls %s" % (os.path.relpath(path, build), function))
    return found


def ansi_text_imports(objdump, nm, path):
    """The "...A" functions `path` imports that have a "...W" twin, by DLL."""
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    found = []
    for block in re.split(r"^\s*DLL Name: ", out, flags=re.M)[1:]:
        dll = block.split(None, 1)[0]
        names = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+A)$", block, re.M)
        exports = exported_names(nm, dll) if names else None
        found += ["%s!%s" % (dll, n) for n in names if exports is None or n[:-1] + "W" in exports]
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--dist", required=True)
    ap.add_argument("--zip", required=True)
    ap.add_argument("--objects", help="the build tree whose own objects must call no ANSI text function")
    args = ap.parse_args()
    nm = args.objdump.replace("objdump", "nm")
    failures = []
    programs = []
    staged = []
    for dirpath, _, files in os.walk(args.dist):
        for name in files:
            path = os.path.join(dirpath, name)
            staged.append(os.path.relpath(path, args.dist).replace(os.sep, "/"))
            if name.endswith(".so") or name.endswith(".dll"):
                failures.append("not a lone Windows program: %s" % name)
            if name.lower().endswith(".exe"):
                programs.append(path)
    player = os.path.join(args.dist, "Sunvale播放器Tarvo版.exe")
    if player not in programs:
        failures.append("the player is not staged as %s" % player)
    if os.path.join(args.dist, "Updater.exe") not in programs:
        failures.append("Updater.exe is not staged beside the player")
    if not os.path.isfile(os.path.join(args.dist, "config", "background.png")):
        failures.append("config/background.png is not staged")
    for path in programs:
        magic, subsystem, dlls = pe_facts(args.objdump, path)
        if magic != "020b":
            failures.append("%s: not PE32+ (magic %s)" % (path, magic))
        if os.path.basename(path) in ("Sunvale播放器Tarvo版.exe", "Updater.exe") and subsystem != "Windows GUI":
            failures.append("%s: subsystem %s, not a GUI program" % (path, subsystem))
        for dll in dlls:
            if not allowed(dll):
                failures.append("%s imports %s, which is no Windows system DLL" % (path, dll))
        if os.path.basename(path) in ("Sunvale播放器Tarvo版.exe", "Updater.exe"):
            for name in ansi_text_imports(args.objdump, nm, path):
                if name.split("!", 1)[1] not in ANSI_ALLOWED:
                    failures.append("%s imports %s, which takes text in the system's code page" % (path, name))
    if args.objects:
        failures += ["%s, which takes text in the system's code page" % c for c in own_ansi_calls(nm, args.objects)]
    with zipfile.ZipFile(args.zip) as z:
        infos = z.infolist()
        names = sorted(i.filename.split("/", 1)[1] for i in infos if not i.is_dir())
        for i in infos:
            if any(ord(c) > 127 for c in i.filename) and not i.flag_bits & 0x800:
                failures.append("zip entry %r lacks the UTF-8 flag" % i.filename)
        if names != sorted(staged):
            failures.append("zip holds %s, the folder %s" % (names, sorted(staged)))
        if "Sunvale播放器Tarvo版.exe" not in names:
            failures.append("zip lacks the player under its Chinese name")
        bad = z.testzip()
        if bad:
            failures.append("zip entry %s is damaged" % bad)
    failures += check_manifests(args.dist)
    for f in failures:
        print("FAIL:", f)
    print("%d programs checked, %d failures" % (len(programs), len(failures)))
    return 1 if failures else 0


sys.exit(main())
