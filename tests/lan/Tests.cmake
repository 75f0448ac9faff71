# Included by vr_tests(lan). The multiplayer page tests run the page inside
# the main window, so they link the app library; the theme is fixed for a
# process, so the picture test runs once per theme; pictures go to
# <build>/screenshots.
foreach(name tst_lanpage tst_lanpagetool tst_lanpagelan tst_lanpagescreens tst_lanpageroomend)
  if(TARGET lan_${name})
    target_link_libraries(lan_${name} PRIVATE app)
    target_compile_definitions(lan_${name} PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  endif()
endforeach()
if(TARGET lan_tst_lanpagescreens)
  add_test(NAME lan/tst_lanpagescreens_dark COMMAND lan_tst_lanpagescreens --dark)
  set_tests_properties(lan/tst_lanpagescreens_dark PROPERTIES LABELS lan TIMEOUT 600
                       ENVIRONMENT "${vr_test_environment}")
endif()
