#!/usr/bin/env python3
"""The game's main archive for the character-pack tests, written with the
tests' own RARC writer and Yay0 encoder (tests/port/archive), not the
program's archive code.

  character_archive.py <folder>
      game_usa.szp    the disc file: Yay0 (with back-references) of a RARC
                      whose model/olloe.arc is a plain RARC holding
                      model/olloe.mdl (the game's model, 1200 bytes)
      archive.bin     the disc file decompressed, as the game has it in memory
      patched.bin     archive.bin with the pack's model over the game's
      game.mdl        the game's model
      olloe.mdl       the pack's model: the game's size, other bytes
      short.mdl       a model of another size
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "archive"))
import lz_encoder  # noqa: E402
import rarc_writer  # noqa: E402


def rnd(seed, n):
    r = random.Random(seed)
    return bytes(r.randrange(256) for _ in range(n))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    game_model = b"MDL0" + rnd(1, 1196)
    inner = rarc_writer.build({"name": "olloe", "children": [
        {"name": "model", "children": [{"name": "olloe.mdl", "hex": game_model.hex(), "id": 0}]},
        {"name": "olloe.btk", "hex": rnd(2, 300).hex(), "id": 1}], "next_id": 2})
    outer = rarc_writer.build({"name": "game", "children": [
        {"name": "model", "children": [
            {"name": "brann.arc", "hex": rnd(3, 700).hex(), "id": 0},
            {"name": "olloe.arc", "hex": inner.hex(), "id": 1}]},
        {"name": "param", "children": [{"name": "zeros.prm", "hex": (b"\0" * 2000).hex(), "id": 2}]}],
        "next_id": 3})
    assert outer.count(game_model) == 1
    pack_model = b"MDL0" + rnd(4, 1196)
    files = {
        "game_usa.szp": lz_encoder.yay0(outer)[0],
        "archive.bin": outer,
        "patched.bin": outer.replace(game_model, pack_model, 1),
        "game.mdl": game_model,
        "olloe.mdl": pack_model,
        "short.mdl": pack_model[:-4],
    }
    for name, data in files.items():
        open(os.path.join(folder, name), "wb").write(data)


if __name__ == "__main__":
    main(sys.argv[1])
