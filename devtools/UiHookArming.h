#pragma once

class MainWindow;

namespace devmode {

// Arms the start-up UI hook with this number in the order of timed hooks
// (1–6, 8–15 and 17; 7 and 16 belong to the loader test and the page
// pictures) when its environment variable is set; true when armed.
// `shotFolderGiven` keeps the swap benchmark (17) off while page pictures
// are taken.
bool armUiHook(int number, MainWindow& window, bool shotFolderGiven);

} // namespace devmode
