# netsdk_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s]
#                 [ENVIRONMENT VAR=value] [MAIN lib])
# Builds one GoogleTest executable and registers each of its tests with CTest. MAIN names a
# library that provides main() in place of GoogleTest's (the front end's tests start a Qt
# application first); ENVIRONMENT is set for every test of the program.
# Tests that need root and network namespaces carry the label "netns". One label per program:
# the test discovery script splits a list value into separate properties.
# Suites whose name ends in "Child" are run only by another test, as a child process (they read
# their setting from the environment); they are not registered on their own.
include(GoogleTest)
function(netsdk_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;MAIN" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_MAIN)
    set(T_MAIN GTest::gtest_main)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock ${T_MAIN} Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    NETSDK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NETSDK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_ENVIRONMENT)
    # One variable only: the discovery script would split a list into separate properties.
    list(LENGTH T_ENVIRONMENT n)
    if(n GREATER 1)
      message(FATAL_ERROR "netsdk_add_test: ENVIRONMENT takes one VAR=value")
    endif()
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    TEST_FILTER "-*Child.*"
    PROPERTIES ${props})
endfunction()

# netsdk_add_bench(NAME name SOURCES ... LIBS ...): a Google Benchmark program (not run by CTest).
function(netsdk_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${B_NAME} PRIVATE
    NETSDK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NETSDK_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# netsdk_module(NAME lib DIRS dir ... [EXCLUDE file ...] [LIBS dep ...]): a static library from
# every .cpp of the given folders but the EXCLUDE files (full paths: sources built by a library of
# their own), compiled with hidden visibility (globbed, so several people can add files to one
# module without editing this).
function(netsdk_module)
  cmake_parse_arguments(M "" "NAME" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(srcs)
  foreach(d IN LISTS M_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(M_EXCLUDE)
    list(REMOVE_ITEM srcs ${M_EXCLUDE})
  endif()
  if(srcs)
    add_library(${M_NAME} STATIC ${srcs})
    target_link_libraries(${M_NAME} PUBLIC ${M_LIBS} Threads::Threads)
    # Built hidden: only what the public headers mark NETSDK_API leaves the shared library.
    set_target_properties(${M_NAME} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  else()
    add_library(${M_NAME} INTERFACE)
    target_link_libraries(${M_NAME} INTERFACE ${M_LIBS} Threads::Threads)
  endif()
endfunction()

# netsdk_module_tests(MODULE mod LIBS lib ...): one GoogleTest program per tests/<mod>/test_*.cpp,
# named <mod>_<file>, linked with the given libraries, labelled <mod>. Files named
# test_netns_*.cpp get the label "netns" instead (they make their own network namespaces and
# need root).
function(netsdk_module_tests)
  cmake_parse_arguments(M "" "MODULE" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(base ${t} NAME_WE)
    set(labels ${M_MODULE})
    if(base MATCHES "^test_netns_")
      set(labels netns)
    endif()
    netsdk_add_test(NAME ${M_MODULE}_${base} SOURCES ${t} LIBS ${M_LIBS} LABELS ${labels})
  endforeach()
endfunction()

# netsdk_module_benches(MODULE mod LIBS lib ...): one benchmark program per bench/<mod>/bench_*.cpp.
function(netsdk_module_benches)
  cmake_parse_arguments(M "" "MODULE" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(b IN LISTS benches)
    get_filename_component(base ${b} NAME_WE)
    netsdk_add_bench(NAME ${M_MODULE}_${base} SOURCES ${b} LIBS ${M_LIBS})
  endforeach()
endfunction()
