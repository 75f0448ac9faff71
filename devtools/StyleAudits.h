#pragma once

#include <QString>

class MainWindow;

namespace devmode {

// Whether a style sheet that has ":hover" still paints a solid background
// or border in a ":hover" or ":pressed" rule (transparent and none do not
// count, nor border-radius and border-image).
bool sheetHasSolidHover(const QString& sheet);

// MARROW_HOVER_AUDIT: the first pass changes to page `page` (when above 0);
// the second audits the visible native push buttons 600 ms later, prints
// the count line and quits.
void runHoverAuditPass1(MainWindow& window, int page);
void runHoverAuditPass2();
void auditHoverStyles();

// MARROW_COMBO_TEST: opens the fullest visible drop-down of the window by a
// synthetic click, checks that its panel shows, closes it by a click
// outside, and logs each step to "combo_test.log" in the test folder.
void comboLog(const QString& line);
void comboTestReset();
void comboTestOpenSettings(MainWindow& window);
void comboTestStep(MainWindow& window);
void comboTestCheckPanel(MainWindow& window);
void comboTestCheckClosed(MainWindow& window);

} // namespace devmode
