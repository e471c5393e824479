# Toolchain: the 32-bit x86 build with clang (the fuzzing build), otherwise as cmake/i386.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/i386.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
