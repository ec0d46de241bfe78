#!/usr/bin/env python3
"""Writes the imaging test images and the values the C++ imaging code must reproduce.

Run from anywhere with the system Python: /usr/bin/python3 tests/vision/make_phash_fixtures.py
Needs python3-pil, python3-scipy and python3-numpy (Debian). The outputs are committed; the
tests never run this script. Expected values come from Pillow and SciPy, whose results the
stored art hashes were computed with.
"""
import hashlib
import json
import struct
import zlib
from pathlib import Path

import numpy as np
from PIL import Image
from scipy.fftpack import dct

OUT = Path(__file__).resolve().parent.parent / "fixtures" / "images"


def phash_hex(img):
    a = np.asarray(img.resize((64, 64), Image.LANCZOS), dtype=np.float64)
    d = dct(dct(a, axis=0), axis=1)[:16, :16]
    bits = (d > np.median(d)).flatten()
    value = 0
    for b in bits:
        value = (value << 1) | int(b)
    return f"{value:064x}"


def art_crop(img):
    w, h = img.size
    return img.crop((int(0.08 * w), int(0.10 * h), int(0.92 * w), int(0.62 * h)))


def decoded(path):
    return Image.open(path).convert("RGB")


# ---- synthetic images, defined by integer formulas the C++ tests rebuild exactly -------------

def synthetic(name, w, h):
    y, x = np.mgrid[0:h, 0:w].astype(np.int64)
    if name == "pattern":  # a high-frequency RGB pattern
        r, g, b = (7 * x + 3 * y) % 256, (x * y) % 256, (255 - x - 2 * y) % 256
    elif name == "rings":  # smooth, photo-like grey structure
        v = ((x - w // 3) ** 2 + (y - h // 2) ** 2) // 37 % 256
        r, g, b = v, (v + x // 4) % 256, (255 - v + y // 8) % 256
    else:
        raise ValueError(name)
    return Image.fromarray(np.dstack([r, g, b]).astype(np.uint8), "RGB")


def digest(img):
    return hashlib.sha1(img.tobytes()).hexdigest()


# ---- images written to files ----------------------------------------------------------------

def photo_like(w, h, seed):
    rng = np.random.RandomState(seed)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    out = np.zeros((h, w, 3))
    for c in range(3):
        for _ in range(6):
            fx, fy, ph = rng.uniform(0.5, 6) / w, rng.uniform(0.5, 6) / h, rng.uniform(0, 6.3)
            out[:, :, c] += rng.uniform(10, 40) * np.sin(2 * np.pi * (fx * x + fy * y) + ph)
        for _ in range(4):
            cx, cy, s = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(w / 20, w / 5)
            out[:, :, c] += rng.uniform(-90, 90) * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * s * s))
    out += 128 + rng.normal(0, 4, out.shape)
    return Image.fromarray(np.clip(np.rint(out), 0, 255).astype(np.uint8), "RGB")


def card_like():
    w, h = 488, 680
    img = Image.new("RGB", (w, h), (24, 22, 20))
    frame = Image.new("RGB", (w - 24, h - 24), (196, 170, 120))
    img.paste(frame, (12, 12))
    art = photo_like(409, 353, 7).resize((409, 353))
    img.paste(art, (39, 68))
    plate = Image.new("RGB", (w - 48, 36), (230, 222, 200))
    img.paste(plate, (24, 24))
    img.paste(plate, (24, 430))
    text = Image.new("RGB", (w - 72, 180), (236, 230, 214))
    img.paste(text, (36, 476))
    return img


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_rgb16_png(path, w, h, seed):
    """16-bit RGB, which Pillow cannot write itself."""
    rng = np.random.RandomState(seed)
    y, x = np.mgrid[0:h, 0:w]
    base = np.dstack([x * 65535 // (w - 1), y * 65535 // (h - 1), (x * y * 37) % 65536])
    px = (base + rng.randint(0, 256, base.shape)).clip(0, 65535).astype(">u2")
    raw = b"".join(b"\x00" + px[row].tobytes() for row in range(h))
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0))
    data += png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b"")
    path.write_bytes(data)


def make_files():
    OUT.mkdir(parents=True, exist_ok=True)
    photo = photo_like(240, 170, 1)
    photo.save(OUT / "photo.png")
    photo.save(OUT / "photo.jpg", quality=85)
    # Marked "rotate 90°" in EXIF: decoded as stored all the same.
    exif = Image.Exif()
    exif[0x0112] = 6
    photo.resize((120, 200)).save(OUT / "rotated_exif.jpg", quality=90, exif=exif.tobytes())
    card_like().save(OUT / "card.png", optimize=True)
    Image.new("RGB", (96, 96), (120, 80, 40)).save(OUT / "flat.png")
    # Constant along one axis and mirror-symmetric: the DCT's exact zeros decide these hashes.
    x = np.arange(150)
    Image.fromarray(np.tile((x * 255 // 149).astype(np.uint8), (90, 1)), "L").save(OUT / "gradient_h.png")
    sym = np.minimum(np.arange(101), np.arange(101)[::-1]) * 5
    Image.fromarray(np.add.outer(sym, sym[:77] * 2).clip(0, 255).astype(np.uint8), "L").save(OUT / "mirror.png")
    photo.resize((63, 65)).save(OUT / "odd_63x65.png")
    photo.resize((1, 1)).save(OUT / "tiny_1x1.png")
    photo.resize((2, 3)).save(OUT / "tiny_2x3.png")
    photo.resize((7, 1)).save(OUT / "line_7x1.png")
    photo.resize((64, 64)).save(OUT / "exact_64.png")
    photo.convert("L").save(OUT / "grey.png")
    # High byte = the 8-bit grey image, low byte = noise that must not leak into the result.
    grey16 = np.asarray(photo.convert("L"), dtype=np.uint32) * 256 + np.arange(170 * 240).reshape(170, 240) * 7 % 256
    Image.fromarray(grey16.astype(np.uint16)).save(OUT / "grey16.png")
    write_rgb16_png(OUT / "rgb16.png", 80, 60, 3)
    pal = photo.quantize(colors=32)
    pal.info["transparency"] = 3
    pal.save(OUT / "palette.png", transparency=3)
    rgba = photo.convert("RGBA")
    alpha = np.asarray(photo.convert("L"))
    rgba.putalpha(Image.fromarray(np.where(alpha > 140, 0, alpha).astype(np.uint8), "L"))
    rgba.save(OUT / "alpha.png")
    la = photo.convert("LA")
    la.putalpha(Image.fromarray(np.where(alpha < 100, 0, 255).astype(np.uint8), "L"))
    la.save(OUT / "grey_alpha.png")
    photo.convert("1").save(OUT / "bilevel.png")
    # Colours whose rounded float luma differs from the integer conversion.
    tricky = [(0, 0, 250), (0, 36, 12), (0, 207, 35), (0, 217, 80), (255, 0, 0), (0, 255, 0)]
    strip = np.array([[tricky[(i + j) % len(tricky)] for i in range(12)] for j in range(6)], dtype=np.uint8)
    Image.fromarray(strip, "RGB").save(OUT / "tricky_colours.png")
    (OUT / "not_an_image.png").write_bytes(b"\x89PNG\r\n\x1a\nthis is not really a png")


def main():
    make_files()
    images = {}
    for path in sorted(OUT.iterdir()):
        if path.suffix not in (".png", ".jpg") or path.name.startswith("not_"):
            continue
        rgb = decoded(path)
        crop = art_crop(rgb)
        images[path.name] = {
            "size": list(rgb.size),
            "rgb_sha1": digest(rgb),
            "phash": phash_hex(rgb.convert("L")),
            "art_hash": phash_hex(crop.convert("L")) if crop.size[0] and crop.size[1] else "0" * 64,
        }

    # Pillow clips 16-bit grey samples to 255 on the way to RGB (nearly every such image turns
    # white); the program keeps the high byte as it does for 16-bit colour, so a 16-bit copy of an
    # image must give the 8-bit image's values.
    images["grey16.png"] = dict(images["grey.png"])

    resizes = []

    def add(source, img, filt, size):
        mode = img.mode
        out = img.resize(size, {"bilinear": Image.BILINEAR, "lanczos": Image.LANCZOS}[filt])
        entry = {"source": source, "mode": mode, "filter": filt, "size": list(size), "sha1": digest(out)}
        if len(out.tobytes()) <= 64:
            entry["bytes"] = list(out.tobytes())
        resizes.append(entry)

    # Screen-sized frames: the slot finder's reductions (bilinear) and a few Lanczos ones; the
    # small sources exercise every filter, mode and direction.
    synth = {
        ("pattern", 1920, 1080): {"bilinear": [(640, 360), (48, 27), (1000, 563)], "lanczos": [(640, 360)]},
        ("rings", 1366, 768): {"bilinear": [(640, 360), (1366, 360), (700, 768)], "lanczos": [(48, 27)]},
        ("pattern", 200, 150): {"bilinear": [(64, 64), (7, 5), (333, 211)], "lanczos": [(64, 64), (7, 5), (333, 211)]},
        ("rings", 97, 61): {"bilinear": [(64, 64), (3, 2), (150, 93)], "lanczos": [(64, 64), (3, 2), (150, 93)]},
    }
    for (name, w, h), filters in synth.items():
        src = f"synthetic:{name}:{w}x{h}"
        img = synthetic(name, w, h)
        grey = img.convert("L")
        for filt, sizes in filters.items():
            for size in sizes:
                add(src, grey, filt, size)
            if w < 1000:
                add(src, img, filt, sizes[-1])
        images[src] = {"size": [w, h], "phash": phash_hex(grey), "art_hash": phash_hex(art_crop(img).convert("L"))}

    photo = decoded(OUT / "photo.png")
    for size in [(64, 64), (409, 353), (17, 240), (5, 3)]:
        add("photo.png", photo.convert("L"), "lanczos", size)
        add("photo.png", photo.convert("L"), "bilinear", size)
    add("photo.png", photo, "lanczos", (100, 70))

    (OUT / "expected.json").write_text(json.dumps({"images": images, "resizes": resizes}, indent=1) + "\n")
    total = sum(p.stat().st_size for p in OUT.iterdir())
    print(f"{len(images)} images, {len(resizes)} resizes, {total} bytes in {OUT}")


if __name__ == "__main__":
    main()
