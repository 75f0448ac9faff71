# Included by vr_tests(pages). The theme is fixed for a process, so every
# pages test runs a second time with "--dark"; pictures go to <build>/screenshots.
file(GLOB pages_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pages/tst_*.cpp)
foreach(src IN LISTS pages_tests)
  get_filename_component(name ${src} NAME_WE)
  if(TARGET pages_${name})
    target_compile_definitions(pages_${name} PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME pages/${name}_dark COMMAND pages_${name} --dark)
    set_tests_properties(pages/${name}_dark PROPERTIES LABELS pages TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()
