"""The mutagen side of bench_intake: reads the tags and the stream facts (length, sample rate,
channels, bits, bit rate, codec) of every file under the folders given, the way a tagging program
describes a library, and prints how many files it read.

    /usr/bin/python3 bench/mutagen_intake.py FOLDER...

Debian's python3-mutagen is seen by /usr/bin/python3 only.
"""
import os
import sys

import mutagen


def describe(path):
    f = mutagen.File(path)
    if f is None:
        return None, False
    info = f.info
    facts = (
        getattr(info, "length", 0),
        getattr(info, "sample_rate", 0),
        getattr(info, "channels", 0),
        getattr(info, "bits_per_sample", 0),
        getattr(info, "bitrate", 0),
        getattr(info, "codec", "") or type(info).__name__,
    )
    titled = False
    if f.tags is not None:
        for key, value in f.tags.items():
            text = str(value)
            if key.lower() in ("title", "tit2", "\xa9nam") and text:
                titled = True
    return facts, titled


def main():
    files = described = titled = 0
    for top in sys.argv[1:]:
        for folder, _, names in os.walk(top):
            for name in sorted(names):
                files += 1
                try:
                    facts, has_title = describe(os.path.join(folder, name))
                except Exception:  # a file mutagen cannot read counts as not described
                    continue
                if facts is not None:
                    described += 1
                    titled += 1 if has_title else 0
    print(f"{files} files, {described} described, {titled} with a title")


if __name__ == "__main__":
    main()
