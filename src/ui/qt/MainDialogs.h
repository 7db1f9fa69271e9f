// The dialogs the main window's menus open, modally over the window:
// Extras > Options and ? > About ....
#pragma once

class frmMain;

void ConnectMainDialogs(frmMain& window);
