# halvora_e2e(name file.py [WRAPPER xvfb-wm|xvfb|pulse|keyring ...] [LAUNCHER cmd args...] [LABELS ...])
# A unittest file run against the built program, one CTest entry per test class
# (NAME.Class, read from the file at configure time), so each entry holds only its own
# class's program starts. WRAPPER names scripts/with-W.sh (the first one outermost);
# LAUNCHER is a command given in full instead (a wrapper with arguments; CMake splits an
# argument at ";", so such a list goes in a script, like tests/capture/with-two-monitors.sh).
# FILE is relative to the calling CMakeLists.txt and runs in its folder.
function(halvora_e2e name file)
  cmake_parse_arguments(E "" "" "WRAPPER;LAUNCHER;LABELS" ${ARGN})
  if(NOT E_WRAPPER AND NOT E_LAUNCHER)
    set(E_WRAPPER xvfb-wm)
  endif()
  get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(dir ${path} DIRECTORY)
  set(launcher ${E_LAUNCHER})
  foreach(w IN LISTS E_WRAPPER)
    list(PREPEND launcher ${PROJECT_SOURCE_DIR}/scripts/with-${w}.sh)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  execute_process(COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/support/list_test_classes.py ${path}
    OUTPUT_VARIABLE classes RESULT_VARIABLE listed)
  string(REGEX REPLACE "\n$" "" classes "${classes}")
  string(REPLACE "\n" ";" classes "${classes}")
  if(NOT listed EQUAL 0 OR NOT classes)
    message(WARNING "halvora_e2e: no test class read from ${file}; it runs as one entry")
    set(classes "")
  endif()
  set(env "HALVORA_BINARY=$<TARGET_FILE:halvora>;PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e:${dir};PYTHONDONTWRITEBYTECODE=1")
  # The limit catches a hang; a class's journeys on a machine loaded far past its cores fit well inside it.
  set(labels e2e ${E_LABELS})
  set(entries "")
  if(classes)
    foreach(class IN LISTS classes)
      add_test(NAME ${name}.${class} COMMAND ${launcher} python3 ${path} -v ${class} WORKING_DIRECTORY ${dir})
      list(APPEND entries ${name}.${class})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${launcher} python3 ${path} -v WORKING_DIRECTORY ${dir})
    set(entries ${name})
  endif()
  set_tests_properties(${entries} PROPERTIES TIMEOUT 600 LABELS "${labels}" ENVIRONMENT "${env}")
endfunction()
