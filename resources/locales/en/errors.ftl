## What the launcher says when something fails. One sentence each, to a
## player, with what to do when there is something to do. $reason, $detail and
## $path are text that is not ours (the system's, a server's, an error from
## another message) and are shown as they come.

# A failure the launcher has no sentence for. $detail is a technical text.
error-other = Something went wrong: { $detail }

## Sign-in

error-auth-unsafe-issuer = Sign-in service address must use HTTPS without credentials or fragments
error-auth-network = Sign-in request failed; check connection and retry
error-auth-listen = Could not open the local sign-in listener
error-auth-denied = Sign-in was denied
error-auth-timed-out = Sign-in timed out
error-auth-rejected = Sign-in was rejected: { $reason }
error-auth-invalid = Sign-in response did not match the request
error-auth-expired = Saved sign-in expired; sign in again
error-sign-in-window = Could not open sign-in window: { $reason }
error-already-signed-in = { $name } is already signed in; close its games first
error-still-closing = This account's previous game is still closing

## Saved accounts

error-accounts-io = Could not access launcher accounts
error-accounts-invalid = Launcher accounts are invalid; existing file was preserved
error-accounts-keychain = Secure credential storage is unavailable: { $reason }
error-accounts-missing = Saved sign-in is missing from secure credential storage; sign in again
error-accounts-no-refresh-token = The sign-in service issued no refresh token
error-accounts-revoke = Signed out here, but the sign-in service could not revoke the token: { $reason }

## Starting a game

error-start-account-busy = An account change is in progress. Start the game again
error-start-account-changed = The account changed. Start the game again
error-start-sign-in-required = Sign in as { $name } again to play
error-start-quitting = The launcher is quitting
error-install-launch = Could not start the installed game

## Installing and updating the game

error-install-key-changed = Release key changed — reinstall from tavrin.game
error-install-trust = Release signing key is not configured correctly
error-install-no-release = No release has been published yet
error-install-not-installed = Game is not installed
error-install-server-unavailable = Selected server has no verified online endpoint
error-install-launcher-files = Could not replace the launcher's files
error-run-lost = The installation task ended without a result; retry
error-patch-io = Could not access game installation
# $path is the file or folder, $reason what the system said.
error-patch-file = Could not update "{ $path }": { $reason }. Check the installation folder and retry
error-patch-file-in-use = Could not update "{ $path }": { $reason }. Close the game and retry; another program may be using this file
error-patch-file-denied = Could not update "{ $path }": { $reason }. Close the game and retry. If access stays denied, use a writable folder under your user account
error-patch-busy = Another installation operation is running
error-patch-game-running = Close the game before activating the update
error-patch-unsafe-path = Unsafe installation path
error-patch-network = Download failed; retry to resume
error-patch-invalid-range = Download server returned an invalid byte range
error-patch-unavailable = A release file is no longer available from the server
error-patch-integrity = Downloaded file failed size or SHA-256 verification
error-patch-metadata = Release metadata is invalid: { $reason }
error-patch-invalid-state = Installation state is invalid
error-patch-rollback = Refusing an older release
error-patch-equivocation = The release feed published two different releases under one sequence
# $required and $available are gigabytes with one decimal.
error-patch-space = Not enough disk space (need { $required } GB; { $available } GB available)
# $status is an HTTP status code such as 503.
error-patch-http = Download server returned HTTP { $status }
error-manifest-signature = The release signature could not be verified
error-manifest-invalid = The release information is invalid

## Online services

error-service-unsafe-url = Service address must use HTTPS without credentials or fragments
error-service-network = Service request failed; check connection and retry
error-service-too-large = Service response exceeds its size limit
error-service-invalid = Service response has an unsupported format

## Starting the launcher. $reason is what the system said; $path is a folder.

error-startup-no-data-folder = Could not locate launcher data directory
error-startup-services-unreadable = Could not read services.json
error-startup-services-invalid = Invalid services.json; existing configuration was preserved
error-startup-restore = Could not start the restored launcher: { $reason }
error-startup-fonts = Could not load bundled fonts: { $reason }
error-startup-window = Could not open launcher window: { $reason }
error-startup-foreign-folder = The folder { $path } belongs to another user

## Launcher preferences

error-preferences-io = Could not access launcher preferences
error-preferences-invalid = Launcher preferences are invalid; existing file was preserved
error-preferences-schema = Launcher preferences require a newer launcher
error-preferences-in-use = Another launcher is already using these preferences

## Sign-in refresh of a running game. $reason is one of the sentences above.

trouble-thread = Background sign-in refresh could not start. It refreshes on request
trouble-jitter = Sign-in refresh timing could not be randomised. Using none
trouble-refresh = Sign-in refresh failing: { $reason }
