# Included by vr_tests(devtools). The multiplayer page pictures of --lanshot
# are taken on a real X server (Xvfb) when there is one.
if(TARGET devtools_tst_lanshot)
  if(VR_XVFB_RUN)
    set_tests_properties(devtools/tst_lanshot PROPERTIES DISABLED TRUE)
    set(lanshot_env "${vr_test_environment}")
    list(FILTER lanshot_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
    list(APPEND lanshot_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0" "QT_QPA_PLATFORM=xcb")
    add_test(NAME devtools/tst_lanshot_xvfb
             COMMAND ${VR_XVFB_RUN} -s "-screen 0 1600x1000x24" $<TARGET_FILE:devtools_tst_lanshot>)
    set_tests_properties(devtools/tst_lanshot_xvfb PROPERTIES LABELS devtools TIMEOUT 600 ENVIRONMENT "${lanshot_env}")
  endif()
endif()

# The integrity dialog pictures of --integrityshot, on an X server of their own.
if(TARGET devtools_tst_windowmodepictures)
  target_compile_definitions(devtools_tst_windowmodepictures PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  if(VR_XVFB_RUN)
    set_tests_properties(devtools/tst_windowmodepictures PROPERTIES DISABLED TRUE)
    set(pictures_env "${vr_test_environment}")
    list(FILTER pictures_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
    list(APPEND pictures_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0" "QT_QPA_PLATFORM=xcb")
    add_test(NAME devtools/tst_windowmodepictures_xvfb
             COMMAND ${VR_XVFB_RUN} -s "-screen 0 1600x1000x24" $<TARGET_FILE:devtools_tst_windowmodepictures>)
    set_tests_properties(devtools/tst_windowmodepictures_xvfb PROPERTIES LABELS devtools TIMEOUT 600
                         ENVIRONMENT "${pictures_env}")
  endif()
endif()

# The start-up UI hooks read the screen (hover samples, the drop-down
# check), so they run on Xvfb, once per theme for their pictures.
vr_screen_tests(devtools tst_uihookchecks tst_uihookcaptures)

# The window's pictures, once per theme on their own X servers; the
# recordings and the tours need an X server but no theme.
vr_screen_tests(devtools tst_pageshots)
if(VR_XVFB_RUN)
  set(tours_env "${vr_test_environment}")
  list(FILTER tours_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|ASAN_OPTIONS)=")
  list(APPEND tours_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0" "QT_QPA_PLATFORM=xcb")
  foreach(name tst_screenrecord tst_featuretour tst_realtour)
    if(TARGET devtools_${name})
      set_tests_properties(devtools/${name} PROPERTIES DISABLED TRUE)
      add_test(NAME devtools/${name}_xvfb
               COMMAND ${VR_XVFB_RUN} -s "-screen 0 1600x1200x24" $<TARGET_FILE:devtools_${name}>)
      set_tests_properties(devtools/${name}_xvfb PROPERTIES LABELS devtools TIMEOUT 900 ENVIRONMENT "${tours_env}")
    endif()
  endforeach()
endif()
