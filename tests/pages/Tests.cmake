# Included by vr_tests(pages). The theme is fixed for a process, so the tests
# that take "--dark" run a second time in the dark theme; pictures go to
# <build>/screenshots.
foreach(name tst_filespage tst_importdialog tst_integritydialog tst_versionsscreens)
  if(TARGET pages_${name})
    target_compile_definitions(pages_${name} PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME pages/${name}_dark COMMAND pages_${name} --dark)
    set_tests_properties(pages/${name}_dark PROPERTIES LABELS pages TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()

# The settings page's pictures run on a real X server (Xvfb), one process per
# theme.
if(TARGET pages_tst_settingsscreens)
  target_compile_definitions(pages_tst_settingsscreens PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_tests_properties(pages/tst_settingsscreens PROPERTIES DISABLED TRUE)
  find_program(VR_XVFB_RUN xvfb-run)
  set(settings_screens_env "${vr_test_environment}")
  list(FILTER settings_screens_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
  list(APPEND settings_screens_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  set(server 213)
  foreach(theme light dark)
    set(test pages/tst_settingsscreens_${theme})
    set(args)
    if(theme STREQUAL "dark")
      set(args --dark)
    endif()
    if(VR_XVFB_RUN)
      add_test(NAME ${test}
               COMMAND ${VR_XVFB_RUN} -a -n ${server} -s "-screen 0 1600x1000x24"
                       $<TARGET_FILE:pages_tst_settingsscreens> ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${settings_screens_env};QT_QPA_PLATFORM=xcb")
    else()
      add_test(NAME ${test} COMMAND pages_tst_settingsscreens ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${vr_test_environment}")
    endif()
    set_tests_properties(${test} PROPERTIES LABELS pages TIMEOUT 600)
    math(EXPR server "${server} + 5")
  endforeach()
endif()
