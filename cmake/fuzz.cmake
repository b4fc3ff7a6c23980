# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# The fuzzing tree: clang, every library and plug-in object instrumented
# for libFuzzer's coverage and built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzers linked with libFuzzer. The fuzz
# preset reads it as its toolchain file; it serves as an initial cache just
# as well:
#   cmake --preset fuzz
#   cmake -S . -B build-fuzz -G Ninja -C cmake/fuzz.cmake -DQUARN_WERROR=ON
set(CMAKE_C_COMPILER clang CACHE STRING "C compiler")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "C++ compiler")
set(QUARN_FUZZ_FLAGS
    "-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${QUARN_FUZZ_FLAGS}" CACHE STRING "C compiler flags")
set(CMAKE_CXX_FLAGS "${QUARN_FUZZ_FLAGS}" CACHE STRING "C++ compiler flags")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "Executable linker flags")
set(CMAKE_SHARED_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "Shared library linker flags")
set(CMAKE_MODULE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "Module linker flags")
set(QUARN_BUILD_FUZZ ON CACHE BOOL "Build the libFuzzer targets (needs clang)")
set(QUARN_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks (needs Google Benchmark)")
