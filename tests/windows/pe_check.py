#!/usr/bin/env python3
"""Reads the shipped dorumi.exe with a PE reader and checks its header fields, imports and
resources field by field, and what its folder holds.

Usage: pe_check.py EXE ICON_FOLDER WINDOW_ICON_PIXELS [NM LINKED_EXE]
  EXE                  the program in the shipped folder
  ICON_FOLDER          settings/icons, with the four PNG images
  WINDOW_ICON_PIXELS   the 32-pixel window icon's RGBA bytes, as the C array text the program uses
  NM                   the cross toolchain's nm, to find the runtime's start routine
  LINKED_EXE           the same program as linked, with its symbols
"""

import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zlib
from pathlib import Path

import pefile

from checklist import check, failures

PRODUCT = "도르미"
VERSION = "0.1.0"
LANGUAGE = 1033
ICONS = [(32, "32x32.png"), (64, "64x64.png"), (128, "128x128.png"), (256, "128x128@2x.png")]
NAVY = (26, 26, 46)
DISC = (85, 85, 221)
SHIPPED = ["dorumi.exe", "webview2loader.dll"]
# The libraries Windows always takes from its own folder (the KnownDLLs list), and ntdll, which
# every process has before anything is loaded. Any other import would be looked for beside the
# program first.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll",
    "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}


def header(pe, nm, linked_path):
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    check(fh.Machine == 0x8664, "machine x86-64", hex(fh.Machine))
    check(oh.Magic == 0x20B, "PE32+ optional header", hex(oh.Magic))
    executable, large_address_aware = 0x0002, 0x0020
    relocs_stripped, dll, machine_32bit = 0x0001, 0x2000, 0x0100
    check(fh.Characteristics & executable, "characteristics: executable image", hex(fh.Characteristics))
    check(fh.Characteristics & large_address_aware, "characteristics: large-address aware",
          hex(fh.Characteristics))
    check(not fh.Characteristics & (relocs_stripped | dll | machine_32bit),
          "characteristics: relocatable, no DLL, not 32-bit", hex(fh.Characteristics))
    check(oh.Subsystem == 2, "subsystem Windows GUI", oh.Subsystem)
    check((oh.MajorSubsystemVersion, oh.MinorSubsystemVersion) == (6, 0), "subsystem version 6.0",
          (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion))
    check((oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion) == (6, 0),
          "operating-system version 6.0",
          (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion))
    check(oh.DllCharacteristics == 0x8160, "DLL characteristics exactly 0x8160", hex(oh.DllCharacteristics))
    check((oh.SizeOfStackReserve, oh.SizeOfStackCommit) == (1048576, 4096), "stack 1 MiB / 4 KiB",
          (oh.SizeOfStackReserve, oh.SizeOfStackCommit))
    check((oh.SizeOfHeapReserve, oh.SizeOfHeapCommit) == (1048576, 4096), "heap 1 MiB / 4 KiB",
          (oh.SizeOfHeapReserve, oh.SizeOfHeapCommit))

    imports = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    delayed = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    runtime_dlls = [name for name in imports if name.startswith("lib")]
    check(not runtime_dlls, "no runtime DLL needed beside the program", runtime_dlls)
    outside = sorted(set(imports + delayed) - KNOWN_DLLS)
    check(imports and not outside, "every import is one Windows takes from its own folder", outside or imports)

    sections = [section.Name.rstrip(b"\0").decode() for section in pe.sections]
    debug = [name for name in sections if name.startswith(".debug") or name.startswith("/")]
    check(not debug and fh.PointerToSymbolTable == 0 and fh.NumberOfSymbols == 0,
          "no debug sections and no symbol table", (debug, fh.NumberOfSymbols))

    if nm:
        linked = pefile.PE(linked_path, fast_load=True)
        check((linked.OPTIONAL_HEADER.ImageBase, linked.OPTIONAL_HEADER.AddressOfEntryPoint) ==
              (oh.ImageBase, oh.AddressOfEntryPoint), "the linked program's entry point, unchanged by the strip")
        symbols = {}
        for line in subprocess.run([nm, "--defined-only", "--demangle", linked_path], capture_output=True,
                                   text=True, check=True).stdout.splitlines():
            parts = line.split(maxsplit=2)
            if len(parts) == 3:
                symbols.setdefault(parts[2], int(parts[0], 16))
        entry = oh.ImageBase + oh.AddressOfEntryPoint
        # The runtime's start routines for a GUI program and a console one; both go on to main.
        starts = {symbols.get("WinMainCRTStartup"), symbols.get("mainCRTStartup")} - {None}
        check(entry in starts, "entry point is the runtime's start routine", hex(entry))
        check(any(re.fullmatch(r"(\w+::)*app_main\(.*\)", name) for name in symbols),
              "the program's entry routine app_main is linked in")


def resources(pe):
    """{type: {id: [(language, bytes)]}}"""
    table = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                table.setdefault(kind.id, {}).setdefault(name.id, []).append(
                    (language.id, pe.get_data(data.OffsetToData, data.Size)))
    return table


def decode_png(data, what):
    """RGBA rows of an 8-bit RGBA PNG, after checking its layout."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        check(False, f"{what}: PNG signature")
        return None
    chunks, offset = [], 8
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        chunks.append((kind, data[offset + 8:offset + 8 + length]))
        offset += 12 + length
    kinds = [kind for kind, _ in chunks]
    check(kinds == [b"IHDR", b"IDAT", b"IEND"], f"{what}: exactly IHDR, one IDAT, IEND", kinds)
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    check((depth, colour, interlace) == (8, 6, 0), f"{what}: 8-bit RGBA, not interlaced",
          (depth, colour, interlace))
    if (depth, colour, interlace) != (8, 6, 0):
        return None
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride, rows, previous = width * 4, [], bytearray(width * 4)
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            if filter_type == 1:
                line[x] = (line[x] + left) & 0xFF
            elif filter_type == 2:
                line[x] = (line[x] + up) & 0xFF
            elif filter_type == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif filter_type == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def pixel(rows, x, y):
    return tuple(rows[y][x * 4:x * 4 + 3])


def picture(size, rows, what):
    alpha = {row[x] for row in rows for x in range(3, len(row), 4)}
    check(alpha == {255}, f"{what}: fully opaque", sorted(alpha)[:5])
    corners = [pixel(rows, x, y) for x in (0, size - 1) for y in (0, size - 1)]
    # Just outside the disc, which reaches from one eighth to seven eighths of the side.
    outside = [pixel(rows, size // 16, size // 2), pixel(rows, size // 2, size // 16)]
    check(all(p == NAVY for p in corners + outside), f"{what}: navy square around the disc",
          corners + outside)
    check(pixel(rows, size // 2, size // 2) == DISC, f"{what}: blue-violet disc at the centre",
          pixel(rows, size // 2, size // 2))
    # The stroke, below the centre: lighter than the disc somewhere in its box.
    box = [pixel(rows, x, y)
           for x in range(119 * size // 256, 134 * size // 256 + 1)
           for y in range(175 * size // 256, 196 * size // 256 + 1)]
    check(any(min(p) > max(DISC[:2]) for p in box), f"{what}: light stroke below the centre")


def icon_group(table, icon_folder, window_icon):
    groups = table.get(14, {})
    check(list(groups) == [32512], "one icon group, identifier 32512", list(groups))
    if 32512 not in groups:
        return
    (language, directory), = groups[32512]
    check(language == LANGUAGE, "icon group language 1033", language)
    reserved, kind, count = struct.unpack("<HHH", directory[:6])
    check((reserved, kind, count) == (0, 1, 4), "icon directory: reserved 0, type 1, four entries",
          (reserved, kind, count))
    check(len(directory) == 6 + 4 * 14, "icon directory: entries of 14 bytes", len(directory))
    icons = table.get(3, {})
    check(sorted(icons) == [1, 2, 3, 4], "icon images 1 to 4", sorted(icons))

    for index, (size, file_name) in enumerate(ICONS):
        what = f"icon {index + 1} ({size} px)"
        png = (icon_folder / file_name).read_bytes()
        entry = struct.unpack("<BBBBHHIH", directory[6 + 14 * index:6 + 14 * (index + 1)])
        side = 0 if size == 256 else size
        check(entry == (side, side, 0, 0, 1, 32, len(png), index + 1),
              f"{what}: directory entry (size, colours, planes, 32 bits, bytes, identifier)", entry)
        images = icons.get(index + 1, [])
        check([language for language, _ in images] == [LANGUAGE], f"{what}: language 1033")
        if not images:
            continue
        check(images[0][1] == png, f"{what}: the bytes of settings/icons/{file_name}")
        decoded = decode_png(images[0][1], what)
        if not decoded:
            continue
        width, height, rows = decoded
        check((width, height) == (size, size), f"{what}: {size} x {size}", (width, height))
        if (width, height) != (size, size):
            continue
        picture(size, rows, what)
        if size == 32:
            check(b"".join(rows) == window_icon, f"{what}: the pixels of DEFAULT_WINDOW_ICON")


def version_block(pe, table):
    check(list(table.get(16, {})) == [1], "one version block, identifier 1", list(table.get(16, {})))
    check([language for language, _ in table.get(16, {}).get(1, [])] == [LANGUAGE],
          "version block language 1033")
    fixed = pe.VS_FIXEDFILEINFO[0]
    expected = {
        "Signature": 0xFEEF04BD, "StrucVersion": 0x00010000,
        "FileVersionMS": 0x00000001, "FileVersionLS": 0x00000000,
        "ProductVersionMS": 0x00000001, "ProductVersionLS": 0x00000000,
        "FileFlagsMask": 0x3F, "FileFlags": 0, "FileOS": 0x00040004,
        "FileType": 1, "FileSubtype": 0, "FileDateMS": 0, "FileDateLS": 0,
    }
    for field, value in expected.items():
        check(getattr(fixed, field) == value, f"version {field} = {value:#x}", hex(getattr(fixed, field)))

    string_tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            string_tables += info.StringTable
        elif info.Key == b"VarFileInfo":
            translations += [var.entry for var in info.Var]
    check([table.LangID for table in string_tables] == [b"000004b0"], "one string table, 000004b0",
          [table.LangID for table in string_tables])
    if string_tables:
        entries = [(key.decode(), value.decode()) for key, value in string_tables[0].entries.items()]
        keys = [key for key, _ in entries]
        check(keys == ["CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion"],
              "exactly the five strings, in order", keys)
        values = dict(entries)
        check(re.fullmatch(r"[A-Za-z]{2}", values.get("CompanyName", "")), "CompanyName of two letters",
              values.get("CompanyName"))
        for key, value in [("FileDescription", PRODUCT), ("FileVersion", VERSION),
                           ("ProductName", PRODUCT), ("ProductVersion", VERSION)]:
            check(values.get(key) == value, f"{key} = {value}", values.get(key))
    check(translations == [{b"Translation": "0x0000 0x04b0"}], "translation 0x0000 / 0x04B0", translations)


def manifest(table):
    manifests = table.get(24, {})
    check(list(manifests) == [1], "one manifest, identifier 1", list(manifests))
    if 1 not in manifests:
        return
    (language, text), = manifests[1]
    check(language == LANGUAGE, "manifest language 1033", language)
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    root = ElementTree.fromstring(text)
    check(root.tag == ns + "assembly" and root.attrib == {"manifestVersion": "1.0"},
          "an asm.v1 assembly manifest, version 1.0", (root.tag, root.attrib))
    elements = [element.tag for element in root.iter()]
    check(elements == [ns + "assembly", ns + "dependency", ns + "dependentAssembly", ns + "assemblyIdentity"],
          "nothing but one dependency", elements)
    identity = root.find(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
    check(identity is not None and identity.attrib == {
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*",
    }, "the common-controls 6.0 dependency", identity.attrib if identity is not None else None)


def window_icon_pixels(path):
    text = re.sub(r"//[^\n]*", "", path.read_text())
    return bytes(int(number, 0) for number in re.findall(r"0x[0-9a-fA-F]+|\d+", text))


if __name__ == "__main__":
    if len(sys.argv) not in (4, 6):
        sys.exit(__doc__)
    pe_path = Path(sys.argv[1])
    pe = pefile.PE(str(pe_path))
    nm, linked_path = sys.argv[4:6] if len(sys.argv) == 6 else (None, None)
    shipped = sorted(name.lower() for name in os.listdir(pe_path.parent))
    check(shipped == SHIPPED, "the shipped folder holds dorumi.exe and WebView2Loader.dll, nothing else", shipped)
    header(pe, nm, linked_path)
    table = resources(pe)
    check(sorted(table) == [3, 14, 16, 24], "resource types: icon, icon group, version, manifest",
          sorted(table))
    pixels = window_icon_pixels(Path(sys.argv[3]))
    check(len(pixels) == 4096, "DEFAULT_WINDOW_ICON holds 32 x 32 RGBA pixels", len(pixels))
    icon_group(table, Path(sys.argv[2]), pixels)
    version_block(pe, table)
    manifest(table)
    print(f"{len(failures)} failed" if failures else "all checks passed")
    sys.exit(1 if failures else 0)
