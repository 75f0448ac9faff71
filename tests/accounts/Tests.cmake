# Included by vr_tests(accounts). The dialog tests write their pictures to
# <build>/screenshots and run in both themes (the theme is fixed for a
# process), and once more with the translucent shadow margins forced on.
foreach(name tst_mslogindialog tst_accountdialog)
  if(TARGET accounts_${name})
    target_compile_definitions(accounts_${name} PRIVATE VR_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME accounts/${name}_dark COMMAND accounts_${name} --dark)
    set_tests_properties(accounts/${name}_dark PROPERTIES LABELS accounts TIMEOUT 600
                         ENVIRONMENT "${vr_test_environment}")
    add_test(NAME accounts/${name}_margins COMMAND accounts_${name})
    set_tests_properties(accounts/${name}_margins PROPERTIES LABELS accounts TIMEOUT 600
                         ENVIRONMENT "${vr_test_environment};MARROW_WINDOW_MARGINS=1;VR_SHOT_SUFFIX=-margins")
  endif()
endforeach()
