#!/bin/sh
# Sets up, checks the code style, builds, and runs every test: the Release build
# under ctest, then the thread tests again under ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

# The code style: .clang-format at the root.
sources=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find core dsp editor formats resources tools tests bench -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror $sources

./scripts/build.sh
(cd build && ctest --output-on-failure --timeout 900)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANTA_SANITIZER=thread -DKORVANTA_WERROR=ON
thread_tests=$(cd tests && ls *ThreadTest.cpp 2>/dev/null | sed 's/\.cpp$//' | tr '\n' ' ')
if [ -n "$thread_tests" ]; then
    cmake --build build-tsan --target $thread_tests
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest -L thread --output-on-failure --timeout 900)
fi
