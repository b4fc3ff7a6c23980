# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Runs the test suite of a built tree under valgrind memcheck, child
# processes (the quarn command run by its tests) included:
#   ctest -S cmake/memcheck.cmake -DQUARN_BUILD_DIR=build-vg [-DQUARN_JOBS=8]
# Fails when a test fails, when valgrind reports any error, or when any
# block is definitely lost.
if(NOT QUARN_BUILD_DIR)
  message(FATAL_ERROR "give the built tree: -DQUARN_BUILD_DIR=DIR")
endif()
if(NOT QUARN_JOBS)
  cmake_host_system_information(RESULT QUARN_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()
get_filename_component(CTEST_BINARY_DIRECTORY "${QUARN_BUILD_DIR}" ABSOLUTE)
get_filename_component(CTEST_SOURCE_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CTEST_SITE "local")
set(CTEST_BUILD_NAME "memcheck")

find_program(CTEST_MEMORYCHECK_COMMAND valgrind REQUIRED)
set(CTEST_MEMORYCHECK_TYPE Valgrind)
# Programs that tests start only as tools (the shell, cmake for the install
# test, binutils) run without valgrind.
# A test program that replaces operator new and delete with its own pair
# over malloc and free keeps them (nouserintercepts): valgrind would
# otherwise take over the one but not the inlined other.
set(CTEST_MEMORYCHECK_COMMAND_OPTIONS
    "--soname-synonyms=somalloc=nouserintercepts --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=yes --trace-children=yes --trace-children-skip=*/sh,*/bash,*/dash,*/cmake,*/nm,*/readelf,*/objdump")

file(GLOB stale "${CTEST_BINARY_DIRECTORY}/Testing/Temporary/MemoryChecker.*.log")
if(stale)
  file(REMOVE ${stale})
endif()
ctest_start(Experimental QUIET)
# The allocation-failure tests replace operator new, as valgrind does: left out.
ctest_memcheck(PARALLEL_LEVEL ${QUARN_JOBS} EXCLUDE "^HostAllocationFailure\\." RETURN_VALUE failed
               DEFECT_COUNT defects)

# Shows the valgrind logs that hold an error or a definite leak.
file(GLOB logs "${CTEST_BINARY_DIRECTORY}/Testing/Temporary/MemoryChecker.*.log")
set(reported 0)
foreach(log IN LISTS logs)
  file(STRINGS "${log}" bad REGEX "ERROR SUMMARY: [1-9]|definitely lost: [1-9]")
  if(bad)
    file(READ "${log}" text)
    message("${log}:\n${text}")
    math(EXPR reported "${reported} + 1")
  endif()
endforeach()
list(LENGTH logs runs)
if(NOT failed EQUAL 0 OR NOT defects EQUAL 0 OR NOT reported EQUAL 0)
  message(FATAL_ERROR "memcheck: a test failed, or valgrind found defects (${defects} "
                      "counted, ${reported} logs with errors or definite leaks)")
endif()
message("memcheck: ${runs} test runs under valgrind, no test failed, no error, nothing definitely lost")
