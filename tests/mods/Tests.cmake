# Included by vr_tests(mods). The graph dialog's pictures are taken on a real
# X server (Xvfb), one process per theme; the dark run compares with the light one.
if(TARGET mods_tst_modgraphscreens)
  target_compile_definitions(mods_tst_modgraphscreens PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_tests_properties(mods/tst_modgraphscreens PROPERTIES DISABLED TRUE)
  find_program(VR_XVFB_RUN xvfb-run)
  set(graph_env "${vr_test_environment}")
  # As for the ui chrome pictures: the X client libraries keep a block of their own.
  list(FILTER graph_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
  list(APPEND graph_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  set(server 191)
  foreach(theme light dark)
    set(test mods/tst_modgraphscreens_${theme})
    set(args)
    if(theme STREQUAL "dark")
      set(args --dark)
    endif()
    if(VR_XVFB_RUN)
      add_test(NAME ${test} COMMAND ${VR_XVFB_RUN} -a -n ${server} -s "-screen 0 1600x1200x24"
                                    $<TARGET_FILE:mods_tst_modgraphscreens> ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${graph_env};QT_QPA_PLATFORM=xcb")
    else()
      add_test(NAME ${test} COMMAND mods_tst_modgraphscreens ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${vr_test_environment}")
    endif()
    set_tests_properties(${test} PROPERTIES LABELS mods TIMEOUT 600)
    math(EXPR server "${server} + 3")
  endforeach()
  set_tests_properties(mods/tst_modgraphscreens_dark PROPERTIES DEPENDS mods/tst_modgraphscreens_light)
endif()

# The dialog test once more in the dark theme (label colours, edge highlight).
if(TARGET mods_tst_modgraphdialog)
  add_test(NAME mods/tst_modgraphdialog_dark COMMAND mods_tst_modgraphdialog --dark)
  set_tests_properties(mods/tst_modgraphdialog_dark PROPERTIES LABELS mods TIMEOUT 600
                       ENVIRONMENT "${vr_test_environment}")
endif()
