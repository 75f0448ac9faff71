# Included by vr_tests(pages). The theme is fixed for a process, so the
# screenshot test runs a second time with "--dark".
if(TARGET pages_tst_versionsscreens)
  add_test(NAME pages/tst_versionsscreens_dark COMMAND pages_tst_versionsscreens --dark)
  set_tests_properties(pages/tst_versionsscreens_dark PROPERTIES LABELS pages TIMEOUT 600
                       ENVIRONMENT "${vr_test_environment}")
  # The pictures go to <build>/screenshots.
  target_compile_definitions(pages_tst_versionsscreens PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
