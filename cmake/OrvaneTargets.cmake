# orvane_core_library(NAME <sub> DEPS <targets...>)
# One static library per core subsystem; its sources are every .cpp in
# src/core/<sub>/ (recursively), so adding a file needs no CMake edit.
function(orvane_core_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_NAME}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_NAME}/*.h)
  set(_target orvane_${ARG_NAME})
  list(FILTER _srcs INCLUDE REGEX "\\.cpp$")
  if(_srcs)
    add_library(${_target} STATIC ${_srcs})
    target_include_directories(${_target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/core)
    target_link_libraries(${_target} PUBLIC ${ARG_DEPS})
    target_compile_options(${_target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    set_target_properties(${_target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    # A subsystem that has no sources yet is header-only until it does.
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/core)
    target_link_libraries(${_target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(Orvane::${ARG_NAME} ALIAS ${_target})
endfunction()

# orvane_test(NAME <name> DIR <dir> LIBS <targets...>)
# One GoogleTest executable per test folder; each test case becomes a CTest test.
function(orvane_test)
  cmake_parse_arguments(ARG "" "NAME;DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${ARG_NAME} ${_srcs})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${ARG_NAME} PRIVATE
    ORVANE_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  include(GoogleTest)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
