# Project-wide build helpers. Every target of ours goes through one of these so
# that warnings, precompiled headers, unity batches and test registration stay
# the same.
#
# Rules that keep the build cheap (scripts/build_cost measures them; check a
# change to the build with it):
# - Kinds of target and their options:
#     program code (areas, the application library, host, installer): -O2 with
#       the debug information VELK_DEBUG_INFO names: "lines" (-g1: function
#       names and line tables, all a backtrace needs; the default, since full
#       information costs a quarter of the compile time) or "full" (-g, for
#       stepping through optimised code with its variables);
#     test code (test binaries and tests/support): -O1 -g1, since a test's own
#       code needs neither speed nor local variables in a debugger, while the
#       code it exercises is the program's own -O2 build;
#     benchmarks: program options, they measure optimised code.
#   Each kind has one precompiled header, built once and reused by every target
#   of the kind; a target of a kind must link the kind's dependency set and add
#   no compile definitions or options of its own to all its sources, or the
#   header cannot be reused.
# - Program sources are compiled in unity batches (VELK_UNITY_BATCH files each).
#   A file must therefore compile next to its neighbours: no two files of one
#   folder may define the same name at file scope, anonymous namespaces
#   included; a helper that two files need goes into a header of the folder
#   (or of the theme, for painting helpers) once. A file that cannot join a
#   batch sets SKIP_UNITY_BUILD_INCLUSION (say why). Configure with
#   -DVELK_UNITY_BUILD=OFF to check that every file includes what it uses.
#   Test files are batched too (VELK_TEST_UNITY_BATCH files), but only with
#   files whose file-scope names cannot meet (cmake/test_batches.cmake): write
#   every file-scope definition of a test file in column 0, and never let a
#   helper return an expression that refers to its own temporaries (a
#   QStringBuilder sum: give such a lambda its return type).
# - moc: a .cpp whose header declares a Q_OBJECT or Q_GADGET class ends with
#   #include "moc_<header name>.cpp", so moc's output compiles with the
#   headers that file has already read, inside its batch; whatever is left goes
#   to the target's mocs_compilation.cpp, which is compiled without the
#   precompiled header.
# - Tests: one binary per test folder (tests_<folder path>). A test file is
#   test_<name>.cpp, ends with VELK_TEST_MAIN(Class) or VELK_TEST_GUILESS_MAIN
#   (tests/support/test_main.h) instead of QTEST_MAIN, and becomes the CTest test
#   test_<name>, run in its own process. A new file in a test folder needs no
#   CMake edit.
# - Resources: a folder's .qrc files compile alone, without the precompiled
#   header; binary files larger than a few kilobytes (fonts, sounds) go through
#   velk_big_resources, which links them without compiling a C array.
# - An area links the areas whose headers it includes, and only areas below
#   it: an include of an area it does not reach through its links stops the
#   configure step (_velk_check_area_includes), and so does a cycle of links.
# - Every header compiles on its own (the target velk_headers, which
#   scripts/test builds; it is not part of the default build).
# - Widely included headers (models, platform, store, theme) include only what
#   their declarations name: forward-declare, and leave module headers
#   (<QtCore>, <QtWidgets>), <nlohmann/json.hpp> and QCoro's headers to the
#   files that use them where a declaration does not need them.

option(VELK_UNITY_BUILD "Compile each target's sources in unity batches" ON)
set(VELK_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
set(VELK_TEST_UNITY_BATCH 4 CACHE STRING "Test files per unity batch (1: none)")
include(${CMAKE_CURRENT_LIST_DIR}/test_batches.cmake)

set(VELK_DEBUG_INFO lines CACHE STRING "Debug information of the program's code: lines or full")
set_property(CACHE VELK_DEBUG_INFO PROPERTY STRINGS lines full)
set(VELK_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
set(VELK_TEST_OPTIONS -O1 -g1)
set(VELK_DEFINITIONS QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
if(VELK_DEBUG_INFO STREQUAL "lines")
  set(VELK_PROGRAM_OPTIONS -g1)
elseif(VELK_DEBUG_INFO STREQUAL "full")
  set(VELK_PROGRAM_OPTIONS -g)
else()
  message(FATAL_ERROR "VELK_DEBUG_INFO is lines or full, not ${VELK_DEBUG_INFO}")
endif()

function(velk_target_defaults target)
  target_compile_options(${target} PRIVATE ${VELK_WARNINGS})
  target_compile_definitions(${target} PRIVATE ${VELK_DEFINITIONS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(VELK_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELK_UNITY_BATCH})
  endif()
  # The file stays (AUTOMOC writes it) but is nearly empty when every .cpp
  # includes its own moc output; reading a precompiled header for it costs more
  # than it saves.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Precompiled headers: one provider per kind of target (logic only, with
# widgets, and each of those for tests), reused by every target of that kind.
set(VELK_PCH_CORE <QtCore> <QtNetwork> <QtConcurrent> <QtWebSockets/QWebSocket> <nlohmann/json.hpp>
    <QCoroTask> <QCoroNetworkReply> <QCoroSignal> <QCoroTimer> <functional> <memory> <optional> <string> <vector>)
set(VELK_PCH_UI ${VELK_PCH_CORE} <QtGui> <QtWidgets>)

# Every target of one kind links the same dependency set, so that its compile
# flags match those of the kind's precompiled header exactly.
function(_velk_pch_provider name kind)
  if(TARGET ${name})
    return()
  endif()
  set(libs Qt6::Core Qt6::Network Qt6::WebSockets Qt6::Concurrent QCoro6::Core QCoro6::Network
      QCoro6::WebSockets nlohmann_json::nlohmann_json)
  set(headers ${VELK_PCH_CORE})
  if(kind MATCHES "ui")
    list(APPEND libs Qt6::Gui Qt6::Widgets Qt6::Svg Qt6::Multimedia)
    set(headers ${VELK_PCH_UI})
  endif()
  if(kind MATCHES "test")
    list(APPEND headers <QtTest>)
  endif()
  add_library(velk_deps_${kind} INTERFACE)
  target_link_libraries(velk_deps_${kind} INTERFACE ${libs})
  if(kind MATCHES "test")
    # Qt's test library would write the build and source folders into every
    # test's flags (for QFINDTESTDATA, which no test uses), so that a clone in
    # another folder, as CI builds, could reuse no test object from the
    # compiler cache. Its headers and library are taken without them.
    target_link_libraries(velk_deps_${kind} INTERFACE $<LINK_ONLY:Qt6::Test>)
    target_include_directories(velk_deps_${kind} SYSTEM INTERFACE
      $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(velk_deps_${kind} INTERFACE QT_TESTLIB_LIB)
  endif()
  if(kind MATCHES "test")
    target_compile_options(velk_deps_${kind} INTERFACE ${VELK_TEST_OPTIONS})
  else()
    target_compile_options(velk_deps_${kind} INTERFACE ${VELK_PROGRAM_OPTIONS})
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/pch/${name}.cpp "// precompiled header provider\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  velk_target_defaults(${name})
  target_link_libraries(${name} PRIVATE velk_deps_${kind})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Links a target to its kind's dependency set and reuses that kind's header.
function(_velk_use_kind target kind visibility)
  _velk_pch_provider(velk_pch_${kind} ${kind})
  target_link_libraries(${target} ${visibility} velk_deps_${kind})
  target_precompile_headers(${target} REUSE_FROM velk_pch_${kind})
endfunction()

# velk_library(name KIND core|ui|core_test SOURCES ... LIBS ...)
function(velk_library name)
  cmake_parse_arguments(A "" "KIND" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  velk_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  _velk_use_kind(${name} ${A_KIND} PUBLIC)
  velk_check_headers(${name})
endfunction()

# Every header of ours must compile on its own, whatever its includer read
# before it: the precompiled header and the unity batches would otherwise hide
# a missing include until someone includes the header first. Each header gets
# a source of its own that includes only it, compiled with the flags of the
# target it belongs to but without the precompiled header. The checks are not
# part of the default build; scripts/test builds the target velk_headers.
add_custom_target(velk_headers)
# velk_check_headers(target): the headers among the target's sources, with its
# usage requirements.
function(velk_check_headers target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(headers)
  foreach(source ${sources})
    if(source MATCHES "\\.h$")
      get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${folder})
      list(APPEND headers ${absolute})
    endif()
  endforeach()
  _velk_header_check(${target}_header_check HEADERS ${headers} LIBS ${target})
endfunction()

function(_velk_header_check name)
  cmake_parse_arguments(A "" "" "HEADERS;LIBS" ${ARGN})
  set(checks)
  foreach(absolute ${A_HEADERS})
    file(RELATIVE_PATH header ${PROJECT_SOURCE_DIR} ${absolute})
    # Headers generated into the build folder (moc's, a test binary's list of
    # files) are not ours to check.
    if(header MATCHES "^\\.\\.")
      continue()
    endif()
    set(check ${CMAKE_BINARY_DIR}/header_checks/${header}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n")
    list(APPEND checks ${check})
  endforeach()
  if(checks)
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${checks})
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    target_compile_options(${name} PRIVATE ${VELK_WARNINGS})
    target_compile_definitions(${name} PRIVATE ${VELK_DEFINITIONS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF UNITY_BUILD OFF)
    add_dependencies(velk_headers ${name})
  endif()
endfunction()

# velk_test_binary(name KIND core|ui SOURCES test_a.cpp ... LIBS ... [TIMEOUT s])
# One test binary holding the given test files, each registered with CTest under
# its file's base name and labelled with the binary's name (scripts/test -L
# tests_app_auth runs one folder's tests); widgets run on the offscreen platform.
# Qt's test library defines the creating folder into every test's flags, so every
# test binary is created in tests/ itself (deferred to the end of that folder) to
# let all of them share one precompiled header per kind.
function(velk_test_binary name)
  cmake_parse_arguments(A "" "KIND;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_KIND)
    set(A_KIND core)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(sources)
  foreach(source ${A_SOURCES})
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    # A file that still defines its own main() would be silently skipped by the
    # binary's main(); say so at once.
    file(STRINGS ${absolute} own_main REGEX "^(QTEST_(GUILESS_|APPLESS_)?MAIN|int main)")
    if(own_main)
      message(FATAL_ERROR "${absolute}: end a test file with VELK_TEST_MAIN(Class) or "
                          "VELK_TEST_GUILESS_MAIN(Class) from tests/support/test_main.h, not main()")
    endif()
    list(APPEND sources ${absolute})
  endforeach()
  # A deferred call reads variables when it runs, so the values are written in now.
  string(REPLACE ";" " " sources "${sources}")
  string(REPLACE ";" " " libs "${A_LIBS}")
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}/tests]] CALL _velk_make_test_binary ${name} KIND ${A_KIND} TIMEOUT ${A_TIMEOUT} SOURCES ${sources} LIBS ${libs})")
endfunction()

function(_velk_make_test_binary name)
  cmake_parse_arguments(A "" "KIND;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  velk_target_defaults(${name})
  target_link_libraries(${name} PRIVATE velk_test_support ${A_LIBS})
  _velk_use_kind(${name} ${A_KIND}_test PRIVATE)
  # Test files are batched only with files whose file-scope names cannot meet
  # (cmake/test_batches.cmake).
  velk_test_batches(${name} ${VELK_TEST_UNITY_BATCH})
  # A test file added to a folder that is already built must be scanned by
  # moc too. Under Ninja the autogen step reruns only when a file of its last
  # scan changed (extra target dependencies are order-only), so the binary
  # carries a header naming its test files: moc scans it, and it is rewritten
  # only when the list changes, which makes the next build scan again.
  string(REPLACE ";" "\n// " listed "${A_SOURCES}")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_test_files.h
       CONTENT "// The test files of ${name}:\n// ${listed}\n" @ONLY)
  target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_test_files.h)
  set(folders)
  foreach(source ${A_SOURCES})
    get_filename_component(folder ${source} DIRECTORY)
    list(APPEND folders ${folder}/*.h)
  endforeach()
  list(REMOVE_DUPLICATES folders)
  file(GLOB headers CONFIGURE_DEPENDS ${folders})
  _velk_header_check(${name}_header_check HEADERS ${headers}
    LIBS velk_test_support ${A_LIBS} velk_deps_${A_KIND}_test)
  foreach(source ${A_SOURCES})
    get_filename_component(test ${source} NAME_WE)
    add_test(NAME ${test} COMMAND ${name} ${test})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS ${name}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FORCE_STDERR_LOGGING=1;VELK_TEST_RUN=1")
  endforeach()
endfunction()

# velk_tests_in_folder(KIND core|ui LIBS ... [TIMEOUT s]): every test_*.cpp of the
# current folder in one binary named after the folder (tests/app/auth gives
# tests_app_auth).
function(velk_tests_in_folder)
  cmake_parse_arguments(A "" "KIND;TIMEOUT" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  list(SORT tests)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${folder}" binary)
  velk_test_binary(${binary} KIND ${A_KIND} TIMEOUT ${A_TIMEOUT} SOURCES ${tests} LIBS ${A_LIBS})
endfunction()

# velk_bench(name SOURCES ... LIBS ...): built with the project, run by hand.
function(velk_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  velk_target_defaults(${name})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LIBS})
  _velk_use_kind(${name} core PRIVATE)
endfunction()

# velk_big_resources(target QRC): packs the resource file's contents straight
# into an object file of the target (rcc's two passes), instead of compiling
# them as a C array. The resources keep the file's base name for
# Q_INIT_RESOURCE.
function(velk_big_resources target qrc)
  qt_add_big_resources(objects ${qrc})
  get_filename_component(resource ${qrc} NAME_WE)
  set_target_properties(rcc_object_${resource} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_sources(${target} PRIVATE ${objects})
endfunction()

# Adds every child folder of the current one that has a CMakeLists.txt, so a new
# area needs no edit of its parent.
function(velk_add_child_folders)
  cmake_parse_arguments(A "" "" "SKIP" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(child_name ${child} NAME)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt AND NOT child_name IN_LIST A_SKIP)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# velk_area(name KIND core|ui LIBS ...): a static library of every source file in
# the current folder (not below it), added to the application library.
# STANDALONE keeps it out of the application library (the installer's areas);
# EXCLUDE names files of the folder that belong to something else (a main()).
function(velk_area name)
  cmake_parse_arguments(A "STANDALONE" "KIND" "LIBS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded ${A_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  # Small resource files compile as C arrays, alone and without the
  # precompiled header, which they do not use.
  file(GLOB resources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(resources)
    qt_add_resources(resource_sources ${resources})
    set_source_files_properties(${resource_sources} PROPERTIES
      SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON SKIP_AUTOGEN ON)
    list(APPEND sources ${resource_sources})
  endif()
  velk_library(${name} KIND ${A_KIND} SOURCES ${sources} ${A_EXTRA_SOURCES} LIBS ${A_LIBS})
  if(NOT A_STANDALONE)
    set_property(GLOBAL APPEND PROPERTY VELK_APP_AREAS ${name})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(TARGET ${name} PROPERTY VELK_AREA_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY VELK_AREAS ${name})
endfunction()

# Every area, and every area it links directly or through others: the areas
# whose headers it may include.
function(_velk_area_reach area out)
  get_property(known GLOBAL PROPERTY VELK_AREA_REACH_${area} SET)
  get_property(visiting GLOBAL PROPERTY VELK_AREA_VISITING_${area})
  if(visiting)
    message(FATAL_ERROR "${area} links itself through the areas it links: the links form a cycle")
  endif()
  if(NOT known)
    set_property(GLOBAL PROPERTY VELK_AREA_VISITING_${area} ON)
    set(reach ${area})
    get_target_property(type ${area} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${area} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(libs ${area} LINK_LIBRARIES)
    endif()
    foreach(lib ${libs})
      if(TARGET ${lib} AND lib MATCHES "^velk_")
        _velk_area_reach(${lib} below)
        list(APPEND reach ${below})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES reach)
    set_property(GLOBAL PROPERTY VELK_AREA_REACH_${area} ${reach})
    set_property(GLOBAL PROPERTY VELK_AREA_VISITING_${area} OFF)
  endif()
  get_property(reach GLOBAL PROPERTY VELK_AREA_REACH_${area})
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# The links of the areas state the direction of every dependency; an include
# of a header of an area that the including area does not reach through its
# links points against that direction and stops the configure step, so that
# no arrow upwards creeps in unnoticed (a static library would link it
# without a word as long as the program holds both).
function(_velk_check_area_includes)
  get_property(areas GLOBAL PROPERTY VELK_AREAS)
  foreach(area ${areas})
    get_target_property(folder ${area} VELK_AREA_FOLDER)
    set(owner_${folder} ${area})
  endforeach()
  set(faults)
  foreach(area ${areas})
    _velk_area_reach(${area} reach)
    get_target_property(sources ${area} SOURCES)
    foreach(source ${sources})
      if(NOT IS_ABSOLUTE ${source} OR NOT source MATCHES "\\.(h|cpp)$" OR NOT EXISTS ${source})
        continue()
      endif()
      file(STRINGS ${source} includes REGEX "^#include \"[^\"]+/[^\"/]+\"")
      foreach(line ${includes})
        string(REGEX REPLACE "^#include \"(.+)/[^/]+\".*" "\\1" included "${line}")
        set(owner "${owner_${included}}")
        if(owner AND NOT owner IN_LIST reach)
          file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
          list(APPEND faults "  ${shown} (${area}) includes ${included}/ (${owner}), which ${area} does not link")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n" faults)
    message(FATAL_ERROR "Includes against the direction of the areas' links; link the area below or move "
                        "the code:\n${faults}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _velk_check_area_includes)
