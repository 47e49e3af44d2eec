## Settings window.

settings-window-title = Paramètres de Tavrin
settings-heading = Paramètres
# Section titles: small tracked capitals.
settings-appearance = APPARENCE
settings-updates = MISES À JOUR
settings-troubleshoot = DÉPANNAGE
# The language names themselves are never translated: each is written in its
# own language.
settings-language = Langue
settings-language-help = C'est aussi la langue dans laquelle le jeu s'ouvre.
settings-scene = Décor
settings-scene-dusk = Crépuscule doré
settings-scene-moonlit = Cité au clair de lune
settings-character = Personnage au premier plan
settings-character-help = Les changements d'illustration ne déplacent pas les commandes du launcher.
settings-auto-update = Mise à jour automatique
settings-auto-update-help = Télécharge et applique les mises à jour du jeu en arrière-plan.
settings-parallel = Téléchargements parallèles
settings-parallel-help = Télécharge plusieurs fichiers à la fois. Désactivez l'option si votre connexion ou votre disque est lent.
settings-reopen = Relancer le jeu après l'application d'une mise à jour en attente
settings-reopen-help = Les mises à jour sont préparées à part des fichiers installés.
settings-logs = Journaux
settings-logs-help = Ouvre le dossier contenant les fichiers journaux du launcher.
settings-open-logs = Ouvrir le dossier des journaux
# $version is the launcher's version, such as 2026.10.27.
settings-launcher-version = Launcher v{ $version }

## Graphics section of settings.

settings-graphics = GRAPHISMES
settings-graphics-api = API graphique
settings-graphics-api-help = La façon dont le jeu affiche l'image. Changez-la si le jeu plante ou n'affiche rien. S'applique la prochaine fois que vous appuyez sur Jouer.
settings-graphics-api-fixed-help = La seule façon dont le jeu peut afficher l'image sur ce système.
# $name is the API's name, $help a sentence about it.
settings-graphics-option = { $name } : { $help }
# $api is the API's name.
settings-graphics-unsupported = Votre carte graphique ne signale pas { $api }. Le jeu en utilisera une autre.
settings-graphics-cards = Cartes graphiques détectées
settings-graphics-cards-loading = Recherche des cartes graphiques…
settings-graphics-cards-failed = Impossible de lister les cartes graphiques.
settings-graphics-cards-unknown = Les cartes graphiques sont listées une fois le jeu installé.
# $apis is the list of APIs the card runs the game on, $driver its driver
# name and version.
settings-graphics-card = Fait tourner le jeu avec { $apis } · pilote { $driver }
