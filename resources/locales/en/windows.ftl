## Secondary windows: sign-in code, patch notes and the developer log; and a
## picture that cannot load.

# Window titles: the title bar shows them in capitals.
device-window-title = Tavrin sign-in
notes-window-title = Tavrin patch notes
log-window-title = Tavrin log
# Small tracked capitals.
device-heading = SIGN IN
device-instructions = Open this address on any device and enter the code.
device-scan = Or scan the code with a phone.
device-waiting = Waiting for approval…

## Why a window failed to open. $reason is the system's own text.

window-error-settings = Could not open settings: { $reason }
window-error-log = Could not open the log: { $reason }
window-error-report = Could not open the bug report: { $reason }

## Developer builds only: the log window.

log-heading = Build and game output — current or last start
log-open-folder-label = Open the folder with the launcher's log files
log-copy-label = Copy the log
log-copy = Copy
log-empty = Nothing yet. A start prints here: the CMake build output of a developer checkout comes first, then the game's.

## A picture of a news article that cannot load. $alt is the article's own
## description.

image-unavailable = Image unavailable
image-unavailable-alt = Image unavailable: { $alt }
