#!/usr/bin/python3
"""The join written plainly with Pillow: pillow_join.py OUT IN1 [IN2 ...]"""
import sys

from PIL import Image


def main():
    out, inputs = sys.argv[1], sys.argv[2:]
    with Image.open(inputs[0]) as first:
        width, height = first.size
    strip = Image.new("RGB", (width * len(inputs), height), (255, 255, 255))
    for j, path in enumerate(inputs):
        with Image.open(path) as im:
            if im.size != (width, height):
                sys.exit("Todas as imagens devem ter o mesmo tamanho")
            if im.mode in ("RGBA", "LA", "PA") or "transparency" in im.info:
                im = im.convert("RGBA")
                strip.paste(im, (j * width, 0), im)
            else:
                strip.paste(im.convert("RGB"), (j * width, 0))
    # Pillow has no choice of row filter; the level is ours.
    strip.save(out, compress_level=7)


if __name__ == "__main__":
    main()
