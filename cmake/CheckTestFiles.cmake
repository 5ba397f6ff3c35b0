# Fails when a test source could be skipped without anyone noticing.
#
#   cmake -DTESTS_DIR=<project>/tests -DBUILT=<build>/orvane_test_sources.txt [-DUNBUILT_DIRS=desktop] -P CheckTestFiles.cmake
#
# Every .cpp under tests/ is named test_<module>.cpp and is compiled into a test
# target (BUILT lists the sources of every test target, written at configure
# time). Exempt by rule: support code in tests/support/ and fixture generators
# in tests/fixtures/. UNBUILT_DIRS names the folders of tests/ that this build
# configuration leaves out on purpose (the screen tests without the desktop).

cmake_minimum_required(VERSION 3.25)
if(NOT TESTS_DIR OR NOT BUILT)
  message(FATAL_ERROR "usage: cmake -DTESTS_DIR=... -DBUILT=... -P CheckTestFiles.cmake")
endif()
file(STRINGS ${BUILT} _built)

set(_problems "")
file(GLOB_RECURSE _files ${TESTS_DIR}/*.cpp)
foreach(_file ${_files})
  file(RELATIVE_PATH _rel ${TESTS_DIR} ${_file})
  if(_rel MATCHES "^(support|fixtures)/")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" _top "${_rel}")
  if(_top IN_LIST UNBUILT_DIRS)
    continue()
  endif()
  get_filename_component(_name ${_file} NAME)
  set(_why "")
  if(NOT _name MATCHES "^test_[a-z0-9_]+\\.cpp$")
    list(APPEND _why "its name does not follow test_<module>.cpp")
  endif()
  if(NOT _file IN_LIST _built)
    list(APPEND _why "no test target compiles it")
  endif()
  if(_why)
    list(JOIN _why " and " _why)
    string(CONCAT _problem "tests/${_rel}: ${_why} (rule: every test source is a test_<module>.cpp that a test "
                           "target compiles, and support code goes to tests/support/)")
    list(APPEND _problems "${_problem}")
  endif()
endforeach()

if(_problems)
  list(LENGTH _problems _count)
  list(JOIN _problems "\n" _text)
  # NOTICE prints the lines as they are, one problem a line.
  message(NOTICE "${_text}")
  message(FATAL_ERROR "${_count} test source(s) could be skipped (listed above)")
endif()
list(LENGTH _files _count)
message(STATUS "every test source is built (${_count} files under tests/)")
