## Account panel (top right of the home screen): who is signed in, sign-in
## progress, the closed beta line and the account badges.

account-not-signed-in = Non connecté
account-sign-in-to-play = Connectez-vous pour jouer
account-sign-in-not-configured = La connexion n'est pas configurée
# In the accounts menu, under an account. $running is a number.
account-running-marker = ● { $running } en cours
# Buttons of the panel: the three of them share 270 px, so keep them short.
account-sign-in = Connexion
account-use-code = Avec un code
account-sign-out = Déconnexion
account-cancel-sign-in = Annuler
account-accounts = Comptes
# Accessible name of the accounts button.
account-switch-label = Changer ou ajouter un compte
account-add = Ajouter un compte
account-add-code = Ajouter avec un code
# Accessible name of the × button of the message bar.
account-dismiss = Fermer le message
# Right-click menu of the account's email: copies the account's id, which
# support asks for.
account-copy-user-id = Copier l'ID utilisateur

## Sign-in progress, shown in the message bar or under the account's name.

sign-in-browser-wait = Terminez la connexion dans votre navigateur
sign-in-requesting-code = Demande du code de connexion
# $reason is a complete sentence about why the sign-in was not saved.
sign-in-session-only = { $reason }. Cette connexion dure jusqu'à la fermeture du launcher
sign-in-cancelled = Connexion annulée
# $name is the account's name.
sign-in-game-busy = Un jeu de { $name } est en cours de lancement ou de fermeture. Réessayez dans un instant
sign-in-resuming = Connexion en tant que { $name }
sign-in-signing-out = Déconnexion

## Closed beta line under the buttons, in 270 px: the link is on the right;
## text on the left only where the badges say nothing (no access). The badges
## already say "Closed beta" and "Beta program".

beta-invite-only = Bêta fermée — sur invitation
beta-request-access = Demander l'accès
beta-manage = Gérer le programme bêta
beta-join = Rejoindre le programme bêta

## Badges under the account's name. Small pills: keep them short. VIP names
## are brand names.

badge-vip-lite = VIP Lite
badge-vip-plus = VIP Plus
badge-vip-max = VIP Max
badge-staff = Équipe
badge-dev = Dev
badge-closed-beta = Bêta fermée
badge-beta-program = Programme bêta
badge-early-believer = Pionnier
# Demonstration badge of a feature flag; the second is its compact variant.
badge-example = Exemple
badge-example-compact = Ex
