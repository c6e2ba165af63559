# Compiler settings of a fuzzing build, included by the top-level CMakeLists.txt before any
# library is defined, so every library gets the coverage instrumentation libFuzzer steers by.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "FWTALLY_BUILD_FUZZ needs clang 16 or later (std::expected): "
                      "configure with -DCMAKE_CXX_COMPILER=clang++-16")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
# libstdc++ offers std::expected only where the compiler announces C++20 concepts in full;
# clang 16 to 18 implement what <expected> needs but announce an older value.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined)
endif()
