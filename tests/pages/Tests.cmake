# Included by vr_tests(pages). The theme is fixed for a process, so the tests
# that take "--dark" run a second time in the dark theme; pictures go to
# <build>/screenshots.
foreach(name tst_filespage tst_importdialog tst_integritydialog tst_versionsscreens tst_tutorialpage)
  if(TARGET pages_${name})
    target_compile_definitions(pages_${name} PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME pages/${name}_dark COMMAND pages_${name} --dark)
    set_tests_properties(pages/${name}_dark PROPERTIES LABELS pages TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()

# The settings page's pictures run on a real X server (Xvfb), one process per
# theme.
vr_screen_tests(pages tst_settingsscreens)

# The More page and its pages, on a real X server, one process per theme.
# The about page shows the launcher's icon from the application's resources.
foreach(name tst_aboutpage tst_morescreens)
  if(TARGET pages_${name})
    target_sources(pages_${name} PRIVATE ${CMAKE_SOURCE_DIR}/resources/app.qrc)
  endif()
endforeach()
vr_screen_tests(pages tst_morescreens)
