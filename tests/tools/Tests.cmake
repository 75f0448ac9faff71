# Included by vr_tests(tools). Pictures are taken on a real X server (Xvfb),
# one process per theme.
vr_screen_tests(tools 231 tst_schematicscreens)
