# Included by vr_tests(ui). The theme is fixed for a process, so the tests
# that look at both themes run a second time with "--dark".
foreach(name tst_theme tst_screenshots)
  if(TARGET ui_${name})
    add_test(NAME ui/${name}_dark COMMAND ui_${name} --dark)
    set_tests_properties(ui/${name}_dark PROPERTIES LABELS ui TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()
if(TARGET ui_tst_screenshots)
  # The pictures go to <build>/screenshots; the dark run compares with the light one.
  target_compile_definitions(ui_tst_screenshots PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_tests_properties(ui/tst_screenshots_dark PROPERTIES DEPENDS ui/tst_screenshots)
endif()
