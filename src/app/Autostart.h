// The XDG autostart entry that starts the tray program with the desktop
// session: written by --autostart=on, removed by --autostart=off.
#pragma once

#include <string>

namespace autostart {

// $XDG_CONFIG_HOME/autostart/tarnfetch.desktop (an absolute XDG_CONFIG_HOME
// only), else ~/.config/autostart/tarnfetch.desktop; empty without a home.
std::string EntryPath();

// The desktop entry that starts program, with --config=iniPath when iniPath
// is not empty. Empty when a path holds a character an Exec line cannot carry.
std::string EntryText(const std::string& program, const std::string& iniPath);

// Does what --autostart=value asks ("on" or "off", any case), prints the
// outcome (or the problem on standard error) and gives the exit status.
int Apply(const std::string& value, const std::string& iniPath);

} // namespace autostart
