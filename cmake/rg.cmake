# The folder is the layer. A library target is one folder under src/; its
# layer follows from the folder's path, and it may link only targets of its
# own layer or of a layer its row below names. Lowest first:
#   pc         src/pc/ and its subfolders: the stand-in PC
#   config     src/config/
#   base       src/<subsystem>/base/: what the program object owns or needs
#   core       src/viewer/core/: the program object, channels, display
#   subsystem  src/<subsystem>/: the commands of the log, ident, sound, dialogs
#   top        src/viewer/: the key table and the main loop
#   setup      src/setup/: RGSETUP's form, on the configuration alone
#   help       src/help/: rghelp's pager, on the PC alone
set(RG_LAYER_USES_pc "")
set(RG_LAYER_USES_config pc)
set(RG_LAYER_USES_base pc config)
set(RG_LAYER_USES_core pc config base)
set(RG_LAYER_USES_subsystem pc config base core)
set(RG_LAYER_USES_top pc config base core subsystem)
set(RG_LAYER_USES_setup pc config)
set(RG_LAYER_USES_help pc)

# The layer of a folder (absolute), or "" when it is none of the above.
function(rg_layer_of folder out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${folder})
  if(rel MATCHES "^pc(/.*)?$")
    set(layer pc)
  elseif(rel STREQUAL "config")
    set(layer config)
  elseif(rel MATCHES "^(logbook|ident|sound|dialogs)/base$")
    set(layer base)
  elseif(rel STREQUAL "viewer/core")
    set(layer core)
  elseif(rel MATCHES "^(logbook|ident|sound|dialogs)$")
    set(layer subsystem)
  elseif(rel STREQUAL "viewer")
    set(layer top)
  elseif(rel MATCHES "^(setup|help)$")
    set(layer ${rel})
  else()
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# rg_library(NAME [SOURCES a.cpp ...] [HEADERS a.h ...] [PUBLIC target ...] [DEPS target ...])
# The one library of a folder. Its headers are reachable as "<folder under
# src>/<name>.h" only through an include root of its own (links made at
# configure time under the build folder), so a file sees the headers of its
# own target and of the targets it links, nothing else. DEPS are private;
# PUBLIC names the targets whose headers this target's headers include.
# Without sources it is an interface library (headers only).
function(rg_library name)
  cmake_parse_arguments(RG "" "" "SOURCES;HEADERS;PUBLIC;DEPS" ${ARGN})
  rg_layer_of(${CMAKE_CURRENT_SOURCE_DIR} layer)
  if(layer STREQUAL "")
    message(FATAL_ERROR "rg_library(${name}): ${CMAKE_CURRENT_SOURCE_DIR} is in no layer (cmake/rg.cmake)")
  endif()
  get_property(folder_target DIRECTORY PROPERTY RG_FOLDER_TARGET)
  if(folder_target)
    message(FATAL_ERROR "rg_library(${name}): this folder already holds ${folder_target}; one folder is one target")
  endif()
  set_property(DIRECTORY PROPERTY RG_FOLDER_TARGET ${name})

  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(h ${RG_HEADERS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${h})
      message(FATAL_ERROR "rg_library(${name}): header ${h} does not exist")
    endif()
    get_filename_component(dir ${root}/${prefix}/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${h} ${root}/${prefix}/${h} SYMBOLIC)
  endforeach()

  if(RG_SOURCES)
    add_library(${name} STATIC ${RG_SOURCES} ${RG_HEADERS})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${RG_PUBLIC} PRIVATE ${RG_DEPS})
  else()
    if(RG_DEPS)
      message(FATAL_ERROR "rg_library(${name}): a headers-only target has PUBLIC links only")
    endif()
    add_library(${name} INTERFACE ${RG_HEADERS})
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${RG_PUBLIC})
  endif()
  set_property(TARGET ${name} PROPERTY RG_LAYER ${layer})
  set_property(TARGET ${name} PROPERTY RG_LINKS ${RG_PUBLIC} ${RG_DEPS})
  set_property(TARGET ${name} PROPERTY RG_CMAKE ${CMAKE_CURRENT_LIST_FILE})
  set_property(GLOBAL APPEND PROPERTY RG_LIBRARIES ${name})
  foreach(f ${RG_SOURCES} ${RG_HEADERS})
    get_filename_component(f ${f} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY RG_LISTED_FILES ${f})
  endforeach()
endfunction()

# Depth-first walk of the links for rg_check_layers: fails on a cycle.
function(rg_visit_ name path)
  get_property(state GLOBAL PROPERTY RG_VISIT_${name})
  if(state STREQUAL "done")
    return()
  endif()
  if(state STREQUAL "open")
    list(JOIN path " -> " chain)
    message(FATAL_ERROR "rg: the links form a cycle: ${chain} -> ${name}")
  endif()
  set_property(GLOBAL PROPERTY RG_VISIT_${name} open)
  get_property(links TARGET ${name} PROPERTY RG_LINKS)
  foreach(d ${links})
    if(TARGET ${d})
      get_property(d_layer TARGET ${d} PROPERTY RG_LAYER)
      if(d_layer)
        rg_visit_(${d} "${path};${name}")
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY RG_VISIT_${name} done)
endfunction()

# Called once all library folders are read: every link of a library points to
# its own layer or one its layer may use, the links form no cycle, and every
# source and header under src/ (the programs' mains in src/apps/ aside)
# belongs to a library, so that none is left out of the build unseen.
function(rg_check_layers)
  get_property(listed GLOBAL PROPERTY RG_LISTED_FILES)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  foreach(f ${files})
    if(NOT f IN_LIST listed AND NOT f MATCHES "^${PROJECT_SOURCE_DIR}/src/apps/")
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
      message(FATAL_ERROR "rg: ${rel} belongs to no rg_library; list it in its folder's CMakeLists.txt")
    endif()
  endforeach()
  get_property(libraries GLOBAL PROPERTY RG_LIBRARIES)
  foreach(name ${libraries})
    get_property(layer TARGET ${name} PROPERTY RG_LAYER)
    get_property(links TARGET ${name} PROPERTY RG_LINKS)
    get_property(cmake TARGET ${name} PROPERTY RG_CMAKE)
    foreach(d ${links})
      if(d MATCHES "::" OR NOT TARGET ${d})
        if(NOT d MATCHES "::")
          message(FATAL_ERROR "${cmake}: ${name} links ${d}, which is no target")
        endif()
        continue()
      endif()
      get_property(d_layer TARGET ${d} PROPERTY RG_LAYER)
      if(NOT d_layer)
        message(FATAL_ERROR "${cmake}: ${name} links ${d}, which is no rg_library")
      endif()
      if(NOT d_layer STREQUAL layer AND NOT d_layer IN_LIST RG_LAYER_USES_${layer})
        message(FATAL_ERROR
          "${cmake}: ${name} (layer ${layer}) links ${d} (layer ${d_layer}): "
          "a target uses only its own layer and those below it (cmake/rg.cmake)")
      endif()
    endforeach()
  endforeach()
  foreach(name ${libraries})
    rg_visit_(${name} "")
  endforeach()
endfunction()

# One GoogleTest executable per test folder, linked against the libraries given.
# SLOW: gtest name patterns of tests that take real time (live audio devices);
# they get the ctest label `slow` and skip themselves unless RG_SLOW_TESTS is
# set, so a plain `ctest` stays quick and `scripts/test` runs them on purpose.
function(rg_test name)
  cmake_parse_arguments(RG "" "" "DEPS;SLOW" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "rg_test(${name}): no test sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${RG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    RG_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    RG_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # NO_PRETTY_VALUES: parameters without a printer would put raw bytes
  # (pointers) into the test names.
  if(RG_SLOW)
    list(JOIN RG_SLOW ":" slow)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${slow}"
      PROPERTIES TIMEOUT 300)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${slow}"
      PROPERTIES TIMEOUT 300 LABELS slow SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
  endif()
endfunction()
