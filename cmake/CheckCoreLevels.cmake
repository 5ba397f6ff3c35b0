# Fails when a core file includes what its library does not declare.
#
#   cmake -DSOURCE_DIR=<project> -DMANIFEST=<build>/orvane_core_manifest.cmake -P CheckCoreLevels.cmake
#
# The manifest (written when src/core/CMakeLists.txt is configured) gives each
# core library its level and DEPS. Rules, for every file of src/core/<lib>/:
#  - a header of another core library: that library is of a lower level and in DEPS;
#  - a header under <other>/internal/: never (private to <other>; src/cli and
#    src/desktop are held to this too);
#  - a header of a package in the table below: the package is in DEPS;
#  - a core header is included as "<library>/<path>", never by a relative path.
# And for the declarations: every folder of src/core is a declared library, a
# declared core library is of a lower level, and a library with sources uses
# every core library and table package it declares.

cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT MANIFEST)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=... -DMANIFEST=... -P CheckCoreLevels.cmake")
endif()
include(${MANIFEST})
set(_coreDir ${SOURCE_DIR}/src/core)
set(_cmakeFile "src/core/CMakeLists.txt")

# Header (regex on the included name) = the targets that provide it.
set(_packages
  "^sqlite3\\.h$=PkgConfig::SQLITE3"
  "^libxml/=LibXml2::LibXml2"
  "^pugixml\\.hpp$=pugixml::static|pugixml::pugixml|pugixml::shared|pugixml"
  "^zlib\\.h$=ZLIB::ZLIB"
  "^zip\\.h$=PkgConfig::LIBZIP"
  "^libdeflate\\.h$=PkgConfig::LIBDEFLATE"
  "^xlsxwriter(\\.h$|/)=PkgConfig::XLSXWRITER"
  "^freexl\\.h$=PkgConfig::FREEXL"
  "^hpdf=Orvane::hpdf"
  "^curl/=CURL::libcurl"
  "^openssl/(ssl|tls1|dtls1)\\.h$=OpenSSL::SSL"
  "^openssl/=OpenSSL::Crypto|OpenSSL::SSL"
  "^nlohmann/=nlohmann_json::nlohmann_json"
  "^fmt/=fmt::fmt"
  "^(thread|future)$=Threads::Threads")
# Headers that no core file may include.
set(_foreign "^(CLI|gtest|gmock|benchmark)/")

set(_problems "")
# problem(<text>...): one problem, its arguments joined into one line.
macro(problem)
  string(CONCAT _problem ${ARGV})
  list(APPEND _problems "${_problem}")
endmacro()

# The targets that provide a header, or "" when it is of no package in the table.
function(package_of header out)
  set(${out} "" PARENT_SCOPE)
  foreach(_entry ${_packages})
    string(FIND "${_entry}" "=" _eq REVERSE)
    string(SUBSTRING "${_entry}" 0 ${_eq} _regex)
    math(EXPR _from "${_eq} + 1")
    string(SUBSTRING "${_entry}" ${_from} -1 _targets)
    if(header MATCHES "${_regex}")
      string(REPLACE "|" ";" _targets "${_targets}")
      set(${out} "${_targets}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The #include lines of a file, as "name" or <name> with their delimiters.
function(includes_of file out)
  file(STRINGS ${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(_names "")
  foreach(_line ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*$" "\\1" _name "${_line}")
    list(APPEND _names "${_name}")
  endforeach()
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

# The core library whose header an include names, or "".
function(library_of include out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" _name "${include}")
  if(_name MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST ORVANE_CORE_LIBRARIES)
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()

# Every folder of src/core is a library.
file(GLOB _folders LIST_DIRECTORIES true ${_coreDir}/*)
foreach(_folder ${_folders})
  get_filename_component(_name ${_folder} NAME)
  if(IS_DIRECTORY ${_folder} AND NOT _name IN_LIST ORVANE_CORE_LIBRARIES)
    problem("src/core/${_name}/: no core library is declared for this folder, so its files are compiled into "
            "nothing (rule: every folder of src/core is declared with orvane_core_library in ${_cmakeFile})")
  endif()
endforeach()

foreach(_lib ${ORVANE_CORE_LIBRARIES})
  set(_level ${ORVANE_LEVEL_${_lib}})
  set(_deps ${ORVANE_DEPS_${_lib}})
  set(_used "")

  foreach(_dep ${_deps})
    if(_dep MATCHES "^Orvane::(.+)$" AND CMAKE_MATCH_1 IN_LIST ORVANE_CORE_LIBRARIES)
      set(_other ${CMAKE_MATCH_1})
      if(NOT ORVANE_LEVEL_${_other} LESS _level)
        problem("${_cmakeFile}: ${_lib} (level ${_level}) declares ${_dep} (level ${ORVANE_LEVEL_${_other}}) "
                "(rule: a library depends only on libraries of lower levels)")
      endif()
    endif()
  endforeach()

  file(GLOB_RECURSE _files ${_coreDir}/${_lib}/*.h ${_coreDir}/${_lib}/*.cpp)
  foreach(_file ${_files})
    file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_file})
    includes_of(${_file} _includes)
    foreach(_include ${_includes})
      string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" _name "${_include}")
      library_of("${_include}" _other)
      set(_where "${_rel}: #include ${_include}")
      if(_other STREQUAL _lib)
        continue()
      elseif(_other)
        list(APPEND _used Orvane::${_other})
        if(_name MATCHES "^${_other}/internal/")
          problem("${_where}: ${_other}/internal/ is private to the ${_other} library "
                  "(rule: headers under <library>/internal/ are included by their own library only)")
        elseif(NOT ORVANE_LEVEL_${_other} LESS _level)
          problem("${_where}: ${_other} is on level ${ORVANE_LEVEL_${_other}}, not below ${_lib} (level ${_level}) "
                  "(rule: a core library includes only libraries of lower levels)")
        elseif(NOT "Orvane::${_other}" IN_LIST _deps)
          problem("${_where}: ${_lib} does not declare Orvane::${_other} "
                  "(rule: a core library includes only the libraries in its DEPS in ${_cmakeFile})")
        endif()
      elseif(_name MATCHES "^\\.\\.?/")
        problem("${_where}: relative include "
                "(rule: core headers are included as \"<library>/<path>\" so that the level check sees them)")
      elseif(_name MATCHES "${_foreign}")
        problem("${_where}: test, benchmark and command-line headers are not for the core "
                "(rule: the core links no test or CLI library)")
      else()
        package_of("${_name}" _providers)
        if(_providers)
          set(_declared "")
          foreach(_provider ${_providers})
            if(_provider IN_LIST _deps)
              list(APPEND _declared ${_provider})
            endif()
          endforeach()
          if(_declared)
            list(APPEND _used ${_declared})
          else()
            list(JOIN _providers " or " _wanted)
            problem("${_where}: ${_lib} does not link ${_wanted} "
                    "(rule: a core library includes only the packages in its DEPS in ${_cmakeFile})")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()

  # A library that has sources declares nothing it does not use.
  if(ORVANE_HAS_SOURCES_${_lib})
    foreach(_dep ${_deps})
      set(_checkable FALSE)
      if(_dep MATCHES "^Orvane::(.+)$" AND CMAKE_MATCH_1 IN_LIST ORVANE_CORE_LIBRARIES)
        set(_checkable TRUE)
      else()
        foreach(_entry ${_packages})
          string(FIND "${_entry}" "=" _eq REVERSE)
          math(EXPR _from "${_eq} + 1")
          string(SUBSTRING "${_entry}" ${_from} -1 _targets)
          string(REPLACE "|" ";" _targets "${_targets}")
          if(_dep IN_LIST _targets)
            set(_checkable TRUE)
          endif()
        endforeach()
      endif()
      if(_checkable AND NOT _dep IN_LIST _used)
        problem("${_cmakeFile}: ${_lib} declares ${_dep}, but none of its files includes a header of it "
                "(rule: DEPS states exactly what the library includes)")
      endif()
    endforeach()
  endif()
endforeach()

# The command-line tool and the desktop application use no private core header.
file(GLOB_RECURSE _faces ${SOURCE_DIR}/src/cli/*.h ${SOURCE_DIR}/src/cli/*.cpp
                          ${SOURCE_DIR}/src/desktop/*.h ${SOURCE_DIR}/src/desktop/*.cpp)
foreach(_file ${_faces})
  file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_file})
  includes_of(${_file} _includes)
  foreach(_include ${_includes})
    library_of("${_include}" _other)
    string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" _name "${_include}")
    if(_other AND _name MATCHES "^${_other}/internal/")
      problem("${_rel}: #include ${_include}: ${_other}/internal/ is private to the ${_other} library "
              "(rule: headers under <library>/internal/ are included by their own library only)")
    endif()
  endforeach()
endforeach()

if(_problems)
  list(LENGTH _problems _count)
  list(JOIN _problems "\n" _text)
  # NOTICE prints the lines as they are, one problem a line.
  message(NOTICE "${_text}")
  message(FATAL_ERROR "${_count} include(s) break the core levels (listed above)")
endif()
list(LENGTH ORVANE_CORE_LIBRARIES _count)
message(STATUS "core includes follow the levels (${_count} libraries checked)")
