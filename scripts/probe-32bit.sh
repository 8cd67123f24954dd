#!/bin/sh
# Tells whether this machine can run 32-bit x86 programs. Wine runs 32-bit Windows programs
# through its 32-bit loader, itself a 32-bit Linux program, and some kernels are booted without
# IA-32 emulation: there every 32-bit program fails with "Exec format error".
#
# The probe runs the smallest 32-bit program at hand, the i386 dynamic loader (libc6:i386,
# which wine32 brings), rather than guessing from uname or the kernel's configuration.
#
# Exit 0 when 32-bit programs run. Otherwise exit 1 and print the reason on one line, worded to
# follow "tests SKIPPED: ".
loader=/lib/ld-linux.so.2

if [ ! -e "$loader" ]; then
  echo "no 32-bit runtime on this machine ($loader is missing; ./run setup installs it)"
  exit 1
fi
"$loader" --version >/dev/null 2>&1
status=$?
case $status in
  0) exit 0 ;;
  126) echo "this kernel runs no 32-bit programs" ;;
  *) echo "the 32-bit loader $loader fails (exit status $status)" ;;
esac
exit 1
