#pragma once

// Every environment variable the launcher reads as a switch, in one list:
// developer and test hooks, start-up choices and trace switches. Readers use
// these names instead of spelling a variable out; the strings are the
// variables themselves. docs/environment.md gives the same list as a table.
// (Variables of the system, such as JAVA_HOME or DISPLAY, are read where
// they are used.)
namespace envswitch {

// ---- Gate and start-up
// set: opens the gate of the developer switches and, with debugMode off, turns on the download diagnostics log
inline constexpr char kTestGate[] = "DIRURORODEDOVO_REZUV";
// set: the QML scene graph keeps its default back end; unset it draws in software
inline constexpr char kQuickGl[] = "MARROW_QUICK_GL";
// set: layout and configuration trace lines ([cfg], [theme], [card], [geo] ...) on standard error
inline constexpr char kShowDebug[] = "MARROW_SHOW_DEBUG";
// set: a 50 ms timer reports main-thread stalls ([uiwatch])
inline constexpr char kUiwatch[] = "MARROW_UIWATCH";
// set: leaves a pool task that never ends (to test quitting with one running)
inline constexpr char kStuckTask[] = "MARROW_STUCK_TASK";
// milliseconds: the program quits after this long
inline constexpr char kQuitAfterMs[] = "MARROW_QUIT_AFTER_MS";
// integer: the exit code of that quit
inline constexpr char kQuitCode[] = "MARROW_QUIT_CODE";
// milliseconds: how long the splash shows (1,500 when not above 0)
inline constexpr char kSplashMs[] = "MARROW_SPLASH_MS";
// folder: pictures of the splash at 120, 420 and 800 ms
inline constexpr char kSplashShot[] = "MARROW_SPLASH_SHOT";
// WIDTHxHEIGHT: the main window's size at start
inline constexpr char kWinSize[] = "MARROW_WIN_SIZE";
// "1" or "0": force the window's shadow margins on or off
inline constexpr char kWindowMargins[] = "MARROW_WINDOW_MARGINS";
// file: points entries of the outside-services table elsewhere (the tests' loopback stand-ins)
inline constexpr char kServices[] = "MARROW_SERVICES";
// file: the home page reads its news from this file instead of the network
inline constexpr char kNewsFile[] = "MARROW_NEWS_FILE";

// ---- Pages shown at start
// page index 0-6 shown first
inline constexpr char kStartPage[] = "MARROW_START_PAGE";
// set: opens the "more" page on its tools
inline constexpr char kMoreTools[] = "MARROW_MORE_TOOLS";
// set: opens the "more" page (on its own first page)
inline constexpr char kMoreSettings[] = "MARROW_MORE_SETTINGS";
// set: opens the "more" page on its tutorial
inline constexpr char kMoreTutorial[] = "MARROW_MORE_TUTORIAL";
// set: opens the "more" page on "about"
inline constexpr char kMoreAbout[] = "MARROW_MORE_ABOUT";
// set: opens the tool hub on the seed map
inline constexpr char kMoreSeed[] = "MARROW_MORE_SEED";
// set: opens the tool hub on the skin lookup
inline constexpr char kMoreSkin[] = "MARROW_MORE_SKIN";
// set: opens the tool hub on the schematic viewer
inline constexpr char kMoreSchematic[] = "MARROW_MORE_SCHEMATIC";
// set: opens the "more" page on its third page
inline constexpr char kMoreLucky[] = "MARROW_MORE_LUCKY";
// row: the tutorial page opens on this row
inline constexpr char kTutorialRow[] = "MARROW_TUTORIAL_ROW";
// object name: the settings page scrolls to that widget
inline constexpr char kSettingsScroll[] = "MARROW_SETTINGS_SCROLL";
// source: the mod page starts on this mod source
inline constexpr char kModSource[] = "MARROW_MOD_SOURCE";
// player name: the skin lookup starts with it
inline constexpr char kSkinName[] = "MARROW_SKIN_NAME";
// file: the schematic viewer opens it (also for MARROW_SHOT_SCHEMATIC)
inline constexpr char kSchematicFile[] = "MARROW_SCHEMATIC_FILE";
// item id: the crafting dialog opens on it
inline constexpr char kCraftItem[] = "MARROW_CRAFT_ITEM";
// set: the seed map starts in relief view
inline constexpr char kRelief[] = "MARROW_RELIEF";
// set: the seed map shows every label
inline constexpr char kShowall[] = "MARROW_SHOWALL";
// set: the seed map loads sample marks
inline constexpr char kMarkTest[] = "MARROW_MARK_TEST";
// set: the home page opens the accounts dialog after 400 ms
inline constexpr char kAccdl[] = "MARROW_ACCDL";
// set: the home page shows the launch overlay with sample values
inline constexpr char kOverlayTest[] = "MARROW_OVERLAY_TEST";
// set: the mod translation dialog starts at once
inline constexpr char kTranslateRun[] = "MARROW_TRANSLATE_RUN";

// ---- Main-window hooks
// set: rewrites the hit file of clickable widgets
inline constexpr char kDumpHits[] = "MARROW_DUMP_HITS";
// x,y: adds a probe line for the widget at that screen point to the hit file
inline constexpr char kHitTest[] = "MARROW_HIT_TEST";
// set: four sample toasts
inline constexpr char kToast[] = "MARROW_TOAST";
// set: a fake download batch from a local test server
inline constexpr char kFakeDl[] = "MARROW_FAKE_DL";
// set: switches to the download page
inline constexpr char kGoDl[] = "MARROW_GO_DL";
// version id: installs it and prints every install result
inline constexpr char kInstallTest[] = "MARROW_INSTALL_TEST";
// seconds: cancels the first task after this long
inline constexpr char kCancelTest[] = "MARROW_CANCEL_TEST";
// version id: installed again after that cancel
inline constexpr char kReinstall[] = "MARROW_REINSTALL";
// seconds: closes the main window after this long
inline constexpr char kQuitTest[] = "MARROW_QUIT_TEST";
// set: installs the MARROW_INSTALL_TEST version twice in a row
inline constexpr char kDoubleInstall[] = "MARROW_DOUBLE_INSTALL";
// set: adds two sample tasks and shows the download page
inline constexpr char kFakeTasks[] = "MARROW_FAKE_TASKS";
// manifest file: download self-test over its asset objects, then quits
inline constexpr char kDlTest[] = "MARROW_DL_TEST";
// dialog name: opens that tool dialog
inline constexpr char kOpenDialog[] = "MARROW_OPEN_DIALOG";
// path without suffix: a picture of the opened dialog
inline constexpr char kDlgShot[] = "MARROW_DLG_SHOT";

// ---- Window test modes and timed hooks
// set: Terracotta download test
inline constexpr char kTcDl[] = "MARROW_TC_DL";
// hex digest: the Terracotta download checks against it when the build names none
inline constexpr char kTcSha256[] = "MARROW_TC_SHA256";
// Java major version: Java download test
inline constexpr char kJavaDl[] = "MARROW_JAVA_DL";
// vendor mode of that test (default "auto")
inline constexpr char kJavaDlMode[] = "MARROW_JAVA_DL_MODE";
// set: free translation engines probe
inline constexpr char kXlateTest[] = "MARROW_XLATE_TEST";
// set: drag-and-drop import test
inline constexpr char kDropTest[] = "MARROW_DROP_TEST";
// folder: game folder of the --integrityshot picture
inline constexpr char kIntegrityGamedir[] = "MARROW_INTEGRITY_GAMEDIR";
// set: download queue release test
inline constexpr char kCloseTest[] = "MARROW_CLOSE_TEST";
// set: modal veil check
inline constexpr char kModalTest[] = "MARROW_MODAL_TEST";
// set: captures the frames of a page change
inline constexpr char kAnimTest[] = "MARROW_ANIM_TEST";
// page index: opens every tool dialog and times it
inline constexpr char kToolSweep[] = "MARROW_TOOL_SWEEP";
// page index: hover and press style audit
inline constexpr char kHoverAudit[] = "MARROW_HOVER_AUDIT";
// set: extra documentation pictures into docs/shots
inline constexpr char kShotExtra[] = "MARROW_SHOT_EXTRA";
// set: command catalogue dump
inline constexpr char kCmdTest[] = "MARROW_CMD_TEST";
// loader name: loader version list probe
inline constexpr char kLoaderTest[] = "MARROW_LOADER_TEST";
// game version of that probe (default "1.20.1")
inline constexpr char kLoaderMc[] = "MARROW_LOADER_MC";
// mode number: dye dialog check
inline constexpr char kDyeTest[] = "MARROW_DYE_TEST";
// page index: clicks through every tool dialog
inline constexpr char kToolFuzz[] = "MARROW_TOOL_FUZZ";
// set: news translation check
inline constexpr char kNewsTrTest[] = "MARROW_NEWS_TR_TEST";
// set: news reload and translate cycles
inline constexpr char kNewsStress[] = "MARROW_NEWS_STRESS";
// page index: hover animation measured on screen
inline constexpr char kHoverShot[] = "MARROW_HOVER_SHOT";
// set: those hover shots pick a styled button
inline constexpr char kHoverShotTessel[] = "MARROW_HOVER_SHOT_TESSEL";
// set: window show animation trace
inline constexpr char kWinAnimTest[] = "MARROW_WIN_ANIM_TEST";
// set: drop-down panel open and close check
inline constexpr char kComboTest[] = "MARROW_COMBO_TEST";
// set: page swap pictures and timing
inline constexpr char kSwapBench[] = "MARROW_SWAP_BENCH";

// ---- Screenshots and tours
// milliseconds: delay of the --shot pictures (2,600 below 1)
inline constexpr char kShotDelay[] = "MARROW_SHOT_DELAY";
// set: tours show no captions
inline constexpr char kShotClean[] = "MARROW_SHOT_CLEAN";
// set: --shot takes the four home page types instead of the pages
inline constexpr char kHomeTypes[] = "MARROW_HOME_TYPES";
// set: --shot takes the schematic viewer instead of the pages
inline constexpr char kShotSchematic[] = "MARROW_SHOT_SCHEMATIC";
// percent 1-100: tour speed
inline constexpr char kTourTimeScale[] = "MARROW_TOUR_TIME_SCALE";
// set: the real tour stops after its downloads
inline constexpr char kTourDlonly[] = "MARROW_TOUR_DLONLY";
// set: the real tour skips the mod step
inline constexpr char kTourNomod[] = "MARROW_TOUR_NOMOD";
// version id the real tour installs
inline constexpr char kTourVersion[] = "MARROW_TOUR_VERSION";

// ---- Downloads
// 1-512: parallel transfers of a download queue
inline constexpr char kConc[] = "MARROW_CONC";
// 1-256: parallel transfers in batch mode
inline constexpr char kBatchConc[] = "MARROW_BATCH_CONC";
// 1-64: parallel transfers per host in batch mode
inline constexpr char kBatchHost[] = "MARROW_BATCH_HOST";
// "0": turns batch mode off
inline constexpr char kBatch[] = "MARROW_BATCH";
// set: --dlbatch keeps the old files in its folder
inline constexpr char kDlKeep[] = "MARROW_DL_KEEP";
// set: game assets are fetched from the mirror too
inline constexpr char kMirrorAssets[] = "MARROW_MIRROR_ASSETS";
// set: download and icon trace lines ([batch], [dc], [icon])
inline constexpr char kDlDebug[] = "MARROW_DL_DEBUG";
// set: download speed trace lines ([spd])
inline constexpr char kSpeedLog[] = "MARROW_SPEED_LOG";
// set: download diagnostics trace lines ([dl-plan], [dl-diag])
inline constexpr char kTesselDlDiag[] = "TESSEL_DL_DIAG";
// set: the transport keeps no pool of connections
inline constexpr char kTesselDlNoPool[] = "TESSEL_DL_NO_POOL";
// set: mod icons are taken as PNG, never WebP
inline constexpr char kNoWebp[] = "MARROW_NO_WEBP";

// ---- Widgets and LAN
// set: drop-down lists write a trace file to the diagnostics folder
inline constexpr char kComboTrace[] = "MARROW_COMBO_TRACE";
// set: wheel-guard trace lines ([wheel])
inline constexpr char kWheelDebug[] = "MARROW_WHEEL_DEBUG";
// set: state fade trace lines ([fade])
inline constexpr char kDbgFade[] = "MARROW_DBG_FADE";
// set: LAN signalling trace lines ([sse])
inline constexpr char kSignalDebug[] = "MARROW_SIGNAL_DEBUG";

} // namespace envswitch
