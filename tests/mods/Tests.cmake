# Included by vr_tests(mods). The graph and translation dialogs' pictures
# are taken on a real X server (Xvfb), one process per theme.
vr_screen_tests(mods tst_modgraphscreens tst_modtranslatescreens)
# The mods page and its dialogs.
vr_screen_tests(mods tst_modsscreens)

# The dialog test once more in the dark theme (label colours, edge highlight).
if(TARGET mods_tst_modgraphdialog)
  add_test(NAME mods/tst_modgraphdialog_dark COMMAND mods_tst_modgraphdialog --dark)
  set_tests_properties(mods/tst_modgraphdialog_dark PROPERTIES LABELS mods TIMEOUT 600
                       ENVIRONMENT "${vr_test_environment}")
endif()

# The Fabric progress dialog's pictures.
vr_screen_tests(mods tst_fabricprogressscreens)
