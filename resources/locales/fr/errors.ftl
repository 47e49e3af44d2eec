## What the launcher says when something fails. One sentence each, to a
## player, with what to do when there is something to do. $reason, $detail and
## $path are text that is not ours (the system's, a server's, an error from
## another message) and are shown as they come.

# A failure the launcher has no sentence for. $detail is a technical text.
error-other = Une erreur s'est produite : { $detail }

## Sign-in

error-auth-unsafe-issuer = L'adresse du service de connexion doit utiliser HTTPS, sans identifiants ni fragment
error-auth-network = La demande de connexion a échoué ; vérifiez votre connexion et réessayez
error-auth-listen = Impossible d'ouvrir l'écoute de connexion locale
error-auth-denied = La connexion a été refusée
error-auth-timed-out = Le délai de connexion a expiré
error-auth-rejected = La connexion a été rejetée : { $reason }
error-auth-invalid = La réponse de connexion ne correspond pas à la demande
error-auth-expired = La connexion enregistrée a expiré ; reconnectez-vous
error-sign-in-window = Impossible d'ouvrir la fenêtre de connexion : { $reason }
error-already-signed-in = { $name } est déjà connecté ; fermez d'abord ses jeux
error-still-closing = Le jeu précédent de ce compte est encore en cours de fermeture

## Saved accounts

error-accounts-io = Impossible d'accéder aux comptes du launcher
error-accounts-invalid = Les comptes du launcher ne sont pas valides ; le fichier existant a été conservé
error-accounts-keychain = Le stockage sécurisé des identifiants est indisponible : { $reason }
error-accounts-missing = La connexion enregistrée est absente du stockage sécurisé des identifiants ; reconnectez-vous
error-accounts-no-refresh-token = Le service de connexion n'a fourni aucun jeton de renouvellement
error-accounts-revoke = Déconnecté ici, mais le service de connexion n'a pas pu révoquer le jeton : { $reason }

## Starting a game

error-start-account-busy = Un changement de compte est en cours. Relancez le jeu
error-start-account-changed = Le compte a changé. Relancez le jeu
error-start-sign-in-required = Reconnectez-vous en tant que { $name } pour jouer
error-start-quitting = Le launcher est en train de se fermer
error-install-launch = Impossible de lancer le jeu installé

## Installing and updating the game

error-install-key-changed = La clé de publication a changé — réinstallez depuis tavrin.game
error-install-trust = La clé de signature des versions n'est pas correctement configurée
error-install-no-release = Aucune version n'a encore été publiée
error-install-not-installed = Le jeu n'est pas installé
error-install-server-unavailable = Le serveur sélectionné n'a aucun point d'accès en ligne vérifié
error-install-launcher-files = Impossible de remplacer les fichiers du launcher
error-run-lost = La tâche d'installation s'est terminée sans résultat ; réessayez
error-patch-io = Impossible d'accéder à l'installation du jeu
# $path is the file or folder, $reason what the system said.
error-patch-file = Impossible de mettre à jour « { $path } » : { $reason }. Vérifiez le dossier d'installation et réessayez
error-patch-file-in-use = Impossible de mettre à jour « { $path } » : { $reason }. Fermez le jeu et réessayez ; un autre programme utilise peut-être ce fichier
error-patch-file-denied = Impossible de mettre à jour « { $path } » : { $reason }. Fermez le jeu et réessayez. Si l'accès reste refusé, utilisez un dossier accessible en écriture dans votre compte utilisateur
error-patch-busy = Une autre opération d'installation est en cours
error-patch-game-running = Fermez le jeu avant d'activer la mise à jour
error-patch-unsafe-path = Chemin d'installation non sûr
error-patch-network = Le téléchargement a échoué ; réessayez pour le reprendre
error-patch-invalid-range = Le serveur de téléchargement a renvoyé une plage d'octets non valide
error-patch-unavailable = Un fichier de la version n'est plus disponible sur le serveur
error-patch-integrity = Un fichier téléchargé n'a pas passé la vérification de taille ou de SHA-256
error-patch-metadata = Les métadonnées de la version ne sont pas valides : { $reason }
error-patch-invalid-state = L'état de l'installation n'est pas valide
error-patch-rollback = Refus d'une version plus ancienne
error-patch-equivocation = Le flux de versions a publié deux versions différentes sous une même séquence
# $required and $available are gigabytes with one decimal.
error-patch-space = Espace disque insuffisant (requis : { $required } Go ; disponible : { $available } Go)
# $status is an HTTP status code such as 503.
error-patch-http = Le serveur de téléchargement a renvoyé HTTP { $status }
error-manifest-signature = La signature de la version n'a pas pu être vérifiée
error-manifest-invalid = Les informations de la version ne sont pas valides

## Online services

error-service-unsafe-url = L'adresse du service doit utiliser HTTPS, sans identifiants ni fragment
error-service-network = La requête au service a échoué ; vérifiez votre connexion et réessayez
error-service-too-large = La réponse du service dépasse sa taille maximale
error-service-invalid = La réponse du service a un format non pris en charge

## Starting the launcher. $reason is what the system said; $path is a folder.

error-startup-no-data-folder = Dossier de données du launcher introuvable
error-startup-services-unreadable = Impossible de lire services.json
error-startup-services-invalid = services.json n'est pas valide ; la configuration existante a été conservée
error-startup-restore = Impossible de démarrer le launcher restauré : { $reason }
error-startup-fonts = Impossible de charger les polices intégrées : { $reason }
error-startup-window = Impossible d'ouvrir la fenêtre du launcher : { $reason }
error-startup-foreign-folder = Le dossier { $path } appartient à un autre utilisateur

## Launcher preferences

error-preferences-io = Impossible d'accéder aux préférences du launcher
error-preferences-invalid = Les préférences du launcher ne sont pas valides ; le fichier existant a été conservé
error-preferences-schema = Les préférences du launcher nécessitent un launcher plus récent
error-preferences-in-use = Un autre launcher utilise déjà ces préférences

## Sign-in refresh of a running game. $reason is one of the sentences above.

trouble-thread = Le renouvellement de connexion en arrière-plan n'a pas pu démarrer. Il se fera à la demande
trouble-jitter = Le moment du renouvellement de connexion n'a pas pu être rendu aléatoire. Aucun décalage utilisé
trouble-refresh = Le renouvellement de connexion échoue : { $reason }
