# Common flags and helpers for every target of the suite.

set(TESSARON_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(TESSARON_WERROR)
  list(APPEND TESSARON_WARNINGS -Werror)
endif()

if(TESSARON_FUZZ)
  # Every library in the fuzz tree carries coverage and the sanitizers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TESSARON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tessaron_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per folder; public headers live in <folder>/include.
function(tessaron_library name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_compile_options(${name} PRIVATE ${TESSARON_WARNINGS})
    target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# tessaron_test(name SOURCES ... [DEPS ...] [LABELS unit|peer|...] [TIMEOUT s] [PREFIX text])
# A GoogleTest binary whose cases are registered one by one with CTest (their
# names after PREFIX, when given).
function(tessaron_test name)
  if(NOT TESSARON_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT;PREFIX" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TESSARON_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${T_PREFIX}"
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "TESSARON_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# tessaron_fuzzer(name SOURCES ... DEPS ... CORPUS dir [SECONDS n])
# A libFuzzer target, built only in the clang fuzz tree and run by CTest with a
# fixed seed and a bounded time over its committed seed corpus.
function(tessaron_fuzzer name)
  if(NOT TESSARON_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 60)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_DEPS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
      sh -c "rm -rf '${work}' && mkdir -p '${work}' && cp -r '${F_CORPUS}'/. '${work}'/ && exec '$<TARGET_FILE:${name}>' -seed=1 -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 '${work}'")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${F_SECONDS}0)
endfunction()
