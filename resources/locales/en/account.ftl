## Account panel (top right of the home screen): who is signed in, sign-in
## progress, the closed beta line and the account badges.

account-not-signed-in = Not signed in
account-sign-in-to-play = Sign in to play
account-sign-in-not-configured = Sign-in is not configured
# In the accounts menu, under an account. $running is a number.
account-running-marker = ● { $running } running
# Buttons of the panel: the three of them share 270 px, so keep them short.
account-sign-in = Sign in
account-use-code = Use a code
account-sign-out = Sign out
account-cancel-sign-in = Cancel sign-in
account-accounts = Accounts
# Accessible name of the accounts button.
account-switch-label = Switch or add account
account-add = Add account
account-add-code = Add with a code
# Accessible name of the × button of the message bar.
account-dismiss = Dismiss message
# Right-click menu of the account's email: copies the account's id, which
# support asks for.
account-copy-user-id = Copy user ID

## Sign-in progress, shown in the message bar or under the account's name.

sign-in-browser-wait = Finish signing in in your browser
sign-in-requesting-code = Requesting sign-in code
# $reason is a complete sentence about why the sign-in was not saved.
sign-in-session-only = { $reason }. This sign-in lasts until the launcher closes
sign-in-cancelled = Sign-in cancelled
# $name is the account's name.
sign-in-game-busy = A game of { $name } is starting or closing. Try again shortly
sign-in-resuming = Signing in as { $name }
sign-in-signing-out = Signing out

## Closed beta line under the buttons, in 270 px: the link is on the right;
## text on the left only where the badges say nothing (no access). The badges
## already say "Closed beta" and "Beta program".

beta-invite-only = Closed beta — invite only
beta-request-access = Request access
beta-manage = Manage beta program
beta-join = Join the beta program

## Badges under the account's name. Small pills: keep them short. VIP names
## are brand names.

badge-vip-lite = VIP Lite
badge-vip-plus = VIP Plus
badge-vip-max = VIP Max
badge-staff = Staff
badge-dev = Dev
badge-closed-beta = Closed beta
badge-beta-program = Beta program
badge-early-believer = Early Believer
# Demonstration badge of a feature flag; the second is its compact variant.
badge-example = Example
badge-example-compact = Ex
