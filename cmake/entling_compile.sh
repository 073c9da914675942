#!/bin/sh
# Runs one compile of the actor library and keeps the compiler's dependency output beside the
# object as <object>.deps: the build tool deletes its own copy once it has read it, and the
# library's record of its sources is made from what the compiler really read.
"$@" || exit
mf=
obj=
prev=
for a; do
  [ "$prev" = -MF ] && mf=$a
  [ "$prev" = -o ] && obj=$a
  prev=$a
done
[ -z "$mf" ] || [ -z "$obj" ] || cp -f "$mf" "$obj.deps"
