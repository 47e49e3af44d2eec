## Secondary windows: sign-in code, patch notes and the developer log; and a
## picture that cannot load.

# Window titles: the title bar shows them in capitals.
device-window-title = Connexion à Tavrin
notes-window-title = Notes de patch de Tavrin
log-window-title = Journal de Tavrin
# Small tracked capitals.
device-heading = CONNEXION
device-instructions = Ouvrez cette adresse sur n'importe quel appareil et saisissez le code.
device-scan = Ou scannez le code avec un téléphone.
device-waiting = En attente d'approbation…

## Why a window failed to open. $reason is the system's own text.

window-error-settings = Impossible d'ouvrir les paramètres : { $reason }
window-error-log = Impossible d'ouvrir le journal : { $reason }
window-error-report = Impossible d'ouvrir le signalement de bug : { $reason }

## Developer builds only: the log window.

log-heading = Sortie de compilation et du jeu — lancement actuel ou dernier
log-open-folder-label = Ouvrir le dossier contenant les fichiers journaux du launcher
log-copy-label = Copier le journal
log-copy = Copier
log-empty = Rien pour l'instant. Un lancement s'affiche ici : d'abord la sortie de compilation CMake d'une copie de développement, puis celle du jeu.

## A picture of a news article that cannot load. $alt is the article's own
## description.

image-unavailable = Image indisponible
image-unavailable-alt = Image indisponible : { $alt }
