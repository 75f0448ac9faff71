# Included by vr_tests(app). The start-up test keeps the splash pictures in
# <build>/screenshots.
if(TARGET app_tst_startup)
  target_compile_definitions(app_tst_startup PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
# The news panel test also runs in the dark theme and writes its pictures
# there too.
if(TARGET app_tst_homenews)
  target_compile_definitions(app_tst_homenews PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME app/tst_homenews_dark COMMAND app_tst_homenews --dark)
  set_tests_properties(app/tst_homenews_dark PROPERTIES LABELS app TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
endif()
