# Project-wide build helpers. Every target of ours goes through one of these so
# that warnings, precompiled headers and test registration stay the same.

set(VELK_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

function(velk_target_defaults target)
  target_compile_options(${target} PRIVATE ${VELK_WARNINGS})
  target_compile_definitions(${target} PRIVATE
    QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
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
    list(APPEND libs Qt6::Test)
    list(APPEND headers <QtTest>)
  endif()
  add_library(velk_deps_${kind} INTERFACE)
  target_link_libraries(velk_deps_${kind} INTERFACE ${libs})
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

# velk_library(name KIND core|ui SOURCES ... LIBS ...)
function(velk_library name)
  cmake_parse_arguments(A "" "KIND" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  velk_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  _velk_use_kind(${name} ${A_KIND} PUBLIC)
endfunction()

# velk_test(name KIND core|ui SOURCES ... LIBS ... [TIMEOUT s])
# One QtTest binary registered with CTest; widgets run on the offscreen platform.
# Qt's test library defines the creating folder into every test's flags, so every
# test is created in tests/ itself (deferred to the end of that folder) to let all
# of them share one precompiled header per kind.
function(velk_test name)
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
    list(APPEND sources ${absolute})
  endforeach()
  # A deferred call reads variables when it runs, so the values are written in now.
  string(REPLACE ";" " " sources "${sources}")
  string(REPLACE ";" " " libs "${A_LIBS}")
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}/tests]] CALL _velk_make_test ${name} KIND ${A_KIND} TIMEOUT ${A_TIMEOUT} SOURCES ${sources} LIBS ${libs})")
endfunction()

function(_velk_make_test name)
  cmake_parse_arguments(A "" "KIND;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  velk_target_defaults(${name})
  target_link_libraries(${name} PRIVATE velk_test_support ${A_LIBS})
  _velk_use_kind(${name} ${A_KIND}_test PRIVATE)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FORCE_STDERR_LOGGING=1;VELK_TEST_RUN=1")
endfunction()

# velk_bench(name SOURCES ... LIBS ...): built with the project, run by hand.
function(velk_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  velk_target_defaults(${name})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LIBS})
  _velk_use_kind(${name} core PRIVATE)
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
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(excluded ${A_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  velk_library(${name} KIND ${A_KIND} SOURCES ${sources} ${A_EXTRA_SOURCES} LIBS ${A_LIBS})
  if(NOT A_STANDALONE)
    set_property(GLOBAL APPEND PROPERTY VELK_APP_AREAS ${name})
  endif()
endfunction()

# velk_tests_in_folder(KIND core|ui LIBS ...): one test binary per test_*.cpp of
# the current folder, each named after its file.
function(velk_tests_in_folder)
  cmake_parse_arguments(A "" "KIND;TIMEOUT" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(file ${tests})
    get_filename_component(name ${file} NAME_WE)
    velk_test(${name} KIND ${A_KIND} TIMEOUT ${A_TIMEOUT} SOURCES ${file} LIBS ${A_LIBS})
  endforeach()
endfunction()
