"""Writes a ZIP archive with Python's zipfile and prints what its central
directory declares, one entry a line: hex(name) TAB file_size TAB
create_system TAB external_attr.

usage: python_zip.py OUTPUT MODE
  plain        a few entries: compressed data, directories, UTF-8 names,
               a symbolic link, an MS-DOS entry and an archive comment
  many         70,000 entries (ZIP64 end record); the required files are
               written with force_zip64=True
  zip64-extra  sizes and offsets moved into the ZIP64 extra field
"""
import io
import sys
import zipfile


def plain(archive):
    archive.writestr("main.lua", "print('hello')\n" * 200, compress_type=zipfile.ZIP_DEFLATED)
    archive.writestr("conf.lua", "function love.conf(t) end\n")
    archive.writestr("native_updates.lua", "return {}\n")
    archive.writestr("assets/", "")
    archive.writestr("assets/caf\u00e9/\u03bb.png", b"\x89PNG" + bytes(1000), compress_type=zipfile.ZIP_DEFLATED)
    link = zipfile.ZipInfo("assets/link")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    archive.writestr(link, "target")
    dos = zipfile.ZipInfo("DOS.TXT")
    dos.create_system = 0
    dos.external_attr = 0o120777 << 16 | 0x20
    archive.writestr(dos, "dos")
    archive.comment = b"made by zipfile"


def many(archive):
    for i in range(70000):
        archive.writestr("f/%05d" % i, b"x" * (i % 3))
    for name in ("main.lua", "conf.lua", "native_updates.lua"):
        with archive.open(name, "w", force_zip64=True) as entry:
            entry.write(b"-- lua\n")


def zip64_extra(archive):
    zipfile.ZIP64_LIMIT = 64
    for name in ("main.lua", "conf.lua", "native_updates.lua", "small", "data/big.bin"):
        size = 10 if name == "small" else 3000
        archive.writestr(name, bytes(range(256)) * (size // 256) + b"z" * (size % 256))


def main():
    output, mode = sys.argv[1], sys.argv[2]
    writers = {"plain": plain, "many": many, "zip64-extra": zip64_extra}
    buffer = io.BytesIO()  # far faster than many small file writes
    with zipfile.ZipFile(buffer, "w") as archive:
        writers[mode](archive)
    with open(output, "wb") as file:
        file.write(buffer.getvalue())
    with zipfile.ZipFile(output) as archive:
        for info in archive.infolist():
            raw = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            print("%s\t%d\t%d\t%d" % (raw.hex(), info.file_size, info.create_system, info.external_attr))


main()
