# Included by vr_tests(tools). Pictures are taken on a real X server (Xvfb),
# one process per theme; the dark run compares with the light one.
vr_screen_tests(tools 221 tst_skinscreens tst_lootdialog tst_damagedialog tst_dyedialog tst_craftdialog
                tst_schematicscreens tst_seedmapscreens)

# The page tests once more in the dark theme (colours picked by the theme).
foreach(name tst_skinpage tst_skinlookuppage tst_mapcanvas)
  if(TARGET tools_${name})
    add_test(NAME tools/${name}_dark COMMAND tools_${name} --dark)
    set_tests_properties(tools/${name}_dark PROPERTIES LABELS tools TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()

# The seed map pictures, the same way, on their own displays.
if(TARGET tools_tst_seedmapscreens)
  target_compile_definitions(tools_tst_seedmapscreens PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_tests_properties(tools/tst_seedmapscreens PROPERTIES DISABLED TRUE)
  find_program(VR_XVFB_RUN xvfb-run)
  set(seedmap_env "${vr_test_environment}")
  # As for the other X pictures: the X client libraries keep a block of their own.
  list(FILTER seedmap_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
  list(APPEND seedmap_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  set(server 211)
  foreach(theme light dark)
    set(test tools/tst_seedmapscreens_${theme})
    set(args)
    if(theme STREQUAL "dark")
      set(args --dark)
    endif()
    if(VR_XVFB_RUN)
      add_test(NAME ${test} COMMAND ${VR_XVFB_RUN} -a -n ${server} -s "-screen 0 1600x1200x24"
                                    $<TARGET_FILE:tools_tst_seedmapscreens> ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${seedmap_env};QT_QPA_PLATFORM=xcb")
    else()
      add_test(NAME ${test} COMMAND tools_tst_seedmapscreens ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${vr_test_environment}")
    endif()
    set_tests_properties(${test} PROPERTIES LABELS tools TIMEOUT 600)
    math(EXPR server "${server} + 3")
  endforeach()
  set_tests_properties(tools/tst_seedmapscreens_dark PROPERTIES DEPENDS tools/tst_seedmapscreens_light)
endif()

# The page and canvas tests once more in the dark theme (colours picked per theme).
foreach(name tst_mapcanvas)
  if(TARGET tools_${name})
    add_test(NAME tools/${name}_dark COMMAND tools_${name} --dark)
    set_tests_properties(tools/${name}_dark PROPERTIES LABELS tools TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()
