# Included by vr_tests(tools). Pictures are taken on a real X server (Xvfb),
# one process per theme; the dark run compares with the light one.
vr_screen_tests(tools tst_skinscreens tst_lootdialog tst_damagedialog tst_dyedialog tst_craftdialog
                tst_schematicscreens tst_seedmapscreens
                tst_commandscreens tst_itemtoolscreens tst_toolhubscreens tst_gamedatanotice)

# The page tests once more in the dark theme (colours picked by the theme).
foreach(name tst_skinpage tst_skinlookuppage tst_mapcanvas tst_structurefinder)
  if(TARGET tools_${name})
    add_test(NAME tools/${name}_dark COMMAND tools_${name} --dark)
    set_tests_properties(tools/${name}_dark PROPERTIES LABELS tools TIMEOUT 600 ENVIRONMENT "${vr_test_environment}")
  endif()
endforeach()

