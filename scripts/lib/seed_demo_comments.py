#!/usr/bin/env python3
"""Posts viewer comments for the demo record package to a running comment
service, exactly as the player posts them, so the demo shows live comments.

usage: seed_demo_comments.py BASE_URL PACKAGE

The record is identified as the player identifies it: the MD5 of the package's
main.mhw once extracted (the package is a zip whose signature was overwritten
and whose entries carry the package password). Comments already there for a
round are not posted again, so seeding twice changes nothing."""
import hashlib
import io
import json
import sys
import urllib.request
import zipfile

PASSWORD = b"kwdrmp417zu"

# (round, second, text): the demo record has 6 rounds of 15 seconds.
COMMENTS = [
    (1, 1, "开局了，加油！"),
    (1, 4, "这一手漂亮"),
    (1, 9, "first round, nice opening"),
    (2, 2, "第二回合来了"),
    (2, 6, "稳住，别急"),
    (3, 1, "技能放得好准"),
    (3, 8, "666"),
    (3, 11, "解说声音好听"),
    (4, 3, "翻盘的机会"),
    (4, 10, "这波血赚"),
    (5, 2, "快结束了吧？"),
    (5, 7, "两边都很强 respect"),
    (6, 1, "最后一回合！"),
    (6, 5, "精彩的比赛，谢谢分享"),
]


def record_md5(package_path):
    data = bytearray(open(package_path, "rb").read())
    data[0:2] = b"PK"
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as package:
        return hashlib.md5(package.read("main.mhw", pwd=PASSWORD)).hexdigest()


def url_encode_utf8(text):
    """Letters and digits kept, a blank as "+", every other byte "%XX" upper case."""
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c.isascii() and c.isalnum():
            out.append(c)
        elif c == " ":
            out.append("+")
        else:
            out.append("%%%02X" % byte)
    return "".join(out)


def get(url):
    with urllib.request.urlopen(url, timeout=30) as reply:
        if reply.status != 200:
            raise SystemExit("seed: %s answered %d" % (url, reply.status))
        return reply.read()


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    base, package = sys.argv[1], sys.argv[2]
    md5 = record_md5(package)
    service = base + "/recplayer/comment.php"
    posted = 0
    for round_ in sorted({r for r, _, _ in COMMENTS}):
        held = json.loads(get("%s?action=getcomments&&md5=%s&&round=%d" % (service, md5, round_)))
        have = {(item["second"], item["text"]) for item in held}
        for r, second, text in COMMENTS:
            if r == round_ and (str(second), text) not in have:
                get("%s?action=postcomment&&md5=%s&&round=%d&&second=%d&&text=%s"
                    % (service, md5, r, second, url_encode_utf8(text)))
                posted += 1
    print("seed: record %s, %d comments posted, %d in all" % (md5, posted, len(COMMENTS)))


if __name__ == "__main__":
    main()
