## Game panel (footer of the home screen): title over the progress bar, the
## footer buttons, the big button and the status line.

## Title over the progress bar: small tracked capitals.

footer-title-running = JEU EN COURS
# $count is a number, at least 2.
footer-title-running-many = { $count } JEUX EN COURS
footer-title-update-ready = MISE À JOUR PRÊTE
footer-title-preparing = PRÉPARATION DU TÉLÉCHARGEMENT
footer-title-checking = CONTRÔLE DES FICHIERS
footer-title-verifying = VÉRIFICATION DES FICHIERS
footer-title-downloading = TÉLÉCHARGEMENT
footer-title-installing = INSTALLATION
footer-title-paused = TÉLÉCHARGEMENT EN PAUSE
footer-title-ready = JEU PRÊT
footer-title-unconfigured = NON CONFIGURÉ
footer-title-install = PRÊT À INSTALLER

## Buttons of the footer.

footer-resume = Reprendre
footer-pause = Pause
footer-check-updates = Rechercher des mises à jour
footer-install = Installer le jeu
footer-repair = Réparer
footer-report-bug = Signaler un bug
# $count is the number of games running.
footer-running = En cours ({ $count })
footer-instance-starting = Lancement…
footer-instance-running = En cours
footer-start-another = Lancer une autre instance
footer-pausing = Pause après la lecture réseau en cours…

## The big button. Small caps over 285 px: keep each to about 12 letters.

main-sign-in = CONNEXION
main-starting = LANCEMENT…
main-running = EN COURS
main-apply-update = METTRE À JOUR
main-enter-world = ENTRER EN JEU
# What the same button is called in menus and to a screen reader.
main-menu-apply-update = Appliquer la mise à jour
main-menu-sign-in = Se connecter pour jouer
main-menu-enter-world = Entrer dans le monde
main-menu-running = Le jeu est en cours

## Why the big button did nothing when it was pressed from a menu or the tray.

why-sign-in-unconfigured = La connexion n'est pas configurée
why-account-change = Changement de compte en cours. Réessayez dans un instant
why-close-games = Fermez tous les jeux pour appliquer la mise à jour
why-busy = Une autre tâche se termine. Réessayez dans un instant
why-install-first = Installez d'abord le jeu, puis entrez dans le monde
why-world-unavailable = Le monde sélectionné n'est pas disponible. Choisissez-en un autre ou réessayez plus tard

## Status line left of the footer buttons.

game-feed-unconfigured = Le flux de versions du jeu n'est pas configuré
game-checking-installed = Vérification du jeu installé…
# $version is the game's version, such as 2026.10.27.
game-version-ready = Version v{ $version } prête à jouer
game-ready-to-install = Prêt à installer
game-updated = Jeu mis à jour en v{ $version }
game-up-to-date = La version v{ $version } est à jour — prête à jouer
game-update-ready = Mise à jour prête. Elle s'appliquera à la fermeture du jeu.
game-paused = Téléchargement en pause — fichiers partiels conservés
game-applying = Application de la mise à jour vérifiée…
game-applied = Mise à jour appliquée — prêt à jouer
# What shows between the click and the first progress.
game-opening-repair = Vérification et réparation des fichiers du jeu…
game-opening-update = Recherche de mises à jour…
game-opening-install = Connexion au serveur de mise à jour…
# Progress. $received and $detail are transfer figures (see below); $ready and
# $total count packs of files.
game-progress-pipeline = Téléchargement… { $received } · Installation… { $ready }/{ $total } paquets
game-progress-downloading = Téléchargement… { $detail }
# $done and $total are numbers of files.
game-progress-listing = Lecture de la liste des fichiers… { $done }/{ $total }
game-progress-preparing = Préparation des fichiers… { $done } / { $total }
# $percent is a whole number.
game-progress-checking = Contrôle des fichiers du jeu… { $percent } %
game-progress-verifying = Vérification des fichiers du jeu… { $percent } %
game-progress-installing = Installation des fichiers du jeu… { $percent } %

## Transfer figures. $received is mebibytes with one decimal; $done and $total
## are too, or gibibytes from one GiB up, named by $unit. $speed is mebibytes
## per second, $time is minutes and seconds (0:55).

transfer-unit-mib = Mio
transfer-unit-gib = Gio
transfer-received = { $received } Mio reçus
transfer-received-speed = { $received } Mio reçus · { $speed } Mio/s
transfer-received-stalled = { $received } Mio reçus · bloqué
transfer-progress = { $done } sur { $total } { $unit }
transfer-progress-speed = { $done } sur { $total } { $unit } · { $speed } Mio/s
transfer-progress-speed-left = { $done } sur { $total } { $unit } · { $speed } Mio/s · encore { $time }
transfer-progress-stalled = { $done } sur { $total } { $unit } · bloqué

## Games running.

# $name is the account's name.
game-starting = Lancement du jeu pour { $name }…
game-running = Jeu en cours — des mises à jour peuvent se télécharger en arrière-plan
# $account is the account's name, $server the world's.
game-closed = Jeu fermé — { $account } sur { $server }
game-exited-unexpectedly = Le jeu s'est fermé de façon inattendue — { $account } sur { $server }
# $max is a number.
game-limit-reached = Limite de { $max } jeux en cours atteinte. Fermez-en un pour en lancer un autre
game-sign-in-revoked = La connexion de { $name } a été révoquée. Ses jeux s'arrêteront à l'expiration de leurs jetons actuels
# $reason is an error sentence.
game-trouble = { $name } : { $reason }
# The link beside the footer buttons. $api is the graphics API's name.
footer-graphics = Graphismes : { $api }
# Offered after the game stopped early or lost its graphics device. $api is
# the other API.
footer-try-graphics = Essayer { $api } ?
