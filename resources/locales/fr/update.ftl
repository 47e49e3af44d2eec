## Launcher self-update: the notice in the header and the row in Settings.
## $version is a version such as 2026.10.27, $percent a whole number.

update-available-notice = Le launcher v{ $version } est disponible
update-up-to-date = Le launcher est à jour
update-ready-notice = Le launcher v{ $version } est prêt à être installé
update-locate-failed = Impossible de localiser le launcher en cours d'exécution
# $reason is a technical detail, shown unchanged.
update-rollback-failed = Une mise à jour inachevée du launcher n'a pas pu être annulée ({ $reason }) ; réinstallez le launcher
# $sequence is a build number.
update-rolled-back = La mise à jour { $sequence } du launcher n'a pas démarré ; la version précédente a été conservée

## Header notice, 490 px wide, with a button.

update-available = Launcher v{ $version } disponible
update-download = Télécharger
update-downloading = Téléchargement du launcher v{ $version } · { $percent } %
update-close-games = Fermez tous les jeux pour mettre à jour le launcher
update-wait-game-update = Mise à jour du jeu en cours. Le launcher redémarrera ensuite
update-ready = Launcher v{ $version } prêt
update-restart = Redémarrer pour mettre à jour
update-installing = Installation du launcher v{ $version }…

## Settings row.

update-title = Mises à jour du launcher
update-not-configured = Les mises à jour du launcher ne sont pas configurées pour cette version
update-not-checked = Pas encore vérifié
update-check = Rechercher des mises à jour
update-checking = Recherche d'une version signée du launcher…
update-version-available = La version v{ $version } est disponible
update-version-downloading = Téléchargement de la version v{ $version } · { $percent } %
update-version-ready = La version v{ $version } est vérifiée et prête
update-version-installing = Installation de la version v{ $version }…
