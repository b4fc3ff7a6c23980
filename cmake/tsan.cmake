# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# A tree built with ThreadSanitizer, for the tests of the host beside other
# threads (gcc or clang). The tsan preset reads it as its toolchain file:
#   cmake --preset tsan && cmake --build --preset tsan
#   ctest --preset tsan
set(QUARN_SANITIZE_FLAGS "-fsanitize=thread -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${QUARN_SANITIZE_FLAGS}" CACHE STRING "C compiler flags")
set(CMAKE_CXX_FLAGS "${QUARN_SANITIZE_FLAGS}" CACHE STRING "C++ compiler flags")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=thread" CACHE STRING "Executable linker flags")
set(CMAKE_SHARED_LINKER_FLAGS "-fsanitize=thread" CACHE STRING "Shared library linker flags")
set(CMAKE_MODULE_LINKER_FLAGS "-fsanitize=thread" CACHE STRING "Module linker flags")
set(QUARN_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks (needs Google Benchmark)")
