#!/usr/bin/env python3
"""Writes starting inputs for fuzz_shader_draw and fuzz_model_draw from the public corpora.

  tests/fuzz/draw_seeds.py OUT_DIR

OUT_DIR/shader_draw gets one input per vertex program of tests/corpus/sm, paired with a pixel
program of the same project and version (the one of the same name when there is one) and a
triangle across the target; OUT_DIR/model_draw gets the small .x files of tests/corpus/x and the
.x seeds of the reader targets with their headers. Grow them with grow.sh, which keeps only what
adds coverage in tests/fuzz/seeds.
"""
import os
import struct
import sys

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = sys.argv[1]


def tokens(path):
    data = open(path, "rb").read()
    return data, struct.unpack("<%dI" % (len(data) // 4), data[: len(data) // 4 * 4])


def input_count(toks):
    """Input registers (v#) the vertex program declares."""
    n, i = 0, 1
    while i < len(toks):
        t = toks[i]
        op = t & 0xFFFF
        if op == 0xFFFF:
            break
        if op == 0xFFFE:
            i += 1 + ((t >> 16) & 0x7FFF)
            continue
        length = (t >> 24) & 0xF
        if op == 0x1F and i + 2 < len(toks):
            reg = toks[i + 2]
            if (((reg >> 28) & 7) | ((reg >> 8) & 0x18)) == 1:
                n += 1
        i += 1 + length
    return n


def draw_input(vs, ps, inputs, flags=0, stages=b"\x00" * 16):
    corners = [(-0.9, -0.9), (0.1, 0.9), (0.9, -0.7)]
    verts = b"".join(struct.pack("<4f", x, y, 0.5, 1.0) * max(inputs, 1) for x, y in corners)
    return bytes([flags]) + stages + struct.pack("<HH", len(vs) // 4, len(ps) // 4) + vs + ps + verts


sm = os.path.join(root, "tests/corpus/sm")
names = sorted(f for f in os.listdir(sm) if f.endswith(".bin"))
os.makedirs(os.path.join(out, "shader_draw"), exist_ok=True)
for name in names:
    project, version = name.split("_")[:2]
    if not version.startswith("vs"):
        continue
    vs, vtoks = tokens(os.path.join(sm, name))
    major = version[2]
    pixel = [n for n in names if n.split("_")[0] == project and n.split("_")[1].startswith("ps" + major)]
    if not pixel:
        continue
    stem = "_".join(name.split("_")[3:])
    match = [n for n in pixel if "_".join(n.split("_")[3:]) == stem]
    ps, _ = tokens(os.path.join(sm, (match or pixel)[len(vs) % len(match or pixel)]))
    stages = bytes((1 + (s % 3)) | (s << 2 & 0x1C) | 0x20 for s in range(16))
    with open(os.path.join(out, "shader_draw", name), "wb") as f:
        f.write(draw_input(vs, ps, input_count(vtoks), flags=0x04 | (len(vs) & 0x0B), stages=stages))
seeds = os.path.join(root, "tests/fuzz/seeds/shader")
for vs_name, ps_name in (("model_vs.bin", "model_ps.bin"),
                         ("SkinMesh4_DirSpotPointLight_ToonVS.bin", "SkinMesh4_DirSpotPointLight_ToonPS.bin")):
    vs, vtoks = tokens(os.path.join(seeds, vs_name))
    ps, _ = tokens(os.path.join(seeds, ps_name))
    with open(os.path.join(out, "shader_draw", "library_" + vs_name), "wb") as f:
        f.write(draw_input(vs, ps, input_count(vtoks), flags=0x04, stages=b"\x21" * 16))

os.makedirs(os.path.join(out, "model_draw"), exist_ok=True)
xdir = os.path.join(root, "tests/corpus/x")
for folder in sorted(os.listdir(xdir)):
    path = os.path.join(xdir, folder)
    if not os.path.isdir(path):
        continue
    for name in sorted(os.listdir(path)):
        if name.lower().endswith(".x") and os.path.getsize(os.path.join(path, name)) <= 64 * 1024:
            data = open(os.path.join(path, name), "rb").read()
            open(os.path.join(out, "model_draw", folder + "_" + name.replace(" ", "_")), "wb").write(data)
for reader, header in (("xfile_text", b"xof 0303txt 0032"), ("xfile_binary", None)):
    d = os.path.join(root, "tests/fuzz/seeds", reader)
    for name in sorted(os.listdir(d)):
        data = open(os.path.join(d, name), "rb").read()
        if header is None:  # the binary target's first byte picks the float size
            header = b"xof 0303bin 0064" if data and data[0] & 1 else b"xof 0303bin 0032"
            data = data[1:]
        open(os.path.join(out, "model_draw", reader + "_" + name), "wb").write(header + data)
        if reader == "xfile_binary":
            header = None
