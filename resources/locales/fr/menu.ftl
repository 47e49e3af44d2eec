## The tray menu and the right-click menu of the home screen, and what their
## rows say when they cannot do their job.

menu-open = Ouvrir Tavrin
menu-check = Rechercher des mises à jour
menu-repair = Réparer les fichiers du jeu
menu-open-game-folder = Ouvrir le dossier du jeu
menu-settings = Paramètres
menu-open-logs = Ouvrir le dossier des journaux
menu-quit = Quitter
# Developer builds only.
menu-show-log = Afficher le journal
menu-sign-in = Se connecter…
menu-accounts = Comptes
menu-add-account = Ajouter un compte…
# $name is the active account's name.
menu-sign-out-of = Déconnecter { $name }
# The grey line under the game's name at the top of the right-click menu.
menu-game-version = Jeu v{ $version }
menu-game-missing = Jeu non installé
# Said in the message bar when a menu row cannot be done now.
action-game-not-installed = Le jeu n'est pas encore installé
action-sign-out-blocked = La déconnexion est possible quand aucun jeu du compte n'est en cours
action-account-gone = Ce compte n'est plus enregistré
