#!/bin/sh
# Compiler launcher of the precompiled headers: removes the header's old output before running the
# compile. With the old output beside the header, the compile reads it in, and a compiler cache
# hashes it as an input, so that a header rebuilt in a tree that had one never matched the same
# header made in a fresh checkout, nor did anything compiled with it.
out=
prev=
for arg in "$@"; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
[ -n "$out" ] && rm -f "$out"
exec "$@"
