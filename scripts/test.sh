#!/bin/sh
# Builds everything and runs every test; then the serializer tests and the
# FMU-state fuzz loop again in a build with AddressSanitizer (build-asan/,
# only the targets they need), the matrix-file and the integrator tests.
set -e
cd "$(dirname "$0")/.."
./scripts/build.sh
(cd build && ctest --output-on-failure -j "$(nproc)")
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIN_SANITIZE=ON
cmake --build build-asan -j "$(nproc)" --target test_tpl test_fmu_states fuzz_states test_amat test_integrators
cd build-asan
ctest --output-on-failure -j "$(nproc)" -R '^(states_fuzz$|Tpl\.|TplFiles\.|UdsTimer\.|FmuStates\.|CoSimulationStates\.)|Amat|ZadOrara|^(IntegratorTexts|IntegratorContextTest|FixedStep|Pairs/ExplicitPair|Adams|LinearlyImplicit|LinearlyImplicitTable|PairTables|Accuracy)\.'
