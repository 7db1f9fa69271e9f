// Extras > Add character with EVE login...: opens the login address in the
// desktop's browser, waits for the browser to come back (the window keeps
// answering; Cancel ends the wait) and shows what was stored.
#pragma once

class frmMain;

void AddCharacterWithLogin(frmMain& window);
