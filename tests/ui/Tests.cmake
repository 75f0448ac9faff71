# Included by vr_tests(ui). The theme is fixed for a process, so the tests
# that look at both themes run a second time with "--dark".
foreach(name tst_theme tst_screenshots tst_appfilters tst_quick tst_toasts tst_dialogs tst_buttons tst_toggles tst_labelmaker)
  if(TARGET ui_${name})
    add_test(NAME ui/${name}_dark COMMAND ui_${name} --dark)
    set_tests_properties(ui/${name}_dark PROPERTIES LABELS ui TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()
# The dialog bases once more with the translucent shadow margins forced on.
if(TARGET ui_tst_dialogs)
  foreach(theme light dark)
    set(args)
    if(theme STREQUAL "dark")
      set(args --dark)
    endif()
    add_test(NAME ui/tst_dialogs_margins_${theme} COMMAND ui_tst_dialogs ${args})
    set_tests_properties(ui/tst_dialogs_margins_${theme} PROPERTIES LABELS ui TIMEOUT 600
                         ENVIRONMENT "${vr_test_environment};MARROW_WINDOW_MARGINS=1")
  endforeach()
endif()
if(TARGET ui_tst_screenshots)
  # The pictures go to <build>/screenshots; the dark run compares with the light one.
  target_compile_definitions(ui_tst_screenshots PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_tests_properties(ui/tst_screenshots PROPERTIES FIXTURES_SETUP ui_tst_screenshots_pictures)
  set_tests_properties(ui/tst_screenshots_dark PROPERTIES FIXTURES_REQUIRED ui_tst_screenshots_pictures)
endif()

# The window chrome pictures run on a real X server (Xvfb), once with the
# translucent shadow margins forced on and once with the square layout, in
# both themes, each on an X server of its own.
if(TARGET ui_tst_framescreens)
  target_compile_definitions(ui_tst_framescreens PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  # The plain offscreen entry would write the same pictures as the square runs.
  set_tests_properties(ui/tst_framescreens PROPERTIES DISABLED TRUE)
  set(frame_env "${vr_test_environment}")
  # The X11 and GL client libraries keep a block that a driver loaded and
  # unloaded again (no module name left to suppress it by); our own leaks are
  # checked by the offscreen runs of every other ui test.
  list(FILTER frame_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
  list(APPEND frame_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  foreach(margins 1 0)
    foreach(theme light dark)
      set(test ui/tst_framescreens_${theme}_margins${margins})
      set(args)
      if(theme STREQUAL "dark")
        set(args --dark)
      endif()
      if(VR_XVFB_RUN)
        add_test(NAME ${test}
                 COMMAND ${VR_XVFB_RUN} -s "-screen 0 1600x1200x24"
                         $<TARGET_FILE:ui_tst_framescreens> ${args})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT
                             "${frame_env};QT_QPA_PLATFORM=xcb;MARROW_WINDOW_MARGINS=${margins}")
      else()
        add_test(NAME ${test} COMMAND ui_tst_framescreens ${args})
        set_tests_properties(${test} PROPERTIES ENVIRONMENT "${vr_test_environment};MARROW_WINDOW_MARGINS=${margins}")
      endif()
      set_tests_properties(${test} PROPERTIES LABELS ui TIMEOUT 600)
    endforeach()
  endforeach()
endif()

# The margin decision itself: forced either way, and on Xvfb, which has no
# compositing manager, so the square layout is chosen.
if(TARGET ui_tst_windowmargins)
  add_test(NAME ui/tst_windowmargins_forced COMMAND ui_tst_windowmargins)
  set_tests_properties(ui/tst_windowmargins_forced PROPERTIES LABELS ui TIMEOUT 600
                       ENVIRONMENT "${vr_test_environment};MARROW_WINDOW_MARGINS=1;VR_EXPECT_MARGINS=1")
  if(VR_XVFB_RUN)
    foreach(case "xvfb;;0" "xvfb_forced;1;1")
      list(GET case 0 suffix)
      list(GET case 1 forced)
      list(GET case 2 expect)
      add_test(NAME ui/tst_windowmargins_${suffix}
               COMMAND ${VR_XVFB_RUN} $<TARGET_FILE:ui_tst_windowmargins>)
      set_tests_properties(ui/tst_windowmargins_${suffix} PROPERTIES LABELS ui TIMEOUT 600
                           ENVIRONMENT "${frame_env};QT_QPA_PLATFORM=xcb;MARROW_WINDOW_MARGINS=${forced};VR_EXPECT_MARGINS=${expect}")
    endforeach()
  endif()
endif()
