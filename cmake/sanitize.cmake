# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# A tree built with AddressSanitizer and UndefinedBehaviorSanitizer, any
# error fatal (gcc or clang). The asan preset reads it as its toolchain
# file; it serves as an initial cache just as well:
#   cmake --preset asan
#   cmake -S . -B build-asan -G Ninja -C cmake/sanitize.cmake -DQUARN_WERROR=ON
set(QUARN_SANITIZE_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${QUARN_SANITIZE_FLAGS}" CACHE STRING "C compiler flags")
set(CMAKE_CXX_FLAGS "${QUARN_SANITIZE_FLAGS}" CACHE STRING "C++ compiler flags")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "Executable linker flags")
set(CMAKE_SHARED_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "Shared library linker flags")
set(CMAKE_MODULE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "Module linker flags")
set(QUARN_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks (needs Google Benchmark)")
