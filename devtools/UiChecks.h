#pragma once

class MainWindow;
class QTimer;

namespace devmode {

// MARROW_WIN_ANIM_TEST: one line per 50 ms tick with the window's visible
// flag, opacity and y; after the 28th line (t=1350) the timer stops and the
// application quits. `tick` counts the lines printed so far.
void traceWindowAnimation(MainWindow& window, QTimer* timer, int& tick);

// MARROW_MODAL_TEST: opens a tool dialog over the window and checks that
// exactly one veil shows while it is open and none before and after. True
// on "PASS".
bool modalVeilSelfCheck(MainWindow& window);

// MARROW_NEWS_TR_TEST: switches the news translation on, then after 45 s
// prints the window's visible texts and quits.
void newsTranslateTest(MainWindow& window);

// MARROW_NEWS_STRESS: fifteen 700 ms rounds of translating and reloading
// the news panel, then quits.
void newsStressTest(MainWindow& window);

} // namespace devmode
