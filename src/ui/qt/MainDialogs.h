// The dialogs the main window's menus open, modally over the window:
// Extras > Options, Extras > Item values from own trades (with the progress
// window) and ? > About ....
#pragma once

class frmMain;

void ConnectMainDialogs(frmMain& window);
