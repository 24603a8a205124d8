# Writes small TGA files with real tools (Python PIL and ImageMagick), beside
# the raw pictures they hold (top row first), for the decoder tests.
# usage: make_tool_tgas.py OUTPUT_DIRECTORY
import random, subprocess, sys
from PIL import Image
out = sys.argv[1]
random.seed(5)
W, H = 13, 7
for mode, n in (("RGB", 3), ("RGBA", 4)):
    data = bytes(random.randrange(256) for _ in range(W * H * n))
    im = Image.frombytes(mode, (W, H), data)
    tag = "24" if n == 3 else "32"
    open(f"{out}/picture{tag}.raw", "wb").write(data)
    im.save(f"{out}/pil{tag}.tga")
    im.save(f"{out}/pil{tag}_rle.tga", compression="tga_rle")
    im.save(f"{out}/picture{tag}.png")
    typ = "TrueColor" if n == 3 else "TrueColorAlpha"
    subprocess.run(["/usr/bin/convert", f"{out}/picture{tag}.png", "-type", typ, f"{out}/im{tag}.tga"], check=True)
    subprocess.run(["/usr/bin/convert", f"{out}/picture{tag}.png", "-type", typ, "-compress", "RLE", f"{out}/im{tag}_rle.tga"], check=True)
