# Included by vr_tests(app). The start-up test keeps the splash pictures in
# <build>/screenshots.
if(TARGET app_tst_startup)
  target_compile_definitions(app_tst_startup PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()

# Included by vr_tests(app). The window's painting tests draw its shadow
# margin, so they force the translucent layout.
if(TARGET app_tst_mainwindow)
  set_tests_properties(app/tst_mainwindow PROPERTIES ENVIRONMENT "${vr_test_environment};MARROW_WINDOW_MARGINS=1")
endif()
foreach(name tst_launchoverlay tst_crashdialog tst_windowdrop)
  if(TARGET app_${name})
    target_compile_definitions(app_${name} PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME app/${name}_dark COMMAND app_${name} --dark)
    set_tests_properties(app/${name}_dark PROPERTIES LABELS app TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()

# The window's pictures run on a real X server (Xvfb), one process per theme.
if(TARGET app_tst_windowscreens)
  target_compile_definitions(app_tst_windowscreens PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_tests_properties(app/tst_windowscreens PROPERTIES DISABLED TRUE)
  set(screens_env "${vr_test_environment}")
  list(FILTER screens_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
  list(APPEND screens_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  foreach(theme light dark)
    set(test app/tst_windowscreens_${theme})
    set(args)
    if(theme STREQUAL "dark")
      set(args --dark)
    endif()
    if(VR_XVFB_RUN)
      add_test(NAME ${test}
               COMMAND ${VR_XVFB_RUN} -s "-screen 0 1600x1000x24"
                       $<TARGET_FILE:app_tst_windowscreens> ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${screens_env};QT_QPA_PLATFORM=xcb;MARROW_WINDOW_MARGINS=1")
    else()
      add_test(NAME ${test} COMMAND app_tst_windowscreens ${args})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${vr_test_environment};MARROW_WINDOW_MARGINS=1")
    endif()
    set_tests_properties(${test} PROPERTIES LABELS app TIMEOUT 600)
  endforeach()
endif()

# The news panel test also runs in the dark theme and writes its pictures
# there too.
if(TARGET app_tst_homenews)
  target_compile_definitions(app_tst_homenews PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME app/tst_homenews_dark COMMAND app_tst_homenews --dark)
  # Under a loaded ctest -j the leak checker's own tracer sometimes crashes
  # (signal 11 in StopTheWorld) after every case passed, while the panel's
  # network threads wind down at exit. The news code's leaks are checked by
  # tst_newsfeed and tst_newsimagecache; here the cases are what is tested.
  set(news_env "${vr_test_environment}")
  list(FILTER news_env EXCLUDE REGEX "^ASAN_OPTIONS=")
  list(APPEND news_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  set_tests_properties(app/tst_homenews app/tst_homenews_dark PROPERTIES LABELS app TIMEOUT 600 ENVIRONMENT "${news_env}")
endif()

# The home page's pictures, one process per theme.
if(TARGET app_tst_homescreens)
  target_compile_definitions(app_tst_homescreens PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME app/tst_homescreens_dark COMMAND app_tst_homescreens --dark)
  set_tests_properties(app/tst_homescreens_dark PROPERTIES LABELS app TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
endif()

# The window's environment hooks belong to the developer harness, which the
# program hands the window; these tests hand it in themselves.
foreach(name tst_windowhooks tst_windowhookshots)
  if(TARGET app_${name} AND TARGET devtools)
    target_link_libraries(app_${name} PRIVATE devtools)
  endif()
endforeach()

# The window hooks' fake download batch is served on the fixed port
# 127.0.0.1:8899, so the runs that serve it never overlap.
if(TARGET app_tst_windowhooks)
  set_tests_properties(app/tst_windowhooks PROPERTIES RESOURCE_LOCK loopback_port_8899)
endif()

# The pictures the dialog hook takes, per theme on a real X server.
vr_screen_tests(app tst_windowhookshots)

# The layout audit, once per theme; its pictures of screens with findings go
# to <build>/screenshots.
if(TARGET app_tst_layoutaudit)
  target_compile_definitions(app_tst_layoutaudit PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME app/tst_layoutaudit_dark COMMAND app_tst_layoutaudit --dark)
  set_tests_properties(app/tst_layoutaudit app/tst_layoutaudit_dark PROPERTIES LABELS app TIMEOUT 600
                       ENVIRONMENT "${vr_test_environment}")
endif()
