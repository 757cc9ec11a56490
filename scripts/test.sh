#!/bin/sh
# Builds everything and runs every test; then every test again in a build
# with AddressSanitizer and UBSan (build-asan/; the valgrind loops left out),
# and the eight-thread run in a build with ThreadSanitizer (build-tsan/).
# QIN_WERROR=ON (as .ci/run sets it) makes every warning an error.  The
# format of the lines changed since QIN_FORMAT_BASE (default: main, when
# there is such a branch and HEAD is not on it) is checked first.
set -e
cd "$(dirname "$0")/.."
W="-DQIN_WERROR=${QIN_WERROR:-OFF}"
base="${QIN_FORMAT_BASE:-main}"
if command -v git-clang-format >/dev/null 2>&1 && git rev-parse -q --verify "$base" >/dev/null 2>&1; then
  from=$(git merge-base HEAD "$base")
  out=$(git clang-format --diff "$from" -- '*.cpp' '*.h' 2>&1 || true)
  case "$out" in
    "" | *"no modified files to format"* | *"did not modify any files"*) ;;
    *)
      echo "$out"
      echo "format: the lines above differ from .clang-format (run: git clang-format $from)"
      exit 1
      ;;
  esac
fi
./scripts/build.sh "$W"
(cd build && ctest --output-on-failure -j "$(nproc)" -LE '^year$')
# The long runs of every library, the floor counts in parallel.
(cd build && KORVEL_YEAR_DAYS="${QIN_YEAR_DAYS:-365}" ctest --output-on-failure -j "$(nproc)" -L '^year$')
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIN_SANITIZE=ON "$W"
cmake --build build-asan -j "$(nproc)"
(cd build-asan && ctest --output-on-failure -j "$(nproc)" -E '^fmi_leak_' -LE '^year$')
# ThreadSanitizer: any report fails the run (exit code 66).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIN_TSAN=ON "$W"
cmake --build build-tsan -j "$(nproc)" --target test_fmi_threads
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --output-on-failure -R '^Threads\.')
