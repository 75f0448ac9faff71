# Included by vr_tests(app). The start-up test keeps the splash pictures in
# <build>/screenshots.
if(TARGET app_tst_startup)
  target_compile_definitions(app_tst_startup PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
