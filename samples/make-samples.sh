#!/usr/bin/env bash
# Writes the 8-bit samples from the UTF-8 letter, each with its machine's line ends.
# TOS shares the PC code page for these letters, but writes ß as 9E, the Atari's own byte.
set -euo pipefail
cd "$(dirname "$0")"
master=letter-utf8.txt
crlf() { sed 's/$/\r/'; }
iconv -f UTF-8 -t CP437 "$master" | crlf > letter-pc.txt
iconv -f UTF-8 -t CP437 "$master" | LC_ALL=C tr '\341' '\236' | crlf > letter-tos.txt
iconv -f UTF-8 -t MACINTOSH "$master" | tr '\n' '\r' > letter-mac.txt
iconv -f UTF-8 -t CP1252 "$master" | crlf > letter-ansi.txt
