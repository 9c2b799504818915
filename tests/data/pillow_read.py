"""Reads PNG files with Pillow and prints what it found, for the codec's tests.

For each file given: a line "FILE <name> <width> <height> <mode> <crc> <icc bytes>
<gamma>", where crc is the CRC-32 of the pixels as 8-bit RGBA (or "-" for 16-bit
gray, which Pillow clips rather than scales), then one line "TEXT <keyword> <text>" a
text chunk, both in hexadecimal UTF-8. A file Pillow refuses prints "FAIL <name>
<reason>".
"""
import sys
import zlib

from PIL import Image

for path in sys.argv[1:]:
    try:
        with Image.open(path) as image:
            image.load()
            crc = "-" if image.mode.startswith("I") else "%08x" % zlib.crc32(image.convert("RGBA").tobytes())
            icc = len(image.info.get("icc_profile") or b"")
            gamma = image.info.get("gamma", 0)
            print("FILE %s %d %d %s %s %d %.5f" % (path, image.width, image.height, image.mode, crc, icc, gamma))
            for key, text in image.text.items():
                print("TEXT %s %s" % (key.encode("utf-8").hex(), str(text).encode("utf-8").hex()))
    except Exception as error:  # noqa: BLE001 - every refusal is reported
        print("FAIL %s %s" % (path, str(error).replace("\n", " ")))
