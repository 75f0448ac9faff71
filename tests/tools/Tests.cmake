# Included by vr_tests(tools). The tool dialogs' pictures run on a real X
# server (Xvfb), one process per theme; the dark run compares with the light
# one. Pictures go to <build>/screenshots.
find_program(VR_XVFB_RUN xvfb-run)
set(server 211)
foreach(shots tst_commandscreens tst_itemtoolscreens)
  if(NOT TARGET tools_${shots})
    continue()
  endif()
  target_compile_definitions(tools_${shots} PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_tests_properties(tools/${shots} PROPERTIES DISABLED TRUE)
  set(screens_env "${vr_test_environment}")
  # The X11 client libraries keep blocks of their own; leaks of ours are
  # checked by the offscreen dialog tests.
  list(FILTER screens_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
  list(APPEND screens_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  foreach(theme light dark)
    set(test tools/${shots}_${theme})
    set(args)
    if(theme STREQUAL "dark")
      set(args --dark)
    endif()
    if(VR_XVFB_RUN)
      add_test(NAME ${test}
               COMMAND ${VR_XVFB_RUN} -a -n ${server} -s "-screen 0 1600x1200x24"
                       $<TARGET_FILE:tools_${shots}> ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${screens_env};QT_QPA_PLATFORM=xcb")
    else()
      add_test(NAME ${test} COMMAND tools_${shots} ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${vr_test_environment}")
    endif()
    set_tests_properties(${test} PROPERTIES LABELS tools TIMEOUT 600)
    math(EXPR server "${server} + 7")
  endforeach()
  set_tests_properties(tools/${shots}_dark PROPERTIES DEPENDS tools/${shots}_light)
endforeach()
