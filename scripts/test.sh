#!/bin/sh
# Builds everything and runs every test; then the serializer tests, the
# FMU-state fuzz loop, the matrix-file tests and the eight-thread run again
# in a build with AddressSanitizer (build-asan/, only the targets they
# need), and the eight-thread run in a build with ThreadSanitizer
# (build-tsan/).
set -e
cd "$(dirname "$0")/.."
./scripts/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIN_SANITIZE=ON
cmake --build build-asan -j "$(nproc)" --target test_tpl test_fmu_states fuzz_states test_amat test_fmi_threads
(cd build-asan &&
  ctest --output-on-failure -j "$(nproc)" -R '^(states_fuzz$|Tpl\.|TplFiles\.|UdsTimer\.|FmuStates\.|CoSimulationStates\.|Threads\.)|Amat|ZadOrara')
# ThreadSanitizer: any report fails the run (exit code 66).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIN_TSAN=ON
cmake --build build-tsan -j "$(nproc)" --target test_fmi_threads
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --output-on-failure -R '^Threads\.')
